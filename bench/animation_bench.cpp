// The animation's picture on Qt's offscreen platform: the CPU time to paint
// one busy frame at 1000 x 600 (a queue past the lane's end, booths busy,
// vehicles leaving, turned away and giving up), and the heap allocations a
// frame makes once the painter exists (goal: none, for 60 frames a second
// without the allocator in the way).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>

#include "analysis/AnimationScene.h"
#include "animation_frames.h"
#include "core/text/NumberText.h"
#include "counting_allocator.h"
#include "toolkit/Application.h"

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Application->Initialize();
  FormatSettings.DecimalSeparator = U',';
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
