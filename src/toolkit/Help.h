#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// The user's manual is the README: installed beside the program's other
// documents (share/doc/codalba), or, in a build tree, the source's own.

// The README's file, with `section` (an anchor of it, as "analisi-curva") as
// the fragment; the installed copy when there is one.
QUrl ReadmeSection(const QString& section);

// A data file shipped with the program (share/codalba, as "casello-feriale.tsv"),
// or the source's data/ in a build tree; empty when neither has it.
QString DataFile(const QString& name);

// Opens `url` in the desktop's viewer; false if none took it. Tests replace
// it to see what would be opened.
inline std::function<bool(const QUrl&)> OpenHelpUrl;

// Opens the README at `section` through OpenHelpUrl, or the desktop's viewer
// when OpenHelpUrl is empty.
void OpenReadmeSection(const QString& section);
