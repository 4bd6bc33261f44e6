#include "core/Run.h"

namespace {

void Minutes(TCell& cell, char* room, double minutes, const TFormatSettings& fs) {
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
void Draw(TCell& cell, char* room, double draw, const TFormatSettings& fs) {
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

}  // namespace

// The headings of row 0 are not the header texts: the window shows both.
const std::array<TRunColumn, kRunColumnCount> RunColumns = {{
    {"Veicolo", "Veicolo", 60,
     [](TCell& cell, char*, const TVehicleRow& v, const TFormatSettings&) { cell = TCell::Integer(v.Number); }},
    {"Casuale X", "Casuale X", 70,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) { Draw(cell, room, v.X, fs); }},
    {"T (lambda) [min]", "T (lambda)", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       Minutes(cell, room, v.InterArrival, fs);
     }},
    {"Tempo Arrivo [min]", "Tempo Arrivi", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       Minutes(cell, room, v.Arrival, fs);
     }},
    {"Casuale Y", "Casuale Y", 70,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) { Draw(cell, room, v.Y, fs); }},
    {"T (mu) [min]", "T (mu)", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       Minutes(cell, room, v.Service, fs);
     }},
    {"Tempo Uscita [min]", "Tempo Uscite", 80,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       Minutes(cell, room, v.Departure, fs);
     }},
    {"Tempo Servizio [min]", "Tempo Servizio [min]", 130,
     [](TCell& cell, char* room, const TVehicleRow& v, const TFormatSettings& fs) {
       Minutes(cell, room, v.TimeInSystem, fs);
     }},
}};

void TRowTexts::Format(const TVehicleRow& vehicle, const TFormatSettings& fs) {
  std::size_t end = 0;
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    m_starts[c] = end;
    end += RunColumns[c].Text(m_buffer.data() + end, vehicle, fs);
  }
  m_starts[RunColumns.size()] = end;
}
