// Slots for requests in flight, one set a server, kept while any object of the server is open.
#include "net/hostSlots.h"

#include <cassert>
#include <map>

namespace net {

std::shared_ptr<HostSlots> HostSlots::of(const std::string& server, int limit) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<HostSlots>> registry;
    std::lock_guard<std::mutex> lock(registryMutex);
    std::shared_ptr<HostSlots> slots = registry[server].lock();
    if (!slots) {
        slots = std::make_shared<HostSlots>(limit);
        registry[server] = slots;
    }
    return slots;
}

bool HostSlots::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taken_ >= limit_) return false;
    ++taken_;
    return true;
}

void HostSlots::give() {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(taken_ > 0 && "a slot is given back only after it was taken");
    if (taken_ > 0) --taken_;
}

} // namespace net
