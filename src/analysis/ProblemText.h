#pragma once

#include <QString>
#include <vector>

#include "core/errors/SettingsProblem.h"

// The core's settings problems in Italian, for every panel of "Analisi".

// A field and its label as the form shows it ("Tempo di servizio [min]");
// messages name it without what follows in brackets ("Tempo di servizio").
struct TFieldLabel {
  TSettingsField Field;
  QString Label;
};
using TFieldLabels = std::vector<TFieldLabel>;

// A bound as the messages write it: "1E-6", "1E9", "100", "0,5774".
QString BoundNumberText(double x);

// The label without what follows in brackets: "Tempo di servizio".
QString FieldName(const QString& label);

// A field whose text is not a number (`whole`: not a whole number):
// "Arrivi l'ora λ: «abc» non è un numero"; "...: va scritto un numero"
// when empty.
QString NotANumberText(const QString& label, const QString& text, bool whole);

// Named: "Serventi: ne serve almeno 1". Sentences: the Repliche panel's
// own, for the fields it has always worded so ("Servono almeno 1 replica").
enum class TProblemStyle { Named, Sentences };

QString ProblemText(const TSettingsProblem& problem, const TFieldLabels& labels,
                    TProblemStyle style = TProblemStyle::Named);

// Throws Exception with the first problem's text; returns when there is none.
void RefuseFirstProblem(const TSettingsProblems& problems, const TFieldLabels& labels,
                        TProblemStyle style = TProblemStyle::Named);
