#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "toolkit/Application.h"

// The main of a benchmark that needs widgets: Qt's offscreen platform unless
// another is set (QT_QPA_PLATFORM=xcb measures on an X server), the
// program's application object, then `setUp` and the benchmarks asked for.
inline int RunWidgetBenchmarks(int argc, char** argv, void (*setUp)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Application->Initialize();
  if (setUp != nullptr) setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
