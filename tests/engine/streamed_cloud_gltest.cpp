// A streamed cloud on a real GL context: with the camera still, frame after frame, its picture
// converges to the picture of all the file's points in view, drawn whole; and the nodes it
// draws, each from its own buffer object, hold exactly those points.
#include "engine/streamedCloud.h"

#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/shaderProgram.h"
#include "gltest.h"
#include "pointcloud/readers.h"
#include "sceneState.h"
#include "testutil.h"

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
        // The file's points, turned z up and framed as a direct open frames them.
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloudFile(folder + "/simple.las", cloud, error)) << error;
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

    std::unique_ptr<StreamedCloud> streamed() {
        std::string error;
        auto source = base::openFileSource(folder + "/simple.copc.laz", error);
        EXPECT_TRUE(source) << error;
        auto stream = std::make_unique<pointcloud::copc::CloudStream>(
            std::move(source), pointcloud::Axis::Z, 64 << 20);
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

} // namespace
