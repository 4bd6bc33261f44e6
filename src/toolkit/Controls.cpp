#include "toolkit/Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGesture>
#include <QGestureRecognizer>
#include <QPaintEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleHints>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTouchEvent>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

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

namespace {

// One finger on a touch screen; the mouse makes no such gestures.
class TouchGesture : public QGesture {
 public:
  void StartTimer(int ms) {
    StopTimer();
    m_timer = startTimer(ms);
  }
  void StopTimer() {
    if (m_timer != 0) killTimer(m_timer);
    m_timer = 0;
  }
  bool TimerRunning() const { return m_timer != 0; }
  // Where a one-finger touch event is, or nothing for more fingers.
  static std::optional<QPointF> OneFinger(const QEvent* event) {
    const auto* touch = static_cast<const QTouchEvent*>(event);
    if (touch->pointCount() != 1) return std::nullopt;
    return touch->points().front().globalPosition();
  }
  bool Near(QPointF point) const { return (point - start).manhattanLength() <= kRadius; }

  QPointF start;
  bool secondTap = false;

 private:
  static constexpr qreal kRadius = 40.0;
  int m_timer = 0;
};

class TouchGestureRecognizer : public QGestureRecognizer {
 public:
  QGesture* create(QObject* /*target*/) override { return new TouchGesture; }
  void reset(QGesture* state) override {
    auto* gesture = static_cast<TouchGesture*>(state);
    gesture->StopTimer();
    gesture->secondTap = false;
    QGestureRecognizer::reset(state);
  }
};

// A finger held still for a while.
class LongTapRecognizer : public TouchGestureRecognizer {
 public:
  Result recognize(QGesture* state, QObject* watched, QEvent* event) override {
    auto* gesture = static_cast<TouchGesture*>(state);
    if (watched == state && event->type() == QEvent::Timer) {
      gesture->StopTimer();
      return FinishGesture | ConsumeEventHint;
    }
    switch (event->type()) {
      case QEvent::TouchBegin: {
        const std::optional<QPointF> at = TouchGesture::OneFinger(event);
        if (!at) return CancelGesture;
        gesture->start = *at;
        gesture->setHotSpot(*at);
        gesture->StartTimer(kHoldMs);
        return MayBeGesture;
      }
      case QEvent::TouchUpdate: {
        const std::optional<QPointF> at = TouchGesture::OneFinger(event);
        if (gesture->TimerRunning() && at && gesture->Near(*at)) return MayBeGesture;
        return CancelGesture;
      }
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
        return CancelGesture;
      default:
        return Ignore;
    }
  }

 private:
  static constexpr int kHoldMs = 700;
};

// Two taps in the time and place of a double click.
class DoubleTapRecognizer : public TouchGestureRecognizer {
 public:
  Result recognize(QGesture* state, QObject* watched, QEvent* event) override {
    auto* gesture = static_cast<TouchGesture*>(state);
    if (watched == state && event->type() == QEvent::Timer) return CancelGesture;  // no second tap in time
    switch (event->type()) {
      case QEvent::TouchBegin: {
        const std::optional<QPointF> at = TouchGesture::OneFinger(event);
        if (!at) return CancelGesture;
        if (gesture->TimerRunning() && gesture->Near(*at)) {
          gesture->StopTimer();
          gesture->secondTap = true;
        } else {
          gesture->secondTap = false;
          gesture->start = *at;
          gesture->setHotSpot(*at);
        }
        return MayBeGesture;
      }
      case QEvent::TouchUpdate: {
        const std::optional<QPointF> at = TouchGesture::OneFinger(event);
        return at && gesture->Near(*at) ? MayBeGesture : CancelGesture;
      }
      case QEvent::TouchEnd:
        if (gesture->secondTap) return FinishGesture;
        gesture->StartTimer(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        return MayBeGesture;
      case QEvent::TouchCancel:
        return CancelGesture;
      default:
        return Ignore;
    }
  }
};

}  // namespace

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

// A window manager frames the window only after it is shown; until then the
// frame counts as nothing, and the window would sit half a title bar too
// low. So it is centred again, once, when the frame is first known.
void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_placement != Placement::NotShown) return;
  Centre();
  m_placement = frameGeometry() == geometry() ? Placement::AwaitingFrame : Placement::Placed;
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (m_placement != Placement::AwaitingFrame || frameGeometry() == geometry()) return;
  m_placement = Placement::Placed;
  Centre();
}

void TForm::Centre() {
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(shownOn->availableGeometry().center());
  move(frame.topLeft());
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
  grabGesture(LongTap());
  grabGesture(DoubleTap());
}

Qt::GestureType TEdit::LongTap() {
  // Qt owns the recognizer from here on.
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
  static const Qt::GestureType type = QGestureRecognizer::registerRecognizer(new LongTapRecognizer);
  return type;
}

Qt::GestureType TEdit::DoubleTap() {
  // Qt owns the recognizer from here on.
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
  static const Qt::GestureType type = QGestureRecognizer::registerRecognizer(new DoubleTapRecognizer);
  return type;
}

bool TEdit::event(QEvent* event) {
  if (event->type() != QEvent::Gesture) return QLineEdit::event(event);
  auto* gestures = static_cast<QGestureEvent*>(event);
  if (QGesture* hold = gestures->gesture(LongTap()); hold != nullptr && hold->state() == Qt::GestureFinished) {
    // Posted: the menu runs its own loop, which should not run inside the
    // gesture's delivery.
    const QPoint global = hold->hotSpot().toPoint();
    QCoreApplication::postEvent(this, new QContextMenuEvent(QContextMenuEvent::Other, mapFromGlobal(global), global));
  }
  if (QGesture* taps = gestures->gesture(DoubleTap()); taps != nullptr && taps->state() == Qt::GestureFinished) {
    setCursorPosition(cursorPositionAt(mapFromGlobal(taps->hotSpot().toPoint())));
    cursorWordBackward(false);
    cursorWordForward(true);
  }
  gestures->accept();
  return true;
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
  // A run sets a value per vehicle, and most fill as many pixels as the last.
  if (m_value >= m_sameFrom && m_value < m_sameTo) return;
  Redraw();
}

// Qt's own paint, with one difference: the painter clips to the region being
// painted, which leaves every pixel as it was. Without a clip Qt 6.4's raster
// engine hands the fill of the bar's diagonal stripes to its global thread
// pool and waits for it, every frame of a run; on a busy machine that wait
// held the window's events up for over a millisecond. With a clip it fills
// them on this thread, in a third of the time.
void TProgressBar::paintEvent(QPaintEvent* event) {
  QStylePainter painter(this);
  painter.setClipRegion(event->region());
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

void TProgressBar::resizeEvent(QResizeEvent* event) {
  QProgressBar::resizeEvent(event);
  m_wanted = -1;
  Redraw();
}

// The Qt bar's range is its width in pixels, so a change of value reaches Qt
// only when the filled part gains or loses a whole pixel. Qt repaints the bar
// synchronously on every such change, so changes are passed on at most once a
// frame; empty and full are shown at once.
void TProgressBar::Redraw() {
  const int length = std::max(width(), 1);
  const int filled = FilledFor(m_value, length);
  m_sameFrom = FirstValueFilling(filled, length);
  m_sameTo = FirstValueFilling(filled + 1, length);
  if (filled == m_wanted) return;
  m_wanted = filled;
  if (filled == 0 || filled == length || !m_lastShown.isValid() || m_lastShown.elapsed() >= kFrameMs) {
    Show();
  } else if (!m_frame.isActive()) {
    m_frame.start(kFrameMs);
  }
}

int TProgressBar::FilledFor(float value, int length) const {
  return m_max > 0.0F ? static_cast<int>(std::lround(static_cast<double>(value) / m_max * length)) : 0;
}

// The least value from 0 to the maximum that fills `pixels` or more, or
// infinity when none does: found by halving over the values' bit patterns,
// which non-negative floats order as their values.
float TProgressBar::FirstValueFilling(int pixels, int length) const {
  if (FilledFor(0.0F, length) >= pixels) return 0.0F;
  if (FilledFor(m_max, length) < pixels) return std::numeric_limits<float>::infinity();
  auto below = std::bit_cast<std::uint32_t>(0.0F);
  auto reaching = std::bit_cast<std::uint32_t>(m_max);
  while (reaching - below > 1) {
    const std::uint32_t middle = below + (reaching - below) / 2;
    if (FilledFor(std::bit_cast<float>(middle), length) >= pixels) {
      reaching = middle;
    } else {
      below = middle;
    }
  }
  return std::bit_cast<float>(reaching);
}

void TProgressBar::Show() {
  m_frame.stop();
  const int length = std::max(width(), 1);
  if (maximum() != length) setRange(0, length);
  // Marked first, so that the bar is repainted even where setValue does not
  // repaint it. Where it does (every change, since Qt never learns what
  // paintEvent drew), that paint covers the mark, and the bar is painted once
  // a frame rather than twice.
  update();
  setValue(m_wanted);
  m_lastShown.start();
}

TSwitchedWhile::TSwitchedWhile(QWidget* control, Switch set, bool during)
    : m_control(control), m_set(set), m_during(during) {
  // Qt would pass the focus of a control switched off to the next field and
  // select that field's text, so that the next key replaces it. The window
  // itself holds the focus meanwhile: keys then do nothing.
  QWidget* window = m_control->window();
  QWidget* focus = window->focusWidget();
  if (focus != nullptr && focus != window && (focus == m_control || m_control->isAncestorOf(focus))) {
    m_focus = focus;
    window->setFocus(Qt::OtherFocusReason);
  }
  (m_control->*m_set)(m_during);
}

TSwitchedWhile::~TSwitchedWhile() {
  (m_control->*m_set)(!m_during);
  QWidget* window = m_control->window();
  if (m_focus != nullptr && window->focusWidget() == window && m_focus->isEnabled() && m_focus->isVisibleTo(window)) {
    m_focus->setFocus(Qt::OtherFocusReason);
  }
}
