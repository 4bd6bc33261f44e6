#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// One quantity of the figures table: its name, its value in the run and in
// theory as shown, and what it means.
struct TFigureRow {
  QString Name;
  QString Simulated;
  QString Theory;
  QString Tip;
};

// The figures of the last run against theory: read-only rows whose tip is
// shown on every cell of the row, numbers aligned right.
class TFiguresModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  static constexpr int kColumns = 3;  // name, simulated, theory

  void SetRows(std::vector<TFigureRow> rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<TFigureRow> m_rows;
};
