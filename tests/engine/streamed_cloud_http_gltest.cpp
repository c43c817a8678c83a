// A streamed cloud read from a real nginx on 127.0.0.1, straight or through our fault-injecting
// proxy, drawn on a real GL context with the camera still: its picture at rest is the picture
// of the same file read from the disk, whatever passing faults the proxy injects; a node that
// cannot be read is left out with one line and the rest still shows; a file that changes on the
// server stops the loading with one line, and nothing of the new version is drawn.
#include "engine/streamedCloud.h"

#include "engine/control.h"
#include "engine/input.h"
#include "engine/shaderProgram.h"
#include "faultProxy.h"
#include "gltest.h"
#include "net/httpSource.h"
#include "nginxServer.h"
#include "pointcloud/processing.h"
#include "sceneState.h"
#include "servedFolder.h"
#include "testutil.h"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using pointcloud::copc::CloudStream;

const std::string localPath = std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz";

const char* const kDotVert = "void main()\n{\n    gl_Position = ftransform();\n"
                             "    gl_FrontColor = gl_Color;\n    gl_PointSize = 3.0;\n}\n";
const char* const kDotFrag = "void main()\n{\n    gl_FragColor = gl_Color;\n}\n";

// A head that holds the header and its records only, no tail, quick retries: the hierarchy and
// every node come by range requests.
net::HttpOptions rangesOnly() {
    net::HttpOptions options;
    options.headBytes = 2048;
    options.tailBytes = 0;
    options.retry.firstDelay = 0.01;
    options.stallTimeout = 2;
    return options;
}

std::set<std::string> keysOf(const StreamedCloud& cloud) {
    std::set<std::string> keys;
    for (const StreamedCloud::DrawnNode& node : cloud.drawnNodes())
        keys.insert(node.points->key.text());
    return keys;
}

class StreamedCloudHttpTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        GlTest::SetUpTestSuite();
        folder_ = new ServedFolder();
        folder_->write("simple.copc.laz", readFile(localPath));
        NginxConfig config;
        config.root = folder_->path();
        server_ = new NginxServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    void SetUp() override {
        GlTest::SetUp();
        Control::bRunning = true; // no marker cube
        Input::screenX = size;
        Input::screenY = 4096; // every node in view is wanted
        Renderer::camLoc = &eye_;
        Renderer::camLook = &target_;
        Renderer::shaderList[StreamedCloud::programName()] = buildProgram(kDotVert, kDotFrag);
        std::string error;
        auto disk = base::openFileSource(localPath, error);
        ASSERT_TRUE(disk) << error;
        diskStream_ = std::make_unique<CloudStream>(std::move(disk), pointcloud::Axis::Z, 64 << 20);
        // Framed as a direct open frames it: the header's box turned z up, then fitted.
        const pointcloud::copc::Box& box = diskStream_->octree().data;
        std::vector<pointcloud::Point> corners(2);
        corners[0].x = box.min[0], corners[0].y = box.min[1], corners[0].z = box.min[2];
        corners[1].x = box.max[0], corners[1].y = box.max[1], corners[1].z = box.max[2];
        pointcloud::turnUp(corners, pointcloud::Axis::Z);
        const pointcloud::Framing framing = pointcloud::frameFor(pointcloud::boundsOf(corners));
        pointcloud::sceneMatrix(pointcloud::Axis::Z, framing, fileToScene_);
    }
    void TearDown() override {
        resetSceneState();
        GlTest::TearDown();
    }

    std::unique_ptr<StreamedCloud> cloudOf(std::unique_ptr<CloudStream> stream) {
        auto cloud = std::make_unique<StreamedCloud>(std::move(stream), fileToScene_, 64 << 20);
        cloud->bTextured = cloud->bAlphaBlend = false;
        OutputCapture quiet;
        cloud->setup();
        return cloud;
    }
    std::unique_ptr<StreamedCloud> httpCloud(const std::string& url,
                                             const net::HttpOptions& options = rangesOnly()) {
        std::string error;
        auto source = net::HttpSource::open(url, options, error);
        EXPECT_TRUE(source) << error;
        if (!source) return nullptr;
        return cloudOf(
            std::make_unique<CloudStream>(std::move(source), pointcloud::Axis::Z, 64 << 20));
    }

    std::vector<unsigned char> picture(Actor& actor) {
        beginScene(eye_.x, eye_.y, eye_.z, target_.x, target_.y, target_.z);
        actor.draw();
        EXPECT_NO_GL_ERROR();
        std::vector<unsigned char> pixels(size_t(size) * size * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Draws frames until the cloud is refined (at most 30 s); its last picture.
    std::vector<unsigned char> settled(StreamedCloud& cloud) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            picture(cloud);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (!cloud.settled() && std::chrono::steady_clock::now() < end);
        EXPECT_TRUE(cloud.settled()) << "not refined within 30 s";
        return picture(cloud);
    }
    std::vector<unsigned char> diskPicture() {
        diskCloud_ = cloudOf(std::move(diskStream_));
        return settled(*diskCloud_);
    }

    // Pixels that differ between two pictures.
    static int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int count = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return count;
    }
    static int lit(const std::vector<unsigned char>& p) {
        int count = 0;
        for (size_t i = 0; i < p.size(); i += 4) count += p[i] || p[i + 1] || p[i + 2];
        return count;
    }

    static ServedFolder* folder_;
    static NginxServer* server_;
    std::unique_ptr<CloudStream> diskStream_;
    std::unique_ptr<StreamedCloud> diskCloud_;
    double fileToScene_[16];
    Vector3<float> eye_{6.4f, 11, 0.5f}; // the whole cloud in view
    Vector3<float> target_{6.4f, 4.8f, 0};
};

ServedFolder* StreamedCloudHttpTest::folder_ = nullptr;
NginxServer* StreamedCloudHttpTest::server_ = nullptr;

} // namespace

TEST_F(StreamedCloudHttpTest, ThePictureAtRestIsTheDisksWhateverPassingFaultsCome) {
    const std::vector<unsigned char> disk = diskPicture();
    const std::set<std::string> diskKeys = keysOf(*diskCloud_);
    ASSERT_EQ(diskKeys.size(), 65u) << "every node of the file";
    ASSERT_GT(lit(disk), size * size / 20);
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"no fault", Fault::None},          {"503", Fault::ServiceUnavailable},
        {"429", Fault::TooManyRequests},    {"connections cut", Fault::Cut},
        {"short bodies", Fault::ShortBody}, {"whole files instead of ranges", Fault::IgnoreRange},
        {"no answer", Fault::Stall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultProxy proxy(server_->port());
        // The head passes (a whole file for it would be read whole, and no range asked for),
        // then three faults at most, so that no request has all four of its tries refused.
        proxy.inject(Fault::None, 1);
        if (c.fault != Fault::None) proxy.inject(c.fault, 3);
        OutputCapture err(2);
        std::unique_ptr<StreamedCloud> cloud = httpCloud(proxy.url("/simple.copc.laz"));
        ASSERT_TRUE(cloud);
        const std::vector<unsigned char> remote = settled(*cloud);
        EXPECT_EQ(err.text(), "") << "every fault was retried away";
        EXPECT_EQ(proxy.faultsLeft(), 0);
        EXPECT_EQ(keysOf(*cloud), diskKeys);
        EXPECT_LE(differing(remote, disk), size * size / 200) << "at most 0.5 % of the pixels";
        const pointcloud::copc::StreamStats stats = cloud->stats();
        EXPECT_TRUE(stats.bRemote);
        EXPECT_LT(stats.requests, 65u * 7 / 10) << "fewer requests than one a node, by 30 %";
    }
}

TEST_F(StreamedCloudHttpTest, ANodeThatCannotBeReadIsLeftOutWithOneLine) {
    diskPicture();
    const std::set<std::string> diskKeys = keysOf(*diskCloud_);
    // A node of the second level, read with a request of its own.
    const pointcloud::copc::NodeKey key{2, 0, 0, 0};
    std::string error;
    auto probe = base::openFileSource(localPath, error);
    CloudStream plain(std::move(probe), pointcloud::Axis::Z, 64 << 20, 1);
    const auto* entry = plain.hierarchy().find(key);
    ASSERT_TRUE(entry && entry->kind == pointcloud::copc::Hierarchy::Kind::Points);
    const uint64_t first = entry->offset, last = entry->offset + entry->byteSize - 1;
    FaultProxy proxy(server_->port());
    proxy.inject(Fault::ServiceUnavailable, 100,
                 "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last));
    net::HttpOptions options = rangesOnly();
    options.mergeGap = 0;
    options.maxRequest = 1; // a request a node
    OutputCapture err(2);
    std::unique_ptr<StreamedCloud> cloud = httpCloud(proxy.url("/simple.copc.laz"), options);
    ASSERT_TRUE(cloud);
    settled(*cloud);
    EXPECT_EQ(proxy.faultsLeft(), 96) << "four tries";
    EXPECT_EQ(err.text(), "vellumin: " + proxy.url("/simple.copc.laz") + ": node " + key.text() +
                              ": bytes " + std::to_string(first) + " to " +
                              std::to_string(last + 1) +
                              ": the server answered 503 Service Unavailable (4 tries)\n");
    std::set<std::string> expected = diskKeys;
    expected.erase(key.text());
    EXPECT_EQ(keysOf(*cloud), expected) << "the rest, and the nodes below it, still show";
}

// A server that stops answering (every try of a request has its connection cut) is said once,
// and its nodes wait instead of being left out as damaged; once it answers again, that is said,
// and the cloud loads whole, as from the disk.
TEST_F(StreamedCloudHttpTest, AServerThatStopsAnsweringIsSaidAndWaitedFor) {
    const std::vector<unsigned char> disk = diskPicture();
    const std::set<std::string> diskKeys = keysOf(*diskCloud_);
    FaultProxy proxy(server_->port());
    // The open passes (the head, the root page and the first node, whose colours decide the
    // cloud's), then the four tries of two requests are cut.
    proxy.inject(Fault::None, 4);
    proxy.inject(Fault::Cut, 8);
    // One worker asking for one request at a time, so that each request meets four cuts.
    net::HttpOptions options = rangesOnly();
    options.maxConnections = 1;
    options.mergeGap = options.maxRequest = uint64_t(1) << 30;
    std::string error;
    auto source = net::HttpSource::open(proxy.url("/simple.copc.laz"), options, error);
    ASSERT_TRUE(source) << error;
    auto stream =
        std::make_unique<CloudStream>(std::move(source), pointcloud::Axis::Z, 64 << 20, 1);
    stream->setRetryPause(0.2);
    OutputCapture err(2);
    std::unique_ptr<StreamedCloud> cloud = cloudOf(std::move(stream));
    const std::vector<unsigned char> remote = settled(*cloud);
    const std::string text = err.text(), url = proxy.url("/simple.copc.laz");
    const std::string stopped = "vellumin: " + url + ": the server stopped answering (";
    EXPECT_EQ(text.find(stopped), 0u) << text;
    EXPECT_EQ(text.find(stopped, 1), std::string::npos) << "said once: " << text;
    EXPECT_NE(text.find("); retrying every 0.2 s, and what it would load waits\n"),
              std::string::npos)
        << text;
    const std::string again = "vellumin: " + url + ": the server answers again\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), again.size())), again) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(proxy.faultsLeft(), 0);
    EXPECT_EQ(keysOf(*cloud), diskKeys) << "no node left out";
    EXPECT_LE(differing(remote, disk), size * size / 200);
}

TEST_F(StreamedCloudHttpTest, AFileChangedOnTheServerStopsTheLoadingAndIsNeverMixed) {
    const std::string original = readFile(localPath);
    folder_->write("changing.copc.laz", original);
    std::unique_ptr<StreamedCloud> cloud = httpCloud(server_->url("/changing.copc.laz"));
    ASSERT_TRUE(cloud);
    const size_t before = cloud->stats().requests; // the open's
    ASSERT_EQ(server_->waitForRequests("/changing.copc.laz", before).size(), before);
    // Another version: other bytes and another length, so another ETag.
    folder_->write("changing.copc.laz", original + std::string(100, '\0'));
    OutputCapture err(2);
    settled(*cloud);
    EXPECT_EQ(err.text(), "vellumin: " + server_->url("/changing.copc.laz") +
                              ": loading stopped: the file changed on the server\n");
    EXPECT_EQ(keysOf(*cloud), (std::set<std::string>{"0-0-0-0"}))
        << "the root, read at the open, and nothing after";
    const auto log = server_->waitForRequests("/changing.copc.laz", before + 1);
    for (size_t i = before; i < log.size(); ++i)
        EXPECT_EQ(log[i].status, 412) << "every request after the change is refused";
}
