#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <vector>

#include "MenuGE.h"
#include "analysis/AnalysisWindow.h"
#include "gui_support.h"

// A shown main window with an application object of its own.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMenuGEN>();
    MenuGEN = form.get();
    form->ApplyTabOrder();  // as TApplication::Run does
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override { MenuGEN = nullptr; }

  // Keyboard focus order: the table, the top band, the bottom band, and
  // last the button that opens "Analisi".
  std::vector<QWidget*> TabChain() const {
    return {form->Tabella_TXT,
            form->Simula_BTN,
            form->lambda_TXT,
            form->temposervizio_TXT,
            form->veicoli_TXT,
            form->Salva_Tabella_BTN,
            form->mu_TXT,
            form->N_TXT,
            form->ro_TXT,
            form->T_TXT,
            form->Tempo_Servizio_Medio_TXT,
            form->Analisi_BTN};
  }

  ScopedApplication app;
  std::unique_ptr<TMenuGEN> form;
};

// Answers the save dialog with `path`, as a user types it.
inline void AnswerSaveDialog(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  dialog->setDirectory(QFileInfo(path).absolutePath());
  QApplication::setActiveWindow(dialog);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QFileInfo(path).fileName());
  static_cast<QDialog*>(dialog)->accept();
}
