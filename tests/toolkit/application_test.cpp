// The application object: event dispatch with error reporting, and closing.
#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/Exceptions.h"
#include "gui_support.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/EventProbe.h"
#include "toolkit/Form.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/SwitchedWhile.h"

namespace {

// Spins the caller's event handling until `done` holds; false after a generous
// timeout, so that a broken test fails instead of hanging.
template <typename Predicate>
bool SpinUntil(Predicate done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    Application->ProcessMessages();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Event dispatch

// A shown, active form with two buttons, under a fresh application object.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(300, 100);
    first = new TButton(&form, {10, 10, 100, 30}, 0, "First");
    second = new TButton(&form, {150, 10, 100, 30}, 1, "Second");
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  void ExpectErrorBox(const SeenMessageBox& box, const QString& text, QWidget* parent) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.parent, parent);
  }

  ScopedApplication app;
  TForm form;
  TButton* first = nullptr;
  TButton* second = nullptr;
};

struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  QString shown;
};

// What is thrown is code; the text it should show stands for it.
void PrintTo(const ThrowCase& c, std::ostream* os) {
  *os << c.name << " {shows " << ::testing::PrintToString(c.shown) << "}";
}

class DispatchReports : public Dispatch, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(DispatchReports, HandlerExceptionIsShownAndHandlingGoesOn) {
  const ThrowCase& k = GetParam();
  DialogWatcher watcher;
  int laterClicks = 0;
  bool afterThrow = false;
  first->OnClick = [&](QObject* sender) {
    EXPECT_EQ(sender, first);
    k.raise();
    afterThrow = true;
  };
  second->OnClick = [&](QObject*) { ++laterClicks; };

  // Inside a running event loop, as the user would meet it.
  QEventLoop loop;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
  giveUp.start(15000);
  QTimer::singleShot(0, &form, [&] {
    QTest::mouseClick(first, Qt::LeftButton);
    QTimer::singleShot(0, &form, [&] {
      QTest::mouseClick(second, Qt::LeftButton);
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
  });
  EXPECT_EQ(loop.exec(), 0);

  EXPECT_FALSE(afterThrow);
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], k.shown, &form);
  EXPECT_EQ(laterClicks, 1);
  EXPECT_EQ(app->HandlerDepth(), 0);
  EXPECT_FALSE(app->Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchReports,
    ::testing::Values(
        ThrowCase{"ConvertError", [] { throw EConvertError("'1,2,3' is not a valid floating point value"); },
                  "'1,2,3' is not a valid floating point value."},
        ThrowCase{"MessageEndingInQuote", [] { throw EConvertError("'abc' is not a valid integer value '"); },
                  "'abc' is not a valid integer value '"},
        ThrowCase{"FileError", [] { throw EFCreateError("Cannot create file \"/x/y.txt\". Permission denied"); },
                  "Cannot create file \"/x/y.txt\". Permission denied."},
        ThrowCase{"EmptyMessage", [] { throw std::runtime_error(""); }, ""},
        ThrowCase{"BadAlloc", [] { throw std::bad_alloc(); }, "Out of memory."},
        ThrowCase{"StoreOutOfMemory", [] { throw EOutOfMemory(); }, "Out of memory."},
        ThrowCase{"NonAsciiMessage", [] { throw EWriteError("Scrittura non riuscita: è pieno"); },
                  QString::fromUtf8("Scrittura non riuscita: è pieno.")}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

TEST_F(Dispatch, AnythingThrownIsReportedInsteadOfLeavingTheLoop) {
  DialogWatcher watcher;
  first->OnClick = [](QObject*) { throw 42; };
  first->click();
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].title, "Error");
  EXPECT_FALSE(watcher.boxes[0].text.isEmpty());
}

TEST_F(Dispatch, BoxBelongsToTheActiveWindow) {
  TForm other;
  other.resize(200, 100);
  other.move(400, 300);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  DialogWatcher watcher;
  first->OnClick = [](QObject*) { throw EConvertError("bad"); };
  first->click();
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], "bad.", &other);
}

TEST_F(Dispatch, NestedHandlerErrorIsReportedInsideAndOuterHandlerContinues) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  second->OnClick = [&](QObject*) {
    log.push_back("inner at depth " + std::to_string(Application->HandlerDepth()));
    throw EConvertError("inner failed");
  };
  first->OnClick = [&](QObject*) {
    log.push_back("outer starts");
    QTimer::singleShot(0, second, [this] { QTest::mouseClick(second, Qt::LeftButton); });
    EXPECT_TRUE(SpinUntil([&] { return log.size() >= 2; }));
    Application->ProcessMessages();
    log.push_back("outer resumes after " + std::to_string(watcher.boxes.size()) + " box");
    log.push_back("outer ends");
  };
  first->click();
  EXPECT_EQ(log,
            (std::vector<std::string>{"outer starts", "inner at depth 2", "outer resumes after 1 box", "outer ends"}));
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], "inner failed.", &form);
  EXPECT_EQ(app->HandlerDepth(), 0);
}

// ---------------------------------------------------------------------------
// Closing. Each test runs the application's main loop, so that the loop's end
// is observed as the program would see it.

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(300, 100);
    run = new TButton(&form, {10, 10, 100, 30}, 0, "Run");
    other = new TButton(&form, {150, 10, 100, 30}, 1, "Other");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  }

  // The loop's exit code; 99 when nothing ended it in time.
  int RunMainLoop() {
    giveUp.start(20000);
    const int code = QApplication::exec();
    giveUp.stop();
    return code;
  }

  ScopedApplication app;
  TForm form;
  TButton* run = nullptr;
  TButton* other = nullptr;
  QTimer giveUp;
};

TEST_F(Closing, IdleCloseEndsTheLoopAtOnce) {
  bool visibleAfterRequest = false;
  QTimer::singleShot(0, &form, [&] {
    form.close();
    visibleAfterRequest = form.isVisible();
  });
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_TRUE(app->Terminated());
  EXPECT_TRUE(visibleAfterRequest);
}

TEST_F(Closing, CloseDuringHandlerWaitsUntilTheHandlerReturns) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  int otherClicks = 0;
  other->OnClick = [&](QObject*) { ++otherClicks; };
  run->OnClick = [&](QObject*) {
    log.push_back("handler starts");
    QTimer::singleShot(20, &form, [&] { form.close(); });
    ASSERT_TRUE(SpinUntil([&] { return app->Terminated(); }));
    log.push_back("close recorded");

    // Shown and working: a click is still handled.
    EXPECT_TRUE(form.isVisible());
    QTimer::singleShot(0, other, [&] { QTest::mouseClick(other, Qt::LeftButton); });
    EXPECT_TRUE(SpinUntil([&] { return otherClicks == 1; }));
    for (int i = 0; i < 100; ++i) Application->ProcessMessages();

    // A second request changes nothing.
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(app->Terminated());

    // A box shown now is still shown and waits for its answer.
    ShowErrorDialog(&form, "Still here");
    log.push_back("box answered: " + std::to_string(watcher.boxes.size()));
    EXPECT_TRUE(form.isVisible());
    log.push_back("handler ends");
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  const int code = RunMainLoop();
  log.push_back("loop ended");

  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"handler starts", "close recorded", "box answered: 1", "handler ends",
                                           "loop ended"}));
  EXPECT_EQ(otherClicks, 1);
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].text, "Still here.");
}

TEST_F(Closing, CloseDuringNestedHandlerWaitsForTheOutermost) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  other->OnClick = [&](QObject*) {
    form.close();
    log.push_back("inner closed");
    for (int i = 0; i < 50; ++i) Application->ProcessMessages();
    log.push_back("inner ends");
  };
  run->OnClick = [&](QObject*) {
    QTimer::singleShot(0, other, [&] { QTest::mouseClick(other, Qt::LeftButton); });
    ASSERT_TRUE(SpinUntil([&] { return log.size() >= 2; }));
    for (int i = 0; i < 50; ++i) Application->ProcessMessages();
    ShowErrorDialog(&form, "outer goes on");
    log.push_back("outer ends with " + std::to_string(watcher.boxes.size()) + " box");
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  const int code = RunMainLoop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"inner closed", "inner ends", "outer ends with 1 box"}));
}

// A close request that arrives while events are processed with user input
// put aside (Qt counts a close request as user input) is looked at again
// only after a wake-up of the dispatcher; an idle window never gets one.
void CloseRequestPutAside(QWindow* window) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TEST_F(Closing, CloseRequestPutAsideDuringAHandlerEndsTheLoopAfterIt) {
  run->OnClick = [&](QObject*) {
    CloseRequestPutAside(form.windowHandle());
    EXPECT_FALSE(app->Terminated()) << "the request was not put aside";
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_TRUE(app->Terminated());
}

TEST_F(Closing, CloseRequestPutAsideDuringARunIsRecordedWithinTheRun) {
  bool recordedInRun = false;
  run->OnClick = [&](QObject*) {
    CloseRequestPutAside(form.windowHandle());
    recordedInRun = SpinUntil([&] { return app->Terminated(); });
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_TRUE(recordedInRun);
}

// ---------------------------------------------------------------------------
// ProcessMessages: whatever waits is handled by the very next call, though
// the call skips Qt's event processing when it sees nothing waiting. The
// periodic full pass is switched off, so that only what the call reads of
// Qt's state can make it handle an event.

// Counts what reaches it.
class Receiver : public QWidget {
 public:
  using QWidget::QWidget;
  int posted = 0;
  int paints = 0;
  int keys = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      ++posted;
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::white);
  }
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class ProcessMessages;

struct WaitingCase {
  const char* name;
  // Makes something wait; returns the check that it has been handled.
  std::function<std::function<bool()>(ProcessMessages&)> arrange;
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class ProcessMessages : public ::testing::TestWithParam<WaitingCase> {
 public:
  ScopedApplication app;
  TForm form;
  Receiver* receiver = nullptr;

 protected:
  void SetUp() override {
    form.resize(300, 100);
    receiver = new Receiver(&form);
    receiver->setGeometry(10, 10, 100, 50);
    receiver->setFocusPolicy(Qt::StrongFocus);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    receiver->setFocus();
    app->SetFullPassIntervalForTesting(std::numeric_limits<std::int64_t>::max());
  }

  // Lets everything that is already waiting be handled.
  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
};

TEST_P(ProcessMessages, WhatWaitsIsHandledByTheNextCall) {
  Settle();
  bool handled = false;
  // Inside a handler, as during a run.
  app->Dispatch([&] {
    const std::function<bool()> done = GetParam().arrange(*this);
    ASSERT_FALSE(done()) << "handled before ProcessMessages was called";
    Application->ProcessMessages();
    handled = done();
  });
  EXPECT_TRUE(handled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessMessages,
    ::testing::Values(
        WaitingCase{"PostedEvent",
                    [](ProcessMessages& t) {
                      QCoreApplication::postEvent(t.receiver, new QEvent(QEvent::User));
                      return [&t] { return t.receiver->posted == 1; };
                    }},
        WaitingCase{"PostedFromAnotherThread",
                    [](ProcessMessages& t) {
                      std::thread poster([&t] { QCoreApplication::postEvent(t.receiver, new QEvent(QEvent::User)); });
                      poster.join();
                      return [&t] { return t.receiver->posted == 1; };
                    }},
        WaitingCase{"DueTimer",
                    [](ProcessMessages& t) {
                      auto* timer = new QTimer(t.receiver);
                      timer->setTimerType(Qt::PreciseTimer);
                      timer->setSingleShot(true);
                      auto fired = std::make_shared<bool>(false);
                      QObject::connect(timer, &QTimer::timeout, [fired] { *fired = true; });
                      timer->start(1);
                      // Past its deadline, without handling anything.
                      QElapsedTimer clock;
                      clock.start();
                      while (clock.elapsed() < 20) std::this_thread::yield();
                      return [fired] { return *fired; };
                    }},
        WaitingCase{"Repaint",
                    [](ProcessMessages& t) {
                      const int before = t.receiver->paints;
                      t.receiver->update();
                      return [&t, before] { return t.receiver->paints > before; };
                    }},
        WaitingCase{"KeyPressFromTheWindowSystem",
                    [](ProcessMessages& t) {
                      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                          t.form.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                      return [&t] { return t.receiver->keys == 1; };
                    }},
        WaitingCase{"CloseRequestFromTheWindowSystem",
                    [](ProcessMessages& t) {
                      QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                          t.form.windowHandle());
                      return [&t] { return t.app->Terminated(); };
                    }}),
    [](const ::testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

// The clock's shortcut may only ever say "not yet" wrongly in one way: a
// deadline that has passed by the clock's own reading is never "before".
TEST(DeadlineClock, NeverBeforeADeadlineThatHasPassed) {
  TDeadlineClock clock;
  const std::int64_t start = clock.Now();
  // The counter's rate is learnt from readings a millisecond or more apart.
  while (clock.Now() - start < 2'000'000) {
  }
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t deadline = clock.Now() + (i % 50) * 1000;
    while (TEventProbe::NowNs() < deadline) {
    }
    ASSERT_FALSE(clock.CertainlyBefore(deadline)) << "deadline " << i;
  }
}

// Readings on a simulated machine whose counter ticks 2.5 times a
// nanosecond, the thread interrupted around or inside each clock reading.
struct Interruptions {
  const char* name;
  std::int64_t beforeFirstClockNs;  // between the counter and the clock
  std::int64_t afterFirstClockNs;   // between the clock and the counter
  std::int64_t beforeSecondClockNs;
  std::int64_t afterSecondClockNs;
};

class DeadlineClockRate : public ::testing::TestWithParam<Interruptions> {};

TEST_P(DeadlineClockRate, BoundsTheCounterRateFromAbove) {
  constexpr double kTicksPerNs = 2.5;
  const auto ticksAt = [](std::int64_t ns) {
    return static_cast<std::uint64_t>(static_cast<double>(ns) * kTicksPerNs);
  };
  const Interruptions& p = GetParam();
  // First reading at 1 s, second 1 ms later.
  const std::int64_t firstNs = 1'000'000'000 + p.beforeFirstClockNs;
  const std::uint64_t firstAfter = ticksAt(firstNs + p.afterFirstClockNs);
  const std::int64_t secondBeforeNs = 1'001'000'000;
  const std::int64_t secondNs = secondBeforeNs + p.beforeSecondClockNs;
  const double bound = TDeadlineClock::NsPerTickAtMost(firstNs, firstAfter, secondNs, ticksAt(secondBeforeNs));
  EXPECT_GE(bound, 1.0 / kTicksPerNs);
  // Uninterrupted, it is close enough to save clock readings.
  if (p.beforeFirstClockNs + p.afterFirstClockNs + p.beforeSecondClockNs + p.afterSecondClockNs == 0) {
    EXPECT_LE(bound, 1.02 / kTicksPerNs);
  }
}

INSTANTIATE_TEST_SUITE_P(, DeadlineClockRate,
                         ::testing::Values(Interruptions{"Uninterrupted", 0, 0, 0, 0},
                                           // A first clock reading late by 30 µs made the rate 3 % too
                                           // low, and a deadline passed was taken for one to come.
                                           Interruptions{"FirstClockReadingLate", 30'000, 0, 0, 0},
                                           Interruptions{"FirstCounterReadingLate", 0, 30'000, 0, 0},
                                           Interruptions{"SecondClockReadingLate", 0, 0, 30'000, 0},
                                           Interruptions{"SecondCounterReadingLate", 0, 0, 0, 30'000},
                                           Interruptions{"EveryReadingLate", 30'000, 30'000, 30'000, 30'000}),
                         [](const ::testing::TestParamInfo<Interruptions>& info) {
                           return std::string(info.param.name);
                         });

// The skipping above rests on reading Qt's private state; a Qt it does not
// know turns every call into a full pass. This build's Qt must be readable,
// or the run is back to its old cost: recheck the probe on every Qt upgrade.
TEST(EventProbe, ReadsThisQtsDispatcher) {
  TEventProbe probe;
  EXPECT_TRUE(probe.Readable()) << "event dispatcher " << QCoreApplication::eventDispatcher()->metaObject()->className()
                                << " of Qt " << qVersion() << " cannot be read";
}

}  // namespace
