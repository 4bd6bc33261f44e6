#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Cell.h"
#include "core/NumberText.h"
#include "core/Random.h"
#include "engine/QueueSimulator.h"

// One column of the simulation table: the heading a run writes into row 0,
// the header text shown above the grid, its width in pixels, and how a
// vehicle's value becomes the cell. Adding a column is one entry here.
struct TRunColumn {
  std::string_view Heading;
  std::string_view Header;
  int Width;
  // Sets the cell; a text cell is written into `room` (kMaxNumberText
  // bytes). Set in place rather than returned: the caller reading back a
  // returned copy field by field stalled on every cell.
  void (*Cell)(TCell& cell, char* room, const TVehicleRow& vehicle, const TFormatSettings& fs);

  // The cell's text at out: at most kMaxNumberText bytes (no terminator);
  // returns how many.
  std::size_t Text(char* out, const TVehicleRow& vehicle, const TFormatSettings& fs) const {
    TCell cell;
    Cell(cell, out, vehicle, fs);
    return cell.Spell(out);
  }
};

inline constexpr int kRunColumnCount = 8;
extern const std::array<TRunColumn, kRunColumnCount> RunColumns;

// The cells of one vehicle, in column order, for a table that keeps
// numbers; text cells stay valid until the next Take.
class TRowCells {
 public:
  void Take(const TVehicleRow& vehicle, const TFormatSettings& fs) {
    for (std::size_t c = 0; c < m_cells.size(); ++c) {
      RunColumns[c].Cell(m_cells[c], m_room.data() + c * kMaxNumberText, vehicle, fs);
    }
  }
  const TCell& operator[](int column) const { return m_cells[static_cast<std::size_t>(column)]; }

 private:
  std::array<TCell, kRunColumnCount> m_cells{};
  std::array<char, kRunColumnCount * kMaxNumberText> m_room{};
};

// The cell texts of one vehicle, in column order. The views stay valid until
// the next Format.
class TRowTexts {
 public:
  void Format(const TVehicleRow& vehicle, const TFormatSettings& fs);
  std::string_view operator[](int column) const {
    const auto c = static_cast<std::size_t>(column);
    return {m_buffer.data() + m_starts[c], m_starts[c + 1] - m_starts[c]};
  }

 private:
  std::array<char, kRunColumnCount * kMaxNumberText> m_buffer{};
  std::array<std::size_t, kRunColumnCount + 1> m_starts{};
};

// One run of the queue: λ (vehicles per hour) and the mean service time
// (minutes) in; vehicles out one at a time, drawn from a random source that
// the caller seeds (the same seed gives the same vehicles).
class TRun {
 public:
  TRun(double lam, double meanServiceMinutes) : m_lam(lam), m_mu(60.0 / meanServiceMinutes) {}

  double Lambda() const { return m_lam; }
  double Mu() const { return m_mu; }

  // Starts from an empty queue; the draws come from `random` (not owned).
  void Start(TRandom& random) {
    m_random = &random;
    m_simulator.Start(m_lam, m_mu);
  }

  TVehicleRow NextVehicle() { return m_simulator.NextVehicle(TThousandthDraw{*m_random}); }

  // Hands vehicles 1 .. n, in order, to onVehicle(vehicle, i); none when n < 1.
  template <typename OnVehicle>
  void Vehicles(std::int32_t n, OnVehicle&& onVehicle) {
    for (std::int64_t i = 1; i <= n; ++i) onVehicle(NextVehicle(), i);
  }

  // Total time in system of the vehicles so far, divided by `divisor`.
  double MeanTimeInSystem(std::int32_t divisor) const { return m_simulator.MeanTimeInSystem(divisor); }
  TQueueFigures SteadyStateFigures() const { return TQueueSimulator::SteadyStateFigures(m_lam, m_mu); }

 private:
  double m_lam;
  double m_mu;
  TQueueSimulator m_simulator;
  TRandom* m_random = nullptr;
};

// What repeats a run: the same inputs and seed give the same vehicles.
struct TRunRecord {
  double Lambda = 0.0;
  double MeanServiceMinutes = 0.0;
  std::int32_t Vehicles = 0;
  std::uint64_t Seed = 0;
};
