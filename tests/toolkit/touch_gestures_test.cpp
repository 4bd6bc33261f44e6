// The edit fields take the long-tap and double-tap gestures of a touch screen.
#include <gtest/gtest.h>

#include <QGestureEvent>
#include <QMenu>
#include <QPointingDevice>
#include <QTest>
#include <set>

#include "main_window_fixture.h"

namespace {

// The gestures that reached a field, finished.
class GestureLog : public QObject {
 public:
  // Filters are dropped by Qt when either object is destroyed, so a log made inside the loop
  // watches one field for one pass.
  explicit GestureLog(QWidget* field) { field->installEventFilter(this); }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Gesture) {
      for (const QGesture* gesture : static_cast<QGestureEvent*>(event)->gestures()) {
        // A gesture is delivered several times as its state changes. Just the finished state
        // counts, so one that starts and is then cancelled leaves no entry.
        if (gesture->state() == Qt::GestureFinished) finished.insert(gesture->gestureType());
      }
    }
    // Returning false passes the event on to the field, which still has to open its menu or select
    // its word.
    return false;
  }
  std::set<Qt::GestureType> finished;
};

class TouchGestures : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  // The temporary sequence sends its touch event when it is destroyed at the end of the statement.
  // Press and release both use point 0, so they belong to the same finger.
  void Down(QWidget* field) { QTest::touchEvent(field, m_screen).press(0, field->rect().center()); }
  void Up(QWidget* field) { QTest::touchEvent(field, m_screen).release(0, field->rect().center()); }
  std::vector<TEdit*> Fields() const {
    return {form->lambda_TXT, form->temposervizio_TXT,       form->veicoli_TXT, form->mu_TXT, form->N_TXT, form->ro_TXT,
            form->T_TXT,      form->Tempo_Servizio_Medio_TXT};
  }

  QPointingDevice* m_screen = QTest::createTouchDevice();
};

TEST_F(TouchGestures, LongTapOpensTheContextMenuOfEveryField) {
  for (TEdit* field : Fields()) {
    SCOPED_TRACE(field->accessibleName().toStdString());
    const GestureLog log(field);
    Down(field);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr, 5000);
    // The finger lifts after the menu is up, so the menu must open while it is still down.
    Up(field);
    EXPECT_TRUE(log.finished.contains(TEdit::LongTap()));
    QApplication::activePopupWidget()->close();
    // A popup left open would satisfy the next field's wait before its own tap had worked.
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  }
}

TEST_F(TouchGestures, DoubleTapSelectsTheWordOfEveryField) {
  form->veicoli_TXT->setText("1000");
  QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);  // the result fields get texts
  for (TEdit* field : Fields()) {
    SCOPED_TRACE(field->accessibleName().toStdString());
    // Clears any earlier selection, which could otherwise pass the check below without a double
    // tap.
    field->deselect();
    const GestureLog log(field);
    Down(field);
    Up(field);
    Down(field);
    Up(field);
    QTRY_VERIFY(log.finished.contains(TEdit::DoubleTap()));
    // The word under the finger: "30,000" may count as more than one.
    EXPECT_TRUE(field->hasSelectedText());
    EXPECT_TRUE(field->text().contains(field->selectedText()));
  }
}

}  // namespace
