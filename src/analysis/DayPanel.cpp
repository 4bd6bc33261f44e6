/*
 * Builds the "Giornata" tab and carries a day from typed rows to charts, tables and files. The
 * period table holds raw text, and ReadPeriods turns it into periods for drawing, saving a profile
 * and starting a study, so they share one set of rules and refusals. Start gathers the settings
 * and hands the runner a job that works on copies; the job's outcome comes back through Finished.
 * Finished stores it in m_outcome, which the two result tables, their headings and SaveResults
 * read, so it has to be in place before the table models are given rows. Input refusals travel as
 * exceptions with Italian texts.
 */
#include "analysis/DayPanel.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "analysis/AnalysisText.h"
#include "analysis/DayCharts.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/RunCharts.h"
#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/reports/DaySummary.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Help.h"

namespace {

// The constructor tries this file first and falls back on DefaultPeriods when it is not found or
// not accepted.
const QString kExampleProfile = QStringLiteral("casello-feriale.tsv");
// The cap goes both to the staffing search and to the summary saved from it; the two must agree,
// or the file would describe another search.
constexpr int kMostStaffServers = 100;
const QString kTsvFilter = QStringLiteral("Testo separato da tabulazioni|*.tsv");

// Without the example file: a morning peak, a quiet noon, an evening peak.
std::vector<TDayPeriod> DefaultPeriods() {
  // Each entry is start, end, λ and booths, with times in minutes from midnight: 7 * 60.0 = 420 is
  // 07:00. Each end equals the next start, as the table stores starts alone.
  return {{7 * 60.0, 9 * 60.0, 90.0, 4}, {9 * 60.0, 17 * 60.0, 40.0, 2}, {17 * 60.0, 19 * 60.0, 80.0, 3}};
}

// Qt texts are UTF-16, while the parsers and exceptions used here take UTF-8 narrow strings.
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The thousandths of each of `phases` studies run one after the other, on
// one bar.
TStudyProgress Phase(const TStudyProgress& progress, int phase, int phases) {
  // An empty callback stays empty, so a study that tests its callback sees that there is none.
  // Otherwise the returned function keeps its own copy of it, since the reference may be gone by
  // the time it is called.
  if (!progress) return {};
  return [progress, phase, phases](std::int64_t done, std::int64_t total) {
    // With phase 1 of 2 and 50 of 200 done, the share is 250 and the bar gets 1250 of 2000. A
    // total of zero counts as a finished phase, which also avoids dividing by zero; the cap keeps
    // a phase from running into the next one's stretch.
    const std::int64_t share = total > 0 ? std::min<std::int64_t>(1000, done * 1000 / total) : 1000;
    progress(phase * 1000 + share, phases * 1000);
  };
}

}  // namespace

// The model holds no results, only a row count and the functions that word them. Cells are fetched
// when a view asks, so whatever the functions read must outlive the model's use and match the row
// count.
TDayTableModel::TDayTableModel(QObject* parent, int columns, std::function<QString(int)> heading,
                               std::function<QString(int)> tip, std::function<QString(std::size_t, int)> cell)
    : QAbstractTableModel(parent),
      m_columns(columns),
      m_heading(std::move(heading)),
      m_tip(std::move(tip)),
      m_cell(std::move(cell)) {}

// Call it after the data behind the cell function has changed, even if the count is the same: the
// reset is what makes the views ask for everything again.
void TDayTableModel::SetRows(int rows) {
  beginResetModel();
  m_rows = rows;
  endResetModel();
}

// A valid parent means a cell, and cells of a flat table have no children, so both counts are then
// 0.
int TDayTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int TDayTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant TDayTableModel::data(const QModelIndex& index, int role) const {
  // This bound also protects the cell function: while m_rows is 0 it is not called at all, so it
  // may assume that its data exist.
  if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  return m_cell(static_cast<std::size_t>(index.row()), index.column());
}

QVariant TDayTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_columns) return {};
  if (role == Qt::DisplayRole) return m_heading(section);
  // The tip function is optional; calling an empty std::function would throw.
  if (role == Qt::ToolTipRole && m_tip) return m_tip(section);
  return {};
}

TDayProfileModel::TDayProfileModel(QObject* parent) : QAbstractTableModel(parent) {}

// There is no range check, so the row must be below rowCount() and the column below kColumns.
QString TDayProfileModel::Text(int row, int column) const {
  return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// A reset emits neither dataChanged nor rowsInserted, the signals the panel listens to, so whoever
// calls this must redraw the demand chart itself, as SetPeriods does.
void TDayProfileModel::SetRows(std::vector<TRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// The row may run from 0 to rowCount(), the latter appending. The vector changes between the begin
// and end calls, so slots on rowsInserted already read the new row.
void TDayProfileModel::InsertRow(int row, TRow texts) {
  beginInsertRows({}, row, row);
  m_rows.insert(m_rows.begin() + row, std::move(texts));
  endInsertRows();
}

// The row must exist, as erase at the end of the vector is undefined; the button's handler checks
// this first.
void TDayProfileModel::RemoveRow(int row) {
  beginRemoveRows({}, row, row);
  m_rows.erase(m_rows.begin() + row);
  endRemoveRows();
}

int TDayProfileModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TDayProfileModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TDayProfileModel::data(const QModelIndex& index, int role) const {
  // Display and edit roles give the same text, so an editor opens on exactly what was typed.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return Text(index.row(), index.column());
}

// Any text is accepted, even one that is no hour or number; it is judged when ReadPeriods next
// reads the table. The signal makes the panel try to redraw the demand chart.
bool TDayProfileModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())] = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QVariant TDayProfileModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1 for the reader, while the model counts from 0.
  if (orientation == Qt::Vertical) return section + 1;
  static const std::array<QString, kColumns> headings = {QStringLiteral("Inizio"), QStringLiteral("λ [veicoli/h]"),
                                                         QStringLiteral("Serventi")};
  return section >= 0 && section < kColumns ? headings[static_cast<std::size_t>(section)] : QVariant();
}

// Without the editable flag the view would not open an editor and setData would not be reached
// from the table.
Qt::ItemFlags TDayProfileModel::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractTableModel::flags(index) | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// The widgets are children of the panel, so Qt deletes them with it. The model group is only
// pointed to and is read at each start, so it must live as long as a study can be started.
TDayPanel::TDayPanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  ProfileRows = new TDayProfileModel(this);
  Profile = new QTableView(this);
  Profile->setModel(ProfileRows);
  Profile->setAccessibleName(QStringLiteral("Periodi della giornata"));
  Profile->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The same 21 pixels enter the maximum height set below, 5 * 21 = 105 plus the header and a
  // margin of 4, so the two must change together.
  Profile->verticalHeader()->setDefaultSectionSize(21);
  Profile->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Tab then moves on to the next control instead of walking through the cells.
  Profile->setTabKeyNavigation(false);
  Profile->setMinimumWidth(260);
  // Five rows in sight; more scroll.
  Profile->setMaximumHeight(Profile->horizontalHeader()->sizeHint().height() + 5 * 21 + 4);
  AddRow_BTN = NamedButton(this, QStringLiteral("Aggiungi"));
  RemoveRow_BTN = NamedButton(this, QStringLiteral("Togli"));
  Load_BTN = NamedButton(this, QStringLiteral("Carica profilo…"));
  SaveProfile_BTN = NamedButton(this, QStringLiteral("Salva profilo…"));
  auto* rows = new QHBoxLayout;
  for (TButton* b : {AddRow_BTN, RemoveRow_BTN, Load_BTN, SaveProfile_BTN}) rows->addWidget(b);
  auto* profile = new QVBoxLayout;
  profile->addWidget(Profile, 1);
  profile->addLayout(rows);

  auto* fields = new QGridLayout;
  DayEnd_TXT = LabelledField(this, fields, 0, QStringLiteral("Fine giornata (HH:MM)"), QString(), 140);
  Initial_TXT = LabelledField(this, fields, 1, QStringLiteral("Veicoli all'inizio"), QStringLiteral("0"), 140);
  Days_TXT = LabelledField(this, fields, 2, QStringLiteral("Giorni (repliche)"), QStringLiteral("100"), 140);
  auto* more = new QGridLayout;
  Seed_TXT = LabelledField(this, more, 0, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 140);
  Confidence_TXT = LabelledField(this, more, 1, QStringLiteral("Confidenza [%]"), QStringLiteral("95"), 140);
  Target_TXT = LabelledField(this, more, 2, QStringLiteral("Obiettivo per il personale"), QString(), 140);
  Target_TXT->setPlaceholderText(QStringLiteral("es. Wq<=3"));
  for (QGridLayout* g : {fields, more}) g->setColumnStretch(3, 1);
  SetTips();

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Png_BTN = NamedButton(this, QStringLiteral("Salva PNG…"));
  Svg_BTN = NamedButton(this, QStringLiteral("Salva SVG…"));
  Save_BTN = NamedButton(this, QStringLiteral("Salva risultati…"));
  // There is nothing to save until Finished has received at least one simulated day.
  Save_BTN->setEnabled(false);
  Progress = StudyProgressBar(this, QStringLiteral("Avanzamento della giornata"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Start_BTN);
  buttons->addWidget(Cancel_BTN);
  buttons->addWidget(Progress, 1);
  auto* saves = new QHBoxLayout;
  saves->addStretch(1);
  for (TButton* b : {Png_BTN, Svg_BTN, Save_BTN}) saves->addWidget(b);
  // The periods on the left, what the study takes and does on the right:
  // the charts below get the height.
  auto* right = new QVBoxLayout;
  right->addLayout(fields);
  right->addLayout(more);
  right->addStretch(1);
  right->addLayout(buttons);
  right->addLayout(saves);
  auto* top = new QHBoxLayout;
  top->addLayout(profile, 1);
  top->addLayout(right, 1);

  Status_LAB = new QLabel(DayIntroText(), this);
  Status_LAB->setWordWrap(true);
  Status_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Status_LAB->setAccessibleName(QStringLiteral("Stato della giornata"));

  const auto chartView = [this](const QString& name) {
    auto* view = new QChartView(NewAnalysisChart(QString()), this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setAccessibleName(name);
    return view;
  };
  Charts = new QTabWidget(this);
  Charts->setAccessibleName(QStringLiteral("Grafici della giornata"));
  Demand = chartView(QStringLiteral("Grafico di λ e serventi"));
  Queue = chartView(QStringLiteral("Grafico della coda"));
  Wait = chartView(QStringLiteral("Grafico del tempo nel sistema"));
  // The order of these tabs is a contract with SaveChart, which picks the file name by tab index
  // and casts the page to QChartView.
  Charts->addTab(Demand, QStringLiteral("λ e serventi"));
  Charts->addTab(Queue, QStringLiteral("Coda Lq"));
  Charts->addTab(Wait, QStringLiteral("Tempo W"));

  // The cell function dereferences m_outcome unchecked. This holds because the model has no rows
  // until Finished has stored an outcome.
  m_periods =
      new TDayTableModel(this, kDayPeriodColumns, DayPeriodHeading, DayPeriodTip,
                         [this](std::size_t row, int column) { return DayPeriodCell(*m_outcome, row, column); });
  m_staff = new TDayTableModel(
      this, kDayStaffColumns,
      [this](int column) {
        // Headings are asked for even when the table is empty, before any study or after one
        // without a target, so a default target stands in.
        return DayStaffHeading(m_outcome && m_outcome->Target ? *m_outcome->Target : TDayStaffTarget{}, column);
      },
      DayStaffTip, [this](std::size_t row, int column) { return DayStaffCell(*m_outcome, row, column); });
  Periods = ResultsTable(this, m_periods, QStringLiteral("Misure per periodo"));
  Periods->resizeColumnsToContents();
  Staff = ResultsTable(this, m_staff, QStringLiteral("Serventi per periodo"));
  Staff->horizontalHeader()->setStretchLastSection(true);
  Staff->resizeColumnsToContents();
  Staff_LAB = new QLabel(QStringLiteral("Date un obiettivo per il personale (per esempio Wq<=3) per sapere quanti "
                                        "serventi bastano in ogni periodo."),
                         this);
  Staff_LAB->setWordWrap(true);
  Staff_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Staff_LAB->setAccessibleName(QStringLiteral("Risposta sul personale"));
  auto* staffPage = new QWidget(this);
  auto* staffLayout = new QVBoxLayout(staffPage);
  staffLayout->setContentsMargins(0, 0, 0, 0);
  staffLayout->addWidget(Staff_LAB);
  staffLayout->addWidget(Staff, 1);
  Tables = new QTabWidget(this);
  Tables->setAccessibleName(QStringLiteral("Tabelle della giornata"));
  Tables->addTab(Periods, QStringLiteral("Periodi"));
  // Finished brings this tab forward by its index, 1.
  Tables->addTab(staffPage, QStringLiteral("Personale"));

  auto* results = new QHBoxLayout;
  results->addWidget(Charts, 1);
  results->addWidget(Tables, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Status_LAB);
  layout->addLayout(results, 1);

  m_saveDialog = new TSaveDialog(this);

  AddRow_BTN->OnClick = [this](QObject*) {
    // A new period an hour after the last, as busy as it.
    const int row = ProfileRows->rowCount();
    TDayProfileModel::TRow texts;
    for (int c = 0; c < TDayProfileModel::kColumns; ++c) {
      QString text = row > 0 ? ProfileRows->Text(row - 1, c) : QString();
      if (c == 0) {
        try {
          // A last start of 17:00 gives 17 * 60 + 60 = 1080 minutes, 18:00. From 23:30 the sum,
          // 1470, is cut to 1440, so the proposal never passes 24:00.
          text = QString::fromStdString(ClockText(std::min(24.0 * 60.0, ParseClock(Utf8(text).c_str()) + 60.0)));
        } catch (const std::invalid_argument&) {
          // A start that cannot be read must not block adding a row, so a plain hour is proposed
          // for the user to correct.
          text = QStringLiteral("00:00");
        }
      }
      texts[static_cast<std::size_t>(c)] = text;
    }
    ProfileRows->InsertRow(row, std::move(texts));
    Profile->setCurrentIndex(ProfileRows->index(row, 0));
  };
  RemoveRow_BTN->OnClick = [this](QObject*) {
    const QModelIndex current = Profile->currentIndex();
    // With no current cell the last row is the one removed; the test below keeps at least one row
    // in the table.
    const int row = current.isValid() ? current.row() : ProfileRows->rowCount() - 1;
    if (row >= 0 && ProfileRows->rowCount() > 1) ProfileRows->RemoveRow(row);
  };
  Load_BTN->OnClick = [this](QObject*) { ChooseProfileFile(); };
  SaveProfile_BTN->OnClick = [this](QObject*) { ChooseProfile(); };
  Start_BTN->OnClick = [this](QObject*) { Start(); };
  Png_BTN->OnClick = [this](QObject*) { SaveChart(false); };
  Svg_BTN->OnClick = [this](QObject*) { SaveChart(true); };
  Save_BTN->OnClick = [this](QObject*) { SaveResults(); };
  connect(ProfileRows, &QAbstractItemModel::dataChanged, this, [this] { DrawDemand(); });
  connect(ProfileRows, &QAbstractItemModel::rowsInserted, this, [this] { DrawDemand(); });
  // editingFinished comes from the user's editing and not from setText, so code that fills this
  // field has to see to the drawing itself.
  connect(DayEnd_TXT, &QLineEdit::editingFinished, this, [this] { DrawDemand(); });
  // The runner is given the two buttons and the bar, so they must exist by now. Running() and
  // Runner() dereference it and cannot be used earlier.
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);

  const QString example = DataFile(kExampleProfile);
  bool loaded = false;
  if (!example.isEmpty()) {
    try {
      LoadProfile(example);
      loaded = true;
    } catch (const std::exception&) {
      // A broken example is no reason to refuse the tab: the default stands.
    }
  }
  if (!loaded) {
    // The end goes in before the periods because SetPeriods draws at once, and the drawing reads
    // this field for the end of the last period.
    DayEnd_TXT->setText(QStringLiteral("19:00"));
    SetPeriods(DefaultPeriods());
  }
  Status_LAB->setText(DayIntroText(loaded));
  // The queue and wait charts are first drawn from an empty outcome, so their drawing functions
  // must cope with one that has no periods or replications.
  DrawDayQueueChart(Queue->chart(), {});
  DrawDayWaitChart(Wait->chart(), {});
}

TDayPanel::~TDayPanel() = default;

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TDayPanel::SetTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {Profile,
       "Un periodo a riga: l'ora d'inizio (HH:MM, in ordine crescente), gli arrivi medi λ [veicoli l'ora, da 0] e "
       "gli sportelli aperti (un intero da 0; 0 solo con λ = 0). Ogni periodo dura fino all'inizio del successivo."},
      {DayEnd_TXT,
       "L'ora in cui finisce l'ultimo periodo (HH:MM, dopo il suo inizio, al più 24:00); vuoto: dura quanto il "
       "periodo prima. I veicoli ancora presenti sono poi serviti fino all'ultimo."},
      {Initial_TXT, "I veicoli già presenti all'inizio della giornata: un intero da 0 in su."},
      {Days_TXT, "Quanti giorni simulare, ognuno dal suo flusso di numeri casuali: un intero da 1 in su."},
      {Seed_TXT, "Il seme dei numeri casuali: un intero da 0 a 18446744073709551615; vuoto: uno nuovo."},
      {Confidence_TXT, "Il livello di confidenza degli intervalli [%]: più di 0 e meno di 100."},
      {Target_TXT,
       "Facoltativo: la condizione da rispettare in ogni periodo con il minor numero di serventi, per esempio "
       "Wq<=3 o W<=5 [min], Lq<=4 [veicoli], P_block<=0,01, P_abandon<=0,05, P_wait_over:2<=0,1 (quota che "
       "aspetta più di 2 minuti); vuoto: nessuna ricerca."},
  };
  // The tips are narrow literals holding UTF-8 (λ, accents), hence the explicit conversion.
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
  for (TButton* b : {AddRow_BTN, RemoveRow_BTN}) b->setToolTip(QString());
}

// Gives the periods in the reader's form or throws an Exception worded for the user; it changes
// nothing in the panel. The end field is parsed before the table, so when both are wrong the end
// is the one reported.
std::vector<TDayPeriod> TDayPanel::ReadPeriods() const {
  // The rows as a profile file, read by the profile's own reader.
  std::string text = "inizio\tlambda\tserventi\n";
  // Cells are trimmed and joined by tabs: 07:00, 90 and 4 become one line of three fields under
  // the heading above. The heading has to stay one the profile reader accepts.
  for (int r = 0; r < ProfileRows->rowCount(); ++r) {
    for (int c = 0; c < TDayProfileModel::kColumns; ++c) {
      if (c > 0) text += '\t';
      text += Utf8(ProfileRows->Text(r, c).trimmed());
    }
    text += '\n';
  }
  std::optional<double> end;
  const QString endText = DayEnd_TXT->Text().trimmed();
  if (!endText.isEmpty()) {
    try {
      end = ParseClock(Utf8(endText));
    } catch (const std::invalid_argument&) {
      throw Exception(Utf8(QStringLiteral("Fine giornata: «") + endText +
                           QStringLiteral("» non è un'ora tra 00:00 e 24:00 scritta HH:MM")));
    }
  }
  std::vector<TDayPeriod> periods;
  try {
    periods = ParseDayProfile(text, FormatSettings);
  } catch (const TDayProfileError& e) {
    throw Exception(Utf8(DayProfileRefusal(QStringLiteral("Tabella dei periodi"), e, text, 1)));
  }
  if (end) {
    // This counts on the reader returning at least one period.
    const double last = periods.back().StartMinutes;
    // An end equal to the last start is refused too, since the period would have no length: with a
    // last start of 17:00, 17:00 fails and 17:01 passes.
    if (!(*end > last)) {
      throw Exception(Utf8(QStringLiteral("Fine giornata: deve venire dopo l'inizio dell'ultimo periodo (") +
                           QString::fromStdString(ClockText(last)) + u')'));
    }
    // A typed end replaces the one the reader gave the last period; with the field empty, the
    // reader's stands.
    periods.back().EndMinutes = *end;
  }
  return periods;
}

// Replaces the whole table with texts that ReadPeriods can read back, then draws, because the
// model's reset does not trigger the panel's slots.
void TDayPanel::SetPeriods(const std::vector<TDayPeriod>& periods) {
  std::vector<TDayProfileModel::TRow> rows;
  rows.reserve(periods.size());
  for (const TDayPeriod& p : periods) {
    rows.push_back(
        {QString::fromStdString(ClockText(p.StartMinutes)), ShortText(p.Lambda), QString::number(p.Servers)});
  }
  ProfileRows->SetRows(std::move(rows));
  DrawDemand();
}

// The file is parsed in full before the table is touched, so a file that is refused leaves the
// typed periods as they were.
void TDayPanel::LoadProfile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Exception(
        Utf8(QStringLiteral("Profilo «") + QFileInfo(path).fileName() + QStringLiteral("»: il file non si apre")));
  }
  const std::string text = file.readAll().toStdString();
  try {
    SetPeriods(ParseDayProfile(text, FormatSettings));
  } catch (const TDayProfileError& e) {
    throw Exception(
        Utf8(DayProfileRefusal(QStringLiteral("Profilo «") + QFileInfo(path).fileName() + u'»', e, text, 0)));
  }
}

// What is written comes from the periods as read, not from the raw cells, so a table that
// ReadPeriods refuses throws before the file is touched.
void TDayPanel::SaveProfile(const QString& path) const {
  SaveBytes(path, QByteArray::fromStdString(DayProfileText(ReadPeriods(), FormatSettings)));
}

void TDayPanel::ChooseProfileFile() {
  std::optional<TItalianQtDialogs> italian;
  // The optional keeps the object alive until the function returns, and so for as long as the file
  // dialog is open, but creates it only in an Italian window.
  if (InItalianWindow(this)) italian.emplace();
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Carica profilo"), m_saveDialog->FileName,
                                   QStringLiteral("Profili di giornata (*.tsv *.txt);;Tutti i file (*)"));
  // Qt returns an empty path when the dialog is cancelled.
  if (!path.isEmpty()) LoadProfile(path);
}

void TDayPanel::ChooseProfile() {
  ReadPeriods();  // refused before a name is asked
  if (AskSaveName(m_saveDialog, QStringLiteral("profilo.tsv"), kTsvFilter)) SaveProfile(m_saveDialog->FileName);
}

// Turns the form into a checked study, throwing at the first refusal. The target is an output: it
// ends up empty when the field is blank, and is not touched if an earlier check throws.
TDayStudySettings TDayPanel::ReadSettings(std::optional<TDayStaffTarget>& target) {
  const TStationModel station = m_modelGroup->ReadStation(QStringLiteral("la giornata"));
  TDayStudySettings s;
  TDayModel& m = s.Model;
  m.Periods = ReadPeriods();
  // Service, capacity and patience come from the shared station model, while λ and the booths come
  // from the periods of this tab.
  m.MeanServiceMinutes = station.MeanServiceMinutes;
  m.Service = station.Service;
  m.Capacity = station.Capacity;
  m.MeanPatienceMinutes = station.MeanPatienceMinutes;
  m.InitialVehicles = ReadWhole(Initial_TXT);
  s.Replications = ReadWhole(Days_TXT);
  s.Seed = ReadSeed(Seed_TXT);
  // The field is in percent and the study wants a fraction: 95 becomes 0.95.
  s.Confidence = ReadDecimal(Confidence_TXT) / 100.0;
  using F = TSettingsField;
  using R = TSettingsRule;
  TSettingsProblems problems;
  if (m.InitialVehicles < 0) problems.push_back({F::Vehicles, R::NotNegative});
  if (s.Replications < 1) problems.push_back({F::Replications, R::AtLeast, 1.0});
  // Both ends are excluded, so 0% and 100% are refused; the negated form also catches a value that
  // is not a number.
  if (!(s.Confidence > 0.0 && s.Confidence < 1.0)) problems.push_back({F::Confidence, R::Between, 0.0, 1.0});
  RefuseFirstProblem(problems, {FieldLabel(F::Vehicles, Initial_TXT), FieldLabel(F::Replications, Days_TXT),
                                FieldLabel(F::Confidence, Confidence_TXT)});
  // The capacity has to hold the vehicles being served at the busiest staffing: with 4, 2 and 3
  // booths the largest is 4, and a capacity of 3 is refused.
  std::int32_t most = 0;
  for (const TDayPeriod& p : m.Periods) most = std::max(most, p.Servers);
  if (m.Capacity && *m.Capacity < most) {
    throw Exception(Utf8(QStringLiteral("Capacità: deve bastare almeno ai serventi del periodo che ne apre di più (") +
                         QString::number(most) + u')'));
  }
  // The day cannot begin with more vehicles than the station holds; without a capacity only the
  // fixed limit applies.
  const std::int64_t mostInitial =
      std::min<std::int64_t>(kMostInitialVehicles, m.Capacity.value_or(kMostInitialVehicles));
  if (m.InitialVehicles > mostInitial) {
    throw Exception(Utf8(QStringLiteral("Veicoli all'inizio: al più ") + QString::number(mostInitial) +
                         (m.Capacity ? QStringLiteral(", la capacità") : QString())));
  }
  // Single periods may have no booth open, but not all of them.
  if (most == 0) throw Exception("Tabella dei periodi: almeno un periodo deve avere uno sportello aperto");
  target.reset();
  const QString targetText = Target_TXT->Text().trimmed();
  if (!targetText.isEmpty()) {
    try {
      target = ParseDayStaffTarget(Utf8(targetText), FormatSettings);
    } catch (const std::invalid_argument&) {
      throw Exception(Utf8(QStringLiteral("Obiettivo per il personale: «") + targetText +
                           QStringLiteral("» non si legge; si scrive per esempio Wq<=3, W<=5, Lq<=4, P_block<=0,01, "
                                          "P_abandon<=0,05 o P_wait_over:2<=0,1")));
    }
    // A target such as P_wait_over:2<=0,1 brings its own waiting time. The study takes it over, so
    // that the simulation, the theory and the staffing speak of the same wait; other targets leave
    // the default.
    if (target->Measure == TDayStaffMeasure::PWaitOver) s.WaitOverMinutes = target->WaitMinutes;
  }
  try {
    // This check of the whole model comes last, so the more specific messages above, which name a
    // field, are given first.
    CheckDayModel(m);
  } catch (const std::invalid_argument& e) {
    throw Exception(std::string("Giornata: ") + e.what());
  }
  return s;
}

// Does nothing while a study is running, so a second call cannot replace the one under way.
void TDayPanel::Start() {
  if (Running()) return;
  std::optional<TDayStaffTarget> target;
  // It may throw, and therefore comes before the status and buttons change: refused input leaves
  // the earlier results on show.
  const TDayStudySettings settings = ReadSettings(target);
  Status_LAB->setText(DayRunningText(settings));
  for (TButton* b : {Save_BTN}) b->setEnabled(false);
  // The job captures settings and target by value and touches no widget, so typing in the fields
  // meanwhile does not alter the study.
  m_runner->Start(
      [settings, target](const TStudyContext& study) {
        TDayOutcome o;
        o.Settings = settings;
        o.Target = target;
        // With a target, the simulation fills the first half of the bar and the staffing search
        // the second; otherwise the simulation has it all.
        const int phases = target ? 2 : 1;
        o.Study = RunDayStudy(settings, Phase(study.Progress, 0, phases), &study.Cancel);
        o.Cancelled = o.Study.Cancelled;
        // The theory cannot be stopped: a cancelled day goes without it.
        if (o.Cancelled) return o;
        // About a point a pixel column on a wide chart, whatever the day's length.
        const double step = std::max(1.0, (settings.Model.EndMinutes() - settings.Model.StartMinutes()) / 720.0);
        // The step is 1 minute for days of up to 12 hours and grows beyond that: a full day gives
        // 1440 / 720 = 2 minutes.
        o.Theory = DayTheory(settings.Model, step, settings.WaitOverMinutes);
        if (target) {
          o.Staff =
              RunDayStaffing({settings, *target, kMostStaffServers}, Phase(study.Progress, 1, phases), &study.Cancel);
          // A cancel during the search marks the whole outcome as cancelled, but the simulation
          // and theory already computed stay in it.
          o.Cancelled = o.Staff->Cancelled;
        }
        return o;
      },
      [this](TDayOutcome outcome) { Finished(std::move(outcome)); }, [this] { Status_LAB->setText(DayIntroText()); });
}

void TDayPanel::Finished(TDayOutcome outcome) {
  // The outcome is stored before the models get their new row counts, because their cell and
  // heading functions read it. Nothing in between may let the views repaint, or old counts would
  // meet new data.
  m_outcome = std::move(outcome);
  const TDayOutcome& o = *m_outcome;
  m_periods->SetRows(static_cast<int>(o.Settings.Model.Periods.size()));
  Periods->resizeColumnsToContents();
  // Zero rows without a search keep the cell function from reading staffing that is not there.
  m_staff->SetRows(o.Staff ? static_cast<int>(o.Staff->Periods.size()) : 0);
  Staff->resizeColumnsToContents();
  Status_LAB->setText(DayWholeText(o));
  Staff_LAB->setText(o.Target ? DayStaffAnswer(o)
                              : QStringLiteral("Nessun obiettivo per il personale: nessuna ricerca dei serventi."));
  if (o.Staff) Tables->setCurrentIndex(1);
  // The chart is drawn from the settings that were studied, so it agrees with the results even if
  // the table has been edited since.
  DrawDayDemandChart(Demand->chart(), o.Settings.Model, o.Staff ? &*o.Staff : nullptr);
  DrawDayQueueChart(Queue->chart(), o);
  DrawDayWaitChart(Wait->chart(), o);
  // One simulated day is enough to save, so this looks at the replications rather than at whether
  // the study was cancelled.
  Save_BTN->setEnabled(!o.Study.Replications.empty());
  if (OnFinished) OnFinished();
}

// Only the periods are filled in, which is all that is at hand while typing; the rest of the model
// keeps its defaults. If they cannot be read, the last chart stays.
void TDayPanel::DrawDemand() {
  TDayModel model;
  try {
    model.Periods = ReadPeriods();
  } catch (const std::exception&) {
    return;  // half typed: the chart waits for a day it can read
  }
  DrawDayDemandChart(Demand->chart(), model);
}

void TDayPanel::SaveChart(bool svg) {
  static const QString kNames[] = {QStringLiteral("giornata-arrivi"), QStringLiteral("giornata-coda"),
                                   QStringLiteral("giornata-tempi")};
  // QTabWidget gives -1 when no tab is current, so the index is clamped to the three names above.
  const int shown = std::clamp(Charts->currentIndex(), 0, 2);
  SaveChartAs(m_saveDialog, static_cast<QChartView*>(Charts->widget(shown)), kNames[shown], svg);
}

// The lines codalba-batch writes with --profile for the same day, but for
// the profile's file name: the periods may never have been in a file.
void TDayPanel::SaveResults() {
  // The outcome is tested first, so no file name is asked for when there is nothing to write.
  if (!m_outcome || !AskSaveName(m_saveDialog, QStringLiteral("giornata.tsv"), kTsvFilter)) return;
  const TDayOutcome& o = *m_outcome;
  TStringList lines;
  AddDaySummary(lines, o.Settings, o.Study, o.Theory, FormatSettings);
  // The target is dereferenced because the job fills Staff only when there is one. Settings and
  // target come from the outcome, not from the fields, which may have changed since the run.
  if (o.Staff) AddDayStaffingSummary(lines, {o.Settings, *o.Target, kMostStaffServers}, *o.Staff, FormatSettings);
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
