#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/DayPresenter.h"
#include "analysis/StudyRunner.h"

class QChartView;
class QLabel;
class QProgressBar;
class QTableView;
class QTabWidget;
class TButton;
class TEdit;
class TModelGroup;
class TSaveDialog;

// A results table worded by a presenter's functions.
class TDayTableModel : public QAbstractTableModel {
 public:
  TDayTableModel(QObject* parent, int columns, std::function<QString(int)> heading, std::function<QString(int)> tip,
                 std::function<QString(std::size_t, int)> cell);

  void SetRows(int rows);

  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int m_rows = 0;
  int m_columns;
  std::function<QString(int)> m_heading;
  std::function<QString(int)> m_tip;
  std::function<QString(std::size_t, int)> m_cell;
};

// The periods as typed, three texts a row (start, λ, booths), edited in
// place; read back through the profile file's own reader.
class TDayProfileModel : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 3;
  using TRow = std::array<QString, kColumns>;

  explicit TDayProfileModel(QObject* parent);

  QString Text(int row, int column) const;
  void SetRows(std::vector<TRow> rows);
  void InsertRow(int row, TRow texts);
  void RemoveRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<TRow> m_rows;
};

// "Giornata": a day of periods, each with its λ and its booths, simulated
// day after day against the transient theory and the stationary one of each
// period; and, given a target, the fewest booths in each period.
class TDayPanel : public QWidget {
 public:
  TDayPanel(QWidget* parent, TModelGroup* model);
  ~TDayPanel() override;

  // The periods as typed: «Inizio» HH:MM, «λ [veicoli/h]», «Serventi».
  QTableView* Profile;
  TDayProfileModel* ProfileRows;
  TButton* AddRow_BTN;
  TButton* RemoveRow_BTN;
  TButton* Load_BTN;
  TButton* SaveProfile_BTN;
  TEdit* DayEnd_TXT;
  TEdit* Initial_TXT;
  TEdit* Days_TXT;
  TEdit* Seed_TXT;
  TEdit* Confidence_TXT;
  TEdit* Target_TXT;
  TButton* Start_BTN;
  TButton* Cancel_BTN;
  TButton* Png_BTN;
  TButton* Svg_BTN;
  TButton* Save_BTN;
  QProgressBar* Progress;
  QLabel* Status_LAB;
  QTabWidget* Charts;
  QChartView* Demand;
  QChartView* Queue;
  QChartView* Wait;
  QTabWidget* Tables;
  QTableView* Periods;
  QLabel* Staff_LAB;
  QTableView* Staff;

  bool Running() const { return m_runner->Running(); }
  // Its studies' runner: Analisi cancels it when closed, tests hook it.
  TStudyRunner& Runner() { return *m_runner; }
  const std::optional<TDayOutcome>& Result() const { return m_outcome; }

  // The table's periods, or the first refusal in Italian (throws Exception).
  std::vector<TDayPeriod> ReadPeriods() const;
  void SetPeriods(const std::vector<TDayPeriod>& periods);
  // What «Carica profilo…» and «Salva profilo…» do once a file is chosen.
  void LoadProfile(const QString& path);
  void SaveProfile(const QString& path) const;

  // Called when a day's results are on show (benchmarks).
  std::function<void()> OnFinished;

 private:
  void SetTips();
  TDayStudySettings ReadSettings(std::optional<TDayStaffTarget>& target);
  void Start();
  void Finished(TDayOutcome outcome);
  void DrawDemand();
  void ChooseProfile();
  void ChooseProfileFile();
  void SaveChart(bool svg);
  void SaveResults();

  TModelGroup* m_modelGroup;
  TDayTableModel* m_periods;
  TDayTableModel* m_staff;
  TSaveDialog* m_saveDialog;
  std::optional<TDayOutcome> m_outcome;
  std::unique_ptr<TStudyRunner> m_runner;
};
