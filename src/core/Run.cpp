#include "core/Run.h"

namespace {

std::size_t Minutes(char* out, double minutes, const TFormatSettings& fs) {
  return FormatDecimals(out, minutes, 3, fs);
}

// The draws X and Y are whole thousandths, exactly k / 1000.0 (or 0 for the
// first vehicle's X): their text comes straight from k.
std::size_t Draw(char* out, double draw, const TFormatSettings& fs) {
  const double thousandths = draw * 1000.0;
  if (thousandths >= 0.0 && thousandths <= 999.0) {
    const auto k = static_cast<int>(thousandths);
    if (static_cast<double>(k) == thousandths) return FormatThousandths(out, k, fs);
  }
  return FormatDecimals(out, draw, 3, fs);
}

}  // namespace

// The headings of row 0 are not the header texts: the window shows both.
const std::array<TRunColumn, kRunColumnCount> RunColumns = {{
    {"Veicolo", "Veicolo", 60,
     [](char* out, const TVehicleRow& v, const TFormatSettings&) { return FormatInt(out, v.Number); }},
    {"Casuale X", "Casuale X", 70,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Draw(out, v.X, fs); }},
    {"T (lambda) [min]", "T (lambda)", 80,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Minutes(out, v.InterArrival, fs); }},
    {"Tempo Arrivo [min]", "Tempo Arrivi", 80,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Minutes(out, v.Arrival, fs); }},
    {"Casuale Y", "Casuale Y", 70,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Draw(out, v.Y, fs); }},
    {"T (mu) [min]", "T (mu)", 80,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Minutes(out, v.Service, fs); }},
    {"Tempo Uscita [min]", "Tempo Uscite", 80,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Minutes(out, v.Departure, fs); }},
    {"Tempo Servizio [min]", "Tempo Servizio [min]", 130,
     [](char* out, const TVehicleRow& v, const TFormatSettings& fs) { return Minutes(out, v.TimeInSystem, fs); }},
}};

void TRowTexts::Format(const TVehicleRow& vehicle, const TFormatSettings& fs) {
  std::size_t end = 0;
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    m_starts[c] = end;
    end += RunColumns[c].Text(m_buffer.data() + end, vehicle, fs);
  }
  m_starts[RunColumns.size()] = end;
}
