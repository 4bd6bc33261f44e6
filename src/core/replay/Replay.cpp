#include "core/replay/Replay.h"
