#include "toolkit/GifWriter.h"
