#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The error dialog's text: the message, with "." appended when its last
// character's code is above that of "." (nothing after ".", " ", a quote or
// a closing parenthesis).
QString ErrorDialogText(const QString& message);

// Modal message box owned by `owner`: caption "Error" ("Errore" over an
// Italian window), error icon, one OK.
void ShowErrorDialog(QWidget* owner, const QString& message);

// Marks `window` as one whose every word is Italian: the error dialogs over
// it read "Errore" and Qt's own dialogs (the file dialogs) speak Italian.
// The other windows, the main one, keep "Error" and Qt's English.
void MarkItalianWindow(QWidget* window);
bool InItalianWindow(const QWidget* widget);

// While one lives, Qt's own dialogs speak Italian (Qt's translation
// qtbase_it, where it is installed): for the windows whose every word is
// Italian, without changing the main window's dialogs.
class TItalianQtDialogs {
 public:
  TItalianQtDialogs();
  ~TItalianQtDialogs();
  TItalianQtDialogs(const TItalianQtDialogs&) = delete;
  TItalianQtDialogs& operator=(const TItalianQtDialogs&) = delete;

  // Whether Qt's Italian translation was found.
  bool Loaded() const { return m_loaded; }

 private:
  bool m_loaded = false;
};

// The save-file dialog; the owner window owns it.
class TSaveDialog : public QObject {
 public:
  explicit TSaveDialog(QWidget* owner);

  // "Description|pattern|Description|pattern..."
  QString Filter;
  int FilterIndex = 1;
  // Handed over as given: "*.txt" and ".txt" both mean the suffix "txt".
  QString DefaultExt;
  // The chosen file's absolute path after a confirmed dialog; offered as the
  // initial name next time; unchanged on Cancel.
  QString FileName;

  // Modal over the owner; true only when the user confirmed a name.
  bool Execute();

 private:
  QWidget* m_owner;
};
