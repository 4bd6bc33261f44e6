#include "toolkit/Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

QUrl ReadmeSection(const QString& section) {
  // Where the install rules put it, relative to the program's folder.
  const QString installed =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CODALBA_README_FROM_BINDIR));
  const QString path = QFileInfo::exists(installed) ? installed : QStringLiteral(CODALBA_SOURCE_README);
  QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  url.setFragment(section);
  return url;
}

QString DataFile(const QString& name) {
  const QDir bin(QCoreApplication::applicationDirPath());
  for (const QString& folder :
       {bin.filePath(QStringLiteral(CODALBA_DATA_FROM_BINDIR)), QStringLiteral(CODALBA_SOURCE_DATA)}) {
    const QFileInfo file(QDir(folder).filePath(name));
    if (file.exists()) return file.absoluteFilePath();
  }
  return {};
}

void OpenReadmeSection(const QString& section) {
  const QUrl url = ReadmeSection(section);
  if (OpenHelpUrl) {
    OpenHelpUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}
