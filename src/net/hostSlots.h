// The requests in flight to one server, shared by every object read from it, so that the
// limit holds per server however many of its files are open.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace net {

class HostSlots {
public:
    // The slots of `server` ("scheme://host:port"): made with `limit` slots when no object of it
    // is open, otherwise those in use, whose limit stays.
    static std::shared_ptr<HostSlots> of(const std::string& server, int limit);

    explicit HostSlots(int limit) : limit_(limit) {}
    // Takes a slot for a request about to start; false when all are taken.
    bool take();
    // Gives back a slot taken.
    void give();
    int limit() const { return limit_; }

private:
    std::mutex mutex_;
    int limit_;
    int taken_ = 0;
};

} // namespace net
