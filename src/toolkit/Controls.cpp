#include "toolkit/Controls.h"

#include <QCloseEvent>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "toolkit/Application.h"

namespace {
constexpr const char* kTabOrderProperty = "codalbaTabOrder";

// Appends `parent`'s ranked descendants to `chain`, depth first by rank.
void CollectTabChain(QWidget* parent, std::vector<QWidget*>& chain) {
  std::vector<std::pair<int, QWidget*>> ranked;
  for (QObject* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr) continue;
    const QVariant order = widget->property(kTabOrderProperty);
    if (order.isValid()) ranked.emplace_back(order.toInt(), widget);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, widget] : ranked) {
    if (widget->focusPolicy() != Qt::NoFocus) chain.push_back(widget);
    CollectTabChain(widget, chain);
  }
}
}  // namespace

void SetTabOrder(QWidget* control, int order) { control->setProperty(kTabOrderProperty, order); }

TForm::TForm() { setAttribute(Qt::WA_DeleteOnClose, false); }

void TForm::SetFill(QColor argb) {
  QPalette p = palette();
  p.setColor(QPalette::Window, argb);
  setPalette(p);
  setAutoFillBackground(true);
}

void TForm::Align(QWidget* control, TAlignLayout align, QMargins margins) {
  m_aligned.push_back({control, align, margins});
  Realign();
}

void TForm::ApplyTabOrder() {
  std::vector<QWidget*> chain;
  CollectTabChain(this, chain);
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// The program decides when to end, not Qt: a close during a handler must
// leave the window shown and working until the handler returns.
void TForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  Application->RequestClose();
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Realign();
}

void TForm::Realign() {
  QRect space = rect();
  for (TAlignLayout pass : {TAlignLayout::MostBottom, TAlignLayout::Top, TAlignLayout::Bottom, TAlignLayout::Client}) {
    for (const Aligned& a : m_aligned) {
      if (a.align != pass) continue;
      const int height = a.control->height();
      switch (pass) {
        case TAlignLayout::MostBottom:
        case TAlignLayout::Bottom:
          a.control->setGeometry(space.left(), space.bottom() + 1 - height, space.width(), height);
          space.setBottom(space.bottom() - height);
          break;
        case TAlignLayout::Top:
          a.control->setGeometry(space.left(), space.top(), space.width(), height);
          space.setTop(space.top() + height);
          break;
        case TAlignLayout::Client:
          a.control->setGeometry(space.marginsRemoved(a.margins));
          break;
        case TAlignLayout::None:
          break;
      }
    }
  }
}

TLayout::TLayout(QWidget* parent, QRect bounds, int tabOrder) : QWidget(parent) {
  setGeometry(bounds);
  SetTabOrder(this, tabOrder);
}

TEdit::TEdit(QWidget* parent, QRect bounds, int tabOrder, const QString& text, bool readOnly)
    : QLineEdit(text, parent) {
  setGeometry(bounds);
  setAlignment(Qt::AlignCenter);
  setReadOnly(readOnly);
  SetTabOrder(this, tabOrder);
}

TLabel::TLabel(QWidget* field, QPoint offset, QSize size, const QString& text) : QLabel(text, field->parentWidget()) {
  setGeometry(QRect(field->pos() + offset, size));
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setWordWrap(true);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0xFF));
  setPalette(p);
  // Screen readers announce the field by this label.
  setBuddy(field);
  field->setAccessibleName(text);
}

TButton::TButton(QWidget* parent, QRect bounds, int tabOrder, const QString& text) : QPushButton(text, parent) {
  setGeometry(bounds);
  SetTabOrder(this, tabOrder);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) Application->Dispatch([this] { OnClick(this); });
  });
}

TProgressBar::TProgressBar(QWidget* parent, QRect bounds) : QProgressBar(parent) {
  setGeometry(bounds);
  setOrientation(Qt::Horizontal);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
  m_frame.setSingleShot(true);
  connect(&m_frame, &QTimer::timeout, this, [this] { Show(); });
  Redraw();
}

void TProgressBar::SetMax(float max) {
  m_max = std::max(max, 0.0F);
  m_value = std::min(m_value, m_max);
  Redraw();
}

void TProgressBar::SetValue(float value) {
  m_value = value > 0.0F ? std::min(value, m_max) : 0.0F;
  Redraw();
}

void TProgressBar::resizeEvent(QResizeEvent* event) {
  QProgressBar::resizeEvent(event);
  m_wanted = -1;
  Redraw();
}

// The Qt bar's range is its width in pixels, so a change of value reaches Qt
// only when the filled part gains or loses a whole pixel. Qt repaints the bar
// synchronously on every such change (about half a millisecond), so changes
// are passed on at most once a frame; empty and full are shown at once.
void TProgressBar::Redraw() {
  const int length = std::max(width(), 1);
  const int filled = m_max > 0.0F ? static_cast<int>(std::lround(static_cast<double>(m_value) / m_max * length)) : 0;
  if (filled == m_wanted) return;
  m_wanted = filled;
  if (filled == 0 || filled == length || !m_lastShown.isValid() || m_lastShown.elapsed() >= kFrameMs) {
    Show();
  } else if (!m_frame.isActive()) {
    m_frame.start(kFrameMs);
  }
}

void TProgressBar::Show() {
  m_frame.stop();
  const int length = std::max(width(), 1);
  if (maximum() != length) setRange(0, length);
  setValue(m_wanted);
  update();
  m_lastShown.start();
}
