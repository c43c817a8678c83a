// The C library's heap set to hand large blocks back to the system as soon as they are freed,
// so that the temporary arrays of sorting, uploading and drawing leave no memory behind them.
#pragma once

namespace base {

// Blocks of a megabyte and more are mapped on their own and unmapped when freed, whatever was
// freed before (the library would otherwise raise that bound to the largest block freed, up to
// 32 MB, and keep such blocks inside the heap after they are freed).
void returnLargeBlocksWhenFreed();

} // namespace base
