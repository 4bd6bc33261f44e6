// The animation's picture on Qt's offscreen platform: the CPU time to paint
// one busy frame at 1000 x 600 (a queue past the lane's end, booths busy,
// vehicles leaving, turned away and giving up), and the heap allocations a
// frame makes once the painter exists (goal: none, for 60 frames a second
// without the allocator in the way); a GIF clip's cost per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>

#include "WidgetBenchmarkMain.h"
#include "analysis/AnimationScene.h"
#include "animation_frames.h"
#include "core/text/NumberText.h"
#include "counting_allocator.h"
#include "toolkit/Application.h"
#include "toolkit/GifWriter.h"

namespace {

void BM_PaintBusyFrame(benchmark::State& state) {
  const auto servers = static_cast<std::int32_t>(state.range(0));
  const TAnimationPainter painter;
  const TAnimationLook look = LookOf(servers);
  QImage image(1000, 600, QImage::Format_RGB32);
  QPainter p(&image);
  const QRectF area(image.rect());
  TReplayFrame frame = BusyFrame(servers, servers, 5000, painter.QueueShown(area, look));
  frame.Counters.Abandoned = 7;
  AddRecent(frame, TReplayEventKind::Departure, 40, frame.Clock - 1.0, 1);
  AddRecent(frame, TReplayEventKind::Abandon, 41, frame.Clock - 1.5);
  AddRecent(frame, TReplayEventKind::TurnedAway, 42, frame.Clock - 2.0);
  painter.Paint(p, area, frame, look);
  long allocations = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    // The clock moves: other numbers and positions each frame.
    frame.Clock += 0.01;
    allocations += AllocationsOf([&] { painter.Paint(p, area, frame, look); });
    ++frames;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
#ifndef CODALBA_COUNTS_ALLOCATIONS
  state.SetLabel("allocations not counted");
#endif
}
BENCHMARK(BM_PaintBusyFrame)->Arg(1)->Arg(4)->Arg(40)->Unit(benchmark::kMicrosecond);

// One frame of a GIF clip at the same size: mapped to the palette and
// compressed (the painting not included).
void BM_GifFrame(benchmark::State& state) {
  const TAnimationPainter painter;
  const TAnimationLook look = LookOf(4);
  QImage image(1000, 600, QImage::Format_RGB32);
  {
    QPainter p(&image);
    const QRectF area(image.rect());
    painter.Paint(p, area, BusyFrame(4, 4, 5000, painter.QueueShown(area, look)), look);
  }
  TGifWriter writer(image.width(), image.height(), TAnimationPainter::Palette(), 4);
  for (auto _ : state) writer.Add(image);
  state.counters["bytes_per_frame"] =
      static_cast<double>(writer.Finish().size()) / static_cast<double>(writer.Frames());
}
BENCHMARK(BM_GifFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWidgetBenchmarks(argc, argv, [] { FormatSettings.DecimalSeparator = U','; });
}
