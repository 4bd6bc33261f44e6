/*
 * Serves the figures of a run to a Qt view as a flat, read-only table of three text columns.
 * SetRows replaces all the rows at once and tells the view, and the view then asks data() for the
 * texts, which are shown as they were given.
 */
#include "analysis/FiguresModel.h"

#include <utility>

void TFiguresModel::SetRows(std::vector<TFigureRow> rows) {
  // Every run has the same quantities: changing the texts in place keeps the
  // user's current cell and selection, where a reset would drop them.
  if (rows.size() == m_rows.size() && !rows.empty()) {
    m_rows = std::move(rows);
    // Sent after the move, so a view that reads at once gets the new texts. No roles are named,
    // which in Qt means that tips may have changed as well.
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
    return;
  }
  // A different number of rows, or an empty list, goes through a reset, since the indexes a view
  // holds may no longer exist.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int TFiguresModel::rowCount(const QModelIndex& parent) const {
  // Qt asks for the children of a cell with a valid parent; a table's cells have none.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TFiguresModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TFiguresModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes of another model, out of range or with a parent, so the row can be used below
  // without a check.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TFigureRow& row = m_rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return row.Name;
        case 1:
          return row.Simulated;
        default:
          return row.Theory;
      }
    case Qt::ToolTipRole:
      return row.Tip;
    case Qt::TextAlignmentRole:
      if (index.column() == 0) return {};
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TFiguresModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) {
    // The hidden row header still numbers the rows for screen readers.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  static const char* const kHeaders[kColumns] = {"Grandezza", "Simulato", "Teoria"};
  return QString::fromUtf8(kHeaders[section]);
}

Qt::ItemFlags TFiguresModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
