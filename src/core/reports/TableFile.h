#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/files/LineFileWriter.h"
#include "core/run/Run.h"
#include "core/station/Station.h"
#include "core/text/NumberText.h"

// The simulation table written to a file while a run goes on, byte for byte
// what the window saves after the same run: the heading row, then one line
// per vehicle with the cell texts of RunColumns joined by tabs. Files are
// created, replaced and reported as TLineFileWriter says.
class TTableFileWriter {
 public:
  // Creates the file and writes the heading row.
  TTableFileWriter(const std::string& path, const TFormatSettings& fs);

  void Add(const TVehicleRow& vehicle);
  void Commit() { m_lines.Commit(); }

 private:
  TLineFileWriter m_lines;
  TFormatSettings m_fs;
  std::array<char, kRunColumnCount*(kMaxNumberText + 1)> m_line{};
};

// The station engine's table, one line per vehicle in the same save format
// and number text: Veicolo, Arrivo [min], Inizio servizio [min], Servente,
// Uscita [min], Attesa [min], Tempo nel sistema [min], Esito (servito,
// respinto, abbandona). Cells that do not apply to a vehicle are empty: the
// service and the server unless it was served, and the leaving time, wait
// and time in system of one turned away.
inline constexpr int kStationColumnCount = 8;
inline constexpr std::array<std::string_view, kStationColumnCount> kStationHeadings = {
    "Veicolo",      "Arrivo [min]", "Inizio servizio [min]",   "Servente",
    "Uscita [min]", "Attesa [min]", "Tempo nel sistema [min]", "Esito"};

// A vehicle's cell of the station table at `out` (at most kMaxNumberText
// bytes, no terminator); returns how many, 0 where it does not apply.
std::size_t StationCellText(char* out, const TStationVehicle& vehicle, int column, const TFormatSettings& fs);

class TStationTableWriter {
 public:
  TStationTableWriter(const std::string& path, const TFormatSettings& fs);

  void Add(const TStationVehicle& vehicle);
  void Commit() { m_lines.Commit(); }

 private:
  TLineFileWriter m_lines;
  TFormatSettings m_fs;
  std::array<char, kStationColumnCount*(kMaxNumberText + 1)> m_line{};
};
