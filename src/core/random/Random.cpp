/*
 * Advances one 64-bit state per draw and turns the state before each step into 32 bits, which Next
 * scales to a range. Seed and Randomize set where the stream starts, so everything drawn after
 * equal seeds is equal.
 */
#include "core/random/Random.h"

#include <chrono>

TRandom RandomSource;

void TRandom::Seed(std::uint64_t seed) {
  m_seed = seed;
  // Both outputs here are thrown away; the two steps mix the seed into the state before the first
  // real draw. Changing their order would change the stream of every seed.
  m_state = 0;
  NextBits();
  m_state += seed;
  NextBits();
}

std::uint64_t TRandom::Randomize() {
  std::uint64_t seed = m_nextSeed;
  if (m_nextSeedFixed) {
    // A fixed seed serves one call, then the clock is used again.
    m_nextSeedFixed = false;
  } else {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch();
    seed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  Seed(seed);
  return seed;
}

void TRandom::SetNextRandomizeSeedForTesting(std::uint64_t seed) {
  m_nextSeedFixed = true;
  m_nextSeed = seed;
}

std::uint64_t TRandom::ReplicationSeed(std::uint64_t seed, std::int64_t replication) {
  if (replication == 1) return seed;
  // SplitMix64 (Steele, Lea and Flood): neighbouring inputs give unrelated seeds.
  std::uint64_t z = seed + static_cast<std::uint64_t>(replication) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

// PCG-XSH-RR: 64-bit LCG state, 32-bit permuted output.
std::uint32_t TRandom::NextBits() {
  const std::uint64_t old = m_state;
  m_state = old * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
  const auto rot = static_cast<std::uint32_t>(old >> 59U);
  // The mask makes the left shift 0 when rot is 0, as shifting by 32 is undefined.
  return (xorshifted >> rot) | (xorshifted << ((0U - rot) & 31U));
}

// Lemire's multiply-and-reject: exact uniformity with one multiplication in
// the common case.
std::int32_t TRandom::Next(std::int32_t range) {
  const auto r = static_cast<std::uint32_t>(range);
  std::uint64_t m = static_cast<std::uint64_t>(NextBits()) * r;
  auto low = static_cast<std::uint32_t>(m);
  if (low < r) {
    // This is 2^32 mod r, 296 for a range of 1000. It is below r, so low >= r needs no division.
    const std::uint32_t threshold = (0U - r) % r;
    while (low < threshold) {
      m = static_cast<std::uint64_t>(NextBits()) * r;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::int32_t>(m >> 32U);
}
