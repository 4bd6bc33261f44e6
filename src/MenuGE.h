#pragma once

#include <QObject>
#include <optional>

#include "core/Run.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/StringGrid.h"

// The main window: three inputs, two buttons, the simulation table, five
// result fields and a progress bar.
class TMenuGEN : public TForm {
 public:
  TMenuGEN();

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

  void Simula_BTNClick(QObject* Sender);
  void Salva_Tabella_BTNClick(QObject* Sender);
};

extern TMenuGEN* MenuGEN;

// The inputs and seed of the last run that completed without another run
// inside it, so that it can be repeated; empty before the first.
const std::optional<TRunRecord>& LastCompletedRun();
