/*
 * Serves the lines of a study to a table view, read-only and without children. SetRows replaces
 * the whole content at once; the view then asks for each cell's text as it needs it, so no strings
 * are stored.
 */
#include "analysis/ReplicationsModel.h"

#include <iterator>
#include <utility>

#include "analysis/AnalysisText.h"

namespace {
const char* const kHeaders[] = {"Replica", "Seme", "Veicoli", "Media [min]", "Media dopo K [min]"};
// Taken from the headers, so a new header adds a column; data() needs a case for it too, as its
// default is the last column.
constexpr int kColumns = static_cast<int>(std::size(kHeaders));
}  // namespace

void TReplicationsModel::SetRows(std::vector<TReplicationLine> rows) {
  // The move must stay between the two reset calls, which make attached views drop their old
  // indexes and count the rows again.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int TReplicationsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TReplicationsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TReplicationsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const TReplicationLine& r = m_rows[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case 0:
      return CountText(r.Replication);
    case 1:
      return QString::number(r.Seed);
    case 2:
      return CountText(r.Vehicles);
    case 3:
      return DecimalsText(r.MeanTimeInSystem, 3);
    default:
      return DecimalsText(r.MeanAfterWarmup, 3);
  }
}

QVariant TReplicationsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  return QString::fromUtf8(kHeaders[section]);
}
