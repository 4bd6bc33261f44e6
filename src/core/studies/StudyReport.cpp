/*
 * Reduces either engine's study result to one TStudyReport, copying each replication's line and
 * then the estimate beside the theory. The window version reads both from its own estimate; the
 * station version gets them from MeasureReports, taking the W, Rho and L entries.
 */
#include "core/studies/StudyReport.h"

#include <cmath>

#include "core/studies/MeasureReport.h"

TStudyReport StudyReport(const TStudyResult& result) {
  TStudyReport report;
  report.Replications.reserve(result.Replications.size());
  for (const TReplicationResult& r : result.Replications) {
    report.Replications.push_back({r.Replication, r.Seed, r.Vehicles, r.MeanTimeInSystem, r.MeanAfterWarmup});
  }
  report.Cancelled = result.Cancelled;
  const TStudyEstimate& e = result.Estimate;
  report.W = {e.Mean, e.HalfWidth, e.Lower, e.Upper};
  report.T = e.Theory.T;
  report.Rho = e.Theory.Rho;
  report.N = e.Theory.N;
  // TInside stays empty without a steady state or when the half-width is NaN, since no interval
  // then exists to hold the theory's value.
  if (e.SteadyState && !std::isnan(e.HalfWidth)) report.TInside = e.Covers;
  return report;
}

TStudyReport StudyReport(const TStationStudyResult& result, const TTheory& theory) {
  TStudyReport report;
  report.Replications.reserve(result.Replications.size());
  for (const TStationReplication& r : result.Replications) {
    report.Replications.push_back({r.Replication, r.Seed, r.Vehicles, r.MeanTimeInSystem, r.Measures[TMeasure::W]});
  }
  report.Cancelled = result.Cancelled;
  const auto reports = MeasureReports(&result, theory);
  const TMeasureReport& w = reports[TMeasure::W];
  report.W = w.Estimate;
  report.T = w.Theory;
  report.Rho = reports[TMeasure::Rho].Theory;
  report.N = reports[TMeasure::L].Theory;
  report.TInside = w.Inside;
  return report;
}
