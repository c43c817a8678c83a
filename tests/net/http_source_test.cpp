// Objects on a real nginx, started by the test on 127.0.0.1, read as byte sources: the head in
// one request, ranges merged, errors on the open, redirects, servers that ignore ranges, a
// file that changes on the server, and HTTPS checked against a test authority.
#include "net/httpSource.h"

#include "nginxServer.h"
#include "servedFolder.h"
#include "testCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSecret = "sig=SECRET-SIGNATURE";
const size_t kDataSize = 1 << 20;

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Quick retries, so that failing cases end soon; no tail, which has tests of its own, so that
// each open is one request.
net::HttpOptions quickOptions() {
    net::HttpOptions options;
    options.retry.firstDelay = 0.01;
    options.stallTimeout = 10;
    options.tailBytes = 0;
    return options;
}

net::HttpOptions withTail() {
    net::HttpOptions options = quickOptions();
    options.tailBytes = net::HttpOptions().tailBytes;
    return options;
}

std::set<std::string> rangesOf(const std::vector<AccessLine>& log) {
    std::set<std::string> ranges;
    for (const AccessLine& line : log) ranges.insert(line.range);
    return ranges;
}

base::RangeRead range(uint64_t offset, uint64_t length) {
    base::RangeRead read;
    read.offset = offset;
    read.length = length;
    return read;
}

class HttpSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ServedFolder();
        // The same bytes under a name per test, whose requests the access log tells apart.
        for (const char* name : {"data.bin", "head.bin", "merge.bin", "threads.bin", "whole.bin"})
            folder_->write(name, patternBytes(kDataSize));
        folder_->write("small.bin", patternBytes(10000, 2));
        folder_->write("empty.bin", "");
        fs::resize_file(folder_->write("big.bin", ""), 65 << 20); // sparse, takes no room
        NginxConfig config;
        config.root = folder_->path();
        config.locations = "location /noranges/ { alias " + folder_->path() +
                           "/; max_ranges 0; }\n"
                           "location = /forbidden.bin { return 403; }\n"
                           "location = /gone.bin { return 410; }\n"
                           "location = /busy.bin { return 503; }\n"
                           "location = /moved.bin { return 301 /data.bin; }\n"
                           "location = /loop.bin { return 302 /loop.bin; }\n"
                           "location = /toftp.bin { return 302 ftp://127.0.0.1/data.bin; }\n"
                           "location = /tofile.bin { return 302 file:///etc/passwd; }\n";
        server_ = new NginxServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }

    static std::unique_ptr<net::HttpSource> open(const std::string& path,
                                                 const net::HttpOptions& options = quickOptions()) {
        std::string error;
        auto source = net::HttpSource::open(server_->url(path), options, error);
        EXPECT_TRUE(source) << error;
        return source;
    }

    static ServedFolder* folder_;
    static NginxServer* server_;
};

ServedFolder* HttpSourceTest::folder_ = nullptr;
NginxServer* HttpSourceTest::server_ = nullptr;

} // namespace

TEST_F(HttpSourceTest, OpensWithTheHeadAndTheTailAtOnceAndKeepsThem) {
    auto source = open("/head.bin?" + kSecret, withTail());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), kDataSize);
    EXPECT_EQ(source->name(), server_->url("/head.bin"));
    EXPECT_EQ(source->note(), "");
    const auto log = server_->waitForRequests("/head.bin", 2);
    ASSERT_EQ(log.size(), 2u);
    for (const AccessLine& line : log) {
        EXPECT_EQ(line.query, kSecret) << "the query string is sent as it is";
        EXPECT_EQ(line.status, 206);
    }
    EXPECT_EQ(rangesOf(log), (std::set<std::string>{"bytes=0-262143", "bytes=-262144"}));

    const std::string content = patternBytes(kDataSize);
    const uint64_t tail = kDataSize - 262144;
    base::RangeRead a = range(0, 375), b = range(100000, 50000), c = range(262100, 44),
                    d = range(tail, 262144), e = range(kDataSize - 1, 1);
    EXPECT_TRUE(source->read({&a, &b, &c, &d, &e}));
    for (const base::RangeRead* read : {&a, &b, &c, &d, &e})
        EXPECT_EQ(text(read->bytes), content.substr(read->offset, read->length)) << read->offset;
    EXPECT_EQ(source->stats().requests, 2u) << "ranges inside the head or the tail need none";
    EXPECT_EQ(source->stats().bytesRead, 2 * 262144u);
    base::RangeRead across = range(tail - 10, 20);
    EXPECT_TRUE(source->read({&across}));
    EXPECT_EQ(text(across.bytes), content.substr(tail - 10, 20));
    EXPECT_EQ(source->stats().requests, 3u);
    EXPECT_EQ(server_->waitForRequests("/head.bin", 3).size(), 3u);
}

// A file the head or the tail holds whole needs no further request; a server that ignores ranges
// gets no tail request of its own, nor a retry of one.
TEST_F(HttpSourceTest, TheTailIsKeptOnlyWhereItHelps) {
    struct Case {
        const char* name;
        std::string path;
        std::string content;
        size_t mostRequests; // at the open, as nginx logs them
    } cases[] = {
        {"smaller than the tail", "/small.bin", patternBytes(10000, 2), 2},
        {"ranges ignored", "/noranges/whole.bin", patternBytes(kDataSize), 2},
    };
    for (const Case& c : cases) {
        auto source = open(c.path, withTail());
        ASSERT_TRUE(source) << c.name;
        ASSERT_EQ(source->size(), c.content.size()) << c.name;
        const uint64_t requests = source->stats().requests;
        for (uint64_t at = 0; at < c.content.size(); at += 4000) {
            base::RangeRead read = range(at, std::min<uint64_t>(4000, c.content.size() - at));
            EXPECT_TRUE(source->read({&read})) << c.name << " at " << at;
            EXPECT_EQ(text(read.bytes), c.content.substr(at, read.length)) << c.name;
        }
        EXPECT_EQ(source->stats().requests, requests) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // for late log lines
        EXPECT_LE(server_->accessLog(c.path).size(), c.mostRequests) << c.name;
    }
}

TEST_F(HttpSourceTest, RangesAskedForTogetherAreMergedWhenClose) {
    const std::string content = patternBytes(kDataSize);
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> ranges; // offset, length
        std::set<std::string> requested;                   // the Range headers nginx saw
    } cases[] = {
        {"two with a small gap", {{300000, 100}, {304096, 100}}, {"bytes=300000-304195"}},
        {"two far apart",
         {{300000, 100}, {500000, 100}},
         {"bytes=300000-300099", "bytes=500000-500099"}},
        {"overlapping and out of order", {{600050, 100}, {600000, 100}}, {"bytes=600000-600149"}},
        {"across the head's end", {{262000, 1000}}, {"bytes=262000-262999"}},
        {"the last byte", {{kDataSize - 1, 1}}, {"bytes=1048575-1048575"}},
        {"empty and in the head", {{kDataSize, 0}, {10, 10}}, {}},
    };
    net::HttpOptions options = quickOptions();
    options.mergeGap = 4096;
    auto source = open("/merge.bin", options);
    ASSERT_TRUE(source);
    size_t before = 1; // the head
    for (const Case& c : cases) {
        const uint64_t requestsBefore = source->stats().requests;
        std::vector<base::RangeRead> reads;
        for (const auto& [offset, length] : c.ranges) reads.push_back(range(offset, length));
        std::vector<base::RangeRead*> pointers;
        for (base::RangeRead& read : reads) pointers.push_back(&read);
        EXPECT_TRUE(source->read(pointers)) << c.name;
        for (const base::RangeRead& read : reads)
            EXPECT_EQ(text(read.bytes), content.substr(read.offset, read.length)) << c.name;
        EXPECT_EQ(source->stats().requests - requestsBefore, c.requested.size()) << c.name;
        const auto log = server_->waitForRequests("/merge.bin", before + c.requested.size());
        std::set<std::string> seen;
        for (size_t i = before; i < log.size(); ++i) seen.insert(log[i].range);
        EXPECT_EQ(seen, c.requested) << c.name;
        before = log.size();
    }
    base::RangeRead beyond = range(kDataSize - 10, 11);
    EXPECT_FALSE(source->read({&beyond}));
    EXPECT_NE(beyond.error.find("beyond the end"), std::string::npos) << beyond.error;
}

TEST_F(HttpSourceTest, SeveralThreadsReadAtOnceOverFewConnections) {
    const std::string content = patternBytes(kDataSize);
    net::HttpOptions options = quickOptions();
    options.maxConnections = 3;
    options.mergeGap = 0;
    auto source = open("/threads.bin", options);
    ASSERT_TRUE(source);
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (uint64_t at = 300000 + uint64_t(t) * 1000; at + 700 < kDataSize; at += 40000) {
                base::RangeRead read = range(at, 700);
                good[size_t(t)] +=
                    source->read({&read}) && text(read.bytes) == content.substr(size_t(at), 700);
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(good[size_t(t)], 19) << t;
    const auto log = server_->waitForRequests("/threads.bin", 1 + 4 * 19);
    std::set<uint64_t> connections;
    for (const AccessLine& line : log) connections.insert(line.connection);
    EXPECT_EQ(log.size(), 1u + 4 * 19);
    EXPECT_LE(connections.size(), 3u) << "connections are kept and reused";
}

TEST_F(HttpSourceTest, OpenFailsWithTheStatusAndTheUrlWithoutItsQuery) {
    const int closedPort = freeLoopbackPort();
    struct Case {
        std::string url;
        std::string words;
    } cases[] = {
        {server_->url("/missing.bin"), "the server answered 404 Not Found"},
        {server_->url("/forbidden.bin"), "the server answered 403 Forbidden"},
        {server_->url("/gone.bin"), "the server answered 410 Gone"},
        {server_->url("/busy.bin"), "503 Service Temporarily Unavailable (4 tries)"},
        {server_->url("/loop.bin"), "redirects"},
        {server_->url("/toftp.bin"), "redirects to a URL that is not followed"},
        {server_->url("/tofile.bin"), "redirects to a URL that is not followed"},
        {server_->url("/noranges/big.bin"), "ignores range requests"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.bin", "(4 tries)"},
        {"ftp://127.0.0.1/data.bin", "only http"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string url = c.url + "?" + kSecret;
        EXPECT_FALSE(net::HttpSource::open(url, quickOptions(), error)) << c.url;
        EXPECT_EQ(error.find("cannot open " + c.url + ": "), 0u) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    }
}

TEST_F(HttpSourceTest, RedirectsAreFollowed) {
    auto source = open("/moved.bin?" + kSecret);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), kDataSize);
    base::RangeRead read = range(500000, 10);
    EXPECT_TRUE(source->read({&read}));
    EXPECT_EQ(text(read.bytes), patternBytes(kDataSize).substr(500000, 10));
}

TEST_F(HttpSourceTest, AServerIgnoringRangesIsReadWholeOnlyWhenSmall) {
    auto source = open("/noranges/small.bin");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), 10000u);
    EXPECT_NE(source->note().find("ignores range requests, so the whole file (10000 bytes)"),
              std::string::npos)
        << source->note();
    base::RangeRead read = range(9000, 1000);
    EXPECT_TRUE(source->read({&read}));
    EXPECT_EQ(text(read.bytes), patternBytes(10000, 2).substr(9000));
    EXPECT_EQ(source->stats().requests, 1u);

    std::string error;
    EXPECT_FALSE(net::HttpSource::open(server_->url("/noranges/big.bin"), quickOptions(), error));
    EXPECT_NE(error.find("files over 64 MiB are not read whole"), std::string::npos) << error;
}

TEST_F(HttpSourceTest, AnEmptyFileHasNoBytes) {
    auto source = open("/empty.bin");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), 0u);
    base::RangeRead read = range(0, 1);
    EXPECT_FALSE(source->read({&read}));
    EXPECT_NE(read.error.find("beyond the end"), std::string::npos) << read.error;
}

TEST_F(HttpSourceTest, AFileChangedOnTheServerIsNeverMixed) {
    struct Case {
        const char* name;
        std::string file;
        std::string newContent;
    } cases[] = {
        {"new bytes", "/changing-bytes.bin", patternBytes(kDataSize, 9)},
        {"same bytes, new date", "/changing-date.bin", patternBytes(kDataSize, 7)},
    };
    for (const Case& c : cases) {
        const std::string path = folder_->write(c.file.substr(1), patternBytes(kDataSize, 7));
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        auto source = open(c.file);
        ASSERT_TRUE(source) << c.name;
        folder_->write(c.file.substr(1), c.newContent);
        fs::last_write_time(path, fs::file_time_type::clock::now());
        base::RangeRead far = range(700000, 100), near = range(0, 100);
        EXPECT_FALSE(source->read({&far})) << c.name;
        EXPECT_TRUE(far.bSourceLost) << c.name;
        EXPECT_EQ(far.error, "the file changed on the server") << c.name;
        EXPECT_TRUE(far.bytes.empty()) << c.name;
        EXPECT_FALSE(source->read({&near})) << "nothing more is read, not even the kept head";
        EXPECT_TRUE(near.bSourceLost) << c.name;
        EXPECT_TRUE(near.bytes.empty()) << c.name;
        EXPECT_EQ(source->stats().requests, 2u) << c.name;
        const auto log = server_->waitForRequests(c.file, 2);
        ASSERT_EQ(log.size(), 2u) << c.name;
        EXPECT_EQ(log[1].status, 412) << "the request carried the first answer's ETag";
    }
}

#ifdef VELLUMIN_LAZ_DATA_DIR
TEST(HttpSourceOnRealFiles, EveryByteEqualsTheFileOnDisk) {
    NginxConfig config;
    config.root = VELLUMIN_LAZ_DATA_DIR;
    const NginxServer server(config);
    net::HttpOptions options = quickOptions();
    options.headBytes = 4096; // most of each file comes from ranges, not the head
    int files = 0;
    for (const auto& entry : fs::directory_iterator(VELLUMIN_LAZ_DATA_DIR)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".laz") continue;
        std::string error;
        auto local = base::openFileSource(entry.path().string(), error);
        auto remote = net::HttpSource::open(server.url("/" + name), options, error);
        ASSERT_TRUE(local && remote) << name << ": " << error;
        ASSERT_EQ(remote->size(), local->size()) << name;
        // The file in pieces of 3000 bytes, every other one, then the rest, asked for together.
        for (uint64_t start : {uint64_t(0), uint64_t(3000)}) {
            std::vector<base::RangeRead> pieces, expected;
            for (uint64_t at = start; at < local->size(); at += 6000) {
                pieces.push_back(range(at, std::min<uint64_t>(3000, local->size() - at)));
                expected.push_back(pieces.back());
            }
            std::vector<base::RangeRead*> mine, theirs;
            for (size_t i = 0; i < pieces.size(); ++i) {
                mine.push_back(&pieces[i]);
                theirs.push_back(&expected[i]);
            }
            EXPECT_TRUE(remote->read(mine)) << name;
            EXPECT_TRUE(local->read(theirs)) << name;
            for (size_t i = 0; i < pieces.size(); ++i)
                EXPECT_EQ(pieces[i].bytes, expected[i].bytes) << name << " at " << pieces[i].offset;
        }
        ++files;
    }
    EXPECT_GE(files, 10);
}
#endif

TEST(HttpsSource, CertificatesAreCheckedAgainstTheSystemsAndTheAddedAuthority) {
    ServedFolder folder;
    folder.write("data.bin", patternBytes(5000, 3));
    const TestCertificates certificates = makeTestCertificates(folder.path());
    NginxConfig config;
    config.root = folder.path();
    config.certificate = certificates.certificate;
    config.key = certificates.key;
    config.locations = "location = /tohttp.bin { return 302 http://127.0.0.1:1/data.bin; }";
    const NginxServer server(config);
    config.certificate = certificates.otherCertificate;
    config.key = certificates.otherKey;
    const NginxServer otherName(config);
    struct Case {
        const char* name;
        std::string url, caFile;
        std::string words; // of the error, empty when it opens
    } cases[] = {
        {"the authority added", server.url("/data.bin"), certificates.authority, ""},
        {"by the system's alone", server.url("/data.bin"), "", "certificate"},
        {"for another host", otherName.url("/data.bin"), certificates.authority, "127.0.0.1"},
        {"redirected from https to http", server.url("/tohttp.bin"), certificates.authority,
         "redirects to a URL that is not followed"},
        {"an unreadable authority", server.url("/data.bin"), folder.path() + "/none.pem",
         "cannot read the certificate authority file"},
    };
    for (const Case& c : cases) {
        net::HttpOptions options = quickOptions();
        options.caFile = c.caFile;
        std::string error;
        auto source = net::HttpSource::open(c.url, options, error);
        EXPECT_EQ(bool(source), c.words.empty()) << c.name << ": " << error;
        if (!c.words.empty()) {
            EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
            continue;
        }
        base::RangeRead read = range(4000, 1000);
        EXPECT_TRUE(source && source->read({&read})) << c.name;
        EXPECT_EQ(text(read.bytes), patternBytes(5000, 3).substr(4000)) << c.name;
    }
}
