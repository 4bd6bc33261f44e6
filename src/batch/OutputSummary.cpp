/*
 * Adds output-analysis results to a finished JSON summary and, in the other direction, turns saved
 * station summaries back into studies that can be joined. ReadStationPart parses one summary into
 * settings and records, and MergeStationParts takes a list of those parts, compares their
 * settings, joins their records and computes the estimates afresh. The two directions depend on
 * the same key names: first_replication is written here and read back here, and three of the keys
 * written here make a summary unfit for merging. Refusals leave as EMergeError with the names of
 * the parts concerned.
 */
#include "batch/OutputSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/reports/SummaryText.h"
#include "core/statistics/OutputAnalysis.h"

namespace {

// Stands for a number that the JSON does not hold, since the summaries write null for values that
// are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts the part's name both in the message and in the exception's list of names. As it never
// returns, callers can go on after a failed check as if the check had passed.
[[noreturn]] void Refuse(const QString& name, const QString& why) {
  throw EMergeError((name + QStringLiteral(": ") + why).toStdString(), {name.toStdString()});
}

double NumberOf(const QJsonValue& v) { return v.isDouble() ? v.toDouble() : kNaN; }

}  // namespace

// Parses the summary, sets extra top-level keys and serialises it again; with an empty output
// summary the bytes come back untouched.
QByteArray WithOutputSummary(const QByteArray& json, const TOutputSummary& s) {
  if (s.Empty()) return json;
  QJsonObject document = QJsonDocument::fromJson(json).object();
  const TStationOutputReport& r = s.Report;
  // Written only when it differs from 1, so a missing key means 1, which is the default
  // ReadStationPart uses.
  if (s.FirstReplication != 1) document[QLatin1String("first_replication")] = static_cast<qint64>(s.FirstReplication);
  if (r.AutoWarmup) {
    document[QLatin1String("warmup_chosen")] = r.WarmupUsed;
    document[QLatin1String("warmup_verdict")] = QLatin1String(WarmupVerdictName(r.Warmup.Verdict));
  }
  // Needs both the method and the batches: the optional is dereferenced below, and the method key
  // alone makes ReadStationPart refuse the summary.
  if (r.Method == TStationMethod::BatchMeans && r.Batches) {
    document[QLatin1String("method")] = QStringLiteral("batch-means");
    document[QLatin1String("batches")] = static_cast<qint64>(r.Batches->Means.size());
    document[QLatin1String("batch_size")] = static_cast<qint64>(r.Batches->BatchSize);
    document[QLatin1String("unused")] = static_cast<qint64>(r.Batches->Unused);
    // JSON cannot hold NaN or infinity, so a lag-1 value that is not finite becomes null.
    document[QLatin1String("lag1")] =
        std::isfinite(r.Batches->Lag1) ? QJsonValue(r.Batches->Lag1) : QJsonValue(QJsonValue::Null);
    document[QLatin1String("lag1_warning")] = r.Batches->CorrelationTooHigh;
  }
  if (r.Precision) {
    document[QLatin1String("precision")] = s.Precision;
    document[QLatin1String("precision_reached")] = r.PrecisionReached;
    document[QLatin1String("replications_used")] = static_cast<qint64>(r.ReplicationsUsed);
  }
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

TStationPart ReadStationPart(const QString& name, const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    Refuse(name, QStringLiteral("not a JSON summary"));
  }
  const QJsonObject d = document.object();
  // These are top-level keys set by WithOutputSummary. The method that StationSummaryJson writes
  // lies inside the theory object, so an ordinary summary is not caught by this test.
  for (const char* key : {"warmup_chosen", "method", "precision"}) {
    if (d.contains(QLatin1String(key))) {
      Refuse(name, QStringLiteral("a study with %1 cannot be merged").arg(QLatin1String(key)));
    }
  }
  if (d.contains(QLatin1String("cancelled"))) Refuse(name, QStringLiteral("an interrupted study"));
  const QJsonObject s = d.value(QLatin1String("settings")).toObject();
  // Both tests are needed. Sweep and sizing summaries also say continuous but have no top-level
  // replications array, while StudySummaryJson writes that array but no draws key. A summary of
  // theory alone has neither.
  if (s.value(QLatin1String("draws")).toString() != QLatin1String("continuous") ||
      !d.value(QLatin1String("replications")).isArray()) {
    Refuse(name, QStringLiteral("not a summary of the station engine's simulation"));
  }
  TStationPart part;
  part.Name = name;
  TStationStudySettings& t = part.Settings;
  TStationModel& m = t.Model;
  // The JSON conversions give defaults instead of throwing. An std::invalid_argument raised while
  // the laws are parsed is turned into a refusal that names the part.
  try {
    m.Lambda = NumberOf(s.value(QLatin1String("lambda")));
    m.MeanServiceMinutes = NumberOf(s.value(QLatin1String("service_time")));
    m.Servers = s.value(QLatin1String("servers")).toInt();
    const QJsonValue capacity = s.value(QLatin1String("capacity"));
    // Null is how the writer shows an unset capacity, so the optional is left empty; patience
    // below works the same way.
    if (!capacity.isNull()) m.Capacity = capacity.toInteger();
    m.Service = ParseLaw(s.value(QLatin1String("service")).toString().toStdString());
    m.Arrivals = ParseLaw(s.value(QLatin1String("arrivals")).toString().toStdString());
    const QJsonValue patience = s.value(QLatin1String("patience"));
    if (!patience.isNull()) m.MeanPatienceMinutes = patience.toDouble();
  } catch (const std::invalid_argument&) {
    Refuse(name, QStringLiteral("its model cannot be read"));
  }
  t.Vehicles = s.value(QLatin1String("vehicles")).toInt();
  t.Replications = s.value(QLatin1String("replications")).toInteger();
  t.Warmup = s.value(QLatin1String("warmup")).toInt();
  t.Confidence = NumberOf(s.value(QLatin1String("confidence")));
  bool ok = false;
  // Seeds are stored as text, because a double is exact only up to 53 bits: 9007199254740993 would
  // come back as 9007199254740992.
  t.Seed = s.value(QLatin1String("seed")).toString().toULongLong(&ok);
  if (!ok) Refuse(name, QStringLiteral("its seed cannot be read"));
  t.FirstReplication = d.value(QLatin1String("first_replication")).toInteger(1);
  const QJsonArray records = d.value(QLatin1String("replications")).toArray();
  for (const auto& value : records) {
    const QJsonObject o = value.toObject();
    const QJsonArray measures = o.value(QLatin1String("measures")).toArray();
    // Also bounds the index into Measures in the loop below. An entry that is not an object, or
    // has no measures array, counts as size 0 and is refused here.
    if (measures.size() != kStationMeasureCount) {
      Refuse(name, QStringLiteral("its replications do not carry their measures"));
    }
    TStationReplication r;
    r.Replication = o.value(QLatin1String("replication")).toInteger();
    r.Seed = o.value(QLatin1String("seed")).toString().toULongLong(&ok);
    if (!ok) Refuse(name, QStringLiteral("a replication's seed cannot be read"));
    r.Vehicles = o.value(QLatin1String("vehicles")).toInt();
    r.MeanTimeInSystem = NumberOf(o.value(QLatin1String("mean")));
    for (qsizetype i = 0; i < measures.size(); ++i) r.Measures[static_cast<std::size_t>(i)] = NumberOf(measures[i]);
    part.Records.push_back(r);
  }
  return part;
}

// Takes the parts by value so that their records can be moved out instead of copied.
TMergedStudy MergeStationParts(std::vector<TStationPart> parts) {
  // Returns the word for the first disagreement found, or nullptr for none; parts that differ in
  // both seed and warm-up are reported for the seed. FirstReplication and Replications are left
  // out because they are expected to differ between parts.
  const auto same = [](const TStationStudySettings& a, const TStationStudySettings& b) -> const char* {
    const TStationModel& x = a.Model;
    const TStationModel& y = b.Model;
    // Laws are compared by their text. A NaN rate or service time, read from a null, is unequal
    // even to another NaN and so counts as a different model.
    if (x.Lambda != y.Lambda || x.MeanServiceMinutes != y.MeanServiceMinutes || x.Servers != y.Servers ||
        x.Capacity != y.Capacity || LawText(x.Service) != LawText(y.Service) ||
        LawText(x.Arrivals) != LawText(y.Arrivals) || x.MeanPatienceMinutes != y.MeanPatienceMinutes) {
      return "model";
    }
    if (a.Seed != b.Seed) return "seed";
    if (a.Vehicles != b.Vehicles) return "vehicles";
    if (a.Warmup != b.Warmup) return "warm-up";
    if (a.Confidence != b.Confidence) return "confidence";
    return nullptr;
  };
  // Comparing each part with the first is enough, as parts equal to it are equal to each other.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (const char* what = same(parts[0].Settings, parts[i].Settings)) {
      const std::string a = parts[0].Name.toStdString();
      const std::string b = parts[i].Name.toStdString();
      throw EMergeError(a + " and " + b + " disagree on the " + what, {a, b});
    }
  }
  TMergedStudy merged;
  merged.Settings = parts.front().Settings;
  std::vector<TPart<TStationReplication>> records;
  // Starts at the largest value so that the first part replaces it; parts starting at 101 and 1
  // give 1, whatever their order.
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  for (TStationPart& p : parts) {
    first = std::min(first, p.Settings.FirstReplication);
    records.push_back(
        {p.Name.toStdString(), p.Settings.FirstReplication, p.Settings.Replications, std::move(p.Records)});
  }
  // MergeParts gets each part's name, first replication and declared count along with its records,
  // so the check of how the ranges fit together is left to it.
  merged.Result.Replications = MergeParts(std::move(records));
  // The settings were copied from the first part, so its range has to be replaced by that of the
  // whole: two parts of 100 records each give 200 replications.
  merged.Settings.FirstReplication = first;
  merged.Settings.Replications = static_cast<std::int64_t>(merged.Result.Replications.size());
  // Computed from the joined records, not from the parts' own estimates, and therefore only after
  // the merge.
  merged.Result.Estimates = StationEstimates(merged.Result.Replications, merged.Settings.Confidence);
  return merged;
}
