// The animation's picture from frames made by hand: what must show in each
// (by the colours of its parts), how many waiting vehicles the lane holds,
// the palette a GIF is made with, and the view.
//
// CODALBA_PAINT_PNG=/tmp/paint- saves each case's picture as
// /tmp/paint-<case>.png, to be looked at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtGlobal>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnimationScene.h"
#include "animation_frames.h"
#include "core/replay/Replay.h"
#include "core/station/StationModel.h"
#include "toolkit/GifWriter.h"

namespace {

using namespace AnimationColour;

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
               int width = kWidth, int height = kHeight, double dpr = 1.0) {
  QImage image(static_cast<int>(width * dpr), static_cast<int>(height * dpr), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  QPainter p(&image);
  painter.Paint(p, QRectF(0, 0, width, height), frame, look);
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
  double dpr = 1.0;
};

std::vector<TPaintCase> AllPaintCases() {
  std::vector<TPaintCase> cases;
  cases.push_back({"Idle",
                   [](std::size_t) { return BusyFrame(1, 0, 0, 0); },
                   LookOf(1),
                   {{Idle, 0.0}, {Arriving, 0.0}},
                   {Busy, Queued, Served, Abandon, TurnedAway}});
  cases.push_back({"LongQueue",
                   [](std::size_t shown) { return BusyFrame(3, 2, 57, shown); },
                   LookOf(3),
                   {{Busy, 0.0}, {Idle, 0.0}, {Queued, 0.0}},
                   {Abandon, TurnedAway}});
  cases.push_back({"FullTurnedAway",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(2, 2, 4, shown);
                     f.Counters.TurnedAway = 3;
                     AddRecent(f, TReplayEventKind::TurnedAway, 99, f.Clock - 1.0);
                     return f;
                   },
                   LookOf(2, 6),
                   {{TurnedAway, 0.0}, {Busy, 0.0}},
                   {Idle}});
  // Six minutes make 0.6 s at 10 minutes a second: gone by now.
  cases.push_back({"TurnedAwayLongAgo",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(2, 2, 4, shown);
                     AddRecent(f, TReplayEventKind::TurnedAway, 99, f.Clock - 6.5);
                     return f;
                   },
                   LookOf(2, 6),
                   {{Busy, 0.0}},
                   {TurnedAway}});
  cases.push_back({"Abandon",
                   [](std::size_t shown) {
                     TReplayFrame f = BusyFrame(1, 1, 5, shown);
                     f.Counters.Abandoned = 2;
                     AddRecent(f, TReplayEventKind::Abandon, 77, f.Clock - 2.0);
                     return f;
                   },
                   LookOf(1),
                   {{Abandon, 0.0}, {Queued, 0.0}},
                   {TurnedAway}});
  cases.push_back({"Departure",
                   [](std::size_t) {
                     TReplayFrame f = BusyFrame(2, 1, 0, 0);
                     AddRecent(f, TReplayEventKind::Departure, 55, f.Clock - 3.0, 2);
                     return f;
                   },
                   LookOf(2),
                   {{Served, 0.9}},
                   {Abandon, TurnedAway}});
  cases.push_back({"FortyServers",
                   [](std::size_t shown) { return BusyFrame(40, 20, 12, shown); },
                   LookOf(40),
                   {{Busy, 0.0}, {Idle, 0.0}, {Queued, 0.0}},
                   {}});
  // A projector's picture: larger fonts, the same parts.
  cases.push_back({"LongQueueLarge",
                   [](std::size_t shown) { return BusyFrame(3, 3, 80, shown); },
                   LookOf(3, 500),
                   {{Busy, 0.0}, {Queued, 0.0}, {Arriving, 0.0}},
                   {Idle},
                   1600,
                   900});
  cases.push_back({"ThousandServersSmall",
                   [](std::size_t shown) { return BusyFrame(1000, 990, 3000, shown, 1e6); },
                   LookOf(1000),
                   {{Busy, 0.0}, {Queued, 0.0}},
                   {},
                   560,
                   320});
  // A screen of twice the pixels: text as sharp as they allow.
  cases.push_back({"TwiceThePixels",
                   [](std::size_t shown) { return BusyFrame(2, 1, 9, shown); },
                   LookOf(2),
                   {{Busy, 0.0}, {Idle, 0.0}, {Queued, 0.0}},
                   {},
                   700,
                   420,
                   2.0});
  // Before the window's layout: nothing to see, nothing to break.
  cases.push_back(
      {"Tiny", [](std::size_t shown) { return BusyFrame(4, 4, 30, shown); }, LookOf(4, 10), {}, {}, 40, 30});
  return cases;
}

class PaintCases : public ::testing::TestWithParam<TPaintCase> {};

TEST_P(PaintCases, ShowsWhatTheFrameHolds) {
  const TPaintCase& c = GetParam();
  const TAnimationPainter painter;
  const QRectF area(0, 0, c.width, c.height);
  const TReplayFrame frame = c.frame(painter.QueueShown(area, c.look));
  const QImage image = Picture(painter, frame, c.look, c.width, c.height, c.dpr);
  if (const QByteArray prefix = qgetenv("CODALBA_PAINT_PNG"); !prefix.isEmpty()) {
    image.save(QString::fromLocal8Bit(prefix) + QString::fromLatin1(c.name) + QStringLiteral(".png"));
  }
  for (const auto& [colour, from] : c.present) {
    EXPECT_GT(PixelsOf(image, colour, from), 20) << std::hex << colour;
  }
  for (const QRgb colour : c.absent) EXPECT_EQ(PixelsOf(image, colour), 0) << std::hex << colour;
  // The same frame painted again is the same picture.
  EXPECT_EQ(Picture(painter, frame, c.look, c.width, c.height, c.dpr), image);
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
  for (const QRgb c : {Idle, Busy, Queued, Arriving, Served, Abandon, TurnedAway}) {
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

// Frames of a real replay, a full station whose vehicles give up and are
// turned away: busy booths, the queue and a turn-away just done all show.
TEST(AnimationPainter, PaintsAReplayEventByEvent) {
  TStationModel model;
  model.Lambda = 150.0;
  model.MeanServiceMinutes = 2.0;
  model.Servers = 3;
  model.Capacity = 6;
  model.MeanPatienceMinutes = 3.0;
  const TReplaySource source = TReplaySource::FromStation(model, 400, 7);
  TReplay replay(source);
  const TAnimationPainter painter;
  TAnimationLook look = LookOf(3, 6);
  look.MinutesPerSecond = 5.0;
  const QRectF area(0, 0, 800, 480);
  const std::size_t shown = painter.QueueShown(area, look);
  TReplayFrame frame;
  int turnedAway = 0;
  int checked = 0;
  for (int step = 0; replay.StepForward(); ++step) {
    const bool justTurnedAway = replay.LastEvent()->Kind == TReplayEventKind::TurnedAway;
    if (step % 37 != 0 && !(justTurnedAway && turnedAway < 3)) continue;
    replay.Frame(frame, shown);
    const QImage image = Picture(painter, frame, look, 800, 480);
    ++checked;
    EXPECT_EQ(PixelsOf(image, Busy) > 0, frame.Counters.Busy > 0) << "event " << step;
    if (frame.Counters.Waiting > 0) {
      EXPECT_GT(PixelsOf(image, Queued), 0) << "event " << step;
    }
    if (justTurnedAway) {
      ++turnedAway;
      EXPECT_GT(PixelsOf(image, TurnedAway), 0) << "event " << step;
      if (const QByteArray prefix = qgetenv("CODALBA_PAINT_PNG"); !prefix.isEmpty() && turnedAway == 3) {
        image.save(QString::fromLocal8Bit(prefix) + QStringLiteral("Replay.png"));
      }
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_GE(turnedAway, 3);
}

// A clip as the window exports it: the view grabbed as the clock moves,
// each frame into the GIF. Read back, the frames show the queue moving.
TEST(AnimationView, ClipAsGif) {
  TStationModel model;
  model.Lambda = 40.0;
  model.Servers = 1;
  const TReplaySource source = TReplaySource::FromStation(model, 200, 3);
  TReplay replay(source);
  TAnimationView view;
  view.resize(560, 320);
  TAnimationLook look = LookOf(1);
  look.MinutesPerSecond = 2.0;
  view.SetLook(look);
  constexpr int kFrames = 12;
  TGifWriter writer(560, 320, TAnimationPainter::Palette(), 10);
  for (int f = 0; f < kFrames; ++f) {
    replay.SeekTime(20.0 + 0.2 * f);
    replay.Frame(view.Frame(), view.QueueShown());
    writer.Add(view.Grab());
  }
  QByteArray bytes = writer.Finish();
  if (const QByteArray prefix = qgetenv("CODALBA_PAINT_PNG"); !prefix.isEmpty()) {
    QFile file(QString::fromLocal8Bit(prefix) + QStringLiteral("clip.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "gif");
  EXPECT_EQ(reader.imageCount(), kFrames);
  QImage previous;
  int changes = 0;
  for (int f = 0; f < kFrames; ++f) {
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(560, 320)) << f;
    if (const QByteArray prefix = qgetenv("CODALBA_PAINT_PNG"); !prefix.isEmpty() && f % 6 == 5) {
      image.save(QString::fromLocal8Bit(prefix) + QStringLiteral("clip-%1.png").arg(f));
    }
    changes += (f > 0 && image != previous) ? 1 : 0;
    previous = image;
  }
  EXPECT_EQ(changes, kFrames - 1);
}

// The view paints what its frame holds, Grab at the widget's size.
TEST(AnimationView, GrabsItsFrame) {
  TAnimationView view;
  view.resize(700, 420);
  view.SetLook(LookOf(2));
  EXPECT_EQ(view.QueueShown(), TAnimationPainter().QueueShown(QRectF(0, 0, 700, 420), LookOf(2)));
  const QImage idle = view.Grab();
  EXPECT_EQ(idle.size(), QSize(700, 420));
  EXPECT_EQ(PixelsOf(idle, Busy), 0);
  view.Frame() = BusyFrame(2, 2, 9, view.QueueShown());
  const QImage busy = view.Grab();
  EXPECT_GT(PixelsOf(busy, Busy), 20);
  EXPECT_GT(PixelsOf(busy, Queued), PixelsOf(idle, Queued));
  EXPECT_LE(view.minimumWidth(), 700);
}

}  // namespace
