#pragma once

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

// Shares: four significant digits at any size (FormatShare), so that
// 0.0012 is not ",001": 0,5000, 0,001200, 5,500E-24.
inline std::string SummaryShare(double x, const TFormatSettings& fs) {
  char buffer[kMaxNumberText];
  return {buffer, FormatShare(buffer, x, fs)};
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
