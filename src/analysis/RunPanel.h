#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "analysis/Worker.h"
#include "core/run/RunAnalysis.h"

class QChartView;
class QLabel;
class QTableView;
class TButton;
class TFiguresModel;
class TSaveDialog;

// The last completed run against theory: four charts, each savable as PNG
// and SVG, and the figures table. The run is repeated from its seed on a
// worker thread; nothing is read from the main window's table.
class TRunPanel : public QWidget {
 public:
  explicit TRunPanel(QWidget* parent);

  // Analyses `run` unless it is the one shown or being analysed; empty
  // clears the panel.
  void ShowRun(const std::optional<TRunRecord>& run);

  // The analysis on show, once the worker has delivered it.
  const std::optional<TRunAnalysis>& Analysis() const { return m_analysis; }
  bool Busy() const { return m_worker.Running(); }

  static constexpr int kCharts = 4;
  QChartView* Chart(int index) const { return m_views[static_cast<std::size_t>(index)]; }
  QTableView* Figures() const { return m_figures; }
  // Which run is on show, or why it cannot be compared with theory.
  QLabel* Heading() const { return m_heading; }

  // Called each time an analysis has been put on show (tests, benchmarks).
  std::function<void()> OnShown;

 private:
  void Shown(TRunAnalysis analysis);
  void ShowFigures(const TRunAnalysis& a);
  void SaveChart(int index, bool svg);

  QLabel* m_heading;
  std::array<QChartView*, kCharts> m_views{};
  QTableView* m_figures;
  TFiguresModel* m_figuresModel;
  QLabel* m_little;
  TSaveDialog* m_saveDialog;
  std::optional<TRunRecord> m_wanted;
  std::optional<TRunAnalysis> m_analysis;
  TWorker<std::optional<TRunAnalysis>> m_worker{this};
};
