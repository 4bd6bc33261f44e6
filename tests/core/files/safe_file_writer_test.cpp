/*
 * Drives TSafeFileWriter against real files and compares bytes, folder entries and stat results
 * from before and after. The writer takes one of two routes, settled when it is built and told by
 * WritesInPlace: the content waits in a second file beside the target and takes its name at
 * Commit, or it goes straight into the target. Where permissions decide the route, the parent
 * process prepares the folder, a child turns into an ordinary user and saves, and the child hands
 * back a string of what it saw. The parent compares that string and then looks at the disk itself.
 */
#include "core/files/SafeFileWriter.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "core/errors/Exceptions.h"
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
    // An empty piece is allowed and adds nothing: the file ends as "first second".
    file.Write("");
    file.Write("second");
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(TreeOf(m_dir).size(), 2U) << "the new content waits beside the target";
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(target), "first second");
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"out.txt"});
}

// One name exists beforehand and the other does not. In both cases the folder must end with
// old.txt alone, so the destructor has to clear away the waiting content, and new.txt must not
// appear even as an empty file.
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
  // The child needs search permission on each folder along the path. With a private mode on m_dir
  // it would be refused here, before the permissions under test come into play.
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  const std::string folder = At("read-only folder");
  const std::string target = folder + "/out.txt";
  std::filesystem::create_directory(folder);
  WriteBytes(target, "old content");
  GiveToOrdinaryUser(folder);
  GiveToOrdinaryUser(target);
  // This mode comes last, once the file is there. A folder without write permission takes no new
  // or renamed entry, which rules out replacing, while the file stays writable for its owner.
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
      // No Write comes here, so emptying cannot be left to the first piece: Commit itself has to
      // leave an empty file, unlike the drop above, which keeps the old content.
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
    // The limit lets 4096 of the 10000 bytes through and refuses the rest. Going past it also
    // raises SIGXFSZ, whose default action would end the child, so getting a message back at all
    // shows that the signal did not do so.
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
  // In place there is no second copy to fall back on: "old" is gone once the first bytes come.
  EXPECT_EQ(ReadBytes(target), std::string(4096, 'n')) << "what was written before the failure stays";
}

// ---------------------------------------------------------------- identity

// Owns files that the ordinary user may write but not give away.
constexpr uid_t kAnotherUser = 65533;

// A POSIX ACL as the kernel keeps it in system.posix_acl_access and
// system.posix_acl_default: a version, then (tag, permissions, id) entries,
// little-endian, sorted by tag.
struct AclEntry {
  std::uint16_t tag;
  // Bits as in one digit of a file mode: 4 read, 2 write, 1 execute, so 6 is read and write.
  std::uint16_t permissions;
  // The user id in a kAclUser entry; the other entries used here belong to nobody by number and
  // carry kAclNoId.
  std::uint32_t id;
};
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;
constexpr std::uint32_t kAclNoId = 0xFFFFFFFF;

// Gives the raw value that setxattr takes: five entries make 4 + 5 * 8 = 44 bytes. The entries are
// written in the order given, so the caller has to list them sorted by tag.
std::string AclBytes(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    // Shifting puts the low byte first whatever the byte order of the machine: put(6, 2) appends
    // 06 00.
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// The ordinary user, and another user, may read and write the file.
const std::string kSharedAcl = AclBytes({{kAclUserObj, 6, kAclNoId},
                                         {kAclUser, 6, kAnotherUser},
                                         {kAclGroupObj, 4, kAclNoId},
                                         {kAclMask, 6, kAclNoId},
                                         {kAclOther, 4, kAclNoId}});
// New files in the folder get the same.
const std::string kSharedDefaultAcl = AclBytes({{kAclUserObj, 7, kAclNoId},
                                                {kAclUser, 6, kAnotherUser},
                                                {kAclGroupObj, 4, kAclNoId},
                                                {kAclMask, 6, kAclNoId},
                                                {kAclOther, 4, kAclNoId}});

// The attribute's value, or "(none)".
std::string AttributeOf(const std::string& path, const std::string& name) {
  // The buffer bounds what can be read: a value longer than 4096 bytes makes getxattr fail and
  // comes back as "(none)" as well.
  std::string value(4096, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

struct IdentityCase {
  std::string name;
  // kOwn hands the folder to the ordinary user with mode 0755. The other two leave it with whoever
  // runs the tests and open it to all users, with the sticky bit (01777) or without it (0777).
  enum Folder { kOwn, kSharedSticky, kShared } folder;
  // The file then belongs to kAnotherUser with mode 0666: the ordinary user may write it, but a
  // new file of theirs would show a different owner.
  bool anotherOwner;
  // A rename would move one name to the new content and leave the other on the old, so both names
  // follow the save only when it goes in place.
  bool secondLink;
  std::string attribute;  // set on the file, or "" for none
  std::string value;
  std::string folderAcl;  // default ACL of the folder, or "" for none
  bool inPlace;
};

// GoogleTest finds this by the type of its argument and shows the name in its messages instead of
// a dump of the object's bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class SaveIdentityTest : public SafeFileWriterTest, public ::testing::WithParamInterface<IdentityCase> {};

// The saved file is the same file to the user: same owner, group, mode,
// names and attributes; replaced only where a new file shows all that, and
// a writer dropped before any byte leaves the old content whole either way.
TEST_P(SaveIdentityTest, SavedFileKeepsWhatTheUserSees) {
  const IdentityCase& c = GetParam();
  if (c.anotherOwner && !RunningAsRoot()) GTEST_SKIP() << "needs root to make another user's file";
  // The length matters: bytes left over behind "new" would show up when the file is read back.
  const std::string old = "old content, longer than the new one";
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  const std::string folder = At("folder");
  const std::string target = folder + "/out.txt";
  const std::string secondName = folder + "/second name.txt";
  std::filesystem::create_directory(folder);
  if (c.folder == IdentityCase::kOwn) GiveToOrdinaryUser(folder);
  ASSERT_EQ(::chmod(folder.c_str(), c.folder == IdentityCase::kSharedSticky ? 01777
                                    : c.folder == IdentityCase::kShared     ? 0777
                                                                            : 0755),
            0);
  // This has to come before the file is made, because a default ACL is handed to a file at its
  // creation and does not touch files already there.
  if (!c.folderAcl.empty() &&
      ::setxattr(folder.c_str(), "system.posix_acl_default", c.folderAcl.data(), c.folderAcl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system refuses a default ACL: " << std::strerror(errno);
  }
  WriteBytes(target, old);
  if (c.anotherOwner) {
    ASSERT_EQ(::chown(target.c_str(), kAnotherUser, kAnotherUser), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  } else {
    GiveToOrdinaryUser(target);
  }
  if (!c.attribute.empty() && ::setxattr(target.c_str(), c.attribute.c_str(), c.value.data(), c.value.size(), 0) != 0) {
    GTEST_SKIP() << "the file system refuses " << c.attribute << ": " << std::strerror(errno);
  }
  if (c.secondLink) {
    ASSERT_EQ(::link(target.c_str(), secondName.c_str()), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  const std::set<std::string> tree = TreeOf(folder);
  const std::string attributeBefore = c.attribute.empty() ? "" : AttributeOf(target, c.attribute);
  // A file without an ACL reads as "(none)", so the comparison at the end also catches an ACL that
  // the save added.
  const std::string aclBefore = AttributeOf(target, "system.posix_acl_access");
  if (!c.folderAcl.empty()) {
    ASSERT_NE(aclBefore, "(none)") << "the folder's ACL was not inherited";
  }

  const std::string outcome = RunInChild([&] {
    if (!BecomeOrdinaryUser()) return std::string("setuid failed");
    std::string seen;
    try {
      {
        TSafeFileWriter file(target);
        seen += file.WritesInPlace() ? "in place; " : "replaced; ";
      }
      // The first writer is gone by now without a Write. Content and folder entries must both
      // match the state before it, so a leftover temporary file counts as a change too.
      seen += ReadBytes(target) == old && TreeOf(folder) == tree ? "dropped: whole; " : "dropped: changed; ";
      TSafeFileWriter file(target);
      file.Write("new");
      file.Commit();
    } catch (const std::exception& e) {
      // The text of an exception lengthens the string, so the comparison in the parent fails and
      // shows the reason.
      seen += e.what();
    }
    return seen;
  });
  EXPECT_EQ(outcome, std::string(c.inPlace ? "in place; " : "replaced; ") + "dropped: whole; ");
  EXPECT_EQ(ReadBytes(target), "new");
  if (c.secondLink) {
    EXPECT_EQ(ReadBytes(secondName), "new");
  }
  EXPECT_EQ(TreeOf(folder), tree) << "no temporary file left";
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // A replacement exists beside the old file before it takes the name, so the two cannot share an
  // inode number.
  EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "the same file only when written in place";
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, before.st_nlink);
  if (!c.attribute.empty()) {
    EXPECT_EQ(AttributeOf(target, c.attribute), attributeBefore);
  }
  EXPECT_EQ(AttributeOf(target, "system.posix_acl_access"), aclBefore);
}

// In the shared folder without the sticky bit the rename itself would be allowed, yet the file is
// expected to be written in place: the new one would belong to the ordinary user, who cannot give
// it to kAnotherUser.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveIdentityTest,
    ::testing::Values(
        IdentityCase{"OwnFileIsReplaced", IdentityCase::kOwn, false, false, "", "", "", false},
        IdentityCase{"AnotherUsersFileInStickyFolder", IdentityCase::kSharedSticky, true, false, "", "", "", true},
        IdentityCase{"AnotherUsersFileInSharedFolder", IdentityCase::kShared, true, false, "", "", "", true},
        IdentityCase{"FileWithSecondHardLink", IdentityCase::kOwn, false, true, "", "", "", true},
        IdentityCase{"FileWithUserAttribute", IdentityCase::kOwn, false, false, "user.codalba.note", "kept", "", true},
        IdentityCase{"FileWithAcl", IdentityCase::kOwn, false, false, "system.posix_acl_access", kSharedAcl, "", true},
        // The folder gives the new file the ACL the old one has.
        IdentityCase{"FileWithTheFoldersAclIsReplaced", IdentityCase::kOwn, false, false, "", "", kSharedDefaultAcl,
                     false}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// A file that changes hands while the writer is open: in a sticky folder the
// rename is then refused, and the content goes into the file itself, unless
// the new owner has taken away the right to write it.
TEST_F(SafeFileWriterTest, RenameRefusedAtCommitWritesInPlace) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to give the file away";
  struct Case {
    std::string name;
    mode_t modeGiven;
    bool writable;
  };
  const std::string old = "old content";
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  for (const Case& c : {Case{"still writable", 0666, true}, Case{"no longer writable", 0644, false}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = At(c.name);
    const std::string target = folder + "/out.txt";
    std::filesystem::create_directory(folder);
    // The folder stays with root. Once the file is given away, the ordinary user owns neither of
    // the two, and that is when the sticky bit refuses the rename.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    WriteBytes(target, old);
    GiveToOrdinaryUser(target);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    const std::string outcome = RunInChild([&] {
      // The ordinary user, who may turn back into root to give the file away.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kOrdinaryUser, kOrdinaryUser, 0) != 0 ||
          ::setresuid(kOrdinaryUser, kOrdinaryUser, 0) != 0) {
        return std::string("setuid failed");
      }
      std::string seen;
      try {
        TSafeFileWriter file(target);
        seen += file.WritesInPlace() ? "in place; " : "replaced; ";
        file.Write("new");
        // Turning back into root works because the saved user id is still 0. The effective id has
        // to return to the ordinary user before Commit, since root would be allowed the rename and
        // the refusal would not happen.
        if (::seteuid(0) != 0 || ::chown(target.c_str(), kAnotherUser, kAnotherUser) != 0 ||
            ::chmod(target.c_str(), c.modeGiven) != 0 || ::seteuid(kOrdinaryUser) != 0) {
          return std::string("giving the file away failed");
        }
        file.Commit();
        seen += "no error";
      } catch (const std::exception& e) {
        seen += e.what();
      }
      return seen;
    });
    // The first word was noted before the file changed hands, so it reads "replaced" even where
    // Commit ends up writing in place. With mode 0644 the new owner leaves others no write
    // permission, and the error names the target.
    EXPECT_EQ(outcome,
              c.writable ? "replaced; no error" : "replaced; Cannot create file \"" + target + "\". Permission denied");
    EXPECT_EQ(ReadBytes(target), c.writable ? "new" : old);
    EXPECT_EQ(TreeOf(folder), std::set<std::string>{"out.txt"});
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // This holds for both cases: the file was either written in place or left untouched.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAnotherUser);
  }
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
  // A regular file stands where the path needs a folder, which gives the error wanted here. Its
  // name holds a two-byte UTF-8 letter that has to reach the message unconverted, also under
  // Latin-1.
  const std::string plain = At("caff\xC3\xA8.txt");
  WriteBytes(plain, "keep");
  std::string message;
  try {
    // The constructor is what has to throw. If it does not, the message stays empty and the
    // comparison below fails.
    TSafeFileWriter file(plain + "/out.txt");
  } catch (const EFCreateError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Cannot create file \"" + plain + "/out.txt\". " + c.text);
  EXPECT_EQ(ReadBytes(plain), "keep");
}

// Under Latin-1 the system gives the accented letter as the single byte E8. The message must hold
// C3 A8, the same bytes as in the UTF-8 row.
INSTANTIATE_TEST_SUITE_P(Locales, SystemTextTest,
                         ::testing::Values(SystemTextCase{"English", "C", "Not a directory"},
                                           // Italian texts come with Debian's libc-l10n.
                                           SystemTextCase{"ItalianUtf8", "it_IT.UTF-8", "Non \xC3\xA8 una directory"},
                                           SystemTextCase{"ItalianLatin1", "it_IT.ISO-8859-1",
                                                          "Non \xC3\xA8 una directory"}),
                         [](const ::testing::TestParamInfo<SystemTextCase>& info) { return info.param.name; });

}  // namespace
