#include "MenuGE.h"

#include <QFile>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/AnalysisWindow.h"
#include "core/files/LineFileWriter.h"
#include "core/random/Random.h"
#include "core/run/Run.h"
#include "core/text/NumberText.h"
#include "toolkit/Application.h"

TMenuGEN* MenuGEN = nullptr;

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// Three decimals ("#.##0") or two ("#.#0").
QString NumberText(double value, int decimals) {
  char buffer[kMaxNumberText];
  const std::size_t length = FormatDecimals(buffer, value, decimals, FormatSettings);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}

// After the five result fields of the band (tab orders 0 to 4).
constexpr int kAnalisiTabOrder = 5;

}  // namespace

TMenuGEN::TMenuGEN() {
  SetCaption(QStringLiteral("Codalba - ing. Velandro"));
  SetClientSize(718, 480);
  SetFill(QColor::fromRgba(0xFF3C3C3C));

  Tabella_TXT = new TStringGrid(this, 0, kRunColumnCount);
  const auto column = [this](int index) {
    const TRunColumn& c = RunColumns[static_cast<std::size_t>(index)];
    return Tabella_TXT->AddColumn(QString::fromUtf8(c.Header.data(), static_cast<qsizetype>(c.Header.size())), c.Width);
  };
  veicolo_COL = column(0);
  Casuale_x_COL = column(1);
  T_lambda_COL = column(2);
  Tempo_arrivi_COL = column(3);
  Casuale_y_COL = column(4);
  T_mu_COL = column(5);
  Tempo_uscite_COL = column(6);
  Tempo_servizio_COL = column(7);

  barra = new TProgressBar(this, {0, 460, 718, 20});
  Layout_Superiore = new TLayout(this, {0, 0, 718, 61}, 2);
  Layout_Sotto = new TLayout(this, {0, 368, 718, 92}, 3);
  Align(barra, TAlignLayout::MostBottom);
  Align(Layout_Superiore, TAlignLayout::Top);
  Align(Layout_Sotto, TAlignLayout::Bottom);
  Align(Tabella_TXT, TAlignLayout::Client, {5, 5, 5, 5});

  Simula_BTN = new TButton(Layout_Superiore, {468, 8, 110, 45}, 0, QStringLiteral("Simula"));
  lambda_TXT = new TEdit(Layout_Superiore, {8, 32, 120, 22}, 1, QStringLiteral("15"));
  temposervizio_TXT = new TEdit(Layout_Superiore, {136, 32, 140, 22}, 2, QStringLiteral("2"));
  veicoli_TXT = new TEdit(Layout_Superiore, {284, 32, 170, 22}, 3, QStringLiteral("1000"));
  Salva_Tabella_BTN = new TButton(Layout_Superiore, {592, 8, 110, 45}, 4, QStringLiteral("Salva Tabella"));

  const bool readOnly = true;
  mu_TXT = new TEdit(Layout_Sotto, {176, 34, 80, 22}, 0, {}, readOnly);
  N_TXT = new TEdit(Layout_Sotto, {400, 34, 80, 22}, 1, {}, readOnly);
  ro_TXT = new TEdit(Layout_Sotto, {400, 6, 80, 22}, 2, {}, readOnly);
  T_TXT = new TEdit(Layout_Sotto, {400, 62, 80, 22}, 3, {}, readOnly);
  Tempo_Servizio_Medio_TXT = new TEdit(Layout_Sotto, {176, 6, 80, 22}, 4, {}, readOnly);

  lambda_LAB = new TLabel(lambda_TXT, {0, -23}, {120, 17}, QStringLiteral("Arrivi l'ora (lambda)"));
  temposervizio_LAB = new TLabel(temposervizio_TXT, {0, -23}, {140, 17}, QStringLiteral("Teampo di servizio [min]"));
  veicoli_LAB = new TLabel(veicoli_TXT, {0, -23}, {170, 17}, QStringLiteral("Numero di veicoli da simulare"));
  mu_LAB = new TLabel(mu_TXT, {-64, 1}, {60, 17}, QStringLiteral("mu [v/h]"));
  N_LAB = new TLabel(N_TXT, {-128, 1}, {124, 17}, QStringLiteral("Utenti nel sistema [v]"));
  ro_LAB = new TLabel(ro_TXT, {-136, 1}, {132, 17}, QStringLiteral("ro (Grado saturazione)"));
  T_LAB = new TLabel(T_TXT, {-188, 1}, {185, 17}, QStringLiteral("Tempo Servizio Medio - Little[m]"));
  Tempo_Servizio_Medio_LAB =
      new TLabel(Tempo_Servizio_Medio_TXT, {-168, 1}, {164, 17}, QStringLiteral("Tempo Servizio Medio [min]"));

  DialogoSalva = new TSaveDialog(this);
  DialogoSalva->DefaultExt = QStringLiteral("*.txt");
  DialogoSalva->Filter = QStringLiteral("File di testo semplice|*.txt");

  Simula_BTN->OnClick = [this](QObject* sender) { Simula_BTNClick(sender); };
  Salva_Tabella_BTN->OnClick = [this](QObject* sender) { Salva_Tabella_BTNClick(sender); };

  Analisi_BTN = new TButton(Layout_Sotto, {592, 8, 110, 45}, kAnalisiTabOrder, QStringLiteral("Analisi"));
  Analisi_BTN->setObjectName(QStringLiteral("Analisi_BTN"));
  Analisi_BTN->setAccessibleName(QStringLiteral("Analisi"));
  Analisi_BTN->setAccessibleDescription(
      QStringLiteral("Apre la finestra Analisi: grafici dell'ultima simulazione "
                     "confrontati con la teoria, e repliche"));
  Analisi_BTN->OnClick = [this](QObject* sender) { Analisi_BTNClick(sender); };
}

TMenuGEN::~TMenuGEN() = default;

TRunInputTexts TMenuGEN::InputTexts() const {
  return {Utf8(lambda_TXT->Text()), Utf8(temposervizio_TXT->Text()), Utf8(veicoli_TXT->Text())};
}

void TMenuGEN::Simula_BTNClick(QObject* /*Sender*/) {
  // A second run inside this one would mix two runs' rows in one table.
  const TSwitchedWhile running(Simula_BTN, &QWidget::setEnabled, false);
  const std::uint64_t thisRun = Session.BeginRun();
  // Hidden, the table costs no layout or repaint while it is cleared and
  // filled. Hidden first, so that the window is repainted once at the start
  // (when the bar is reset, below), not a second time in the run's first
  // event handling, where events would wait for it.
  std::optional<TSwitchedWhile> hidden(std::in_place, Tabella_TXT, &QWidget::setVisible, false);

  // The table starts afresh with its heading row.
  Tabella_TXT->SetRowCount(0);
  const std::int32_t heading = Tabella_TXT->RowCount();
  Tabella_TXT->SetRowCount(heading + 1);
  for (int c = 0; c < kRunColumnCount; ++c) Tabella_TXT->SetCells(c, heading, RunColumns[c].Heading);

  // The rates are fixed for the whole run.
  const double lam = TRunSession::ReadLambda(Utf8(lambda_TXT->Text()));
  const double meanService = TRunSession::ReadServiceTime(Utf8(temposervizio_TXT->Text()));
  TRun run(lam, meanService);

  // The vehicle count is read once: progress maximum, vehicles and divisor
  // of the mean stay the same even if the field is edited during the run.
  barra->SetValue(0.0F);
  const std::int32_t n = TRunSession::ReadVehicles(Utf8(veicoli_TXT->Text()));
  barra->SetMax(static_cast<float>(n));

  mu_TXT->SetText(NumberText(run.Mu(), 3));
  const std::uint64_t seed = RandomSource.Randomize();
  run.Start(RandomSource);
  // One row per vehicle; the window stays responsive between vehicles.
  TRowCells cells;
  run.Vehicles(n, [&](const TVehicleRow& vehicle, std::int64_t i) {
    const std::int32_t r = Tabella_TXT->RowCount();
    Tabella_TXT->SetRowCount(r + 1);
    cells.Take(vehicle, FormatSettings);
    for (int c = 0; c < kRunColumnCount; ++c) Tabella_TXT->SetCells(c, r, cells[c]);
    barra->SetValue(static_cast<float>(i));
    Application->ProcessMessages();
  });
  Session.CompleteRun(thisRun, TRunRecord{lam, meanService, n, seed});
  hidden.reset();  // the table is shown again

  Tempo_Servizio_Medio_TXT->SetText(NumberText(run.MeanTimeInSystem(n), 3));
  const TQueueFigures figures = run.SteadyStateFigures();
  ro_TXT->SetText(NumberText(figures.Rho, 3));
  N_TXT->SetText(NumberText(figures.N, 2));
  T_TXT->SetText(NumberText(figures.T, 3));
}

void TMenuGEN::Salva_Tabella_BTNClick(QObject* /*Sender*/) {
  if (!DialogoSalva->Execute()) return;
  // Row by row from the table to the file, so the table is never held twice.
  TLineFileWriter file(QFile::encodeName(DialogoSalva->FileName).toStdString());
  const std::int32_t rows = Tabella_TXT->RowCount();
  std::string line;
  for (std::int32_t r = 0; r < rows; ++r) {
    line = Tabella_TXT->Cells(0, r);
    for (int c = 1; c < Tabella_TXT->ColumnCount(); ++c) {
      line += '\t';
      line += Tabella_TXT->Cells(c, r);
    }
    file.Add(line);
  }
  file.Commit();
}

void TMenuGEN::Analisi_BTNClick(QObject* /*Sender*/) {
  if (!m_analysis) m_analysis = std::make_unique<TAnalysisWindow>(Session, [this] { return InputTexts(); });
  m_analysis->Open();
}
