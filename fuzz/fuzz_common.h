#pragma once

// Shared by the number text fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/NumberText.h"

// A property failure: report and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond, ...)                                 \
  do {                                                        \
    if (!(cond)) {                                            \
      std::fprintf(stderr, "property failed: %s\n  ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fputc('\n', stderr);                               \
      std::abort();                                           \
    }                                                         \
  } while (0)

// Separators of one to four bytes, with their UTF-8 spelled out by hand so
// that the targets do not lean on the encoder under test.
struct FuzzSeparator {
  char32_t code;
  std::string_view utf8;
};

inline constexpr FuzzSeparator kFuzzSeparators[] = {
    {U',', ","},
    {U'.', "."},
    {U'\u066B', "\xD9\xAB"},      // ARABIC DECIMAL SEPARATOR
    {U'\u2396', "\xE2\x8E\x96"},  // DECIMAL SEPARATOR KEY SYMBOL
    {U'\U0001F4A0', "\xF0\x9F\x92\xA0"},
};

inline const FuzzSeparator& PickSeparator(std::uint8_t byte) {
  return kFuzzSeparators[byte % (sizeof kFuzzSeparators / sizeof kFuzzSeparators[0])];
}

inline TFormatSettings SettingsFor(const FuzzSeparator& sep) {
  TFormatSettings fs;
  fs.DecimalSeparator = sep.code;
  return fs;
}

// Printable form of a text for failure reports.
inline std::string Escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}
