#pragma once

// The decimal separator as UTF-8 bytes: what the number writer puts out and
// the number reader looks for.

struct Utf8Char {
  char bytes[4];
  unsigned len;
};

// A code point that UTF-8 cannot carry (a surrogate, or above U+10FFFF) is
// replaced by U+FFFD, for writing and reading alike.
inline Utf8Char EncodeUtf8Slow(char32_t c) {
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
  Utf8Char u{};
  if (c < 0x80) {
    u.bytes[0] = static_cast<char>(c);
    u.len = 1;
  } else if (c < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    u.len = 2;
  } else if (c < 0x10000) {
    u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    u.len = 3;
  } else {
    u.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    u.len = 4;
  }
  return u;
}

// Every number is written with the separator: the usual one-byte case stays
// inline.
inline Utf8Char EncodeUtf8(char32_t c) {
  if (c < 0x80) return {{static_cast<char>(c)}, 1};
  return EncodeUtf8Slow(c);
}
