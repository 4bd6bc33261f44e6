#include "analysis/AnimationScene.h"
