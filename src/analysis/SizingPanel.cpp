/*
 * Runs the form that sizes the number of servers and shows the outcome as a sentence and a table.
 * Start reads the fields into settings, empties the previous outcome and hands the study to the
 * runner. Finished receives the result, fills the table model and enables saving, and Save writes
 * the same result as text lines. m_settings and m_result belong together: the answer and the saved
 * file are made from the settings the study was started with, not from what the fields hold later.
 */
#include "analysis/SizingPanel.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSizePolicy>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/SizingPresenter.h"
#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/reports/SweepSummary.h"
#include "core/studies/StudyRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

// The most servers the form lets a sizing try.
constexpr std::int32_t kMostServers = 1000;

}  // namespace

// Rows and measure change inside one model reset, because the headings depend on the measure as
// well as the cells. The reset makes attached views ask again for row count, headings and texts.
void TSizingModel::SetRows(std::vector<TSizingRow> rows, TSizingMeasure measure) {
  beginResetModel();
  m_rows = std::move(rows);
  m_measure = measure;
  endResetModel();
}

// The table is flat: a valid parent is a cell, and a cell has no children, so it reports 0 rows.
int TSizingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TSizingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSizingColumns; }

// Cells are worded on request by SizingCell and nothing is cached. The bounds are checked first,
// because the row indexes m_rows directly and the column selects an entry in the row's measures.
QVariant TSizingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount({}) || index.column() >= kSizingColumns) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  return SizingCell(m_rows[static_cast<std::size_t>(index.row())], m_measure, index.column());
}

// Sections outside the columns are refused here, since SizingHeading turns any number it does not
// know into a measure index by subtraction.
QVariant TSizingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kSizingColumns) return {};
  return SizingHeading(m_measure, section);
}

TSizingPanel::TSizingPanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  // The position of an entry is cast to TSizingMeasure in ReadSettings and in the lambda below, so
  // the entries must stay in the enumerators' order.
  Target_CMB =
      LabelledList(this, fields, 0, QStringLiteral("Obiettivo"),
                   {QStringLiteral("Wq ≤ x [min]"), QStringLiteral("W ≤ x [min]"), QStringLiteral("P(attesa > t) ≤ p"),
                    QStringLiteral("P_block ≤ p"), QStringLiteral("P_abandon ≤ p"), QStringLiteral("rho ≤ u"),
                    QStringLiteral("Lq_p95 ≤ n (coda)")});
  // Never narrower than its longest entry. Measured, "P(attesa > t) ≤ p"
  // came out narrower than drawn ("≤" is from a fallback font) and lost "p".
  Target_CMB->setMinimumContentsLength(20);
  // With Minimum the size hint is also the least width, so the layout cannot squeeze the list
  // below the contents length set above.
  Target_CMB->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  Limit_TXT = LabelledField(this, fields, 1, QStringLiteral("Limite (x, p, u o n)"), QStringLiteral("1"), 180);
  Wait_TXT = LabelledField(this, fields, 2, QStringLiteral("Attesa t [min]"), QStringLiteral("5"), 180);
  Replications_TXT = LabelledField(this, fields, 3, QStringLiteral("Repliche"), QStringLiteral("10"), 180);
  Vehicles_TXT = LabelledField(this, fields, 4, QStringLiteral("Veicoli per replica"), QStringLiteral("10000"), 180);
  Warmup_TXT = LabelledField(this, fields, 5, QStringLiteral("Riscaldamento K [veicoli]"), QStringLiteral("500"), 180);
  Seed_TXT = LabelledField(this, fields, 6, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 180);
  MaxServers_TXT = LabelledField(this, fields, 7, QStringLiteral("Serventi al più"), QStringLiteral("100"), 180);
  fields->setColumnStretch(8, 1);
  SetTips();
  // The wait t matters to one target alone, so its field is enabled for that target and greyed for
  // the others.
  const auto follow = [this] {
    Wait_TXT->setEnabled(static_cast<TSizingMeasure>(Target_CMB->currentIndex()) == TSizingMeasure::PWaitOver);
  };
  connect(Target_CMB, &QComboBox::currentIndexChanged, this, follow);
  // Called once by hand: the connection reports later changes, not the entry selected at
  // construction.
  follow();

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Save_BTN = NamedButton(this, QStringLiteral("Salva risultati…"));
  Save_BTN->setEnabled(false);
  Progress = StudyProgressBar(this, QStringLiteral("Avanzamento del dimensionamento"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Start_BTN);
  buttons->addWidget(Cancel_BTN);
  buttons->addWidget(Progress, 1);
  buttons->addWidget(Save_BTN);

  Answer_LAB = new QLabel(SizingIntroText(), this);
  Answer_LAB->setWordWrap(true);
  Answer_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Answer_LAB->setAccessibleName(QStringLiteral("Risposta"));

  m_model = new TSizingModel(this);
  Table = ResultsTable(this, m_model, QStringLiteral("Serventi intorno alla risposta"));
  Table->horizontalHeader()->setStretchLastSection(true);
  // Headings whole before the first answer comes.
  Table->resizeColumnsToContents();

  m_saveDialog = new TSaveDialog(this);
  m_saveDialog->Filter = QStringLiteral("Testo separato da tabulazioni|*.tsv");
  m_saveDialog->DefaultExt = QStringLiteral("*.tsv");

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(Answer_LAB);
  layout->addWidget(Table, 1);

  Start_BTN->OnClick = [this](QObject*) { Start(); };
  Save_BTN->OnClick = [this](QObject*) { Save(); };
  // The runner is given both buttons and the progress bar, so it can be made only once they exist.
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
}

// Members are destroyed in reverse order of declaration, so m_runner goes first, while m_settings
// and m_result, which its callbacks use, are still alive. The child widgets go later still, with
// the QWidget base.
TSizingPanel::~TSizingPanel() = default;

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TSizingPanel::SetTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {Target_CMB,
       "La condizione da rispettare con il minor numero di serventi: l'attesa media in coda Wq o il tempo medio nel "
       "sistema W al più x minuti; la quota di veicoli che aspetta più di t minuti, che trova il sistema pieno o "
       "che se ne va al più p; l'occupazione ρ al più u; i veicoli in coda al più n per il 95 % del tempo."},
      {Limit_TXT,
       "Il limite dell'obiettivo: x in minuti, n in veicoli, non negativi; p e u quote da 0 a 1 (0,1 è uno su "
       "dieci)."},
      {Wait_TXT, "Solo per P(attesa > t): l'attesa in coda t [min], non negativa."},
      {Replications_TXT, "Quante repliche per ogni numero di serventi provato: un intero da 1 in su."},
      {Vehicles_TXT,
       "Quanti veicoli arrivano in ogni replica: un intero da 1 in su. Vale per il dimensionamento; «Veicoli per "
       "replica (Repliche)» del riquadro «Modello» vale per «Repliche»."},
      {Warmup_TXT,
       "I primi K veicoli di ogni replica, lasciati fuori dalle medie perché la coda parte vuota [veicoli]: un "
       "intero da 0 ai veicoli per replica meno 1."},
      {Seed_TXT,
       "Il seme dei numeri casuali, lo stesso per ogni numero di serventi: un intero da 0 a 18446744073709551615; "
       "vuoto: uno nuovo."},
      {MaxServers_TXT, "Il numero più grande di serventi provato (non oltre la capacità): un intero da 1 a 1000."},
  };
  // The tips are narrow literals with accented letters and symbols, hence the explicit decoding
  // from UTF-8.
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

// Builds the settings in three steps: read the fields, collect the problems of the whole set, then
// pass them on with labels that tie each setting to its widget. It changes no member of the panel,
// so Start can call it before touching the result on show.
TSizingSettings TSizingPanel::ReadSettings() {
  // The model as shown, its servers replaced.
  const TStationModel model = m_modelGroup->ReadStation(QStringLiteral("il dimensionamento"));
  TSizingSettings s;
  s.Study.Model = model;
  // Fixed, not a field of the form: the headings and answers of SizingPresenter say 95 % in words
  // and must change with it.
  s.Study.Confidence = 0.95;
  TSizingTarget& t = s.Target;
  t.Measure = static_cast<TSizingMeasure>(Target_CMB->currentIndex());
  t.Limit = ReadDecimal(Limit_TXT);
  // Read for this target alone, so that text left in the disabled field plays no part in the other
  // sizings. For those WaitMinutes keeps its initial value.
  if (t.Measure == TSizingMeasure::PWaitOver) t.WaitMinutes = ReadDecimal(Wait_TXT);
  ReadStudyFields(s.Study, Replications_TXT, Vehicles_TXT, Warmup_TXT);
  s.Study.Seed = ReadSeed(Seed_TXT);
  s.MaxServers = ReadWhole(MaxServers_TXT);
  using F = TSettingsField;
  TSettingsProblems problems = SizingProblems(s);
  // The table is sized for at most kMostServers: the form's range stands for
  // the core's "at least 1".
  std::erase_if(problems, [](const TSettingsProblem& p) { return p.Field == F::MaxServers; });
  // Both ends are allowed: 1 and 1000 pass, while 0 and 1001 each add a problem carrying the
  // bounds 1 and 1000.
  if (s.MaxServers < 1 || s.MaxServers > kMostServers) {
    problems.push_back({F::MaxServers, TSettingsRule::InRange, 1.0, static_cast<double>(kMostServers)});
  }
  TFieldLabels labels = m_modelGroup->Labels();
  // This form has its own vehicles field. The model group's label for the same setting is removed
  // before ours is added, so that a problem with Vehicles points to the field read here.
  std::erase_if(labels, [](const TFieldLabel& l) { return l.Field == F::Vehicles; });
  labels.insert(labels.end(), {FieldLabel(F::TargetLimit, Limit_TXT), FieldLabel(F::TargetWaitMinutes, Wait_TXT),
                               FieldLabel(F::Replications, Replications_TXT), FieldLabel(F::Vehicles, Vehicles_TXT),
                               FieldLabel(F::Warmup, Warmup_TXT), FieldLabel(F::MaxServers, MaxServers_TXT)});
  RefuseFirstProblem(problems, labels);
  return s;
}

void TSizingPanel::Start() {
  if (Running()) return;
  // Read into a local before anything is cleared: if reading throws, the previous settings, answer
  // and table stay as they were.
  const TSizingSettings settings = ReadSettings();
  m_settings = settings;
  m_result.reset();
  // Passing the new measure with no rows already switches the headings to the new target while the
  // study runs.
  m_model->SetRows({}, settings.Target.Measure);
  Answer_LAB->setText(SizingRunningText());
  Save_BTN->setEnabled(false);
  // The study works on its own copy of the settings and reads neither widgets nor members. The
  // second callback takes the result; the third just blanks the answer, leaving the table empty
  // and saving disabled.
  m_runner->Start([settings](const TStudyContext& study) { return RunSizing(settings, study.Progress, &study.Cancel); },
                  [this](TSizingResult result) { Finished(std::move(result)); }, [this] { Answer_LAB->clear(); });
}

// The result is moved into the member first, and the table and answer are then made from the
// member. Cancelled is not examined here: a partial result is shown and can be saved like a full
// one, and SizingAnswer puts the cancellation into words.
void TSizingPanel::Finished(TSizingResult result) {
  m_result = std::move(result);
  m_model->SetRows(m_result->Rows, m_settings.Target.Measure);
  Table->resizeColumnsToContents();
  Save_BTN->setEnabled(true);
  Answer_LAB->setText(SizingAnswer(m_settings, *m_result));
}

// The lines codalba-batch writes with --size-servers for the same sizing.
void TSizingPanel::Save() {
  // The result is tested before the dialog, so without one no file name is asked for.
  if (!m_result.has_value() || !m_saveDialog->Execute()) return;
  TStringList lines;
  AddSizingSummary(lines, m_settings, *m_result, FormatSettings);
  // encodeName gives the name in the bytes the platform's file functions expect, so accented paths
  // survive the change to std::string.
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
