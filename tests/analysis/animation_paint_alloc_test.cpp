// Painting a frame of the animation allocates nothing once the painter and
// its target exist: at 60 frames a second the heap stays still. A program
// of its own, since it replaces malloc and the global operator new to count.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <optional>

#include "analysis/AnimationScene.h"
#include "animation_frames.h"

#include "counting_allocator.h"

namespace {

// The busiest frames: every part of the picture at once.
TEST(AnimationPaint, SecondPaintAllocatesNothing) {
#ifndef CODALBA_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "the sanitizer's allocator is not counted";
#endif
  // The counter counts.
  EXPECT_GT(AllocationsOf([] { QString text(100, QLatin1Char('x')); }), 0);
  struct Case {
    const char* name;
    std::int32_t servers;
    std::optional<std::int64_t> capacity;
  };
  for (const Case& c : {Case{"one server", 1, std::nullopt}, Case{"room limit", 3, 12}, Case{"forty", 40, std::nullopt},
                        Case{"thousand", 1000, std::nullopt}}) {
    const TAnimationPainter painter;
    const TAnimationLook look = LookOf(c.servers, c.capacity);
    QImage image(1000, 600, QImage::Format_RGB32);
    const std::size_t shown = painter.QueueShown(QRectF(image.rect()), look);
    TReplayFrame frame = BusyFrame(c.servers, c.servers, 5000, shown);
    frame.Counters.Abandoned = 7;
    frame.Counters.TurnedAway = 9;
    AddRecent(frame, TReplayEventKind::Departure, 40, frame.Clock - 1.0, 1);
    AddRecent(frame, TReplayEventKind::Abandon, 41, frame.Clock - 1.5);
    AddRecent(frame, TReplayEventKind::TurnedAway, 42, frame.Clock - 2.0);
    AddRecent(frame, TReplayEventKind::Departure, 43, frame.Clock - 2.5, c.servers);
    QPainter p(&image);
    painter.Paint(p, QRectF(image.rect()), frame, look);
    EXPECT_EQ(AllocationsOf([&] { painter.Paint(p, QRectF(image.rect()), frame, look); }), 0) << c.name;
    // A later instant: other numbers, other positions.
    frame.Clock += 0.377;
    frame.Counters.Served += 3;
    EXPECT_EQ(AllocationsOf([&] { painter.Paint(p, QRectF(image.rect()), frame, look); }), 0) << c.name;
  }
}

}  // namespace
