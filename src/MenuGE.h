#pragma once

#include <QObject>
#include <memory>

#include "core/run/RunSession.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Form.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/StringGrid.h"
#include "toolkit/SwitchedWhile.h"

class TAnalysisWindow;

// The main window: three inputs, two buttons, the simulation table, five
// result fields and a progress bar; and the button that opens "Analisi".
class TMenuGEN : public TForm {
 public:
  TMenuGEN();
  ~TMenuGEN() override;

  TStringGrid* Tabella_TXT;
  TStringColumn* veicolo_COL;
  TStringColumn* Casuale_x_COL;
  TStringColumn* Casuale_y_COL;
  TStringColumn* Tempo_arrivi_COL;
  TStringColumn* T_mu_COL;
  TStringColumn* Tempo_uscite_COL;
  TStringColumn* T_lambda_COL;
  TStringColumn* Tempo_servizio_COL;
  TLabel* lambda_LAB;
  TEdit* lambda_TXT;
  TEdit* temposervizio_TXT;
  TEdit* veicoli_TXT;
  TLabel* temposervizio_LAB;
  TLabel* veicoli_LAB;
  TButton* Simula_BTN;
  TProgressBar* barra;
  TLabel* mu_LAB;
  TEdit* mu_TXT;
  TEdit* Tempo_Servizio_Medio_TXT;
  TLabel* Tempo_Servizio_Medio_LAB;
  TEdit* ro_TXT;
  TLabel* ro_LAB;
  TEdit* N_TXT;
  TLabel* N_LAB;
  TEdit* T_TXT;
  TLabel* T_LAB;
  TLayout* Layout_Superiore;
  TLayout* Layout_Sotto;
  TButton* Salva_Tabella_BTN;
  TSaveDialog* DialogoSalva;

  // Bottom right, after the result fields in tab order.
  TButton* Analisi_BTN;
  // The runs of this window, for "Analisi": the last one that completed
  // without another run inside it, so that it can be repeated.
  TRunSession Session;

  void Simula_BTNClick(QObject* Sender);
  void Salva_Tabella_BTNClick(QObject* Sender);
  void Analisi_BTNClick(QObject* Sender);

  // The "Analisi" window, made on the button's first click; null before.
  TAnalysisWindow* AnalysisWindow() const { return m_analysis.get(); }

 private:
  TRunInputTexts InputTexts() const;

  // A top-level window of its own, not a child: a child would stay above
  // the main window, and the two are meant to be used side by side.
  std::unique_ptr<TAnalysisWindow> m_analysis;
};

extern TMenuGEN* MenuGEN;
