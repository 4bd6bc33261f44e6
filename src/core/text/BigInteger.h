#pragma once

#include <cstdint>

// A non-negative big integer, 32-bit limbs, least significant first. Large
// enough for 2^1077 and for 2^53 x 5^350: the number writer forms exact
// products of a double and a power of ten with it where no double holds the
// power.
class BigUint {
 public:
  explicit BigUint(std::uint64_t v);

  void MulSmall(std::uint32_t f);
  // Returns the remainder.
  std::uint32_t DivSmall(std::uint32_t d);
  void ShiftLeft(int bits);
  // Shifts right; returns whether any one bit was shifted out.
  bool ShiftRight(int bits);
  // The caller knows the value fits.
  std::uint64_t Low64() const;

 private:
  void Trim();

  std::uint32_t m_limb[48] = {};
  int m_size = 0;
};
