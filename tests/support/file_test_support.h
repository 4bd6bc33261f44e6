#pragma once

// Helpers for tests that write files: a fresh folder per test, whole-file
// reads and writes, and a forked child for what must not touch the test
// process (resource limits, signals, another user).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every entry below dir, as paths relative to it.
inline std::set<std::string> TreeOf(const std::string& dir) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    entries.insert(entry.path().lexically_relative(dir).string());
  }
  return entries;
}

// Runs body in a forked child and returns what it wrote to its pipe, or how
// it died. parentSide runs in the parent meanwhile.
inline std::string RunInChild(
    const std::function<std::string()>& body, const std::function<void()>& parentSide = [] {}) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    const std::string result = body();
    [[maybe_unused]] ssize_t ignored = ::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  if (pid < 0) return "fork failed";
  parentSide();
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  return result;
}

// What the system refuses to an ordinary user, root may do anyway. Tests of
// permissions therefore run their body as the user "nobody" when they run as
// root: hand it the files with GiveToOrdinaryUser, then call
// BecomeOrdinaryUser in a forked child (it returns false if that failed).
inline constexpr uid_t kOrdinaryUser = 65534;
inline bool RunningAsRoot() { return ::geteuid() == 0; }
inline void GiveToOrdinaryUser(const std::string& path) {
  if (RunningAsRoot()) {
    ASSERT_EQ(::chown(path.c_str(), kOrdinaryUser, kOrdinaryUser), 0) << path;
  }
}
inline bool BecomeOrdinaryUser() {
  if (!RunningAsRoot()) return true;
  return ::setgid(kOrdinaryUser) == 0 && ::setuid(kOrdinaryUser) == 0 && ::geteuid() == kOrdinaryUser;
}

// A fresh folder per test; the C locale, cwd and umask are restored after.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/codalba_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_savedLocale = std::setlocale(LC_ALL, nullptr);
    m_savedCwd = std::filesystem::current_path();
    m_savedUmask = ::umask(022);
    std::setlocale(LC_ALL, "C");
  }
  void TearDown() override {
    std::setlocale(LC_ALL, m_savedLocale.c_str());
    std::filesystem::current_path(m_savedCwd);
    ::umask(m_savedUmask);
    std::error_code ec;
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string At(const std::string& relative) const { return m_dir + "/" + relative; }

  std::string m_dir;
  std::string m_savedLocale;
  std::filesystem::path m_savedCwd;
  mode_t m_savedUmask = 022;
};
