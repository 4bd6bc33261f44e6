// What a screen reader and a keyboard user meet in the main window: every
// field is announced by its label, and Tab reaches every control in order.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "main_window_fixture.h"

namespace {

class Accessibility : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void Focus(QWidget* control) {
    control->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }, 2000))
        << "could not focus " << Name(control);
  }

  // Presses `key` `count` times on whatever has the focus; returns where the
  // focus went after each press.
  static std::vector<QWidget*> Press(Qt::Key key, Qt::KeyboardModifiers modifiers, int count) {
    std::vector<QWidget*> visited;
    for (int i = 0; i < count; ++i) {
      QWidget* focused = QApplication::focusWidget();
      if (focused == nullptr) break;
      QTest::keyClick(focused, key, modifiers);
      visited.push_back(QApplication::focusWidget());
    }
    return visited;
  }

  // Role and name, as a screen reader announces the control.
  static std::string Name(QWidget* control) {
    QAccessibleInterface* a = control == nullptr ? nullptr : QAccessible::queryAccessibleInterface(control);
    if (a == nullptr) return "(none)";
    return RoleName(a->role()) + " \"" + a->text(QAccessible::Name).toStdString() + "\"";
  }
  static std::string RoleName(QAccessible::Role role) {
    if (role == QAccessible::Table) return "table";
    if (role == QAccessible::Button) return "button";
    if (role == QAccessible::EditableText) return "text";
    return "role " + std::to_string(role);
  }
  static std::vector<std::string> Names(const std::vector<QWidget*>& controls) {
    std::vector<std::string> names;
    names.reserve(controls.size());
    for (QWidget* c : controls) names.push_back(Name(c));
    return names;
  }
};

TEST_F(Accessibility, EveryFieldIsAnnouncedByItsLabel) {
  struct Field {
    TEdit* field;
    TLabel* label;
    const char* name;
    bool readOnly;
  };
  const Field fields[] = {
      {form->lambda_TXT, form->lambda_LAB, "Arrivi l'ora (lambda)", false},
      {form->temposervizio_TXT, form->temposervizio_LAB, "Teampo di servizio [min]", false},
      {form->veicoli_TXT, form->veicoli_LAB, "Numero di veicoli da simulare", false},
      {form->mu_TXT, form->mu_LAB, "mu [v/h]", true},
      {form->N_TXT, form->N_LAB, "Utenti nel sistema [v]", true},
      {form->ro_TXT, form->ro_LAB, "ro (Grado saturazione)", true},
      {form->T_TXT, form->T_LAB, "Tempo Servizio Medio - Little[m]", true},
      {form->Tempo_Servizio_Medio_TXT, form->Tempo_Servizio_Medio_LAB, "Tempo Servizio Medio [min]", true},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(f.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(f.name));
    EXPECT_EQ(f.label->text(), QString::fromUtf8(f.name)) << "the label shows what is announced";
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->state().readOnly, f.readOnly);
    EXPECT_TRUE(field->state().focusable);

    // "Labelled by": how assistive tools tie the visible label to the field.
    EXPECT_EQ(f.label->buddy(), f.field);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(f.label);
    bool labelled = false;
    for (const auto& [other, relation] : field->relations(QAccessible::Label)) labelled |= other == label;
    EXPECT_TRUE(labelled) << "the field is labelled by its label";
  }

  // The buttons are announced by their text.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form->Simula_BTN)->text(QAccessible::Name), "Simula");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form->Salva_Tabella_BTN)->text(QAccessible::Name), "Salva Tabella");
}

// Tab must leave the table at once also when it holds rows: a table that
// walks its cells on Tab would hold the keyboard for 8 presses per vehicle.
TEST_F(Accessibility, TabVisitsEveryControlInOrderAndShiftTabGoesBack) {
  const std::vector<QWidget*> chain = TabChain();
  const auto count = static_cast<int>(chain.size());
  std::vector<QWidget*> forwards(chain.begin() + 1, chain.end());
  forwards.push_back(chain.front());
  const std::vector<QWidget*> backwards(chain.rbegin(), chain.rend());

  // First the table as the window opens, with no rows; then after a run.
  for (const int vehicles : {0, 20}) {
    SCOPED_TRACE(vehicles == 0 ? std::string("empty table") : "after a run of " + std::to_string(vehicles));
    if (vehicles > 0) {
      form->veicoli_TXT->setText(QString::number(vehicles));
      QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
      ASSERT_EQ(form->Tabella_TXT->RowCount(), vehicles + 1);
    }
    // From the table: every control once, then round to the table again;
    // Shift+Tab: the same controls backwards.
    Focus(form->Tabella_TXT);
    EXPECT_EQ(Names(Press(Qt::Key_Tab, Qt::NoModifier, count)), Names(forwards));
    Focus(form->Tabella_TXT);
    EXPECT_EQ(Names(Press(Qt::Key_Backtab, Qt::ShiftModifier, count)), Names(backwards));
  }
}

}  // namespace
