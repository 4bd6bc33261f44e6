#include "core/Cell.h"

#include <cstring>

namespace {

std::size_t SpellInteger(char* out, bool negative, std::uint64_t magnitude) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char* o = out;
  if (negative) *o++ = '-';
  const auto n = static_cast<std::size_t>(end - p);
  std::memcpy(o, p, n);
  return static_cast<std::size_t>(o - out) + n;
}

}  // namespace

std::size_t TCell::Spell(char* out) const {
  switch (Kind) {
    case TKind::Integer:
      return SpellInteger(out, Negative, Magnitude);
    case TKind::Thousandths:
      return FormatUnits(out, Magnitude, Negative, 3, TFormatSettings{Separator});
    case TKind::Text:
      break;
  }
  if (!Text.empty() && Text.data() != out) std::memmove(out, Text.data(), Text.size());
  return Text.size();
}
