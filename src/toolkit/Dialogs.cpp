#include "toolkit/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>
#include <QVariant>
#include <optional>

#include "core/errors/Exceptions.h"

QString ErrorDialogText(const QString& message) {
  return QString::fromStdString(ErrorMessageText(message.toStdString()));
}

namespace {
constexpr const char* kItalian = "codalbaItalian";
}  // namespace

void MarkItalianWindow(QWidget* window) { window->setProperty(kItalian, true); }

bool InItalianWindow(const QWidget* widget) {
  return widget != nullptr && widget->window()->property(kItalian).toBool();
}

void ShowErrorDialog(QWidget* owner, const QString& message) {
  const bool italian = InItalianWindow(owner);
  // Before the box: it takes its words when it is made.
  std::optional<TItalianQtDialogs> words;
  if (italian) words.emplace();
  QMessageBox box(QMessageBox::Critical, italian ? QStringLiteral("Errore") : QStringLiteral("Error"),
                  ErrorDialogText(message), QMessageBox::Ok, owner);
  box.exec();
}

namespace {
// Qt's Italian, loaded once; empty where the translations are not installed.
QTranslator* ItalianQt() {
  static QTranslator* const translator = [] {
    auto* t = new QTranslator(QCoreApplication::instance());
    static_cast<void>(t->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    return t;
  }();
  return translator;
}
}  // namespace

// Installed for the dialog's life only: an application-wide translator would
// turn the main window's file dialog Italian too.
TItalianQtDialogs::TItalianQtDialogs()
    : m_loaded(!ItalianQt()->isEmpty() && QCoreApplication::installTranslator(ItalianQt())) {}

TItalianQtDialogs::~TItalianQtDialogs() {
  if (m_loaded) QCoreApplication::removeTranslator(ItalianQt());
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
  // Before the dialog: it takes its words when it is made.
  std::optional<TItalianQtDialogs> italian;
  if (InItalianWindow(m_owner)) italian.emplace();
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
