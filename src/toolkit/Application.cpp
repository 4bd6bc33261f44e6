#include "toolkit/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/errors/Exceptions.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Form.h"
#include "toolkit/WindowFont.h"

namespace {
TApplication& DefaultApplication() {
  static TApplication app;
  return app;
}

// Qt aborts when it cannot reach a display; say why and leave cleanly instead.
bool DisplayReachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}
}  // namespace

TApplication* Application = &DefaultApplication();

// Forms and buttons reach whichever application object is current (tests
// put their own in place) through these two hooks.
TApplication::TApplication() {
  TForm::SetCloseRequestHandler([] { Application->RequestClose(); });
  TButton::SetDispatcher([](const std::function<void()>& handler) { Application->Dispatch(handler); });
}
TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (QApplication::instance() == nullptr) {
    if (!DisplayReachable()) {
      std::fputs(
          "codalba: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
          "start it from a desktop session, or set QT_QPA_PLATFORM=offscreen.\n",
          stderr);
      std::exit(1);
    }
    static int argc = 1;
    static char name[] = "codalba";
    static char* argv[] = {name, nullptr};
    m_ownedApp = std::make_unique<QApplication>(argc, argv);
  }
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/codalba/codalba.svg")));
  QApplication::setQuitOnLastWindowClosed(false);
  UseWindowFont();
  FormatSettings = TFormatSettings::FromUserLocale();
}

void TApplication::Run() {
  m_mainForm = m_createForm();
  m_mainForm->ApplyTabOrder();
  const QRect screen = m_mainForm->screen()->availableGeometry();
  QRect frame = m_mainForm->frameGeometry();
  frame.moveCenter(screen.center());
  m_mainForm->move(frame.topLeft());
  m_mainForm->show();
  QApplication::exec();
  delete m_mainForm;
  m_mainForm = nullptr;
  m_clearForm();
  // Qt must go before the program's static objects do.
  m_ownedApp.reset();
}

namespace {
// Qt's xcb platform reads X input, and Qt its queue of window system events,
// only after the dispatcher has been woken up. Both count a close request
// as user input, which event processing can be told to put aside: what was
// put aside then waits for the next wake-up, and a window left idle never
// gets one. A wake-up of our own makes the next pass look at both again.
void WakeUpDispatcher() {
  if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
}
}  // namespace

// A run calls this after every vehicle, and it nearly always finds nothing:
// yet QCoreApplication::processEvents costs about 1 to 2 µs even then (a
// poll() system call and GLib's bookkeeping over its sources), several times
// a vehicle's own work. So Qt's own state is read first (TEventProbe: posted
// events; wake-ups, which every window system event and every post from
// another thread makes; due timers), and events are processed when it shows
// any. What the probe cannot see (socket notifiers, sources that others add
// to GLib's context such as a GTK theme's, input put aside) still gets a full
// pass, after a wake-up, every half millisecond: well inside the millisecond
// an event may wait.
//
// The probe reads Qt's private state instead of throttling with public API
// alone (a full pass every so often), because only that keeps the promise
// that whatever is waiting is handled after this very vehicle. GLib's
// dispatcher stays, so GLib-based platform themes and their dialogs work as
// before; where the probe cannot read Qt, every call is a full pass.
//
// Even the clock is read only when the time-stamp counter cannot tell that
// neither the full pass nor the first timer is due yet (TDeadlineClock).
void TApplication::ProcessMessages() {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  const std::int64_t fullPassDue = m_lastFullPass > kNever - m_fullPassNs ? kNever : m_lastFullPass + m_fullPassNs;
  const std::int64_t deadline = m_events.EventsWaiting() ? std::numeric_limits<std::int64_t>::min()
                                                         : std::min(fullPassDue, m_events.FirstTimerDueNs());
  if (m_clock.CertainlyBefore(deadline)) return;
  const std::int64_t now = m_clock.Now();
  if (now < deadline) return;
  m_lastFullPass = now;
  if (now >= fullPassDue) WakeUpDispatcher();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  m_terminating = true;
  QuitIfDone();
}

// QCoreApplication::exit also ends every nested loop, a message box included,
// so it waits until no handler is running.
void TApplication::QuitIfDone() {
  if (m_terminating && m_depth == 0) QCoreApplication::exit(0);
}

void TApplication::RequestClose() {
  if (m_terminating) return;
  Terminate();
}

void TApplication::HandleException(const std::exception& e) {
  QWidget* owner = QApplication::activeWindow();
  if (owner == nullptr) owner = m_mainForm;
  ShowErrorDialog(owner, QString::fromUtf8(e.what()));
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  ++m_depth;
  try {
    handler();
  } catch (const std::bad_alloc&) {
    HandleException(EOutOfMemory());
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(std::runtime_error("Unknown exception"));
  }
  --m_depth;
  if (m_depth == 0) WakeUpDispatcher();
  QuitIfDone();
}
