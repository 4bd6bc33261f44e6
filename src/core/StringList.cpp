#include "core/StringList.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/Exceptions.h"
#include "core/MemoryGuard.h"

void TStringList::Add(std::string_view line) {
  // A save of a huge table must fail with an error, not get the program killed.
  if (m_text.size() + line.size() > m_text.capacity()) MemoryGuard::Require(std::max(m_text.capacity(), line.size()));
  m_text.append(line);
  m_ends.push_back(m_text.size());
}

std::size_t TStringList::Count() const { return m_ends.size(); }

std::string_view TStringList::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
  return std::string_view(m_text).substr(begin, m_ends[index] - begin);
}

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// ---------------------------------------------------------------- errors

// The path as the user should see it: absolute, but with links left alone.
std::string DisplayPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
  if (ec) return path;
  return full.lexically_normal().string();
}

// The system's text without the trailing blanks, breaks and full stops that
// would clash with the message's own punctuation.
std::string SystemText(int err) {
  char buffer[256];
  std::string text = strerror_r(err, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

[[noreturn]] void ThrowCreateError(const std::string& path, int err) {
  throw EFCreateError("Cannot create file \"" + DisplayPath(path) + "\". " + SystemText(err));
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
Target ResolveTarget(const std::string& path) {
  Target target;
  target.real = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.real.c_str(), &target.status) != 0) {
      if (errno != ENOENT) ThrowCreateError(path, errno);
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return target;
    }
    if (hops == 40) ThrowCreateError(path, ELOOP);
    std::string link(static_cast<std::size_t>(target.status.st_size) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(target.real.c_str(), link.data(), link.size());
      if (length < 0) ThrowCreateError(path, errno);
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
  TempFile(const std::string& userPath, const Target& target) {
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
      const int fd =
          RetryOnInterrupt([&] { return ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
      if (fd >= 0) {
        m_file = FileHandle(fd);
        break;
      }
      if (errno != EEXIST || attempt == 100) ThrowCreateError(userPath, errno);
    }
    m_created = true;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (m_created) ::unlink(m_path.c_str());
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

 private:
  std::string m_path;
  FileHandle m_file;
  bool m_created = false;
};

// ---------------------------------------------------------------- text

// An output buffer filled in place: no zeroing, grown with realloc (which
// can move large blocks by remapping rather than copying).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(m_data); }

  void Reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return;
    MemoryGuard::Require(capacity - m_capacity);
    void* grown = std::realloc(m_data, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
  }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;  // memcpy needs a valid pointer even for 0 bytes
    // Callers Reserve first, so m_data is set whenever bytes is not empty.
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());  // NOLINT(clang-analyzer-core.NonNullParamChecker)
    m_size += bytes.size();
  }
  char* End() { return m_data + m_size; }
  std::size_t Room() const { return m_capacity - m_size; }
  void Advance(std::size_t count) { m_size += count; }
  const char* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Bytes of the UTF-8 character at the start of bytes (not empty): a whole
// well-formed sequence, or else the longest start of one, at least one byte,
// which then stands for one malformed character.
std::size_t CharacterLength(std::string_view bytes) {
  const unsigned char lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;  // range of the first trail byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  std::size_t i = 1;
  for (; i < length && i < bytes.size(); ++i) {
    const unsigned char trail = static_cast<unsigned char>(bytes[i]);
    if (trail < (i == 1 ? low : 0x80) || trail > (i == 1 ? high : 0xBF)) break;
  }
  return i;
}

bool IsUtf8CodeSet(std::string_view codeSet) {
  std::string folded;
  for (char c : codeSet) {
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return folded == "utf8";
}

bool IsAllAscii(std::string_view text) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

class Converter {
 public:
  Converter() = default;
  explicit Converter(const char* codeSet) : m_cd(::iconv_open(codeSet, "UTF-8")) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (IsOpen()) ::iconv_close(m_cd);
  }
  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  void Open(const char* codeSet) {
    if (IsOpen()) ::iconv_close(m_cd);
    m_cd = ::iconv_open(codeSet, "UTF-8");
  }

  // Converts text to the end of out; a character the code set cannot hold,
  // and each malformed sequence, becomes one '?'.
  void Convert(std::string_view text, ByteBuffer& out) {
    while (!text.empty()) {
      char* in = const_cast<char*>(text.data());
      std::size_t inLeft = text.size();
      const std::size_t result = Step(&in, &inLeft, out);
      text.remove_prefix(text.size() - inLeft);
      if (result != static_cast<std::size_t>(-1)) continue;
      // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
      text.remove_prefix(CharacterLength(text));
      Replacement(out);
    }
  }

  // Returns to the initial shift state, for code sets that have one.
  void Finish(ByteBuffer& out) { Step(nullptr, nullptr, out); }

 private:
  // One iconv call, growing out for as long as it asks for room.
  std::size_t Step(char** in, std::size_t* inLeft, ByteBuffer& out) {
    for (;;) {
      char* outPtr = out.End();
      std::size_t outLeft = out.Room();
      const std::size_t result = ::iconv(m_cd, in, inLeft, &outPtr, &outLeft);
      out.Advance(out.Room() - outLeft);
      if (result != static_cast<std::size_t>(-1) || errno != E2BIG) return result;
      out.Reserve(out.Size() + out.Size() / 2 + 64);
    }
  }

  void Replacement(ByteBuffer& out) {
    char question = '?';
    char* in = &question;
    std::size_t inLeft = 1;
    Step(&in, &inLeft, out);
  }

  iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

// Whether the code set writes every ASCII character as that same byte.
bool IsAsciiCompatible(const char* codeSet) {
  if (IsUtf8CodeSet(codeSet) || std::strcmp(codeSet, "ANSI_X3.4-1968") == 0) return true;
  Converter converter(codeSet);
  if (!converter.IsOpen()) return false;
  char ascii[128];
  for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
  ByteBuffer out;
  out.Reserve(256);
  converter.Convert(std::string_view(ascii, sizeof ascii), out);
  converter.Finish(out);
  return out.Size() == sizeof ascii && std::memcmp(out.Data(), ascii, sizeof ascii) == 0;
}

// The lines, each followed by CR LF, in the locale's code set: one buffer,
// sized exactly up front unless the text has to be converted.
void Encode(std::string_view text, const std::vector<std::size_t>& ends, ByteBuffer& bytes) {
  const char* codeSet = ::nl_langinfo(CODESET);
  const bool utf8 = IsUtf8CodeSet(codeSet);
  Converter converter;
  if (!utf8 && !(IsAllAscii(text) && IsAsciiCompatible(codeSet))) {
    converter.Open(codeSet);
    // A code set without a converter: plain ASCII, which every system has.
    if (!converter.IsOpen()) converter.Open("ANSI_X3.4-1968");
  }
  bytes.Reserve((utf8 ? kUtf8Bom.size() : 0) + text.size() + kLineBreak.size() * ends.size());
  if (utf8) bytes.Append(kUtf8Bom);
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    const std::string_view line = text.substr(begin, end - begin);
    if (converter.IsOpen()) {
      converter.Convert(line, bytes);
      converter.Convert(kLineBreak, bytes);
    } else {
      bytes.Append(line);
      bytes.Append(kLineBreak);
    }
    begin = end;
  }
  if (converter.IsOpen()) converter.Finish(bytes);
}

}  // namespace

void TStringList::SaveToFile(const std::string& path) const {
  // The file is created before the text is built: a file that cannot be
  // created ends the save before any work or memory is spent on it.
  const Target target = ResolveTarget(path);
  if (target.exists && S_ISDIR(target.status.st_mode)) ThrowCreateError(path, EISDIR);
  if (!target.exists && (target.real.empty() || target.real.ends_with('/'))) {
    // No file name to create: either the folder part is wrong, or a folder
    // name cannot become a file.
    if (target.real.empty()) ThrowCreateError(path, ENOENT);
    const std::string parent = FolderOf(target.real.substr(0, target.real.find_last_not_of('/') + 1));
    struct stat folder;
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) ThrowCreateError(path, errno);
    ThrowCreateError(path, EISDIR);
  }

  const bool replace = !target.exists || S_ISREG(target.status.st_mode);
  if (replace && target.exists && ::faccessat(AT_FDCWD, target.real.c_str(), W_OK, AT_EACCESS) != 0) {
    // A file the user may not write to stays protected, as it would be if
    // it were opened for writing.
    ThrowCreateError(path, errno);
  }

  std::optional<TempFile> temp;
  FileHandle inPlace;
  if (replace) {
    temp.emplace(path, target);
    if (target.exists) {
      if (const int err = temp->TakeOver(target.status)) ThrowCreateError(path, err);
    }
  } else {
    // Devices and pipes cannot be replaced; they are written where they are.
    const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) ThrowCreateError(path, errno);
    inPlace = FileHandle(fd);
  }
  FileHandle& file = replace ? temp->File() : inPlace;

  ByteBuffer bytes;
  Encode(m_text, m_ends, bytes);

  if (!WriteAll(file.Get(), bytes.Data(), bytes.Size())) ThrowWriteError();
  if (!replace) {
    if (!file.Close()) ThrowWriteError();
    return;
  }
  if (RetryOnInterrupt([&] { return ::fsync(file.Get()); }) != 0) ThrowWriteError();
  if (!file.Close()) ThrowWriteError();

  // Best effort: a folder we may not read is just not synced.
  const std::string folderPath = FolderOf(target.real);
  FileHandle folder(RetryOnInterrupt(
      [&] { return ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  // A failing rename means the name could not be taken over: the target is
  // untouched and nothing was written to it, so it counts as a file that
  // could not be created, with the system's reason.
  if (::rename(temp->Path().c_str(), target.real.c_str()) != 0) ThrowCreateError(path, errno);
  temp->Commit();
  // Makes the new name durable. File systems that cannot sync a folder say
  // EINVAL; any other failure means the replacement may not survive a crash.
  // The target then already holds the new content.
  if (folder.IsOpen() && RetryOnInterrupt([&] { return ::fsync(folder.Get()); }) != 0 && errno != EINVAL) {
    ThrowWriteError();
  }
}
