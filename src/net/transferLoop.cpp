// Range requests carried out by libcurl's multi interface on a thread of its own. The thread
// owns every curl handle; callers hand it requests and wait for their batch to finish.
#include "net/transferLoop.h"

#include "net/url.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// An error page's body is read past, not kept; a longer one ends the try.
constexpr uint64_t maxErrorPage = 64 * 1024;
// Redirects followed per try.
constexpr long maxRedirects = 5;
// How often the loop looks for cancelled and stalled tries, in milliseconds, while it has work.
constexpr int tickMs = 20;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The requests of one run() call, and how many are not finished yet.
struct Batch {
    std::mutex mutex;
    std::condition_variable finished;
    size_t remaining = 0;
};

struct Job {
    Request* request = nullptr;
    Batch* batch = nullptr;
    Clock::time_point notBefore;
};

// Why the loop ended a try itself.
enum class Abort { None, RangeIgnored, TooLong, ErrorPage, Stalled };

// A try in flight: its easy handle and what its callbacks gather.
struct Try {
    Job job;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Clock::time_point lastByte;
    bool bBodyStarted = false;
    bool bKeepBody = false;
    uint64_t cap = 0;  // most body bytes taken
    uint64_t seen = 0; // body bytes that came
    Abort abort = Abort::None;
    std::atomic<uint64_t>* received = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Decides, at the first byte of the body, what is kept of it and how much may come.
void startBody(Try& t) {
    const Request& request = *t.job.request;
    const AnswerHeaders& headers = request.headers;
    t.bBodyStarted = true;
    if (headers.status() == 206) {
        t.bKeepBody = true;
        t.cap = request.span.length;
    } else if (headers.status() == 200) {
        const bool bTooLarge =
            headers.hasContentLength() && headers.contentLength() > request.maxWhole;
        t.bKeepBody = request.maxWhole > 0 && !bTooLarge;
        t.cap = request.maxWhole;
        if (!t.bKeepBody) t.abort = Abort::RangeIgnored;
    } else {
        t.cap = maxErrorPage;
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    Try& t = *static_cast<Try*>(user);
    t.lastByte = Clock::now();
    t.job.request->headers.addLine(std::string(data, size * count));
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    Try& t = *static_cast<Try*>(user);
    const size_t n = size * count;
    t.lastByte = Clock::now();
    *t.received += n;
    if (!t.bBodyStarted) startBody(t);
    if (t.abort != Abort::None) return 0;
    if (t.seen + n > t.cap) {
        const long status = t.job.request->headers.status();
        t.abort = status == 206   ? Abort::TooLong
                  : status == 200 ? Abort::RangeIgnored
                                  : Abort::ErrorPage;
        return 0;
    }
    t.seen += n;
    if (t.bKeepBody) t.job.request->body.insert(t.job.request->body.end(), data, data + n);
    return n;
}

Transport transportOf(CURLcode code, Abort abort) {
    switch (abort) {
    case Abort::RangeIgnored:
    case Abort::ErrorPage: return Transport::Complete;
    case Abort::TooLong: return Transport::ShortBody;
    case Abort::Stalled: return Transport::TimedOut;
    case Abort::None: break;
    }
    switch (code) {
    case CURLE_OK: return Transport::Complete;
    case CURLE_OPERATION_TIMEDOUT: return Transport::TimedOut;
    case CURLE_PARTIAL_FILE: return Transport::ShortBody;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return Transport::Reset;
    default: return Transport::Refused;
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long milliseconds(double seconds) { return long(seconds * 1000.0); }

} // namespace

struct TransferLoop::Engine {
    TransferSettings settings;
    Check check;
    std::atomic<uint64_t>* received;
    std::atomic<uint64_t>* sent;
    std::string caBundle; // the system's authorities and the added one, as one PEM text
    CURLM* multi = nullptr;

    std::mutex mutex; // guards incoming and bStopping
    std::vector<Job> incoming;
    bool bStopping = false;

    // The loop thread's own.
    std::deque<Job> queue;
    std::list<Try> active;
    std::vector<CURL*> idle;
    std::thread thread;

    void loop();
    void takeIncoming();
    void dropCancelled();
    void abortStalled();
    void startReady();
    void collectFinished();
    void start(const Job& job);
    void configure(Try& t);
    void finish(Try& t, CURLcode code);
    void release(Try& t);
    static void complete(const Job& job);
};

void TransferLoop::Engine::loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (bStopping) return;
        }
        takeIncoming();
        dropCancelled();
        abortStalled();
        startReady();
        int running = 0;
        curl_multi_perform(multi, &running);
        collectFinished();
        const bool bBusy = !active.empty() || !queue.empty();
        curl_multi_poll(multi, nullptr, 0, bBusy ? tickMs : 1000, nullptr);
    }
}

void TransferLoop::Engine::takeIncoming() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Job& job : incoming) queue.push_back(job);
    incoming.clear();
}

void TransferLoop::Engine::dropCancelled() {
    for (auto it = queue.begin(); it != queue.end();) {
        Request& request = *it->request;
        if (!request.isCancelled || !request.isCancelled()) {
            ++it;
            continue;
        }
        request.bCancelled = true;
        complete(*it);
        it = queue.erase(it);
    }
    std::vector<Try*> cancelled;
    for (Try& t : active)
        if (t.job.request->isCancelled && t.job.request->isCancelled()) cancelled.push_back(&t);
    for (Try* t : cancelled) {
        t->job.request->bCancelled = true;
        ++*sent;
        const Job job = t->job;
        release(*t);
        complete(job);
    }
}

void TransferLoop::Engine::abortStalled() {
    const auto limit = std::chrono::milliseconds(milliseconds(settings.stallTimeout));
    std::vector<Try*> stalled;
    for (Try& t : active)
        if (Clock::now() - t.lastByte > limit) stalled.push_back(&t);
    for (Try* t : stalled) {
        t->abort = Abort::Stalled;
        std::snprintf(t->errorText, sizeof t->errorText, "no answer for %g s",
                      settings.stallTimeout);
        finish(*t, CURLE_OPERATION_TIMEDOUT);
    }
}

void TransferLoop::Engine::startReady() {
    const auto now = Clock::now();
    for (auto it = queue.begin();
         it != queue.end() && active.size() < size_t(settings.maxConnections);) {
        if (it->notBefore > now) {
            ++it;
            continue;
        }
        if (settings.slots && !settings.slots->take()) break;
        start(*it);
        it = queue.erase(it);
    }
}

void TransferLoop::Engine::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Try* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        finish(*t, message->data.result);
    }
}

void TransferLoop::Engine::start(const Job& job) {
    active.emplace_back();
    Try& t = active.back();
    t.job = job;
    t.received = received;
    t.lastByte = Clock::now();
    t.easy = idle.empty() ? curl_easy_init() : idle.back();
    if (!idle.empty()) idle.pop_back();
    job.request->headers = AnswerHeaders();
    job.request->body.clear();
    configure(t);
    curl_multi_add_handle(multi, t.easy);
}

void TransferLoop::Engine::configure(Try& t) {
    CURL* easy = t.easy;
    const Request& request = *t.job.request;
    const bool bHttps = settings.url.compare(0, 6, "https:") == 0;
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves HTTPS once there.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, bHttps ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    const std::string range = request.bSuffix ? "-" + std::to_string(request.span.length)
                                              : std::to_string(request.span.offset) + "-" +
                                                    std::to_string(request.span.end() - 1);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    if (!request.precondition.empty())
        t.headerList = curl_slist_append(nullptr, request.precondition.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(settings.connectTimeout));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "vellumin");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.empty()) {
        curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
}

void TransferLoop::Engine::finish(Try& t, CURLcode code) {
    Request& request = *t.job.request;
    long redirects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    *sent += uint64_t(1 + redirects);
    ++request.attempts;
    request.outcome = Outcome();
    request.outcome.transport = transportOf(code, t.abort);
    request.outcome.status = request.headers.status();
    if (t.abort == Abort::RangeIgnored) {
        request.outcome.bNoRanges = request.maxWhole > 0;
        request.outcome.bRangeIgnored = request.maxWhole == 0;
    }
    request.transportError.clear();
    if (code == CURLE_UNSUPPORTED_PROTOCOL && t.abort == Abort::None)
        request.transportError = "the server redirects to a URL that is not followed (only "
                                 "http and https are, and from https only https)";
    else if (request.outcome.transport != Transport::Complete)
        request.transportError =
            withoutQueries(t.errorText[0] ? t.errorText : curl_easy_strerror(code));
    else if (t.abort == Abort::None)
        check(request);
    Verdict verdict = settings.policy.next(request.outcome, request.attempts);
    if (verdict == Verdict::Retry && request.bOnce) verdict = Verdict::Fail;
    Job job = t.job;
    release(t);
    if (verdict != Verdict::Retry) {
        request.verdict = verdict;
        return complete(job);
    }
    const double pause = settings.policy.delay(request.attempts);
    job.notBefore = Clock::now() + std::chrono::milliseconds(milliseconds(pause));
    queue.push_back(job);
}

void TransferLoop::Engine::release(Try& t) {
    if (settings.slots) settings.slots->give();
    curl_multi_remove_handle(multi, t.easy);
    curl_slist_free_all(t.headerList);
    idle.push_back(t.easy);
    active.remove_if([&](const Try& other) { return &other == &t; });
}

void TransferLoop::Engine::complete(const Job& job) {
    std::lock_guard<std::mutex> lock(job.batch->mutex);
    if (--job.batch->remaining == 0) job.batch->finished.notify_all();
}

TransferLoop::TransferLoop(TransferSettings settings, Check check)
    : engine_(std::make_unique<Engine>()) {
    initCurlOnce();
    Engine& engine = *engine_;
    engine.settings = std::move(settings);
    engine.check = std::move(check);
    engine.received = &bytesReceived_;
    engine.sent = &requestsSent_;
    if (!engine.settings.caFile.empty()) {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info->cainfo) engine.caBundle = fileText(info->cainfo) + "\n";
        engine.caBundle += fileText(engine.settings.caFile);
    }
    engine.multi = curl_multi_init();
    const long connections = engine.settings.maxConnections;
    curl_multi_setopt(engine.multi, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
    curl_multi_setopt(engine.multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
    curl_multi_setopt(engine.multi, CURLMOPT_MAXCONNECTS, connections);
    engine.thread = std::thread([&engine] { engine.loop(); });
}

TransferLoop::~TransferLoop() {
    Engine& engine = *engine_;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        engine.bStopping = true;
    }
    curl_multi_wakeup(engine.multi);
    engine.thread.join();
    while (!engine.active.empty()) engine.release(engine.active.front());
    for (CURL* easy : engine.idle) curl_easy_cleanup(easy);
    curl_multi_cleanup(engine.multi);
}

void TransferLoop::run(const std::vector<Request*>& requests) {
    if (requests.empty()) return;
    Batch batch;
    batch.remaining = requests.size();
    {
        std::lock_guard<std::mutex> lock(engine_->mutex);
        for (Request* request : requests) engine_->incoming.push_back({request, &batch, {}});
    }
    curl_multi_wakeup(engine_->multi);
    std::unique_lock<std::mutex> lock(batch.mutex);
    batch.finished.wait(lock, [&] { return batch.remaining == 0; });
}

} // namespace net
