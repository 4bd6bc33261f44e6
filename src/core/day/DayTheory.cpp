#include "core/day/DayTheory.h"

// Placeholder until the transient theory lands.
TDayTheory DayTheory(const TDayModel& model, double, std::optional<double>) {
  CheckDayModel(model);
  TDayTheory t;
  t.Method = "none";
  t.Periods.resize(model.Periods.size());
  t.Kinds.resize(model.Periods.size());
  t.Stationary.resize(model.Periods.size());
  t.StationaryKinds.resize(model.Periods.size());
  return t;
}
