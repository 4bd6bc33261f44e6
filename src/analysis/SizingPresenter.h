#pragma once

#include <QString>

#include "core/studies/Sizing.h"

// What "Dimensionamento" shows, made from a sizing's settings and result
// with no widget involved: the answer in words and the texts of the table
// around it. Numbers are written as the window writes them (FormatSettings'
// decimal separator); "–" stands where there is no value.

// Servers, the target's measure simulated, its upper bound, its theory,
// whether theory and simulation meet the target, then every measure of the
// model but throughput, in kStationMeasureNames' order.
inline constexpr int kSizingColumns = 6 + kMeasureCount - 1;

// The heading of a column for a target on `measure`, e.g. "Wq simulato".
QString SizingHeading(TSizingMeasure measure, int column);
// The text of a row's column, 0 <= column < kSizingColumns, e.g. for Wq at
// 5 servers: "5", "2,216 ± ,031", "2,247", "2,216", "no", "no", ...
QString SizingCell(const TSizingRow& row, TSizingMeasure measure, int column);

// Before the first sizing, and while one runs.
QString SizingIntroText();
QString SizingRunningText();

// What to build and how sure that is, e.g. "Servono 6 serventi perché sia
// Wq ≤ 1,000 min. Con 6 la simulazione dà Wq = ,570 ± ,020 min: anche
// l'estremo superiore dell'intervallo al 95 % sta entro il limite. Con 5
// l'obiettivo non è rispettato. La teoria esatta dice 6. Teoria e
// simulazione concordano: la risposta è sicura."; or why no number of
// servers is given: none can be enough (and why), none up to the most tried,
// or a run too short to verify the target (and the vehicles it needs).
QString SizingAnswer(const TSizingSettings& settings, const TSizingResult& result);
