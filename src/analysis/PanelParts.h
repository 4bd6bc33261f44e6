#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

#include "analysis/ProblemText.h"
#include "core/errors/Exceptions.h"
#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"

class QAbstractItemModel;
class QByteArray;
class QChartView;
class QComboBox;
class QGridLayout;
class QProgressBar;
class QTableView;
class QWidget;
class TButton;
class TEdit;
class TSaveDialog;

// The pieces every study panel is laid out with.

// A field with its label above it, in column `column` of the grid's first
// two rows; the label names the field for screen readers.
TEdit* LabelledField(QWidget* parent, QGridLayout* grid, int column, const QString& label, const QString& text,
                     int maxWidth);

// The same for a list of `items`.
QComboBox* LabelledList(QWidget* parent, QGridLayout* grid, int column, const QString& label, const QStringList& items);

// A study's progress bar: thousandths of the work, no text.
QProgressBar* StudyProgressBar(QWidget* parent, const QString& accessibleName);

// A button laid out by its layout, its text read out by screen readers.
TButton* NamedButton(QWidget* parent, const QString& text);

// A read-only results table over `model`: no editing, Tab leaves it, rows of
// a fixed height without numbers. The caller sets how columns share width.
QTableView* ResultsTable(QWidget* parent, QAbstractItemModel* model, const QString& accessibleName);

// A field's text (UTF-8, as typed) read by `read`, one of the window's
// readers; a text it cannot read is refused naming the field in Italian
// (NotANumberText).
[[noreturn]] void RefuseNotANumber(const TEdit* field, bool whole);
QString FieldText(const TEdit* field);
template <typename Read>
auto ReadNamed(const TEdit* field, bool whole, Read read) {
  try {
    return read(FieldText(field).toStdString());
  } catch (const EConvertError&) {
    RefuseNotANumber(field, whole);
  }
}

// The window's readers on a field's trimmed text: a decimal with the
// window's separator, a whole number.
double ReadDecimal(const TEdit* field);
std::int32_t ReadWhole(const TEdit* field);

// The seed field: empty for a new seed, else the seed (the window's
// integer reader).
std::uint64_t ReadSeed(const TEdit* field);

// A study's replications, vehicles and warm-up K from their fields, as
// numbers; the study's rules judge them.
void ReadStudyFields(TStationStudySettings& study, const TEdit* replications, const TEdit* vehicles,
                     const TEdit* warmup);

// A field and the label it is shown with, for the messages.
TFieldLabel FieldLabel(TSettingsField field, const QWidget* widget);

// Offers `name` in the folder last saved to (the current one at first),
// with `filter` ("Immagine PNG|*.png") and its suffix; true when the user
// confirmed a name, which the dialog then holds.
bool AskSaveName(TSaveDialog* dialog, const QString& name, const QString& filter);
// Writes `bytes` to `path` whole, or leaves what was there.
void SaveBytes(const QString& path, const QByteArray& bytes);
// A chart as PNG or SVG under `name` ("curva") and the suffix, where the
// user says.
void SaveChartAs(TSaveDialog* dialog, QChartView* view, const QString& name, bool svg);
