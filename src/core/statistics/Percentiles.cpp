#include "core/statistics/Percentiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The nearest rank of the p-th share among m values, from 0.
std::size_t Rank(double p, std::size_t m) {
  return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(p * static_cast<double>(m))), 1) - 1;
}

}  // namespace

// A selection over the whole sample cost a third of an M/M/1 replication, so
// the selection runs on the values above a threshold a little under the 90th
// percentile, taken from every 64th value; should the threshold come out too
// high (it never does with such samples), the whole sample is searched.
std::pair<double, double> TimePercentiles(std::vector<double>& sample, std::vector<double>& top) {
  if (sample.empty()) return {kNaN, kNaN};
  const std::size_t m = sample.size();
  const std::size_t k90 = Rank(0.90, m);
  const std::size_t k95 = Rank(0.95, m);
  const auto select = [](std::vector<double>& values, std::size_t i90, std::size_t i95) {
    const auto p90 = values.begin() + static_cast<std::ptrdiff_t>(i90);
    const auto p95 = values.begin() + static_cast<std::ptrdiff_t>(i95);
    std::nth_element(values.begin(), p90, values.end());
    if (p95 != p90) std::nth_element(p90 + 1, p95, values.end());
    return std::pair(*p90, *p95);
  };
  constexpr std::size_t kStride = 64;
  if (m >= 64 * kStride) {
    top.clear();
    for (std::size_t i = 0; i < m; i += kStride) top.push_back(sample[i]);
    const auto at = top.begin() + static_cast<std::ptrdiff_t>(top.size() * 88 / 100);
    std::nth_element(top.begin(), at, top.end());
    const double threshold = *at;
    top.clear();
    for (const double x : sample) {
      if (x >= threshold) top.push_back(x);
    }
    // Every value left out lies below every value kept.
    const std::size_t below = m - top.size();
    if (below <= k90) return select(top, k90 - below, k95 - below);
  }
  return select(sample, k90, k95);
}

TPercentileSample::TPercentileSample(std::size_t exactLimit) : m_exactLimit(exactLimit) {}

void TPercentileSample::Clear() {
  m_kept.clear();
  if (m_binned > 0) {
    for (auto& page : m_pages) {
      if (page) std::memset(page.get(), 0, kBinsPerPage * sizeof(std::uint32_t));
    }
  }
  m_binning = false;
  m_everyValue = false;
  m_streamed = 0;
  m_binned = 0;
}

void TPercentileSample::ClearForEveryValue() {
  Clear();
  m_everyValue = true;
}

std::uint32_t* TPercentileSample::NewPage(std::size_t page) {
  m_pages[page] = std::make_unique<std::uint32_t[]>(kBinsPerPage);
  return m_pages[page].get();
}

void TPercentileSample::StartBinning(double x) {
  // Values below the kept ones' 80th percentile are far from the 90th in
  // any steady stream: counting them costs nothing, binning them a cache miss.
  m_threshold = 0.0;
  if (!m_everyValue && !m_kept.empty()) {
    const auto at = m_kept.begin() + static_cast<std::ptrdiff_t>(Rank(0.80, m_kept.size()));
    std::nth_element(m_kept.begin(), at, m_kept.end());
    m_threshold = *at;
  }
  m_binning = true;
  std::vector<double> kept;
  kept.swap(m_kept);
  Add(kept);
  Add(std::span<const double>(&x, 1));
  kept.clear();
  m_kept.swap(kept);
}

void TPercentileSample::Reserve(std::size_t values) { m_kept.reserve(std::min(values, m_exactLimit)); }

void TPercentileSample::Add(std::span<const double> values) {
  std::size_t i = 0;
  if (!m_binning) {
    i = std::min(values.size(), m_exactLimit - m_kept.size());
    m_kept.insert(m_kept.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < values.size()) StartBinning(values[i++]);
  }
  if (i == values.size()) return;
  // Whether a value is binned is a coin toss for the branch predictor: the
  // ones to bin are first gathered without a branch.
  m_top.resize(values.size() - i);
  double* gathered = m_top.data();
  std::size_t count = 0;
  const double threshold = m_threshold;
  for (std::size_t j = i; j < values.size(); ++j) {
    gathered[count] = values[j];
    count += values[j] >= threshold ? 1U : 0U;
  }
  for (std::size_t j = 0; j < count; ++j) {
    const auto bits = std::bit_cast<std::uint64_t>(gathered[j]);
    const std::size_t page = bits >> kPageShift;
    std::uint32_t* bins = m_pages[page].get();
    if (bins == nullptr) bins = NewPage(page);
    ++bins[(bits >> kBinShift) & (kBinsPerPage - 1)];
  }
  m_streamed += values.size() - i;
  m_binned += count;
}

double TPercentileSample::Percentile(std::size_t rank) const {
  std::size_t below = m_streamed - m_binned;
  if (rank < below) return kNaN;
  // Non-negative doubles order as their bits: pages 0 .. 2047 in turn.
  for (std::size_t page = 0; page < m_pages.size() / 2; ++page) {
    const std::uint32_t* bins = m_pages[page].get();
    if (bins == nullptr) continue;
    for (std::size_t bin = 0; bin < kBinsPerPage; ++bin) {
      below += bins[bin];
      if (below > rank) {
        const std::uint64_t key = (page << kBinBits) | bin;
        if (key == 0) return 0.0;  // zero, or a time below 1e-300
        const double low = std::bit_cast<double>(key << kBinShift);
        const double high = std::bit_cast<double>((key + 1) << kBinShift);
        return low + (high - low) / 2.0;
      }
    }
  }
  return kNaN;
}

std::optional<std::pair<double, double>> TPercentileSample::P90P95() {
  if (!m_binning) return TimePercentiles(m_kept, m_top);
  const std::size_t m = m_streamed;
  if (Rank(0.90, m) < m_streamed - m_binned) return std::nullopt;
  return std::pair(Percentile(Rank(0.90, m)), Percentile(Rank(0.95, m)));
}
