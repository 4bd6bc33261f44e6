/*
 * Plays a completed run, or one drawn from a station model, as a moving picture beside a table of
 * its vehicles. Prepare() builds the source and a replay on it; the timer then moves the replay
 * through Advance(), while stepping and choosing a vehicle pause it first. These moves end in
 * Show(), which brings the picture, the labels and the table in line with the replay. The table
 * model points at the replay and the replay is built on the source, so they are released in that
 * order. Saving a GIF runs a second replay over the same source.
 */
#include "analysis/AnimationWindow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QBuffer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "analysis/AnalysisText.h"
#include "analysis/AnimationScene.h"
#include "analysis/AnimationTableModel.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "core/errors/Exceptions.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/GifWriter.h"
#include "toolkit/Help.h"

namespace {

// Stands for "no theory" in the look, and in ReadSpeedField() for a text that is no number.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The slider moves the speed in hundredths of a decade.
constexpr int kSliderSteps = 100;
// Only the interval asked of the timer: Advance() is given the measured time, so slightly late
// ticks do not slow the clock.
constexpr int kTickMs = 16;
// A tick late by more than this (a dragged window, a busy machine) plays on
// as if it had come on time: the clock does not leap.
constexpr double kLongestTick = 0.1;

int SliderValue(double speed) { return static_cast<int>(std::lround(std::log10(speed) * kSliderSteps)); }

QString MinutesText(double minutes) { return DecimalsText(minutes, 3); }

QString EventText(const std::optional<TReplayEvent>& event) {
  if (!event) return QStringLiteral("Nessun evento ancora: il primo veicolo deve arrivare.");
  const QString who = QStringLiteral("Veicolo ") + QString::number(event->Vehicle) + QStringLiteral(": ");
  const QString when = QStringLiteral(" (minuto ") + MinutesText(event->Time) + u')';
  switch (event->Kind) {
    case TReplayEventKind::Arrival:
      return who + QStringLiteral("arriva") + when;
    case TReplayEventKind::TurnedAway:
      return who + QStringLiteral("respinto: coda piena") + when;
    case TReplayEventKind::ServiceStart:
      return who + QStringLiteral("inizia il servizio al servente ") + QString::number(event->Server) + when;
    case TReplayEventKind::Departure:
      return who + QStringLiteral("esce") + when;
    case TReplayEventKind::Abandon:
      return who + QStringLiteral("abbandona la coda") + when;
  }
  return {};
}

// One arg() call with all the texts fills the places in a single pass, so a "%" inside an inserted
// text is not taken for a place.
QString CountersText(const TReplay& replay, double theory, const QString& theoryName) {
  const TReplayCounters& c = replay.Counters();
  return QStringLiteral(
             "Minuto %1 · nel sistema %2 · in coda %3 · serventi occupati %4 di %5 · tempo medio nel "
             "sistema finora %6 min (%7 %8 min)")
      .arg(MinutesText(replay.Clock()), CountText(c.InSystem), CountText(c.Waiting), CountText(c.Busy),
           CountText(replay.Source().Servers()), MinutesText(c.RunningMean()), theoryName, MinutesText(theory));
}

// The caption also becomes the field's accessible name, which the error messages for the vehicle,
// speed and clip fields begin with: changing a caption changes those messages.
QLabel* Caption(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  buddy->setAccessibleName(text);
  return label;
}

TEdit* Field(QWidget* parent, const QString& text, int width) {
  auto* field = new TEdit(parent, {}, 0, text);
  field->setMaximumWidth(width);
  return field;
}

}  // namespace

TAnimationWindow::TAnimationWindow(QWidget* owner, TRunSession& session, TModelGroup* model)
    : QWidget(owner, Qt::Window), m_session(session), m_modelGroup(model) {
  setObjectName(QStringLiteral("Animazione"));
  setWindowTitle(QStringLiteral("Animazione"));
  setAccessibleName(QStringLiteral("Animazione"));
  MarkItalianWindow(this);
  // At most 1300 by 720, and less on a small screen: with 1366 by 728 available, 95 % gives 1298
  // by 692.
  const QSize room = screen()->availableGeometry().size() * 0.95;
  resize(std::min(1300, room.width()), std::min(720, room.height()));

  LastRun_RAD = new QRadioButton(QStringLiteral("Ultima simulazione"), this);
  Station_RAD = new QRadioButton(QStringLiteral("Stazione di Modello"), this);
  NoRun_LAB = new QLabel(QStringLiteral("Nessuna simulazione completata nella finestra principale."), this);
  Seed_TXT = Field(this, QString(), 180);
  Prepare_BTN = NamedButton(this, QStringLiteral("Prepara"));
  for (QRadioButton* r : {LastRun_RAD, Station_RAD}) r->setAccessibleName(r->text());
  auto* source = new QHBoxLayout;
  source->addWidget(new QLabel(QStringLiteral("Sorgente:"), this));
  source->addWidget(LastRun_RAD);
  source->addWidget(NoRun_LAB);
  source->addWidget(Station_RAD);
  source->addSpacing(12);
  source->addWidget(Caption(this, QStringLiteral("Seme (vuoto: uno nuovo)"), Seed_TXT));
  source->addWidget(Seed_TXT);
  source->addWidget(Prepare_BTN);
  source->addStretch(1);
  Source_LAB = new QLabel(QStringLiteral("Scegliere la sorgente e premere «Prepara»."), this);
  Source_LAB->setWordWrap(true);
  Source_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Source_LAB->setAccessibleName(QStringLiteral("Corsa animata"));
  Source_LAB->setToolTip(QStringLiteral("La corsa preparata: da dove vengono i veicoli, quanti sono e il seme."));

  View = new TAnimationView(this);
  View->setAccessibleName(QStringLiteral("Animazione della coda"));
  View->setMinimumSize(480, 300);
  View->setFocusPolicy(Qt::StrongFocus);
  m_rows = new TAnimationTableModel(this);
  Table = ResultsTable(this, m_rows, QStringLiteral("Veicoli della corsa"));
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setWordWrap(false);
  auto* middle = new QHBoxLayout;
  middle->addWidget(View, 3);
  middle->addWidget(Table, 2);

  Counters_LAB = new QLabel(this);
  Counters_LAB->setWordWrap(true);
  Counters_LAB->setAccessibleName(QStringLiteral("Contatori"));
  Status_LAB = new QLabel(this);
  Status_LAB->setWordWrap(true);
  Status_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Status_LAB->setAccessibleName(QStringLiteral("Ultimo evento"));
  Status_LAB->setToolTip(QStringLiteral("L'ultimo evento accaduto, con il suo minuto."));

  Play_BTN = NamedButton(this, QStringLiteral("Riproduci"));
  Back_BTN = NamedButton(this, QStringLiteral("◀ Evento"));
  Back_BTN->setAccessibleName(QStringLiteral("Evento precedente"));
  Forward_BTN = NamedButton(this, QStringLiteral("Evento ▶"));
  Forward_BTN->setAccessibleName(QStringLiteral("Evento successivo"));
  Speed_SLD = new QSlider(Qt::Horizontal, this);
  Speed_SLD->setRange(SliderValue(kSlowest), SliderValue(kFastest));
  Speed_SLD->setPageStep(kSliderSteps / 2);
  Speed_SLD->setMinimumWidth(140);
  Speed_SLD->setAccessibleName(QStringLiteral("Velocità (cursore)"));
  Speed_TXT = Field(this, QString(), 90);
  Vehicle_TXT = Field(this, QString(), 110);
  Go_BTN = NamedButton(this, QStringLiteral("Vai al veicolo"));
  Png_BTN = NamedButton(this, QStringLiteral("Salva PNG…"));
  Clip_TXT = Field(this, QStringLiteral("60"), 80);
  Gif_BTN = NamedButton(this, QStringLiteral("Salva GIF…"));
  auto* controls = new QHBoxLayout;
  controls->addWidget(Play_BTN);
  controls->addWidget(Back_BTN);
  controls->addWidget(Forward_BTN);
  controls->addSpacing(12);
  controls->addWidget(Caption(this, QStringLiteral("Velocità [min/s]"), Speed_TXT));
  controls->addWidget(Speed_SLD, 1);
  controls->addWidget(Speed_TXT);
  controls->addSpacing(12);
  controls->addWidget(Caption(this, QStringLiteral("Veicolo n."), Vehicle_TXT));
  controls->addWidget(Vehicle_TXT);
  controls->addWidget(Go_BTN);
  auto* saves = new QHBoxLayout;
  saves->addWidget(Status_LAB, 1);
  saves->addWidget(Png_BTN);
  saves->addWidget(Caption(this, QStringLiteral("Durata clip [min]"), Clip_TXT));
  saves->addWidget(Clip_TXT);
  saves->addWidget(Gif_BTN);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(source);
  layout->addWidget(Source_LAB);
  layout->addLayout(middle, 1);
  layout->addWidget(Counters_LAB);
  layout->addLayout(controls);
  layout->addLayout(saves);
  SetTips();

  m_saveDialog = new TSaveDialog(this);
  m_timer.setInterval(kTickMs);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    const double elapsed = static_cast<double>(m_wall.nsecsElapsed()) * 1e-9;
    // Restarted before the work of the tick, so that the time spent seeking and updating counts
    // towards the next one.
    m_wall.restart();
    Advance(std::min(elapsed, kLongestTick));
  });

  Prepare_BTN->OnClick = [this](QObject*) { Prepare(); };
  Play_BTN->OnClick = [this](QObject*) { TogglePlay(); };
  Back_BTN->OnClick = [this](QObject*) { StepBack(); };
  Forward_BTN->OnClick = [this](QObject*) { StepForward(); };
  Go_BTN->OnClick = [this](QObject*) {
    // With nothing prepared the last vehicle is 0, so no number passes the test below.
    const std::int64_t last = Prepared() ? m_source->Vehicles() : 0;
    const std::int32_t n = ReadWhole(Vehicle_TXT);
    if (n < 1 || n > last) {
      throw Exception(
          (Vehicle_TXT->accessibleName() + QStringLiteral(": un intero da 1 a ") + CountText(last)).toStdString());
    }
    GoToVehicle(n);
  };
  Png_BTN->OnClick = [this](QObject*) { ChoosePng(); };
  Gif_BTN->OnClick = [this](QObject*) { ChooseGif(); };
  // The inverse of SliderValue(): position 200 is 100 minutes a second.
  connect(Speed_SLD, &QSlider::valueChanged, this,
          [this](int value) { SetSpeed(std::pow(10.0, static_cast<double>(value) / kSliderSteps)); });
  connect(Speed_TXT, &QLineEdit::editingFinished, this, [this] { ReadSpeedField(); });
  // click() does nothing on a disabled button, so Return has no effect until a run is prepared.
  connect(Vehicle_TXT, &QLineEdit::returnPressed, Go_BTN, &QPushButton::click);
  // A table given the focus makes its first row current: no reason to jump.
  connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // m_quiet marks the row changes that Show() and GoToVehicle() make themselves; only
            // those made by the user may move the clock.
            if (m_quiet || !Prepared() || !current.isValid() || !previous.isValid()) return;
            Pause();
            m_replay->SeekVehicle(current.row() + 1);
            Show();
          });
  // A click on the row that is already current changes no row, so the handler above does not hear
  // of it. The same holds for the first row ever chosen, whose previous index is invalid. On
  // another row both handlers seek the same vehicle.
  connect(Table, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (!Prepared() || !index.isValid()) return;
    Pause();
    m_replay->SeekVehicle(index.row() + 1);
    Show();
  });

  // Window-wide, so that they work whatever has the focus; a field keeps
  // its own editing keys, a button its space, the slider its arrows.
  const auto key = [this](Qt::Key k, auto action) {
    auto* shortcut = new QShortcut(QKeySequence(k), this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  key(Qt::Key_Space, [this] {
    // The window's shortcut takes the space before a focused button sees it, so the button is
    // clicked from here; otherwise space on «Prepara» would start the playback instead.
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
      button->click();
      return;
    }
    TogglePlay();
  });
  const auto step = [this](bool forward) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(QApplication::focusWidget())) {
      // A single step is a hundredth of a decade, about 2.3 % of the speed; the slider's
      // valueChanged then carries it to SetSpeed().
      slider->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
      return;
    }
    forward ? StepForward() : StepBack();
  };
  key(Qt::Key_Right, [step] { step(true); });
  key(Qt::Key_Left, [step] { step(false); });
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [] { OpenReadmeSection(QString::fromLatin1(kHelpSection)); });

  m_follow = m_session.Subscribe([this](const TRunRecord&) { FollowSession(); });
  // Neither source is checked yet and the window is not visible, so this call only enables the
  // last run's button and shows or hides the note beside it; nothing is prepared.
  FollowSession();
  (m_session.LastCompleted() ? LastRun_RAD : Station_RAD)->setChecked(true);
  // Until a run is prepared: one idle booth and no theory.
  TAnimationLook look;
  look.TheoryMinutes = kNone;
  // Set before SetSpeed(), which copies the view's look and changes its speed alone. In the other
  // order this look would put the default speed back.
  View->SetLook(look);
  View->Frame().Booths.assign(1, {});
  SetSpeed(m_speed);
  Show();
}

// The table and its model are child widgets and objects, deleted by the base class after this
// class's members, the replay among them, are gone. For that stretch the model must not hold the
// pointer.
TAnimationWindow::~TAnimationWindow() {
  // The table reads the replay until it is told otherwise.
  m_rows->SetReplay(nullptr);
}

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TAnimationWindow::SetTips() {
  // The list copies the widget pointers, so the constructor calls this only after it has created
  // them all.
  const std::pair<QWidget*, const char*> tips[] = {
      {LastRun_RAD,
       "L'ultima simulazione completata nella finestra principale, ripetuta dal suo seme: ogni veicolo è la riga "
       "con lo stesso numero nella sua tabella."},
      {Station_RAD,
       "La stazione del gruppo Modello di Analisi (λ, tempo di servizio, serventi, capacità, leggi, pazienza, "
       "veicoli per replica), con estrazioni continue: i veicoli di codalba-batch --table con lo stesso seme."},
      {Seed_TXT, "Il seme della stazione: un intero da 0 a 18446744073709551615; vuoto: uno nuovo, poi mostrato."},
      {Prepare_BTN,
       "Prepara la corsa scelta all'istante 0; una corsa di milioni di veicoli non viene tenuta in memoria."},
      {Play_BTN, "Avvia o ferma la riproduzione (barra spaziatrice)."},
      {Back_BTN, "Torna all'evento precedente (freccia a sinistra)."},
      {Forward_BTN, "Va all'evento successivo (freccia a destra)."},
      {Speed_SLD, "La velocità della riproduzione, da 1 a 10000 minuti simulati al secondo."},
      {Speed_TXT, "La velocità della riproduzione [minuti simulati al secondo]: un numero da 1 a 10000."},
      {Vehicle_TXT, "Il numero del veicolo da raggiungere: un intero da 1 al numero dei veicoli."},
      {Go_BTN, "Porta l'orologio all'arrivo del veicolo indicato."},
      {Png_BTN, "Salva l'immagine che si vede come PNG."},
      {Clip_TXT,
       "Quanti minuti simulati dura la clip GIF, da adesso: un numero positivo. Dieci fotogrammi per ogni "
       "secondo della velocità attuale, al più 600."},
      {Gif_BTN, "Salva come GIF animata una clip della vista da adesso, lunga quanto la durata indicata."},
      {Table,
       "Una riga per veicolo; evidenziati quelli ora nel sistema. Scegliere una riga porta l'orologio al suo "
       "arrivo."},
      {View, "La stazione all'istante dell'orologio: sportelli, coda, arrivi e uscite."},
  };
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

void TAnimationWindow::Open() {
  // Shown first, because FollowSession() prepares nothing while the window is hidden.
  show();
  FollowSession();
  raise();
  activateWindow();
}

void TAnimationWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides the window unless it is set to be deleted; without the pause the timer
  // would go on moving the clock unseen.
  Pause();
  QWidget::closeEvent(event);
}

// Brings the choice of source in line with the session, then prepares the newest run if that
// source is chosen and the window is on show. Runs on each notice from the session and on Open().
void TAnimationWindow::FollowSession() {
  const bool run = m_session.LastCompleted().has_value();
  LastRun_RAD->setEnabled(run);
  NoRun_LAB->setVisible(!run);
  if (!run && LastRun_RAD->isChecked()) Station_RAD->setChecked(true);
  // On show, the main window's newest run is ready without a click; a
  // hidden window catches up when it opens.
  if (!run || !LastRun_RAD->isChecked() || !isVisible()) return;
  const TRunRecord& r = *m_session.LastCompleted();
  const TRunRecord* p = m_preparedRun ? &*m_preparedRun : nullptr;
  // The same seed, parameters and length mean the run is already prepared. Preparing it again
  // would take the clock back to the start whenever the window is opened.
  if (p != nullptr && p->Seed == r.Seed && p->Lambda == r.Lambda && p->MeanServiceMinutes == r.MeanServiceMinutes &&
      p->Vehicles == r.Vehicles) {
    return;
  }
  // No button was pressed here, so a refusal is written in the label instead of passing to the
  // session or to the caller of Open().
  try {
    Prepare();
  } catch (const Exception& e) {
    Source_LAB->setText(QString::fromUtf8(e.what()));
  }
}

// Whatever can be refused is read and built in local variables first. If one of those steps
// throws, the earlier run stays in the picture and the table, only paused.
void TAnimationWindow::Prepare() {
  Pause();
  std::unique_ptr<TReplaySource> source;
  std::optional<TRunRecord> preparedRun;
  TAnimationLook look = View->Look();
  QString what;
  try {
    if (LastRun_RAD->isChecked()) {
      const std::optional<TRunRecord>& run = m_session.LastCompleted();
      if (!run) throw Exception("Ultima simulazione: nessuna simulazione completata nella finestra principale");
      source = std::make_unique<TReplaySource>(TReplaySource::FromRun(*run));
      preparedRun = run;
      const double t = TRun(run->Lambda, run->MeanServiceMinutes).SteadyStateFigures().T;
      // A time in system that is infinite or not a number has no use as a figure to compare with,
      // so it is passed on as none.
      look.TheoryMinutes = std::isfinite(t) ? t : kNone;
      look.TheoryName = QStringLiteral("T");
      what = QStringLiteral("Ultima simulazione: λ %1 l'ora, servizio %2 min, %3 veicoli, seme %4")
                 .arg(ShortText(run->Lambda), ShortText(run->MeanServiceMinutes), CountText(run->Vehicles),
                      QString::number(run->Seed));
    } else {
      const TAnalysisModel a =
          m_modelGroup->ReadStationAs(TModelGroup::ForReplications, QStringLiteral("l'animazione"));
      if (a.Vehicles < 1) {
        RefuseFirstProblem({{TSettingsField::Vehicles, TSettingsRule::AtLeast, 1.0}}, m_modelGroup->Labels());
      }
      const std::uint64_t seed = ReadSeed(Seed_TXT);
      source = std::make_unique<TReplaySource>(TReplaySource::FromStation(a.Model, a.Vehicles, seed));
      const TTheory theory = StationTheory(a.Model, false);
      // W is asked for only when a theory applies to the station and it has a steady state.
      look.TheoryMinutes = theory.Kind != TTheoryKind::None && theory.SteadyState ? theory.Value(TMeasure::W) : kNone;
      look.TheoryName = QStringLiteral("W");
      what = QStringLiteral("Stazione %1: %2 veicoli, seme %3")
                 .arg(StationText(a.Model), CountText(a.Vehicles), QString::number(seed));
    }
  } catch (const std::invalid_argument& e) {
    // Passed on as Exception, the type FollowSession() catches.
    throw Exception(std::string("Animazione: ") + e.what());
  }
  // Taken down from the user to the used: the model lets go of the replay, the replay goes, and
  // only then is the source it was built on replaced. The new ones are joined in the reverse
  // order.
  m_rows->SetReplay(nullptr);
  m_replay.reset();
  m_source = std::move(source);
  m_preparedRun = preparedRun;
  m_replay = std::make_unique<TReplay>(*m_source);
  m_theory = look.TheoryMinutes;
  look.Servers = m_source->Servers();
  look.Capacity = m_source->Capacity();
  look.MinutesPerSecond = m_speed;
  View->SetLook(look);
  m_rows->SetReplay(m_replay.get());
  // Follows SetReplay(): without a replay there are no columns, and their number and widths depend
  // on the kind of source.
  for (int c = 0; c < m_rows->columnCount(); ++c) Table->setColumnWidth(c, m_rows->ColumnWidth(c));
  // No count of arrivals is -1, so Show() takes the new run's count as changed even if the former
  // run stood at the same number.
  m_followed = -1;
  Source_LAB->setText(what);
  Show();
}

void TAnimationWindow::Play() {
  if (!Prepared() || Playing()) return;
  // From the end, play starts again.
  if (m_replay->Clock() >= m_replay->EndTime()) m_replay->SeekEvent(0);
  // Started afresh, so that the first tick measures from now and not from when the playback last
  // ran.
  m_wall.start();
  m_timer.start();
  Show();
}

void TAnimationWindow::Pause() {
  // Returning early lets the other actions call this freely: without playback there is no extra
  // Show().
  if (!Playing()) return;
  m_timer.stop();
  Show();
}

void TAnimationWindow::TogglePlay() { Playing() ? Pause() : Play(); }

void TAnimationWindow::StepForward() {
  if (!Prepared()) return;
  Pause();
  m_replay->StepForward();
  Show();
}

void TAnimationWindow::StepBack() {
  if (!Prepared()) return;
  Pause();
  m_replay->StepBack();
  Show();
}

// The number n must lie within the run; the button's handler checks it.
void TAnimationWindow::GoToVehicle(std::int64_t n) {
  if (!Prepared()) return;
  Pause();
  m_replay->SeekVehicle(n);
  Show();
  // Selected after Show(), which makes the latest arrival current with its selection cleared; in
  // the other order the chosen row would lose its selection at once.
  m_quiet = true;
  Table->selectionModel()->setCurrentIndex(m_rows->index(static_cast<int>(n - 1), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_quiet = false;
}

// The one place where the speed changes: it keeps the slider, the field and the view's look in
// step, and limits the value to the range from kSlowest to kFastest.
void TAnimationWindow::SetSpeed(double minutesPerSecond) {
  m_speed = std::clamp(minutesPerSecond, kSlowest, kFastest);
  {
    // The slider holds whole steps only, and its signal would come back here with the rounded
    // speed: 250 sits at position 240, which reads back as about 251.2.
    const QSignalBlocker quiet(Speed_SLD);
    Speed_SLD->setValue(SliderValue(m_speed));
  }
  // Three significant digits are as fine as the slider goes.
  const double shown = m_speed < 100.0 ? std::round(m_speed * 10.0) / 10.0 : std::round(m_speed);
  // The rounding is for the text: 12.34 is shown as 12.3 and 123.4 as 123, while m_speed keeps the
  // full value until the field is read.
  Speed_TXT->SetText(ShortText(shown));
  TAnimationLook look = View->Look();
  look.MinutesPerSecond = m_speed;
  View->SetLook(look);
}

void TAnimationWindow::ReadSpeedField() {
  // NaN fails both comparisons below, so a text that cannot be read ends in the same message as a
  // number out of range.
  double speed = kNone;
  try {
    speed = StrToFloat(Speed_TXT->Text().trimmed().toStdString(), FormatSettings);
  } catch (const EConvertError&) {
  }
  if (speed >= kSlowest && speed <= kFastest) {
    SetSpeed(speed);
    return;
  }
  // Kept for the message, since SetSpeed() overwrites the field.
  const QString typed = Speed_TXT->Text();
  // Put back first: the box takes the focus, which would finish the edit again.
  SetSpeed(m_speed);
  ShowErrorDialog(this, Speed_TXT->accessibleName() + QStringLiteral(": «") + typed +
                            QStringLiteral("» non è un numero da 1 a 10000"));
}

void TAnimationWindow::Advance(double wallSeconds) {
  if (!Prepared()) return;
  // A tick of 0.016 s at 60 minutes a second moves the clock by 0.96 minutes.
  const double target = m_replay->Clock() + wallSeconds * m_speed;
  if (target >= m_replay->EndTime()) {
    m_replay->SeekTime(m_replay->EndTime());
    // The clock rests exactly on the end, which Play() recognises in order to start again. The
    // timer stops before Show(), so that the button returns to «Riproduci».
    m_timer.stop();
  } else {
    m_replay->SeekTime(target);
  }
  Show();
}

// Must follow each change of the replay or of the playing state, as nothing else refreshes the
// picture, the counters and the table's marks. Without a run it only disables the controls and
// empties the labels.
void TAnimationWindow::Show() {
  const bool ready = Prepared();
  for (QWidget* w : std::initializer_list<QWidget*>{Play_BTN, Back_BTN, Forward_BTN, Go_BTN, Png_BTN, Gif_BTN}) {
    w->setEnabled(ready);
  }
  const QString play = Playing() ? QStringLiteral("Pausa") : QStringLiteral("Riproduci");
  // This runs on each tick, so the button is touched only when its word changes.
  if (Play_BTN->text() != play) {
    Play_BTN->setText(play);
    Play_BTN->setAccessibleName(play);
  }
  if (!ready) {
    Counters_LAB->setText(QString());
    Status_LAB->setText(QString());
    return;
  }
  // The view's own frame is filled in place, with no more queue vehicles than the lane has room
  // for at the widget's present size.
  m_replay->Frame(View->Frame(), View->QueueShown());
  View->update();
  Counters_LAB->setText(CountersText(*m_replay, m_theory, View->Look().TheoryName));
  Status_LAB->setText(EventText(m_replay->LastEvent()));
  m_rows->StateChanged();
  const std::int64_t latest = m_replay->Counters().Arrived;
  // The table scrolls only when the number of arrivals has changed; between arrivals it stays
  // where the user has scrolled it.
  if (latest != m_followed) {
    m_followed = latest;
    if (latest > 0) {
      // The latest arrival is the current row, unselected: the keyboard
      // goes on from there, and the highlight stays visible (a row chosen
      // earlier loses its selection, which would hide it).
      const QModelIndex row = m_rows->index(static_cast<int>(latest - 1), 0);
      // Without the flag an arrival during playback would look like a row chosen by the user,
      // which pauses and seeks.
      m_quiet = true;
      Table->selectionModel()->setCurrentIndex(row, QItemSelectionModel::Clear);
      m_quiet = false;
      Table->scrollTo(row);
    }
  }
}

void TAnimationWindow::SavePng(const QString& path) const {
  // Encoded in memory first: if that fails, the exception comes before anything is written to the
  // path.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!View->Grab().save(&buffer, "PNG")) throw Exception("Salva PNG: l'immagine non si scrive");
  SaveBytes(path, bytes);
}

// Writes a clip from the present clock on and returns its number of frames; without a run it
// returns 0 and writes no file.
int TAnimationWindow::SaveGif(const QString& path, double minutes) const {
  if (!Prepared()) return 0;
  // Simulated minutes between two frames: at 60 minutes a second and ten frames a second, 6.
  const double step = m_speed / kGifFramesPerSecond;
  const int frames = GifFrames(minutes, m_speed);
  // A replay of its own: the view stays where it is.
  TReplay replay(*m_source);
  // Placed by the number of events done, because a time alone cannot tell apart the states between
  // events that share an instant.
  replay.SeekEvent(m_replay->EventsDone());
  const double start = m_replay->Clock();
  const TAnimationLook& look = View->Look();
  const TAnimationPainter painter;
  QImage image(View->size(), QImage::Format_RGB32);
  const QRectF area(image.rect());
  // Asked once, as neither the area nor the look changes during the clip.
  const std::size_t shown = painter.QueueShown(area, look);
  TReplayFrame frame;
  // GIF counts delays in hundredths of a second, so ten frames a second make 10 for each frame.
  TGifWriter gif(image.width(), image.height(), TAnimationPainter::Palette(), 100 / kGifFramesPerSecond);
  for (int i = 0; i < frames; ++i) {
    // Counted from the start each time instead of added to the last time, so that rounding errors
    // do not build up over the frames.
    if (i > 0) replay.SeekTime(start + i * step);
    replay.Frame(frame, shown);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.Paint(p, area, frame, look);
    // The painter must be done with the image before its pixels are read.
    p.end();
    gif.Add(image);
  }
  gif.Save(path);
  return frames;
}

int TAnimationWindow::GifFrames(double minutes, double speed) {
  // Rounded up so that the clip covers all the minutes asked for: at speed 60 a frame is 6
  // minutes, so 60 minutes take 10 frames and 61 take 11. The limits are applied before the cast,
  // as a huge duration would not fit an int.
  const double wanted = std::ceil(minutes / (speed / kGifFramesPerSecond));
  return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(kMostGifFrames)));
}

void TAnimationWindow::ChoosePng() {
  if (AskSaveName(m_saveDialog, QStringLiteral("animazione.png"), QStringLiteral("Immagine PNG|*.png"))) {
    SavePng(m_saveDialog->FileName);
  }
}

void TAnimationWindow::ChooseGif() {
  const double minutes = ReadDecimal(Clip_TXT);
  // Written as a negation so that NaN is refused too. The duration is checked before a file name
  // is asked for.
  if (!(minutes > 0.0 && std::isfinite(minutes))) {
    throw Exception((Clip_TXT->accessibleName() + QStringLiteral(": un numero positivo")).toStdString());
  }
  // Paused before the dialog opens, since ticks during it would move the clock and with it the
  // start of the clip.
  Pause();
  if (!AskSaveName(m_saveDialog, QStringLiteral("animazione.gif"), QStringLiteral("Animazione GIF|*.gif"))) return;
  const int frames = SaveGif(m_saveDialog->FileName, minutes);
  const double step = m_speed / kGifFramesPerSecond;
  // The minutes told are those of the frames written, which may exceed those asked for: 61 minutes
  // at speed 60 are reported as 66.
  QString said = QStringLiteral("GIF salvata: %1 fotogrammi, %2 minuti simulati.")
                     .arg(CountText(frames), MinutesText(frames * step));
  // Reaching the limit is not enough: a clip that needs exactly that many frames has lost nothing,
  // so the minutes asked for are compared as well.
  if (frames == kMostGifFrames && minutes / step > kMostGifFrames) {
    said += QStringLiteral(" Accorciata al limite di %1 fotogrammi: per una clip più lunga aumentare la velocità.")
                .arg(kMostGifFrames);
  }
  // Stays until the next Show(), which puts the last event back in this label.
  Status_LAB->setText(said);
}
