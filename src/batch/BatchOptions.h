#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "core/day/DayStaffing.h"
#include "core/day/DayStudy.h"
#include "core/errors/SettingsProblem.h"
#include "core/station/StationModel.h"
#include "core/studies/Replications.h"
#include "core/studies/Sizing.h"
#include "core/studies/StationOutput.h"
#include "core/studies/Sweep.h"
#include "core/text/NumberText.h"

// What the command line asks for.
struct TBatchOptions {
  TStudySettings Study;               // the model's λ and service time too
  TStationModel Model;                // λ and service time as in Study
  bool Thousandths = false;           // the window's engine, else the station engine
  bool TheoryOnly = false;            // --theory: no simulation
  bool SeedGiven = false;             // else a fresh seed is drawn
  QString TablePath;                  // empty: no table
  QString SummaryPath;                // empty: standard output
  bool Json = false;                  // else tab-separated text
  TStationOutputSettings Output;      // station engine only
  std::int64_t FirstReplication = 1;  // station engine only
  QStringList MergeParts;             // --merge: the parts' JSON summaries

  // --sweep-lambda FROM:TO:POINTS: a study per λ instead of one.
  struct TLambdaRange {
    double From = 0.0;
    double To = 0.0;
    std::int32_t Points = 0;
  };
  std::optional<TLambdaRange> SweepLambda;
  // --size-servers TARGET, --max-servers N: the fewest servers that meet it.
  std::optional<TSizingTarget> SizeServers;
  std::int32_t MaxServers = 100;  // also --staff's

  // --profile FILE: a day of traffic in place of --lambda and --servers.
  QString ProfilePath;
  std::optional<TDayModel> Day;  // replications, confidence, seed and threads in Study
  // --staff TARGET: the fewest booths of each period as well.
  std::optional<TDayStaffTarget> Staff;
};

// A command line that cannot be run as written: exit status 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments (the program's name first). Numbers are read with the
// window's readers and separator `fs`. --help and --version print to
// standard output and end the program. Throws EUsageError, its text in UTF-8.
// The core's rules are checked on the settings the run will be given, and
// the first problem worded with the options' names.
TBatchOptions ParseOptions(const QStringList& arguments, const TFormatSettings& fs);

// The settings of the study the options ask for.
TStationStudySettings StationSettings(const TBatchOptions& options);
TSweepSettings SweepSettings(const TBatchOptions& options);     // with SweepLambda
TSizingSettings SizingSettings(const TBatchOptions& options);   // with SizeServers
TDayStudySettings DaySettings(const TBatchOptions& options);    // with Day
TDayStaffSettings StaffSettings(const TBatchOptions& options);  // with Day and Staff

// What the core finds wrong with the study the options ask for (none for a
// merge), and its words in the options' names.
TSettingsProblems SettingsProblems(const TBatchOptions& options);
QString UsageText(const TSettingsProblem& problem, const TBatchOptions& options);
