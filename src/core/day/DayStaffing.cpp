#include "core/day/DayStaffing.h"

// Placeholder until the staffing search lands.
TDayStaffTarget ParseDayStaffTarget(std::string_view, const TFormatSettings&) { throw std::invalid_argument("not yet"); }
std::string DayStaffTargetText(const TDayStaffTarget&, const TFormatSettings&) { return {}; }
TDayMeasure DayStaffMeasure(const TDayStaffTarget&) { return TDayMeasure::Wq; }
TDayStaffResult RunDayStaffing(const TDayStaffSettings& settings, const TStudyProgress&, const std::atomic<bool>*) {
  TDayStaffResult r;
  r.Periods.resize(settings.Study.Model.Periods.size());
  return r;
}
