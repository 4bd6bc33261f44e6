#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/CurveChart.h"
#include "analysis/StudyRunner.h"
#include "core/studies/Sweep.h"

class QChartView;
class QComboBox;
class QLabel;
class QProgressBar;
class QTableView;
class TButton;
class TEdit;
class TModelGroup;
class TSaveDialog;

// The points of a curve, one row each, for the measure on show, worded by
// CurveCell.
class TCurveModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void Clear();
  void Append(const TSweepPoint& point);
  void SetMeasure(TMeasure measure);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TSweepPoint> m_points;
  TMeasure m_measure = TMeasure::W;
};

// "Curva": the model of "Modello" over a range of λ, every point from the
// same seed, a chosen measure against ρ with its confidence band and the
// theory.
class TCurvePanel : public QWidget {
 public:
  TCurvePanel(QWidget* parent, TModelGroup* model);
  ~TCurvePanel() override;

  TEdit* From_TXT;
  TEdit* To_TXT;
  TEdit* Points_TXT;
  TEdit* Replications_TXT;
  TEdit* Vehicles_TXT;
  TEdit* Warmup_TXT;
  TEdit* Seed_TXT;
  QComboBox* Measure_CMB;
  TButton* Start_BTN;
  TButton* Cancel_BTN;
  TButton* Png_BTN;
  TButton* Svg_BTN;
  TButton* Tsv_BTN;
  // Keeps the curve on show to compare with the next, or lets it go.
  TButton* Keep_BTN;
  QProgressBar* Progress;
  QLabel* Status_LAB;
  QChartView* Chart;
  QTableView* Table;

  // The measures offered, in Measure_CMB's order.
  static const std::vector<TMeasure>& Measures();
  TMeasure SelectedMeasure() const;

  bool Running() const { return m_runner->Running(); }
  // Its studies' runner: Analisi cancels it when closed, tests hook it.
  TStudyRunner& Runner() { return *m_runner; }
  // The points on show: those that have arrived, then the sweep's result.
  const std::vector<TSweepPoint>& Points() const { return m_curve.Points; }
  const TSweepSettings& Settings() const { return m_curve.Settings; }
  // The curve kept to compare with, if any.
  const std::optional<TCurveData>& Kept() const { return m_kept; }
  const std::optional<TSweepResult>& Result() const { return m_result; }

  // Redraws the chart from the points on show.
  void Draw();

  // Called when a sweep has ended and its chart is drawn (benchmarks).
  std::function<void()> OnFinished;

 private:
  void SetTips();
  TSweepSettings ReadSettings();
  void Start();
  void PointArrived(const TSweepPoint& point);
  void Finished(TSweepResult result);
  void SaveChart(bool svg);
  void SaveTable();
  void KeepOrDrop();

  TModelGroup* m_modelGroup;
  TCurveModel* m_model;
  TSaveDialog* m_saveDialog;
  TCurveData m_curve;
  std::optional<TCurveData> m_kept;
  std::optional<TSweepResult> m_result;
  std::unique_ptr<TStudyRunner> m_runner;
};
