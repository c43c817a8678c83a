// A COPC file streamed by view, as an actor: every frame its stream chooses the nodes the view
// wants and loads them on worker threads; the actor hands each node's points to a buffer object
// of its own (a few a frame, so that no frame stalls) and draws them as point sprites, each
// sized to the spacing of the finest points drawn around it.
#pragma once

#include "engine/actor.h"
#include "engine/camera.h"
#include "pointcloud/copc/cloudStream.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

class StreamedCloud : public Actor {
public:
    // The cloud of `stream`, whose file coordinates `fileToScene` (4 x 4, column-major, a
    // turn, a uniform scale and a move) takes to the scene. It stands at the centre of its
    // points. `cacheBytes` bounds its memory: the stream's cache and its buffer objects.
    StreamedCloud(std::unique_ptr<pointcloud::copc::CloudStream> stream,
                  const double fileToScene[16], uint64_t cacheBytes);
    ~StreamedCloud() override;

    // Takes the program "streamedCloud", which the loader built.
    void setup() override;
    void drawParticles() override;

    // The program the cloud draws with, "streamedCloud": this vertex shader and the particles'
    // fragment shader.
    static const char* programName() { return "streamedCloud"; }
    static const char* vertexShader();

    // The point budget: all the file's points, the radius of the sphere around them in the
    // scene (centred on the actor), and the points a frame may draw (set every frame).
    uint64_t pointCount() const { return stream_->head().las.count; }
    float radius() const { return radius_; }
    // The box around its points in the scene (the file's data box, turned and framed).
    const camera::Box& sceneBox() const { return sceneBox_; }
    uint64_t budgetShare = std::numeric_limits<uint64_t>::max();
    // How the colour scheme reads the cloud's points: every attribute of a COPC file's points,
    // GPS times as seconds after the file's first.
    CloudColoring coloring;

    // A node drawn by the last frame, for measuring: its points, and the matrix from their
    // coordinates to the actor's. drawnNodes() lists them in the order they were drawn.
    struct DrawnNode {
        std::shared_ptr<const pointcloud::copc::NodePoints> points;
        double toActor[16];
        float spriteWidth = 0; // of the node's points where it is the finest drawn, scene units
    };
    const std::vector<DrawnNode>& drawnNodes() const { return drawn_; }

    // What the last frame did, and what is still to come.
    uint64_t pointsDrawn() const { return pointsDrawn_; }
    size_t loading() const { return frame_.missing; }
    bool settled() const { return frame_.bSettled && pending_ == 0; }
    // The cache's size, not the point budget, cut the last frame's choice.
    bool cacheFull() const { return frame_.bCacheFull; }
    uint64_t bufferBytes() const { return bufferBytes_; }
    pointcloud::copc::StreamStats stats() const { return stream_->stats(); }

    // Bytes handed to buffer objects in one frame at most (a node larger than that goes alone).
    // Measured (stream_bench): a buffer in memory the process has not used before costs the
    // software driver 5 to 7 ms a MiB on a virtual machine, where first touching a page is
    // dear; memory used before, 0.1 ms. So a frame spends at most about one frame at 30 a
    // second on it, and at that rate the cap (175,000 points a frame, 5 M a second) still takes
    // nodes faster than two cores decode them (2.5 M points a second).
    static constexpr uint64_t kUploadBytesPerFrame = uint64_t(4) << 20;

private:
    struct Buffer {
        GLuint name = 0;
        GLsizei count = 0;
        uint64_t bytes = 0;
        uint64_t frame = 0; // the last frame that wanted it
    };

    pointcloud::copc::NodeView view() const;
    // Which of the frame's nodes can be drawn: in a buffer (handed over now if the frame's cap
    // allows, most wanted first) and with their parent drawn; in the order they are drawn in, by
    // level, then place (pointcloud::copc::drawnBefore), parents before their children.
    std::vector<size_t> drawable();
    Buffer* bufferFor(const pointcloud::copc::NodePoints& points, uint64_t& uploaded);
    void dropUnwantedBuffers();
    void drawNodes(const std::vector<size_t>& shown);
    // The sprite width of each node drawn, in scene units.
    using Widths =
        std::unordered_map<pointcloud::copc::NodeKey, float, pointcloud::copc::NodeKeyHash>;
    // The widths that close the surface where each node is the finest drawn: the points of the
    // node and of the nodes above it lie as far apart as their joint density says.
    Widths spriteWidths(const std::vector<size_t>& shown) const;
    // The sprite widths of the 64 parts (an eighth of an eighth) of a node: that of the finest
    // of the node, its children and grandchildren drawn over each part.
    static void regionWidths(const pointcloud::copc::NodeKey& key, const Widths& drawn,
                             float widths[64]);
    // Prints the stream's problems, each once, and counts them in the overlay.
    void reportProblems();
    // Says once that the cache is too small for the view, and shows it while it is.
    void reportCache();

    std::unique_ptr<pointcloud::copc::CloudStream> stream_;
    double fileToScene_[16];
    double sceneScale_ = 1;
    float radius_ = 0;
    camera::Box sceneBox_;
    uint64_t cacheBytes_;
    pointcloud::copc::StreamFrame frame_;
    std::unordered_map<pointcloud::copc::NodeKey, Buffer, pointcloud::copc::NodeKeyHash> buffers_;
    std::vector<DrawnNode> drawn_;
    uint64_t bufferBytes_ = 0;
    uint64_t pointsDrawn_ = 0;
    uint64_t frameNumber_ = 0;
    size_t pending_ = 0;  // nodes of the frame waiting for their buffer
    size_t problems_ = 0; // lines printed about nodes and pages left out
};
