#include "toolkit/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "core/errors/Exceptions.h"

QString ErrorDialogText(const QString& message) {
  return QString::fromStdString(ErrorMessageText(message.toStdString()));
}

void ShowErrorDialog(QWidget* owner, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), ErrorDialogText(message), QMessageBox::Ok, owner);
  box.exec();
}

namespace {
// "Name|*.a;*.b|Other|*.c" -> {"Name (*.a *.b)", "Other (*.c)"}
QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

// "*.txt" or ".txt" -> "txt"
QString QtSuffix(QString ext) {
  while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  return ext;
}
}  // namespace

TSaveDialog::TSaveDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

bool TSaveDialog::Execute() {
  QFileDialog dialog(m_owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = QtNameFilters(Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(FilterIndex - 1, filters.first()));
  }
  dialog.setDefaultSuffix(QtSuffix(DefaultExt));
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Absolute already, as Qt's dialogs give them.
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = chosen.first();
  return true;
}
