#include "analysis/AnalysisButton.h"

#include "MenuGE.h"
#include "analysis/AnalysisWindow.h"
#include "toolkit/Controls.h"

namespace {
const char* const kButtonName = "Analisi_BTN";
// After the five result fields of the band (tab orders 0 to 4).
constexpr int kTabOrder = 5;
}  // namespace

TButton* AddAnalysisButton(TMenuGEN& mainWindow) {
  auto* button = new TButton(mainWindow.Layout_Sotto, {592, 8, 110, 45}, kTabOrder, QStringLiteral("Analisi"));
  button->setObjectName(QString::fromLatin1(kButtonName));
  button->setAccessibleName(QStringLiteral("Analisi"));
  button->setAccessibleDescription(
      QStringLiteral("Apre la finestra Analisi: grafici dell'ultima simulazione "
                     "confrontati con la teoria, e repliche"));
  TMenuGEN* main = &mainWindow;
  button->OnClick = [main](QObject*) {
    TAnalysisWindow* window = AnalysisWindow(*main);
    if (window == nullptr) window = new TAnalysisWindow(main);
    window->Open();
  };
  return button;
}

TButton* AnalysisButton(const TMenuGEN& mainWindow) {
  // Our classes carry no Q_OBJECT, so they are found as widgets by name.
  return dynamic_cast<TButton*>(
      mainWindow.Layout_Sotto->findChild<QWidget*>(QString::fromLatin1(kButtonName), Qt::FindDirectChildrenOnly));
}

TAnalysisWindow* AnalysisWindow(const TMenuGEN& mainWindow) {
  return dynamic_cast<TAnalysisWindow*>(
      mainWindow.findChild<QWidget*>(QStringLiteral("Analisi"), Qt::FindDirectChildrenOnly));
}
