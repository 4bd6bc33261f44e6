#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/rowstore/RowStore.h"

// A column of a string grid; its header text and width live in the view.
class TStringColumn {};

// The model behind the grid's view: texts live in a TRowStore. Rows added to
// the store reach the view only when published, so that appending while the
// view is hidden costs no view work per row.
class TGridModel : public QAbstractTableModel {
 public:
  TGridModel(QObject* parent, int columns);

  TRowStore& Store() { return m_store; }
  const TRowStore& Store() const { return m_store; }

  // Names the next of the columns given at construction.
  void AddColumn(const QString& header);
  void SetRowCount(std::int32_t count);
  template <typename Cell>  // text or TCell
  void SetCell(int column, std::int32_t row, const Cell& cell) {
    m_store.Set(column, row, cell);
    if (row < m_published) CellChanged(column, row);
  }
  // Tells the view about every stored row it does not know yet.
  void Publish();
  bool HasUnpublished() const { return m_published != m_store.RowCount(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void CellChanged(int column, std::int32_t row);

  std::vector<QString> m_headers;
  TRowStore m_store;
  std::int32_t m_published = 0;
};

// The grid's column header. A column moves once its item is dragged by more
// than kMoveDistance pixels, whatever the drag distance of other controls, and
// lands at the position of the item it is dropped on, anywhere on it.
// Dividers, clicks and everything else behave as in QHeaderView.
class TGridHeader : public QHeaderView {
 public:
  static constexpr int kMoveDistance = 3;

  explicit TGridHeader(QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_pressedItem = -1;  // the item QHeaderView saw pressed; -1 for a divider
  int m_dragged = -1;      // the logical section held, or -1
  int m_pressX = 0;
  bool m_moving = false;
};

// A read-only table of texts addressed by (column position, row). Columns can
// be moved by dragging their headers; positions then follow what is shown.
class TStringGrid : public QTableView {
 public:
  // Room for `columns` columns, each added with AddColumn.
  TStringGrid(QWidget* parent, int tabOrder, int columns);

  TStringColumn* AddColumn(const QString& header, int width);

  int ColumnCount() const { return static_cast<int>(m_columns.size()); }
  std::int32_t RowCount() const { return m_model->Store().RowCount(); }
  // Removes rows from the end or appends empty rows; 0 empties the table.
  void SetRowCount(std::int32_t count);

  // Throw EArgumentOutOfRange "Column index, %d, out of bounds" or
  // "Row index, %d, out of bounds" (column tested first).
  std::string Cells(int column, std::int32_t row) const;
  void SetCells(int column, std::int32_t row, std::string_view text) {
    m_model->SetCell(StoredColumn(column, row), row, text);
  }
  // The same with a cell given as a number where it is one: cheaper than
  // its text for a table of millions of numbers.
  void SetCells(int column, std::int32_t row, const TCell& cell) {
    m_model->SetCell(StoredColumn(column, row), row, cell);
  }

  // Hides or shows; showing publishes the rows added meanwhile.
  void SetVisible(bool visible);

  TGridModel* Model() const { return m_model; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int StoredColumn(int column, std::int32_t row) const {
    if (column < 0 || column >= ColumnCount()) ThrowColumnOutOfBounds(column);
    if (row < 0 || row >= RowCount()) ThrowRowOutOfBounds(row);
    return m_storedAt[static_cast<std::size_t>(column)];
  }
  [[noreturn]] static void ThrowColumnOutOfBounds(int column);
  [[noreturn]] static void ThrowRowOutOfBounds(std::int32_t row);
  void MapColumns();

  TGridModel* m_model;
  QTimer m_publishTimer;
  std::vector<std::unique_ptr<TStringColumn>> m_columns;
  std::vector<int> m_storedAt;  // stored column at each position
};
