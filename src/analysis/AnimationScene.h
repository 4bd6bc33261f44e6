#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QVector>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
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
class TAnimationPainter {
 public:
  TAnimationPainter();
  // How many queue vehicles the lane shows in `area` (ask the replay's
  // Frame for that many).
  std::size_t QueueShown(const QRectF& area, const TAnimationLook& look) const;
  void Paint(QPainter& painter, const QRectF& area, const TReplayFrame& frame, const TAnimationLook& look) const;
  // The colours the picture uses, for a GIF's palette (at most 256).
  static const QVector<QRgb>& Palette();
};

// The picture as a widget: shows the frame it is given.
class TAnimationView : public QWidget {
 public:
  explicit TAnimationView(QWidget* parent = nullptr);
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
