#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// How a control follows its parent's size. The parent places, in this order:
// MostBottom, Top, Bottom (each taking a band of its height off the remaining
// space, full width), then Client (what is left, less its margins).
enum class TAlignLayout { None, MostBottom, Top, Bottom, Client };

// Rank of a control among its parent's children in keyboard focus order;
// controls without one take no part.
void SetTabOrder(QWidget* control, int order);

// A top-level window with a client area of fixed initial size and a solid
// fill, centred with its frame on the screen's available area when first
// shown.
class TForm : public QWidget {
 public:
  TForm();

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  void SetClientSize(int width, int height) { resize(width, height); }
  void SetFill(QColor argb);

  // Registers a child for alignment; the form places it on every resize.
  void Align(QWidget* control, TAlignLayout align, QMargins margins = {});

  // Chains keyboard focus through all descendants by their tab orders.
  void ApplyTabOrder();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void Centre();

  enum class Placement { NotShown, AwaitingFrame, Placed };
  Placement m_placement = Placement::NotShown;

  struct Aligned {
    QWidget* control;
    TAlignLayout align;
    QMargins margins;
  };
  void Realign();

  std::vector<Aligned> m_aligned;
};

// An invisible container.
class TLayout : public QWidget {
 public:
  TLayout(QWidget* parent, QRect bounds, int tabOrder);
};

// A one-line edit field with its text centred. On a touch screen a long tap
// opens the field's context menu and a double tap selects the word under
// the finger.
class TEdit : public QLineEdit {
 public:
  TEdit(QWidget* parent, QRect bounds, int tabOrder, const QString& text, bool readOnly = false);

  QString Text() const { return text(); }
  // Replaces the whole text, also in a read-only field.
  void SetText(const QString& value) { setText(value); }

  // The touch gestures every field takes.
  static Qt::GestureType LongTap();
  static Qt::GestureType DoubleTap();

 protected:
  bool event(QEvent* event) override;
};

// A label that belongs to a field and sits at an offset from the field's
// top-left corner, in the field's parent so that it is not clipped. White
// text, left-aligned, centred vertically, wrapped at word boundaries.
class TLabel : public QLabel {
 public:
  TLabel(QWidget* field, QPoint offset, QSize size, const QString& text);
};

// A push button whose click runs OnClick through the application's dispatch.
class TButton : public QPushButton {
 public:
  TButton(QWidget* parent, QRect bounds, int tabOrder, const QString& text);

  std::function<void(QObject* sender)> OnClick;
};

// A horizontal bar that shows Value / Max with single-precision values; the
// value is kept within [0, Max] and a negative maximum counts as 0. The Qt
// bar is touched only when the filled pixel count changes, at most once a
// frame.
class TProgressBar : public QProgressBar {
 public:
  TProgressBar(QWidget* parent, QRect bounds);

  float Max() const { return m_max; }
  float Value() const { return m_value; }
  void SetMax(float max);
  void SetValue(float value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Redraw();
  void Show();
  int FilledFor(float value, int length) const;
  float FirstValueFilling(int pixels, int length) const;

  static constexpr int kFrameMs = 16;
  float m_max = 100.0F;
  float m_value = 0.0F;
  int m_wanted = -1;  // filled pixels for the current value
  // Values from m_sameFrom up to m_sameTo fill m_wanted pixels too.
  float m_sameFrom = 0.0F;
  float m_sameTo = 0.0F;
  QTimer m_frame;
  QElapsedTimer m_lastShown;
};

// Puts a control into a state (disabled, hidden) for the life of the guard
// and back on every way out, an exception included. A control that had the
// keyboard focus gets it back afterwards, unless the user has put it
// elsewhere meanwhile.
class TSwitchedWhile {
 public:
  using Switch = void (QWidget::*)(bool);
  TSwitchedWhile(QWidget* control, Switch set, bool during);
  ~TSwitchedWhile();
  TSwitchedWhile(const TSwitchedWhile&) = delete;
  TSwitchedWhile& operator=(const TSwitchedWhile&) = delete;

 private:
  QWidget* m_control;
  Switch m_set;
  bool m_during;
  QPointer<QWidget> m_focus;  // set while the window holds the focus for it
};
