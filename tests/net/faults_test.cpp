// Faults between the source and a real nginx, injected by our proxy on 127.0.0.1: passing ones
// are retried three times with pauses, lasting ones end in a clear message; cancelled ranges
// are aborted; requests in flight and connections stay within the limit.
#include "net/httpSource.h"

#include "faultProxy.h"
#include "nginxServer.h"
#include "servedFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t kDataSize = 1 << 20;

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

base::RangeRead range(uint64_t offset, uint64_t length) {
    base::RangeRead read;
    read.offset = offset;
    read.length = length;
    return read;
}

class FaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ServedFolder();
        folder_->write("data.bin", patternBytes(kDataSize));
        folder_->write("small.bin", patternBytes(20000, 4));
        NginxConfig config;
        config.root = folder_->path();
        server_ = new NginxServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    void SetUp() override { proxy_ = std::make_unique<FaultProxy>(server_->port()); }

    // Quick retries and a short stall limit, so that failing cases end soon; no tail, so that
    // an open is one request.
    static net::HttpOptions quickOptions() {
        net::HttpOptions options;
        options.retry.firstDelay = 0.01;
        options.stallTimeout = 1;
        options.mergeGap = 0;
        options.tailBytes = 0;
        return options;
    }

    std::unique_ptr<net::HttpSource> open(const std::string& path,
                                          const net::HttpOptions& options = quickOptions()) {
        std::string error;
        auto source = net::HttpSource::open(proxy_->url(path), options, error);
        EXPECT_TRUE(source) << error;
        return source;
    }

    static ServedFolder* folder_;
    static NginxServer* server_;
    std::unique_ptr<FaultProxy> proxy_;
};

ServedFolder* FaultsTest::folder_ = nullptr;
NginxServer* FaultsTest::server_ = nullptr;

} // namespace

TEST_F(FaultsTest, PassingFaultsAreRetriedAndLastingOnesNamed) {
    // libcurl itself sends a request once more when a kept connection turns out to be closed
    // before any answer, so a cut may cost two requests per try.
    struct Case {
        const char* name;
        Fault fault;
        int count;               // requests that get it
        bool bOk;                // whether the range is read in the end
        int leastSeen, mostSeen; // requests the proxy sees for the range
        std::string why;         // words of the error when it is not read
    } cases[] = {
        {"503 twice", Fault::ServiceUnavailable, 2, true, 3, 3, ""},
        {"429 once", Fault::TooManyRequests, 1, true, 2, 2, ""},
        {"connection cut", Fault::Cut, 1, true, 2, 2, ""},
        {"short body", Fault::ShortBody, 2, true, 3, 3, ""},
        {"whole file instead of the range", Fault::IgnoreRange, 1, true, 2, 2, ""},
        {"no answer", Fault::Stall, 1, true, 2, 2, ""},
        {"503 four times", Fault::ServiceUnavailable, 4, false, 4, 4,
         "the server answered 503 Service Unavailable (4 tries)"},
        {"cut every time", Fault::Cut, 100, false, 4, 8, "(4 tries)"},
        {"whole file four times", Fault::IgnoreRange, 4, false, 4, 4,
         "the server ignored the range asked for (it answered 200 with the whole file) (4 tries)"},
    };
    const std::string content = patternBytes(kDataSize);
    for (const Case& c : cases) {
        auto source = open("/data.bin");
        ASSERT_TRUE(source) << c.name;
        proxy_->inject(c.fault, c.count);
        const int seenBefore = proxy_->requestsSeen();
        base::RangeRead read = range(600000, 5000);
        EXPECT_EQ(source->read({&read}), c.bOk) << c.name << ": " << read.error;
        EXPECT_GE(proxy_->requestsSeen() - seenBefore, c.leastSeen) << c.name;
        EXPECT_LE(proxy_->requestsSeen() - seenBefore, c.mostSeen) << c.name;
        EXPECT_FALSE(read.bSourceLost) << c.name;
        if (c.bOk) {
            EXPECT_EQ(text(read.bytes), content.substr(600000, 5000)) << c.name;
        } else {
            EXPECT_TRUE(read.bytes.empty()) << c.name;
            EXPECT_EQ(read.error.find("bytes 600000 to 605000: "), 0u) << read.error;
            EXPECT_NE(read.error.find(c.why), std::string::npos) << c.name << ": " << read.error;
        }
        proxy_ = std::make_unique<FaultProxy>(server_->port()); // no rule left over
    }
}

TEST_F(FaultsTest, TheOpenIsRetriedToo) {
    struct Case {
        const char* name;
        Fault fault;
        int count;
        std::string note; // words of the note, or of the error when it does not open
        bool bOk;
    } cases[] = {
        {"503 three times", Fault::ServiceUnavailable, 3, "", true},
        {"a short head", Fault::ShortBody, 1, "", true},
        {"the whole small file", Fault::IgnoreRange, 1, "the whole file (20000 bytes)", true},
        {"cut four times", Fault::Cut, 4, "cannot open " + proxy_->url("/small.bin"), false},
    };
    for (const Case& c : cases) {
        proxy_->inject(c.fault, c.count);
        std::string error;
        auto source = net::HttpSource::open(proxy_->url("/small.bin"), quickOptions(), error);
        EXPECT_EQ(bool(source), c.bOk) << c.name << ": " << error;
        const std::string said = source ? source->note() : error;
        EXPECT_NE(said.find(c.note), std::string::npos) << c.name << ": " << said;
        if (!source) continue;
        EXPECT_EQ(source->size(), 20000u) << c.name;
        base::RangeRead read = range(19000, 1000);
        EXPECT_TRUE(source->read({&read})) << c.name;
        EXPECT_EQ(text(read.bytes), patternBytes(20000, 4).substr(19000)) << c.name;
    }
}

// The tail read with the head is a bonus: a fault on it is not retried, and costs the open
// nothing but a request later for a range in it.
TEST_F(FaultsTest, AFailedTailIsNotRetried) {
    for (Fault fault : {Fault::ServiceUnavailable, Fault::Cut, Fault::ShortBody}) {
        proxy_ = std::make_unique<FaultProxy>(server_->port());
        proxy_->inject(fault, 100, "Range: bytes=-");
        net::HttpOptions options = quickOptions();
        options.tailBytes = 4096;
        auto source = open("/data.bin", options);
        ASSERT_TRUE(source) << int(fault);
        EXPECT_EQ(proxy_->requestsSeen(), 2) << int(fault);
        base::RangeRead read = range(kDataSize - 4096, 4096);
        EXPECT_TRUE(source->read({&read})) << int(fault);
        EXPECT_EQ(text(read.bytes), patternBytes(kDataSize).substr(kDataSize - 4096));
        EXPECT_EQ(proxy_->requestsSeen(), 3) << int(fault);
    }
}

TEST_F(FaultsTest, CancelledRangesAreAbortedAndLeftUnread) {
    net::HttpOptions options = quickOptions();
    options.stallTimeout = 120; // a read not aborted would last that long and then time out
    auto source = open("/data.bin", options);
    ASSERT_TRUE(source);
    proxy_->inject(Fault::Stall, 1);
    const int seenBefore = proxy_->requestsSeen();
    base::RangeRead stalled = range(700000, 1000), wanted = range(10, 10);
    base::RangeRead droppedEarly = range(900000, 10);
    stalled.cancelled = std::make_shared<std::atomic<bool>>(false);
    droppedEarly.cancelled = std::make_shared<std::atomic<bool>>(true);
    std::thread canceller([&] {
        if (proxy_->waitForRequests(seenBefore + 1)) stalled.cancelled->store(true);
    });
    EXPECT_FALSE(source->read({&stalled, &wanted, &droppedEarly}));
    canceller.join();
    EXPECT_EQ(stalled.error, "cancelled");
    EXPECT_EQ(droppedEarly.error, "cancelled");
    EXPECT_TRUE(wanted.ok());
    EXPECT_EQ(proxy_->requestsSeen() - seenBefore, 1) << "the early cancel is never asked for";
}

TEST_F(FaultsTest, RequestsInFlightAndConnectionsStayWithinTheLimit) {
    for (int limit : {2, 6}) {
        proxy_ = std::make_unique<FaultProxy>(server_->port());
        net::HttpOptions options = quickOptions();
        options.maxConnections = limit;
        auto source = open("/data.bin", options);
        ASSERT_TRUE(source);
        proxy_->setLatency(0.3); // long enough for every slot to fill on a busy machine
        std::vector<base::RangeRead> reads;
        for (int i = 0; i < 12; ++i) reads.push_back(range(300000 + uint64_t(i) * 50000, 100));
        std::vector<base::RangeRead*> pointers;
        for (base::RangeRead& read : reads) pointers.push_back(&read);
        EXPECT_TRUE(source->read(pointers)) << limit;
        EXPECT_EQ(proxy_->requestsSeen(), 13) << limit;
        EXPECT_EQ(proxy_->mostInFlight(), limit);
        EXPECT_LE(proxy_->connectionsAccepted(), limit);
    }
}

// Two files of one server, read at once from two threads, share its limit.
TEST_F(FaultsTest, FilesOfOneServerShareItsLimit) {
    folder_->write("other.bin", patternBytes(kDataSize, 6));
    net::HttpOptions options = quickOptions();
    options.maxConnections = 3;
    auto first = open("/data.bin", options);
    auto second = open("/other.bin", options);
    ASSERT_TRUE(first && second);
    proxy_->setLatency(0.3); // long enough for every slot to fill on a busy machine
    auto readMany = [](net::HttpSource& source, bool& bOk) {
        std::vector<base::RangeRead> reads;
        for (int i = 0; i < 8; ++i) reads.push_back(range(300000 + uint64_t(i) * 50000, 100));
        std::vector<base::RangeRead*> pointers;
        for (base::RangeRead& read : reads) pointers.push_back(&read);
        bOk = source.read(pointers);
    };
    bool bFirst = false, bSecond = false;
    std::thread other([&] { readMany(*second, bSecond); });
    readMany(*first, bFirst);
    other.join();
    EXPECT_TRUE(bFirst && bSecond);
    EXPECT_EQ(proxy_->requestsSeen(), 2 + 16);
    EXPECT_EQ(proxy_->mostInFlight(), 3) << "not three a file";
}
