#include "core/text/NumberText.h"

#include <clocale>
#include <cstring>
#include <cwchar>

TFormatSettings FormatSettings;

TFormatSettings TFormatSettings::FromUserLocale() {
  if (std::setlocale(LC_ALL, "") == nullptr) {
    // One unusable category (say LC_MESSAGES) must not cost us the others.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_NUMERIC, "");
  }
  TFormatSettings fs;
  const std::lconv* conv = std::localeconv();
  const char* point = conv != nullptr ? conv->decimal_point : nullptr;
  if (point != nullptr && *point != '\0') {
    const std::size_t len = std::strlen(point);
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t used = std::mbrtowc(&wc, point, len, &state);
    // Exactly one character; anything else keeps '.'.
    if (used == len) fs.DecimalSeparator = static_cast<char32_t>(wc);
  }
  // C library number formatting elsewhere relies on "."; LC_CTYPE stays the user's.
  std::setlocale(LC_NUMERIC, "C");
  return fs;
}
