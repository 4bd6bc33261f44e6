#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Text in the system's default code page for non-Unicode text, which on this
// system is the character set of the C library's current locale
// (nl_langinfo(CODESET)): "UTF-8" under it_IT.UTF-8, "ISO-8859-1" under
// it_IT.ISO-8859-1, "ANSI_X3.4-1968" (ASCII) under C.

// Bytes filled in place: no zeroing, grown with realloc (which can move large
// blocks by remapping rather than copying). Growth asks the memory guard.
class TByteBuffer {
 public:
  TByteBuffer() = default;
  TByteBuffer(const TByteBuffer&) = delete;
  TByteBuffer& operator=(const TByteBuffer&) = delete;
  ~TByteBuffer();

  // Makes room for `capacity` bytes in all; throws EOutOfMemory.
  void Reserve(std::size_t capacity);
  // Appends, growing as needed.
  void Append(std::string_view bytes);
  void Clear() { m_size = 0; }

  char* End() { return m_data + m_size; }
  std::size_t Room() const { return m_capacity - m_size; }
  void Advance(std::size_t count) { m_size += count; }
  const char* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  std::string_view View() const { return {m_data, m_size}; }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Converts UTF-8 text to the locale's code set, piece by piece. A character
// the code set cannot hold, and each malformed UTF-8 sequence, becomes one
// '?'. A code set the system cannot convert to is written as ASCII.
//
//   TLocaleEncoder encoder;             // under it_IT.ISO-8859-1
//   encoder.Append("caff\xC3\xA8", out);  // out gets "caff\xE8"
class TLocaleEncoder {
 public:
  // Takes the code set of the locale as it is now.
  TLocaleEncoder();
  ~TLocaleEncoder();
  TLocaleEncoder(const TLocaleEncoder&) = delete;
  TLocaleEncoder& operator=(const TLocaleEncoder&) = delete;

  // EF BB BF for UTF-8; empty for every other code set.
  std::string_view ByteOrderMark() const;
  // Whether text is written byte for byte (the code set is UTF-8).
  bool IsUtf8() const { return m_utf8; }

  void Append(std::string_view utf8, TByteBuffer& out);
  // Returns to the initial shift state, for code sets that have one; call
  // once after the last piece.
  void Finish(TByteBuffer& out);

 private:
  class Converter;
  bool CopiesAscii();

  std::string m_codeSet;
  bool m_utf8;
  int m_copiesAscii = -1;  // unknown until needed
  std::unique_ptr<Converter> m_converter;
};

// Text in the locale's code set (a system message, say) as UTF-8; a byte
// sequence that is not valid there becomes U+FFFD.
std::string LocaleTextToUtf8(std::string_view text);
