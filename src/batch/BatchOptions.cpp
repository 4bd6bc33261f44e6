#include "batch/BatchOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"

namespace {

[[noreturn]] void Refuse(const QString& text) { throw EUsageError(text.toStdString()); }

// The reader's own message, with the option it refused.
template <typename Read>
auto ReadNumber(const QCommandLineParser& parser, const QCommandLineOption& option, Read read) {
  const std::string text = parser.value(option).toStdString();
  try {
    return read(text);
  } catch (const EConvertError& e) {
    // With a full stop, as the window shows it.
    Refuse(QStringLiteral("--%1: %2.").arg(option.names().constLast(), QString::fromUtf8(e.what())));
  }
}

}  // namespace

TBatchOptions ParseOptions(const QStringList& arguments, const TFormatSettings& fs) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Simulates an M/M/1 queue of vehicles without a display: R replications of the same run, each from its own\n"
      "random stream, and the confidence interval of the mean time in system. Replication 1 is the run the\n"
      "window makes with the same seed. Numbers are read with the decimal separator of the locale."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption lambda(QStringLiteral("lambda"), QStringLiteral("Arrivals per hour (required)."),
                                  QStringLiteral("rate"));
  const QCommandLineOption serviceTime(QStringLiteral("service-time"),
                                       QStringLiteral("Mean service time in minutes (required)."),
                                       QStringLiteral("minutes"));
  const QCommandLineOption vehicles(QStringLiteral("vehicles"),
                                    QStringLiteral("Vehicles in each replication (required)."), QStringLiteral("n"));
  const QCommandLineOption seed(QStringLiteral("seed"),
                                QStringLiteral("Seed of the random streams, 0 to 2^64 - 1. Default: a fresh one, "
                                               "written in the summary."),
                                QStringLiteral("S"));
  const QCommandLineOption replications(QStringLiteral("replications"),
                                        QStringLiteral("Number of replications, at least 1. Default: 1."),
                                        QStringLiteral("R"), QStringLiteral("1"));
  const QCommandLineOption warmup(
      QStringLiteral("warmup"),
      QStringLiteral("Vehicles left out at the start of each replication, 0 to n - 1. Default: 0."),
      QStringLiteral("K"), QStringLiteral("0"));
  const QCommandLineOption confidence(QStringLiteral("confidence"),
                                      QStringLiteral("Confidence level of the interval, between 0 and 1. Default: "
                                                     "0.95 (written with the locale's separator)."),
                                      QStringLiteral("level"));
  const QCommandLineOption table(QStringLiteral("table"),
                                 QStringLiteral("Writes replication 1's table as the window saves it."),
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
  parser.addOptions(
      {lambda, serviceTime, vehicles, seed, replications, warmup, confidence, table, summary, format, threads});

  if (!parser.parse(arguments)) Refuse(parser.errorText());
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    Refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
  }
  for (const QCommandLineOption* required : {&lambda, &serviceTime, &vehicles}) {
    if (!parser.isSet(*required)) Refuse(QStringLiteral("--%1 is required.").arg(required->names().constLast()));
  }

  const auto decimal = [&fs](const std::string& text) { return StrToFloat(text, fs); };
  const auto integer = [](const std::string& text) { return StrToInt(text); };
  TBatchOptions o;
  TStudySettings& s = o.Study;
  s.Lambda = ReadNumber(parser, lambda, decimal);
  s.MeanServiceMinutes = ReadNumber(parser, serviceTime, decimal);
  s.Vehicles = ReadNumber(parser, vehicles, integer);
  s.Replications = ReadNumber(parser, replications, integer);
  s.Warmup = ReadNumber(parser, warmup, integer);
  if (parser.isSet(confidence)) s.Confidence = ReadNumber(parser, confidence, decimal);
  if (parser.isSet(seed)) {
    s.Seed = ReadNumber(parser, seed, [](const std::string& text) { return StrToUInt64(text); });
    o.SeedGiven = true;
  }
  if (parser.isSet(threads)) {
    s.Threads = ReadNumber(parser, threads, integer);
    if (s.Threads < 1) Refuse(QStringLiteral("--threads must be at least 1."));
  }
  if (s.Vehicles < 1) Refuse(QStringLiteral("--vehicles must be at least 1."));
  if (s.Replications < 1) Refuse(QStringLiteral("--replications must be at least 1."));
  if (s.Warmup < 0) Refuse(QStringLiteral("--warmup must not be negative."));
  if (s.Warmup >= s.Vehicles) {
    Refuse(QStringLiteral("--warmup must be less than --vehicles (%1).").arg(s.Vehicles));
  }
  if (!(s.Confidence > 0.0 && s.Confidence < 1.0)) {
    Refuse(QStringLiteral("--confidence must lie between 0 and 1, both excluded."));
  }
  const QString formatName = parser.value(format);
  if (formatName != QLatin1String("tsv") && formatName != QLatin1String("json")) {
    Refuse(QStringLiteral("--format must be tsv or json, not '%1'.").arg(formatName));
  }
  o.Json = formatName == QLatin1String("json");
  o.TablePath = parser.value(table);
  o.SummaryPath = parser.value(summary);
  if (parser.isSet(table) && o.TablePath.isEmpty()) Refuse(QStringLiteral("--table needs a file name."));
  if (parser.isSet(summary) && o.SummaryPath.isEmpty()) Refuse(QStringLiteral("--summary needs a file name."));
  return o;
}
