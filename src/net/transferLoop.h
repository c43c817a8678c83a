// Range requests to one object on a server, carried out by libcurl on a thread of its own: at
// most N at a time over reused connections, cancelled ones aborted, passing faults retried.
#pragma once

#include "net/answerHeaders.h"
#include "net/hostSlots.h"
#include "net/rangeMerge.h"
#include "net/retryPolicy.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net {

struct TransferSettings {
    std::string url;    // with its query string, which is sent but never shown
    std::string caFile; // a certificate authority trusted besides the system's; empty for none
    int maxConnections = 6;
    // The server's slots for requests in flight, shared with the loops of its other objects;
    // none when null.
    std::shared_ptr<HostSlots> slots;
    double connectTimeout = 10; // seconds to connect
    double stallTimeout = 30;   // seconds without a byte before a try counts as timed out
    RetryPolicy policy;
};

// One request for a range of the object, and what came back for it.
struct Request {
    Span span;                         // the bytes asked for
    bool bSuffix = false;              // ask for the last span.length bytes, wherever they start
    bool bOnce = false;                // a failed try is not retried: the answer is a bonus
    uint64_t maxWhole = 0;             // a whole-object answer up to this size is taken
    std::string precondition;          // a header line sent with it ("If-Match: ..."), or empty
    std::function<bool()> isCancelled; // whether nobody wants the answer any more; may be empty

    // Filled by the loop, valid once run() returns.
    AnswerHeaders headers;
    std::vector<uint8_t> body;
    Outcome outcome;
    Verdict verdict = Verdict::Fail;
    std::string transportError; // libcurl's words for the last failed try, queries cut
    int attempts = 0;
    bool bCancelled = false;
};

class TransferLoop {
public:
    // Judges a complete try's answer for its owner: sets the outcome's bChanged, or a ShortBody
    // transport with a transportError where the answer does not fit what was asked. Called on
    // the loop's thread.
    using Check = std::function<void(Request&)>;

    TransferLoop(TransferSettings settings, Check check);
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Carries out every request; returns when each is done, has failed or was cancelled. Safe to
    // call from several threads at once.
    void run(const std::vector<Request*>& requests);

    uint64_t bytesReceived() const { return bytesReceived_.load(); }
    uint64_t requestsSent() const { return requestsSent_.load(); }

private:
    struct Engine;
    std::atomic<uint64_t> bytesReceived_{0}, requestsSent_{0};
    std::unique_ptr<Engine> engine_;
};

} // namespace net
