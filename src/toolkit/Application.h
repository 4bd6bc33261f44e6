#pragma once

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "toolkit/EventProbe.h"

class QApplication;
class QWidget;
class TForm;

// The application object: start-up, the event loop, event dispatch with
// error reporting, and closing.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Prepares the toolkit and takes the decimal separator from the user's
  // locale. Shows nothing. Uses a QApplication that already exists (tests).
  void Initialize();

  // Records the window class and the reference to fill; Run builds it.
  template <typename TWindow>
  void CreateForm(TWindow*& reference) {
    m_createForm = [&reference]() -> TForm* {
      reference = new TWindow();
      return reference;
    };
    m_clearForm = [&reference] { reference = nullptr; };
  }

  // Builds the recorded window, shows it centred and handles events until
  // the application terminates; then destroys the window.
  void Run();

  // Handles every pending event and returns when none is left; never waits.
  // Costs a few nanoseconds when nothing is pending.
  void ProcessMessages();

  // Marks the application as terminating; the event loop ends once the
  // outermost handler has returned.
  void Terminate();
  bool Terminated() const { return m_terminating; }

  // Reports an exception that escaped a handler in the error dialog.
  void HandleException(const std::exception& e);

  // Runs an event handler. Its exception is reported here, never let
  // through Qt's event loop; nested handlers report their own.
  void Dispatch(const std::function<void()>& handler);

  // A request to close the main window: granted at once when idle, only
  // recorded while a handler runs.
  void RequestClose();

  int HandlerDepth() const { return m_depth; }

  // Tests set how long ProcessMessages may rely on the event probe alone
  // before it processes events in full anyway.
  void SetFullPassIntervalForTesting(std::int64_t nanoseconds) { m_fullPassNs = nanoseconds; }

 private:
  void QuitIfDone();

  std::unique_ptr<QApplication> m_ownedApp;
  std::function<TForm*()> m_createForm;
  std::function<void()> m_clearForm;
  TForm* m_mainForm = nullptr;
  int m_depth = 0;
  bool m_terminating = false;
  TEventProbe m_events;
  TDeadlineClock m_clock;
  std::int64_t m_lastFullPass = 0;  // TEventProbe::NowNs() of the last processEvents
  std::int64_t m_fullPassNs = 500'000;
};

// The program's one application object. Tests may point it at their own.
extern TApplication* Application;
