#include "core/text/TextEncoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/memory/MemoryGuard.h"

TByteBuffer::~TByteBuffer() { std::free(m_data); }

void TByteBuffer::Reserve(std::size_t capacity) {
  if (capacity <= m_capacity) return;
  MemoryGuard::Require(capacity - m_capacity);
  void* grown = std::realloc(m_data, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  m_data = static_cast<char*>(grown);
  m_capacity = capacity;
}

void TByteBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;  // memcpy needs a valid pointer even for 0 bytes
  if (bytes.size() > Room()) Reserve(std::max(m_size + bytes.size(), m_capacity + m_capacity / 2));
  // Reserve has set m_data: bytes is not empty.
  std::memcpy(m_data + m_size, bytes.data(), bytes.size());  // NOLINT(clang-analyzer-core.NonNullParamChecker)
  m_size += bytes.size();
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr const char* kAscii = "ANSI_X3.4-1968";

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

class Iconv {
 public:
  Iconv(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() {
    if (IsOpen()) ::iconv_close(m_cd);
  }
  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

}  // namespace

class TLocaleEncoder::Converter {
 public:
  explicit Converter(const std::string& codeSet) : m_iconv(codeSet.c_str(), "UTF-8") {}
  bool IsOpen() const { return m_iconv.IsOpen(); }

  void Convert(std::string_view text, TByteBuffer& out) {
    while (!text.empty()) {
      char* in = const_cast<char*>(text.data());
      std::size_t inLeft = text.size();
      const std::size_t result = Step(&in, &inLeft, out);
      text.remove_prefix(text.size() - inLeft);
      if (result != static_cast<std::size_t>(-1)) continue;
      // EILSEQ, or EINVAL for a sequence cut off at the end of the piece.
      text.remove_prefix(CharacterLength(text));
      char question = '?';
      char* q = &question;
      std::size_t qLeft = 1;
      Step(&q, &qLeft, out);
    }
  }

  void Finish(TByteBuffer& out) { Step(nullptr, nullptr, out); }

 private:
  // One iconv call, growing out for as long as it asks for room.
  std::size_t Step(char** in, std::size_t* inLeft, TByteBuffer& out) {
    // iconv wants an output buffer even when there is nothing to write.
    if (out.Room() == 0) out.Reserve(out.Size() + out.Size() / 2 + 64);
    for (;;) {
      char* outPtr = out.End();
      std::size_t outLeft = out.Room();
      const std::size_t result = ::iconv(m_iconv.Get(), in, inLeft, &outPtr, &outLeft);
      out.Advance(out.Room() - outLeft);
      if (result != static_cast<std::size_t>(-1) || errno != E2BIG) return result;
      out.Reserve(out.Size() + out.Size() / 2 + 64);
    }
  }

  Iconv m_iconv;
};

TLocaleEncoder::TLocaleEncoder() : m_codeSet(::nl_langinfo(CODESET)), m_utf8(IsUtf8CodeSet(m_codeSet)) {}

TLocaleEncoder::~TLocaleEncoder() = default;

std::string_view TLocaleEncoder::ByteOrderMark() const { return m_utf8 ? kUtf8Bom : std::string_view(); }

// Whether the code set writes every ASCII character as that same byte, so
// that ASCII text can be copied instead of converted.
bool TLocaleEncoder::CopiesAscii() {
  if (m_copiesAscii < 0) {
    bool copies = m_codeSet == kAscii;
    if (!copies) {
      Converter probe(m_codeSet);
      char ascii[128];
      for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
      TByteBuffer out;
      out.Reserve(256);
      if (probe.IsOpen()) {
        probe.Convert(std::string_view(ascii, sizeof ascii), out);
        probe.Finish(out);
        copies = out.View() == std::string_view(ascii, sizeof ascii);
      }
    }
    m_copiesAscii = copies ? 1 : 0;
  }
  return m_copiesAscii == 1;
}

void TLocaleEncoder::Append(std::string_view utf8, TByteBuffer& out) {
  // Once converting, always converting: a code set with shift states may be
  // in one that plain ASCII bytes would not match.
  if (m_utf8 || (m_converter == nullptr && IsAllAscii(utf8) && CopiesAscii())) {
    out.Append(utf8);
    return;
  }
  if (m_converter == nullptr) {
    m_converter = std::make_unique<Converter>(m_codeSet);
    // A code set without a converter: plain ASCII, which every system has.
    if (!m_converter->IsOpen()) m_converter = std::make_unique<Converter>(kAscii);
  }
  m_converter->Convert(utf8, out);
}

void TLocaleEncoder::Finish(TByteBuffer& out) {
  if (m_converter != nullptr) m_converter->Finish(out);
}

std::string LocaleTextToUtf8(std::string_view text) {
  const char* codeSet = ::nl_langinfo(CODESET);
  if (IsAllAscii(text) || IsUtf8CodeSet(codeSet)) return std::string(text);
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string utf8;
  const Iconv cd("UTF-8", codeSet);
  if (!cd.IsOpen()) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) < 0x80) {
        utf8 += c;
      } else {
        utf8 += kReplacement;
      }
    }
    return utf8;
  }
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = ::iconv(cd.Get(), &in, &inLeft, &out, &outLeft);
    utf8.append(buffer, static_cast<std::size_t>(out - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is no character here, or a sequence cut off at the end.
      utf8 += kReplacement;
      ++in;
      --inLeft;
    }
  }
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  ::iconv(cd.Get(), nullptr, nullptr, &out, &outLeft);
  utf8.append(buffer, static_cast<std::size_t>(out - buffer));
  return utf8;
}
