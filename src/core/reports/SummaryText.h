#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/files/StringList.h"
#include "core/text/NumberText.h"

// The pieces of the tab-separated summaries: numbers in the window's number
// text, and "name<TAB>value" lines.

// Times and counts: three decimals ("#.##0").
inline std::string SummaryNumber(double x, const TFormatSettings& fs) {
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimals(buffer, x, 3, fs)};
}

// Shares: at least four significant digits, so that 0.0012 is not ",001":
// 0,5000, 0,001200.
inline std::string SummaryShare(double x, const TFormatSettings& fs) {
  int decimals = 4;
  if (std::isfinite(x) && x != 0.0) {
    decimals = std::clamp(3 - static_cast<int>(std::floor(std::log10(std::fabs(x)))), 4, 17);
  }
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimals(buffer, x, decimals, fs)};
}

// Either of the two, or "-" where there is no value (NaN).
inline std::string SummaryValue(double x, bool share, const TFormatSettings& fs) {
  if (std::isnan(x)) return "-";
  return share ? SummaryShare(x, fs) : SummaryNumber(x, fs);
}

inline void AddSummaryLine(TStringList& lines, std::string_view name, const std::string& value) {
  std::string line(name);
  line += '\t';
  line += value;
  lines.Add(line);
}
