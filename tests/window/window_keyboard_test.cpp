// The window driven with the keyboard alone: keys go through the window as
// a keyboard's would, to whatever has the focus.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.h"

namespace {

class Keyboard : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form->windowHandle(), key, modifiers);
  }
  void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
  // Tabs forward until `control` has the focus.
  void TabTo(QWidget* control) {
    for (int i = 0; i < 20 && QApplication::focusWidget() != control; ++i) Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control);
  }
  // A key pressed at the middle of the run that the next Space starts. A due
  // timer is handled after every vehicle, so the keys land at row 100 or so
  // however fast the run is.
  void DuringTheNextRun(std::function<void()> keys) {
    m_during = std::move(keys);
    m_poll.setInterval(0);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (app->HandlerDepth() == 0 || form->Tabella_TXT->RowCount() < 100 || !m_during) return;
      EXPECT_LT(form->Tabella_TXT->RowCount(), 3001) << "the keys came after the last vehicle";
      m_focusDuringRun = QApplication::focusWidget();
      std::exchange(m_during, {})();
    });
    m_poll.start();
  }
  std::vector<std::string> DrawColumn() const {
    std::vector<std::string> draws;
    for (std::int32_t r = 1; r < form->Tabella_TXT->RowCount(); ++r) draws.push_back(form->Tabella_TXT->Cells(1, r));
    return draws;
  }
  QStringList SelectedTexts() const {
    QStringList selected;
    for (const QLineEdit* field : form->findChildren<QLineEdit*>()) {
      if (field->hasSelectedText()) selected << field->objectName() + ": " + field->selectedText();
    }
    return selected;
  }

  QWidget* m_focusDuringRun = nullptr;

 private:
  std::function<void()> m_during;
  QTimer m_poll;
};

TEST_F(Keyboard, SpaceRunsAgainAndKeysDuringARunChangeNoField) {
  TabTo(form->veicoli_TXT);
  Press(Qt::Key_A, Qt::ControlModifier);
  Type("3000");
  Press(Qt::Key_Backtab);
  Press(Qt::Key_Backtab);
  Press(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), form->Simula_BTN);

  DuringTheNextRun([this] {
    Press(Qt::Key_7);
    Press(Qt::Key_Space);
  });
  Press(Qt::Key_Space);
  ASSERT_EQ(form->Tabella_TXT->RowCount(), 3001);
  EXPECT_NE(m_focusDuringRun, nullptr);
  EXPECT_EQ(qobject_cast<QLineEdit*>(m_focusDuringRun), nullptr) << "a field had the focus during the run";
  EXPECT_EQ(form->lambda_TXT->Text(), "15");
  EXPECT_EQ(form->temposervizio_TXT->Text(), "2");
  EXPECT_EQ(form->veicoli_TXT->Text(), "3000");
  EXPECT_EQ(QApplication::focusWidget(), form->Simula_BTN) << "the focus is back where the run started";
  EXPECT_EQ(SelectedTexts(), QStringList()) << "the run selected a field's text";

  const std::vector<std::string> firstRun = DrawColumn();
  Press(Qt::Key_Space);
  ASSERT_EQ(form->Tabella_TXT->RowCount(), 3001);
  EXPECT_NE(DrawColumn(), firstRun) << "Space did not run again";
  EXPECT_EQ(QApplication::focusWidget(), form->Simula_BTN);
  EXPECT_EQ(SelectedTexts(), QStringList());
}

// Where the user moves the focus during a run, it stays.
TEST_F(Keyboard, FocusMovedDuringARunStaysWhereTheUserPutIt) {
  TabTo(form->Simula_BTN);
  form->veicoli_TXT->setText("3000");
  DuringTheNextRun([this] { Press(Qt::Key_Tab); });
  Press(Qt::Key_Space);
  ASSERT_EQ(form->Tabella_TXT->RowCount(), 3001);
  QWidget* after = QApplication::focusWidget();
  EXPECT_NE(after, form->Simula_BTN);
  EXPECT_NE(after, form.get());
  Press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form->Simula_BTN) << "the chain still leads back to Simula";
}

}  // namespace
