#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/random/Random.h"
#include "core/rowstore/Cell.h"
#include "core/text/NumberText.h"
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

namespace run_cells {

inline void Minutes(TCell& cell, char* room, double minutes, const TFormatSettings& fs) {
  std::uint64_t units = 0;
  bool negative = false;
  if (RoundedUnits(minutes, 3, units, negative)) {
    cell = TCell::Thousandths(units, negative, fs);
  } else {
    cell = TCell::Of({room, FormatDecimals(room, minutes, 3, fs)});
  }
}

// The draws X and Y are whole thousandths, exactly k / 1000.0 (or 0 for the
// first vehicle's X): their cell comes straight from k.
inline void Draw(TCell& cell, char* room, double draw, const TFormatSettings& fs) {
  const double thousandths = draw * 1000.0;
  if (thousandths >= 0.0 && thousandths <= 999.0) {
    const auto k = static_cast<int>(thousandths);
    if (static_cast<double>(k) == thousandths) {
      cell = TCell::Thousandths(static_cast<std::uint64_t>(k), false, fs);
      return;
    }
  }
  Minutes(cell, room, draw, fs);
}

}  // namespace run_cells

// The headings of row 0 are not the header texts: the window shows both.
// Defined here, where the compiler sees every cell function: a row's cells
// are then made without a call per cell.
inline constexpr std::array<TRunColumn, kRunColumnCount> RunColumns = {{
    {"Veicolo", "Veicolo", 60,
     [](TCell& cell, char*, const TVehicleRow& v, const TFormatSettings&) { cell = TCell::Integer(v.Number); }},
    {"Casuale X", "Casuale X", 70,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Draw(cell, room, v.X, fs);
     }},
    {"T (lambda) [min]", "T (lambda)", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Minutes(cell, room, v.InterArrival, fs);
     }},
    {"Tempo Arrivo [min]", "Tempo Arrivi", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Minutes(cell, room, v.Arrival, fs);
     }},
    {"Casuale Y", "Casuale Y", 70,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Draw(cell, room, v.Y, fs);
     }},
    {"T (mu) [min]", "T (mu)", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Minutes(cell, room, v.Service, fs);
     }},
    {"Tempo Uscita [min]", "Tempo Uscite", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Minutes(cell, room, v.Departure, fs);
     }},
    {"Tempo Servizio [min]", "Tempo Servizio [min]", 130,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       run_cells::Minutes(cell, room, v.TimeInSystem, fs);
     }},
}};

// The cells of one vehicle, in column order, for a table that keeps
// numbers; text cells stay valid until the next Take.
class TRowCells {
 public:
  void Take(const TVehicleRow& vehicle, const TFormatSettings& fs) {
    Take(vehicle, fs, std::make_index_sequence<kRunColumnCount>());
  }
  const TCell& operator[](int column) const { return m_cells[static_cast<std::size_t>(column)]; }

 private:
  // Column by column with constant indices, so that each call is inlined.
  template <std::size_t... C>
  void Take(const TVehicleRow& vehicle, const TFormatSettings& fs, std::index_sequence<C...> /*columns*/) {
    (RunColumns[C].Cell(m_cells[C], m_room.data() + C * kMaxNumberText, vehicle, fs), ...);
  }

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
