#pragma once

#include <cstdint>
#include <functional>

// Vehicles done so far across all of a study's replications (called from
// worker threads, at most every few milliseconds). Calls never overlap,
// vehiclesDone never decreases, and a study that completes ends with a call
// where vehiclesDone == vehiclesTotal. Every study takes this one type: the
// window's, the station's, its output analysis, the sweep and the sizing.
using TStudyProgress = std::function<void(std::int64_t vehiclesDone, std::int64_t vehiclesTotal)>;
