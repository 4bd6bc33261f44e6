#pragma once

#include <cstdint>

// The program-wide pseudo-random generator (PCG32). One state for the whole
// program: a run seeds it and is the only thing that draws from it.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed = 0) { Seed(seed); }

  // Restarts the stream; the same seed gives the same draws.
  void Seed(std::uint64_t seed);
  // Seeds from a high-resolution clock and returns the seed it chose.
  std::uint64_t Randomize();
  // The seed of the stream being drawn from, given or chosen.
  std::uint64_t LastSeed() const { return m_seed; }

  // The seed of replication r (from 1) of a study seeded with `seed`: the
  // first replication draws exactly what a run seeded with `seed` draws, the
  // others get streams of their own (SplitMix64 of the seed and r).
  static std::uint64_t ReplicationSeed(std::uint64_t seed, std::int64_t replication);

  // Tests fix the seed that the next Randomize takes instead of the clock.
  void SetNextRandomizeSeedForTesting(std::uint64_t seed);
  // Uniform over 0 .. range - 1, without modulo bias; range > 0.
  std::int32_t Next(std::int32_t range);

 private:
  std::uint32_t NextBits();

  std::uint64_t m_state = 0;
  std::uint64_t m_seed = 0;
  bool m_nextSeedFixed = false;
  std::uint64_t m_nextSeed = 0;
};

extern TRandom RandomSource;

// Draws in 0 .. 999, the engine's random source.
struct TThousandthDraw {
  TRandom& random;
  std::int32_t operator()() const { return random.Next(1000); }
};
