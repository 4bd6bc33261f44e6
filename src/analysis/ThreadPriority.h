#pragma once

// Puts the calling thread behind the window's: a long computation then takes
// the processor only when the window does not need it. On Linux the threads
// it starts afterwards inherit the lower priority. Does nothing where that
// cannot be done.
void LowerThisThreadsPriority();
