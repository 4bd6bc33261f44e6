#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Standard exponential draws by a 256-layer ziggurat (Marsaglia and Tsang,
// 2000), from one 64-bit number nearly always: its low 8 bits pick a layer,
// its high 53 bits the abscissa, so a draw keeps a double's full precision.
//
// Layer 0 is the base: the rectangle [0, r] x [0, e^-r] plus the tail beyond
// r, of equal area, drawn as a rectangle of width r + 1. Layers 1..255 are
// rectangles of width x_i between the heights e^-x_i and e^-x_(i+1); every
// layer has the area v = e^-r (r + 1), and x_256 = 0 at the density's peak.

inline constexpr std::size_t kExponentialLayers = 256;
// Where the tail starts: the r for which 256 layers of area v end exactly at
// x = 0 (the tests solve for it again).
inline constexpr double kExponentialTail = 7.69711747013104972;

struct TExponentialZiggurat {
  double V = 0.0;                                         // each layer's area
  std::array<double, kExponentialLayers + 1> X{};         // x_0 = r + 1, x_1 = r, ..., x_256 = 0
  std::array<double, kExponentialLayers + 1> F{};         // e^-x_i; F[0] = 0, the base's floor
  std::array<double, kExponentialLayers> Width{};         // x_i / 2^53: the abscissa of 53 bits
  std::array<std::uint64_t, kExponentialLayers> Inner{};  // 53-bit abscissas below this lie under layer i + 1
};

// Built at compile time, so that no draw waits on an initialisation guard.
extern const TExponentialZiggurat kExponentialZiggurat;

namespace exponential_detail {

inline double Uniform53(std::uint64_t bits) { return static_cast<double>(bits >> 11U) * 0x1.0p-53; }

// The rare draws: the tail, and the wedges between a layer's inner
// rectangle and the density. Out of line, so that the common path stays a
// few instructions wherever it is inlined.
template <class Generator>
[[gnu::noinline]] double Edge(Generator& next, std::size_t layer, double x) {
  const TExponentialZiggurat& z = kExponentialZiggurat;
  for (;;) {
    if (layer == 0) {
      // Memoryless: r plus a fresh exponential, by inversion. 1 - U lies in
      // [2^-53, 1], so the logarithm is finite and never of zero.
      return kExponentialTail - std::log1p(-Uniform53(next()));
    }
    const double y = z.F[layer] + Uniform53(next()) * (z.F[layer + 1] - z.F[layer]);
    if (y < std::exp(-x)) return x;
    const std::uint64_t bits = next();
    layer = static_cast<std::size_t>(bits & 0xFFU);
    const std::uint64_t j = bits >> 11U;
    x = static_cast<double>(static_cast<std::int64_t>(j)) * z.Width[layer];
    if (j < z.Inner[layer]) return x;
  }
}

}  // namespace exponential_detail

// One standard exponential draw; `next` returns uniform 64-bit numbers.
template <class Generator>
double StandardExponential(Generator& next) {
  const TExponentialZiggurat& z = kExponentialZiggurat;
  const std::uint64_t bits = next();
  const auto layer = static_cast<std::size_t>(bits & 0xFFU);
  const std::uint64_t j = bits >> 11U;
  // Through a signed integer: one instruction, where an unsigned 64-bit
  // conversion branches; j < 2^53 either way.
  const double x = static_cast<double>(static_cast<std::int64_t>(j)) * z.Width[layer];
  if (j < z.Inner[layer]) [[likely]]
    return x;
  return exponential_detail::Edge(next, layer, x);
}
