/*
 * Writes vehicle tables as tab-separated lines, one per vehicle. The two writers work alike: the
 * constructor adds the heading row, and each Add spells the cells one after another into a member
 * buffer, then hands the finished line to the line writer. Cell functions write at a pointer and
 * return their byte count, which is how the next cell finds its place.
 */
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
  // The buffer has kMaxNumberText bytes and one tab per column, so a cell must not spell more than
  // that.
  char* out = m_line.data();
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    if (c != 0) *out++ = '\t';
    out += RunColumns[c].Text(out, vehicle, m_fs);
  }
  m_lines.Add({m_line.data(), static_cast<std::size_t>(out - m_line.data())});
}

namespace {

// The window's number text for minutes: three decimals.
std::size_t Minutes(char* out, double minutes, const TFormatSettings& fs) {
  TCell cell;
  // Spell handles whichever kind the cell was given, including a text that already lies at `out`.
  run_cells::Minutes(cell, out, minutes, fs);
  return cell.Spell(out);
}

std::size_t Integer(char* out, std::int64_t n) { return TCell::Integer(n).Spell(out); }

std::size_t Text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

}  // namespace

std::size_t StationCellText(char* out, const TStationVehicle& v, int column, const TFormatSettings& fs) {
  const bool served = v.Outcome == TStationOutcome::Served;
  const bool admitted = v.Admitted();
  switch (column) {
    case 0:
      return Integer(out, v.Number);
    case 1:
      return Minutes(out, v.Arrival, fs);
    case 2:
      // Returning 0 leaves the cell empty; the caller still writes the tabs, so later columns keep
      // their place.
      return served ? Minutes(out, v.ServiceStart, fs) : 0;
    case 3:
      return served ? Integer(out, v.Server) : 0;
    case 4:
      return admitted ? Minutes(out, v.Leave, fs) : 0;
    case 5:
      return admitted ? Minutes(out, v.Wait, fs) : 0;
    case 6:
      return admitted ? Minutes(out, v.TimeInSystem, fs) : 0;
    case 7:
      // Served is tested first, so an admitted vehicle reaching the second test was not served and
      // counts as having given up.
      return Text(out, served ? "servito" : admitted ? "abbandona" : "respinto");
    default:
      return 0;
  }
}

TStationTableWriter::TStationTableWriter(const std::string& path, const TFormatSettings& fs) : m_lines(path), m_fs(fs) {
  std::string heading;
  for (std::size_t c = 0; c < kStationHeadings.size(); ++c) {
    if (c != 0) heading += '\t';
    heading += kStationHeadings[c];
  }
  m_lines.Add(heading);
}

void TStationTableWriter::Add(const TStationVehicle& v) {
  char* out = m_line.data();
  for (int c = 0; c < kStationColumnCount; ++c) {
    if (c != 0) *out++ = '\t';
    out += StationCellText(out, v, c, m_fs);
  }
  m_lines.Add({m_line.data(), static_cast<std::size_t>(out - m_line.data())});
}
