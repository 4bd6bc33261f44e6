/*
 * Spells a cell at `out` by its kind: sign and digits for numbers, a plain copy for text.
 */
#include "core/rowstore/Cell.h"

#include <cstring>

std::size_t TCell::Spell(char* out) const {
  switch (Kind) {
    case TKind::Integer: {
      char* o = out;
      if (Negative) *o++ = '-';
      return static_cast<std::size_t>(o - out) + FormatDigits(o, Magnitude);
    }
    case TKind::Thousandths:
      return FormatUnits(out, Magnitude, Negative, 3, TFormatSettings{Separator});
    case TKind::Text:
      break;
  }
  // memmove because the text may overlap `out`; an empty view may hold a null pointer.
  if (!Text.empty() && Text.data() != out) std::memmove(out, Text.data(), Text.size());
  return Text.size();
}
