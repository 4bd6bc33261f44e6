// "Animazione" driven as a user drives it, event by event, and held against
// the rows of its own table: who is served, who waits and in what order, the
// counters, the running mean, the highlighted rows; its rows against the main
// window's table and codalba-batch's; its keys, jumps and exports.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnimationScene.h"
#include "analysis/AnimationTableModel.h"
#include "analysis/AnimationWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/ModelGroup.h"
#include "analysis_fixture.h"
#include "core/random/Random.h"
#include "toolkit/Controls.h"
#include "toolkit/Help.h"
#include "toolkit/StringGrid.h"

namespace {

// What the rows say of the station at minute t, every event at or before t
// done: a second reading of the table, independent of the replay.
struct TRowState {
  std::vector<std::int64_t> Booths;  // by server, 0 idle
  std::vector<std::int64_t> Queue;   // in arrival order
  TReplayCounters Counters;
  std::vector<bool> InSystem;  // by row
};

TRowState StateAt(const std::vector<TStationVehicle>& rows, std::int32_t servers, double t) {
  TRowState s;
  s.Booths.assign(static_cast<std::size_t>(servers), 0);
  s.InSystem.assign(rows.size(), false);
  std::vector<std::pair<double, double>> left;  // leaving time, time in system
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TStationVehicle& v = rows[i];
    if (v.Arrival > t) continue;
    ++s.Counters.Arrived;
    if (!v.Admitted()) {
      ++s.Counters.TurnedAway;
      continue;
    }
    if (v.Leave <= t) {
      ++(v.Outcome == TStationOutcome::Served ? s.Counters.Served : s.Counters.Abandoned);
      left.emplace_back(v.Leave, v.TimeInSystem);
      continue;
    }
    s.InSystem[i] = true;
    ++s.Counters.InSystem;
    if (v.Outcome == TStationOutcome::Served && v.ServiceStart <= t) {
      s.Booths[static_cast<std::size_t>(v.Server - 1)] = v.Number;
      ++s.Counters.Busy;
    } else {
      s.Queue.push_back(v.Number);
      ++s.Counters.Waiting;
    }
  }
  std::sort(left.begin(), left.end());
  for (const auto& [leave, time] : left) s.Counters.TimeInSystemSum += time;
  return s;
}

struct SourceCase {
  std::string name;
  bool windowRun;
  // The station's Modello fields: servers, room, patience, vehicles, λ.
  QString servers, capacity, patience, vehicles, lambda = "90";
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class AnimationTest : public AnalysisWindowTest {
 protected:
  // A main-window run of `vehicles`, seed fixed.
  void RunMainWindow(const char* vehicles) {
    form->veicoli_TXT->setText(vehicles);
    RandomSource.SetNextRandomizeSeedForTesting(11);
    DialogWatcher watcher;
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty());
  }

  TAnimationWindow* OpenAnimation() {
    TAnalysisWindow* analysis = OpenAnalysis();
    if (analysis == nullptr) return nullptr;
    QTest::mouseClick(analysis->Animation_BTN, Qt::LeftButton);
    TAnimationWindow* window = analysis->Animation;
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    return window;
  }

  // Opens the window on the case's source and prepares it.
  TAnimationWindow* Prepared(const SourceCase& c) {
    if (c.windowRun) RunMainWindow("40");
    TAnimationWindow* window = OpenAnimation();
    if (window == nullptr) return nullptr;
    if (c.windowRun) {
      window->LastRun_RAD->setChecked(true);
    } else {
      TModelGroup* m = form->AnalysisWindow()->Model;
      m->Lambda_TXT->setText(c.lambda);
      m->ServiceTime_TXT->setText("1");
      m->Servers_TXT->setText(c.servers);
      m->Capacity_TXT->setText(c.capacity);
      m->Patience_TXT->setText(c.patience);
      m->Vehicles_TXT->setText(c.vehicles);
      window->Station_RAD->setChecked(true);
      window->Seed_TXT->setText("5");
    }
    DialogWatcher watcher;
    QTest::mouseClick(window->Prepare_BTN, Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty()) << watcher.boxes.front().text.toStdString();
    EXPECT_TRUE(window->Prepared());
    return window;
  }

  static std::vector<TStationVehicle> Rows(const TAnimationWindow* window) {
    std::vector<TStationVehicle> rows;
    const TAnimationTableModel* model = window->Rows();
    for (int r = 0; r < model->rowCount(); ++r) rows.push_back(model->Vehicle(r));
    return rows;
  }

  // Qt's checks of a model, through a reset (prepared again) and a step.
  static void ExpectPassesQtsModelChecks(TAnimationWindow* window) {
    const TQtMessageCapture warnings("qt.modeltest");
    const QAbstractItemModelTester tester(const_cast<TAnimationTableModel*>(window->Rows()),
                                          QAbstractItemModelTester::FailureReportingMode::Warning);
    window->Prepare();
    window->StepForward();
    EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Text().toStdString();
  }

  static QString Cell(const TAnimationWindow* window, int row, int column) {
    return window->Rows()->index(row, column).data().toString();
  }

  // What the window shows against the rows' state at its clock.
  static void ExpectShows(const TAnimationWindow* window, const std::vector<TStationVehicle>& rows) {
    const TReplay& replay = *window->Replay();
    const TRowState want = StateAt(rows, replay.Source().Servers(), replay.Clock());
    const TReplayFrame& frame = window->View->Frame();
    SCOPED_TRACE("minute " + std::to_string(replay.Clock()) + ", events " + std::to_string(replay.EventsDone()));
    ASSERT_EQ(frame.Booths.size(), want.Booths.size());
    for (std::size_t s = 0; s < want.Booths.size(); ++s) EXPECT_EQ(frame.Booths[s].Vehicle, want.Booths[s]) << s;
    std::vector<std::int64_t> queue;
    for (const TStationVehicle& v : frame.Queue) queue.push_back(v.Number);
    const std::size_t shown = std::min(want.Queue.size(), window->View->QueueShown());
    EXPECT_EQ(queue, std::vector<std::int64_t>(want.Queue.begin(), want.Queue.begin() + static_cast<long>(shown)));
    const TReplayCounters& c = frame.Counters;
    EXPECT_EQ(c.Arrived, want.Counters.Arrived);
    EXPECT_EQ(c.TurnedAway, want.Counters.TurnedAway);
    EXPECT_EQ(c.Served, want.Counters.Served);
    EXPECT_EQ(c.Abandoned, want.Counters.Abandoned);
    EXPECT_EQ(c.InSystem, want.Counters.InSystem);
    EXPECT_EQ(c.Waiting, want.Counters.Waiting);
    EXPECT_EQ(c.Busy, want.Counters.Busy);
    const std::int64_t left = want.Counters.Served + want.Counters.Abandoned;
    if (left == 0) {
      EXPECT_TRUE(std::isnan(c.RunningMean()));
    } else {
      EXPECT_NEAR(c.RunningMean(), want.Counters.TimeInSystemSum / static_cast<double>(left), 1e-9);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(window->Rows()->Highlighted(static_cast<int>(r)), want.InSystem[r]) << "row " << r + 1;
    }
    EXPECT_TRUE(window->Counters_LAB->text().contains(
        QStringLiteral("nel sistema %1 · in coda %2").arg(want.Counters.InSystem).arg(want.Counters.Waiting)))
        << window->Counters_LAB->text().toStdString();
  }
};

class AnimationSources : public AnimationTest, public ::testing::WithParamInterface<SourceCase> {};

// Forward one event at a time to the end, then back to the start: at every
// instant that is not shared with the next event, the picture, the counters
// and the highlighted rows are what the rows say; on the way back each state
// is the one seen on the way forward.
TEST_P(AnimationSources, EventByEventTheRowsState) {
  TAnimationWindow* window = Prepared(GetParam());
  ASSERT_NE(window, nullptr);
  const std::vector<TStationVehicle> rows = Rows(window);
  ASSERT_FALSE(rows.empty());
  const TReplay& replay = *window->Replay();
  std::vector<std::string> seen;
  const auto state = [&] {
    const TReplayFrame& f = window->View->Frame();
    std::string s = std::to_string(f.Counters.Arrived) + '/' + std::to_string(f.Counters.InSystem) + ':';
    for (const TReplayBooth& b : f.Booths) s += std::to_string(b.Vehicle) + ',';
    for (const TStationVehicle& v : f.Queue) s += std::to_string(v.Number) + ' ';
    return s + window->Status_LAB->text().toStdString();
  };
  bool outcomes[3] = {};
  seen.push_back(state());
  for (;;) {
    const std::int64_t before = replay.EventsDone();
    QTest::mouseClick(window->Forward_BTN, Qt::LeftButton);
    if (replay.EventsDone() == before) break;
    ASSERT_EQ(replay.EventsDone(), before + 1);
    seen.push_back(state());
    // An instant two events share is checked once both are done.
    const double now = replay.Clock();
    TReplay ahead(replay.Source());
    ahead.SeekEvent(replay.EventsDone());
    if (ahead.StepForward() && ahead.Clock() == now) continue;
    ExpectShows(window, rows);
    if (HasFatalFailure() || HasFailure()) return;
  }
  for (const TStationVehicle& v : rows) outcomes[static_cast<int>(v.Outcome)] = true;
  EXPECT_EQ(replay.Counters().Served + replay.Counters().Abandoned + replay.Counters().TurnedAway,
            static_cast<std::int64_t>(rows.size()));
  EXPECT_EQ(replay.Clock(), replay.EndTime());
  if (!GetParam().windowRun) {
    EXPECT_TRUE(outcomes[0] && outcomes[1] && outcomes[2]) << "the station case should see every outcome";
  }
  window->Table->setFocus();
  for (std::size_t k = seen.size() - 1; k-- > 0;) {
    QTest::keyClick(window->Table, Qt::Key_Left);
    ASSERT_EQ(replay.EventsDone(), static_cast<std::int64_t>(k));
    ASSERT_EQ(state(), seen[k]) << "event " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimationSources,
                         ::testing::Values(SourceCase{"WindowRun", true, {}, {}, {}, {}},
                                           // Busy enough to turn some away and lose some to patience.
                                           SourceCase{"Station", false, "2", "4", "1", "60", "150"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// The window's run shows the main window's very table: headers, widths and
// every cell; the model passes Qt's checks.
TEST_F(AnimationTest, TheWindowRunsRowsAreTheMainWindowsTable) {
  TAnimationWindow* window = Prepared({"WindowRun", true, {}, {}, {}, {}});
  ASSERT_NE(window, nullptr);
  const TAnimationTableModel* model = window->Rows();
  ASSERT_EQ(model->rowCount(), 40);
  ASSERT_EQ(model->columnCount(), kRunColumnCount);
  for (int c = 0; c < kRunColumnCount; ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              form->Tabella_TXT->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(window->Table->columnWidth(c), form->Tabella_TXT->columnWidth(c));
    for (int r = 0; r < 40; ++r) {
      EXPECT_EQ(Cell(window, r, c).toStdString(), form->Tabella_TXT->Cells(c, r + 1)) << r << ',' << c;
    }
  }
  ExpectPassesQtsModelChecks(window);
  const TRunRecord& run = *form->Session.LastCompleted();
  EXPECT_EQ(window->TheoryMinutes(), TRun(run.Lambda, run.MeanServiceMinutes).SteadyStateFigures().T);
}

// The station's rows are the lines of codalba-batch --table for the same
// settings and seed.
TEST_F(AnimationTest, TheStationsRowsAreCodalbaBatchsTable) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TAnimationWindow* window = Prepared({"Station", false, "2", "4", "1", "60"});
  ASSERT_NE(window, nullptr);
  const QString path = dir.filePath("t.tsv");
  QProcess batch;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C.UTF-8");
  batch.setProcessEnvironment(environment);
  batch.start(CODALBA_BATCH,
              {"--lambda", "90", "--service-time", "1", "--servers", "2", "--capacity", "4", "--patience", "1",
               "--vehicles", "60", "--replications", "1", "--seed", "5", "--table", path});
  ASSERT_TRUE(batch.waitForFinished(kPatienceMs));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
  const TAnimationTableModel* model = window->Rows();
  ASSERT_EQ(lines.size(), model->rowCount() + 1);
  QStringList headers;
  for (int c = 0; c < model->columnCount(); ++c)
    headers << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  EXPECT_EQ(headers.join('\t'), lines[0]);
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << Cell(window, r, c);
    EXPECT_EQ(cells.join('\t').replace(',', '.'), lines[r + 1]) << "row " << r + 1;
  }
  EXPECT_TRUE(window->Source_LAB->text().contains("seme 5")) << window->Source_LAB->text().toStdString();
  ExpectPassesQtsModelChecks(window);
}

// «Vai al veicolo», a row clicked, a row reached with the keyboard: the clock
// at that vehicle's arrival, paused, its row highlighted when admitted.
TEST_F(AnimationTest, JumpsToAVehiclesArrival) {
  TAnimationWindow* window = Prepared({"WindowRun", true, {}, {}, {}, {}});
  ASSERT_NE(window, nullptr);
  const std::vector<TStationVehicle> rows = Rows(window);
  const TReplay& replay = *window->Replay();
  const auto expectAt = [&](int vehicle) {
    SCOPED_TRACE("vehicle " + std::to_string(vehicle));
    EXPECT_FALSE(window->Playing());
    EXPECT_EQ(replay.Clock(), rows[static_cast<std::size_t>(vehicle - 1)].Arrival);
    EXPECT_GE(replay.Counters().Arrived, vehicle);
    EXPECT_EQ(window->Rows()->Highlighted(vehicle - 1), rows[static_cast<std::size_t>(vehicle - 1)].Admitted());
    EXPECT_EQ(window->Table->currentIndex().row(), vehicle - 1);
  };
  window->Play();
  window->Vehicle_TXT->setText("17");
  QTest::mouseClick(window->Go_BTN, Qt::LeftButton);
  expectAt(17);

  window->Play();
  const QRect cell = window->Table->visualRect(window->Rows()->index(20, 0));
  ASSERT_TRUE(cell.isValid());
  QTest::mouseClick(window->Table->viewport(), Qt::LeftButton, {}, cell.center());
  expectAt(21);

  window->Table->setFocus();
  QTest::keyClick(window->Table, Qt::Key_Down);
  expectAt(22);
  QTest::keyClick(window->Table, Qt::Key_Up);
  expectAt(21);

  // Once the clock has moved on to a later arrival, the row chosen is no
  // longer selected: a selection would hide the highlight of its row.
  window->GoToVehicle(5);
  ASSERT_TRUE(window->Table->selectionModel()->isRowSelected(4, {}));
  while (replay.Counters().Arrived < 6) window->Forward_BTN->click();
  EXPECT_FALSE(window->Table->selectionModel()->hasSelection());
  EXPECT_EQ(window->Table->currentIndex().row(), 5);
}

// Space plays and pauses, also with the table or the picture focused; the
// arrows step there; a focused button keeps its space, a field its arrows.
TEST_F(AnimationTest, Keys) {
  TAnimationWindow* window = Prepared({"WindowRun", true, {}, {}, {}, {}});
  ASSERT_NE(window, nullptr);
  const TReplay& replay = *window->Replay();
  for (QWidget* focus : {static_cast<QWidget*>(window->Table), static_cast<QWidget*>(window->View)}) {
    SCOPED_TRACE(focus->accessibleName().toStdString());
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(window->Play_BTN->text(), "Pausa");
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_FALSE(window->Playing());
    const std::int64_t done = replay.EventsDone();
    QTest::keyClick(focus, Qt::Key_Right);
    QTest::keyClick(focus, Qt::Key_Right);
    EXPECT_EQ(replay.EventsDone(), done + 2);
    QTest::keyClick(focus, Qt::Key_Left);
    EXPECT_EQ(replay.EventsDone(), done + 1);
  }
  const std::int64_t done = replay.EventsDone();
  window->Forward_BTN->setFocus();
  QTest::keyClick(window->Forward_BTN, Qt::Key_Space);
  EXPECT_EQ(replay.EventsDone(), done + 1);
  EXPECT_FALSE(window->Playing());
  window->Vehicle_TXT->setFocus();
  window->Vehicle_TXT->setText("12");
  QTest::keyClick(window->Vehicle_TXT, Qt::Key_Left);
  QTest::keyClick(window->Vehicle_TXT, Qt::Key_Space);
  EXPECT_EQ(window->Vehicle_TXT->text(), "1 2");
  EXPECT_EQ(replay.EventsDone(), done + 1);
  EXPECT_FALSE(window->Playing());
  window->Speed_SLD->setFocus();
  const int speed = window->Speed_SLD->value();
  QTest::keyClick(window->Speed_SLD, Qt::Key_Right);
  EXPECT_EQ(window->Speed_SLD->value(), speed + 1);
  EXPECT_EQ(replay.EventsDone(), done + 1);
}

// Played by explicit advances, never by the wall clock: each advance moves
// the clock by the time times the speed; the end pauses.
TEST_F(AnimationTest, PlaysByAdvances) {
  TAnimationWindow* window = Prepared({"Station", false, "1", "", "", "50"});
  ASSERT_NE(window, nullptr);
  const std::vector<TStationVehicle> rows = Rows(window);
  window->Speed_TXT->setText("2,5");
  QTest::keyClick(window->Speed_TXT, Qt::Key_Return);
  EXPECT_EQ(window->Speed(), 2.5);
  window->Play();
  ASSERT_TRUE(window->Playing());
  window->Advance(2.0);
  EXPECT_EQ(window->Replay()->Clock(), 5.0);
  window->Advance(0.5);
  EXPECT_EQ(window->Replay()->Clock(), 6.25);
  ExpectShows(window, rows);
  EXPECT_TRUE(window->Playing());
  window->Speed_SLD->setValue(window->Speed_SLD->maximum());
  EXPECT_EQ(window->Speed(), TAnimationWindow::kFastest);
  EXPECT_EQ(window->View->Look().MinutesPerSecond, TAnimationWindow::kFastest);
  window->Advance(1.0);
  EXPECT_FALSE(window->Playing());
  EXPECT_EQ(window->Replay()->Clock(), window->Replay()->EndTime());
  EXPECT_EQ(window->Replay()->Counters().InSystem, 0);
  // Played again from the end, it starts over.
  window->Play();
  EXPECT_EQ(window->Replay()->EventsDone(), 0);
  window->Pause();
}

// The present frame as PNG; a clip as an animated GIF of the view's size,
// the view left where it was, a long clip cut at the most frames.
TEST_F(AnimationTest, SavesPngAndGif) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TAnimationWindow* window = Prepared({"Station", false, "2", "4", "1", "60"});
  ASSERT_NE(window, nullptr);
  window->GoToVehicle(10);
  const std::int64_t done = window->Replay()->EventsDone();
  const QString png = dir.filePath("a.png");
  window->SavePng(png);
  QImageReader pngReader(png);
  EXPECT_EQ(pngReader.size(), window->View->size());
  const QString gif = dir.filePath("a.gif");
  window->SetSpeed(10.0);
  EXPECT_EQ(window->SaveGif(gif, 3.0), 3);
  // Ten frames a second of the speed, at least one, at most the cap.
  EXPECT_EQ(TAnimationWindow::GifFrames(1e6, 10.0), TAnimationWindow::kMostGifFrames);
  EXPECT_EQ(TAnimationWindow::GifFrames(61.0, 1.0), TAnimationWindow::kMostGifFrames);
  EXPECT_EQ(TAnimationWindow::GifFrames(12.5, 10.0), 13);
  EXPECT_EQ(TAnimationWindow::GifFrames(0.01, 100.0), 1);
  EXPECT_EQ(window->SaveGif(gif, 2.0), 2);
  QImageReader gifReader(gif);
  EXPECT_TRUE(gifReader.supportsAnimation());
  EXPECT_EQ(gifReader.imageCount(), 2);
  EXPECT_EQ(gifReader.size(), window->View->size());
  EXPECT_EQ(window->Replay()->EventsDone(), done);
}

struct RefusalCase {
  std::string name;
  QString seed, vehicles, servers, capacity;
  QString message;
  int draws = TModelGroup::Continuous;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class AnimationRefusals : public AnimationTest, public ::testing::WithParamInterface<RefusalCase> {};

// «Prepara» on a station it cannot run: one «Errore» box naming the field,
// and the replay on show stays.
TEST_P(AnimationRefusals, NameTheField) {
  const RefusalCase& c = GetParam();
  TAnimationWindow* window = Prepared({"Station", false, "1", "", "", "20"});
  ASSERT_NE(window, nullptr);
  const TReplay* before = window->Replay();
  TModelGroup* m = form->AnalysisWindow()->Model;
  m->Vehicles_TXT->setText(c.vehicles);
  m->Servers_TXT->setText(c.servers);
  m->Capacity_TXT->setText(c.capacity);
  window->Seed_TXT->setText(c.seed);
  m->Draws_CMB->setCurrentIndex(c.draws);
  DialogWatcher watcher;
  QTest::mouseClick(window->Prepare_BTN, Qt::LeftButton);
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].title, "Errore");
  EXPECT_EQ(watcher.boxes[0].text, c.message);
  EXPECT_EQ(window->Replay(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationRefusals,
    ::testing::Values(RefusalCase{"Seed", "cinque", "20", "1", "", "Seme: «cinque» non è un numero intero."},
                      RefusalCase{"NoVehicles", "1", "0", "1", "", "Veicoli per replica: ne serve almeno 1."},
                      RefusalCase{"ServersNotANumber", "1", "20", "due", "", "Serventi: «due» non è un numero intero."},
                      RefusalCase{"RoomBelowServers", "1", "20", "3", "2",
                                  "Capacità: deve essere almeno il numero di serventi."},
                      RefusalCase{"Thousandths", "1", "20", "1", "",
                                  "Estrazioni: l'animazione si calcola solo con estrazioni continue; per questo "
                                  "studio scegliere «continue».",
                                  TModelGroup::Thousandths}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Opened after a run, the window is on that run at once; a new run while it
// is shown takes its place.
TEST_F(AnimationTest, OpensOnTheLastRunAndFollowsNewOnes) {
  RunMainWindow("30");
  TAnimationWindow* window = OpenAnimation();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->Prepared());
  EXPECT_TRUE(window->Replay()->Source().IsWindowRun());
  EXPECT_EQ(window->Replay()->Source().Seed(), form->Session.LastCompleted()->Seed);
  EXPECT_EQ(window->Rows()->rowCount(), 30);
  window->StepForward();
  const TReplay* before = window->Replay();
  QTest::mouseClick(form->AnalysisWindow()->Animation_BTN, Qt::LeftButton);
  EXPECT_EQ(window->Replay(), before) << "the same run is not prepared again";
  EXPECT_EQ(window->Replay()->EventsDone(), 1);
  RunMainWindow("12");
  ASSERT_TRUE(window->Prepared());
  EXPECT_EQ(window->Rows()->rowCount(), 12);
  EXPECT_EQ(window->Replay()->EventsDone(), 0);
}

// The station is read as «Repliche» reads it whatever tab Analisi shows:
// the curve's tab greys λ and the vehicles, the window still takes them.
TEST_F(AnimationTest, ReadsTheStationWhateverTheTab) {
  TAnimationWindow* window = OpenAnimation();
  ASSERT_NE(window, nullptr);
  TAnalysisWindow* analysis = form->AnalysisWindow();
  analysis->Tabs->setCurrentWidget(analysis->Curve);
  analysis->Model->Lambda_TXT->setText("30");
  analysis->Model->Vehicles_TXT->setText("25");
  window->Station_RAD->setChecked(true);
  window->Prepare();
  ASSERT_TRUE(window->Prepared());
  EXPECT_EQ(window->Replay()->Source().Vehicles(), 25);
  EXPECT_EQ(window->Replay()->Source().Model().Lambda, 30.0);
}

// The jump and the clip refuse what they cannot use.
TEST_F(AnimationTest, RefusesABadVehicleOrClip) {
  TAnimationWindow* window = Prepared({"Station", false, "1", "", "", "20"});
  ASSERT_NE(window, nullptr);
  const struct {
    TEdit* field;
    QString text;
    TButton* button;
    QString message;
  } cases[] = {
      {window->Vehicle_TXT, "21", window->Go_BTN, "Veicolo n.: un intero da 1 a 20."},
      {window->Vehicle_TXT, "0", window->Go_BTN, "Veicolo n.: un intero da 1 a 20."},
      {window->Vehicle_TXT, "x", window->Go_BTN, "Veicolo n.: «x» non è un numero intero."},
      {window->Clip_TXT, "0", window->Gif_BTN, "Durata clip [min]: un numero positivo."},
      // Return in the field; the speed and its text stay.
      {window->Speed_TXT, "20000", nullptr, "Velocità [min/s]: «20000» non è un numero da 1 a 10000."},
      {window->Speed_TXT, "presto", nullptr, "Velocità [min/s]: «presto» non è un numero da 1 a 10000."},
  };
  const double speed = window->Speed();
  for (const auto& c : cases) {
    // Offscreen, a closed box gives the activation to the main window.
    QApplication::setActiveWindow(window);
    c.field->setText(c.text);
    DialogWatcher watcher;
    if (c.button != nullptr) {
      QTest::mouseClick(c.button, Qt::LeftButton);
    } else {
      c.field->setFocus();
      QTest::keyClick(c.field, Qt::Key_Return);
    }
    ASSERT_EQ(watcher.boxes.size(), 1U) << c.text.toStdString();
    EXPECT_EQ(watcher.boxes[0].title, "Errore");
    EXPECT_EQ(watcher.boxes[0].text, c.message);
  }
  EXPECT_EQ(window->Speed(), speed);
  EXPECT_EQ(window->Speed_TXT->text(), "60");
}

// Before any run only the station can be animated, and a line says why;
// a run of the main window makes its run available.
TEST_F(AnimationTest, WithoutARunOnlyTheStation) {
  TAnimationWindow* window = OpenAnimation();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->LastRun_RAD->isEnabled());
  EXPECT_TRUE(window->Station_RAD->isChecked());
  EXPECT_TRUE(window->NoRun_LAB->isVisible());
  EXPECT_FALSE(window->Play_BTN->isEnabled());
  window->Advance(1.0);
  QTest::keyClick(window, Qt::Key_Right);
  EXPECT_FALSE(window->Prepared());
  std::vector<QUrl> opened;
  OpenHelpUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  QTest::keyClick(window, Qt::Key_F1);
  OpenHelpUrl = nullptr;
  ASSERT_EQ(opened.size(), 1U);
  QFile readme(opened[0].toLocalFile());
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << opened[0].toString().toStdString();
  EXPECT_TRUE(readme.readAll().contains(QByteArray("<a id=\"") + opened[0].fragment().toUtf8() + "\"></a>"));
  RunMainWindow("10");
  EXPECT_TRUE(window->LastRun_RAD->isEnabled());
  EXPECT_FALSE(window->NoRun_LAB->isVisible());
  // Every control explains itself and is named for screen readers.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QAbstractScrollArea*>(w->parentWidget()) != nullptr) continue;
    if (w->parentWidget() != window) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    EXPECT_FALSE(w->toolTip().isEmpty()) << w->accessibleName().toStdString();
  }
}

}  // namespace
