/*
 * Words a refused setting in Italian and can throw it as an Exception. ProblemText picks the form:
 * the labelled one joins the field's name to NamedText, which hands over to RuleText where the
 * field has no words of its own. The sentence form asks SentenceText first, which begins with
 * TogetherText. An empty string from either of these two means that nothing fits there, and the
 * next, more general wording is used. The code only reads the problem's field, rule, cause and
 * bounds and checks no setting itself, so its texts must follow the rules that produce the
 * problems.
 */
#include "analysis/ProblemText.h"

#include <cmath>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/text/NumberText.h"

namespace {

using F = TSettingsField;
using R = TSettingsRule;

// Takes bounds that are counts; the detour through an integer keeps 1000000 from being shown as
// "1e+06".
QString Whole(double x) { return QString::number(std::llround(x)); }

// A bound as it is typed: whole below 10^7, else the core's bound with the window's
// separator and "E" ("1E-6", "0,5774").
QString Number(double x) { return BoundNumberText(x); }

QString Range(const TSettingsProblem& p) {
  return QStringLiteral("da ") + Number(p.Low) + QStringLiteral(" a ") + Number(p.High);
}

QString FieldName(TSettingsField field, const TFieldLabels& labels) {
  for (const TFieldLabel& l : labels) {
    // The first entry for the field wins. A field missing from `labels` gets an empty name, so the
    // caller has to list each field it can have refused.
    if (l.Field == field) return FieldName(l.Label);
  }
  return {};
}

// λ too small for the run's length (the rule on the span of its times).
QString SpanText(const TSettingsProblem& p) {
  return QStringLiteral("con tanti veicoli ne servono almeno ") + Number(p.Low) +
         QStringLiteral(" l'ora: una corsa più lunga perde le cifre dei suoi tempi");
}

// What the rule says, after the field's name.
QString RuleText(const TSettingsProblem& p) {
  // Between, Integer and Equals round their bounds to whole numbers, while the other bounds keep
  // their decimals. With 0 and 100, Between gives "va tra 0 e 100, esclusi".
  switch (p.Rule) {
    case R::Positive:
      return QStringLiteral("deve essere maggiore di 0");
    case R::NotNegative:
      return QStringLiteral("non può essere negativo");
    case R::AtLeast:
      return QStringLiteral("ne serve almeno ") + Number(p.Low);
    case R::AtMost:
      return QStringLiteral("va al più fino a ") + Number(p.High);
    case R::InRange:
      return Range(p);
    case R::Between:
      return QStringLiteral("va tra ") + Whole(p.Low) + QStringLiteral(" e ") + Whole(p.High) +
             QStringLiteral(", esclusi");
    case R::Integer:
      return QStringLiteral("va un intero da ") + Whole(p.Low) + QStringLiteral(" a ") + Whole(p.High);
    case R::Equals:
      return QStringLiteral("deve essere ") + Whole(p.Low);
    case R::Unset:
      return QStringLiteral("va lasciato vuoto");
  }
  return {};
}

QString ShapeText(const TSettingsProblem& p) {
  // One shape field holds either Erlang's K or a CV, and the rule tells which: Integer is worded
  // as K, the others as a CV.
  switch (p.Rule) {
    case R::Integer:
      return QStringLiteral("le fasi K di Erlang sono un intero da ") + Whole(p.Low) + QStringLiteral(" a ") +
             Whole(p.High);
    case R::AtMost:
      // A uniform law on non-negative times with mean m has its largest CV when it starts at 0:
      // (2m/√12)/m = 1/√3. Any bound below 1 is taken as this one, so another law with such a
      // bound would need its own test before it.
      if (p.High < 1.0) return QStringLiteral("per la legge uniforme il CV va al più fino a 1/√3 = 0,577");
      return QStringLiteral("il coefficiente di variazione CV va al più fino a ") + Number(p.High);
    default:
      return QStringLiteral("il coefficiente di variazione CV deve essere maggiore di 0 e al più ") + Number(p.High);
  }
}

// After the field's name; empty for the rule's own words.
QString NamedText(const TSettingsProblem& p, const TFieldLabels& labels) {
  // Because separates problems that share a field, so it is tested ahead of the field's general
  // wording. A case that breaks out leaves the words to RuleText.
  switch (p.Field) {
    case F::Lambda:
    case F::SweepFrom:
    case F::SweepTo:
      if (p.Because == F::Vehicles) return SpanText(p);
      return QStringLiteral("va ") + Range(p) + QStringLiteral(" arrivi l'ora");
    case F::MeanServiceMinutes:
      return QStringLiteral("va ") + Range(p) + QStringLiteral(" minuti");
    case F::Capacity:
      return QStringLiteral("deve essere almeno il numero di serventi");
    case F::ServiceShape:
    case F::ArrivalShape:
      return ShapeText(p);
    case F::MeanPatienceMinutes:
      return QStringLiteral("va ") + Range(p) + QStringLiteral(" minuti, o vuota per nessuna");
    case F::Vehicles:
      if (p.Because == F::Method) {
        return QStringLiteral("le medie per lotti ne vogliono almeno ") + Whole(p.Low) +
               QStringLiteral(" dopo il riscaldamento");
      }
      break;
    case F::Replications:
      if (p.Because == F::Precision) {
        return QStringLiteral("con una precisione ne servono almeno ") + Whole(p.Low) +
               QStringLiteral(" nel primo giro");
      }
      // This cap is told as too many vehicles over all replications, so High is not shown.
      if (p.Rule == R::AtMost) return QStringLiteral("sono troppi veicoli in tutto");
      if (p.Rule == R::Equals) return QStringLiteral("con le medie per lotti ne serve una sola");
      break;
    case F::Warmup:
      // Quotes the panel's own label for vehicles: "Veicoli (N)" gives "va da 0 ai veicoli meno
      // 1".
      return QStringLiteral("va da 0 ai ") + FieldName(F::Vehicles, labels).toLower() + QStringLiteral(" meno 1");
    case F::Confidence:
      return QStringLiteral("va data in percentuale, tra 0 e 100");
    case F::WaitOverMinutes:
      return QStringLiteral("deve essere di 0 minuti o più");
    case F::TargetWaitMinutes:
      return QStringLiteral("va ") + Range(p) + QStringLiteral(" minuti");
    case F::Precision:
      if (p.Rule == R::Unset) return QStringLiteral("aggiunge repliche: con le medie per lotti va lasciata vuota");
      return QStringLiteral("va data in percentuale, tra 0 e 100, o vuota");
    case F::MaxReplications:
      return QStringLiteral("non possono essere meno delle repliche R del primo giro");
    case F::TargetLimit:
      // An upper bound of exactly 1 is read as a probability or rho; another range shows its own
      // bounds.
      if (p.Rule == R::InRange && p.High == 1.0) return QStringLiteral("per una probabilità o per rho va da 0 a 1");
      if (p.Rule == R::InRange) return QStringLiteral("va ") + Range(p);
      return QStringLiteral("deve essere un numero non negativo");
    default:
      break;
  }
  return RuleText(p);
}

// The Repliche panel's sentences for the rules two settings make together.
QString TogetherText(const TSettingsProblem& p) {
  if (p.Field == F::Vehicles && p.Because == F::Method) {
    return QStringLiteral("Le medie per lotti vogliono almeno ") + Whole(p.Low) +
           QStringLiteral(" veicoli dopo il riscaldamento");
  }
  if (p.Field == F::Precision && p.Rule == R::Unset) {
    return QStringLiteral("La precisione aggiunge repliche: con le medie per lotti va lasciata vuota");
  }
  if (p.Field == F::Replications && p.Because == F::Precision) {
    return QStringLiteral("Con una precisione servono almeno ") + Whole(p.Low) +
           QStringLiteral(" repliche nel primo giro");
  }
  return {};
}

QString SentenceText(const TSettingsProblem& p) {
  // The pairs go first: the Vehicles and Precision cases below look at neither Because nor Rule
  // and would answer with the plain sentence.
  if (QString together = TogetherText(p); !together.isEmpty()) return together;
  switch (p.Field) {
    case F::Vehicles:
      return QStringLiteral("Servono almeno ") + Whole(p.Low) + QStringLiteral(" veicolo per replica");
    case F::Replications:
      if (p.Rule == R::AtLeast) return QStringLiteral("Servono almeno ") + Whole(p.Low) + QStringLiteral(" replica");
      // The other replication rules have no sentence here and end in the labelled form.
      break;
    case F::Warmup:
      return QStringLiteral("Il riscaldamento K va da 0 al numero di veicoli per replica meno 1");
    case F::Confidence:
      return QStringLiteral("La confidenza va data in percentuale, tra 0 e 100");
    case F::Precision:
      return QStringLiteral("La precisione di W va data in percentuale, tra 0 e 100, o vuota");
    case F::MaxReplications:
      return QStringLiteral("Le repliche al più non possono essere meno delle repliche R del primo giro");
    default:
      break;
  }
  return {};
}

}  // namespace

QString BoundNumberText(double x) {
  // Infinity and NaN fail this test, so llround gets only values it can hold. 10000000 itself
  // already goes to BoundText.
  if (x == std::floor(x) && std::fabs(x) < 1e7) return Whole(x);
  QString text = QString::fromStdString(BoundText(x));
  // DecimalSeparator is a single code point without a terminator, hence the length 1. It is read
  // at each call, so a changed separator shows in the next message.
  text.replace(QLatin1Char('.'), QString::fromUcs4(&FormatSettings.DecimalSeparator, 1));
  text.replace(QLatin1Char('e'), QLatin1Char('E'));
  return text;
}

QString FieldName(const QString& label) {
  QString name = label;
  // Both marks are tried in turn, so "Attesa (W) [min]" loses " [min]" and then " (W)". A mark at
  // the very start is left, as cutting there would empty the name.
  for (const QString& open : {QStringLiteral(" ["), QStringLiteral(" (")}) {
    const qsizetype at = name.indexOf(open);
    if (at > 0) name.truncate(at);
  }
  return name;
}

QString NotANumberText(const QString& label, const QString& text, bool whole) {
  const QString number = whole ? QStringLiteral("un numero intero") : QStringLiteral("un numero");
  // Blanks would make an empty quotation, so they get a request for a number instead; other text
  // is quoted untrimmed.
  if (text.trimmed().isEmpty()) return FieldName(label) + QStringLiteral(": va scritto ") + number;
  return FieldName(label) + QStringLiteral(": «") + text + QStringLiteral("» non è ") + number;
}

QString ProblemText(const TSettingsProblem& problem, const TFieldLabels& labels, TProblemStyle style) {
  if (style == TProblemStyle::Sentences) {
    if (QString sentence = SentenceText(problem); !sentence.isEmpty()) return sentence;
  }
  return FieldName(problem.Field, labels) + QStringLiteral(": ") + NamedText(problem, labels);
}

void RefuseFirstProblem(const TSettingsProblems& problems, const TFieldLabels& labels, TProblemStyle style) {
  // Only the first problem is reported, so the list's order decides what the user sees; with an
  // empty list the call returns and the caller goes on.
  if (!problems.empty()) throw Exception(ProblemText(problems.front(), labels, style).toStdString());
}
