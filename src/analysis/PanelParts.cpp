/*
 * Builds the labelled widgets the study panels share, reads what was typed in them back as
 * numbers, and saves bytes and charts under a name the user picks. The label given when a field is
 * built is kept as its accessible name; the readers and FieldLabel take it from there to word a
 * message, so changing that name changes the messages too. A text that does not parse ends in
 * RefuseNotANumber, while no range is checked here. Saving a chart asks for the name first, then
 * renders, then writes.
 */
#include "analysis/PanelParts.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

#include <string>

#include "analysis/RunCharts.h"
#include "core/files/SafeFileWriter.h"
#include "core/random/Random.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

TEdit* LabelledField(QWidget* parent, QGridLayout* grid, int column, const QString& label, const QString& text,
                     int maxWidth) {
  auto* field = new TEdit(parent, {}, 0, text);
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(field);
  field->setAccessibleName(label);
  field->setMaximumWidth(maxWidth);
  grid->addWidget(caption, 0, column);
  grid->addWidget(field, 1, column);
  return field;
}

QComboBox* LabelledList(QWidget* parent, QGridLayout* grid, int column, const QString& label,
                        const QStringList& items) {
  auto* list = new QComboBox(parent);
  list->addItems(items);
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(list);
  list->setAccessibleName(label);
  grid->addWidget(caption, 0, column);
  grid->addWidget(list, 1, column);
  return list;
}

QProgressBar* StudyProgressBar(QWidget* parent, const QString& accessibleName) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 1000);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setAccessibleName(accessibleName);
  return bar;
}

TButton* NamedButton(QWidget* parent, const QString& text) {
  auto* button = new TButton(parent, {}, 0, text);
  button->setAccessibleName(text);
  return button;
}

// The table does not take ownership of the model; the caller keeps it alive while the table shows
// it.
QTableView* ResultsTable(QWidget* parent, QAbstractItemModel* model, const QString& accessibleName) {
  auto* table = new QTableView(parent);
  table->setModel(model);
  table->setAccessibleName(accessibleName);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setTabKeyNavigation(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(21);
  return table;
}

void RefuseNotANumber(const TEdit* field, bool whole) {
  throw Exception(NotANumberText(field->accessibleName(), field->Text(), whole).toStdString());
}

// Lets the ReadNamed template in the header reach the text while TEdit is only forward-declared
// there.
QString FieldText(const TEdit* field) { return field->Text(); }

// With a comma as separator " 1,5 " reads as 1.5. RefuseNotANumber does not return, so the catch
// needs no value after it.
double ReadDecimal(const TEdit* field) {
  try {
    return StrToFloat(field->Text().trimmed().toStdString(), FormatSettings);
  } catch (const EConvertError&) {
    RefuseNotANumber(field, false);
  }
}

std::int32_t ReadWhole(const TEdit* field) {
  try {
    return StrToInt(field->Text().trimmed().toStdString());
  } catch (const EConvertError&) {
    RefuseNotANumber(field, true);
  }
}

std::uint64_t ReadSeed(const TEdit* field) {
  const std::string seed = field->Text().trimmed().toStdString();
  // Blanks alone count as empty too. The fresh seed goes to the caller only, and the field stays
  // as it is.
  if (seed.empty()) {
    TRandom fresh;
    return fresh.Randomize();
  }
  try {
    return StrToUInt64(seed);
  } catch (const EConvertError&) {
    RefuseNotANumber(field, true);
  }
}

// Reads in this order, so the first bad field is the one named; the values read before it are
// already in `study`.
void ReadStudyFields(TStationStudySettings& study, const TEdit* replications, const TEdit* vehicles,
                     const TEdit* warmup) {
  study.Replications = ReadWhole(replications);
  study.Vehicles = ReadWhole(vehicles);
  study.Warmup = ReadWhole(warmup);
}

TFieldLabel FieldLabel(TSettingsField field, const QWidget* widget) { return {field, widget->accessibleName()}; }

bool AskSaveName(TSaveDialog* dialog, const QString& name, const QString& filter) {
  dialog->Filter = filter;
  dialog->DefaultExt = filter.mid(filter.lastIndexOf(u'|') + 1);
  // The last path has to be read before FileName is overwritten below: it is the dialog itself
  // that remembers the folder.
  const QString folder = dialog->FileName.isEmpty() ? QDir::currentPath() : QFileInfo(dialog->FileName).absolutePath();
  dialog->FileName = QDir(folder).filePath(name);
  return dialog->Execute();
}

void SaveBytes(const QString& path, const QByteArray& bytes) {
  // Commit comes last: if Write throws, it is not reached.
  TSafeFileWriter file(QFile::encodeName(path).toStdString());
  file.Write({bytes.constData(), static_cast<std::size_t>(bytes.size())});
  file.Commit();
}

void SaveChartAs(TSaveDialog* dialog, QChartView* view, const QString& name, bool svg) {
  const QString filter = svg ? QStringLiteral("Disegno SVG|*.svg") : QStringLiteral("Immagine PNG|*.png");
  // A cancelled dialog returns before anything is rendered or written.
  if (!AskSaveName(dialog, name + (svg ? QStringLiteral(".svg") : QStringLiteral(".png")), filter)) return;
  SaveBytes(dialog->FileName, svg ? SvgOf(view, view->chart()->title()) : PngOf(view));
}
