#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/StudyRunner.h"
#include "core/studies/Sizing.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QTableView;
class TButton;
class TEdit;
class TModelGroup;
class TSaveDialog;

// The rows around the answer of a sizing: the target's measure, whether it
// is met, and every measure, worded by SizingCell.
class TSizingModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TSizingRow> rows, TSizingMeasure measure);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TSizingRow> m_rows;
  TSizingMeasure m_measure = TSizingMeasure::Wq;
};

// "Dimensionamento": the fewest servers for which the model of "Modello"
// meets a target, by exact theory and by simulation.
class TSizingPanel : public QWidget {
 public:
  TSizingPanel(QWidget* parent, TModelGroup* model);
  ~TSizingPanel() override;

  QComboBox* Target_CMB;
  TEdit* Limit_TXT;
  TEdit* Wait_TXT;
  TEdit* Replications_TXT;
  TEdit* Vehicles_TXT;
  TEdit* Warmup_TXT;
  TEdit* Seed_TXT;
  TEdit* MaxServers_TXT;
  TButton* Start_BTN;
  TButton* Cancel_BTN;
  TButton* Save_BTN;
  QProgressBar* Progress;
  QLabel* Answer_LAB;
  QTableView* Table;

  bool Running() const { return m_runner->Running(); }
  // Its studies' runner: Analisi cancels it when closed, tests hook it.
  TStudyRunner& Runner() { return *m_runner; }
  const std::optional<TSizingResult>& Result() const { return m_result; }
  const TSizingSettings& Settings() const { return m_settings; }

 private:
  void SetTips();
  TSizingSettings ReadSettings();
  void Start();
  void Finished(TSizingResult result);
  void Save();

  TModelGroup* m_modelGroup;
  TSizingModel* m_model;
  TSaveDialog* m_saveDialog;
  TSizingSettings m_settings;
  std::optional<TSizingResult> m_result;
  std::unique_ptr<TStudyRunner> m_runner;
};
