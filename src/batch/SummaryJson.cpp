/*
 * Turns the results of studies, sweeps, sizings and simulated days into indented JSON documents.
 * Each public function builds a settings object, adds the results under further top-level keys and
 * serialises the whole; small helpers shared between them keep numbers, seeds and measures in one
 * form. Values that are missing or not finite become null, and a cancelled run is marked by a
 * cancelled key that is otherwise absent. The station study's document is also input:
 * ReadStationPart reads its settings and per-replication measures back for merging, so its keys
 * and number forms must stay in step with that reader.
 */
#include "batch/SummaryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cmath>
#include <optional>

#include "core/reports/DaySummary.h"
#include "core/studies/StudyReport.h"

namespace {

// JSON has no NaN or infinity. NumberOf in the reader turns the null back into NaN, so an infinity
// also comes back as NaN.
QJsonValue Number(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(QJsonValue::Null); }
// Written as text because seeds use all 64 bits, more than a JSON number read as a double can
// keep; ReadStationPart expects a string here.
QJsonValue Seed(std::uint64_t seed) { return QString::number(seed); }

// Every measure of a replication, in kStationMeasureNames' order, so that
// parts of a study can be merged into its summary.
QJsonArray MeasureArray(const TStationReplication& r) {
  QJsonArray a;
  // A measure that is not finite is kept as null, not skipped: the reader matches values by
  // position and refuses an array whose length is not kStationMeasureCount.
  for (const double x : r.Measures) a.append(Number(x));
  return a;
}

// Holds the fields that both kinds of study share; StationSummaryJson adds the measures array to
// the object afterwards.
QJsonObject ReplicationJson(const TReplicationLine& r) {
  return {
      {QLatin1String("replication"), static_cast<qint64>(r.Replication)},
      {QLatin1String("seed"), Seed(r.Seed)},
      {QLatin1String("vehicles"), r.Vehicles},
      {QLatin1String("mean"), Number(r.MeanTimeInSystem)},
      {QLatin1String("mean_after_warmup"), Number(r.MeanAfterWarmup)},
  };
}

// T_inside has three states: true, false, or null when the report has no answer.
QJsonObject EstimateJson(const TStudyReport& report) {
  return {
      {QLatin1String("mean"), Number(report.W.Mean)},
      {QLatin1String("half_width"), Number(report.W.HalfWidth)},
      {QLatin1String("lower"), Number(report.W.Lower)},
      {QLatin1String("upper"), Number(report.W.Upper)},
      {QLatin1String("T"), Number(report.T)},
      {QLatin1String("rho"), Number(report.Rho)},
      {QLatin1String("N"), Number(report.N)},
      {QLatin1String("T_inside"), report.TInside ? QJsonValue(*report.TInside) : QJsonValue(QJsonValue::Null)},
  };
}

}  // namespace

// Writes neither the draws setting nor measures for its replications, so ReadStationPart refuses
// this document as a part for merging.
QByteArray StudySummaryJson(const TStudySettings& settings, const TStudyResult& result) {
  QJsonObject document;
  document[QLatin1String("settings")] = QJsonObject{
      {QLatin1String("lambda"), Number(settings.Lambda)},
      {QLatin1String("service_time"), Number(settings.MeanServiceMinutes)},
      {QLatin1String("vehicles"), settings.Vehicles},
      {QLatin1String("replications"), static_cast<qint64>(settings.Replications)},
      {QLatin1String("warmup"), settings.Warmup},
      {QLatin1String("confidence"), Number(settings.Confidence)},
      {QLatin1String("seed"), Seed(settings.Seed)},
  };
  const TStudyReport report = StudyReport(result);
  QJsonArray replications;
  for (const TReplicationLine& r : report.Replications) replications.append(ReplicationJson(r));
  document[QLatin1String("replications")] = replications;
  // A cancelled study keeps the replications listed above but gets the cancelled key in place of
  // an estimate.
  if (report.Cancelled) {
    document[QLatin1String("cancelled")] = true;
  } else {
    document[QLatin1String("estimate")] = EstimateJson(report);
  }
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Serves two cases: with a result it writes the simulation beside the theory, and with a null
// result the theory alone. In the second case the run settings, the replications and the estimate
// are left out.
QByteArray StationSummaryJson(const TStationStudySettings& settings, const TStationStudyResult* result,
                              const TTheory& theory) {
  const TStationModel& model = settings.Model;
  const auto text = [](const std::string& t) { return QJsonValue(QString::fromStdString(t)); };
  QJsonObject settingsObject{
      {QLatin1String("lambda"), Number(model.Lambda)},
      {QLatin1String("service_time"), Number(model.MeanServiceMinutes)},
      {QLatin1String("servers"), model.Servers},
      {QLatin1String("capacity"),
       model.Capacity ? QJsonValue(static_cast<qint64>(*model.Capacity)) : QJsonValue(QJsonValue::Null)},
      {QLatin1String("service"), text(LawText(model.Service))},
      {QLatin1String("arrivals"), text(LawText(model.Arrivals))},
      {QLatin1String("patience"),
       model.MeanPatienceMinutes ? Number(*model.MeanPatienceMinutes) : QJsonValue(QJsonValue::Null)},
  };
  QJsonObject document;
  // Empty exactly when result is null, so testing report below also guards the uses of result.
  const std::optional<TStudyReport> report =
      result != nullptr ? std::optional(StudyReport(*result, theory)) : std::nullopt;
  // The settings of a run are added only if there was one; the model's settings above are written
  // in both cases.
  if (report) {
    settingsObject[QLatin1String("vehicles")] = settings.Vehicles;
    settingsObject[QLatin1String("replications")] = static_cast<qint64>(settings.Replications);
    settingsObject[QLatin1String("warmup")] = settings.Warmup;
    settingsObject[QLatin1String("confidence")] = Number(settings.Confidence);
    settingsObject[QLatin1String("seed")] = Seed(settings.Seed);
    // ReadStationPart looks for this exact word to recognise a station simulation; changing it
    // would make new summaries impossible to merge.
    settingsObject[QLatin1String("draws")] = QStringLiteral("continuous");
    QJsonArray replications;
    // One index serves both lists, so the report's lines must be in the order of the result's
    // replications and no more numerous. Otherwise measures would be attached to the wrong
    // replication.
    for (std::size_t i = 0; i < report->Replications.size(); ++i) {
      QJsonObject replication = ReplicationJson(report->Replications[i]);
      replication[QLatin1String("measures")] = MeasureArray(result->Replications[i]);
      replications.append(replication);
    }
    document[QLatin1String("replications")] = replications;
  }
  // Stored only now because the assignment takes a copy: keys added to settingsObject after this
  // line would not reach the document.
  document[QLatin1String("settings")] = settingsObject;
  // Leaves before the estimate, theory and measures are written, so a cancelled study holds just
  // its settings, its replications and this mark. ReadStationPart refuses such a document.
  if (report && report->Cancelled) {
    document[QLatin1String("cancelled")] = true;
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
  }
  // Also called with a null result, when only the theory is reported.
  const auto reports = MeasureReports(result, theory);
  const auto inside = [](const TMeasureReport& r) {
    return r.Inside ? QJsonValue(*r.Inside) : QJsonValue(QJsonValue::Null);
  };
  if (report) document[QLatin1String("estimate")] = EstimateJson(*report);
  document[QLatin1String("theory")] = QJsonObject{
      {QLatin1String("method"), text(theory.Method)},
      {QLatin1String("steady_state"), theory.SteadyState},
  };
  QJsonObject measures;
  // Position m ties a report to its name, so kStationMeasureNames must keep the order of the
  // reports. The key is built from pointer and length and needs no terminating zero.
  for (std::size_t m = 0; m < reports.size(); ++m) {
    const TMeasureReport& r = reports[m];
    measures[QLatin1String(kStationMeasureNames[m].data(), static_cast<qsizetype>(kStationMeasureNames[m].size()))] =
        QJsonObject{
            {QLatin1String("mean"), Number(r.Estimate.Mean)},
            {QLatin1String("half_width"), Number(r.Estimate.HalfWidth)},
            {QLatin1String("lower"), Number(r.Estimate.Lower)},
            {QLatin1String("upper"), Number(r.Estimate.Upper)},
            {QLatin1String("theory"), Number(r.Theory)},
            {QLatin1String("theory_kind"), QLatin1String(TheoryKindName(r.Kind))},
            {QLatin1String("inside"), inside(r)},
        };
  }
  // This is an object keyed by measure name, unlike the plain array under the same key in each
  // replication.
  document[QLatin1String("measures")] = measures;
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

namespace {

// Gives the same seven keys that StationSummaryJson builds inline for its measures. A key added in
// one place has to be added in the other if the documents are to stay alike.
QJsonObject MeasureJson(const TMeasureReport& r) {
  return QJsonObject{
      {QLatin1String("mean"), Number(r.Estimate.Mean)},
      {QLatin1String("half_width"), Number(r.Estimate.HalfWidth)},
      {QLatin1String("lower"), Number(r.Estimate.Lower)},
      {QLatin1String("upper"), Number(r.Estimate.Upper)},
      {QLatin1String("theory"), Number(r.Theory)},
      {QLatin1String("theory_kind"), QLatin1String(TheoryKindName(r.Kind))},
      {QLatin1String("inside"), r.Inside ? QJsonValue(*r.Inside) : QJsonValue(QJsonValue::Null)},
  };
}

// Used for each point of a sweep and each row of a sizing; names and reports are matched by index.
QJsonObject MeasuresJson(const TByStationMeasure<TMeasureReport>& reports) {
  QJsonObject measures;
  for (std::size_t m = 0; m < reports.size(); ++m) {
    measures[QLatin1String(kStationMeasureNames[m].data(), static_cast<qsizetype>(kStationMeasureNames[m].size()))] =
        MeasureJson(reports[m]);
  }
  return measures;
}

// Leaves out lambda and servers, which the callers add in their own way: a sweep has a range of
// lambda and a fixed number of servers, while a sizing has one lambda and gives servers row by
// row.
QJsonObject StudySettingsJson(const TStationStudySettings& settings) {
  const TStationModel& model = settings.Model;
  const auto text = [](const std::string& t) { return QJsonValue(QString::fromStdString(t)); };
  return QJsonObject{
      {QLatin1String("service_time"), Number(model.MeanServiceMinutes)},
      {QLatin1String("capacity"),
       model.Capacity ? QJsonValue(static_cast<qint64>(*model.Capacity)) : QJsonValue(QJsonValue::Null)},
      {QLatin1String("service"), text(LawText(model.Service))},
      {QLatin1String("arrivals"), text(LawText(model.Arrivals))},
      {QLatin1String("patience"),
       model.MeanPatienceMinutes ? Number(*model.MeanPatienceMinutes) : QJsonValue(QJsonValue::Null)},
      {QLatin1String("vehicles"), settings.Vehicles},
      {QLatin1String("replications"), static_cast<qint64>(settings.Replications)},
      {QLatin1String("warmup"), settings.Warmup},
      {QLatin1String("confidence"), Number(settings.Confidence)},
      {QLatin1String("seed"), Seed(settings.Seed)},
      {QLatin1String("draws"), QStringLiteral("continuous")},
  };
}

// Null means that no number of servers was found.
QJsonValue Servers(const std::optional<std::int32_t>& c) { return c ? QJsonValue(*c) : QJsonValue(QJsonValue::Null); }

}  // namespace

// The points present in the result are written even if the sweep was cancelled; the cancelled key
// is then added beside them.
QByteArray SweepSummaryJson(const TSweepSettings& settings, const TSweepResult& result) {
  QJsonObject settingsObject = StudySettingsJson(settings.Study);
  settingsObject[QLatin1String("lambda_from")] = Number(settings.From);
  settingsObject[QLatin1String("lambda_to")] = Number(settings.To);
  settingsObject[QLatin1String("points")] = settings.Points;
  settingsObject[QLatin1String("servers")] = settings.Study.Model.Servers;
  QJsonArray sweep;
  for (const TSweepPoint& p : result.Points) {
    sweep.append(QJsonObject{
        {QLatin1String("lambda"), Number(p.Lambda)},
        {QLatin1String("rho"), Number(p.Rho)},
        {QLatin1String("steady_state"), !p.Growing},
        {QLatin1String("method"), QString::fromStdString(p.Theory.Method)},
        {QLatin1String("measures"), MeasuresJson(p.Measures)},
    });
  }
  QJsonObject document{{QLatin1String("settings"), settingsObject}, {QLatin1String("sweep"), sweep}};
  if (result.Cancelled) document[QLatin1String("cancelled")] = true;
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Each row describes one number of servers and says separately whether theory and simulation meet
// the target there. The sizing object then gives the answer of each, with words in place of a
// missing number.
QByteArray SizingSummaryJson(const TSizingSettings& settings, const TSizingResult& result) {
  QJsonObject settingsObject = StudySettingsJson(settings.Study);
  settingsObject[QLatin1String("lambda")] = Number(settings.Study.Model.Lambda);
  QJsonArray rows;
  for (const TSizingRow& row : result.Rows) {
    QJsonObject r{
        {QLatin1String("servers"), row.Servers},
        {QLatin1String("steady_state"), !row.Growing},
        {QLatin1String("meets_theory"), row.MeetsTheory},
        {QLatin1String("meets_simulation"), row.MeetsSimulation},
        {QLatin1String("measures"), MeasuresJson(row.Measures)},
    };
    // Present only when the target is this measure. It sits beside the row's measures object, not
    // inside it, because it is a separate field of the row.
    if (settings.Target.Measure == TSizingMeasure::PWaitOver)
      r[QLatin1String("P_wait_over")] = MeasureJson(row.WaitOver);
    rows.append(r);
  }
  // Default format settings, so the target's text does not depend on any the caller may use.
  const TFormatSettings point;
  QJsonObject sizing{
      {QLatin1String("target"), QString::fromStdString(SizingTargetText(settings.Target, point))},
      {QLatin1String("servers_theory"), Servers(result.ServersTheory)},
      {QLatin1String("servers_simulation"), Servers(result.ServersSimulation)},
      {QLatin1String("max_servers"), settings.MaxServers},
      {QLatin1String("rows"), rows},
  };
  // The tab-separated summary's words, where the numbers above are null.
  if (!result.ServersTheory) {
    sizing[QLatin1String("theory_verdict")] =
        QString::fromStdString(SizingAnswerText(result.TheoryVerdict, result.ServersTheory, result.MostServers));
  }
  if (!result.ServersSimulation) {
    sizing[QLatin1String("simulation_verdict")] = QString::fromStdString(
        SizingAnswerText(result.SimulationVerdict, result.ServersSimulation, result.MostServers));
  }
  // The key appears for this verdict only. Null under it means that the number of vehicles is not
  // known, whereas a missing key means that the question did not arise.
  if (result.SimulationVerdict == TSizingVerdict::Unverifiable) {
    sizing[QLatin1String("vehicles_needed")] =
        result.VehiclesNeeded ? QJsonValue(static_cast<qint64>(*result.VehiclesNeeded)) : QJsonValue(QJsonValue::Null);
  }
  QJsonObject document{{QLatin1String("settings"), settingsObject}, {QLatin1String("sizing"), sizing}};
  if (result.Cancelled) document[QLatin1String("cancelled")] = true;
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

namespace {

QJsonValue Clock(double minutes) { return QString::fromStdString(ClockText(minutes)); }
// Passes the length along because a string_view need not end in a zero.
QString Name(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }

// Every measure of a period, or of the day with `period` past the periods.
QJsonObject DayMeasuresJson(const TByDayMeasure<TMeanInterval>& estimates, const TByDayMeasure<double>* theory,
                            const TByDayMeasure<TTheoryKind>* kinds, const TDayTheory& dayTheory, std::size_t period) {
  QJsonObject measures;
  // The index is used both as a TDayMeasure and as a position in kDayMeasureNames, so the names
  // must follow the order of the enum.
  for (std::size_t i = 0; i < kDayMeasureCount; ++i) {
    const auto m = static_cast<TDayMeasure>(i);
    // Without theory the value is NaN and the kind None, so the theory key is still written, as
    // null, and the object keeps its shape.
    const double value = theory != nullptr ? (*theory)[m] : std::nan("");
    const TTheoryKind kind = kinds != nullptr ? (*kinds)[m] : TTheoryKind::None;
    QJsonObject o = MeasureJson(DayMeasureReport(estimates[m], value, kind, m));
    // The stationary value is looked up by period and is separate from the theory above; it is
    // given in addition to it, with a kind of its own.
    const TDayStationary s = DayStationary(dayTheory, period, m);
    o[QLatin1String("stationary")] = Number(s.Value);
    o[QLatin1String("stationary_kind")] = QLatin1String(TheoryKindName(s.Kind));
    measures[Name(kDayMeasureNames[i])] = o;
  }
  return measures;
}

// Writes the answers of theory and simulation side by side for each period, with the server-hours
// of both for the whole day.
QJsonObject StaffingJson(const TDayStaffing& staff) {
  const TDayStaffResult& result = staff.Result;
  QJsonArray periods;
  for (const TDayStaffPeriod& p : result.Periods) {
    periods.append(QJsonObject{
        {QLatin1String("start"), Clock(p.StartMinutes)},
        {QLatin1String("servers_theory"), Servers(p.ServersTheory)},
        {QLatin1String("servers_simulation"), Servers(p.ServersSimulation)},
        {QLatin1String("theory_value"), Number(p.TheoryValue)},
        {QLatin1String("simulation"), QJsonObject{{QLatin1String("mean"), Number(p.SimulationValue.Mean)},
                                                  {QLatin1String("lower"), Number(p.SimulationValue.Lower)},
                                                  {QLatin1String("upper"), Number(p.SimulationValue.Upper)}}},
        {QLatin1String("disagree"), p.Disagree},
    });
  }
  const TFormatSettings point;
  QJsonObject o{
      {QLatin1String("target"), QString::fromStdString(DayStaffTargetText(staff.Settings.Target, point))},
      {QLatin1String("max_servers"), staff.Settings.MaxServers},
      {QLatin1String("server_hours_theory"), Number(result.ServerHoursTheory)},
      {QLatin1String("server_hours_simulation"), Number(result.ServerHoursSimulation)},
      {QLatin1String("periods"), periods},
  };
  // Marks the staffing search alone; the day's simulation has its own cancelled key at the top
  // level of the document.
  if (result.Cancelled) o[QLatin1String("cancelled")] = true;
  return o;
}

}  // namespace

// Writes the day at three levels: measures for each period, measures for the whole day, and finer
// curves over time. The staffing section is added only when one is passed in.
QByteArray DaySummaryJson(const QString& profile, const TDayStudySettings& settings, const TDayStudyResult& result,
                          const TDayTheory& theory, const std::optional<TDayStaffing>& staff) {
  const TDayModel& model = settings.Model;
  const QJsonObject settingsObject{
      {QLatin1String("profile"), profile},
      {QLatin1String("day_start"), Clock(model.StartMinutes())},
      {QLatin1String("day_end"), Clock(model.EndMinutes())},
      {QLatin1String("service_time"), Number(model.MeanServiceMinutes)},
      {QLatin1String("service"), QString::fromStdString(LawText(model.Service))},
      {QLatin1String("capacity"),
       model.Capacity ? QJsonValue(static_cast<qint64>(*model.Capacity)) : QJsonValue(QJsonValue::Null)},
      {QLatin1String("patience"),
       model.MeanPatienceMinutes ? Number(*model.MeanPatienceMinutes) : QJsonValue(QJsonValue::Null)},
      {QLatin1String("initial"), static_cast<qint64>(model.InitialVehicles)},
      {QLatin1String("replications"), static_cast<qint64>(settings.Replications)},
      {QLatin1String("confidence"), Number(settings.Confidence)},
      {QLatin1String("seed"), Seed(settings.Seed)},
  };
  // Besides bounding the loop, n is the index just past the last period, which DayMeasuresJson
  // takes to mean the whole day.
  const std::size_t n = model.Periods.size();
  QJsonArray periods;
  // Stops at the shorter of the two lists: with 24 periods in the model and results for 20, the
  // first 20 are written.
  for (std::size_t p = 0; p < n && p < result.Periods.size(); ++p) {
    const TDayPeriod& period = model.Periods[p];
    // Theory may cover fewer periods than the simulation. Its values and kinds are bounded
    // separately, and a null pointer makes DayMeasuresJson write null for the theory of that
    // period.
    periods.append(QJsonObject{
        {QLatin1String("start"), Clock(period.StartMinutes)},
        {QLatin1String("end"), Clock(period.EndMinutes)},
        {QLatin1String("lambda"), Number(period.Lambda)},
        {QLatin1String("servers"), period.Servers},
        {QLatin1String("measures"),
         DayMeasuresJson(result.Periods[p], p < theory.Periods.size() ? &theory.Periods[p] : nullptr,
                         p < theory.Kinds.size() ? &theory.Kinds[p] : nullptr, theory, p)},
    });
  }
  const TMeanInterval& clear = result.ClearMinutes;
  // The worst period is given by its starting time, not its index. The index is checked against n
  // before use, and null is written when it is unset or out of range.
  QJsonObject day{
      {QLatin1String("measures"), DayMeasuresJson(result.Day, &theory.Day, &theory.DayKinds, theory, n)},
      {QLatin1String("clear_minutes"), QJsonObject{{QLatin1String("mean"), Number(clear.Mean)},
                                                   {QLatin1String("half_width"), Number(clear.HalfWidth)},
                                                   {QLatin1String("lower"), Number(clear.Lower)},
                                                   {QLatin1String("upper"), Number(clear.Upper)},
                                                   {QLatin1String("theory"), Number(theory.ClearMinutes)}}},
      {QLatin1String("worst_period"), result.WorstPeriod && *result.WorstPeriod < n
                                          ? Clock(model.Periods[*result.WorstPeriod].StartMinutes)
                                          : QJsonValue(QJsonValue::Null)},
  };
  // Written only when positive, so a missing key means that no truncation is reported.
  if (const std::int64_t cut = DayTruncation(model, theory); cut > 0)
    day[QLatin1String("truncation")] = static_cast<qint64>(cut);
  QJsonObject document{
      {QLatin1String("settings"), settingsObject},
      {QLatin1String("theory_method"), QString::fromStdString(theory.Method)},
      {QLatin1String("periods"), periods},
      {QLatin1String("day"), day},
  };
  // The exact transient at each point of its curve, and the simulated
  // queue averaged over each slot of the day.
  QJsonArray curve;
  for (const TDayTheoryPoint& point : theory.Curve) {
    curve.append(QJsonObject{{QLatin1String("time"), Clock(point.Minutes)},
                             {QLatin1String("L"), Number(point.L)},
                             {QLatin1String("Lq"), Number(point.Lq)},
                             {QLatin1String("P_block"), Number(point.PBlock)},
                             {QLatin1String("P_all_busy"), Number(point.PAllBusy)}});
  }
  // The curve is left out altogether when there is no theory, so an empty list is not mistaken for
  // a computed one.
  if (theory.Kind != TTheoryKind::None) document[QLatin1String("theory_curve")] = curve;
  QJsonArray lqSlots;
  // Slots carry no time of their own, so the start is worked out from the position: slot 0 begins
  // at the start of the day, and with a start of 420 minutes slot 3 begins at 420 plus three times
  // kDaySlotMinutes.
  for (std::size_t k = 0; k < result.LqSlots.size(); ++k) {
    const TMeanInterval& lq = result.LqSlots[k];
    lqSlots.append(
        QJsonObject{{QLatin1String("start"), Clock(model.StartMinutes() + kDaySlotMinutes * static_cast<double>(k))},
                    {QLatin1String("mean"), Number(lq.Mean)},
                    {QLatin1String("lower"), Number(lq.Lower)},
                    {QLatin1String("upper"), Number(lq.Upper)}});
  }
  document[QLatin1String("lq_slots")] = lqSlots;
  if (staff) document[QLatin1String("staffing")] = StaffingJson(*staff);
  // Added on top of everything gathered so far. Unlike StationSummaryJson, a cancelled day still
  // gets its periods, day and slot sections.
  if (result.Cancelled) document[QLatin1String("cancelled")] = true;
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
