// The largest single allocation a test program has asked for, and the most memory it held at
// once through operator new: linking this replaces every form of the global operator new and
// delete of the program.
#pragma once

#include <cstddef>

// The largest request to operator new since the last reset.
size_t largestAllocation();
void resetLargestAllocation();

// The most bytes allocated through operator new and not yet deleted at any moment since the
// last reset (from what was held at the reset).
size_t peakHeldBytes();
void resetPeakHeldBytes();
