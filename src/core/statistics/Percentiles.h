#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The 90th and 95th percentiles of a sample (NaN when it is empty), each the
// smallest value with at least that share of the sample at or below it (the
// nearest rank). Reorders the sample; `top` is working room.
std::pair<double, double> TimePercentiles(std::vector<double>& sample, std::vector<double>& top);

// The same percentiles of a long stream of non-negative values in bounded
// memory. The first `exactLimit` values are kept, and while there are no
// more the percentiles are exact order statistics. Past that, the values
// below a threshold (the kept values' 80th percentile) are only counted, and
// the others are counted in a histogram whose bins are the doubles sharing
// their exponent and top 14 bits of mantissa: a percentile is then the
// centre of the bin that holds the exact one, within a relative 2^-15
// (3.1e-5) of it. Should the stream's later values lie so much lower that a
// percentile falls below the threshold, P90P95 has no answer, and a second
// pass of the same stream after ClearForEveryValue bins every value.
// Memory: the kept values (8 MiB, and as much again to select from them) and
// 64 KiB per binary order of magnitude the binned values reach.
class TPercentileSample {
 public:
  static constexpr std::size_t kExactLimit = std::size_t{1} << 20U;
  // Bound on |reported − exact| / exact once the histogram is in use.
  static constexpr double kRelativeError = 0x1.0p-15;

  explicit TPercentileSample(std::size_t exactLimit = kExactLimit);

  // Room for the values to keep from a stream of this many.
  void Reserve(std::size_t values);
  // Forgets the values, keeping the memory for the next stream.
  void Clear();
  // As Clear, for a second pass that bins every value past the kept ones.
  void ClearForEveryValue();
  void Add(double x) {
    if (m_binning) {
      Add(std::span<const double>(&x, 1));
    } else if (m_kept.size() < m_exactLimit) {
      m_kept.push_back(x);
    } else {
      StartBinning(x);
    }
  }
  // The same as adding each in turn.
  void Add(std::span<const double> values);
  std::size_t Size() const { return m_kept.size() + m_streamed; }
  // The 90th and 95th percentiles (NaN when there are no values); empty when
  // a second pass is needed. May reorder the kept values.
  std::optional<std::pair<double, double>> P90P95();

 private:
  static constexpr unsigned kBinBits = 14;
  static constexpr std::size_t kBinsPerPage = std::size_t{1} << kBinBits;
  static constexpr unsigned kPageShift = 52;  // a page per sign and exponent
  static constexpr unsigned kBinShift = kPageShift - kBinBits;

  [[gnu::noinline]] void StartBinning(double x);
  [[gnu::noinline]] std::uint32_t* NewPage(std::size_t page);
  // The value of the given rank among all, from 0; NaN below the threshold.
  double Percentile(std::size_t rank) const;

  std::size_t m_exactLimit;
  bool m_everyValue = false;  // second pass: no threshold
  bool m_binning = false;
  double m_threshold = 0.0;
  std::vector<double> m_kept;
  std::vector<double> m_top;
  std::size_t m_streamed = 0;  // values past the kept ones
  std::size_t m_binned = 0;    // of those, the ones in the histogram
  std::array<std::unique_ptr<std::uint32_t[]>, 4096> m_pages;
};
