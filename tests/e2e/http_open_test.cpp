// End to end: the viewer opens COPC files on a real nginx that the test starts on 127.0.0.1, by
// their URLs, beside local files: the query string goes to the server as it is and never into
// the output; the --stats lines count the bytes fetched and the requests that nginx's access log
// shows; faults of the open injected by our proxy are retried, a server that ignores ranges
// is noted; URLs that cannot be read end the viewer before its window with the status and the
// URL without its query; HTTPS is checked, with an authority added by --cacert.
// The servers' helpers before Xlib, whose None macro would clash with Fault::None.
#include "faultProxy.h"
#include "nginxServer.h"
#include "servedFolder.h"
#include "testCertificates.h"

#include "e2e.h"
#include "testutil.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

namespace {

const std::string lazFolder = VELLUMIN_LAZ_DATA_DIR;
const std::string kQuery = "X-Amz-Credential=KEY%2F20260101&X-Amz-Signature=SECRET";

// The figures of a --stats line that concern a server.
struct Stats {
    uint64_t points = 0, nodes = 0, bytesFetched = 0, requests = 0;
};

bool parseStats(const std::string& line, Stats& stats) {
    static const std::regex pattern("stats: (\\d+) points drawn, nodes (\\d+) drawn / \\d+ loaded "
                                    "/ \\d+ in flight, cache [0-9.]+ MB, \\d+ bytes read, (\\d+) "
                                    "bytes fetched in (\\d+) requests");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return false;
    stats.points = std::stoull(match[1]);
    stats.nodes = std::stoull(match[2]);
    stats.bytesFetched = std::stoull(match[3]);
    stats.requests = std::stoull(match[4]);
    return true;
}

// The last --stats line of an output.
bool lastStats(const std::string& output, Stats& stats) {
    bool bFound = false;
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = std::min(output.find('\n', at), output.size());
        bFound = parseStats(output.substr(at, end - at), stats) || bFound;
        at = end + 1;
    }
    return bFound;
}

class HttpOpenTest : public e2e::ViewerFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = new ServedFolder();
        const std::string copc = readFile(lazFolder + "/simple.copc.laz");
        folder_->write("simple.copc.laz", copc);
        folder_->write("beside.copc.laz", copc);
        folder_->write("simple.las", readFile(lazFolder + "/simple.las"));
        std::string damaged = copc;
        std::memset(&damaged[375 + 54 + 24], 0, 8); // the octree's size: 0
        folder_->write("damaged.copc.laz", damaged);
        NginxConfig config;
        config.root = folder_->path();
        config.locations = "location = /forbidden.copc.laz { return 403; }\n";
        server_ = new NginxServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }

    // Runs the viewer to its end; its exit status (nothing when it does not end in time).
    std::optional<int> run(const std::vector<std::string>& args) {
        e2e::Process viewer(VELLUMIN_BIN, args, work_.path(), display_.name(), logs_ / "out.txt",
                            logs_ / "err.txt");
        return viewer.waitExit(e2e::kWindowSeconds);
    }
    std::string out() const { return readFile(logs_ / "out.txt"); }
    std::string err() const { return readFile(logs_ / "err.txt"); }
    // Whether the output holds a secret of the query string.
    bool leaks() const {
        const std::string all = out() + err();
        return all.find("SECRET") != std::string::npos || all.find("KEY") != std::string::npos;
    }

    static ServedFolder* folder_;
    static NginxServer* server_;
};

ServedFolder* HttpOpenTest::folder_ = nullptr;
NginxServer* HttpOpenTest::server_ = nullptr;

} // namespace

TEST_F(HttpOpenTest, AUrlOpensBesideALocalFileAndItsRequestsAreTheServers) {
    const std::string url = server_->url("/beside.copc.laz") + "?" + kQuery;
    const std::string local = lazFolder + "/simple.las";
    ASSERT_EQ(run({"--stats", "--snapshot", "both.png", url, local}), 0) << err();
    EXPECT_FALSE(leaks()) << out() << err();
    Stats stats;
    ASSERT_TRUE(lastStats(err(), stats)) << err();
    EXPECT_GT(stats.points, 1065u) << "the local file's 1065 points and the streamed ones";
    EXPECT_GT(stats.nodes, 1u);
    // The file is smaller than the head: the open's two requests, the head and the tail read
    // at once, bring all of it, twice.
    const std::vector<AccessLine> log = server_->waitForRequests("/beside.copc.laz", 2);
    EXPECT_EQ(stats.requests, log.size());
    EXPECT_EQ(stats.bytesFetched, 2 * readFile(lazFolder + "/simple.copc.laz").size());
    std::set<std::string> ranges;
    for (const AccessLine& line : log) {
        EXPECT_EQ(line.query, kQuery) << "the query string goes to the server as it is";
        EXPECT_EQ(line.status, 206);
        ranges.insert(line.range);
    }
    EXPECT_EQ(ranges, (std::set<std::string>{"bytes=0-262143", "bytes=-262144"}));
    const xshot::Image picture = xshot::loadImage(work_ / "both.png");
    const xshot::Rect scene = {0, 90, picture.width, picture.height - 90};
    EXPECT_GT(e2e::countPixels(picture, scene,
                               [](const unsigned char* p) { return p[0] + p[1] + p[2] > 120; }),
              5000)
        << "both clouds show";
}

TEST_F(HttpOpenTest, AUrlThatCannotBeReadEndsTheViewerBeforeItsWindow) {
    FaultProxy proxy(server_->port());
    proxy.inject(Fault::ServiceUnavailable, 100, "/busy.copc.laz");
    const std::string closed = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
    const struct {
        std::string url; // without the query
        std::string error;
    } cases[] = {
        {server_->url("/missing.copc.laz"), "cannot open " + server_->url("/missing.copc.laz") +
                                                ": the server answered 404 Not Found"},
        {server_->url("/forbidden.copc.laz"), "cannot open " + server_->url("/forbidden.copc.laz") +
                                                  ": the server answered 403 Forbidden"},
        {server_->url("/simple.las"),
         server_->url("/simple.las") +
             ": not a COPC file (no COPC info record after a LAS header); files on servers are "
             "read only as COPC, by view"},
        {server_->url("/damaged.copc.laz"), server_->url("/damaged.copc.laz") +
                                                ": byte 453: the octree's size is not a positive "
                                                "number"},
        {proxy.url("/busy.copc.laz"),
         "cannot open " + proxy.url("/busy.copc.laz") +
             ": the server answered 503 Service Unavailable (4 tries)"},
        {closed + "/x.copc.laz", "cannot open " + closed + "/x.copc.laz: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(run({c.url + "?" + kQuery}), 1);
        const std::string said = err();
        EXPECT_EQ(said.rfind("vellumin: " + c.error, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(out().find("getting drawings"), std::string::npos) << "no frame was drawn";
        EXPECT_FALSE(leaks()) << err();
    }
}

TEST_F(HttpOpenTest, FaultsOfTheOpenAreRetriedAndAServerIgnoringRangesIsNoted) {
    const struct {
        const char* name;
        Fault fault;
        int count;
        std::string note; // a line of the output, or empty
    } cases[] = {
        {"503 three times", Fault::ServiceUnavailable, 3, ""},
        {"connections cut", Fault::Cut, 2, ""},
        {"short answers", Fault::ShortBody, 3, ""},
        {"whole files", Fault::IgnoreRange, 1,
         ": the server ignores range requests, so the whole file (33684 bytes) was read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultProxy proxy(server_->port());
        proxy.inject(c.fault, c.count, "Range: bytes=0-");
        const std::string url = proxy.url("/simple.copc.laz");
        EXPECT_EQ(run({"--stats", "--snapshot", "faults.png", url + "?" + kQuery}), 0) << err();
        EXPECT_EQ(proxy.faultsLeft(), 0);
        EXPECT_GE(proxy.requestsSeen(), 1 + c.count) << "each fault cost a try";
        EXPECT_FALSE(leaks()) << out() << err();
        if (!c.note.empty()) {
            EXPECT_NE(out().find(url + c.note), std::string::npos) << out();
        }
        Stats stats;
        EXPECT_TRUE(lastStats(err(), stats)) << err();
        EXPECT_GT(stats.nodes, 1u);
    }
}

// A snapshot from a view is the same picture whether the file comes from the disk or from a
// slow server whose answers fail now and then: the nodes are drawn in a fixed order, whatever
// order their retried requests brought them in.
TEST_F(HttpOpenTest, ASnapshotOverASlowFailingServerIsTheLocalFilesPicture) {
    const std::vector<std::string> view = {"--view", "top", "--size", "400x300", "--snapshot"};
    std::vector<std::string> local = view;
    local.insert(local.end(), {"local.png", lazFolder + "/simple.copc.laz"});
    ASSERT_EQ(run(local), 0) << err();
    FaultProxy proxy(server_->port());
    proxy.setLatency(0.02);
    proxy.inject(Fault::ServiceUnavailable, 3, "Range: bytes=");
    proxy.inject(Fault::Cut, 2, "Range: bytes=");
    std::vector<std::string> remote = view;
    remote.insert(remote.end(), {"remote.png", proxy.url("/simple.copc.laz")});
    ASSERT_EQ(run(remote), 0) << err();
    EXPECT_EQ(proxy.faultsLeft(), 0);
    const xshot::Image a = xshot::loadImage(work_ / "local.png");
    const xshot::Image b = xshot::loadImage(work_ / "remote.png");
    ASSERT_EQ(a.width, 400);
    ASSERT_EQ(b.width, 400);
    EXPECT_LE(e2e::changedPixels(a, b), 400 * 300 * 3 / 1000);
}

TEST_F(HttpOpenTest, HttpsIsCheckedAndTheConnectionsLimited) {
    ServedFolder folder;
    folder.write("simple.copc.laz", readFile(lazFolder + "/simple.copc.laz"));
    const TestCertificates certificates = makeTestCertificates(folder.path());
    NginxConfig config;
    config.root = folder.path();
    config.certificate = certificates.certificate;
    config.key = certificates.key;
    const NginxServer server(config);
    const std::string url = server.url("/simple.copc.laz");
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_EQ(run({url}), 1) << "not by the system's authorities alone";
    EXPECT_EQ(err().rfind("vellumin: cannot open " + url + ": ", 0), 0u) << err();
    EXPECT_NE(err().find("certificate"), std::string::npos) << err();
    const size_t before = server.accessLog().size();
    ASSERT_EQ(run({"--stats", "--connections", "1", "--cacert", certificates.authority,
                   "--snapshot", "secure.png", url}),
              0)
        << err();
    Stats stats;
    ASSERT_TRUE(lastStats(err(), stats)) << err();
    const std::vector<AccessLine> log = server.waitForRequests("/simple.copc.laz", before + 2);
    EXPECT_EQ(stats.requests, log.size() - before);
    std::set<uint64_t> connections;
    for (size_t i = before; i < log.size(); ++i) connections.insert(log[i].connection);
    EXPECT_EQ(connections.size(), 1u) << "one connection, reused";
}
