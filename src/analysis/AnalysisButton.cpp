#include "analysis/AnalysisButton.h"

#include "MenuGE.h"
#include "analysis/AnalysisWindow.h"
#include "toolkit/Controls.h"

namespace {
const char* const kButtonName = "Analisi_BTN";
const char* const kHolderName = "Analisi";
// After the five result fields of the band (tab orders 0 to 4).
constexpr int kTabOrder = 5;

// Owns the "Analisi" window for the main window's life. The window is a
// top-level of its own, not a child window: a child would stay above the
// main window, and the two are meant to be used side by side.
class TAnalysisHolder : public QObject {
 public:
  explicit TAnalysisHolder(TMenuGEN* mainWindow) : QObject(mainWindow), Window(mainWindow) {
    setObjectName(QString::fromLatin1(kHolderName));
  }
  TAnalysisWindow Window;
};

TAnalysisHolder* Holder(const TMenuGEN& mainWindow) {
  // Our classes carry no Q_OBJECT, so they are found by name.
  return dynamic_cast<TAnalysisHolder*>(
      mainWindow.findChild<QObject*>(QString::fromLatin1(kHolderName), Qt::FindDirectChildrenOnly));
}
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
    TAnalysisHolder* holder = Holder(*main);
    if (holder == nullptr) holder = new TAnalysisHolder(main);
    holder->Window.Open();
  };
  return button;
}

TButton* AnalysisButton(const TMenuGEN& mainWindow) {
  return dynamic_cast<TButton*>(
      mainWindow.Layout_Sotto->findChild<QWidget*>(QString::fromLatin1(kButtonName), Qt::FindDirectChildrenOnly));
}

TAnalysisWindow* AnalysisWindow(const TMenuGEN& mainWindow) {
  TAnalysisHolder* holder = Holder(mainWindow);
  return holder == nullptr ? nullptr : &holder->Window;
}
