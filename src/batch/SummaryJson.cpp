#include "batch/SummaryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cmath>

namespace {

QJsonValue Number(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(QJsonValue::Null); }
QJsonValue Seed(std::uint64_t seed) { return QString::number(seed); }

}  // namespace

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
  QJsonArray replications;
  for (const TReplicationResult& r : result.Replications) {
    replications.append(QJsonObject{
        {QLatin1String("replication"), static_cast<qint64>(r.Replication)},
        {QLatin1String("seed"), Seed(r.Seed)},
        {QLatin1String("vehicles"), r.Vehicles},
        {QLatin1String("mean"), Number(r.MeanTimeInSystem)},
        {QLatin1String("mean_after_warmup"), Number(r.MeanAfterWarmup)},
    });
  }
  document[QLatin1String("replications")] = replications;
  if (result.Cancelled) {
    document[QLatin1String("cancelled")] = true;
  } else {
    const TStudyEstimate& e = result.Estimate;
    const bool meaningful = e.SteadyState && !std::isnan(e.HalfWidth);
    document[QLatin1String("estimate")] = QJsonObject{
        {QLatin1String("mean"), Number(e.Mean)},
        {QLatin1String("half_width"), Number(e.HalfWidth)},
        {QLatin1String("lower"), Number(e.Lower)},
        {QLatin1String("upper"), Number(e.Upper)},
        {QLatin1String("T"), Number(e.Theory.T)},
        {QLatin1String("rho"), Number(e.Theory.Rho)},
        {QLatin1String("N"), Number(e.Theory.N)},
        {QLatin1String("T_inside"), meaningful ? QJsonValue(e.Covers) : QJsonValue(QJsonValue::Null)},
    };
  }
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
