/*
 * Does in-place arithmetic on 32-bit limbs, using 64-bit intermediates to carry between
 * neighbours. m_size counts the limbs in use and is 0 for zero; limbs above it may hold stale
 * values, so reads are bounded by it. The caller must keep results within the fixed array.
 */
#include "core/text/BigInteger.h"

BigUint::BigUint(std::uint64_t v) {
  m_limb[0] = static_cast<std::uint32_t>(v);
  m_limb[1] = static_cast<std::uint32_t>(v >> 32);
  m_size = m_limb[1] ? 2 : (m_limb[0] ? 1 : 0);
}

void BigUint::MulSmall(std::uint32_t f) {
  std::uint64_t carry = 0;
  for (int i = 0; i < m_size; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(m_limb[i]) * f + carry;
    m_limb[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry) m_limb[m_size++] = static_cast<std::uint32_t>(carry);
}

std::uint32_t BigUint::DivSmall(std::uint32_t d) {
  std::uint64_t rem = 0;
  for (int i = m_size - 1; i >= 0; --i) {
    // rem is below d, so t / d fits in 32 bits.
    const std::uint64_t t = (rem << 32) | m_limb[i];
    m_limb[i] = static_cast<std::uint32_t>(t / d);
    rem = t % d;
  }
  Trim();
  return static_cast<std::uint32_t>(rem);
}

void BigUint::ShiftLeft(int bits) {
  if (m_size == 0) return;
  const int words = bits / 32;
  const int b = bits % 32;
  int n = m_size + words + 1;
  // Goes from the top down because each limb is built from itself or lower ones, which must still
  // be unshifted. ShiftRight reads upwards and so runs the other way.
  for (int i = n - 1; i >= 0; --i) {
    const int src = i - words;
    std::uint64_t hi = (src >= 0 && src < m_size) ? m_limb[src] : 0;
    std::uint64_t lo = (src - 1 >= 0 && src - 1 < m_size) ? m_limb[src - 1] : 0;
    m_limb[i] = static_cast<std::uint32_t>(((hi << 32 | lo) << b) >> 32);
  }
  m_size = n;
  Trim();
}

bool BigUint::ShiftRight(int bits) {
  bool lost = false;
  const int words = bits / 32;
  const int b = bits % 32;
  // Whole limbs dropped are tested first, then the low b bits of the next, before the loop
  // overwrites them.
  for (int i = 0; i < words && i < m_size; ++i) lost |= m_limb[i] != 0;
  if (words < m_size && b) lost |= (m_limb[words] & ((1U << b) - 1)) != 0;
  const int n = m_size - words;
  for (int i = 0; i < n; ++i) {
    std::uint64_t lo = m_limb[i + words];
    std::uint64_t hi = (i + words + 1 < m_size) ? m_limb[i + words + 1] : 0;
    m_limb[i] = static_cast<std::uint32_t>((hi << 32 | lo) >> b);
  }
  m_size = n > 0 ? n : 0;
  Trim();
  return lost;
}

std::uint64_t BigUint::Low64() const {
  return (m_size > 0 ? m_limb[0] : 0) | (m_size > 1 ? static_cast<std::uint64_t>(m_limb[1]) << 32 : 0);
}

void BigUint::Trim() {
  while (m_size > 0 && m_limb[m_size - 1] == 0) --m_size;
}
