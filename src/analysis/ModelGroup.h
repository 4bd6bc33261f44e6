#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>

#include "analysis/ProblemText.h"
#include "core/run/RunSession.h"
#include "core/station/StationModel.h"

class QComboBox;
class QLabel;
class TButton;
class TEdit;

// The model the studies of "Analisi" run: what the main window's "Simula"
// runs, or a station of the user's making.
struct TAnalysisModel {
  TStationModel Model;
  std::int32_t Vehicles = 0;  // per replication
  // The window's engine, draws in thousandths; only for its M/M/1.
  bool Thousandths = true;
};

// "Modello": the queue for "Repliche", "Curva" and "Dimensionamento". λ,
// service time and vehicles come from the main window's fields (given as
// typed by `readInputs`) when made and when asked, never otherwise: what
// the user typed stays. Fields the study on show does not use are greyed.
class TModelGroup : public QGroupBox {
 public:
  TModelGroup(QWidget* parent, std::function<TRunInputTexts()> readInputs);

  TEdit* Lambda_TXT;
  TEdit* ServiceTime_TXT;
  TEdit* Vehicles_TXT;
  TEdit* Servers_TXT;
  TEdit* Capacity_TXT;
  QComboBox* ServiceLaw_CMB;
  TEdit* ServiceShape_TXT;
  QComboBox* ArrivalLaw_CMB;
  TEdit* ArrivalShape_TXT;
  TEdit* Patience_TXT;
  QComboBox* Draws_CMB;
  TButton* Reload_BTN;
  // Says, in thousandths, that λ, service time and vehicles are the main
  // window's.
  QLabel* Draws_LAB;

  // The entries of Draws_CMB; the law lists follow TLawKind's order.
  enum TDraws { Continuous = 0, Thousandths = 1 };
  // The study whose fields are on show: the curve has its own λ, the curve
  // and the sizing their own vehicles, the sizing tries its own servers; the
  // day has its own λ, servers and vehicles, and Poisson arrivals.
  enum TStudy { ForReplications, ForCurve, ForSizing, ForDay };
  void ShowFor(TStudy study);

  // Copies λ, service time and vehicles from the main window as typed.
  void TakeMainWindowInputs();
  // Reads every field the study on show uses (ShowFor); throws Exception
  // naming the first bad one. With draws in thousandths λ, service time and
  // vehicles are the main window's, read with its readers as "Simula" reads
  // them, and not copied here.
  TAnalysisModel Read() const;
  // The station as shown for the studies that always draw continuously
  // (the curve, the sizing). Draws in thousandths are refused rather than
  // quietly replaced: `study` names the study in the message, as in "la
  // curva".
  TStationModel ReadStation(const QString& study) const;
  // The same read as `as` reads it, whatever the tab on show, with its
  // vehicles: for a window of its own that draws continuously.
  TAnalysisModel ReadStationAs(TStudy as, const QString& study) const;
  // The model's fields with their labels, for the studies' messages.
  TFieldLabels Labels() const;

 private:
  TAnalysisModel Read(bool thousandths, TStudy study) const;
  void SetTips();
  void GreyOut();

  std::function<TRunInputTexts()> m_readInputs;
  TStudy m_study = ForReplications;
};
