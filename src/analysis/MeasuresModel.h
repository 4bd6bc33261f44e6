#pragma once

#include <QAbstractTableModel>
#include <array>

#include "core/reports/StudySummary.h"
#include "core/studies/StationStudy.h"

// One row per measure of a station study: the simulated mean with its
// interval, the theory with its kind, and whether the interval holds it.
class TMeasuresModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Empties the table (`reports` null) or fills it.
  void SetReports(const TByStationMeasure<TMeasureReport>* reports);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool m_filled = false;
  TByStationMeasure<TMeasureReport> m_reports{};
};
