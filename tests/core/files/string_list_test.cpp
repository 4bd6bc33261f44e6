/*
 * Saves lists of lines with TStringList::SaveToFile and checks the exact bytes, the folder's
 * entries and the class and text of what was raised. ListOf builds the list and SaveOutcome turns
 * the result of a save into a string, which can be compared directly or handed back by a child
 * process. Children are used where a test changes the user, a resource limit, a signal's handling
 * or a timer, so that the test program itself keeps its own. The cases go from code sets through
 * replaced files and links to failures on opening and on writing.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark. Under a UTF-8 locale it is expected ahead of the lines, and also
// alone for an empty list.
const std::string kBom = "\xEF\xBB\xBF";

TStringList ListOf(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// What the save raised, as "<class>: <message>", or "no error".
std::string SaveOutcome(const TStringList& list, const std::string& path) {
  // The class is part of the result, so a failure to open reported as a failure to write does not
  // pass. The handler for std::exception stands last, as it would otherwise take derived
  // exceptions before their own handlers.
  try {
    list.SaveToFile(path);
  } catch (const EFCreateError& e) {
    return std::string("EFCreateError: ") + e.what();
  } catch (const EWriteError& e) {
    return std::string("EWriteError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no error";
}

class SaveTest : public TempFolderTest {};

TEST(StringListTest, KeepsLinesInOrder) {
  const TStringList list = ListOf({"Veicolo\tCasuale X", "", "1\t,523", ""});
  // An empty string counts as a line. The check stops the test on a wrong count, because the
  // indexing below relies on four lines.
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[0], "Veicolo\tCasuale X");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[2], "1\t,523");
  EXPECT_EQ(list[3], "");
  EXPECT_EQ(TStringList().Count(), 0u);
}

// ---------------------------------------------------------------- content

struct ContentCase {
  std::string name;
  // Sets the code set the file is written in; the lines below are given as UTF-8 whatever it is.
  std::string locale;
  std::vector<std::string> lines;
  // The whole file, with the byte order mark, if there is one, and the line ends.
  std::string expected;
};

// Bytes outside printable ASCII as \xNN, so that a case's name stays one line.
void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.name << " {locale " << c.locale << ", lines {";
  const char* separator = "";
  for (const std::string& line : c.lines) {
    *os << separator << '"';
    for (const char ch : line) {
      // Where char is signed, FF would be -1, and shifting it would give a negative index into
      // kHex. As an unsigned byte C3 gives the digits 12 and 3, so it prints as \xC3.
      const auto byte = static_cast<unsigned char>(ch);
      // The quote and the backslash go out as hex too, so they cannot be mistaken for the end of a
      // line or the start of an escape.
      if (byte >= 0x20 && byte < 0x7F && ch != '"' && ch != '\\') {
        *os << ch;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
      }
    }
    *os << '"';
    separator = ", ";
  }
  *os << "}}";
}

class SaveContentTest : public SaveTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(SaveContentTest, WritesExactBytes) {
  const ContentCase& c = GetParam();
  if (!GeneratedLocales::Instance().Use(c.locale)) GTEST_SKIP() << "locale " << c.locale;
  const std::string target = At("out.txt");
  EXPECT_EQ(SaveOutcome(ListOf(c.lines), target), "no error");
  EXPECT_EQ(ReadBytes(target), c.expected);
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
}

// The text makes 109 bytes and the tabs 7, so 116; with CR LF that is the 118 in the name of the
// case below.
const std::string kHeading =
    "Veicolo\tCasuale X\tT (lambda) [min]\tTempo Arrivo [min]\tCasuale Y\tT (mu) [min]\t"
    "Tempo Uscita [min]\tTempo Servizio [min]";

INSTANTIATE_TEST_SUITE_P(
    Encodings, SaveContentTest,
    ::testing::Values(
        ContentCase{"EveryLineEndsInCrLf", "C", {"523\t,456\t1,234", "", "\t\t"}, "523\t,456\t1,234\r\n\r\n\t\t\r\n"},
        ContentCase{"HeadingLineIs118Bytes", "C", {kHeading}, kHeading + "\r\n"},
        ContentCase{"EmptyListIsEmptyFile", "C", {}, ""},
        ContentCase{"EmptyListUnderUtf8IsOnlyBom", "C.UTF-8", {}, kBom},
        ContentCase{"Utf8GetsBom", "C.UTF-8", {"a\tb", "c"}, kBom + "a\tb\r\nc\r\n"},
        ContentCase{"Utf8KeepsBytesAsTheyAre",
                    "C.UTF-8",
                    {"T (\xC2\xB5) \xE2\x82\xAC", "stray \xFF"},
                    kBom + "T (\xC2\xB5) \xE2\x82\xAC\r\nstray \xFF\r\n"},
        // One '?' per character the code set lacks, and per malformed byte;
        // a sequence cut off at the line end does not swallow the CR LF.
        ContentCase{
            "AsciiGetsQuestionMarks",
            "C",
            {"T (\xC2\xB5) [min]", "\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x9A\x97", "bad \xFF\xFE x", "cut \xE2\x82", "ok"},
            "T (?) [min]\r\n???\r\nbad ?? x\r\ncut ?\r\nok\r\n"},
        ContentCase{"Latin1Converts",
                    "it_IT.ISO-8859-1",
                    {"T (\xC2\xB5) caff\xC3\xA8", "\xE2\x82\xAC 5"},
                    "T (\xB5) caff\xE8\r\n? 5\r\n"},
        ContentCase{"Latin1AsciiIsVerbatim", "it_IT.ISO-8859-1", {"1\t,5"}, "1\t,5\r\n"},
        // Even plain ASCII has to be converted when the code set moves it.
        ContentCase{"EbcdicConvertsAscii", "C.IBM037", {"A1\t?"}, "\xC1\xF1\x05\x6F\x0D\x25"},
        ContentCase{"EbcdicConverts", "C.IBM037", {"\xC3\xA9", "\xE2\x82\xAC"}, "\x51\x0D\x25\x6F\x0D\x25"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- replacing

TEST_F(SaveTest, ReplacingLongerFileLeavesNothingOfIt) {
  const std::string target = At("out.txt");
  WriteBytes(target, std::string(100000, 'x'));
  EXPECT_EQ(SaveOutcome(ListOf({"a", "b"}), target), "no error");
  EXPECT_EQ(ReadBytes(target), "a\r\nb\r\n");
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});

  // An empty list still replaces the file: the content of the save before must go.
  EXPECT_EQ(SaveOutcome(TStringList(), target), "no error");
  EXPECT_EQ(ReadBytes(target), "");
}

TEST_F(SaveTest, RelativePathSavesInCurrentFolder) {
  // A bare name has no folder part, so the file that waits beside the target has to be made in the
  // current folder.
  fs::current_path(m_dir);
  EXPECT_EQ(SaveOutcome(ListOf({"a"}), "out.txt"), "no error");
  EXPECT_EQ(ReadBytes(At("out.txt")), "a\r\n");
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
}

TEST_F(SaveTest, ReplacedFileKeepsModeAndOwner) {
  // These modes include one that gives others more than the group (0604) and one with the
  // set-group-id bit (02750), so copying just the common permission patterns would not do.
  for (const mode_t mode : {0600, 0640, 0604, 0755, 02750}) {
    SCOPED_TRACE(mode);
    const std::string target = At("out.txt");
    WriteBytes(target, "old content, longer than the new one");
    // An ordinary user cannot give a file to arbitrary ids, so the ownership part runs as root
    // alone.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);  // after chown, which drops set-id bits

    EXPECT_EQ(SaveOutcome(ListOf({"new"}), target), "no error");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
    fs::remove(target);
  }
}

TEST_F(SaveTest, NewFileModeFollowsUmask) {
  // The expected mode is 0666 without the bits of the mask: 022 leaves 0644 and 077 leaves 0600. A
  // temporary file created as 0600 would have to be widened before it takes the name.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {0, 0666}}) {
    SCOPED_TRACE(mask);
    const std::string target = At("new.txt");
    ::umask(mask);
    EXPECT_EQ(SaveOutcome(ListOf({"a"}), target), "no error");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    // The next mask needs a name that is free again, or the save would keep the mode of the file
    // already there.
    fs::remove(target);
  }
}

// Links are made in m_dir (and its folder sub); the content must land in
// realFile and every link must stay as it was.
struct LinkCase {
  std::string name;
  // The first link is the path the test saves to; any further ones are reached through it.
  std::vector<std::pair<std::string, std::string>> links;  // link -> where it points
  std::string realFile;
  // False for a dangling link, where the save has to create the file the link points to.
  bool realExists;
};

TEST_F(SaveTest, SymlinkTargetStaysLinkToNewContent) {
  const std::vector<LinkCase> cases = {
      {"same folder", {{"link.txt", "real.txt"}}, "real.txt", true},
      {"chain", {{"a.txt", "b.txt"}, {"b.txt", "real.txt"}}, "real.txt", true},
      {"into other folder", {{"link.txt", "sub/real.txt"}}, "sub/real.txt", true},
      {"absolute", {{"link.txt", At("sub/real.txt")}}, "sub/real.txt", true},
      {"relative within sub", {{"sub/link.txt", "../real.txt"}}, "real.txt", true},
      {"dangling", {{"link.txt", "sub/new.txt"}}, "sub/new.txt", false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, since links of the case before would show up in the
    // tree. The next line makes m_dir again together with sub.
    fs::remove_all(m_dir);
    fs::create_directories(At("sub"));
    std::set<std::string> expectedTree = {"sub", c.realFile};
    if (c.realExists) WriteBytes(At(c.realFile), std::string(5000, 'o'));
    for (const auto& [link, pointee] : c.links) {
      fs::create_symlink(pointee, At(link));
      expectedTree.insert(link);
    }

    EXPECT_EQ(SaveOutcome(ListOf({"x\ty"}), At(c.links.front().first)), "no error");
    EXPECT_EQ(ReadBytes(At(c.realFile)), "x\ty\r\n");
    EXPECT_FALSE(fs::is_symlink(At(c.realFile)));
    for (const auto& [link, pointee] : c.links) {
      // A rename over the link itself would leave a regular file here and the old content in the
      // real one.
      ASSERT_TRUE(fs::is_symlink(At(link))) << link;
      // The stored text is compared, so a relative link must stay relative and not become an
      // absolute one.
      EXPECT_EQ(fs::read_symlink(At(link)).string(), pointee);
    }
    EXPECT_EQ(TreeOf(m_dir), expectedTree);
  }
}

// ---------------------------------------------------------------- create errors

struct CreateErrorCase {
  std::string name;
  std::string path;  // relative to the test folder
  std::string systemText;
};

TEST_F(SaveTest, CreateErrorsNameAbsolutePathAndReason) {
  WriteBytes(At("file.txt"), "keep");
  fs::create_directory(At("sub"));
  fs::create_symlink("sub", At("dirlink"));
  // This link points to itself, so following it never ends and the system gives up with its own
  // error.
  fs::create_symlink("loop.txt", At("loop.txt"));
  fs::create_symlink("missing/x.txt", At("dangling.txt"));
  // All the saves below fail, so one snapshot serves them all: none may leave a temporary file or
  // a new folder.
  const std::set<std::string> tree = TreeOf(m_dir);

  // A path ending in a slash names a folder, so "new/" is refused as a directory although nothing
  // is there. In "missing/new/" the lookup already fails at the parent, and that reason is the one
  // reported.
  const std::vector<CreateErrorCase> cases = {
      {"missing folder", "missing/out.txt", "No such file or directory"},
      {"missing folders", "missing/deeper/out.txt", "No such file or directory"},
      {"under a regular file", "file.txt/out.txt", "Not a directory"},
      {"a directory", "sub", "Is a directory"},
      {"a link to a directory", "dirlink", "Is a directory"},
      {"a folder name that does not exist", "new/", "Is a directory"},
      {"a folder name in a missing folder", "missing/new/", "No such file or directory"},
      {"a link to itself", "loop.txt", "Too many levels of symbolic links"},
      {"a link into a missing folder", "dangling.txt", "No such file or directory"},
  };
  for (const CreateErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The message shows the path that was asked for, not where a link leads: for the dangling link
    // it names dangling.txt, not missing/x.txt.
    EXPECT_EQ(SaveOutcome(ListOf({"a"}), At(c.path)),
              "EFCreateError: Cannot create file \"" + At(c.path) + "\". " + c.systemText);
  }
  EXPECT_EQ(TreeOf(m_dir), tree);
  EXPECT_EQ(ReadBytes(At("file.txt")), "keep");
}

TEST_F(SaveTest, CreateErrorOfRelativePathShowsItAbsolute) {
  fs::current_path(m_dir);
  EXPECT_EQ(SaveOutcome(ListOf({"a"}), "missing/out.txt"),
            "EFCreateError: Cannot create file \"" + At("missing/out.txt") + "\". No such file or directory");
  EXPECT_TRUE(TreeOf(m_dir).empty());
}

// Only what the system refuses to an ordinary user: run as one when root.
TEST_F(SaveTest, FileOrFolderUserMayNotWriteIsLeftAlone) {
  struct Case {
    std::string name;
    mode_t folderMode;
    mode_t fileMode;  // 0: no file there yet
  };
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  // In the first case the folder would allow a rename over the read-only file. The save must be
  // refused all the same, so the permission of the file itself has to be checked and not just that
  // of the folder.
  for (const Case& c : {Case{"read-only file", 0777, 0444}, Case{"read-only file in read-only folder", 0555, 0444},
                        Case{"new file in read-only folder", 0555, 0}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = At(c.name);
    const std::string target = folder + "/out.txt";
    fs::create_directory(folder);
    GiveToOrdinaryUser(folder);
    if (c.fileMode != 0) {
      WriteBytes(target, "old");
      GiveToOrdinaryUser(target);
      ASSERT_EQ(::chmod(target.c_str(), c.fileMode), 0);
    }
    // The folder is closed last, because the file has to be created in it first.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    const std::string outcome = RunInChild([&] {
      if (!BecomeOrdinaryUser()) return std::string("setuid failed");
      return SaveOutcome(ListOf({"new"}), target);
    });
    EXPECT_EQ(outcome, "EFCreateError: Cannot create file \"" + target + "\". Permission denied");
    ::chmod(folder.c_str(), 0777);
    if (c.fileMode != 0) {
      EXPECT_EQ(ReadBytes(target), "old");
      EXPECT_EQ(TreeOf(folder), std::set<std::string>{"out.txt"});
    } else {
      EXPECT_TRUE(TreeOf(folder).empty());
    }
  }
}

// A folder that refuses the new file beside the target: the target is
// written where it is, as a plain open would, and keeps its identity.
TEST_F(SaveTest, WritableFileInReadOnlyFolderIsWrittenInPlace) {
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  const std::string folder = At("read-only folder");
  const std::string target = folder + "/out.txt";
  const std::string link = At("link.txt");
  fs::create_directory(folder);
  WriteBytes(target, std::string(10000, 'o'));
  // The link lies outside the read-only folder. Saving through it must go by the folder of the
  // file it points to, not by the link's own.
  fs::create_symlink(target, link);
  GiveToOrdinaryUser(folder);
  GiveToOrdinaryUser(target);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  for (const std::string& path : {target, link}) {
    SCOPED_TRACE(path);
    const std::string outcome = RunInChild([&] {
      if (!BecomeOrdinaryUser()) return std::string("setuid failed");
      // The path is one of the lines, so the two rounds write different content and the second
      // cannot pass on what the first left behind.
      return SaveOutcome(ListOf({"new", path}), path);
    });
    EXPECT_EQ(outcome, "no error");
    EXPECT_EQ(ReadBytes(target), "new\r\n" + path + "\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a replacement";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(TreeOf(folder), std::set<std::string>{"out.txt"});
    EXPECT_TRUE(fs::is_symlink(link));
  }
  ::chmod(folder.c_str(), 0777);
}

// ---------------------------------------------------------------- write errors

TEST_F(SaveTest, WriteFailingPartWayLeavesTargetAsItWas) {
  // Each line is 48 bytes and CR LF, so the list makes 250000 bytes, far past the limit of 16384
  // set below.
  std::vector<std::string> lines(5000, "523\t,456\t1,234\t2095,123\t,789\t2,345\t2097,468\t5,678");
  const TStringList list = ListOf(lines);
  const std::string old = "old content\r\n";
  for (const bool existed : {true, false}) {
    // With SIGXFSZ ignored, the write just returns an error. With the default action the signal
    // would end the child, so the save has to hold it off to be able to report anything.
    for (const bool ignoreSignal : {true, false}) {
      SCOPED_TRACE(std::string(existed ? "existing" : "new") + " target, SIGXFSZ " +
                   (ignoreSignal ? "ignored" : "default"));
      const std::string target = At("out.txt");
      if (existed) WriteBytes(target, old);

      const std::string outcome = RunInChild([&] {
        // Set in the child because an ordinary process cannot raise a hard limit again once it is
        // lowered.
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
        return SaveOutcome(list, target);
      });
      EXPECT_EQ(outcome, "EWriteError: Stream write error");
      if (existed) {
        // The bytes that did get through went into the temporary file, so the target keeps its
        // content and that file must be gone.
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
      } else {
        EXPECT_TRUE(TreeOf(m_dir).empty());
      }
      // When the target was new there is nothing to remove; fs::remove then returns false and does
      // not throw.
      fs::remove(target);
    }
  }
}

TEST_F(SaveTest, FullDeviceIsWrittenInPlaceAndFails) {
  struct stat st;
  // On Linux a write to this device fails as if the disk were full, while opening it works.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(SaveOutcome(ListOf({"a"}), "/dev/full"), "EWriteError: Stream write error");
  // Looks at the device again after the save: root could have replaced it with a regular file,
  // which would show here.
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SaveTest, PipeIsWrittenInPlace) {
  const std::string fifo = At("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> lines(20000, "2095,123\t,789");  // far more than a pipe holds
  std::string expected;
  // Each line is 13 bytes and CR LF, so 300000 bytes in all against the 65536 that a Linux pipe
  // holds by default. The save has to wait for the reader many times.
  for (const std::string& line : lines) expected += line + "\r\n";

  std::string received;
  // Opening a pipe for writing waits until somebody opens it for reading, and the other way round,
  // so the two ends need threads of their own.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    // The loop ends when read returns 0, which takes the writer closing its end. A save that kept
    // the pipe open would hang the join below.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    if (fd >= 0) ::close(fd);
  });
  EXPECT_EQ(SaveOutcome(ListOf(lines), fifo), "no error");
  reader.join();
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"pipe"});
}

// A slow reader and a stream of signals: the write comes back early, either
// with part of the bytes or with EINTR, and must go on with the rest.
TEST_F(SaveTest, PipeWriteInterruptedBySignalsCompletes) {
  const std::string fifo = At("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> lines(20000, "2095,123\t,789");
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  const TStringList list = ListOf(lines);

  std::string received;
  // The second function runs in the parent while the child saves: it fills received, which is
  // compared below, and a child's copy of it would be lost.
  const std::string outcome = RunInChild(
      [&] {
        struct sigaction action {};
        // An empty handler, not SIG_IGN: an ignored signal would not interrupt the write.
        action.sa_handler = [](int) {};
        action.sa_flags = 0;  // no SA_RESTART: the write itself sees the signal
        ::sigaction(SIGALRM, &action, nullptr);
        // A signal every 300 microseconds, starting 300 microseconds from now.
        const itimerval every{{0, 300}, {0, 300}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
        return SaveOutcome(list, fifo);
      },
      [&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        // Small reads, each followed by a short sleep, keep the pipe full, so the writer is likely
        // to be waiting when a signal comes.
        char buffer[2048];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
          received.append(buffer, n);
          ::usleep(20);
        }
        if (fd >= 0) ::close(fd);
      });
  EXPECT_EQ(outcome, "no error");
  EXPECT_EQ(received, expected);
}

// SIGPIPE would end the program; the save must report the failure instead.
TEST_F(SaveTest, PipeWhoseReaderLeavesGivesWriteError) {
  const std::string fifo = At("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 1500000 bytes, more than the pipe can take in, so the save cannot finish before it notices
  // that the reader has gone.
  const TStringList list = ListOf(std::vector<std::string>(100000, "2095,123\t,789"));
  const std::string outcome = RunInChild(
      [&] {
        ::signal(SIGPIPE, SIG_DFL);
        // The default action is put back first, in case the child inherited an ignored SIGPIPE,
        // which would hide whether the save deals with the signal itself.
        return SaveOutcome(list, fifo);
      },
      [&] {
        // Opening lets the child's own open go through; closing at once without reading makes its
        // writes fail. That is why a write error is expected and not a create error.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      });
  EXPECT_EQ(outcome, "EWriteError: Stream write error");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
