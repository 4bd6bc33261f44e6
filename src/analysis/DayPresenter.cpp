/*
 * Turns the settings and results held in a TDayOutcome into Italian text: headings, tips and cells
 * of two tables, summary sentences, and the refusal of a profile. The functions keep no state
 * between calls: a cell is found by period and column, checked for being there, and handed to the
 * shared formatters. A theory value that does not exist travels as NAN until it is written. The
 * staffing answer looks for unanswered periods first, because the schedule it then builds reads
 * every period's servers without checking. A refusal goes back to the text that was read and
 * judges the named field again to say why.
 */
#include "analysis/DayPresenter.h"

#include <QStringList>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/ProblemText.h"
#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/text/NumberText.h"

namespace {

using M = TDayMeasure;

QString Clock(double minutes) { return QString::fromStdString(ClockText(minutes)); }

// "dalle 07:00", "dall'01:00": the article before an hour.
QString From(double minutes) {
  // Only the hour 01 is singular in Italian, so testing the first two characters is enough: 01:30
  // gives "dall'01:30", while 10:00 and 11:00 start with other digits and give "dalle".
  const QString clock = Clock(minutes);
  return (clock.startsWith(QStringLiteral("01")) ? QStringLiteral("dall'") : QStringLiteral("dalle ")) + clock;
}
QString To(double minutes) {
  // The same test as in From, so that both ends of a stretch follow one rule: "dalle 00:00
  // all'01:00".
  const QString clock = Clock(minutes);
  return (clock.startsWith(QStringLiteral("01")) ? QStringLiteral("all'") : QStringLiteral("alle ")) + clock;
}

// The measure decides through IsDayShare whether the number is written as a share, so a caller
// passes the measure and cannot mix up the two formats.
QString Estimate(const TMeanInterval& e, M m) { return EstimateText(e, IsDayShare(m)); }
QString Value(double v, M m) { return MeasureValueText(v, IsDayShare(m)); }

// A theory's value only where its kind says it has one.
double Known(double v, TTheoryKind kind) { return kind == TTheoryKind::None ? NAN : v; }

// A period's value of the exact theory or of the stationary one.
double PeriodValue(const std::vector<TByDayMeasure<double>>& values,
                   const std::vector<TByDayMeasure<TTheoryKind>>& kinds, std::size_t period, M m) {
  // Both vectors are checked, since the value and its kind are read at the same index. A period
  // past the end of either one counts as having no theory, not as an error.
  return period < values.size() && period < kinds.size() ? Known(values[period][m], kinds[period][m]) : NAN;
}

// Booth-hours to the tenth, without a trailing ",0".
QString Hours(double h) { return std::isfinite(h) ? ShortText(std::round(h * 10.0) / 10.0) : QStringLiteral("–"); }

// Only the singular needs its own text: 1 gives "1 servente", while 0 and 3 give "0 serventi" and
// "3 serventi".
QString Servers(std::int32_t c) {
  return c == 1 ? QStringLiteral("1 servente") : QString::number(c) + QStringLiteral(" serventi");
}

// The most stretches a sentence lists; longer schedules are in the table.
constexpr qsizetype kMostStretches = 4;

// Consecutive periods with the same booths, as "3 serventi dalle 07:00
// alle 09:00, 5 dalle 09:00 alle 12:00 e 2 dalle 12:00 alle 20:00"; empty
// past kMostStretches.
template <typename Get>
QString Schedule(const TDayOutcome& o, Get get) {
  // Precondition: o.Staff is set and `get` has a value for every period, as both are dereferenced
  // unchecked. DayStaffAnswer makes sure of it by calling Unanswered first.
  const std::vector<TDayPeriod>& periods = o.Settings.Model.Periods;
  const std::vector<TDayStaffPeriod>& staff = o.Staff->Periods;
  QStringList parts;
  // No increment here: the body moves i to the first period of the next stretch. The shorter of
  // the two lists ends the loop, because servers come from the staffing and hours from the
  // settings.
  for (std::size_t i = 0; i < staff.size() && i < periods.size();) {
    const std::int32_t c = *get(staff[i]);
    // j runs to one past the last period with the same count. With servers 3, 3, 5 and periods
    // 07-08, 08-09, 09-12, j stops at 2: the stretch goes from the start of period 0 to the end of
    // period 1, and i continues at 2.
    std::size_t j = i + 1;
    while (j < staff.size() && j < periods.size() && *get(staff[j]) == c) ++j;
    // The noun is said once, in the first stretch; the later ones carry the bare number.
    const QString count = parts.isEmpty() ? Servers(c) : QString::number(c);
    parts << count + u' ' + From(periods[i].StartMinutes) + u' ' + To(periods[j - 1].EndMinutes);
    i = j;
  }
  // An empty text tells the caller to word the sentence without a schedule, so it must stay
  // distinct from any real one.
  if (parts.size() > kMostStretches) return {};
  // With no stretch this gives an empty text, with one the stretch itself; neither takes the " e "
  // put before the last one below.
  if (parts.size() < 2) return parts.join(QString());
  const QString last = parts.takeLast();
  return parts.join(QStringLiteral(", ")) + QStringLiteral(" e ") + last;
}

// The first period left without an answer, if any.
template <typename Get>
std::optional<std::size_t> Unanswered(const TDayStaffResult& r, Get get) {
  // The scan goes in period order, so the index returned is the earliest gap and can be named in
  // the sentence.
  for (std::size_t i = 0; i < r.Periods.size(); ++i) {
    if (!get(r.Periods[i]).has_value()) return i;
  }
  // A result with no periods counts as unanswered at period 0; otherwise it would read as a
  // schedule that suffices everywhere. The index may then point at nothing, so users of it must
  // check their bounds.
  if (r.Periods.empty()) return 0;
  return std::nullopt;
}

// Keeps empty parts, so a part's index stays its column or line number: "07:00\t\t3" split at tabs
// gives "07:00", "" and "3". An empty text gives one empty part, never an empty vector.
std::vector<std::string> Split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(by, from);
    std::string part(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    // Drops the carriage return of a CRLF line end, which would otherwise stick to the last field
    // and end up in the quoted text.
    if (!part.empty() && part.back() == '\r') part.pop_back();
    parts.push_back(std::move(part));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// The parser itself is the test, so the two cannot disagree about what an hour is. Only
// std::invalid_argument means "not an hour"; other exceptions pass through.
bool IsClock(const std::string& text) {
  try {
    ParseClock(text);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

QString Quoted(const std::string& text) { return u'«' + QString::fromStdString(text) + u'»'; }

// Why a field of a profile's line was refused, judged from its text.
QString Reason(const std::string& field, const std::vector<std::string>& lines, std::size_t line) {
  // `line` counts from 0 and must be inside `lines`; DayProfileRefusal checks that before it
  // calls.
  const std::vector<std::string> fields = Split(lines[line], '\t');
  // The column of the field in a row. Any name other than the first two is taken as "serventi",
  // which holds because the caller lets only the three known names through.
  const std::size_t index = field == "inizio" ? 0 : field == "lambda" ? 1 : 2;
  // A row with too few fields is treated like one with an empty field, so both are told that the
  // value is missing.
  const std::string value = index < fields.size() ? fields[index] : std::string();
  if (value.empty()) return QStringLiteral("manca il valore");
  if (index == 0) {
    // The checks go from form to range to order, and each relies on the one before: ParseClock
    // below may be called without a guard because IsClock has passed.
    if (!IsClock(value)) return Quoted(value) + QStringLiteral(" non è un'ora tra 00:00 e 24:00 scritta HH:MM");
    // ParseClock answers in minutes, so 24:00 is 1440. It is a readable hour, but it can only end
    // a day, not start a period.
    if (ParseClock(value) >= 24.0 * 60.0) return QStringLiteral("un periodo non può cominciare alle 24:00");
    // What is left is a well-formed start before 24:00, so the refusal is put down to its order
    // against the row before.
    return QStringLiteral("ogni inizio viene dopo quello della riga prima");
  }
  if (index == 1) {
    try {
      // A negative rate gets its own words; any other number that was refused is answered with the
      // accepted range. Zero is named apart from the range, as a period may have no arrivals at
      // all.
      if (StrToFloat(value, FormatSettings) < 0.0) return QStringLiteral("non può essere negativo");
    } catch (const EConvertError&) {
      return Quoted(value) + QStringLiteral(" non è un numero");
    }
    return QStringLiteral("va 0, o da ") + BoundNumberText(kLeastRate) + QStringLiteral(" a ") +
           BoundNumberText(kMostRate) + QStringLiteral(" veicoli l'ora");
  }
  try {
    // The order matters for the last answer: once text, negative numbers and numbers above
    // kMostServers are ruled out, the refusal is explained as too few servers for a period that
    // has arrivals.
    const std::int32_t c = StrToInt(value);
    if (c < 0) return QStringLiteral("non possono essere negativi");
    if (c > kMostServers) return QStringLiteral("al più ") + BoundNumberText(kMostServers);
  } catch (const EConvertError&) {
    return Quoted(value) + QStringLiteral(" non è un numero intero");
  }
  return QStringLiteral("con arrivi ci vuole almeno 1 servente");
}

QString FieldTitle(const std::string& field) {
  if (field == "inizio") return QStringLiteral("«Inizio»");
  if (field == "lambda") return QStringLiteral("«λ»");
  return QStringLiteral("«Serventi»");
}

// The day theory's method in Italian: "M/M/c(t) transient (uniformization),
// truncated at n = 198" and its kin.
QString MethodText(const std::string& method) {
  // Works by replacing known fragments and leaving the rest, so numbers and model names survive:
  // "truncated at n = 198" becomes "troncata a n = 198". The English fragments must match the
  // theory's wording letter by letter.
  QString text = QString::fromStdString(method);
  static const std::pair<const char*, const char*> kParts[] = {
      {"none: the transient theory needs exponential service",
       "nessuna: la teoria del transitorio vuole il servizio esponenziale"},
      {"transient (uniformization)", "transitoria (uniformizzazione)"},
      {"truncated at n = ", "troncata a n = "},
      {"room of ", "capacità "}};
  bool known = false;
  for (const auto& [english, italian] : kParts) {
    if (text.contains(QString::fromUtf8(english))) {
      text.replace(QString::fromUtf8(english), QString::fromUtf8(italian));
      known = true;
    }
  }
  // A text in which no fragment was found is left to TheoryMethodText, the general translator of
  // methods.
  return known ? text : TheoryMethodText(method);
}

}  // namespace

// The position in this list is the column number used by DayPeriodTip and DayPeriodCell too, so a
// column is added or moved in all three together. A column out of range gives an empty text.
QString DayPeriodHeading(int column) {
  static const char* const kHeadings[kDayPeriodColumns] = {
      "Inizio",       "Fine",          "λ [veicoli/h]", "Serventi",      "Arrivi",   "W ± h [min]",
      "Wq ± h [min]", "Lq ± h",        "Lq max",        "P_attesa",      "P_blocco", "P_abbandono",
      "W esatta",     "W stazionaria", "Lq esatta",     "Lq stazionaria"};
  return column >= 0 && column < kDayPeriodColumns ? QString::fromUtf8(kHeadings[column]) : QString();
}

QString DayPeriodTip(int column) {
  static const char* const kTips[kDayPeriodColumns] = {
      "L'ora in cui il periodo comincia.",
      "L'ora in cui il periodo finisce: l'inizio del successivo, o la fine della giornata.",
      "Gli arrivi medi del periodo [veicoli l'ora].",
      "Gli sportelli aperti nel periodo.",
      "I veicoli arrivati nel periodo, in media sui giorni simulati, ± la semiampiezza dell'intervallo.",
      "Il tempo medio nel sistema dei veicoli arrivati nel periodo [min], ± la semiampiezza.",
      "L'attesa media in coda dei veicoli arrivati nel periodo [min], ± la semiampiezza.",
      "I veicoli in coda in media nel tempo del periodo, ± la semiampiezza.",
      "La coda più lunga del periodo, in media sui giorni.",
      "La quota dei veicoli ammessi che trovano tutti gli sportelli occupati.",
      "La quota degli arrivi respinti a sistema pieno.",
      "La quota degli arrivi che se ne vanno senza servizio.",
      "W del periodo dalla teoria esatta del transitorio (solo servizio esponenziale).",
      "W se il λ del periodo durasse per sempre (approssimazione stazionaria); – senza stato stazionario.",
      "Lq del periodo dalla teoria esatta del transitorio (solo servizio esponenziale).",
      "Lq se il λ del periodo durasse per sempre (approssimazione stazionaria punto per punto)."};
  return column >= 0 && column < kDayPeriodColumns ? QString::fromUtf8(kTips[column]) : QString();
}

QString DayPeriodCell(const TDayOutcome& o, std::size_t period, int column) {
  const std::vector<TDayPeriod>& periods = o.Settings.Model.Periods;
  // The settings decide which rows exist; the results may cover fewer periods, and their cells
  // then show a dash.
  if (period >= periods.size()) return {};
  const TDayPeriod& p = periods[period];
  // False for a period the study has no result for. The columns taken from the settings are still
  // filled.
  const bool simulated = period < o.Study.Periods.size();
  const auto sim = [&](M m) { return simulated ? Estimate(o.Study.Periods[period][m], m) : QStringLiteral("–"); };
  // The same path serves both theories; only the vectors passed differ. Each theory has its own
  // kinds, so one may have a value for a period where the other has none.
  const auto theory = [&](const std::vector<TByDayMeasure<double>>& values,
                          const std::vector<TByDayMeasure<TTheoryKind>>& kinds,
                          M m) { return Value(PeriodValue(values, kinds, period, m), m); };
  switch (column) {
    case 0:
      return Clock(p.StartMinutes);
    case 1:
      return Clock(p.EndMinutes);
    case 2:
      return ShortText(p.Lambda);
    case 3:
      return QString::number(p.Servers);
    case 4:
      // A count of vehicles, so it is formatted as a plain number without asking IsDayShare.
      return simulated ? EstimateText(o.Study.Periods[period][M::Arrivals], false) : QStringLiteral("–");
    case 5:
      return sim(M::W);
    case 6:
      return sim(M::Wq);
    case 7:
      return sim(M::Lq);
    case 8:
      // Only the mean of the days' longest queues is shown, with two decimals and no half-width,
      // as the column's heading has no "± h".
      return simulated ? DecimalsText(o.Study.Periods[period][M::LqMax].Mean, 2) : QStringLiteral("–");
    case 9:
      return sim(M::PWait);
    case 10:
      return sim(M::PBlock);
    case 11:
      return sim(M::PAbandon);
    case 12:
      return theory(o.Theory.Periods, o.Theory.Kinds, M::W);
    case 13:
      return theory(o.Theory.Stationary, o.Theory.StationaryKinds, M::W);
    case 14:
      return theory(o.Theory.Periods, o.Theory.Kinds, M::Lq);
    case 15:
      return theory(o.Theory.Stationary, o.Theory.StationaryKinds, M::Lq);
    default:
      return {};
  }
}

QString DayIntroText(bool example) {
  QString text = QStringLiteral(
      "Una giornata a periodi: in ogni periodo il suo λ e i suoi sportelli. «Avvia» simula i giorni e li confronta "
      "con la teoria del transitorio (servizio esponenziale) e con quella stazionaria di ogni periodo.");
  if (example) {
    text += QStringLiteral(
        " I periodi di partenza sono un esempio inventato, un giorno feriale a un casello, pensato per il servizio "
        "di 2 minuti della finestra principale: con un servizio più lungo le punte non si smaltiscono.");
  }
  return text;
}

QString DayRunningText(const TDayStudySettings& settings) {
  const std::int64_t days = settings.Replications;
  return QStringLiteral("Simulo ") +
         (days == 1 ? QStringLiteral("1 giorno") : QString::number(days) + QStringLiteral(" giorni")) +
         QStringLiteral(" dalle ") + Clock(settings.Model.StartMinutes()) + QStringLiteral(" alle ") +
         Clock(settings.Model.EndMinutes()) + QStringLiteral("…");
}

QString DayWholeText(const TDayOutcome& o) {
  const TDayStudyResult& s = o.Study;
  QString text;
  // The cancelled sentence only goes in front: the days completed before the stop are still
  // summarised below. With 12 of 200 days done it reads "Studio annullato dopo 12 giorni di 200."
  if (o.Cancelled) {
    text = QStringLiteral("Studio annullato dopo ") + QString::number(s.Replications.size()) +
           (s.Replications.size() == 1 ? QStringLiteral(" giorno") : QStringLiteral(" giorni")) +
           QStringLiteral(" di ") + QString::number(o.Settings.Replications) + QStringLiteral(". ");
  }
  // Without a completed day there are no means to show, so the text ends before any estimate is
  // read.
  if (s.Replications.empty()) return text + QStringLiteral("Nessun giorno completato.");
  // The value goes through Known first, so a day without theory becomes NAN and the bracket with
  // the theory is left out.
  const double theoryW = Known(o.Theory.Day[M::W], o.Theory.DayKinds[M::W]);
  text += QStringLiteral("Tutta la giornata: W = ") + Estimate(s.Day[M::W], M::W) + QStringLiteral(" min");
  if (std::isfinite(theoryW)) text += QStringLiteral(" (teoria ") + Value(theoryW, M::W) + QStringLiteral(")");
  text += QStringLiteral(", Wq = ") + Estimate(s.Day[M::Wq], M::Wq) + QStringLiteral(" min. ");
  // The time to empty the station is told only when service goes on after the end of the day.
  if (o.Settings.Model.ServeAfterEnd) {
    text += QStringLiteral("Dopo le ") + Clock(o.Settings.Model.EndMinutes()) +
            QStringLiteral(" la stazione si svuota in ") + EstimateText(s.ClearMinutes, false) + QStringLiteral(" min");
    if (std::isfinite(o.Theory.ClearMinutes)) {
      text += QStringLiteral(" (teoria ") + DecimalsText(o.Theory.ClearMinutes, 3) + QStringLiteral(")");
    }
    text += QStringLiteral(". ");
  }
  // The index comes from the study but is used on two lists, the settings' periods for the hours
  // and the study's for Wq, so it is checked against both.
  if (s.WorstPeriod && *s.WorstPeriod < o.Settings.Model.Periods.size() && *s.WorstPeriod < s.Periods.size()) {
    const TDayPeriod& p = o.Settings.Model.Periods[*s.WorstPeriod];
    text += QStringLiteral("Il periodo peggiore è ") + From(p.StartMinutes) + u' ' + To(p.EndMinutes) +
            QStringLiteral(": Wq = ") + Estimate(s.Periods[*s.WorstPeriod][M::Wq], M::Wq) + QStringLiteral(" min. ");
  }
  text += QStringLiteral("Teoria: ") + TheoryKindText(o.Theory.Kind);
  // The method is optional and the closing full stop is added after it, so the sentence ends
  // properly with or without the bracket.
  if (!o.Theory.Method.empty()) text += QStringLiteral(" (") + MethodText(o.Theory.Method) + u')';
  return text + u'.';
}

QString DayTargetText(const TDayStaffTarget& t) {
  const QString limit = ShortText(t.Limit);
  switch (t.Measure) {
    case TDayStaffMeasure::Wq:
      return QStringLiteral("Wq ≤ ") + limit + QStringLiteral(" min");
    case TDayStaffMeasure::W:
      return QStringLiteral("W ≤ ") + limit + QStringLiteral(" min");
    case TDayStaffMeasure::PWaitOver:
      // The one target with two numbers: WaitMinutes is the wait not to exceed, in minutes, and
      // Limit the probability of exceeding it, which has no unit.
      return QStringLiteral("P(attesa > ") + ShortText(t.WaitMinutes) + QStringLiteral(" min) ≤ ") + limit;
    case TDayStaffMeasure::PBlock:
      return QStringLiteral("P_blocco ≤ ") + limit;
    case TDayStaffMeasure::PAbandon:
      return QStringLiteral("P_abbandono ≤ ") + limit;
    case TDayStaffMeasure::Lq:
      // Lq leaves the switch for the return at the end, so the function has an answer on every
      // path.
      break;
  }
  return QStringLiteral("Lq ≤ ") + limit + QStringLiteral(" veicoli");
}

QString DayStaffHeading(const TDayStaffTarget& target, int column) {
  // The name is passed with its length, so the conversion does not depend on a terminating zero.
  const QString measure = QString::fromLatin1(DayMeasureName(DayStaffMeasure(target)).data(),
                                              static_cast<qsizetype>(DayMeasureName(DayStaffMeasure(target)).size()));
  switch (column) {
    case 0:
      return QStringLiteral("Inizio");
    case 1:
      return QStringLiteral("Serventi (teoria)");
    case 2:
      return QStringLiteral("Serventi (simulazione)");
    case 3:
      return measure + QStringLiteral(" teoria");
    case 4:
      return measure + QStringLiteral(" simulato");
    case 5:
      return QStringLiteral("Disaccordo");
    default:
      return {};
  }
}

QString DayStaffTip(int column) {
  static const char* const kTips[kDayStaffColumns] = {
      "L'ora in cui il periodo comincia.",
      "I serventi più pochi che bastano nel periodo secondo la teoria esatta, dato ciò che arriva dai periodi prima.",
      "Lo stesso secondo la simulazione: l'estremo superiore dell'intervallo entro il limite.",
      "La misura dell'obiettivo nel periodo, dalla teoria esatta con i serventi della teoria.",
      "La stessa misura simulata con i serventi della teoria, ± la semiampiezza dell'intervallo.",
      "«sì» quando la teoria cade fuori dall'intervallo simulato o le due risposte differiscono."};
  return column >= 0 && column < kDayStaffColumns ? QString::fromUtf8(kTips[column]) : QString();
}

QString DayStaffCell(const TDayOutcome& o, std::size_t period, int column) {
  // The target is needed as well as the result, since it tells which measure columns 3 and 4 hold
  // and how to format them.
  if (!o.Staff || !o.Target || period >= o.Staff->Periods.size()) return {};
  const TDayStaffPeriod& p = o.Staff->Periods[period];
  const M m = DayStaffMeasure(*o.Target);
  // An empty optional means that no number of servers was found for the period; it is shown as a
  // dash and not as 0.
  const auto count = [](const std::optional<std::int32_t>& c) { return c ? QString::number(*c) : QStringLiteral("–"); };
  switch (column) {
    case 0:
      return Clock(p.StartMinutes);
    case 1:
      return count(p.ServersTheory);
    case 2:
      return count(p.ServersSimulation);
    case 3:
      return Value(p.TheoryValue, m);
    case 4:
      return Estimate(p.SimulationValue, m);
    case 5:
      return p.Disagree ? QStringLiteral("sì") : QStringLiteral("no");
    default:
      return {};
  }
}

QString DayStaffAnswer(const TDayOutcome& o) {
  // The answer is built in three parts: what the theory says, what the simulation says, and in how
  // many periods they disagree.
  if (!o.Staff || !o.Target) return {};
  const TDayStaffResult& r = *o.Staff;
  const QString target = DayTargetText(*o.Target);
  const std::vector<TDayPeriod>& periods = o.Settings.Model.Periods;
  const auto theory = [](const TDayStaffPeriod& p) { return p.ServersTheory; };
  const auto simulation = [](const TDayStaffPeriod& p) { return p.ServersSimulation; };
  // Gives an empty text for an index outside the settings' periods, which happens when Unanswered
  // returns 0 for a result without periods.
  const auto where = [&](std::size_t i) {
    return i < periods.size() ? From(periods[i].StartMinutes) + u' ' + To(periods[i].EndMinutes) : QString();
  };
  QString text;
  const std::optional<std::size_t> theoryGap = Unanswered(r, theory);
  // Only with an answer in every period may Schedule be called and the total of server-hours be
  // quoted for the whole day.
  if (!theoryGap) {
    const QString schedule = Schedule(o, theory);
    // An empty schedule means too many stretches to list. The sentence then gives the server-hours
    // alone and points to the table.
    text = schedule.isEmpty() ? QStringLiteral("Secondo la teoria esatta bastano ") + Hours(r.ServerHoursTheory) +
                                    QStringLiteral(" ore-servente perché sia ") + target +
                                    QStringLiteral(" in ogni periodo (i serventi di ogni periodo sono nella tabella). ")
                              : QStringLiteral("Secondo la teoria esatta bastano ") + schedule +
                                    QStringLiteral(" perché sia ") + target + QStringLiteral(" in ogni periodo: ") +
                                    Hours(r.ServerHoursTheory) + QStringLiteral(" ore-servente. ");
  } else if (o.Theory.Kind == TTheoryKind::None) {
    // This case comes before the general gap: without a theory the periods have no answer either,
    // and it would be wrong to say that no number of servers is enough.
    text = QStringLiteral("La teoria esatta non c'è per questo modello (vuole il servizio esponenziale). ");
  } else {
    text = QStringLiteral("Per la teoria esatta nessun numero di serventi fino al più grande provato basta ") +
           where(*theoryGap) + QStringLiteral(". ");
  }
  const std::optional<std::size_t> simulationGap = Unanswered(r, simulation);
  // Cancellation is tested before the gap, because a check that was stopped may leave periods
  // unanswered without having shown that no number of servers is enough.
  if (r.Cancelled) {
    text += QStringLiteral("La verifica con la simulazione è stata annullata.");
  } else if (simulationGap) {
    text += QStringLiteral("Con la simulazione nessun numero di serventi fino al più grande provato basta ") +
            where(*simulationGap) + u'.';
  } else {
    // Starts false when the theory has a gap, so the simulation cannot be said to confirm an
    // answer that was not given. Otherwise one period with different servers is enough to make it
    // false.
    bool same = !theoryGap.has_value();
    for (const TDayStaffPeriod& p : r.Periods) same = same && p.ServersTheory == p.ServersSimulation;
    if (same) {
      text += QStringLiteral(
          "La simulazione conferma: con l'estremo superiore dell'intervallo entro il limite trova "
          "gli stessi serventi.");
    } else {
      const QString schedule = Schedule(o, simulation);
      text += QStringLiteral("Secondo la simulazione (estremo superiore dell'intervallo entro il limite) servono ") +
              (schedule.isEmpty() ? QString() : schedule + QStringLiteral(": ")) + Hours(r.ServerHoursSimulation) +
              QStringLiteral(" ore-servente.");
    }
  }
  int disagree = 0;
  for (const TDayStaffPeriod& p : r.Periods) disagree += p.Disagree ? 1 : 0;
  // Disagreements are counted only against a complete theory answer; with a gap the text above
  // already says where the theory falls short.
  if (disagree > 0 && !theoryGap) {
    text += disagree == 1 ? QStringLiteral(" In 1 periodo teoria e simulazione non concordano (colonna «Disaccordo»).")
                          : QStringLiteral(" In ") + QString::number(disagree) +
                                QStringLiteral(" periodi teoria e simulazione non concordano (colonna «Disaccordo»).");
  }
  return text;
}

QString DayProfileRefusal(const QString& where, const TDayProfileError& error, std::string_view text, int headerLines) {
  // Split at the same line ends as the error counts, so that line n of the error is element n - 1
  // here.
  const std::vector<std::string> lines = Split(text, '\n');
  const bool known = error.Field == "inizio" || error.Field == "lambda" || error.Field == "serventi";
  // A line number outside the text points at no row, and the refusal is then about the profile
  // having no periods. This check also protects the index used by Reason below.
  if (error.Line < 1 || error.Line > static_cast<std::int64_t>(lines.size())) {
    return where + QStringLiteral(": non ci sono periodi (serve una riga di intestazione e poi un periodo a riga)");
  }
  const QString line = where + QStringLiteral(", riga ") + QString::number(error.Line - headerLines);
  if (!known) {
    // A refusal of no field on the first line is one of the heading.
    if (error.Line == 1) {
      return line +
             QStringLiteral(": la prima riga deve essere «inizio», «lambda», «serventi» separati da tabulazioni");
    }
    // On a later line a refusal without a known field is about the shape of the row, so the three
    // expected fields are named.
    return line + QStringLiteral(": servono 3 campi separati da tabulazioni (inizio, λ, serventi)");
  }
  return line + QStringLiteral(", ") + FieldTitle(error.Field) + QStringLiteral(": ") +
         Reason(error.Field, lines, static_cast<std::size_t>(error.Line - 1));
}
