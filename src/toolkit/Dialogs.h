#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The error dialog's text: the message, with "." appended when its last
// character's code is above that of "." (nothing after ".", " ", a quote or
// a closing parenthesis).
QString ErrorDialogText(const QString& message);

// Modal message box owned by `owner`: caption "Error", error icon, one OK.
void ShowErrorDialog(QWidget* owner, const QString& message);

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
