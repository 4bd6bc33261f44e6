/*
 * Runs a station study at each λ in turn and gathers the finished points. RunSweep checks the
 * settings first, then for each point copies the study, sets its λ from SweepLambda, runs it and
 * hands the result to MakeSweepPoint. Cancelling is noticed both between points and inside a
 * study.
 */
#include "core/studies/Sweep.h"

#include <cmath>
#include <stdexcept>

#include "core/studies/StudyRules.h"

double SweepLambda(const TSweepSettings& settings, std::int32_t index) {
  // The ends are returned as given, free of rounding. From 10 to 20 with 5 points, index 1 gives
  // 10 + 1 x 10 / 4 = 12.5.
  if (settings.Points <= 1 || index == 0) return settings.From;
  if (index == settings.Points - 1) return settings.To;
  return settings.From +
         static_cast<double>(index) * (settings.To - settings.From) / static_cast<double>(settings.Points - 1);
}

void CheckSweep(const TSweepSettings& settings) { ThrowFirstProblem(SweepProblems(settings)); }

TSweepPoint MakeSweepPoint(std::int32_t index, const TStationModel& model, const TStationStudyResult& study) {
  TSweepPoint p;
  p.Index = index;
  p.Lambda = model.Lambda;
  // The 60 turns an hourly λ into minutes: 30 per hour at 4 minutes on 2 servers gives ρ = 1,
  // which already meets the growing test.
  p.Rho = model.Lambda * model.MeanServiceMinutes / (60.0 * static_cast<double>(model.Servers));
  p.Theory = StationTheory(model);
  p.Growing = !model.Capacity && !model.MeanPatienceMinutes && p.Rho >= 1.0;
  p.Measures = MeasureReports(&study, p.Theory);
  return p;
}

TSweepResult RunSweep(const TSweepSettings& settings, const TSweepPointDone& pointDone, const TStudyProgress& progress,
                      const std::atomic<bool>* cancel) {
  CheckSweep(settings);
  TSweepResult result;
  const std::int64_t perPoint = settings.Study.Replications * settings.Study.Vehicles;
  const std::int64_t total = perPoint * settings.Points;
  for (std::int32_t i = 0; i < settings.Points; ++i) {
    if (cancel != nullptr && cancel->load()) {
      result.Cancelled = true;
      break;
    }
    TStationStudySettings study = settings.Study;
    study.Model.Lambda = SweepLambda(settings, i);
    // Shifts a point's own count to the sweep's: at 1000 vehicles per point, 300 done in point 2
    // reports 2300.
    const std::int64_t before = perPoint * i;
    TStudyProgress pointProgress;
    if (progress) {
      pointProgress = [&progress, before, total](std::int64_t done, std::int64_t) { progress(before + done, total); };
    }
    const TStationStudyResult run = RunStationStudy(study, pointProgress, cancel);
    if (run.Cancelled) {
      result.Cancelled = true;
      break;
    }
    result.Points.push_back(MakeSweepPoint(i, study.Model, run));
    if (pointDone) pointDone(result.Points.back());
  }
  return result;
}
