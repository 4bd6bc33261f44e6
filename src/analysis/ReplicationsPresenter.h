#pragma once

#include <QString>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/studies/MeasureReport.h"
#include "core/studies/Replications.h"
#include "core/studies/StationOutput.h"
#include "core/studies/StationStudy.h"
#include "core/studies/StudyReport.h"

// What the "Repliche" panel shows, made from a study's settings and result
// with no widget involved: the sentences, the rows of its two tables and the
// data of the means chart. Numbers are written as the window writes them
// (FormatSettings' decimal separator).

// The means chart: one point per replication (or batch), the interval's two
// levels and the theory; a NaN level is not drawn.
struct TMeansPlot {
  std::vector<double> Means;
  double Lower = NAN;
  double Upper = NAN;
  double Theory = NAN;
  bool Batches = false;  // the points are batches of one long run
};

struct TReplicationsView {
  QString Estimate;                    // the estimate and where the theory lies
  QString Verdict;                     // what to make of it
  QString Output;                      // the warm-up, the batches, the precision; empty with draws in thousandths
  std::vector<TReplicationLine> Rows;  // either engine's replications, as their summaries write them
  // Every measure of a study with continuous draws (a cancelled one's from
  // the replications it finished); none: an empty table.
  std::optional<TByStationMeasure<TMeasureReport>> Measures;
  TMeansPlot Means;
};

// The study as set, e.g. "Studio: λ = 15 veicoli l'ora, tempo di servizio 2
// min, 1000 veicoli per replica, 30 repliche, riscaldamento 100 veicoli,
// confidenza 95 %, seme 12345."
QString StudyInputsText(const TStudySettings& settings, const TStationOutputSettings& output);
// What the estimate line says while the study runs.
QString StudyRunningText(const TStationOutputSettings& output);

// A study with draws in thousandths, against the window's theory T.
TReplicationsView PresentStudy(const TStudySettings& settings, const TStudyResult& result);

// A study with continuous draws: `used` as the study ran it (K and R
// chosen), `output` as the user set it.
TReplicationsView PresentStationStudy(const TStationStudySettings& used, const TStationOutputSettings& output,
                                      const TStationStudyResult& result, const TStationOutputReport& report);
