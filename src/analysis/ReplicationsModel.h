#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "core/studies/StudyReport.h"

// One row per replication of a study, its texts made when shown.
class TReplicationsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TReplicationLine> rows);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TReplicationLine> m_rows;
};
