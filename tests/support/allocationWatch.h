// The largest single allocation a test program has asked for: linking this replaces every form
// of the global operator new and delete of the program.
#pragma once

#include <cstddef>

// The largest request to operator new since the last reset.
size_t largestAllocation();
void resetLargestAllocation();
