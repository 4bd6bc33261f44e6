#pragma once

#include <boost/random/normal_distribution.hpp>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/station/Exponential.h"
#include "core/station/StationModel.h"

// The station engine's random source: full-precision draws, unlike the
// window's thousandths.
//
// xoshiro256++ (Blackman and Vigna): 256 bits of state, four 64-bit
// operations a number, no multiplication, and it passes BigCrush; PCG64 needs
// a 128-bit multiply and the Mersenne Twister walks 2.5 kB of state, both
// slower for the same quality. A 64-bit seed fills the state through
// SplitMix64, as its authors advise.
class TStationRandom {
 public:
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

  explicit TStationRandom(std::uint64_t seed) {
    for (std::uint64_t& word : m_s) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31U);
    }
  }

  result_type operator()() {
    const std::uint64_t result = Rotl(m_s[0] + m_s[3], 23) + m_s[0];
    const std::uint64_t t = m_s[1] << 17U;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = Rotl(m_s[3], 45);
    return result;
  }

  // Uniform on [0, 1) with 53 random bits: every double k / 2^53.
  double Uniform() { return static_cast<double>((*this)() >> 11U) * 0x1.0p-53; }

 private:
  static std::uint64_t Rotl(std::uint64_t x, unsigned k) { return (x << k) | (x >> (64U - k)); }
  std::uint64_t m_s[4]{};
};

// Draws of one law with a given mean. Exponential draws come from our own
// ziggurat (Exponential.h: one 64-bit number, a compare and a multiply
// nearly always, where inversion takes a logarithm every time; cheaper than
// Boost.Random's generic one, see bench/station_bench); normal draws from
// Boost.Random's ziggurat;
// gamma by Marsaglia and Tsang (2000), whose rejection rate stays below 5 %
// for every shape; lognormal as exp of a normal; erlang:K as a gamma of
// shape K, which is the same law and costs the same for any K.
class TLawDraw {
 public:
  TLawDraw(const TLaw& law, double mean) : m_kind(law.Kind), m_mean(mean) {
    switch (law.Kind) {
      case TLawKind::Exponential:
      case TLawKind::Deterministic:
        break;
      case TLawKind::Erlang:
      case TLawKind::Gamma: {
        const double shape = law.Kind == TLawKind::Erlang ? law.Shape : 1.0 / (law.Shape * law.Shape);
        m_a = shape;
        m_b = mean / shape;  // scale
        // Below shape 1: a draw of shape + 1 times U^(1/shape).
        const double d = (shape < 1.0 ? shape + 1.0 : shape) - 1.0 / 3.0;
        m_d = d;
        m_c = 1.0 / std::sqrt(9.0 * d);
        break;
      }
      case TLawKind::Lognormal: {
        const double s2 = std::log1p(law.Shape * law.Shape);
        m_a = std::log(mean) - s2 / 2.0;
        m_b = std::sqrt(s2);
        break;
      }
      case TLawKind::Uniform: {
        const double half = mean * law.Shape * std::sqrt(3.0);
        m_a = mean - half;
        m_b = 2.0 * half;
        break;
      }
    }
  }

  double operator()(TStationRandom& random) {
    switch (m_kind) {
      case TLawKind::Exponential:
        return m_mean * StandardExponential(random);
      case TLawKind::Deterministic:
        return m_mean;
      case TLawKind::Erlang:
      case TLawKind::Gamma:
        return m_b * Gamma(random);
      case TLawKind::Lognormal:
        return std::exp(m_a + m_b * m_normal(random));
      case TLawKind::Uniform:
        return m_a + m_b * random.Uniform();
    }
    return m_mean;
  }

 private:
  // Marsaglia and Tsang's method for shape m_a, unit scale. Kept out of line
  // so that the exponential's path inlines into the engine's loop.
  [[gnu::noinline]] double Gamma(TStationRandom& random) {
    double v = 0.0;
    for (;;) {
      double x = 0.0;
      do {
        x = m_normal(random);
        v = 1.0 + m_c * x;
      } while (v <= 0.0);
      v = v * v * v;
      const double u = random.Uniform();
      const double x2 = x * x;
      if (u < 1.0 - 0.0331 * x2 * x2) break;
      if (std::log(u) < 0.5 * x2 + m_d * (1.0 - v + std::log(v))) break;
    }
    double g = m_d * v;
    if (m_a < 1.0) {
      // 1 - U lies in (0, 1]: never a zero draw.
      g *= std::pow(1.0 - random.Uniform(), 1.0 / m_a);
    }
    return g;
  }

  TLawKind m_kind;
  double m_mean;
  double m_a = 0.0;
  double m_b = 0.0;
  double m_c = 0.0;
  double m_d = 0.0;
  boost::random::normal_distribution<double> m_normal{0.0, 1.0};
};
