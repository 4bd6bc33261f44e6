#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/files/StringList.h"
#include "core/reports/StudySummary.h"
#include "core/studies/StationOutput.h"
#include "core/text/NumberText.h"

// The output analysis's lines in JSON, after what the summary holds
// without it (the names of AddOutputSummary as keys; true and false for yes
// and no).
QByteArray WithOutputSummary(const QByteArray& json, const TOutputSummary& summary);

// A study's part, read back from its JSON summary.
struct TStationPart {
  QString Name;
  TStationStudySettings Settings;  // Replications and FirstReplication: the part's
  std::vector<TStationReplication> Records;
};

// Throws EMergeError naming the part when its summary is not a complete
// station study from codalba-batch (or is one of an output analysis that
// cannot be merged: automatic warm-up, batch means, precision).
TStationPart ReadStationPart(const QString& name, const QByteArray& json);

// The study one run would have made from the parts: its settings (from
// replication 1 .. or the first part's first) and its records with the
// estimates. Throws EMergeError naming the parts that disagree on the model,
// seed, vehicles, warm-up or confidence, overlap or leave a gap.
struct TMergedStudy {
  TStationStudySettings Settings;
  TStationStudyResult Result;
};
TMergedStudy MergeStationParts(std::vector<TStationPart> parts);
