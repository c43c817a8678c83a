// The interruption flag and the signal handlers that set it.
#include "base/interruption.h"

#include <atomic>
#include <csignal>

namespace base {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int guarded[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3], previousFileSize;

extern "C" void noteSignal(int signal) { caught = signal; }

} // namespace

InterruptionGuard::InterruptionGuard() {
    caught = 0;
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The handler is reset to the default once it ran: a second signal ends the program.
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) sigaction(guarded[i], &action, &previous[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousFileSize);
}

InterruptionGuard::~InterruptionGuard() {
    caught = 0;
    for (int i = 0; i < 3; ++i) sigaction(guarded[i], &previous[i], nullptr);
    sigaction(SIGXFSZ, &previousFileSize, nullptr);
}

bool interrupted() { return caught != 0; }

} // namespace base
