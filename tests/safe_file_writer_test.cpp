#include "core/SafeFileWriter.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "core/Exceptions.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

class SafeFileWriterTest : public TempFolderTest {};

TEST_F(SafeFileWriterTest, PiecesReachTheNameOnlyOnCommit) {
  const std::string target = At("out.txt");
  WriteBytes(target, "old");
  {
    TSafeFileWriter file(target);
    EXPECT_FALSE(file.WritesInPlace());
    file.Write("first ");
    file.Write("");
    file.Write("second");
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(TreeOf(m_dir).size(), 2U) << "the new content waits beside the target";
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(target), "first second");
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
}

TEST_F(SafeFileWriterTest, WriterDroppedWithoutCommitLeavesNothingBehind) {
  WriteBytes(At("old.txt"), "old");
  for (const std::string name : {"old.txt", "new.txt"}) {
    SCOPED_TRACE(name);
    {
      TSafeFileWriter file(At(name));
      file.Write("never committed");
    }
    EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"old.txt"});
    EXPECT_EQ(ReadBytes(At("old.txt")), "old");
  }
}

// Written in place, a file is emptied only when the first bytes come, so a
// save that fails while building its content leaves the file whole.
TEST_F(SafeFileWriterTest, FileWrittenInPlaceIsEmptiedOnlyWhenTheContentComes) {
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  const std::string folder = At("read-only folder");
  const std::string target = folder + "/out.txt";
  std::filesystem::create_directory(folder);
  WriteBytes(target, "old content");
  GiveToOrdinaryUser(folder);
  GiveToOrdinaryUser(target);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  const std::string outcome = RunInChild([&] {
    if (!BecomeOrdinaryUser()) return std::string("setuid failed");
    std::string seen;
    {
      TSafeFileWriter file(target);
      seen += file.WritesInPlace() ? "in place; " : "replaced; ";
    }
    seen += "dropped: " + ReadBytes(target) + "; ";
    {
      TSafeFileWriter file(target);
      file.Commit();
    }
    seen += "committed empty: '" + ReadBytes(target) + "'; ";
    {
      TSafeFileWriter file(target);
      file.Write("new");
      file.Commit();
    }
    return seen + "written: " + ReadBytes(target);
  });
  EXPECT_EQ(outcome, "in place; dropped: old content; committed empty: ''; written: new");
  ::chmod(folder.c_str(), 0777);
  EXPECT_EQ(TreeOf(folder), std::set<std::string>{"out.txt"});
}

TEST_F(SafeFileWriterTest, WriteFailingPartWayInPlaceReportsIt) {
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  const std::string folder = At("read-only folder");
  const std::string target = folder + "/out.txt";
  std::filesystem::create_directory(folder);
  WriteBytes(target, "old");
  GiveToOrdinaryUser(folder);
  GiveToOrdinaryUser(target);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  const std::string outcome = RunInChild([&] {
    if (!BecomeOrdinaryUser()) return std::string("setuid failed");
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TSafeFileWriter file(target);
      file.Write(std::string(10000, 'n'));
      file.Commit();
    } catch (const EWriteError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  });
  EXPECT_EQ(outcome, "Stream write error");
  ::chmod(folder.c_str(), 0777);
  EXPECT_EQ(ReadBytes(target), std::string(4096, 'n')) << "what was written before the failure stays";
}

// The system's text comes in the locale's code set; the message is UTF-8,
// the path as it was given.
struct SystemTextCase {
  std::string name;
  std::string locale;
  std::string text;
};

void PrintTo(const SystemTextCase& c, std::ostream* os) { *os << c.name << " {locale " << c.locale << "}"; }

class SystemTextTest : public SafeFileWriterTest, public ::testing::WithParamInterface<SystemTextCase> {};

TEST_P(SystemTextTest, ReadsAsUtf8) {
  const SystemTextCase& c = GetParam();
  if (!GeneratedLocales::Instance().Use(c.locale)) GTEST_SKIP() << "locale " << c.locale << " cannot be built here";
  const std::string plain = At("caff\xC3\xA8.txt");
  WriteBytes(plain, "keep");
  std::string message;
  try {
    TSafeFileWriter file(plain + "/out.txt");
  } catch (const EFCreateError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot create file \"" + plain + "/out.txt\". " + c.text);
  EXPECT_EQ(ReadBytes(plain), "keep");
}

INSTANTIATE_TEST_SUITE_P(Locales, SystemTextTest,
                         ::testing::Values(SystemTextCase{"English", "C", "Not a directory"},
                                           // Italian texts come with Debian's libc-l10n.
                                           SystemTextCase{"ItalianUtf8", "it_IT.UTF-8", "Non \xC3\xA8 una directory"},
                                           SystemTextCase{"ItalianLatin1", "it_IT.ISO-8859-1",
                                                          "Non \xC3\xA8 una directory"}),
                         [](const ::testing::TestParamInfo<SystemTextCase>& info) { return info.param.name; });

}  // namespace
