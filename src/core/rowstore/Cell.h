#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/NumberText.h"

// A table cell as a run hands it over: its text, or a number that a row
// store keeps as a number and anyone can spell. Handing numbers over spares
// writing digits that the store would only read back.
struct TCell {
  enum class TKind : std::uint8_t {
    Text,         // Text
    Integer,      // [-]Magnitude, as FormatInt writes it
    Thousandths,  // [-]Magnitude / 1000 with three decimals, as FormatUnits writes it
  };
  TKind Kind = TKind::Text;
  bool Negative = false;
  std::uint64_t Magnitude = 0;
  char32_t Separator = U'.';  // of Thousandths
  std::string_view Text;

  static TCell Of(std::string_view text) { return {TKind::Text, false, 0, U'.', text}; }
  static TCell Integer(std::int64_t n) {
    const auto magnitude = static_cast<std::uint64_t>(n);
    return {TKind::Integer, n < 0, n < 0 ? 0 - magnitude : magnitude, U'.', {}};
  }
  static TCell Thousandths(std::uint64_t units, bool negative, const TFormatSettings& fs) {
    return {TKind::Thousandths, negative, units, fs.DecimalSeparator, {}};
  }

  // Writes the text (no terminator), at most kMaxNumberText bytes for a
  // number; returns how many. `out` may be where a Text cell's text lies.
  std::size_t Spell(char* out) const;
};
