// Interruptions turned into a flag that long work looks at, so that it stops where it can
// clean up after itself: while an InterruptionGuard lives, SIGINT, SIGTERM and SIGHUP set the
// flag instead of ending the program (a second one ends it at once), and SIGXFSZ is ignored,
// so that a write past the file-size limit fails with EFBIG like any other failed write
// instead of ending the program with its temporary files left behind.
#pragma once

namespace base {

class InterruptionGuard {
public:
    InterruptionGuard();  // clears the flag and takes the signals
    ~InterruptionGuard(); // clears the flag and gives the signals back to their handlers
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;
};

// Whether a signal came since the living guard was made (false without one).
bool interrupted();

} // namespace base
