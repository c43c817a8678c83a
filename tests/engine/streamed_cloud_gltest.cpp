// A streamed cloud on a real GL context: with the camera still, frame after frame, its picture
// converges to the picture of all the file's points in view, drawn whole; and the nodes it
// draws, each from its own buffer object, hold exactly those points.
#include "engine/streamedCloud.h"

#include "engine/cloudShaders.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/shaderProgram.h"
#include "gltest.h"
#include "madeUpScan.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/pointRecord14.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/spacing.h"
#include "sceneState.h"
#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

const std::string folder = VELLUMIN_LAZ_DATA_DIR;

// Every point a square of three pixels in its exact colour.
const char* const kDotVert = "void main()\n{\n    gl_Position = ftransform();\n"
                             "    gl_FrontColor = gl_Color;\n    gl_PointSize = 3.0;\n}\n";
const char* const kDotFrag = "void main()\n{\n    gl_FragColor = gl_Color;\n}\n";

class StreamedCloudTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Control::bRunning = true; // no marker cube
        Input::screenX = Input::screenY = size;
        Renderer::camLoc = &eye_;
        Renderer::camLook = &target_;
        const GLuint dot = buildProgram(kDotVert, kDotFrag);
        Renderer::shaderList[StreamedCloud::programName()] = dot;
        Renderer::shaderList["dot"] = dot;
        load(folder + "/simple.las");
    }
    // The file's points read whole into `whole_`, turned z up and framed as a direct open frames
    // them.
    void load(const std::string& path) {
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloudFile(path, cloud, error)) << error;
        pointcloud::turnUp(cloud.points, pointcloud::Axis::Z);
        const pointcloud::Bounds bounds = pointcloud::boundsOf(cloud.points);
        framing_ = pointcloud::frameFor(bounds);
        framing_.apply(cloud.points);
        // The eye keeps its place over the cloud however much the framing grew it to fill the
        // window: its offset from the centre grows with the cloud, so the picture is the same.
        double halfDiagonal = 0;
        for (int k = 0; k < 3; ++k)
            halfDiagonal += std::pow((bounds.max[k] - bounds.min[k]) / 2, 2);
        const double growth = framing_.scale * std::sqrt(halfDiagonal) / pointcloud::frameRadius;
        eye_ = target_ + (eye_ - target_) * float(growth);
        points_ = cloud.points;
        whole_.particles.clear();
        for (const pointcloud::Point& p : cloud.points)
            whole_.particles.push_back({Vector4<float>(float(p.x), float(p.y), float(p.z), 1),
                                        Vector4<float>(p.r, p.g, p.b, 1), 0});
        whole_.shaderProgramName = "dot";
        whole_.bTextured = whole_.bAlphaBlend = false;
        {
            OutputCapture quiet;
            whole_.setup();
        }
    }
    void TearDown() override {
        resetSceneState();
        GlTest::TearDown();
    }

    // The cloud of the file, its nodes loaded by `threads` workers (0: one a core).
    std::unique_ptr<StreamedCloud> streamed(const std::string& path = folder + "/simple.copc.laz",
                                            unsigned threads = 0) {
        std::string error;
        auto source = base::openFileSource(path, error);
        EXPECT_TRUE(source) << error;
        auto stream = std::make_unique<pointcloud::copc::CloudStream>(
            std::move(source), pointcloud::Axis::Z, 64 << 20, threads);
        double fileToScene[16];
        pointcloud::sceneMatrix(pointcloud::Axis::Z, framing_, fileToScene);
        auto cloud = std::make_unique<StreamedCloud>(std::move(stream), fileToScene, 64 << 20);
        cloud->bTextured = cloud->bAlphaBlend = false;
        OutputCapture quiet;
        cloud->setup();
        return cloud;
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

    static int lit(const std::vector<unsigned char>& p) {
        int count = 0;
        for (size_t i = 0; i < p.size(); i += 4) count += p[i] || p[i + 1] || p[i + 2];
        return count;
    }

    pointcloud::Framing framing_;
    std::vector<pointcloud::Point> points_; // as framed
    ParticleSystem whole_;
    // Above the middle of the cloud, beyond the near plane at 1.
    Vector3<float> eye_{6.4f, 6.2f, 0.3f};
    Vector3<float> target_{6.4f, 4.8f, 0};
};

TEST_F(StreamedCloudTest, AStillCameraConvergesToThePictureOfAllThePoints) {
    // Nodes are refined for a window of this height: those in view down to the finest.
    Input::screenY = 512;
    std::unique_ptr<StreamedCloud> cloud = streamed();
    const std::vector<unsigned char> first = picture(*cloud);
    EXPECT_EQ(cloud->drawnNodes().size(), 1u) << "the root, read when the file opened";
    std::vector<unsigned char> last = first;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cloud->settled() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        last = picture(*cloud);
    }
    ASSERT_TRUE(cloud->settled()) << "not refined within 30 s";
    last = picture(*cloud);
    const std::vector<unsigned char> all = picture(whole_);
    EXPECT_GT(cloud->drawnNodes().size(), 8u);
    EXPECT_LT(lit(first), lit(all) / 2) << "the first frame has the root's points only";
    EXPECT_GT(lit(all), size * size / 20);
    // The same pixels lit; where points overlap, the one drawn last may differ.
    int litDiffer = 0, colourDiffer = 0;
    for (size_t i = 0; i < all.size(); i += 4) {
        const bool a = all[i] || all[i + 1] || all[i + 2];
        const bool b = last[i] || last[i + 1] || last[i + 2];
        litDiffer += a != b;
        if (a && b)
            for (int c = 0; c < 3; ++c) colourDiffer += std::abs(all[i + c] - last[i + c]) > 2;
    }
    EXPECT_EQ(litDiffer, 0);
    EXPECT_LT(colourDiffer, lit(all) / 50);
}

TEST_F(StreamedCloudTest, DrawnNodesHoldThePointsOfTheFileInItsCoordinates) {
    std::unique_ptr<StreamedCloud> cloud = streamed();
    // The whole cloud in view, in a window tall enough that every node is wanted.
    eye_ = Vector3<float>(6.4f, 11, 0.5f);
    Input::screenY = 4096;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        picture(*cloud);
    } while (!cloud->settled() && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(cloud->settled());
    size_t points = 0;
    for (const StreamedCloud::DrawnNode& node : cloud->drawnNodes()) {
        points += node.points->vertices.size();
        // Node coordinates to the actor's, then to the scene: the framing of the file's point.
        const pointcloud::copc::PointVertex& v = node.points->vertices.front();
        const double file[3] = {node.points->origin[0] + v.position[0],
                                node.points->origin[1] + v.position[1],
                                node.points->origin[2] + v.position[2]};
        double scene[3];
        for (int r = 0; r < 3; ++r)
            scene[r] = node.toActor[r] * v.position[0] + node.toActor[4 + r] * v.position[1] +
                       node.toActor[8 + r] * v.position[2] + node.toActor[12 + r];
        std::vector<pointcloud::Point> expected(1);
        expected[0].x = file[0], expected[0].y = file[1], expected[0].z = file[2];
        pointcloud::turnUp(expected, pointcloud::Axis::Z);
        framing_.apply(expected);
        EXPECT_NEAR(scene[0] + cloud->location.x, expected[0].x, 1e-5);
        EXPECT_NEAR(scene[1] + cloud->location.y, expected[0].y, 1e-5);
        EXPECT_NEAR(scene[2] + cloud->location.z, expected[0].z, 1e-5);
    }
    EXPECT_EQ(cloud->drawnNodes().size(), 65u);
    EXPECT_EQ(points, 1065u);
    EXPECT_EQ(cloud->bufferBytes(), 1065u * sizeof(pointcloud::copc::PointVertex));
}

// Nodes are drawn by level, then by place along x, y and z, in every frame: while they arrive
// (one worker or several) and at rest, wherever the eye stands, which changes the order the
// nodes are wanted and so chosen and loaded in. At rest every view draws the same sequence.
TEST_F(StreamedCloudTest, NodesAreDrawnByLevelThenPlaceWhateverOrderTheyCameIn) {
    const struct {
        const char* name;
        unsigned threads;
        Vector3<float> eye;
    } cases[] = {
        {"one worker, eye over the low corner", 1, {3.4f, 11, -2.5f}},
        {"one worker, eye over the high corner", 1, {9.4f, 11, 3.5f}},
        {"four workers, eye over the low corner", 4, {3.4f, 11, -2.5f}},
        {"four workers, eye over the high corner", 4, {9.4f, 11, 3.5f}},
    };
    // Every node is wanted in a window this tall.
    Input::screenY = 4096;
    std::vector<pointcloud::copc::NodeKey> atRest;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eye_ = c.eye;
        std::unique_ptr<StreamedCloud> cloud = streamed(folder + "/simple.copc.laz", c.threads);
        int unordered = 0, frames = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<pointcloud::copc::NodeKey> keys;
        do {
            picture(*cloud);
            keys.clear();
            for (const StreamedCloud::DrawnNode& node : cloud->drawnNodes())
                keys.push_back(node.points->key);
            unordered += !std::is_sorted(keys.begin(), keys.end(), pointcloud::copc::drawnBefore);
            ++frames;
        } while (!cloud->settled() && std::chrono::steady_clock::now() < end);
        ASSERT_TRUE(cloud->settled()) << "not refined within 30 s";
        EXPECT_EQ(unordered, 0) << "of " << frames << " frames";
        ASSERT_EQ(keys.size(), 65u);
        if (atRest.empty()) atRest = keys;
        EXPECT_TRUE(keys == atRest) << "the same nodes in the same order";
    }
}

// A made-up survey of one surface: a jittered grid of `side` by `side` points `step` metres
// apart over gentle waves, coloured by place, as records of point format 7.
std::vector<uint8_t> surfaceRecords(const pointcloud::LasWriteOptions& options, int side,
                                    double step) {
    madeup::Random random(5);
    const size_t length = pointcloud::record14Length(options.pointFormat);
    std::vector<uint8_t> records(size_t(side) * side * length);
    for (int i = 0; i < side * side; ++i) {
        const double x = (i % side + 0.3 * random.next()) * step,
                     y = (i / side + 0.3 * random.next()) * step;
        const double p[3] = {options.quantizer.offset[0] + x, options.quantizer.offset[1] + y,
                             4 * std::sin(x / 17) * std::cos(y / 13)};
        int32_t xyz[3];
        EXPECT_TRUE(options.quantizer.quantize(p, xyz));
        pointcloud::PointAttributes a;
        a.gpsTime = i;
        a.red = uint16_t(20000 + 40000 * x / (side * step));
        a.green = uint16_t(20000 + 40000 * y / (side * step));
        a.blue = 30000;
        pointcloud::packRecord14(options.pointFormat, xyz, a, records.data() + size_t(i) * length);
    }
    return records;
}

// With the viewer's own sprites (sized by the points' spacing, opaque with a soft rim), a
// streamed scan at rest looks as the same points read whole: its sprites come out as wide
// (nodes partly empty and nodes above nodes included), and which points are drawn first
// (coarse nodes before fine, or the file's order) leaves no dim specks where sprites overlap.
TEST_F(StreamedCloudTest, AtRestItsSpritesAreThoseOfThePointsReadWhole) {
    ScratchFolder scratch;
    {
        const pointcloud::LasWriteOptions options = madeup::optionsFor(7);
        const std::vector<uint8_t> records = surfaceRecords(options, 300, 0.3);
        pointcloud::copc::CopcOptions copcOptions;
        copcOptions.maxLeafPoints = 5000; // an octree of several levels
        pointcloud::copc::CopcWriter writer("scan.copc.laz", options, copcOptions);
        writer.add(records.data(), records.size() / pointcloud::record14Length(7));
        ASSERT_GE(writer.finish().depth, 2);
    }
    const std::string path = scratch.path() + "/scan.copc.laz";
    load(path);
    Renderer::textureList["base"] = whiteTexture();
    const double width =
        pointcloud::measureSpacing(points_).surface * pointcloud::spriteWidthPerSurfaceSpacing;
    Renderer::shaderList["cloud"] = buildProgram(
        cloudSpriteVertexShader(width, kMinimumSpritePixels).c_str(), cloudSpriteFragmentShader());
    Renderer::shaderList[StreamedCloud::programName()] =
        buildProgram(StreamedCloud::vertexShader(), cloudSpriteFragmentShader());
    whole_.shaderProgramName = "cloud";
    whole_.texture = "base";
    whole_.bTextured = whole_.bAlphaBlend = true;
    {
        OutputCapture quiet;
        whole_.setup();
    }
    std::unique_ptr<StreamedCloud> cloud = streamed(path);
    cloud->bTextured = cloud->bAlphaBlend = true;
    // Looking down on the survey at a slant from near enough that every node in view is
    // wanted and the sprites are a few pixels wide.
    const pointcloud::Bounds bounds = pointcloud::boundsOf(points_);
    const Vector3<float> low(float(bounds.min[0]), float(bounds.min[1]), float(bounds.min[2]));
    const Vector3<float> high(float(bounds.max[0]), float(bounds.max[1]), float(bounds.max[2]));
    target_ = (low + high) * 0.5f;
    eye_ = target_ + Vector3<float>(0.1f, 1, 0.8f) * ((high - low).length() * 0.2f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        picture(*cloud);
    } while (!cloud->settled() && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(cloud->settled());
    EXPECT_GT(cloud->drawnNodes().size(), 8u);
    const std::vector<unsigned char> streamedPicture = picture(*cloud);
    const std::vector<unsigned char> wholePicture = picture(whole_);
    const auto isLit = [](const std::vector<unsigned char>& p, size_t i) {
        return std::max({p[i], p[i + 1], p[i + 2]}) >= 32;
    };
    int litInEither = 0, litInOne = 0;
    for (size_t i = 0; i < wholePicture.size(); i += 4) {
        const bool a = isLit(streamedPicture, i), b = isLit(wholePicture, i);
        litInEither += a || b;
        litInOne += a != b;
    }
    EXPECT_GT(litInEither, size * size / 4);
    EXPECT_LT(litInOne, litInEither / 100) << "of " << litInEither << " lit in either";
    // Where all the file's points are drawn (at its leaves), the sprites are about as wide as
    // the whole file's.
    std::string error;
    const pointcloud::copc::CloudStream file(base::openFileSource(path, error), pointcloud::Axis::Z,
                                             64 << 20);
    int leaves = 0;
    for (const StreamedCloud::DrawnNode& node : cloud->drawnNodes()) {
        bool bLeaf = true;
        for (int octant = 0; octant < 8; ++octant)
            bLeaf = bLeaf && !file.hierarchy().find(node.points->key.child(octant));
        if (!bLeaf) continue;
        ++leaves;
        EXPECT_NEAR(node.spriteWidth, width, 0.15 * width) << node.points->key.text();
    }
    EXPECT_GT(leaves, 4);
}

} // namespace
