// The animation's picture from frames made by hand: what must show in each
// (by the colours of its parts), how many waiting vehicles the lane holds,
// the palette a GIF is made with, and the view.
//
// CODALBA_PAINT_PNG=/tmp/paint- saves each case's picture as
// /tmp/paint-<case>.png, to be looked at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnimationScene.h"
#include "animation_frames.h"
#include "toolkit/GifWriter.h"

namespace {

// The picture's flat colours.
constexpr QRgb kIdle = qRgb(0xd6, 0xda, 0xdf);
constexpr QRgb kBusy = qRgb(0xc8, 0xe6, 0xc9);
constexpr QRgb kQueued = qRgb(0x2f, 0x6d, 0xb5);
constexpr QRgb kArriving = qRgb(0x7d, 0x8b, 0x99);
constexpr QRgb kServed = qRgb(0x38, 0x8e, 0x3c);
constexpr QRgb kAbandon = qRgb(0xc6, 0x28, 0x28);
constexpr QRgb kTurnedAway = qRgb(0xe0, 0x7b, 0x00);

constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// Pixels of one colour, in the columns from x0 (a share of the width) on,
// above the legend (which shows every colour).
int PixelsOf(const QImage& image, QRgb colour, double x0 = 0.0) {
  int n = 0;
  for (int y = 0; y < image.height() - 40; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = static_cast<int>(x0 * image.width()); x < image.width(); ++x) n += (line[x] | 0xff000000U) == colour;
  }
  return n;
}

QImage Picture(const TAnimationPainter& painter, const TReplayFrame& frame, const TAnimationLook& look,
               int width = kWidth, int height = kHeight) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  painter.Paint(p, QRectF(image.rect()), frame, look);
  return image;
}

struct TPaintCase {
  const char* name;
  std::function<TReplayFrame(std::size_t shown)> frame;
  TAnimationLook look;
  // Colours that must show (in the columns from the share given) and
  // colours that must not.
  std::vector<std::pair<QRgb, double>> present;
  std::vector<QRgb> absent;
  int width = kWidth;
  int height = kHeight;
};

std::vector<TPaintCase> AllPaintCases() {
  std::vector<TPaintCase> cases;
  cases.push_back({"Idle",
                   [](std::size_t) { return BusyFrame(1, 0, 0, 0); },
                   LookOf(1),
                   {{kIdle, 0.0}, {kArriving, 0.0}},
                   {kBusy, kQueued, kServed, kAbandon, kTurnedAway}});
  cases.push_back({"LongQueue",
                   [](std::size_t shown) { return BusyFrame(3, 2, 57, shown); },
                   LookOf(3),
                   {{kBusy, 0.0}, {kIdle, 0.0}, {kQueued, 0.0}},
                   {kAbandon, kTurnedAway}});
  cases.push_back({"FullTurnedAway",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(2, 2, 4, shown);
                     f.Counters.TurnedAway = 3;
                     AddRecent(f, TReplayEventKind::TurnedAway, 99, f.Clock - 1.0);
                     return f;
                   },
                   LookOf(2, 6),
                   {{kTurnedAway, 0.0}, {kBusy, 0.0}},
                   {kIdle}});
  // Six minutes make 0.6 s at 10 minutes a second: gone by now.
  cases.push_back({"TurnedAwayLongAgo",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(2, 2, 4, shown);
                     AddRecent(f, TReplayEventKind::TurnedAway, 99, f.Clock - 6.5);
                     return f;
                   },
                   LookOf(2, 6),
                   {{kBusy, 0.0}},
                   {kTurnedAway}});
  cases.push_back({"Abandon",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(1, 1, 5, shown);
                     f.Counters.Abandoned = 2;
                     AddRecent(f, TReplayEventKind::Abandon, 77, f.Clock - 2.0);
                     return f;
                   },
                   LookOf(1),
                   {{kAbandon, 0.0}, {kQueued, 0.0}},
                   {kTurnedAway}});
  cases.push_back({"Departure",
                   [](std::size_t) {
                     TReplayFrame f = BusyFrame(2, 1, 0, 0);
                     AddRecent(f, TReplayEventKind::Departure, 55, f.Clock - 3.0, 2);
                     return f;
                   },
                   LookOf(2),
                   {{kServed, 0.9}},
                   {kAbandon, kTurnedAway}});
  cases.push_back({"FortyServers",
                   [](std::size_t shown) { return BusyFrame(40, 20, 12, shown); },
                   LookOf(40),
                   {{kBusy, 0.0}, {kIdle, 0.0}, {kQueued, 0.0}},
                   {}});
  // A projector's picture: larger fonts, the same parts.
  cases.push_back({"LongQueueLarge",
                   [](std::size_t shown) { return BusyFrame(3, 3, 80, shown); },
                   LookOf(3, 500),
                   {{kBusy, 0.0}, {kQueued, 0.0}, {kArriving, 0.0}},
                   {kIdle},
                   1600,
                   900});
  cases.push_back({"ThousandServersSmall",
                   [](std::size_t shown) { return BusyFrame(1000, 990, 3000, shown, 1e6); },
                   LookOf(1000),
                   {{kBusy, 0.0}, {kQueued, 0.0}},
                   {},
                   560,
                   320});
  return cases;
}

class PaintCases : public ::testing::TestWithParam<TPaintCase> {};

TEST_P(PaintCases, ShowsWhatTheFrameHolds) {
  const TPaintCase& c = GetParam();
  const TAnimationPainter painter;
  const QRectF area(0, 0, c.width, c.height);
  const TReplayFrame frame = c.frame(painter.QueueShown(area, c.look));
  const QImage image = Picture(painter, frame, c.look, c.width, c.height);
  if (const QByteArray prefix = qgetenv("CODALBA_PAINT_PNG"); !prefix.isEmpty()) {
    image.save(QString::fromLocal8Bit(prefix) + QString::fromLatin1(c.name) + QStringLiteral(".png"));
  }
  for (const auto& [colour, from] : c.present) {
    EXPECT_GT(PixelsOf(image, colour, from), 20) << std::hex << colour;
  }
  for (const QRgb colour : c.absent) EXPECT_EQ(PixelsOf(image, colour), 0) << std::hex << colour;
  // The same frame painted again is the same picture.
  EXPECT_EQ(Picture(painter, frame, c.look, c.width, c.height), image);
}

INSTANTIATE_TEST_SUITE_P(Animation, PaintCases, ::testing::ValuesIn(AllPaintCases()),
                         [](const ::testing::TestParamInfo<TPaintCase>& info) { return std::string(info.param.name); });

// The lane holds more places as it grows, one kept for "+n"; with a room
// limit that fits, exactly the limit's places.
TEST(AnimationPainter, QueueShownByWidthAndLimit) {
  const TAnimationPainter painter;
  std::size_t previous = 0;
  for (int width = 400; width <= 2000; width += 200) {
    const std::size_t shown = painter.QueueShown(QRectF(0, 0, width, 500), LookOf(1));
    EXPECT_GE(shown, previous) << width;
    previous = shown;
  }
  EXPECT_GE(painter.QueueShown(QRectF(0, 0, 1000, 600), LookOf(1)), 8U);
  EXPECT_GT(previous, 20U);
  struct Case {
    std::int32_t servers;
    std::int64_t capacity;
    std::size_t shown;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{2, 6, 4}, Case{3, 5, 2}, Case{1, 8, 7}}) {
    EXPECT_EQ(painter.QueueShown(QRectF(0, 0, 1000, 600), LookOf(c.servers, c.capacity)), c.shown) << c.capacity;
  }
  const std::size_t unlimited = painter.QueueShown(QRectF(0, 0, 1000, 600), LookOf(1));
  EXPECT_EQ(painter.QueueShown(QRectF(0, 0, 1000, 600), LookOf(1, 100000)), unlimited);
}

// A GIF has at most 256 colours: each of the picture's own comes through
// exact, and a painted frame stays close to itself.
TEST(AnimationPainter, PaletteCarriesThePictureIntoAGif) {
  const QVector<QRgb>& palette = TAnimationPainter::Palette();
  ASSERT_LE(palette.size(), 256);
  for (const QRgb c : {kIdle, kBusy, kQueued, kArriving, kServed, kAbandon, kTurnedAway}) {
    EXPECT_TRUE(palette.contains(c)) << std::hex << c;
  }
  const TAnimationPainter painter;
  const QImage image = Picture(painter, BusyFrame(3, 2, 57, 20), LookOf(3), 400, 300);
  TGifWriter writer(image.width(), image.height(), palette, 4);
  writer.Add(image);
  const QImage back = QImage::fromData(writer.Finish(), "gif").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), image.size());
  double squares = 0.0;
  int exact = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y);
      const QRgb b = back.pixel(x, y);
      if (palette.contains(a)) {
        EXPECT_EQ(b, a) << x << "," << y;
        ++exact;
      }
      const int dr = qRed(a) - qRed(b);
      const int dg = qGreen(a) - qGreen(b);
      const int db = qBlue(a) - qBlue(b);
      squares += dr * dr + dg * dg + db * db;
    }
  }
  EXPECT_GT(exact, image.width() * image.height() / 2);
  // An error of 10 levels a channel on average would be visible.
  EXPECT_LT(std::sqrt(squares / (3.0 * image.width() * image.height())), 10.0);
}

// The view paints what its frame holds, Grab at the widget's size.
TEST(AnimationView, GrabsItsFrame) {
  TAnimationView view;
  view.resize(700, 420);
  view.SetLook(LookOf(2));
  EXPECT_EQ(view.QueueShown(), TAnimationPainter().QueueShown(QRectF(0, 0, 700, 420), LookOf(2)));
  const QImage idle = view.Grab();
  EXPECT_EQ(idle.size(), QSize(700, 420));
  EXPECT_EQ(PixelsOf(idle, kBusy), 0);
  view.Frame() = BusyFrame(2, 2, 9, view.QueueShown());
  const QImage busy = view.Grab();
  EXPECT_GT(PixelsOf(busy, kBusy), 20);
  EXPECT_GT(PixelsOf(busy, kQueued), PixelsOf(idle, kQueued));
  EXPECT_LE(view.minimumWidth(), 700);
}

}  // namespace
