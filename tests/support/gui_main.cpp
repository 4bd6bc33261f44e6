// Entry of the widget tests: one QApplication on Qt's offscreen platform, the
// program-wide decimal separator set to ",", as on an Italian desktop, and the
// same locale whatever the developer's desktop uses.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/text/NumberText.h"
#include "toolkit/Application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  Application->Initialize();
  FormatSettings.DecimalSeparator = U',';
  return RUN_ALL_TESTS();
}
