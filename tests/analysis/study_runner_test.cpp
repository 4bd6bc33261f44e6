// The study runner on its own: a job held by a hook, so that every step is
// seen without waiting on the machine's speed.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/StudyRunner.h"
#include "core/errors/Exceptions.h"
#include "gui_support.h"
#include "toolkit/Controls.h"

namespace {

// Drives TStudyRunner with small jobs and checks the buttons, the progress bar and what is
// delivered at each step. Jobs run on another thread and are held by a promise or by polling the
// cancel flag, while the test looks at the widgets and lets events run through qWaitFor. Results,
// pieces to show and failures come back through callbacks into the fixture or into locals of the
// test. This limit only bounds a wait that fails; a wait whose condition comes true ends early.
constexpr int kPatienceMs = 20000;

// The job fills in both fields itself: Cancelled says it stopped early, and Value tells which job
// delivered.
struct TFakeResult {
  bool Cancelled = false;
  int Value = 0;
};

// Waits for "Annulla" (or for the runner to stop the study).
void HoldUntilCancelled(const TStudyContext& study) {
  while (!study.Cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class StudyRunner : public ::testing::Test {
 protected:
  StudyRunner() {
    start = new TButton(&panel, {}, 0, QStringLiteral("Avvia"));
    cancel = new TButton(&panel, {}, 1, QStringLiteral("Annulla"));
    bar = new QProgressBar(&panel);
    // The same scale as the jobs' Progress(n, 1000), so a reported 250 can be compared directly
    // with the bar's value.
    bar->setRange(0, 1000);
    runner = std::make_unique<TStudyRunner>(&panel, start, cancel, bar);
  }

  // Starts `job`; what it delivers lands in `results`, its failure in `failures`.
  template <typename Job>
  void Start(Job job) {
    runner->Start(
        job, [this](TFakeResult r) { results.push_back(r); }, [this] { ++failures; });
  }
  bool Ended() {
    // qWaitFor keeps handling events while it waits. A plain sleep would block the window's
    // thread, and what the job hands over to it could not arrive.
    return QTest::qWaitFor([&] { return !runner->Running(); }, kPatienceMs);
  }

  QWidget panel;
  TButton* start;
  TButton* cancel;
  QProgressBar* bar;
  // Declared after the panel, so it is destroyed first, while the buttons and the bar it was given
  // still exist.
  std::unique_ptr<TStudyRunner> runner;
  std::vector<TFakeResult> results;
  int failures = 0;
};

TEST_F(StudyRunner, AvviaAndAnnullaSwapWhileTheBarFollowsTheStudy) {
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  // Keeps the job unfinished until set_value, so the checks in between cannot race with its end.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  Start([open](const TStudyContext& study) {
    study.Progress(250, 1000);
    open.wait();
    return TFakeResult{false, 1};
  });
  EXPECT_TRUE(runner->Running());
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 250; }, kPatienceMs)) << bar->value();
  gate.set_value();
  ASSERT_TRUE(Ended());
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].Value, 1);
  // The job last reported 250, so reaching the maximum is the work of the runner on a normal end.
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(failures, 0);
}

TEST_F(StudyRunner, AnnullaStopsTheStudyWhichDeliversWhatItHasAndLeavesTheBar) {
  Start([](const TStudyContext& study) {
    study.Progress(300, 1000);
    HoldUntilCancelled(study);
    return TFakeResult{true, 7};
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 300; }, kPatienceMs));
  // Sets the flag that HoldUntilCancelled polls; without it the job would never return.
  cancel->click();
  ASSERT_TRUE(Ended());
  ASSERT_EQ(results.size(), 1U);
  EXPECT_TRUE(results[0].Cancelled);
  EXPECT_EQ(results[0].Value, 7);
  // A cancelled study leaves the bar at the last reported progress instead of filling it.
  EXPECT_EQ(bar->value(), 300);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
}

// Pieces handed over while the study runs are shown on the window's thread,
// in order, and all of them before the result.
TEST_F(StudyRunner, ShownPiecesComeInOrderOnTheWindowsThreadBeforeTheResult) {
  std::vector<std::string> seen;
  bool onWindowThread = true;
  runner->Start(
      [&](const TStudyContext& study) {
        for (const char* piece : {"1", "2", "3"}) {
          // The piece is captured by value because the loop variable may have moved on before the
          // call runs.
          study.Show([&, piece] {
            onWindowThread = onWindowThread && QThread::currentThread() == panel.thread();
            seen.emplace_back(piece);
          });
        }
        return TFakeResult{};
      },
      [&](TFakeResult) { seen.emplace_back("end"); });
  ASSERT_TRUE(Ended());
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "end"}));
  EXPECT_TRUE(onWindowThread);
}

// A study replaced by a newer one shows nothing more and delivers nothing.
TEST_F(StudyRunner, ANewStudyDropsTheOldOnesPiecesAndResult) {
  std::vector<int> shown;
  Start([&](const TStudyContext& study) {
    HoldUntilCancelled(study);
    // Called after the cancellation on purpose: even a late piece from the replaced study must be
    // dropped.
    study.Show([&] { shown.push_back(1); });
    return TFakeResult{true, 1};
  });
  Start([&](const TStudyContext& study) {
    study.Show([&] { shown.push_back(2); });
    return TFakeResult{false, 2};
  });
  ASSERT_TRUE(Ended());
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].Value, 2);
  EXPECT_EQ(shown, std::vector<int>{2});
}

TEST_F(StudyRunner, AFailureEndsTheStudyIsReportedAndShowsNothingMore) {
  bool shown = false;
  DialogWatcher watcher;
  // The return type is written out because a body that only throws would be deduced as void.
  Start([&](const TStudyContext& study) -> TFakeResult {
    study.Progress(400, 1000);
    study.Show([&] { shown = true; });
    throw Exception("Guasto nello studio");
  });
  // Waits for the message box and not just for the end of the study, since the checks below read
  // its text and icon.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes.empty(); }, kPatienceMs));
  EXPECT_FALSE(runner->Running());
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(shown);
  EXPECT_TRUE(watcher.boxes[0].text.startsWith("Guasto nello studio")) << watcher.boxes[0].text.toStdString();
  EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_LT(bar->value(), bar->maximum());
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
}

// Closing the panel mid-study stops the study and waits for it.
TEST_F(StudyRunner, ClosingThePanelStopsItsStudyAndDeliversNothing) {
  auto closing = std::make_unique<QWidget>();
  auto study = std::make_unique<TStudyRunner>(closing.get(), new TButton(closing.get(), {}, 0, QStringLiteral("Avvia")),
                                              new TButton(closing.get(), {}, 1, QStringLiteral("Annulla")),
                                              new QProgressBar(closing.get()));
  // Atomic because the job's thread writes it and the test reads it.
  std::atomic<bool> returned = false;
  bool delivered = false;
  study->Start(
      [&](const TStudyContext& context) {
        HoldUntilCancelled(context);
        returned = true;
        return TFakeResult{true, 1};
      },
      [&](TFakeResult) { delivered = true; });
  // As a panel goes: its runner, then the widget.
  study.reset();
  // True straight after the reset only if the runner's destructor has waited for the job to
  // return.
  EXPECT_TRUE(returned);
  closing.reset();
  // Gives a delivery still in the event queue its chance to run, so that the next check means
  // something.
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

}  // namespace
