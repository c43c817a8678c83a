// A small HTTP proxy on 127.0.0.1 in front of a local server, for the network tests and
// benchmarks: it adds latency, limits bandwidth and injects faults into chosen requests, and
// counts what it sees. It forwards only to the loopback server it was given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

enum class Fault {
    None,
    ServiceUnavailable, // a 503 answer of its own
    TooManyRequests,    // a 429 answer of its own
    Cut,                // the connection reset before any answer
    ShortBody,          // the server's answer with half its body, then the connection closed
    IgnoreRange,        // the Range header dropped, so the server sends the whole file (200)
    Stall,              // no answer at all until the client gives up
};

class FaultProxy {
public:
    // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:`upstreamPort`.
    explicit FaultProxy(int upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    // Seconds added before every answer.
    void setLatency(double seconds) { latency_ = seconds; }
    // Bytes a second that all answers together are sent at, as over one link; 0 for no limit.
    void setBandwidth(double bytesPerSecond) { bandwidth_ = bytesPerSecond; }
    // The next `count` requests whose head (the request line and the headers) contains `part`
    // get `fault`; rules are used in the order given.
    void inject(Fault fault, int count, const std::string& part = "");

    int requestsSeen() const { return seen_; }
    // Faults injected and not given yet.
    int faultsLeft() const;
    int connectionsAccepted() const { return accepted_; }
    int mostInFlight() const { return mostInFlight_; }
    // Waits (at most `seconds`) until at least `count` requests were seen.
    bool waitForRequests(int count, double seconds = 30) const;

private:
    struct Rule {
        Fault fault;
        int count;
        std::string part;
    };

    void acceptLoop();
    void serve(int client);
    bool answer(int client, int& upstream, const std::string& head, Fault fault);
    bool forward(int& upstream, const std::string& head, std::string& response);
    Fault takeFault(const std::string& request);
    void pause(double seconds) const;
    bool sendPaced(int fd, const std::string& bytes);

    int upstreamPort_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> bStopping_{false};
    std::atomic<double> latency_{0}, bandwidth_{0};
    std::atomic<int> seen_{0}, accepted_{0}, inFlight_{0}, mostInFlight_{0};
    mutable std::mutex mutex_;                       // guards rules_, connections_ and linkFree_
    std::chrono::steady_clock::time_point linkFree_; // when the paced link is next idle
    std::deque<Rule> rules_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};
