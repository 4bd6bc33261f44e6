/*
 * Turns the numbers, measures, intervals and station models of the studies into the Italian texts
 * that are shown. Fixed-decimal values and shares are formatted by the core into a stack buffer,
 * with FormatSettings read at the call, so a changed decimal separator shows in the next text
 * made. EstimateText and IntervalText build on MeasureValueText; StationText joins the law
 * letters, ShortText and the law details. NaN stands for "no value" and becomes a dash.
 */
#include "analysis/AnalysisText.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "core/text/NumberText.h"

QString DecimalsText(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("—");
  char buffer[kMaxNumberText];
  // The formatter returns the length, so the buffer needs no closing zero. It is read as UTF-8
  // because the decimal separator may take more than one byte.
  const std::size_t length = FormatDecimals(buffer, value, decimals, FormatSettings);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}

QString CountText(std::int64_t value) { return QString::number(value); }

QString ShortText(double value) {
  // Twelve significant digits hide binary noise: 0.1 + 0.2 reads "0.3". QString::number writes a
  // point whatever the locale, which is why the separator can be put in afterwards.
  QString text = QString::number(value, 'g', 12).toUpper();
  const QString separator = QString::fromUcs4(&FormatSettings.DecimalSeparator, 1);
  return text.replace(QLatin1Char('.'), separator);
}

QString MeasureText(TMeasure m) {
  // The name is a string_view, so its size goes along instead of relying on a closing zero.
  const std::string_view name = MeasureName(m);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// m must be a valid position in kStationMeasureNames; a negative one would turn into a huge index
// in the cast.
QString StationMeasureText(int m) {
  const std::string_view name = kStationMeasureNames[static_cast<std::size_t>(m)];
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString TheoryKindText(TTheoryKind kind) {
  switch (kind) {
    case TTheoryKind::Exact:
      return QStringLiteral("esatta");
    case TTheoryKind::Approximation:
      return QStringLiteral("approssimazione");
    case TTheoryKind::None:
      break;
  }
  return QStringLiteral("nessuna");
}

QString MeasureValueText(double value, bool share) {
  // Tested here although DecimalsText tests too: the study tables want the shorter dash, and
  // FormatShare must not be reached with NaN.
  if (std::isnan(value)) return QStringLiteral("–");
  if (!share) return DecimalsText(value, 3);
  char buffer[kMaxNumberText];
  const std::size_t length = FormatShare(buffer, value, FormatSettings);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}

QString EstimateText(const TMeanInterval& e, bool share) {
  QString text = MeasureValueText(e.Mean, share);
  // Only the half width decides whether "±" appears, and it is written in the same format as the
  // mean.
  if (!std::isnan(e.HalfWidth)) text += QStringLiteral(" ± ") + MeasureValueText(e.HalfWidth, share);
  return text;
}

QString IntervalText(const TMeanInterval& e, bool share) {
  if (std::isnan(e.HalfWidth)) return QStringLiteral("–");
  return MeasureValueText(e.Lower, share) + QStringLiteral(" – ") + MeasureValueText(e.Upper, share);
}

QString InsideText(const std::optional<bool>& inside) {
  if (!inside.has_value()) return QStringLiteral("–");
  return *inside ? QStringLiteral("sì") : QStringLiteral("no");
}

namespace {

// Kendall's letter of a law: the general ones are G, whatever their shape.
QString LawLetter(const TLaw& law) {
  switch (law.Kind) {
    case TLawKind::Exponential:
      return QStringLiteral("M");
    case TLawKind::Deterministic:
      return QStringLiteral("D");
    case TLawKind::Erlang:
      // Here Shape is the k of Kendall's Ek, so 3 gives "E3". For the general laws the same field
      // is printed as a CV.
      return QStringLiteral("E") + ShortText(law.Shape);
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      break;
  }
  return QStringLiteral("G");
}

// What the letter G leaves out: " gamma CV 0,5"; empty for the others.
QString GeneralLaw(const TLaw& law) {
  // The texts begin with a space because StationText appends them straight after "min" or
  // "arrivi"; an empty one tells it to leave the arrivals out.
  switch (law.Kind) {
    case TLawKind::Gamma:
      return QStringLiteral(" gamma CV ") + ShortText(law.Shape);
    case TLawKind::Lognormal:
      return QStringLiteral(" lognormale CV ") + ShortText(law.Shape);
    case TLawKind::Uniform:
      return QStringLiteral(" uniforme CV ") + ShortText(law.Shape);
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
    case TLawKind::Erlang:
      break;
  }
  return {};
}

}  // namespace

// Builds Kendall's notation first, then the details. Lognormal arrivals with CV 0.5, exponential
// service of 2 minutes and one server give "G/M/1, servizio 2 min, arrivi lognormale CV 0,5", with
// a comma as separator.
QString StationText(const TStationModel& model) {
  QString text = LawLetter(model.Arrivals) + QLatin1Char('/') + LawLetter(model.Service) + QLatin1Char('/') +
                 QString::number(model.Servers);
  if (model.Capacity) text += QLatin1Char('/') + QString::number(*model.Capacity);
  if (model.MeanPatienceMinutes) text += QStringLiteral("+M");
  text += QStringLiteral(", servizio ") + ShortText(model.MeanServiceMinutes) + QStringLiteral(" min") +
          GeneralLaw(model.Service);
  const QString arrivals = GeneralLaw(model.Arrivals);
  if (!arrivals.isEmpty()) text += QStringLiteral(", arrivi") + arrivals;
  if (model.MeanPatienceMinutes) {
    text += QStringLiteral(", pazienza ") + ShortText(*model.MeanPatienceMinutes) + QStringLiteral(" min");
  }
  return text;
}

// Looks the whole text up, byte for byte, Greek letters and long dashes included. If the core
// changes the wording of a method, its key here must change too, or the English text is shown.
QString TheoryMethodText(const std::string& method) {
  static const std::pair<std::string_view, const char*> kItalian[] = {
      {"none: not a station that can run (λ, means, c or K out of range)",
       "nessuna: non è una stazione che possa funzionare (λ, medie, c o K fuori dai limiti)"},
      {"none: no steady state, ρ = λ/(cμ) >= 1 with unlimited room and no abandonment, so the queue grows without "
       "bound",
       "nessuna: non c'è stato stazionario, ρ = λ/(cμ) ≥ 1 con capacità illimitata e senza abbandoni, quindi la "
       "coda cresce senza limite"},
      {"M/M/c/K (birth–death balance)", "M/M/c/K (equilibrio di nascita e morte)"},
      {"M/M/c/K+M (birth–death with abandonment)", "M/M/c/K+M (nascita e morte con abbandoni)"},
      {"M/M/c+M (birth–death with abandonment)", "M/M/c+M (nascita e morte con abbandoni)"},
      {"none: the birth–death chain has too many likely states to sum",
       "nessuna: la catena di nascita e morte ha troppi stati probabili da sommare"},
      {"M/G/c/c (Erlang B, whatever the service law)", "M/G/c/c (Erlang B, qualunque sia la legge del servizio)"},
      {"none: G/G/c/c, only that nobody waits", "nessuna: G/G/c/c, si sa solo che nessuno attende"},
      {"G/G/1 (Kingman), an approximation", "G/G/1 (Kingman), un'approssimazione"},
      {"G/G/c (Allen–Cunneen), an approximation", "G/G/c (Allen–Cunneen), un'approssimazione"},
      {"none: no formula for general laws with a room limit and impatience",
       "nessuna: nessuna formula per leggi generali con capacità limitata e pazienza"},
      {"none: no formula for general laws with a room limit",
       "nessuna: nessuna formula per leggi generali con capacità limitata"},
      {"none: no formula for general laws with impatience", "nessuna: nessuna formula per leggi generali con pazienza"},
  };
  for (const auto& [english, italian] : kItalian) {
    if (method == english) return QString::fromUtf8(italian);
  }
  return QString::fromStdString(method);
}
