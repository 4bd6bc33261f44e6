#pragma once

#include <cstdint>

// The program-wide pseudo-random generator (PCG32). One state for the whole
// program: a run seeds it and is the only thing that draws from it.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed = 0) { Seed(seed); }

  void Seed(std::uint64_t seed);
  // Seeds from a high-resolution clock.
  void Randomize();
  // Uniform over 0 .. range - 1, without modulo bias; range > 0.
  std::int32_t Next(std::int32_t range);

 private:
  std::uint32_t NextBits();

  std::uint64_t m_state = 0;
};

extern TRandom RandomSource;

// Draws in 0 .. 999, the engine's random source.
struct TThousandthDraw {
  TRandom& random;
  std::int32_t operator()() const { return random.Next(1000); }
};
