#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/replay/Replay.h"

class QPainter;

// What the picture needs besides the replay's frame.
struct TAnimationLook {
  double MinutesPerSecond = 60.0;  // the playing speed: how long a leaving vehicle is seen moving
  double TheoryMinutes = 0.0;      // the mean time in system by theory; NaN: none
  QString TheoryName;              // "T" for the window's run, "W" for a station
  std::int32_t Servers = 1;
  std::optional<std::int64_t> Capacity;
};

// Paints one frame of the replay: the booths, the lane with its waiting
// vehicles in order and "+n" past what fits, the room limit as the lane's
// end, the next arrival coming in, recent departures leaving, abandons
// leaving the lane and vehicles turned away bouncing off it (each marked
// differently), every vehicle's number, the clock and the counters. Pens,
// brushes, fonts and paths are made once; painting allocates nothing.
// Text is drawn from images made once: the words as whole labels, numbers
// glyph by glyph from an atlas of the characters numbers use.
//
// With more servers than fit, the booths shown are the first by number (a
// booth keeps its place as vehicles come and go) and a last row says how
// many more there are and how many of those are busy.
class TAnimationPainter {
 public:
  TAnimationPainter();
  ~TAnimationPainter();
  TAnimationPainter(const TAnimationPainter&) = delete;
  TAnimationPainter& operator=(const TAnimationPainter&) = delete;
  // How many queue vehicles the lane shows in `area` (ask the replay's
  // Frame for that many).
  std::size_t QueueShown(const QRectF& area, const TAnimationLook& look) const;
  void Paint(QPainter& painter, const QRectF& area, const TReplayFrame& frame, const TAnimationLook& look) const;
  // The colours the picture uses, for a GIF's palette (at most 256).
  static const QVector<QRgb>& Palette();

 private:
  struct TKit;
  struct TLayout;
  TLayout Layout(const QRectF& area, const TAnimationLook& look) const;
  void PaintHeader(QPainter& painter, const TLayout& at, const TReplayFrame& frame, const TAnimationLook& look) const;
  void PaintLegend(QPainter& painter, const TLayout& at) const;
  static double Scale(const QRectF& area);
  // Fonts, images and paths: remade only when the scale, the decimal
  // separator or the theory's name changes.
  void Refresh(const QRectF& area, const TAnimationLook& look) const;

  std::unique_ptr<TKit> m_kit;
};

// The picture as a widget: shows the frame it is given.
class TAnimationView : public QWidget {
 public:
  explicit TAnimationView(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  TReplayFrame& Frame() { return m_frame; }
  const TAnimationLook& Look() const { return m_look; }
  void SetLook(const TAnimationLook& look);
  std::size_t QueueShown() const;
  // The present frame as an image of the widget's size.
  QImage Grab() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TAnimationPainter m_painter;
  TReplayFrame m_frame;
  TAnimationLook m_look;
};
