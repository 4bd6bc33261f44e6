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
#include <cmath>
#include <string>

#include "analysis/AnalysisText.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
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

// The measures shown beside the target, in kStationMeasureNames' order.
constexpr int kShownMeasures = kMeasureCount - 1;  // all but throughput
constexpr int kFixedColumns = 6;
constexpr int kColumns = kFixedColumns + kShownMeasures;

std::string Utf8(const QString& text) { return text.trimmed().toStdString(); }

QString MeasureName(int m) {
  const std::string_view name = kStationMeasureNames[static_cast<std::size_t>(m)];
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

bool IsShareTarget(TSizingMeasure m) { return m != TSizingMeasure::Wq && m != TSizingMeasure::W; }

QString TargetValueText(TSizingMeasure m, double value) {
  if (std::isnan(value)) return QStringLiteral("–");
  return DecimalsText(value, IsShareTarget(m) ? 4 : 3);
}

// The entries of the target list, TSizingMeasure's order.
QString TargetName(TSizingMeasure m) {
  switch (m) {
    case TSizingMeasure::Wq:
      return QStringLiteral("Wq");
    case TSizingMeasure::W:
      return QStringLiteral("W");
    case TSizingMeasure::PWaitOver:
      return QStringLiteral("P(attesa > t)");
    case TSizingMeasure::PBlock:
      return QStringLiteral("P_block");
    case TSizingMeasure::PAbandon:
      return QStringLiteral("P_abandon");
    case TSizingMeasure::Rho:
      break;
  }
  return QStringLiteral("rho");
}

QString YesNo(bool yes) { return yes ? QStringLiteral("sì") : QStringLiteral("no"); }

}  // namespace

void TSizingModel::SetRows(std::vector<TSizingRow> rows, TSizingTarget target) {
  beginResetModel();
  m_rows = std::move(rows);
  m_target = target;
  endResetModel();
}

int TSizingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TSizingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TSizingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount({}) || index.column() >= kColumns) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  const TSizingRow& r = m_rows[static_cast<std::size_t>(index.row())];
  const TStationEstimate& e = r.Target.Estimate;
  const TSizingMeasure t = m_target.Measure;
  switch (index.column()) {
    case 0:
      return CountText(r.Servers);
    case 1: {
      QString text = TargetValueText(t, e.Mean);
      if (!std::isnan(e.HalfWidth)) text += QStringLiteral(" ± ") + TargetValueText(t, e.HalfWidth);
      return text;
    }
    case 2:
      return TargetValueText(t, std::isnan(e.HalfWidth) ? e.Mean : e.Upper);
    case 3:
      return r.Growing ? QStringLiteral("nessuno stato stazionario") : TargetValueText(t, r.Target.Theory);
    case 4:
      return std::isnan(r.Target.Theory) || r.Target.Kind != TTheoryKind::Exact ? QStringLiteral("–")
                                                                                : YesNo(r.MeetsTheory);
    case 5:
      return YesNo(r.MeetsSimulation);
    default: {
      const int m = index.column() - kFixedColumns;
      const double mean = r.Measures[static_cast<std::size_t>(m)].Estimate.Mean;
      if (std::isnan(mean)) return QStringLiteral("–");
      return DecimalsText(mean, IsStationShare(m) ? 4 : 3);
    }
  }
}

QVariant TSizingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  const QString target = TargetName(m_target.Measure);
  switch (section) {
    case 0:
      return QStringLiteral("Serventi");
    case 1:
      return target + QStringLiteral(" simulato");
    case 2:
      return QStringLiteral("Estremo superiore (95 %)");
    case 3:
      return QStringLiteral("Teoria");
    case 4:
      return QStringLiteral("Basta (teoria)");
    case 5:
      return QStringLiteral("Basta (simulazione)");
    default:
      return MeasureName(section - kFixedColumns);
  }
}

TSizingPanel::TSizingPanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  Target_CMB =
      LabelledList(this, fields, 0, QStringLiteral("Obiettivo"),
                   {QStringLiteral("Wq ≤ x [min]"), QStringLiteral("W ≤ x [min]"), QStringLiteral("P(attesa > t) ≤ p"),
                    QStringLiteral("P_block ≤ p"), QStringLiteral("P_abandon ≤ p"), QStringLiteral("rho ≤ u")});
  // Never narrower than its longest entry. Measured, "P(attesa > t) ≤ p"
  // came out narrower than drawn ("≤" is from a fallback font) and lost "p".
  Target_CMB->setMinimumContentsLength(20);
  Target_CMB->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  Limit_TXT = LabelledField(this, fields, 1, QStringLiteral("Limite (x, p o u)"), QStringLiteral("1"), 180);
  Wait_TXT = LabelledField(this, fields, 2, QStringLiteral("Attesa t [min]"), QStringLiteral("5"), 180);
  Replications_TXT = LabelledField(this, fields, 3, QStringLiteral("Repliche"), QStringLiteral("10"), 180);
  Vehicles_TXT = LabelledField(this, fields, 4, QStringLiteral("Veicoli per replica"), QStringLiteral("10000"), 180);
  Warmup_TXT = LabelledField(this, fields, 5, QStringLiteral("Riscaldamento K [veicoli]"), QStringLiteral("500"), 180);
  Seed_TXT = LabelledField(this, fields, 6, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 180);
  MaxServers_TXT = LabelledField(this, fields, 7, QStringLiteral("Serventi al più"), QStringLiteral("100"), 180);
  fields->setColumnStretch(8, 1);
  const auto follow = [this] {
    Wait_TXT->setEnabled(static_cast<TSizingMeasure>(Target_CMB->currentIndex()) == TSizingMeasure::PWaitOver);
  };
  connect(Target_CMB, &QComboBox::currentIndexChanged, this, follow);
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

  Answer_LAB = new QLabel(QStringLiteral("Il numero di serventi del modello non conta: si provano 1, 2, 3… serventi "
                                         "finché l'obiettivo è rispettato, con confidenza 95 %."),
                          this);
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
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
}

TSizingPanel::~TSizingPanel() = default;

TSizingSettings TSizingPanel::ReadSettings() {
  // The model as shown, its servers replaced.
  const TStationModel model = m_modelGroup->ReadStation(QStringLiteral("il dimensionamento"));
  TSizingSettings s;
  s.Study.Model = model;
  s.Study.Confidence = 0.95;
  TSizingTarget& t = s.Target;
  t.Measure = static_cast<TSizingMeasure>(Target_CMB->currentIndex());
  t.Limit = StrToFloat(Utf8(Limit_TXT->Text()), FormatSettings);
  if (t.Measure == TSizingMeasure::PWaitOver) t.WaitMinutes = StrToFloat(Utf8(Wait_TXT->Text()), FormatSettings);
  ReadStudyFields(s.Study, Replications_TXT, Vehicles_TXT, Warmup_TXT);
  s.Study.Seed = ReadSeed(Seed_TXT);
  s.MaxServers = StrToInt(Utf8(MaxServers_TXT->Text()));
  using F = TSettingsField;
  TSettingsProblems problems = SizingProblems(s);
  // The table is sized for at most kMostServers: the form's range stands for
  // the core's "at least 1".
  std::erase_if(problems, [](const TSettingsProblem& p) { return p.Field == F::MaxServers; });
  if (s.MaxServers < 1 || s.MaxServers > kMostServers) {
    problems.push_back({F::MaxServers, TSettingsRule::InRange, 1.0, static_cast<double>(kMostServers)});
  }
  TFieldLabels labels = m_modelGroup->Labels();
  std::erase_if(labels, [](const TFieldLabel& l) { return l.Field == F::Vehicles; });
  labels.insert(labels.end(), {FieldLabel(F::TargetLimit, Limit_TXT), FieldLabel(F::TargetWaitMinutes, Wait_TXT),
                               FieldLabel(F::Replications, Replications_TXT), FieldLabel(F::Vehicles, Vehicles_TXT),
                               FieldLabel(F::Warmup, Warmup_TXT), FieldLabel(F::MaxServers, MaxServers_TXT)});
  RefuseFirstProblem(problems, labels);
  return s;
}

void TSizingPanel::Start() {
  if (Running()) return;
  const TSizingSettings settings = ReadSettings();
  m_settings = settings;
  m_result.reset();
  m_model->SetRows({}, settings.Target);
  Answer_LAB->setText(QStringLiteral("Dimensionamento in corso…"));
  Save_BTN->setEnabled(false);
  m_runner->Start([settings](const TStudyContext& study) { return RunSizing(settings, study.Progress, &study.Cancel); },
                  [this](TSizingResult result) { Finished(std::move(result)); }, [this] { Answer_LAB->clear(); });
}

void TSizingPanel::Finished(TSizingResult result) {
  m_result = std::move(result);
  m_model->SetRows(m_result->Rows, m_settings.Target);
  Table->resizeColumnsToContents();
  Save_BTN->setEnabled(true);
  ShowAnswer();
}

void TSizingPanel::ShowAnswer() {
  const TSizingResult& r = *m_result;
  const TSizingTarget& t = m_settings.Target;
  // The target as the user set it, with its wait and its unit.
  const QString name = t.Measure == TSizingMeasure::PWaitOver
                           ? QStringLiteral("P(attesa > ") + ShortText(t.WaitMinutes) + QStringLiteral(" min)")
                           : TargetName(t.Measure);
  const QString unit = IsShareTarget(t.Measure) ? QString() : QStringLiteral(" min");
  const QString limit = TargetValueText(t.Measure, t.Limit) + unit;
  const QString target = name + QStringLiteral(" ≤ ") + limit;
  QString text;
  if (r.Cancelled) text = QStringLiteral("Dimensionamento annullato: ciò che si è trovato finora. ");
  if (r.ServersSimulation) {
    const std::int32_t c = *r.ServersSimulation;
    text += QStringLiteral("Servono ") + CountText(c) +
            (c == 1 ? QStringLiteral(" servente") : QStringLiteral(" serventi")) + QStringLiteral(" perché sia ") +
            target + QStringLiteral(".");
    for (const TSizingRow& row : r.Rows) {
      if (row.Servers != c) continue;
      const TStationEstimate& e = row.Target.Estimate;
      if (!std::isnan(e.HalfWidth)) {
        text += QStringLiteral(" Con ") + CountText(c) + QStringLiteral(" la simulazione dà ") + name +
                QStringLiteral(" = ") + TargetValueText(t.Measure, e.Mean) + QStringLiteral(" ± ") +
                TargetValueText(t.Measure, e.HalfWidth) + unit +
                QStringLiteral(": anche l'estremo superiore dell'intervallo al 95 % sta entro il limite.");
      } else {
        text += QStringLiteral(
            " Con una sola replica non c'è intervallo: la risposta si basa sulla sola media ed è "
            "poco sicura.");
      }
    }
    if (c > 1) {
      text += QStringLiteral(" Con ") + CountText(c - 1) + QStringLiteral(" l'obiettivo non è rispettato.");
    }
  } else if (!r.Cancelled) {
    text += QStringLiteral("Nessun numero di serventi fino a ") + CountText(m_settings.MaxServers) +
            QStringLiteral(" rispetta ") + target +
            QStringLiteral(" nella simulazione (con l'estremo superiore dell'intervallo al 95 %).");
  }
  if (r.ServersTheory) {
    text += QStringLiteral(" La teoria esatta dice ") + CountText(*r.ServersTheory) + QStringLiteral(".");
    if (r.ServersSimulation && *r.ServersSimulation != *r.ServersTheory) {
      text += QStringLiteral(
          " La differenza viene dall'incertezza della simulazione o da un margine stretto: più "
          "repliche o più veicoli per replica la riducono; per costruire, vale la teoria.");
    } else if (r.ServersSimulation) {
      text += QStringLiteral(" Teoria e simulazione concordano: la risposta è sicura.");
    }
  } else {
    text += QStringLiteral(
        " Per questo modello la teoria non dà una risposta esatta: vale la simulazione, sicura "
        "quanto il suo intervallo (confidenza 95 %).");
  }
  Answer_LAB->setText(text.trimmed());
}

// The lines codalba-batch writes with --size-servers for the same sizing.
void TSizingPanel::Save() {
  if (!m_result.has_value() || !m_saveDialog->Execute()) return;
  TStringList lines;
  AddSizingSummary(lines, m_settings, *m_result, FormatSettings);
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
