#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/station/StationModel.h"
#include "core/statistics/MeanInterval.h"
#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"

// Numbers as the main window writes them: its decimal separator, three
// decimals ("#.##0") or two ("#.#0"); "—" where there is no value (NaN).
QString DecimalsText(double value, int decimals);
// An amount of vehicles or replications.
QString CountText(std::int64_t value);
// An input as short as it reads: "15", "2,5", "1E-5".
QString ShortText(double value);
// A measure by its short name: "W", "Wq", "P_wait".
QString MeasureText(TMeasure m);
// A station study's measure by its position, percentiles included: "W_p90".
QString StationMeasureText(int m);
// "esatta", "approssimazione", "nessuna".
QString TheoryKindText(TTheoryKind kind);

// A measure's value in the study tables: shares (rho, P_...) with four
// significant digits (FormatShare), times and counts with three decimals, as
// in the saved summaries; "–" for none.
QString MeasureValueText(double value, bool share);
// "3,980 ± ,120", or the mean alone without an interval.
QString EstimateText(const TMeanInterval& e, bool share);
// "3,860 – 4,100", or "–" without an interval.
QString IntervalText(const TMeanInterval& e, bool share);
// Whether the interval holds the theory: "sì", "no", or "–".
QString InsideText(const std::optional<bool>& inside);

// The station in a line, for titles that must tell two charts apart:
// "M/D/1, servizio 2 min", "M/G/2/10+M, servizio 2 min gamma CV 0,5,
// pazienza 5 min".
QString StationText(const TStationModel& model);

// The core's name of a theory's method (TTheory::Method) in Italian; a name
// it does not know comes back as it is.
QString TheoryMethodText(const std::string& method);
