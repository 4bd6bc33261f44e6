#include "core/day/DayModel.h"

// Placeholder until the day's model lands.
std::int32_t TDayModel::ServersAfterEnd() const {
  for (auto it = Periods.rbegin(); it != Periods.rend(); ++it)
    if (it->Servers > 0) return it->Servers;
  return 0;
}
TStationModel TDayModel::PeriodStation(std::size_t period) const {
  TStationModel s;
  s.Lambda = Periods[period].Lambda;
  s.MeanServiceMinutes = MeanServiceMinutes;
  s.Servers = Periods[period].Servers;
  s.Capacity = Capacity;
  s.Service = Service;
  s.MeanPatienceMinutes = MeanPatienceMinutes;
  return s;
}
void CheckDayModel(const TDayModel& model) {
  if (model.Periods.empty()) throw std::invalid_argument("a day needs at least one period");
}
double ParseClock(std::string_view) { throw std::invalid_argument("not yet"); }
std::string ClockText(double) { return "00:00"; }
std::vector<TDayPeriod> ParseDayProfile(std::string_view, const TFormatSettings&, std::optional<double>) {
  throw TDayProfileError(0, "", "not yet");
}
std::string DayProfileText(const std::vector<TDayPeriod>&, const TFormatSettings&) { return {}; }
