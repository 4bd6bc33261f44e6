// codalba-batch: the queue simulation without a display. See codalba-batch(1).
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/OutputSummary.h"
#include "batch/SummaryJson.h"
#include "batch/TerminalProgress.h"
#include "core/errors/Exceptions.h"
#include "core/files/LineFileWriter.h"
#include "core/files/SafeFileWriter.h"
#include "core/files/StringList.h"
#include "core/random/Random.h"
#include "core/reports/DaySummary.h"
#include "core/reports/StudySummary.h"
#include "core/reports/SummaryText.h"
#include "core/reports/SweepSummary.h"
#include "core/reports/TableFile.h"
#include "core/studies/Replications.h"
#include "core/studies/StationStudy.h"
#include "core/text/NumberText.h"
#include "core/text/TextEncoding.h"
#include "core/theory/QueueTheory.h"

namespace {

// Turns a command line into one run, its summary and an exit status. main parses the options and
// Run picks the mode. The simulating modes follow one order: fix the seed, build the settings,
// open the output files, catch signals, simulate under a progress bar, then write. The studies are
// handed the address of Interrupted, which the signal handler sets, and a cancelled result returns
// before anything is committed. The theory and merge modes simulate nothing, so they need no seed,
// bar or handler. Failures travel as exceptions to main and become status 1, while usage and merge
// errors give 2.
constexpr int kRunFailed = 1;
constexpr int kUsageError = 2;
// 128 plus SIGINT's number, 2. The handler does not record which signal came, so a run stopped by
// SIGTERM returns this as well.
constexpr int kInterrupted = 130;  // as a shell reports a program ended by SIGINT

// Atomic because the handler stores it while a study may be reading it. It is never cleared: once
// set, it also stops a study started later, such as the staffing that follows a day's study.
std::atomic<bool> Interrupted{false};

// Ctrl-C ends the study at its next check, so that a table being written is
// dropped with its temporary file instead of left behind; a second one ends
// the program at once.
extern "C" void OnInterrupt(int /*signal*/) { Interrupted.store(true); }

// Called just before simulating; until then both signals keep their default action and end the
// program at once.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // Puts the default action back as the handler is entered, which is what lets a second Ctrl-C end
  // the program. Each signal is reset on its own: SIGINT followed by SIGTERM runs the handler
  // twice, and only a repeat of the same one kills.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Messages are UTF-8; the terminal takes the locale's code set.
void Report(const QString& message) {
  const QByteArray text = (QStringLiteral("codalba-batch: ") + message + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
}

// The window's error text.
QString ErrorText(const char* message) { return QString::fromStdString(ErrorMessageText(message)); }

// The core's writers take byte strings, so the name is encoded as QFile itself would encode it for
// the file system.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void WriteStandardOutput(std::string_view bytes) {
  // Standard output is buffered, so a full disk may show only when the buffer is flushed. Without
  // the flush here such an error would come at exit, after status 0 had been chosen.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    throw EWriteError("Stream write error");
  }
}

// The summary, to its file or standard output.
class TSummaryOutput {
 public:
  // Opens the file for the chosen format only. Callers must therefore pick WriteJson or WriteLines
  // by the same Json option: the other method would find its writer empty and print to standard
  // output instead.
  explicit TSummaryOutput(const TBatchOptions& options) : m_json(options.Json) {
    if (options.SummaryPath.isEmpty()) return;
    if (m_json) {
      m_jsonFile.emplace(LocalPath(options.SummaryPath));
    } else {
      m_textFile.emplace(LocalPath(options.SummaryPath));
    }
  }

  void WriteJson(const QByteArray& json) {
    const std::string_view bytes(json.constData(), static_cast<std::size_t>(json.size()));
    if (m_jsonFile) {
      m_jsonFile->Write(bytes);
      // The file is finished here, so a summary is written with a single call.
      m_jsonFile->Commit();
    } else {
      WriteStandardOutput(bytes);
    }
  }

  void WriteLines(const TStringList& lines) {
    if (m_textFile) {
      for (std::size_t i = 0; i < lines.Count(); ++i) m_textFile->Add(lines[i]);
      m_textFile->Commit();
      return;
    }
    // A terminal or a pipe: plain line feeds and no byte-order mark.
    TLocaleEncoder encoder;
    // The whole text is gathered first and goes out in one write, after Finish has closed the
    // encoding.
    TByteBuffer bytes;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
      encoder.Append(lines[i], bytes);
      encoder.Append("\n", bytes);
    }
    encoder.Finish(bytes);
    WriteStandardOutput(bytes.View());
  }

 private:
  bool m_json;
  // At most one of these two holds a writer; when both are empty the summary goes to standard
  // output.
  std::optional<TLineFileWriter> m_textFile;
  std::optional<TSafeFileWriter> m_jsonFile;
};

int RunTheory(const TBatchOptions& options) {
  const TStationStudySettings settings = StationSettings(options);
  const TTheory theory = StationTheory(settings.Model);
  TSummaryOutput output(options);
  if (options.Json) {
    // The null result stands for a study that was not run; the same function gets a real one in
    // WriteStationSummary.
    output.WriteJson(StationSummaryJson(settings, nullptr, theory));
  } else {
    TStringList lines;
    AddStationSummary(lines, settings, nullptr, theory, FormatSettings);
    output.WriteLines(lines);
  }
  return 0;
}

void WriteStationSummary(TSummaryOutput& output, const TBatchOptions& options, const TStationStudySettings& settings,
                         const TStationStudyResult& result, const TOutputSummary& extra) {
  // Theory comes from the settings passed in, not from the options: RunStation hands over the
  // settings its result reports as used, and RunMerge those of the merged parts. The options
  // decide only the format.
  const TTheory theory = StationTheory(settings.Model);
  if (options.Json) {
    output.WriteJson(WithOutputSummary(StationSummaryJson(settings, &result, theory), extra));
  } else {
    TStringList lines;
    AddStationSummary(lines, settings, &result, theory, FormatSettings);
    AddOutputSummary(lines, extra, FormatSettings);
    output.WriteLines(lines);
  }
}

int RunStation(TBatchOptions& options) {
  // Must precede StationSettings, which builds from the options; a seed drawn later would not
  // reach the run.
  if (!options.SeedGiven) options.Study.Seed = RandomSource.Randomize();
  const TStationStudySettings settings = StationSettings(options);
  std::optional<TStationTableWriter> table;
  if (!options.TablePath.isEmpty()) table.emplace(LocalPath(options.TablePath), FormatSettings);
  TSummaryOutput output(options);

  CatchInterrupts();
  TStationOutputResult result;
  {
    // The block ends the bar's life before any message or summary is written. If the bar is not
    // shown, progress stays empty.
    TTerminalProgress bar;
    TStudyProgress progress;
    if (bar.Shown()) progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    TStationObserver observer;
    if (table) observer = [&table](const TStationVehicle& vehicle) { table->Add(vehicle); };
    result = RunStationOutput(settings, options.Output, progress, &Interrupted, observer);
  }
  // Returning here skips both commits, so neither the table nor the summary file is completed.
  if (result.Study.Cancelled) {
    Report(QStringLiteral("interrupted; nothing written."));
    return kInterrupted;
  }
  // Committed before the summary is written: if that write then fails, the status is 1 but the
  // finished table stays.
  if (table) table->Commit();
  // The report is moved out of result, so from here on it is read through extra; result.Used and
  // result.Study are still whole.
  const TOutputSummary extra{std::move(result.Report), options.Output.Precision, settings.FirstReplication};
  WriteStationSummary(output, options, result.Used, result.Study, extra);
  // The summary says the same; standard error makes sure a reader sees it.
  const TStationOutputReport& report = extra.Report;
  // These warnings leave the status at 0, as the run itself succeeded.
  if (report.AutoWarmup && !report.Warmup.Found()) {
    Report(QStringLiteral("warning: the run is too short to tell the warm-up; no vehicle was left out."));
  }
  if (report.Batches && report.Batches->CorrelationTooHigh) {
    Report(QStringLiteral("warning: the batch means are correlated (lag-1 autocorrelation %1, above %2): the "
                          "interval may be too narrow; a longer run gives longer batches.")
               .arg(report.Batches->Lag1, 0, 'f', 3)
               .arg(kBatchLag1Limit));
  }
  return 0;
}

// The parts' summaries merged into the one a single run would have made.
int RunMerge(const TBatchOptions& options) {
  std::vector<TStationPart> parts;
  // Only merge errors are turned into status 2 here. A summary that cannot be written passes
  // through to main and gives 1.
  try {
    for (const QString& name : options.MergeParts) {
      QFile file(name);
      if (!file.open(QIODevice::ReadOnly)) {
        throw EMergeError(name.toStdString() + ": cannot be read", {name.toStdString()});
      }
      parts.push_back(ReadStationPart(name, file.readAll()));
    }
    const TMergedStudy merged = MergeStationParts(std::move(parts));
    // Opened only once every part has been read and merged, so a bad part leaves no summary file
    // begun.
    TSummaryOutput output(options);
    // Only the first replication is filled in; the report and precision keep their defaults.
    TOutputSummary extra;
    extra.FirstReplication = merged.Settings.FirstReplication;
    WriteStationSummary(output, options, merged.Settings, merged.Result, extra);
  } catch (const EMergeError& e) {
    Report(QStringLiteral("cannot merge: ") + QString::fromUtf8(e.what()));
    return kUsageError;
  }
  return 0;
}

int RunLambdaSweep(TBatchOptions& options) {
  if (!options.SeedGiven) options.Study.Seed = RandomSource.Randomize();
  const TSweepSettings settings = SweepSettings(options);
  TSummaryOutput output(options);

  CatchInterrupts();
  TSweepResult result;
  {
    TTerminalProgress bar;
    TStudyProgress progress;
    if (bar.Shown()) progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    result = RunSweep(settings, {}, progress, &Interrupted);
  }
  if (result.Cancelled) {
    Report(QStringLiteral("interrupted; nothing written."));
    return kInterrupted;
  }
  if (options.Json) {
    output.WriteJson(SweepSummaryJson(settings, result));
  } else {
    TStringList lines;
    AddSweepSummary(lines, settings, result, FormatSettings);
    output.WriteLines(lines);
  }
  return 0;
}

// Status 0 means the search ran to its end. Whether the target was met is told by the summary
// alone.
int RunServerSizing(TBatchOptions& options) {
  if (!options.SeedGiven) options.Study.Seed = RandomSource.Randomize();
  const TSizingSettings settings = SizingSettings(options);
  TSummaryOutput output(options);

  CatchInterrupts();
  TSizingResult result;
  {
    TTerminalProgress bar;
    TStudyProgress progress;
    if (bar.Shown()) progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    result = RunSizing(settings, progress, &Interrupted);
  }
  if (result.Cancelled) {
    Report(QStringLiteral("interrupted; nothing written."));
    return kInterrupted;
  }
  if (options.Json) {
    output.WriteJson(SizingSummaryJson(settings, result));
  } else {
    TStringList lines;
    AddSizingSummary(lines, settings, result, FormatSettings);
    output.WriteLines(lines);
  }
  return 0;
}

// A day of traffic, and with --staff the fewest booths of each period.
int RunTrafficDay(TBatchOptions& options) {
  if (!options.SeedGiven) options.Study.Seed = RandomSource.Randomize();
  const TDayStudySettings settings = DaySettings(options);
  TSummaryOutput output(options);

  CatchInterrupts();
  // Runs one study under a bar of its own, so the day and the staffing each show progress from the
  // start. The bar is gone before the result is used.
  const auto withBar = [](const auto& run) {
    TTerminalProgress bar;
    TStudyProgress progress;
    if (bar.Shown()) progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    return run(progress);
  };
  const TDayStudyResult result =
      withBar([&](const TStudyProgress& progress) { return RunDayStudy(settings, progress, &Interrupted); });
  // Filled together with staffing, so wherever staffing holds a value these settings may be
  // dereferenced too.
  std::optional<TDayStaffSettings> staffSettings;
  std::optional<TDayStaffResult> staffing;
  if (!result.Cancelled && options.Staff) {
    staffSettings = StaffSettings(options);
    staffing =
        withBar([&](const TStudyProgress& progress) { return RunDayStaffing(*staffSettings, progress, &Interrupted); });
  }
  // An interrupt during staffing discards the finished day study as well: the summary is written
  // whole or not at all.
  if (result.Cancelled || (staffing && staffing->Cancelled)) {
    Report(QStringLiteral("interrupted; nothing written."));
    return kInterrupted;
  }
  // The curve, in JSON only, at the simulated slots' step.
  const TDayModel& model = settings.Model;
  const TDayTheory theory = DayTheory(model, kDaySlotMinutes, settings.WaitOverMinutes);
  if (options.Json) {
    std::optional<TDayStaffing> staff;
    if (staffing) staff.emplace(TDayStaffing{*staffSettings, *staffing});
    output.WriteJson(DaySummaryJson(options.ProfilePath, settings, result, theory, staff));
    return 0;
  }
  TStringList lines;
  // AddDaySummary is not given the profile's path, so its line is added first.
  AddSummaryLine(lines, "profile", options.ProfilePath.toStdString());
  AddDaySummary(lines, settings, result, theory, FormatSettings);
  if (staffing) AddDayStaffingSummary(lines, *staffSettings, *staffing, FormatSettings);
  output.WriteLines(lines);
  return 0;
}

// The first match wins, so the order is a ranking: with both Day and TheoryOnly set, the day is
// run. What falls past the last test is the Thousandths engine, run in this function.
int Run(TBatchOptions& options) {
  if (!options.MergeParts.isEmpty()) return RunMerge(options);
  if (options.Day) return RunTrafficDay(options);
  if (options.SweepLambda) return RunLambdaSweep(options);
  if (options.SizeServers) return RunServerSizing(options);
  if (options.TheoryOnly) return RunTheory(options);
  if (!options.Thousandths) return RunStation(options);
  // A reference, so the drawn seed lands in the very settings that the run and the summary read.
  TStudySettings& settings = options.Study;
  if (!options.SeedGiven) settings.Seed = RandomSource.Randomize();

  // Files are created before the run, so that one that cannot be ends it
  // before any time is spent.
  std::optional<TTableFileWriter> table;
  if (!options.TablePath.isEmpty()) table.emplace(LocalPath(options.TablePath), FormatSettings);
  TSummaryOutput output(options);

  CatchInterrupts();
  TStudyResult result;
  {
    TTerminalProgress bar;
    TStudyProgress progress;
    if (bar.Shown()) progress = [&bar](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    TVehicleObserver observer;
    // The observer refers to the local table, which outlives the run; with no table path it stays
    // empty.
    if (table) observer = [&table](const TVehicleRow& vehicle) { table->Add(vehicle); };
    result = RunStudy(settings, progress, &Interrupted, observer);
  }
  if (result.Cancelled) {
    Report(QStringLiteral("interrupted; nothing written."));
    return kInterrupted;
  }
  if (table) table->Commit();

  if (options.Json) {
    output.WriteJson(StudySummaryJson(settings, result));
    return 0;
  }
  TStringList lines;
  AddStudySummary(lines, settings, result, FormatSettings);
  output.WriteLines(lines);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("codalba-batch"));
  QCoreApplication::setApplicationVersion(QStringLiteral(CODALBA_VERSION));
  // Set before parsing, because ParseOptions reads numbers with it and the tables and text
  // summaries are later written with it.
  FormatSettings = TFormatSettings::FromUserLocale();

  TBatchOptions options;
  try {
    options = ParseOptions(QCoreApplication::arguments(), FormatSettings);
  } catch (const EUsageError& e) {
    Report(QString::fromUtf8(e.what()));
    std::fputs("Try 'codalba-batch --help' for more information.\n", stderr);
    return kUsageError;
  }
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    // This handler must come before the general one, since bad_alloc is itself a std::exception.
    // It reports EOutOfMemory's text in place of the library's own.
    Report(ErrorText(EOutOfMemory().what()));
  } catch (const std::exception& e) {
    Report(ErrorText(e.what()));
  }
  return kRunFailed;
}
