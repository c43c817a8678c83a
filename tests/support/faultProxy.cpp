// A small fault-injecting HTTP proxy on 127.0.0.1: one thread per client connection, each
// forwarding whole requests and answers over a connection of its own to the local server.
#include "faultProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int tickMs = 50;               // how often waiting threads look at the stop flag
constexpr size_t maxHead = 64 * 1024;    // longer request or answer heads end the connection
constexpr size_t pieceBytes = 16 * 1024; // paced answers are sent in pieces of this size

// Port 0 asks the system for a free port when the address is bound.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test program. send() may take only part of the data, hence
        // the loop.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Waits until `fd` can be read, looking at `stopping` every tick; false when stopping.
bool waitReadable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        // A hang-up or socket error also counts as readable, and the caller's next recv() or
        // accept then reports it. A time-out or failed poll goes round again.
        if (poll(&entry, 1, tickMs) > 0) return true;
    }
    return false;
}

// Reads from `fd` into `buffer` until it holds a head ending in an empty line; moves that head
// into `head`. False when the peer closes, the head is too long or the proxy stops.
bool readHead(int fd, std::string& buffer, std::string& head, const std::atomic<bool>& stopping) {
    for (;;) {
        // Searches before reading, so a head already buffered is returned without waiting on the
        // socket. Bytes after the head stay in `buffer`: the beginning of an answer's body, or of
        // the client's next request.
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            return true;
        }
        if (buffer.size() > maxHead || !waitReadable(fd, stopping)) return false;
        char chunk[16384];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
    }
}

// The value of the head's Content-Length, 0 without one.
size_t contentLength(const std::string& head) {
    // Each step lands on a line end, which skips the request or status line. The value begins 17
    // characters on: 2 for the line end and 15 for the name with its colon. Names are compared
    // without regard to case.
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2))
        if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0)
            return size_t(std::strtoull(head.c_str() + at + 17, nullptr, 10));
    return 0;
}

// Copies the head line by line, leaving out the named header. The first line always stays, and the
// colon test keeps longer names that merely begin the same way. Every line must end in CRLF, as in
// the heads readHead() returns.
std::string withoutHeader(const std::string& head, const char* name) {
    std::string result;
    const size_t length = std::char_traits<char>::length(name);
    for (size_t at = 0; at < head.size();) {
        const size_t end = head.find("\r\n", at) + 2;
        if (at == 0 || strncasecmp(head.c_str() + at, name, length) != 0 ||
            head[at + length] != ':')
            result += head.substr(at, end - at);
        at = end;
    }
    return result;
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Closes with a reset instead of an orderly end.
void resetConnection(int fd) {
    // Lingering on with zero seconds: the reset itself is sent when serve() closes the descriptor,
    // and unsent data is dropped.
    linger option{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// The zero Content-Length tells the client the answer is complete, so the connection can serve its
// next request.
std::string cannedAnswer(int status, const char* reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n\r\n";
}

} // namespace

FaultProxy::FaultProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // After binding to port 0, getsockname() tells which port the system chose.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket must be closed here.
        close(listener_);
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
    bStopping_ = true;
    // The accepting thread is joined first because it adds to connections_; after that the list
    // can be walked without the lock. Waiting threads see the flag at their next tick.
    acceptor_.join();
    close(listener_);
    for (std::thread& connection : connections_) connection.join();
}

std::string FaultProxy::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Rules queue up in the order of the calls. An empty `part` matches every request.
void FaultProxy::inject(Fault fault, int count, const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({fault, count, part});
}

int FaultProxy::faultsLeft() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int left = 0;
    for (const Rule& rule : rules_) left += rule.count;
    return left;
}

bool FaultProxy::waitForRequests(int count, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    // seen_ rises when a request's head has been read, before its answer, so a true result does
    // not mean the requests were answered.
    while (seen_ < count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return seen_ >= count;
}

void FaultProxy::acceptLoop() {
    while (waitReadable(listener_, bStopping_)) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The client may have gone between the poll and the accept, so a failure is no reason to
        // stop.
        if (client < 0) continue;
        ++accepted_;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

// Handles one client connection, request after request, until answer() says not to keep it, the
// client closes or the proxy stops. The server connection is opened at the first forwarded request
// and reused. A request is taken to be its head alone, without a body.
void FaultProxy::serve(int client) {
    std::string buffer, head;
    int upstream = -1;
    while (readHead(client, buffer, head, bStopping_)) {
        ++seen_;
        const int now = ++inFlight_;
        // Raises the maximum without a lock. A failed exchange reloads `most`, so the loop ends
        // once another thread has stored as much or more: with now at 3 and 4 just stored, nothing
        // is left to do.
        for (int most = mostInFlight_;
             now > most && !mostInFlight_.compare_exchange_weak(most, now);) {}
        // Taken before the delay, so faults go to requests in the order they arrive and not in the
        // order their delays end. The delay counts as time in flight.
        const Fault fault = takeFault(head);
        pause(latency_);
        const bool bKeep = answer(client, upstream, head, fault);
        --inFlight_;
        if (!bKeep) break;
    }
    if (upstream >= 0) close(upstream);
    close(client);
}

// Returns whether the client connection may carry another request. The error answers, Cut and
// Stall never reach the server.
bool FaultProxy::answer(int client, int& upstream, const std::string& head, Fault fault) {
    switch (fault) {
    case Fault::ServiceUnavailable:
        return sendPaced(client, cannedAnswer(503, "Service Unavailable"));
    case Fault::TooManyRequests: return sendPaced(client, cannedAnswer(429, "Too Many Requests"));
    case Fault::Cut: resetConnection(client); return false;
    case Fault::Stall: {
        std::string ignored, rest;
        readHead(client, ignored, rest, bStopping_); // until the client closes or we stop
        return false;
    }
    default: break;
    }
    std::string response;
    // Without the header the server sees an ordinary request for the whole resource.
    const std::string sent = fault == Fault::IgnoreRange ? withoutHeader(head, "range") : head;
    if (!forward(upstream, sent, response)) return false;
    if (fault == Fault::ShortBody) {
        const size_t headLength = response.find("\r\n\r\n") + 4;
        // The head still promises the full Content-Length, but only half the body follows before
        // the connection ends: 500 bytes of 1001.
        sendPaced(client, response.substr(0, headLength + (response.size() - headLength) / 2));
        return false;
    }
    return sendPaced(client, response);
}

bool FaultProxy::forward(int& upstream, const std::string& head, std::string& response) {
    // A kept connection the server has closed meanwhile gets one fresh try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (upstream < 0) upstream = connectTo(upstreamPort_);
        if (upstream < 0) return false;
        // New for each attempt, so part of a failed answer never mixes with the next one.
        std::string buffer, answerHead;
        if (sendAll(upstream, head.data(), head.size()) &&
            readHead(upstream, buffer, answerHead, bStopping_)) {
            // Content-Length alone decides where the body ends; an answer without it is passed on
            // with an empty body.
            const size_t length = contentLength(answerHead);
            while (buffer.size() < length && waitReadable(upstream, bStopping_)) {
                char chunk[65536];
                const ssize_t n = recv(upstream, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, size_t(n));
            }
            // Fewer bytes mean that the server closed early or the proxy is stopping. `response`
            // is set only for a complete answer.
            if (buffer.size() >= length) {
                response = answerHead + buffer.substr(0, length);
                return true;
            }
        }
        close(upstream);
        upstream = -1;
    }
    return false;
}

// Uses up one count of the first rule whose text occurs anywhere in the request head. With 503
// twice and then Cut once, all matching, the first two requests get 503, the third is cut and the
// fourth passes normally.
Fault FaultProxy::takeFault(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (request.find(it->part) == std::string::npos) continue;
        // Copied first because erasing the rule invalidates the iterator.
        const Fault fault = it->fault;
        if (--it->count <= 0) rules_.erase(it);
        return fault;
    }
    return Fault::None;
}

void FaultProxy::pause(double seconds) const {
    const auto until = Clock::now() + std::chrono::microseconds(long(seconds * 1e6));
    // Sleeps in slices of at most one tick, so a long latency does not hold up the destructor.
    while (!bStopping_ && Clock::now() < until)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(tickMs), until - Clock::now()));
}

bool FaultProxy::sendPaced(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size() && !bStopping_; at += pieceBytes) {
        const size_t n = std::min(pieceBytes, bytes.size() - at);
        // Read again for each piece, so a new bandwidth takes effect in the middle of an answer.
        // Zero means no pacing.
        const double rate = bandwidth_;
        if (rate > 0) {
            Clock::time_point due;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // linkFree_ is shared by all connections, which therefore divide one bandwidth.
                // Each piece books the next slot: at 1,638,400 bytes a second a 16,384-byte piece
                // takes 10 ms, so two threads arriving together send at 10 and 20 ms. Taking the
                // later of linkFree_ and now keeps idle time from building up as credit for a
                // burst.
                linkFree_ = std::max(linkFree_, Clock::now()) +
                            std::chrono::microseconds(long(double(n) / rate * 1e6));
                due = linkFree_;
            }
            // Sleeps outside the lock, so that other connections can book their slots meanwhile.
            std::this_thread::sleep_until(due);
        }
        if (!sendAll(fd, bytes.data() + at, n)) return false;
    }
    // False when stopping, since the answer may be incomplete and the connection must not be kept.
    return !bStopping_;
}
