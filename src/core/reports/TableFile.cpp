#include "core/reports/TableFile.h"

#include <cstring>
#include <string>

TTableFileWriter::TTableFileWriter(const std::string& path, const TFormatSettings& fs) : m_lines(path), m_fs(fs) {
  std::string heading;
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    if (c != 0) heading += '\t';
    heading += RunColumns[c].Heading;
  }
  m_lines.Add(heading);
}

void TTableFileWriter::Add(const TVehicleRow& vehicle) {
  char* out = m_line.data();
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    if (c != 0) *out++ = '\t';
    out += RunColumns[c].Text(out, vehicle, m_fs);
  }
  m_lines.Add({m_line.data(), static_cast<std::size_t>(out - m_line.data())});
}

namespace {

constexpr std::string_view kStationHeading =
    "Veicolo\tArrivo [min]\tInizio servizio [min]\tServente\tUscita [min]\tAttesa [min]\tTempo nel sistema "
    "[min]\tEsito";

// The window's number text for minutes: three decimals.
char* Minutes(char* out, double minutes, const TFormatSettings& fs) {
  TCell cell;
  run_cells::Minutes(cell, out, minutes, fs);
  return out + cell.Spell(out);
}

char* Integer(char* out, std::int64_t n) { return out + TCell::Integer(n).Spell(out); }

char* Text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

TStationTableWriter::TStationTableWriter(const std::string& path, const TFormatSettings& fs) : m_lines(path), m_fs(fs) {
  m_lines.Add(kStationHeading);
}

void TStationTableWriter::Add(const TStationVehicle& v) {
  const bool served = v.Outcome == TStationOutcome::Served;
  const bool admitted = v.Admitted();
  char* out = m_line.data();
  out = Integer(out, v.Number);
  *out++ = '\t';
  out = Minutes(out, v.Arrival, m_fs);
  *out++ = '\t';
  if (served) out = Minutes(out, v.ServiceStart, m_fs);
  *out++ = '\t';
  if (served) out = Integer(out, v.Server);
  *out++ = '\t';
  if (admitted) out = Minutes(out, v.Leave, m_fs);
  *out++ = '\t';
  if (admitted) out = Minutes(out, v.Wait, m_fs);
  *out++ = '\t';
  if (admitted) out = Minutes(out, v.TimeInSystem, m_fs);
  *out++ = '\t';
  out = Text(out, served ? "servito" : admitted ? "abbandona" : "respinto");
  m_lines.Add({m_line.data(), static_cast<std::size_t>(out - m_line.data())});
}
