#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/StudyRunner.h"
#include "core/run/RunSession.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/studies/Replications.h"
#include "core/studies/StationOutput.h"
#include "core/studies/StationStudy.h"

class QChartView;
class QComboBox;
class QLabel;
class QProgressBar;
class QTableView;
class QTabWidget;
class TButton;
class TEdit;
class TMeasuresModel;
class TModelGroup;
class TReplicationsModel;
class TSaveDialog;

// A replication study of the model in "Modello": R runs from streams of one
// seed, the confidence interval of the mean time in system after a warm-up
// (with continuous draws, of every measure), and whether the theory lies
// inside. With continuous draws the warm-up can be found from the data (and
// its Welch plot drawn), replications added until W is known to a chosen
// precision, or the interval made from batch means on one long run. The
// same core studies as the command-line program, on a worker thread, with
// progress and cancelling.
class TReplicationsPanel : public QWidget {
 public:
  TReplicationsPanel(QWidget* parent, TModelGroup* model);
  ~TReplicationsPanel() override;

  TEdit* Replications_TXT;
  TEdit* Seed_TXT;
  TEdit* Warmup_TXT;
  TEdit* Confidence_TXT;
  // "automatico" in Warmup_TXT finds K from the data.
  QComboBox* Method_CMB;  // TMethod's order
  TEdit* Precision_TXT;   // % of W's mean; empty: none
  TEdit* MaxReplications_TXT;
  TButton* Start_BTN;
  TButton* Cancel_BTN;
  TButton* Save_BTN;
  QProgressBar* Progress;
  QLabel* Inputs_LAB;
  QLabel* Estimate_LAB;
  QLabel* Verdict_LAB;
  // What the output analysis found: the warm-up, the batches, the precision.
  QLabel* Output_LAB;
  QTableView* Results;
  // Every measure of a study with continuous draws; hidden otherwise.
  QTableView* Measures;
  // Each replication's (or batch's) mean time in system, the interval and
  // the theory; and the Welch plot of an automatic warm-up.
  QTabWidget* Charts;
  QChartView* Chart;
  QChartView* Welch;

  enum TMethod { ByReplications = 0, ByBatchMeans = 1 };

  bool Running() const { return m_runner->Running(); }
  // Its studies' runner: Analisi cancels it when closed, tests hook it.
  TStudyRunner& Runner() { return *m_runner; }
  // The last study that ended (completed or cancelled), with its settings:
  // Result() with draws in thousandths, StationResult() with continuous ones.
  const std::optional<TStudyResult>& Result() const { return m_result; }
  const TStudySettings& Settings() const { return m_settings; }
  const std::optional<TStationStudyResult>& StationResult() const { return m_stationResult; }
  // The settings the records were made with: K and R as used.
  const TStationStudySettings& StationSettings() const { return m_stationSettings; }
  const TStationOutputSettings& OutputSettings() const { return m_outputSettings; }
  // What the output analysis of the last study with continuous draws found.
  const std::optional<TStationOutputReport>& OutputReport() const { return m_report; }

  // Called when a study has ended and its results are on show (tests).
  std::function<void()> OnFinished;

 private:
  struct TOutcome {
    std::optional<TStudyResult> Window;
    std::optional<TStationOutputResult> Station;
    TWelchPlot Welch;
    bool Cancelled = false;
  };

  // What applies with the model's draws and the method chosen; the rest is
  // greyed and not read.
  bool InThousandths() const;
  bool ByBatches() const;
  bool PrecisionApplies() const;
  void SetTips();
  // Reads the study's settings; true with continuous draws.
  bool ReadSettings();
  void Start();
  void Finished(TOutcome outcome);
  void FitLabels();
  void DrawWelch();
  void Save();

  TModelGroup* m_modelGroup;
  TReplicationsModel* m_model;
  TMeasuresModel* m_measures;
  TSaveDialog* m_saveDialog;
  TStudySettings m_settings;
  std::optional<TStudyResult> m_result;
  TStationStudySettings m_stationSettings;
  TStationOutputSettings m_outputSettings;
  std::optional<TStationStudyResult> m_stationResult;
  std::optional<TStationOutputReport> m_report;
  TWelchPlot m_welch;
  std::unique_ptr<TStudyRunner> m_runner;
};
