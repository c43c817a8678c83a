// An object on an HTTP(S) server as a byte source: the head kept from the open, other ranges
// merged into requests that a transfer loop carries out.
#include "net/httpSource.h"

#include "net/rangeMerge.h"
#include "net/transferLoop.h"
#include "net/url.h"

#include <algorithm>
#include <fstream>

namespace net {
namespace {

const char* const changedText = "the file changed on the server";

// Why a request failed, for the user.
// A server that gave no answer (it could not be reached, it cut the connection or stayed
// silent), rather than one that answered with a refusal.
bool isUnanswered(const Outcome& outcome) {
    return outcome.transport == Transport::TimedOut || outcome.transport == Transport::Reset;
}

std::string failureText(const Request& request) {
    std::string text = request.transportError;
    if (text.empty() && request.outcome.status >= 400 && !request.outcome.bChanged &&
        request.outcome.status != 412)
        text = "the server answered " + statusText(request.headers);
    if (text.empty()) text = describe(request.outcome);
    if (request.attempts > 1) text += " (" + std::to_string(request.attempts) + " tries)";
    return text;
}

std::string rangeText(uint64_t offset, uint64_t length) {
    return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length);
}

void markShort(Request& request, const std::string& why) {
    request.outcome.transport = Transport::ShortBody;
    request.transportError = why;
}

bool allCancelled(const std::vector<base::RangeRead*>& ranges) {
    return std::all_of(ranges.begin(), ranges.end(),
                       [](const base::RangeRead* range) { return range->isCancelled(); });
}

} // namespace

HttpSource::HttpSource(const std::string& url, const HttpOptions& options)
    : name_(urlForMessages(url)), options_(options) {
    options_.maxConnections = std::clamp(options_.maxConnections, 1, 64);
    TransferSettings settings;
    settings.url = url;
    settings.caFile = options_.caFile;
    settings.maxConnections = options_.maxConnections;
    settings.slots = HostSlots::of(serverOf(url), options_.maxConnections);
    settings.connectTimeout = options_.connectTimeout;
    settings.stallTimeout = options_.stallTimeout;
    settings.policy = options_.retry;
    loop_ = std::make_unique<TransferLoop>(settings, [this](Request& request) {
        if (request.maxWhole > 0)
            checkHead(request);
        else if (request.bSuffix)
            checkTail(request);
        else
            checkRange(request);
    });
}

HttpSource::~HttpSource() = default;

std::unique_ptr<HttpSource> HttpSource::open(const std::string& url, const HttpOptions& options,
                                             std::string& error) {
    const std::string problem = urlProblem(url);
    if (!problem.empty()) {
        error = "cannot open " + urlForMessages(url) + ": " + problem;
        return nullptr;
    }
    if (!options.caFile.empty() && !std::ifstream(options.caFile).good()) {
        error = "cannot read the certificate authority file " + options.caFile;
        return nullptr;
    }
    std::unique_ptr<HttpSource> source(new HttpSource(url, options));
    if (!source->readHead(error)) return nullptr;
    return source;
}

bool HttpSource::readHead(std::string& error) {
    Request head, tail;
    head.span = {0, std::max<uint64_t>(options_.headBytes, 1)};
    head.maxWhole = std::max<uint64_t>(options_.wholeLimit, 1);
    // The tail often holds the hierarchy of a file's parts (a COPC file's root page): read at
    // the same time, it spares a reader a round trip. A server that answers the head whole
    // needs no tail.
    tail.span = {0, options_.tailBytes};
    tail.bSuffix = true;
    tail.bOnce = true;
    tail.isCancelled = [&head] { return head.headers.status() == 200; };
    std::vector<Request*> requests{&head};
    if (options_.tailBytes > 0) requests.push_back(&tail);
    loop_->run(requests);
    const ContentRange& range = head.headers.contentRange();
    const bool bEmpty = head.outcome.transport == Transport::Complete &&
                        head.outcome.status == 416 && range.bTotalKnown && range.total == 0;
    if (head.verdict != Verdict::Done && !bEmpty) {
        error = "cannot open " + name_ + ": " + failureText(head);
        return false;
    }
    version_ = ObjectVersion::of(head.headers);
    size_ = head.outcome.status == 206 ? range.total : head.body.size();
    if (head.outcome.status == 200)
        note_ = "the server ignores range requests, so the whole file (" + std::to_string(size_) +
                " bytes) was read";
    head_ = std::move(head.body);
    tailStart_ = size_;
    if (head.outcome.status == 206 && tail.verdict == Verdict::Done && !tail.bCancelled)
        keepTail(tail);
    return true;
}

void HttpSource::keepTail(Request& tail) {
    const ContentRange& range = tail.headers.contentRange();
    if (range.total != size_ || !version_.sameAs(ObjectVersion::of(tail.headers))) return;
    tailStart_ = range.first;
    tail_ = std::move(tail.body);
}

void HttpSource::checkHead(Request& request) const {
    const AnswerHeaders& headers = request.headers;
    const ContentRange& range = headers.contentRange();
    if (headers.status() == 206) {
        if (!range.bPresent || !range.bHasBytes || range.first != 0)
            return markShort(request, "the server's answer does not say which bytes it holds");
        if (!range.bTotalKnown)
            return markShort(request, "the server does not say how long the file is");
        if (request.body.size() != range.last + 1)
            return markShort(request, "the answer was cut short");
    }
    if (headers.status() == 200 && headers.hasContentLength() &&
        request.body.size() != headers.contentLength())
        markShort(request, "the answer was cut short");
}

void HttpSource::checkTail(Request& request) const {
    const AnswerHeaders& headers = request.headers;
    if (headers.status() != 206) return;
    const ContentRange& range = headers.contentRange();
    if (!range.bPresent || !range.bHasBytes || !range.bTotalKnown ||
        range.last + 1 != range.total || range.last - range.first >= request.span.length)
        return markShort(request, "the server's answer holds other bytes than the file's end");
    if (request.body.size() != range.last - range.first + 1)
        markShort(request, "the answer was cut short");
}

void HttpSource::checkRange(Request& request) const {
    const AnswerHeaders& headers = request.headers;
    if (headers.status() == 200) request.outcome.bRangeIgnored = true;
    if (headers.status() != 206) return;
    const ContentRange& range = headers.contentRange();
    if (!range.bPresent || !range.bHasBytes || range.first != request.span.offset ||
        range.last + 1 != request.span.end())
        return markShort(request, "the server's answer holds other bytes than those asked for");
    if ((range.bTotalKnown && range.total != size_) ||
        !version_.sameAs(ObjectVersion::of(headers))) {
        request.outcome.bChanged = true;
        return;
    }
    if (request.body.size() != request.span.length) markShort(request, "the answer was cut short");
}

bool HttpSource::read(const std::vector<base::RangeRead*>& ranges) {
    std::vector<base::RangeRead*> remote;
    for (base::RangeRead* range : ranges) {
        range->bytes.clear();
        range->error.clear();
        range->bSourceLost = range->bUnanswered = false;
        if (!answerLocally(*range)) remote.push_back(range);
    }
    if (!remote.empty()) fetch(remote);
    return std::all_of(ranges.begin(), ranges.end(),
                       [](const base::RangeRead* range) { return range->ok(); });
}

base::SourceStats HttpSource::stats() const {
    return {loop_->bytesReceived(), loop_->requestsSent()};
}

bool HttpSource::answerLocally(base::RangeRead& range) const {
    if (bLost_) {
        markLost(range);
    } else if (range.isCancelled()) {
        range.error = "cancelled";
    } else if (range.offset > size_ || range.length > size_ - range.offset) {
        range.error = rangeText(range.offset, range.length) + " lie beyond the end (" +
                      std::to_string(size_) + " bytes)";
    } else if (range.length == 0) {
        return true;
    } else if (range.offset + range.length <= head_.size()) {
        const auto first = head_.begin() + std::ptrdiff_t(range.offset);
        range.bytes.assign(first, first + std::ptrdiff_t(range.length));
    } else if (range.offset >= tailStart_ && range.offset + range.length <= size_) {
        const auto first = tail_.begin() + std::ptrdiff_t(range.offset - tailStart_);
        range.bytes.assign(first, first + std::ptrdiff_t(range.length));
    } else {
        return false;
    }
    return true;
}

void HttpSource::fetch(const std::vector<base::RangeRead*>& ranges) {
    std::vector<Span> spans;
    for (const base::RangeRead* range : ranges) spans.push_back({range->offset, range->length});
    const std::vector<MergedRequest> merged =
        mergeRanges(spans, options_.mergeGap, options_.maxRequest);
    std::vector<std::vector<base::RangeRead*>> members(merged.size());
    std::vector<Request> requests(merged.size());
    std::vector<Request*> pointers;
    for (size_t i = 0; i < merged.size(); ++i) {
        for (size_t index : merged[i].members) members[i].push_back(ranges[index]);
        requests[i].span = merged[i].span;
        requests[i].precondition = version_.precondition();
        const std::vector<base::RangeRead*>& mine = members[i];
        requests[i].isCancelled = [&mine] { return allCancelled(mine); };
        pointers.push_back(&requests[i]);
    }
    loop_->run(pointers);
    for (size_t i = 0; i < merged.size(); ++i) deliver(requests[i], members[i]);
}

void HttpSource::deliver(const Request& request, const std::vector<base::RangeRead*>& members) {
    if (request.verdict == Verdict::Lost) bLost_ = true;
    for (base::RangeRead* range : members) {
        if (request.bCancelled) {
            range->error = "cancelled";
        } else if (request.verdict == Verdict::Lost) {
            markLost(*range);
        } else if (request.verdict != Verdict::Done) {
            range->error = rangeText(range->offset, range->length) + ": " + failureText(request);
            range->bUnanswered = isUnanswered(request.outcome);
        } else {
            const auto first =
                request.body.begin() + std::ptrdiff_t(range->offset - request.span.offset);
            range->bytes.assign(first, first + std::ptrdiff_t(range->length));
        }
    }
}

void HttpSource::markLost(base::RangeRead& range) const {
    range.bSourceLost = true;
    range.error = changedText;
}

} // namespace net
