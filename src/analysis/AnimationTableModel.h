#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/replay/Replay.h"

// The rows of a replayed run, made on demand from its source: the main
// window's columns and texts for its run, those of `codalba-batch --table`
// for a station. Rows are read a chunk at a time around those asked for;
// nothing is kept per row of the run, so a run of millions of vehicles
// costs a few chunks. Rows of the vehicles in the system at the replay's
// present state have a background of their own.
class TAnimationTableModel : public QAbstractTableModel {
 public:
  static constexpr std::int64_t kChunkRows = 256;

  explicit TAnimationTableModel(QObject* parent);

  // Shows the vehicles of `replay`'s source, marked by its present state;
  // nullptr empties the table. The replay must outlive its use here.
  void SetReplay(const TReplay* replay);
  // The replay's state moved: the marks are read again (one repaint of the
  // view, whatever the rows).
  void StateChanged();

  int ColumnWidth(int column) const;
  // The vehicle of `row` (from 0, within the rows).
  const TStationVehicle& Vehicle(int row) const;
  bool Highlighted(int row) const;
  static QColor HighlightColour();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct TChunk {
    std::int64_t First = 0;  // its first vehicle; 0: empty
    std::vector<TStationVehicle> Vehicles;
    std::vector<TVehicleRow> Rows;  // the window's run only
  };
  // The chunk that holds `row`, read if no chunk does. Two are kept, so
  // that a view on show across a chunk's end reads neither again.
  const TChunk& ChunkOf(int row) const;
  QString Text(int row, int column) const;

  const TReplay* m_replay = nullptr;
  bool m_windowRun = false;
  int m_rows = 0;
  mutable std::array<TChunk, 2> m_chunks;
  mutable std::size_t m_replaceNext = 0;
};
