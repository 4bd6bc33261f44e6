#include "core/files/SafeFileWriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/errors/Exceptions.h"
#include "core/text/TextEncoding.h"

namespace {

// ---------------------------------------------------------------- errors

// The path as the user should see it: absolute, but with links left alone.
std::string DisplayPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
  if (ec) return path;
  return full.lexically_normal().string();
}

// The system's text, which comes in the locale's code set, as UTF-8 and
// without the trailing blanks, breaks and full stops that would clash with
// the message's own punctuation.
std::string SystemText(int err) {
  char buffer[256];
  std::string text = LocaleTextToUtf8(strerror_r(err, buffer, sizeof buffer));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

[[noreturn]] void ThrowCreateError(const std::string& shownPath, int err) {
  throw EFCreateError("Cannot create file \"" + shownPath + "\". " + SystemText(err));
}

[[noreturn]] void ThrowWriteError() { throw EWriteError("Stream write error"); }

// ---------------------------------------------------------------- files

template <class Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : m_fd(fd) {}
  FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // EINTR from close still closes the descriptor on Linux; it is no failure.
  bool Close() {
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int m_fd;
};

// SIGPIPE (a pipe whose reader left) and SIGXFSZ (file size limit) would end
// the program during a write; held back here, the write reports the failure
// instead. A signal that was pending before is left for the caller.
class HeldWriteSignals {
 public:
  HeldWriteSignals() {
    sigemptyset(&m_held);
    sigaddset(&m_held, SIGPIPE);
    sigaddset(&m_held, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &m_held, &m_previousMask);
    sigpending(&m_pendingBefore);
  }
  HeldWriteSignals(const HeldWriteSignals&) = delete;
  HeldWriteSignals& operator=(const HeldWriteSignals&) = delete;
  ~HeldWriteSignals() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      if (!sigismember(&pending, sig) || sigismember(&m_pendingBefore, sig)) continue;
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      const timespec now{};
      RetryOnInterrupt([&] { return sigtimedwait(&one, nullptr, &now); });
    }
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
  }

 private:
  sigset_t m_held;
  sigset_t m_previousMask;
  sigset_t m_pendingBefore;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  HeldWriteSignals held;
  while (size > 0) {
    const ssize_t written = RetryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// "dir/name" -> "dir/"; "name" -> "".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Target {
  std::string real;  // the path with the links of its last part followed
  bool exists = false;
  struct stat status {};
};

// Follows the links of the last path part, so that the replacement lands where
// a plain open would have written and the link keeps pointing to it.
Target ResolveTarget(const std::string& path, const std::string& shownPath) {
  Target target;
  target.real = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.real.c_str(), &target.status) != 0) {
      if (errno != ENOENT) ThrowCreateError(shownPath, errno);
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return target;
    }
    if (hops == 40) ThrowCreateError(shownPath, ELOOP);
    std::string link(static_cast<std::size_t>(target.status.st_size) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(target.real.c_str(), link.data(), link.size());
      if (length < 0) ThrowCreateError(shownPath, errno);
      if (static_cast<std::size_t>(length) < link.size()) {
        link.resize(static_cast<std::size_t>(length));
        break;
      }
      link.resize(link.size() * 2);
    }
    target.real = link.starts_with('/') ? link : FolderOf(target.real) + link;
  }
}

// A new file beside the target that takes the target's name only once it is
// complete; removed again unless committed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (m_created) ::unlink(m_path.c_str());
  }

  // Returns 0 or the error of the last attempt.
  int Create(const Target& target) {
    const std::string folder = FolderOf(target.real);
    std::string name = target.real.substr(folder.size());
    // Room for the dot and the suffix within the 255 bytes of a file name,
    // cut at a character boundary.
    if (name.size() > 200) {
      std::size_t cut = 200;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
    }
    // Like a plain creat for a new file: the umask and default ACLs apply.
    // An existing file's bits are put on once the file is ours.
    const mode_t mode = target.exists ? 0600 : 0666;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(this);
    for (int attempt = 0;; ++attempt) {
      std::string suffix;
      for (int i = 0; i < 8; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += kDigits[(seed >> 33) % (sizeof kDigits - 1)];
      }
      m_path = folder + "." + name + "." + suffix;
      // Readable too: should the rename be refused, the content is copied
      // from here into the target.
      const int fd =
          RetryOnInterrupt([&] { return ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
      if (fd >= 0) {
        m_file = FileHandle(fd);
        m_created = true;
        return 0;
      }
      if (errno != EEXIST || attempt == 100) return errno;
    }
  }

  FileHandle& File() { return m_file; }
  const std::string& Path() const { return m_path; }

  // Gives the file the owner and permission bits of the file it replaces.
  // Returns 0 or the error.
  int TakeOver(const struct stat& old) {
    // Best effort: only root may give a file away. Before fchmod, as chown
    // strips set-id bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(m_file.Get(), old.st_uid, old.st_gid);
    }
    return ::fchmod(m_file.Get(), old.st_mode & 07777) == 0 ? 0 : errno;
  }
  void Commit() { m_created = false; }
  void Remove() {
    if (!m_created) return;
    m_file = FileHandle();
    ::unlink(m_path.c_str());
    m_created = false;
  }

 private:
  std::string m_path;
  FileHandle m_file;
  bool m_created = false;
};

// Extended attributes, POSIX ACLs among them, by name.
using Attributes = std::map<std::string, std::string>;

// Reads a list or a value through call(buffer, size), which answers like
// listxattr and getxattr; false when it cannot be read whole.
template <class Call>
bool ReadAttributeText(Call call, std::string& text) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return false;
    text.resize(static_cast<std::size_t>(size));
    const ssize_t got = call(text.data(), text.size());
    if (got >= 0 && static_cast<std::size_t>(got) <= text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (got >= 0 || errno == ERANGE) continue;  // it grew meanwhile
    return false;
  }
}

// Every attribute the caller may see, or nothing when one cannot be read
// (a user. attribute of a file the caller may not read, say). A file system
// without attributes has none.
template <class List, class Get>
std::optional<Attributes> ReadAttributes(List list, Get get) {
  std::string names;
  if (!ReadAttributeText(list, names)) {
    if (errno == ENOTSUP) return Attributes{};
    return std::nullopt;
  }
  Attributes attributes;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    std::string value;
    if (!ReadAttributeText([&](char* buffer, std::size_t size) { return get(name.c_str(), buffer, size); }, value)) {
      return std::nullopt;
    }
    attributes.emplace(name, std::move(value));
  }
  return attributes;
}

std::optional<Attributes> AttributesOf(const std::string& path) {
  return ReadAttributes(
      [&](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); },
      [&](const char* name, char* buffer, std::size_t size) { return ::lgetxattr(path.c_str(), name, buffer, size); });
}

std::optional<Attributes> AttributesOf(int fd) {
  return ReadAttributes(
      [&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); },
      [&](const char* name, char* buffer, std::size_t size) { return ::fgetxattr(fd, name, buffer, size); });
}

// A replacement is a new file, whatever it was given: it is the old one as
// far as a user can tell only if the old one was the saver's own, had no
// other name, and the new one shows the same owner, group, permissions and
// attributes. Attributes are compared rather than copied over: a user may
// not set every kind (trusted., security.), may not even see some, and a
// copy that drops one loses it silently, while writing in place keeps all.
bool OwnedByAnotherOrLinked(const struct stat& old) { return old.st_uid != ::geteuid() || old.st_nlink != 1; }

bool LooksTheSame(const struct stat& old, const std::string& oldPath, int newFile) {
  struct stat now;
  if (::fstat(newFile, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid || (now.st_mode & 07777) != (old.st_mode & 07777)) {
    return false;
  }
  const std::optional<Attributes> before = AttributesOf(oldPath);
  return before && before == AttributesOf(newFile);
}

enum class Mode {
  Replace,        // a new file that takes the target's name on Commit
  InPlaceFile,    // a regular file written where it is, emptied on the first write
  InPlaceStream,  // a device or pipe
};

}  // namespace

struct TSafeFileWriter::State {
  std::string shownPath;
  Target target;
  Mode mode = Mode::Replace;
  TempFile temp;
  FileHandle inPlace;
  bool emptyPending = false;

  FileHandle& File() { return mode == Mode::Replace ? temp.File() : inPlace; }

  // Emptied only when the content is ready, so that a failure before that
  // leaves the file whole.
  void OpenInPlace() {
    const int fd = RetryOnInterrupt([&] { return ::open(target.real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) ThrowCreateError(shownPath, errno);
    inPlace = FileHandle(fd);
    mode = Mode::InPlaceFile;
    emptyPending = true;
  }

  // Writes what the new file holds into the target itself.
  void CopyInPlace(int from) {
    OpenInPlace();
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = RetryOnInterrupt([&] { return ::pread(from, buffer, sizeof buffer, at); });
      if (got < 0) ThrowWriteError();
      if (got == 0) break;
      Write(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    Write(buffer, 0);  // empties the target when there was nothing to copy
    if (RetryOnInterrupt([&] { return ::fsync(inPlace.Get()); }) != 0 || !inPlace.Close()) ThrowWriteError();
  }

  void Write(const char* bytes, std::size_t size) {
    if (emptyPending) {
      if (RetryOnInterrupt([&] { return ::ftruncate(inPlace.Get(), 0); }) != 0) ThrowWriteError();
      emptyPending = false;
    }
    if (!WriteAll(File().Get(), bytes, size)) ThrowWriteError();
  }
};

TSafeFileWriter::TSafeFileWriter(const std::string& path) : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  s.shownPath = DisplayPath(path);
  s.target = ResolveTarget(path, s.shownPath);
  const Target& target = s.target;
  if (target.exists && S_ISDIR(target.status.st_mode)) ThrowCreateError(s.shownPath, EISDIR);
  if (!target.exists && (target.real.empty() || target.real.ends_with('/'))) {
    // No file name to create: either the folder part is wrong, or a folder
    // name cannot become a file.
    if (target.real.empty()) ThrowCreateError(s.shownPath, ENOENT);
    const std::string parent = FolderOf(target.real.substr(0, target.real.find_last_not_of('/') + 1));
    struct stat folder;
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) ThrowCreateError(s.shownPath, errno);
    ThrowCreateError(s.shownPath, EISDIR);
  }

  if (target.exists && !S_ISREG(target.status.st_mode)) {
    const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) ThrowCreateError(s.shownPath, errno);
    s.inPlace = FileHandle(fd);
    s.mode = Mode::InPlaceStream;
    return;
  }

  // A file the user may not write to stays protected, as it would be if it
  // were opened for writing.
  if (target.exists && ::faccessat(AT_FDCWD, target.real.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowCreateError(s.shownPath, errno);
  }
  if (target.exists && OwnedByAnotherOrLinked(target.status)) {
    s.OpenInPlace();
    return;
  }
  const int err = s.temp.Create(target);
  if (err == 0) {
    if (target.exists &&
        (s.temp.TakeOver(target.status) != 0 || !LooksTheSame(target.status, target.real, s.temp.File().Get()))) {
      s.temp.Remove();
      s.OpenInPlace();
    }
    return;
  }
  // The folder refuses new files, but the file itself may be written: as a
  // plain open would.
  if (!target.exists || (err != EACCES && err != EPERM)) ThrowCreateError(s.shownPath, err);
  s.OpenInPlace();
}

TSafeFileWriter::~TSafeFileWriter() = default;

bool TSafeFileWriter::WritesInPlace() const { return m_state->mode != Mode::Replace; }

void TSafeFileWriter::Write(std::string_view bytes) { m_state->Write(bytes.data(), bytes.size()); }

void TSafeFileWriter::Commit() {
  State& s = *m_state;
  if (s.emptyPending) Write({});
  FileHandle& file = s.File();
  if (s.mode == Mode::InPlaceStream) {
    if (!file.Close()) ThrowWriteError();
    return;
  }
  if (RetryOnInterrupt([&] { return ::fsync(file.Get()); }) != 0) ThrowWriteError();
  // Kept for reading back should the rename be refused; closing the writer's
  // descriptor still reports what the file system could not store.
  FileHandle content(s.mode == Mode::Replace ? ::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0) : -1);
  if (!file.Close()) ThrowWriteError();
  if (s.mode == Mode::InPlaceFile) return;

  // Best effort: a folder we may not read is just not synced.
  const std::string folderPath = FolderOf(s.target.real);
  FileHandle folder(RetryOnInterrupt(
      [&] { return ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (::rename(s.temp.Path().c_str(), s.target.real.c_str()) != 0) {
    const int err = errno;
    // A sticky folder refuses to let another user's file be replaced, and
    // the file may have changed hands since the writer was made: written in
    // place then, as a plain open would.
    if ((err == EPERM || err == EACCES) && s.target.exists && content.IsOpen()) {
      s.temp.Remove();
      s.CopyInPlace(content.Get());
      return;
    }
    // Otherwise the target is untouched and nothing was written to it, so it
    // counts as a file that could not be created, with the system's reason.
    ThrowCreateError(s.shownPath, err);
  }
  s.temp.Commit();
  // Makes the new name durable. File systems that cannot sync a folder say
  // EINVAL; any other failure means the replacement may not survive a crash.
  // The target then already holds the new content.
  if (folder.IsOpen() && RetryOnInterrupt([&] { return ::fsync(folder.Get()); }) != 0 && errno != EINVAL) {
    ThrowWriteError();
  }
}
