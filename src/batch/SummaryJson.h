#pragma once

#include <QByteArray>

#include "core/Replications.h"

// The summary as one JSON document (UTF-8, ending in a line break), with the
// same content as the tab-separated one: "settings", "replications" (one
// object per replication) and "estimate". Numbers are plain JSON numbers;
// a value that is not finite (no interval for one replication, T without a
// steady state) is null. Seeds are decimal strings: a JSON number is read as
// a double by most readers, which would round a 64-bit seed and make the
// run impossible to repeat.
QByteArray StudySummaryJson(const TStudySettings& settings, const TStudyResult& result);
