/*
 * Turns a command line into a TBatchOptions, or throws EUsageError with a message for the user.
 * ParseOptions declares the options, reads the plain values and hands the rest to
 * ReadSweepAndSizing, ReadDay and ReadOutputOptions, which write into the same TBatchOptions. The
 * order of these steps matters, since later ones test fields that earlier ones filled, such as
 * Thousandths and the station model. Many range checks are left to the study rules, whose first
 * problem UsageText rewords in terms of options. The functions after ParseOptions copy the options
 * into the settings of each kind of study.
 */
#include "batch/BatchOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"
#include "core/studies/StudyRules.h"

namespace {

// The way out for a wrong command line. Because it is marked noreturn, the readers below can call
// it from a catch block or a switch case without a return or a break after it.
[[noreturn]] void Refuse(const QString& text) { throw EUsageError(text.toStdString()); }

// The reader's own message, with the option it refused.
template <typename Read>
auto ReadNumber(const QCommandLineParser& parser, const QCommandLineOption& option, Read read) {
  // An option that was not set yields its default text, or an empty text if it has none. Callers
  // therefore test isSet first for options without a default, so that leaving one out is not
  // refused as a bad number.
  const std::string text = parser.value(option).toStdString();
  try {
    return read(text);
  } catch (const EConvertError& e) {
    // With a full stop, as the window shows it.
    Refuse(QStringLiteral("--%1: %2.").arg(option.names().constLast(), QString::fromUtf8(e.what())));
  }
}

// --precision: "0.05", "5%" or "5" all mean 5 %. A bare number from 1 up
// can only be a percentage: as a share it would ask for a half-width of
// more than the mean, which the first round nearly always meets.
double ReadPrecision(const QString& value, const TFormatSettings& fs) {
  // The percent sign is taken off before the number is read, and remembered, because it decides
  // the unit below 1: "0.5%" is a share of 0.005 while "0.5" is a share of 0.5.
  QString text = value.trimmed();
  const bool percent = text.endsWith(QLatin1Char('%'));
  if (percent) text.chop(1);
  double x = 0.0;
  try {
    x = StrToFloat(text.toStdString(), fs);
  } catch (const EConvertError& e) {
    Refuse(QStringLiteral("--precision: %1.").arg(QString::fromUtf8(e.what())));
  }
  // The border is 1.0 itself: "1" means 1 % and gives 0.01, while "0.99" stays a share of 99 %.
  const double share = percent || x >= 1.0 ? x / 100.0 : x;
  // Negating the whole test also refuses a NaN, for which both comparisons are false. "100"
  // becomes 1.0 and passes; "150" becomes 1.5 and is refused.
  if (!(share > 0.0 && share <= 1.0)) {
    Refuse(QStringLiteral("--precision must lie above 0 and at most 100 %: a share (0.05) or a percentage "
                          "(5% or 5), not '%1'.")
               .arg(value));
  }
  return share;
}

// Holds references to the option objects of ParseOptions, which builds it inside the call, so it
// must not be kept after ReadSweepAndSizing returns.
struct TSweepOptions {
  const QCommandLineOption& Sweep;
  const QCommandLineOption& Size;
  const QCommandLineOption& MaxServers;
  const QCommandLineOption& Servers;
  const QCommandLineOption& Theory;
  const QCommandLineOption& Table;
};

// Fills o.SweepLambda or o.SizeServers, at most one of them, and leaves both empty when neither
// study is asked for. It reads o.Thousandths, so ParseOptions must have settled --draws before
// calling it.
void ReadSweepAndSizing(const QCommandLineParser& parser, const TSweepOptions& op, const TFormatSettings& fs,
                        TBatchOptions& o) {
  const bool sweeping = parser.isSet(op.Sweep);
  const bool sizing = parser.isSet(op.Size);
  if (!sweeping && !sizing) {
    if (parser.isSet(op.MaxServers)) Refuse(QStringLiteral("--max-servers goes with --size-servers."));
    return;
  }
  // The study's option as the user typed it, for the messages below. When both are set it names
  // the sweep, but the next check then refuses the pair anyway.
  const QString name = QStringLiteral("--") + (sweeping ? op.Sweep : op.Size).names().constLast();
  if (sweeping && sizing)
    Refuse(QStringLiteral("--sweep-lambda and --size-servers are separate studies: one at a time."));
  for (const QCommandLineOption* other : {&op.Theory, &op.Table}) {
    if (parser.isSet(*other)) Refuse(QStringLiteral("%1: not with --%2.").arg(name, other->names().constLast()));
  }
  if (o.Thousandths) Refuse(QStringLiteral("%1 runs the station engine: not with --draws thousandths.").arg(name));
  if (sweeping) {
    // The shape is checked before any number is read, so "10:60" is refused for having two parts.
    // "10:60:6" gives From 10, To 60 and Points 6: the rates 10, 20 and so on up to 60.
    const QStringList parts = parser.value(op.Sweep).split(QLatin1Char(':'));
    if (parts.size() != 3) {
      Refuse(QStringLiteral("--sweep-lambda takes FROM:TO:POINTS, not '%1'.").arg(parser.value(op.Sweep)));
    }
    TBatchOptions::TLambdaRange range;
    try {
      range.From = StrToFloat(parts[0].toStdString(), fs);
      range.To = StrToFloat(parts[1].toStdString(), fs);
      range.Points = StrToInt(parts[2].toStdString());
    } catch (const EConvertError& e) {
      Refuse(QStringLiteral("--sweep-lambda: %1.").arg(QString::fromUtf8(e.what())));
    }
    // A single point cannot stand for two ends: "30:30:1" passes and "30:60:1" does not. The
    // limits on the rates and on the number of points are checked later, through SweepProblems.
    if (range.Points == 1 && range.From != range.To) {
      Refuse(QStringLiteral("--sweep-lambda: one point needs FROM equal to TO."));
    }
    o.SweepLambda = range;
    return;
  }
  // Only a sizing gets here, since a sweep has returned. A sweep does take --servers, as it varies
  // the arrival rate alone.
  if (parser.isSet(op.Servers)) Refuse(QStringLiteral("--size-servers chooses the servers: not with --servers."));
  try {
    o.SizeServers = ParseSizingTarget(parser.value(op.Size).toStdString(), fs);
  } catch (const std::invalid_argument& e) {
    Refuse(QStringLiteral("--size-servers: %1.").arg(QString::fromUtf8(e.what())));
  }
  // Only the reading as a number happens here. Whether it lies in range is left to SizingProblems,
  // and without the option o.MaxServers keeps its initial value.
  if (parser.isSet(op.MaxServers)) {
    try {
      o.MaxServers = StrToInt(parser.value(op.MaxServers).toStdString());
    } catch (const EConvertError& e) {
      Refuse(QStringLiteral("--max-servers: %1.").arg(QString::fromUtf8(e.what())));
    }
  }
}

// The output options bundled with their names and help, so that ParseOptions can register them and
// pass them on as one object. Method alone has a default text, so its value can be read without
// testing isSet; Merge is a plain flag.
struct TOutputOptions {
  QCommandLineOption Method{QStringLiteral("method"),
                            QStringLiteral("replications (R independent runs) or batch-means (one long run cut into "
                                           "20 to 30 batches after the warm-up). Default: replications."),
                            QStringLiteral("replications|batch-means"), QStringLiteral("replications")};
  QCommandLineOption Precision{
      QStringLiteral("precision"),
      QStringLiteral("Adds replications in rounds until the half-width of W is at most this share of its mean, "
                     "or until --max-replications; R is the first round (default 10). A share below 1 (0.05) or "
                     "a percentage (5% or 5: a bare number from 1 up is one), above 0 and at most 100 %."),
      QStringLiteral("share|percent")};
  QCommandLineOption MaxReplications{QStringLiteral("max-replications"),
                                     QStringLiteral("Most replications with --precision. Default: 1000."),
                                     QStringLiteral("N")};
  QCommandLineOption FirstReplication{
      QStringLiteral("first-replication"),
      QStringLiteral("Runs replications N to N + R - 1 of the seed's streams, as one part of a study spread "
                     "over jobs. Default: 1."),
      QStringLiteral("N")};
  QCommandLineOption Merge{QStringLiteral("merge"),
                           QStringLiteral("Combines the JSON summaries of a study's parts, given as arguments, into "
                                          "the summary one run would have made.")};
};

// The output analysis options of the station engine.
void ReadOutputOptions(const QCommandLineParser& parser, const TOutputOptions& options, const QString& warmupText,
                       bool replicationsGiven, const TFormatSettings& fs, TBatchOptions& o) {
  const auto integer64 = [](const std::string& text) { return static_cast<std::int64_t>(StrToInt(text)); };
  // True only when the station engine will simulate. Both flags must already be in o, so this
  // function has to run after ParseOptions has read --draws and --theory.
  const bool station = !o.Thousandths && !o.TheoryOnly;
  const auto stationOnly = [&](const QCommandLineOption& option, const QString& what) {
    if (parser.isSet(option) && !station) {
      Refuse(QStringLiteral("--%1 needs the station engine's simulation: not with %2.")
                 .arg(option.names().constLast(), what));
    }
  };
  // Names the choice that rules the station engine out, for the messages. If both were given,
  // --theory is the one named.
  const QString other = o.TheoryOnly ? QStringLiteral("--theory") : QStringLiteral("--draws thousandths");
  // The test is isSet and not the value, because --method has a default: a plain --theory run must
  // not be refused for a method nobody asked for.
  for (const QCommandLineOption* option :
       {&options.Method, &options.Precision, &options.MaxReplications, &options.FirstReplication}) {
    stationOnly(*option, other);
  }
  if (warmupText == QLatin1String("auto") && !station) {
    Refuse(QStringLiteral("--warmup auto needs the station engine's simulation: not with %1.").arg(other));
  }
  TStationOutputSettings& out = o.Output;
  // With "auto" ParseOptions has not read a number, so Study.Warmup still holds its initial value
  // and this flag alone carries the choice.
  out.AutoWarmup = warmupText == QLatin1String("auto");
  const QString method = parser.value(options.Method);
  if (method != QLatin1String("replications") && method != QLatin1String("batch-means")) {
    Refuse(QStringLiteral("--method must be replications or batch-means, not '%1'.").arg(method));
  }
  out.Method = method == QLatin1String("batch-means") ? TStationMethod::BatchMeans : TStationMethod::Replications;
  if (out.Method == TStationMethod::BatchMeans) {
    // An explicit --replications 1 agrees with one long run and is let through; 5 is refused. The
    // default of 1 never gets this far, because replicationsGiven is false then.
    if (replicationsGiven && o.Study.Replications != 1) {
      Refuse(QStringLiteral("--method batch-means uses one long run: not with --replications."));
    }
    if (parser.isSet(options.Precision)) Refuse(QStringLiteral("--precision adds replications: not with batch-means."));
    if (parser.isSet(options.FirstReplication)) {
      Refuse(QStringLiteral("--first-replication spreads replications: not with batch-means."));
    }
  }
  // The cap has a meaning only when rounds are added, so alone it is refused instead of being
  // ignored.
  if (parser.isSet(options.MaxReplications) && !parser.isSet(options.Precision)) {
    Refuse(QStringLiteral("--max-replications goes with --precision."));
  }
  if (parser.isSet(options.Precision)) {
    out.Precision = ReadPrecision(parser.value(options.Precision), fs);
    // The help text of --max-replications states this same default; the two have to change
    // together.
    out.MaxReplications = 1000;
    if (parser.isSet(options.MaxReplications))
      out.MaxReplications = ReadNumber(parser, options.MaxReplications, integer64);
    // The first round is 10 unless the cap is lower: --max-replications 6 makes it 6, which keeps
    // to the rule that the cap is at least the number of replications. A first round given with
    // --replications is left alone, even above the cap, and judged by the rules afterwards.
    if (!replicationsGiven) o.Study.Replications = std::min<std::int64_t>(10, out.MaxReplications);
    if (parser.isSet(options.FirstReplication)) {
      Refuse(QStringLiteral("--first-replication runs a fixed part: not with --precision."));
    }
  }
  // Past this point neither batch means nor --precision can be in force with the option, since
  // both were refused above, so the part has a fixed number of replications.
  if (parser.isSet(options.FirstReplication)) {
    o.FirstReplication = ReadNumber(parser, options.FirstReplication, integer64);
    if (out.AutoWarmup) {
      Refuse(QStringLiteral("--warmup auto needs every replication's vehicles: not with --first-replication."));
    }
  }
}

// The options a day of traffic cannot take: it has its own rates and
// booths, its own length, and only replications of whole days.
void RefuseWithProfile(const QCommandLineParser& parser) {
  // These names are looked up as text and must match the ones declared in ParseOptions: Qt treats
  // an unknown name as not set, so a misspelled one would let the option through.
  for (const char* name : {"lambda", "servers"}) {
    if (parser.isSet(QLatin1String(name))) {
      Refuse(
          QStringLiteral("--profile sets the arrival rates and the booths: not with --%1.").arg(QLatin1String(name)));
    }
  }
  for (const char* name : {"vehicles", "warmup"}) {
    if (parser.isSet(QLatin1String(name))) {
      Refuse(QStringLiteral("--profile: a day decides its own vehicles, from its start: not with --%1.")
                 .arg(QLatin1String(name)));
    }
  }
  // --max-servers is not in this list because --staff uses it with a profile; ReadDay refuses it
  // when --staff is missing.
  for (const char* name : {"sweep-lambda", "size-servers", "theory", "table", "arrivals", "method", "precision",
                           "max-replications", "first-replication"}) {
    if (parser.isSet(QLatin1String(name))) Refuse(QStringLiteral("--profile: not with --%1.").arg(QLatin1String(name)));
  }
  // Tested by value and not with the names above, so that an explicit --draws continuous, which is
  // what a day uses, is accepted.
  if (parser.value(QStringLiteral("draws")) == QLatin1String("thousandths"))
    Refuse(QStringLiteral("--profile runs the station engine: not with --draws thousandths."));
}

// The counterpart of ReadNumber's message for options that ReadDay knows by name only, with the
// same form and final full stop.
[[noreturn]] void RefuseValue(const char* option, const char* why) {
  Refuse(QStringLiteral("--%1: %2.").arg(QLatin1String(option), QString::fromUtf8(why)));
}

// The profile's refusal with its file, line and field (the reader's words
// usually start with the last two already).
QString ProfileErrorText(const QString& path, const TDayProfileError& e) {
  const QString what = QString::fromUtf8(e.what());
  QString where;
  if (e.Line > 0) where = QStringLiteral("line %1").arg(e.Line);
  if (!e.Field.empty()) where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(e.Field);
  // Passing path and text in one call to arg fills both markers in a single pass, so a "%1" or
  // "%2" inside a file name is not taken for a marker. Chained calls would replace it.
  if (where.isEmpty() || what.startsWith(where)) return QStringLiteral("--profile: %1: %2.").arg(path, what);
  return QStringLiteral("--profile: %1: %2: %3.").arg(path, where, what);
}

// The station's rules on what the day shares with it, worded for the day:
// the rates and booths come from the profile.
void CheckDayStation(const TBatchOptions& o) {
  // Checks the day by building one station that stands for its extremes and putting it through the
  // ordinary station rules. It needs o.Day with its periods and shared fields filled, and the
  // replications, confidence and threads already in o.Study.
  const TDayModel& day = *o.Day;
  TStationStudySettings s;
  s.Model = day.PeriodStation(0);
  s.Model.Lambda = 0.0;
  s.Model.Servers = 0;
  // Takes the highest rate and the most booths, which may come from different periods. Periods of
  // 20 an hour with 1 booth, 90 with 2 and 40 with 3 give a station of 90 an hour with 3 booths.
  for (const TDayPeriod& p : day.Periods) {
    s.Model.Lambda = std::max(s.Model.Lambda, p.Lambda);
    s.Model.Servers = std::max(s.Model.Servers, p.Servers);
  }
  // Kept before the adjustment below, so that the message about --capacity quotes the profile's
  // own number even when every period is closed and the station is given 1 booth.
  const std::int32_t most = s.Model.Servers;
  if (s.Model.Lambda == 0.0) s.Model.Lambda = 1.0;  // a day without arrivals is allowed
  s.Model.Servers = std::max(most, 1);
  // A day has no fixed number of vehicles, and --vehicles is refused with a profile, so 1 stands
  // in to satisfy the rule that there be at least one.
  s.Vehicles = 1;
  s.Replications = o.Study.Replications;
  s.Confidence = o.Study.Confidence;
  s.Threads = o.Study.Threads;
  const TSettingsProblems problems = StationStudyProblems(s);
  if (problems.empty()) return;
  // Only the first problem is told; the user meets the next one on the following attempt.
  const TSettingsProblem& p = problems.front();
  const QString range = QString::fromStdString(BoundText(p.Low) + " .. " + BoundText(p.High));
  // No case needs a break, since Refuse never returns. The default hands what is worded the same
  // for a day, such as --confidence or --patience, to UsageText.
  switch (p.Field) {
    case TSettingsField::Lambda:
      Refuse(QStringLiteral("--profile: the arrival rates must lie in %1 an hour.").arg(range));
    case TSettingsField::Servers:
      Refuse(QStringLiteral("--profile: a period opens at most %1 booths.")
                 .arg(QString::fromStdString(BoundText(p.High))));
    case TSettingsField::Capacity:
      Refuse(QStringLiteral("--capacity must be at least the profile's most booths (%1).").arg(most));
    default:
      Refuse(UsageText(p, o));
  }
}

// --profile and what goes with it, once the shared options are read; the
// file last, so that a wrong option is told without it.
void ReadDay(const QCommandLineParser& parser, const TFormatSettings& fs, TBatchOptions& o) {
  // Reads an option by name and turns the two kinds of exception its readers may throw into a
  // refusal naming that option. The result has the type the reader returns.
  const auto read = [&parser](const char* name, const auto& reader) {
    try {
      return reader(parser.value(QLatin1String(name)).toStdString());
    } catch (const EConvertError& e) {
      RefuseValue(name, e.what());
    } catch (const std::invalid_argument& e) {
      RefuseValue(name, e.what());
    }
  };
  const auto integer = [](const std::string& text) { return StrToInt(text); };
  std::int64_t initial = 0;
  if (parser.isSet(QStringLiteral("initial"))) {
    initial = read("initial", integer);
    if (initial < 0) Refuse(QStringLiteral("--initial must not be negative."));
  }
  // With a profile, --max-servers bounds the search for a staffing, so it needs --staff. Its range
  // is checked here because this path returns from ParseOptions without going through
  // SettingsProblems.
  const bool staffing = parser.isSet(QStringLiteral("staff"));
  if (parser.isSet(QStringLiteral("max-servers"))) {
    if (!staffing) Refuse(QStringLiteral("--max-servers goes with --staff."));
    o.MaxServers = read("max-servers", integer);
    if (o.MaxServers < 1) Refuse(QStringLiteral("--max-servers must be at least 1."));
    if (o.MaxServers > kMostServers) Refuse(QStringLiteral("--max-servers must be at most %1.").arg(kMostServers));
  }
  // Left empty without --day-end, which tells ParseDayProfile to work out the last period's end by
  // itself.
  std::optional<double> dayEnd;
  if (parser.isSet(QStringLiteral("day-end")))
    dayEnd = read("day-end", [](const std::string& t) { return ParseClock(t); });
  if (staffing) o.Staff = read("staff", [&fs](const std::string& t) { return ParseDayStaffTarget(t, fs); });

  o.ProfilePath = parser.value(QStringLiteral("profile"));
  QFile file(o.ProfilePath);
  // Opened without QIODevice::Text, so the profile's parser sees the bytes as they are in the
  // file, line endings included.
  if (!file.open(QIODevice::ReadOnly)) Refuse(QStringLiteral("--profile: %1 cannot be read.").arg(o.ProfilePath));
  const QByteArray text = file.readAll();
  // Creates the day inside o and fills it there. CheckDayStation reads it through o, so it has to
  // exist before that call.
  TDayModel& day = o.Day.emplace();
  try {
    // The view points into the buffer held by text, which lives until this function ends and so
    // outlasts the parsing.
    day.Periods =
        ParseDayProfile(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), fs, dayEnd);
  } catch (const TDayProfileError& e) {
    Refuse(ProfileErrorText(o.ProfilePath, e));
  }
  const TStationModel& m = o.Model;
  // What the day shares with a plain station comes from options ParseOptions has already read:
  // --service-time, --service, --capacity and --patience. Calling ReadDay before those would leave
  // initial values here.
  day.MeanServiceMinutes = o.Study.MeanServiceMinutes;
  day.Service = m.Service;
  day.Capacity = m.Capacity;
  day.MeanPatienceMinutes = m.MeanPatienceMinutes;
  day.InitialVehicles = initial;
  CheckDayStation(o);
  // Checked after CheckDayStation, so the capacity is known to be acceptable in itself by the time
  // it is used as a limit. Without --capacity the number of vehicles at the start has no upper
  // limit here.
  if (day.Capacity && initial > *day.Capacity)
    Refuse(QStringLiteral("--initial must be at most --capacity (%1).").arg(*day.Capacity));
  try {
    // The last check looks at the complete model, after every field has been set; what it refuses
    // is told as a fault of the profile.
    CheckDayModel(day);
  } catch (const std::invalid_argument& e) {
    Refuse(QStringLiteral("--profile: %1.").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace

// The first element of the arguments must be the program's name, which Qt's parser skips. The
// result has passed the checks of its kind of study: a merge, a day, or a run that
// SettingsProblems judges. A refusal leaves by exception, so no half-read options reach the
// caller.
TBatchOptions ParseOptions(const QStringList& arguments, const TFormatSettings& fs) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Simulates a queue of vehicles without a display: R replications of the same station, each from its own\n"
      "random stream, and the confidence intervals of its measures beside what queueing theory says. With\n"
      "--draws thousandths, replication 1 is the run the window makes with the same seed. Numbers are read\n"
      "with the decimal separator of the locale, the laws' CV too; laws are exp, det, erlang:K, gamma:CV,\n"
      "lognormal:CV and uniform:CV. Rates and times lie in 1e-6 .. 1e9 (an hour, minutes)."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption lambda(QStringLiteral("lambda"),
                                  QStringLiteral("Arrivals per hour, 1e-6 to 1e9 (required)."), QStringLiteral("rate"));
  const QCommandLineOption serviceTime(QStringLiteral("service-time"),
                                       QStringLiteral("Mean service time in minutes, 1e-6 to 1e9 (required)."),
                                       QStringLiteral("minutes"));
  const QCommandLineOption vehicles(QStringLiteral("vehicles"),
                                    QStringLiteral("Vehicles in each replication (required, except with --theory)."),
                                    QStringLiteral("n"));
  const QCommandLineOption seed(QStringLiteral("seed"),
                                QStringLiteral("Seed of the random streams, 0 to 2^64 - 1. Default: a fresh one, "
                                               "written in the summary."),
                                QStringLiteral("S"));
  const QCommandLineOption replications(QStringLiteral("replications"),
                                        QStringLiteral("Number of replications, at least 1. Default: 1."),
                                        QStringLiteral("R"), QStringLiteral("1"));
  const QCommandLineOption warmup(
      QStringLiteral("warmup"),
      QStringLiteral("Vehicles left out at the start of each replication, 0 to n - 1, or auto (three times "
                     "MSER-5's point on the mean time in system over pilot replications of its own). Default: 0."),
      QStringLiteral("K|auto"), QStringLiteral("0"));
  const QCommandLineOption confidence(QStringLiteral("confidence"),
                                      QStringLiteral("Confidence level of the interval, between 0 and 1. Default: "
                                                     "0.95 (written with the locale's separator)."),
                                      QStringLiteral("level"));
  const QCommandLineOption table(QStringLiteral("table"),
                                 QStringLiteral("Writes replication 1's table in the save format of the window."),
                                 QStringLiteral("file"));
  const QCommandLineOption summary(QStringLiteral("summary"),
                                   QStringLiteral("Writes the summary to a file. Default: standard output."),
                                   QStringLiteral("file"));
  const QCommandLineOption format(QStringLiteral("format"),
                                  QStringLiteral("Summary format: tsv or json. Default: tsv."),
                                  QStringLiteral("tsv|json"), QStringLiteral("tsv"));
  const QCommandLineOption threads(QStringLiteral("threads"),
                                   QStringLiteral("Replications run at the same time. Default: all cores."),
                                   QStringLiteral("N"));
  const QCommandLineOption servers(QStringLiteral("servers"),
                                   QStringLiteral("Servers (booths), 1 to 1000000. Default: 1."), QStringLiteral("C"));
  const QCommandLineOption capacity(
      QStringLiteral("capacity"),
      QStringLiteral("Most vehicles in the system, queue and service, at least C. Default: unlimited."),
      QStringLiteral("K"));
  const QCommandLineOption service(QStringLiteral("service"),
                                   QStringLiteral("Law of the service times around their mean. Default: exp."),
                                   QStringLiteral("law"));
  const QCommandLineOption arrivals(QStringLiteral("arrivals"),
                                    QStringLiteral("Law of the times between arrivals. Default: exp."),
                                    QStringLiteral("law"));
  const QCommandLineOption patience(
      QStringLiteral("patience"),
      QStringLiteral("Mean of the exponential patience in minutes, 1e-6 to 1e9: a vehicle that would wait longer "
                     "leaves unserved. Default: none."),
      QStringLiteral("minutes"));
  const QCommandLineOption draws(
      QStringLiteral("draws"),
      QStringLiteral("continuous (the station engine, full-precision draws) or thousandths (the window's engine, "
                     "for the window's M/M/1 only). Default: continuous."),
      QStringLiteral("continuous|thousandths"), QStringLiteral("continuous"));
  const QCommandLineOption theory(QStringLiteral("theory"),
                                  QStringLiteral("Writes what queueing theory says of the model, without simulating."));
  const QCommandLineOption sweepLambda(
      QStringLiteral("sweep-lambda"),
      QStringLiteral("A study at each of POINTS arrival rates evenly spaced from FROM to TO, all with the same seed, "
                     "in place of --lambda. Default: one study."),
      QStringLiteral("FROM:TO:POINTS"));
  const QCommandLineOption sizeServers(
      QStringLiteral("size-servers"),
      QStringLiteral("The fewest servers that meet TARGET, by theory and by simulation, in place of --servers: "
                     "Wq<=X, W<=X (minutes), P_wait_over:T<=P (wait over T minutes), P_block<=P, P_abandon<=P, "
                     "rho<=U or Lq_p95<=N (vehicles waiting, 95 % of the time)."),
      QStringLiteral("TARGET"));
  const QCommandLineOption maxServers(QStringLiteral("max-servers"),
                                      QStringLiteral("Most servers --size-servers tries, 1 to 1000000. Default: 100."),
                                      QStringLiteral("N"));
  // The parser keeps copies of the options and finds them by name, so the local objects remain
  // useful afterwards as keys for isSet and value.
  parser.addOptions({lambda, serviceTime, vehicles, seed, replications, warmup, confidence, table, summary, format,
                     threads, servers, capacity, service, arrivals, patience, draws, theory});
  const QCommandLineOption profile(
      QStringLiteral("profile"),
      QStringLiteral("A day of traffic in place of --lambda and --servers: a file with the header "
                     "inizio<TAB>lambda<TAB>serventi and a line per period (its start HH:MM, arrivals per hour, "
                     "open booths); each period lasts until the next starts. Each replication is one day."),
      QStringLiteral("file"));
  const QCommandLineOption dayEnd(
      QStringLiteral("day-end"),
      QStringLiteral("The end of the profile's last period, HH:MM. Default: as long as the period before it."),
      QStringLiteral("HH:MM"));
  const QCommandLineOption initial(QStringLiteral("initial"),
                                   QStringLiteral("Vehicles present at the day's start. Default: 0."),
                                   QStringLiteral("N"));
  const QCommandLineOption staff(
      QStringLiteral("staff"),
      QStringLiteral("With --profile, also the fewest booths in each period that meet TARGET, by theory and by "
                     "simulation: the targets of --size-servers but rho and Lq_p95, or Lq<=N (the period's "
                     "time-average queue)."),
      QStringLiteral("TARGET"));
  parser.addOptions({sweepLambda, sizeServers, maxServers, profile, dayEnd, initial, staff});
  const TOutputOptions outputOptions;
  parser.addOptions({outputOptions.Method, outputOptions.Precision, outputOptions.MaxReplications,
                     outputOptions.FirstReplication, outputOptions.Merge});

  // parse, unlike process, returns false on an unknown option or a missing value instead of ending
  // the program, so the error can leave as an EUsageError like the others.
  if (!parser.parse(arguments)) Refuse(parser.errorText());
  // showHelp and showVersion print and end the process. They come before the checks for required
  // options, so that --help works by itself.
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();
  // A merge simulates nothing and returns from this block. It comes before the test for stray
  // arguments because its parts are given as positional arguments, which any other run refuses.
  if (parser.isSet(outputOptions.Merge)) {
    TBatchOptions o;
    o.MergeParts = parser.positionalArguments();
    if (o.MergeParts.isEmpty()) Refuse(QStringLiteral("--merge needs the parts' JSON summaries."));
    // isSet ignores default texts, so the defaults of options such as --replications and --draws
    // do not make a plain merge fail.
    for (const QCommandLineOption* option : {&lambda,
                                             &serviceTime,
                                             &vehicles,
                                             &seed,
                                             &replications,
                                             &warmup,
                                             &confidence,
                                             &table,
                                             &threads,
                                             &servers,
                                             &capacity,
                                             &service,
                                             &arrivals,
                                             &patience,
                                             &draws,
                                             &theory,
                                             &profile,
                                             &dayEnd,
                                             &initial,
                                             &staff,
                                             &outputOptions.Method,
                                             &outputOptions.Precision,
                                             &outputOptions.MaxReplications,
                                             &outputOptions.FirstReplication}) {
      if (parser.isSet(*option)) {
        Refuse(
            QStringLiteral("--merge takes the study from its parts: not with --%1.").arg(option->names().constLast()));
      }
    }
    const QString formatName = parser.value(format);
    if (formatName != QLatin1String("tsv") && formatName != QLatin1String("json")) {
      Refuse(QStringLiteral("--format must be tsv or json, not '%1'.").arg(formatName));
    }
    o.Json = formatName == QLatin1String("json");
    o.SummaryPath = parser.value(summary);
    if (parser.isSet(summary) && o.SummaryPath.isEmpty()) Refuse(QStringLiteral("--summary needs a file name."));
    return o;
  }
  if (!parser.positionalArguments().isEmpty()) {
    Refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
  }
  const bool theoryOnly = parser.isSet(theory);
  const bool sweeping = parser.isSet(sweepLambda);
  const bool day = parser.isSet(profile);
  if (day) RefuseWithProfile(parser);
  // Without a profile these three would have no effect, so they are refused rather than dropped.
  for (const QCommandLineOption* option : {&dayEnd, &initial, &staff}) {
    if (!day && parser.isSet(*option))
      Refuse(QStringLiteral("--%1 goes with --profile.").arg(option->names().constLast()));
  }
  if (sweeping && parser.isSet(lambda))
    Refuse(QStringLiteral("--sweep-lambda sets the arrival rates: not with --lambda."));
  // The list holds addresses, so comparing pointers tells which option is at hand. Theory needs no
  // vehicles, a sweep brings its own arrival rates, and a day brings both; --service-time is
  // required in each case.
  for (const QCommandLineOption* required : {&lambda, &serviceTime, &vehicles}) {
    if (theoryOnly && required == &vehicles) continue;
    if ((sweeping || day) && required == &lambda) continue;
    if (day && required == &vehicles) continue;
    if (!parser.isSet(*required)) Refuse(QStringLiteral("--%1 is required.").arg(required->names().constLast()));
  }

  const auto decimal = [&fs](const std::string& text) { return StrToFloat(text, fs); };
  const auto integer = [](const std::string& text) { return StrToInt(text); };
  TBatchOptions o;
  TStudySettings& s = o.Study;
  // With a sweep or a day --lambda was refused above, so there is no text to read. The sweep's
  // rate is filled in further down and the day's come from the profile.
  if (!sweeping && !day) s.Lambda = ReadNumber(parser, lambda, decimal);
  s.MeanServiceMinutes = ReadNumber(parser, serviceTime, decimal);
  if (parser.isSet(vehicles)) s.Vehicles = ReadNumber(parser, vehicles, integer);
  s.Replications = ReadNumber(parser, replications, integer);
  const QString warmupText = parser.value(warmup);
  // "auto" is no number and would be refused by the reader. ReadOutputOptions looks at the same
  // text again and sets the flag for it.
  if (warmupText != QLatin1String("auto")) s.Warmup = ReadNumber(parser, warmup, integer);
  // This option has no default text, since its decimal separator depends on the locale; without it
  // the initial value in the settings stands.
  if (parser.isSet(confidence)) s.Confidence = ReadNumber(parser, confidence, decimal);
  if (parser.isSet(seed)) {
    // Read as an unsigned 64-bit number, because the upper half of the allowed range, up to 2^64 -
    // 1, does not fit a signed one. SeedGiven records that the seed was the user's own choice.
    s.Seed = ReadNumber(parser, seed, [](const std::string& text) { return StrToUInt64(text); });
    o.SeedGiven = true;
  }
  if (parser.isSet(threads)) {
    s.Threads = ReadNumber(parser, threads, integer);
    if (s.Threads < 1) Refuse(QStringLiteral("--threads must be at least 1."));
  }
  const QString formatName = parser.value(format);
  if (formatName != QLatin1String("tsv") && formatName != QLatin1String("json")) {
    Refuse(QStringLiteral("--format must be tsv or json, not '%1'.").arg(formatName));
  }
  o.Json = formatName == QLatin1String("json");
  o.TablePath = parser.value(table);
  o.SummaryPath = parser.value(summary);
  // An empty path means that no file was asked for, so an option given with an empty name has to
  // be told apart here, or it would be taken as absent.
  if (parser.isSet(table) && o.TablePath.isEmpty()) Refuse(QStringLiteral("--table needs a file name."));
  if (parser.isSet(summary) && o.SummaryPath.isEmpty()) Refuse(QStringLiteral("--summary needs a file name."));

  const QString drawsName = parser.value(draws);
  if (drawsName != QLatin1String("continuous") && drawsName != QLatin1String("thousandths")) {
    Refuse(QStringLiteral("--draws must be continuous or thousandths, not '%1'.").arg(drawsName));
  }
  o.Thousandths = drawsName == QLatin1String("thousandths");
  o.TheoryOnly = theoryOnly;
  // A table holds a simulated replication, and with --theory none is run.
  if (theoryOnly && parser.isSet(table)) Refuse(QStringLiteral("--table needs a simulation: not with --theory."));
  if (o.Thousandths) {
    // Tested with isSet, so that even a value equal to the default, such as --servers 1, is
    // refused.
    for (const QCommandLineOption* station : {&servers, &capacity, &service, &arrivals, &patience}) {
      if (parser.isSet(*station)) {
        Refuse(QStringLiteral("--draws thousandths is the window's engine, for its M/M/1 only: not with --%1.")
                   .arg(station->names().constLast()));
      }
    }
  }
  TStationModel& m = o.Model;
  m.MeanServiceMinutes = s.MeanServiceMinutes;
  // o.Thousandths has to be settled before this call. A day skips it, because RefuseWithProfile
  // has turned down sweep and sizing, and --max-servers then belongs to --staff.
  if (!day) ReadSweepAndSizing(parser, {sweepLambda, sizeServers, maxServers, servers, theory, table}, fs, o);
  // Gives the shared settings the first rate of the sweep, so that the model copied from them on
  // the next line has a rate of its own although --lambda was not given.
  if (sweeping) s.Lambda = o.SweepLambda->From;
  m.Lambda = s.Lambda;
  if (parser.isSet(servers)) m.Servers = ReadNumber(parser, servers, integer);
  if (parser.isSet(capacity)) m.Capacity = ReadNumber(parser, capacity, integer);
  // ParseLaw reports a bad law with invalid_argument, which ReadNumber does not catch, hence a
  // reader of its own. For a wrong --service the message begins with "--service:".
  const auto law = [&parser, &fs](const QCommandLineOption& option) {
    try {
      return ParseLaw(parser.value(option).toStdString(), fs);
    } catch (const std::invalid_argument& e) {
      Refuse(QStringLiteral("--%1: %2.").arg(option.names().constLast(), QString::fromUtf8(e.what())));
    }
  };
  if (parser.isSet(service)) m.Service = law(service);
  if (parser.isSet(arrivals)) m.Arrivals = law(arrivals);
  if (parser.isSet(patience)) {
    m.MeanPatienceMinutes = ReadNumber(parser, patience, decimal);
  }
  // A day ends here: ReadDay makes its own checks, and the output options were refused for it, so
  // neither ReadOutputOptions nor SettingsProblems is run.
  if (day) {
    ReadDay(parser, fs, o);
    return o;
  }
  // --replications has a default text, so its value cannot show whether the user gave it; isSet is
  // passed along for that.
  ReadOutputOptions(parser, outputOptions, warmupText, parser.isSet(replications), fs, o);
  // A sweep or a sizing runs plain replications at each point or server count.
  if (o.SweepLambda || o.SizeServers) {
    const QString name = o.SweepLambda ? QStringLiteral("--sweep-lambda") : QStringLiteral("--size-servers");
    // --max-replications need not be listed: ReadOutputOptions has already refused it without
    // --precision, and --precision is refused here.
    for (const QCommandLineOption* option :
         {&outputOptions.Method, &outputOptions.Precision, &outputOptions.FirstReplication}) {
      if (parser.isSet(*option)) Refuse(QStringLiteral("%1: not with --%2.").arg(name, option->names().constLast()));
    }
    if (o.Output.AutoWarmup) Refuse(QStringLiteral("%1: not with --warmup auto.").arg(name));
  }
  // The ranges are judged last, on the finished options, because several rules compare two of
  // them, such as the warm-up with the vehicles. Only the first problem is told.
  const TSettingsProblems problems = SettingsProblems(o);
  if (!problems.empty()) Refuse(UsageText(problems.front(), o));
  return o;
}

// Gathers the fields shared by station studies from the three places ParseOptions put them: the
// model, the study settings and the first replication. The sweep and sizing settings are built on
// top of it.
TStationStudySettings StationSettings(const TBatchOptions& options) {
  TStationStudySettings s;
  s.Model = options.Model;
  s.Vehicles = options.Study.Vehicles;
  s.Replications = options.Study.Replications;
  s.Warmup = options.Study.Warmup;
  s.Confidence = options.Study.Confidence;
  s.Seed = options.Study.Seed;
  s.Threads = options.Study.Threads;
  s.FirstReplication = options.FirstReplication;
  return s;
}

// Call only when SweepLambda is set, since the optional is read without a test. The study inside
// carries From as its arrival rate.
TSweepSettings SweepSettings(const TBatchOptions& options) {
  TSweepSettings s;
  s.Study = StationSettings(options);
  s.From = options.SweepLambda->From;
  s.To = options.SweepLambda->To;
  s.Points = options.SweepLambda->Points;
  return s;
}

// Call only when SizeServers is set. The server count inside Study.Model is the model's initial
// one, as --servers is refused with a sizing.
TSizingSettings SizingSettings(const TBatchOptions& options) {
  TSizingSettings s;
  s.Study = StationSettings(options);
  s.Target = *options.SizeServers;
  s.MaxServers = options.MaxServers;
  return s;
}

// Call only when Day is set. Vehicles and warm-up are not passed on, because each replication is
// one whole day counted from its start.
TDayStudySettings DaySettings(const TBatchOptions& options) {
  TDayStudySettings s;
  s.Model = *options.Day;
  s.Replications = options.Study.Replications;
  s.Confidence = options.Study.Confidence;
  s.Seed = options.Study.Seed;
  s.Threads = options.Study.Threads;
  // The waiting limit is passed on only when the staffing target is about waits over a limit; with
  // other targets, or without --staff, WaitOverMinutes keeps its initial value.
  if (options.Staff && options.Staff->Measure == TDayStaffMeasure::PWaitOver)
    s.WaitOverMinutes = options.Staff->WaitMinutes;
  return s;
}

// Needs both Day and Staff to be set. MaxServers is the field --size-servers also uses; --staff
// and --size-servers cannot be given together, as one needs --profile and the other is refused
// with it.
TDayStaffSettings StaffSettings(const TBatchOptions& options) {
  TDayStaffSettings s;
  s.Study = DaySettings(options);
  s.Target = *options.Staff;
  s.MaxServers = options.MaxServers;
  return s;
}

// Picks the rules by the kind of run, testing the flags in the order below. ParseOptions has
// refused thousandths and theory together with a sweep or a sizing, so those tests do not compete.
// A day is not handled here: ReadDay has checked it.
TSettingsProblems SettingsProblems(const TBatchOptions& o) {
  // The window's engine reads its λ and service time as the window does.
  if (o.Thousandths) return StudyProblems(o.Study);
  if (o.SweepLambda) return SweepProblems(SweepSettings(o));
  if (o.SizeServers) return SizingProblems(SizingSettings(o));
  if (o.TheoryOnly) return StationStudyProblems(StationSettings(o));
  return StationOutputProblems(StationSettings(o), o.Output);
}

// Rewords a problem found by the study rules, which speak of fields, as a message about the option
// that sets the field. ParseOptions and CheckDayStation pass the result to Refuse. p.Rule and
// p.Because choose between wordings where one field can fail in several ways.
QString UsageText(const TSettingsProblem& p, const TBatchOptions& o) {
  using F = TSettingsField;
  const QString core = QString::fromStdString(SettingsProblemText(p));
  // Counts arrive as doubles. Qt would print 1000000 as "1e+06" from a double, so they are rounded
  // to an integer first.
  const auto whole = [](double x) { return QString::number(std::llround(x)); };
  const auto bound = [](double x) { return QString::fromStdString(BoundText(x)); };
  const QString range = bound(p.Low) + QStringLiteral(" .. ") + bound(p.High);
  // A run too long for its rate: all its times share one clock.
  const auto tooRare = [&](const QString& rates) {
    // The first arg call fills %1 and %2 together, and the second fills the marker that is left,
    // %3, with the vehicle count.
    return QStringLiteral("%1 must be at least %2 an hour with --vehicles %3: a longer run loses its times' digits.")
        .arg(rates, bound(p.Low))
        .arg(o.Study.Vehicles);
  };
  // The cases with a wording return it themselves; those that break, and any field not listed,
  // reach the general text after the switch.
  switch (p.Field) {
    case F::Lambda:
      if (p.Because == F::Vehicles) return tooRare(QStringLiteral("--lambda"));
      return QStringLiteral("--lambda must lie in %1 an hour.").arg(range);
    case F::MeanServiceMinutes:
      return QStringLiteral("--service-time must lie in %1 minutes.").arg(range);
    case F::Servers:
      if (p.Rule == TSettingsRule::AtMost) return QStringLiteral("--servers must be at most %1.").arg(whole(p.High));
      return QStringLiteral("--servers must be at least 1.");
    case F::Capacity:
      // p.Low carries the number of servers, so a capacity of 2 with 3 servers reads "at least
      // --servers (3)".
      return QStringLiteral("--capacity must be at least --servers (%1).").arg(whole(p.Low));
    case F::ServiceShape:
      return QStringLiteral("--service: %1.").arg(core);
    case F::ArrivalShape:
      return QStringLiteral("--arrivals: %1.").arg(core);
    case F::MeanPatienceMinutes:
      return QStringLiteral("--patience must lie in %1 minutes.").arg(range);
    case F::Vehicles:
      // The minimum comes from cutting one run into batches, so it counts the vehicles left after
      // the warm-up, not all of --vehicles.
      if (p.Because == F::Method) {
        return QStringLiteral("--vehicles must be at least %1 after the warm-up with --method batch-means.")
            .arg(whole(p.Low));
      }
      return QStringLiteral("--vehicles must be at least 1.");
    case F::Replications:
      // An upper limit on the replications concerns the total over all of them, so it is told as a
      // product. It is tested before p.Because, which only separates the lower limits.
      if (p.Rule == TSettingsRule::AtMost) {
        return QStringLiteral("--replications times --vehicles is too many vehicles in all.");
      }
      if (p.Because == F::Precision) return QStringLiteral("--replications must be at least 2 with --precision.");
      if (p.Because == F::Method) {
        return QStringLiteral("--method batch-means uses one long run: not with --replications.");
      }
      return QStringLiteral("--replications must be at least 1.");
    case F::Warmup:
      // One field covers two mistakes, told apart by the sign of the value: -5 is refused as
      // negative, and 100 with --vehicles 100 as not less than the vehicles.
      if (o.Study.Warmup < 0) return QStringLiteral("--warmup must not be negative.");
      return QStringLiteral("--warmup must be less than --vehicles (%1).").arg(o.Study.Vehicles);
    case F::Confidence:
      return QStringLiteral("--confidence must lie between 0 and 1, both excluded.");
    case F::Threads:
      return QStringLiteral("--threads must be at least 1.");
    case F::FirstReplication:
      return QStringLiteral("--first-replication must be at least 1.");
    case F::Precision:
      if (p.Rule == TSettingsRule::Unset) return QStringLiteral("--precision adds replications: not with batch-means.");
      return QStringLiteral("--precision must lie above 0 and at most 100 %.");
    case F::MaxReplications:
      return QStringLiteral("--max-replications must be at least --replications (%1).").arg(whole(p.Low));
    // Both ends of the sweep share their wording, since the user gave them in one option and the
    // range is the same for the two.
    case F::SweepFrom:
    case F::SweepTo:
      if (p.Because == F::Vehicles) return tooRare(QStringLiteral("--sweep-lambda: the arrival rates"));
      return QStringLiteral("--sweep-lambda: the arrival rates must lie in %1 an hour.").arg(range);
    case F::SweepPoints:
      return QStringLiteral("--sweep-lambda: POINTS must be at least 1.");
    case F::TargetLimit:
    case F::TargetWaitMinutes:
      return QStringLiteral("--size-servers: %1.").arg(core);
    case F::MaxServers:
      if (p.Rule == TSettingsRule::AtMost) {
        return QStringLiteral("--max-servers must be at most %1.").arg(whole(p.High));
      }
      return QStringLiteral("--max-servers must be at least 1.");
    case F::WaitOverMinutes:
    case F::Method:
    case F::None:
      break;
  }
  // The general text has no final full stop, so one is added to match the other messages.
  return core + QLatin1Char('.');
}
