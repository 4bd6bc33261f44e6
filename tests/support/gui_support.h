#pragma once

// Helpers for widget tests: a fresh application object per test and a
// watcher that answers modal dialogs as a user would.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "toolkit/Application.h"

// Failed comparisons of texts print the text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Collects Qt's warnings and worse while it lives, only those of `category`
// when one is given; the handler that was there before is back afterwards.
class TQtMessageCapture {
 public:
  explicit TQtMessageCapture(const char* category = nullptr)
      : m_category(category), m_outer(s_current), m_previous(qInstallMessageHandler(&Handle)) {
    s_current = this;
  }
  ~TQtMessageCapture() {
    qInstallMessageHandler(m_previous);
    s_current = m_outer;
  }
  TQtMessageCapture(const TQtMessageCapture&) = delete;
  TQtMessageCapture& operator=(const TQtMessageCapture&) = delete;

  const QStringList& Messages() const { return m_messages; }
  QString Text() const { return m_messages.join(QLatin1Char('\n')); }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    TQtMessageCapture* self = s_current;
    if (self == nullptr || type == QtDebugMsg || type == QtInfoMsg) return;
    if (self->m_category != nullptr &&
        (context.category == nullptr || std::strcmp(context.category, self->m_category) != 0)) {
      return;
    }
    self->m_messages.append(message);
  }

  static inline TQtMessageCapture* s_current = nullptr;
  const char* m_category;
  TQtMessageCapture* m_outer;
  QtMessageHandler m_previous;
  QStringList m_messages;
};

// Points the program's application object at a fresh one for one test, so
// that a close request in one test cannot reach the next.
class ScopedApplication {
 public:
  ScopedApplication() : m_previous(Application) { Application = &m_app; }
  ~ScopedApplication() { Application = m_previous; }
  ScopedApplication(const ScopedApplication&) = delete;
  ScopedApplication& operator=(const ScopedApplication&) = delete;
  TApplication& operator*() { return m_app; }
  TApplication* operator->() { return &m_app; }

 private:
  TApplication m_app;
  TApplication* m_previous;
};

struct SeenMessageBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QWidget* parent;
};

// Watches for modal dialogs while alive. Message boxes are recorded and
// answered with OK; any other modal dialog goes to `onOtherDialog`, which
// must close it. A dialog still open after `timeoutMs` is rejected, so a
// broken test fails instead of hanging. Arm it before the blocking call.
class DialogWatcher {
 public:
  explicit DialogWatcher(std::function<void(QWidget*)> onOtherDialog = {}, int timeoutMs = 20000)
      : m_onOther(std::move(onOtherDialog)), m_timeoutMs(timeoutMs) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  ~DialogWatcher() { m_timer.stop(); }
  DialogWatcher(const DialogWatcher&) = delete;
  DialogWatcher& operator=(const DialogWatcher&) = delete;

  std::vector<SeenMessageBox> boxes;
  int otherDialogs = 0;
  bool timedOut = false;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      m_since.invalidate();
      return;
    }
    if (!m_since.isValid()) m_since.start();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->parentWidget()});
      box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click() : box->reject();
      m_since.invalidate();
      return;
    }
    if (m_handled != modal && m_onOther) {
      m_handled = modal;
      ++otherDialogs;
      m_onOther(modal);
      return;
    }
    if (m_since.elapsed() > m_timeoutMs) {
      timedOut = true;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      m_since.invalidate();
    }
  }

  std::function<void(QWidget*)> m_onOther;
  int m_timeoutMs;
  QTimer m_timer;
  QElapsedTimer m_since;
  QWidget* m_handled = nullptr;
};
