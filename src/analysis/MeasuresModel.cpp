/*
 * Shows the reports of a station study as a read-only Qt table with one row per measure. The row
 * number is the measure's index everywhere: in the stored reports, the descriptions and the test
 * for shares. SetReports copies the reports and resets the view; until it gets some, the table has
 * no rows.
 */
#include "analysis/MeasuresModel.h"

#include <cmath>

#include "analysis/AnalysisText.h"
#include "analysis/PanelParts.h"

namespace {

constexpr int kColumns = 6;

// Indexed without a check; data() calls it only after testing the row. The texts must stay in the
// order of the station measures.
QString Description(int measure) {
  static const char* const kTexts[kStationMeasureCount] = {
      "Tempo medio nel sistema dei veicoli ammessi [min]",
      "Tempo medio in coda dei veicoli ammessi [min]",
      "Numero medio di veicoli nel sistema",
      "Numero medio di veicoli in coda",
      "Quota del tempo in cui un servente è occupato",
      "Quota dei veicoli ammessi che trovano tutti i serventi occupati",
      "Quota degli arrivi respinti perché il posto è pieno",
      "Quota degli arrivi che se ne vanno senza servizio",
      "Veicoli serviti l'ora",
      "90° percentile del tempo nel sistema [min]",
      "95° percentile del tempo nel sistema [min]",
      "Veicoli in coda non superati per il 95 % del tempo",
      "Coda più lunga vista"};
  return QString::fromUtf8(kTexts[measure]);
}

}  // namespace

void TMeasuresModel::SetReports(const TByStationMeasure<TMeasureReport>* reports) {
  beginResetModel();
  // The flag alone empties the table: with null the old reports stay in memory, but rowCount
  // answers 0 and data() no longer reaches them.
  m_filled = reports != nullptr;
  // The reports are copied between the two reset calls, so the caller's array need not outlive
  // this call.
  if (reports != nullptr) m_reports = *reports;
  endResetModel();
}

int TMeasuresModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !m_filled ? 0 : kStationMeasureCount;
}

int TMeasuresModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TMeasuresModel::data(const QModelIndex& index, int role) const {
  // rowCount is 0 while the table is empty, so this test also keeps an index from before a reset
  // away from the reports.
  if (!index.isValid() || index.row() >= rowCount({}) || index.column() >= kColumns) return {};
  const int m = index.row();
  const TMeasureReport& r = m_reports[static_cast<std::size_t>(m)];
  if (role == Qt::ToolTipRole) return Description(m);
  if (role == Qt::TextAlignmentRole) {
    return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
  }
  if (role != Qt::DisplayRole) return {};
  // A share and a plain number are written differently, and the estimate, its interval and the
  // theory must agree within the row.
  const bool share = IsStationShare(m);
  switch (index.column()) {
    case 0:
      return StationMeasureText(m);
    case 1:
      return EstimateText(r.Estimate, share);
    case 2:
      return IntervalText(r.Estimate, share);
    case 3:
      return MeasureValueText(r.Theory, share);
    case 4:
      return TheoryKindText(r.Kind);
    case 5:
      return InsideText(r.Inside);
    default:
      return {};
  }
}

QVariant TMeasuresModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  static const char* const kHeaders[kColumns] = {"Misura", "Media simulata", "Intervallo",
                                                 "Teoria", "Tipo di teoria", "Teoria dentro"};
  return QString::fromUtf8(kHeaders[section]);
}
