#include "core/day/DayStudy.h"

// Placeholder until the day's simulation lands.
TDayReplication RunDay(const TDayModel& model, std::uint64_t, std::optional<double>) {
  TDayReplication r;
  r.Periods.resize(model.Periods.size());
  return r;
}
TDayStudyResult RunDayStudy(const TDayStudySettings& settings, const TStudyProgress&, const std::atomic<bool>*) {
  CheckDayModel(settings.Model);
  TDayStudyResult r;
  r.Periods.resize(settings.Model.Periods.size());
  return r;
}
