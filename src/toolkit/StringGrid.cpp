#include "toolkit/StringGrid.h"

#include <QMouseEvent>
#include <QShowEvent>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/errors/Exceptions.h"
#include "toolkit/Form.h"

namespace {
// While the view is shown, rows appended are published at most this often:
// each publication makes the view lay out and repaint.
constexpr int kPublishIntervalMs = 50;
// A view keeps about 8 bytes per row once it is told of the rows, and may
// hold twice that while its list grows.
constexpr std::size_t kViewBytesPerRow = 24;
}  // namespace

TGridModel::TGridModel(QObject* parent, int columns)
    : QAbstractTableModel(parent), m_store(columns, kViewBytesPerRow) {}

void TGridModel::AddColumn(const QString& header) {
  const int column = static_cast<int>(m_headers.size());
  beginInsertColumns({}, column, column);
  m_headers.push_back(header);
  endInsertColumns();
}

void TGridModel::SetRowCount(std::int32_t count) {
  count = std::max(count, 0);
  if (count < m_published) {
    if (count == 0) {
      beginResetModel();
      m_store.SetRowCount(0);
      m_published = 0;
      endResetModel();
      return;
    }
    beginRemoveRows({}, count, m_published - 1);
    m_store.SetRowCount(count);
    m_published = count;
    endRemoveRows();
    return;
  }
  m_store.SetRowCount(count);
}

void TGridModel::CellChanged(int column, std::int32_t row) {
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void TGridModel::Publish() {
  const std::int32_t count = m_store.RowCount();
  if (count <= m_published) return;
  beginInsertRows({}, m_published, count - 1);
  m_published = count;
  endInsertRows();
}

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_published; }

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_published) return {};
  const std::string_view text = m_store.Get(index.column(), index.row());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(m_headers.size())) {
    return {};
  }
  return m_headers[static_cast<std::size_t>(section)];
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TGridHeader::TGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);  // as a table view's own header
  setSectionsMovable(true);
  // A press on an item, not on a divider, is reported by QHeaderView itself,
  // which alone knows how wide a divider's grip is in the current style.
  connect(this, &QHeaderView::sectionPressed, this, [this](int section) { m_pressedItem = section; });
}

void TGridHeader::mousePressEvent(QMouseEvent* event) {
  m_pressedItem = -1;
  QHeaderView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  m_dragged = sectionsMovable() ? m_pressedItem : -1;
  m_pressX = event->position().toPoint().x();
  m_moving = false;
}

// QHeaderView would start a move only after the application's drag distance
// and aim it at the middle of an item: an item held is tracked here alone,
// and QHeaderView sees it again only at its release, as a click.
void TGridHeader::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragged != -1 && !(event->buttons() & Qt::LeftButton)) {  // released elsewhere
    m_dragged = -1;
    if (std::exchange(m_moving, false)) unsetCursor();
  }
  if (m_dragged == -1) {
    QHeaderView::mouseMoveEvent(event);
    return;
  }
  if (!m_moving && std::abs(event->position().toPoint().x() - m_pressX) > kMoveDistance) {
    m_moving = true;
    setCursor(Qt::ClosedHandCursor);
  }
}

void TGridHeader::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragged == -1 || event->button() != Qt::LeftButton) {
    QHeaderView::mouseReleaseEvent(event);
    return;
  }
  const int x = event->position().toPoint().x();
  const int from = visualIndex(std::exchange(m_dragged, -1));
  if (m_moving) unsetCursor();
  const bool dragged = std::exchange(m_moving, false) || std::abs(x - m_pressX) > kMoveDistance;
  const int to = dragged ? visualIndexAt(x) : -1;
  // Ends the press; a click only if released on the item pressed.
  QHeaderView::mouseReleaseEvent(event);
  if (to != -1 && to != from) moveSection(from, to);
}

TStringGrid::TStringGrid(QWidget* parent, int tabOrder, int columns)
    : QTableView(parent), m_model(new TGridModel(this, columns)) {
  SetTabOrder(this, tabOrder);
  setHorizontalHeader(new TGridHeader(this));
  setModel(m_model);
  m_columns.reserve(static_cast<std::size_t>(columns));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  // Tab leaves the table; arrow keys move between cells.
  setTabKeyNavigation(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setMinimumSectionSize(10);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(21);
  verticalHeader()->hide();
  m_publishTimer.setSingleShot(true);
  m_publishTimer.setInterval(kPublishIntervalMs);
  // A hidden grid is published when shown: telling its view about the rows
  // added before it was hidden would stall a run for milliseconds.
  connect(&m_publishTimer, &QTimer::timeout, this, [this] {
    if (isVisible()) m_model->Publish();
  });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { MapColumns(); });
}

// Positions change only when the user moves a column; cells are written
// millions of times.
void TStringGrid::MapColumns() {
  m_storedAt.resize(m_columns.size());
  for (std::size_t position = 0; position < m_storedAt.size(); ++position) {
    m_storedAt[position] = horizontalHeader()->logicalIndex(static_cast<int>(position));
  }
}

TStringColumn* TStringGrid::AddColumn(const QString& header, int width) {
  const int index = static_cast<int>(m_columns.size());
  m_model->AddColumn(header);
  m_columns.push_back(std::make_unique<TStringColumn>());
  setColumnWidth(index, width);
  MapColumns();
  return m_columns.back().get();
}

void TStringGrid::SetRowCount(std::int32_t count) {
  m_model->SetRowCount(count);
  if (m_model->HasUnpublished() && isVisible() && !m_publishTimer.isActive()) m_publishTimer.start();
}

void TStringGrid::ThrowColumnOutOfBounds(int column) {
  throw EArgumentOutOfRange("Column index, " + std::to_string(column) + ", out of bounds");
}

void TStringGrid::ThrowRowOutOfBounds(std::int32_t row) {
  throw EArgumentOutOfRange("Row index, " + std::to_string(row) + ", out of bounds");
}

std::string TStringGrid::Cells(int column, std::int32_t row) const {
  return std::string(m_model->Store().Get(StoredColumn(column, row), row));
}

void TStringGrid::SetVisible(bool visible) { setVisible(visible); }

void TStringGrid::showEvent(QShowEvent* event) {
  m_model->Publish();
  QTableView::showEvent(event);
}
