/*
 * Serves the vehicles of a replay to a table view while holding only two chunks of them. data()
 * turns a row into its vehicle number, row + 1, and takes the record from a chunk, which is filled
 * from the replay's source on a miss. Cell texts come from the source alone, the background from
 * the replay's present state, so a moved clock needs only StateChanged(). SetReplay() must be
 * called again before the replay is destroyed or replaced, since the model keeps a bare pointer.
 */
#include "analysis/AnimationTableModel.h"

#include <algorithm>
#include <span>

#include "core/reports/TableFile.h"
#include "core/text/NumberText.h"

namespace {
// Wide enough for their headings at the usual font.
constexpr std::array<int, kStationColumnCount> kStationWidths = {60, 80, 130, 65, 80, 80, 150, 80};
}  // namespace

TAnimationTableModel::TAnimationTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TAnimationTableModel::SetReplay(const TReplay* replay) {
  beginResetModel();
  m_replay = replay;
  m_windowRun = replay != nullptr && replay->Source().IsWindowRun();
  m_rows = replay != nullptr ? static_cast<int>(replay->Source().Vehicles()) : 0;
  // Chunks are found by vehicle number alone, so without this the former run's rows would be
  // served for the new one.
  for (TChunk& chunk : m_chunks) chunk.First = 0;
  endResetModel();
}

void TAnimationTableModel::StateChanged() {
  // An empty table has no valid index to announce.
  if (m_rows == 0) return;
  emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {Qt::BackgroundRole});
}

int TAnimationTableModel::ColumnWidth(int column) const {
  if (column < 0 || column >= columnCount()) return 0;
  const auto c = static_cast<std::size_t>(column);
  return m_windowRun ? RunColumns[c].Width : kStationWidths[c];
}

const TAnimationTableModel::TChunk& TAnimationTableModel::ChunkOf(int row) const {
  const std::int64_t vehicle = row + 1;
  for (const TChunk& chunk : m_chunks) {
    if (chunk.First != 0 && vehicle >= chunk.First &&
        vehicle < chunk.First + static_cast<std::int64_t>(chunk.Vehicles.size())) {
      return chunk;
    }
  }
  TChunk& chunk = m_chunks[m_replaceNext];
  // The two chunks are refilled in turn; a returned reference holds only until a later miss
  // refills its chunk.
  m_replaceNext = 1 - m_replaceNext;
  const TReplaySource& source = m_replay->Source();
  // Chunks start at vehicles 1, 257, 513 and so on. Row 299 is vehicle 300: 299 / 256 * 256 + 1 =
  // 257; in a run of 300 vehicles that chunk then holds 300 - 257 + 1 = 44.
  chunk.First = (vehicle - 1) / kChunkRows * kChunkRows + 1;
  const auto count = static_cast<std::size_t>(std::min(kChunkRows, source.Vehicles() - chunk.First + 1));
  chunk.Vehicles.resize(count);
  source.Read(chunk.First, std::span(chunk.Vehicles));
  if (m_windowRun) {
    chunk.Rows.resize(count);
    source.ReadRows(chunk.First, std::span(chunk.Rows));
  }
  return chunk;
}

const TStationVehicle& TAnimationTableModel::Vehicle(int row) const {
  const TChunk& chunk = ChunkOf(row);
  return chunk.Vehicles[static_cast<std::size_t>(row + 1 - chunk.First)];
}

bool TAnimationTableModel::Highlighted(int row) const {
  // The bounds come before Vehicle(), which would otherwise read past the source's vehicles.
  return m_replay != nullptr && row >= 0 && row < m_rows && m_replay->InSystem(Vehicle(row));
}

QColor TAnimationTableModel::HighlightColour() { return {255, 224, 140}; }

QString TAnimationTableModel::Text(int row, int column) const {
  const TChunk& chunk = ChunkOf(row);
  const auto at = static_cast<std::size_t>(row + 1 - chunk.First);
  std::array<char, kMaxNumberText> text{};
  const std::size_t length =
      m_windowRun ? RunColumns[static_cast<std::size_t>(column)].Text(text.data(), chunk.Rows[at], FormatSettings)
                  : StationCellText(text.data(), chunk.Vehicles[at], column, FormatSettings);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(length));
}

int TAnimationTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int TAnimationTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || m_replay == nullptr) return 0;
  return m_windowRun ? kRunColumnCount : kStationColumnCount;
}

QVariant TAnimationTableModel::data(const QModelIndex& index, int role) const {
  // Without a replay columnCount() is 0, so this test also keeps Text() and Highlighted() from
  // running with a null m_replay.
  if (!index.isValid() || index.row() >= m_rows || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case Qt::BackgroundRole:
      return Highlighted(index.row()) ? QVariant(HighlightColour()) : QVariant();
    default:
      return {};
  }
}

QVariant TAnimationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const auto c = static_cast<std::size_t>(section);
  const std::string_view header = m_windowRun ? RunColumns[c].Header : kStationHeadings[c];
  return QString::fromUtf8(header.data(), static_cast<qsizetype>(header.size()));
}

Qt::ItemFlags TAnimationTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
