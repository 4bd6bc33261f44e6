#pragma once

#include <QString>
#include <cstdint>

#include "core/station/StationModel.h"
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
// "esatta", "approssimazione", "nessuna".
QString TheoryKindText(TTheoryKind kind);
