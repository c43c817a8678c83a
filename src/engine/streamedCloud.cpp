// Streamed clouds: the frame's view in the file's coordinates, the buffer objects of the nodes,
// and their drawing with sprites sized to the spacing of the finest points around them.
#include "engine/streamedCloud.h"

#include "engine/cloudShaders.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "engine/viewProjection.h"
#include "pointcloud/sceneFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using pointcloud::copc::NodeKey;
using pointcloud::copc::NodePoints;
using pointcloud::copc::PointVertex;

const char* const kVertexMain =
    "// Streamed clouds: each node's points relative to its centre, in the file's units. A\n"
    "// sprite is as wide as the spacing of the finest points drawn where it lies: the node\n"
    "// gives the width of each eighth of each of its eighths.\n"
    "uniform float viewportHeight;\n"
    "uniform float halfSize;        // the node's, in its points' units\n"
    "uniform float regionWidth[64]; // in the scene's units\n"
    "uniform float pointScale;      // the sprites' scale the user chose (0, unset, counts as 1)\n"
    "// The points' attributes, as the file has them.\n"
    "attribute float intensity;\n"
    "attribute float classification;\n"
    "attribute float returns; // the return number, and 16 times the number of returns\n"
    "attribute float gpsTime; // seconds after the file's first\n"
    "\n"
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    if (hiddenByClass(classification))\n"
    "        return;\n"
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "    gl_Position = gl_ProjectionMatrix * eye;\n"
    "    gl_FrontColor = vec4(attributeColor(gl_Color.rgb, intensity, classification,\n"
    "                                        mod(returns, 16.0), gpsTime, gl_Vertex.xyz),\n"
    "                         gl_Color.a);\n"
    "    vec3 first = step(0.0, gl_Vertex.xyz);\n"
    "    vec3 second = step((first - 0.5) * halfSize, gl_Vertex.xyz);\n"
    "    float region = dot(first, vec3(8.0, 16.0, 32.0)) + dot(second, vec3(1.0, 2.0, 4.0));\n"
    "    float width = regionWidth[int(region)];\n"
    "    // An orthographic projection (its [3][3] is 1) does not shrink with depth.\n"
    "    float depth = gl_ProjectionMatrix[3][3] > 0.5 ? 1.0 : max(-eye.z, 0.001);\n"
    "    float pixels = width * gl_ProjectionMatrix[1][1] * 0.5 * viewportHeight / depth;\n"
    "    float scale = pointScale > 0.0 ? pointScale : 1.0;\n"
    "    gl_PointSize = clamp(pixels, minimumPixels, 64.0) * scale;\n"
    "}\n";

// The program's inputs for the points' attributes, pointed at the bound buffer of point
// vertices; those the program does not read are left alone.
class AttributeArrays {
public:
    explicit AttributeArrays(GLuint program) {
        for (int i = 0; i < 4; ++i) at_[i] = glGetAttribLocation(program, names_[i]);
        for (GLint at : at_)
            if (at >= 0) glEnableVertexAttribArray(GLuint(at));
    }
    void point() const {
        const GLenum types[4] = {GL_UNSIGNED_SHORT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_FLOAT};
        const size_t offsets[4] = {offsetof(PointVertex, intensity),
                                   offsetof(PointVertex, classification),
                                   offsetof(PointVertex, returns), offsetof(PointVertex, gpsTime)};
        for (int i = 0; i < 4; ++i)
            if (at_[i] >= 0)
                glVertexAttribPointer(GLuint(at_[i]), 1, types[i], GL_FALSE, sizeof(PointVertex),
                                      reinterpret_cast<const void*>(offsets[i]));
    }
    void disable() const {
        for (GLint at : at_)
            if (at >= 0) glDisableVertexAttribArray(GLuint(at));
    }

private:
    static constexpr const char* names_[4] = {"intensity", "classification", "returns", "gpsTime"};
    GLint at_[4];
};

// A software renderer keeps what it is given until it has drawn it: the frame finishes the
// points given so far after this many.
constexpr uint64_t kPointsBetweenFinishes = uint64_t(1) << 18;

void translation(double x, double y, double z, double m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1 : 0;
    m[12] = x, m[13] = y, m[14] = z;
}

// Where a file point lies in the scene.
void apply(const double m[16], const double in[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

} // namespace

StreamedCloud::StreamedCloud(std::unique_ptr<pointcloud::copc::CloudStream> stream,
                             const double fileToScene[16], uint64_t cacheBytes)
    : stream_(std::move(stream)), cacheBytes_(cacheBytes) {
    std::copy(fileToScene, fileToScene + 16, fileToScene_);
    sceneScale_ = std::sqrt(fileToScene[0] * fileToScene[0] + fileToScene[1] * fileToScene[1] +
                            fileToScene[2] * fileToScene[2]);
    name = "StreamedCloud";
    const unsigned format = stream_->head().las.format;
    coloring.bByAttributes = true;
    coloring.attributes = pointcloud::kIntensity | pointcloud::kClassification |
                          pointcloud::kReturns | pointcloud::kGpsTime |
                          (format == 7 || format == 8 ? unsigned(pointcloud::kRgb) : 0u);
    coloring.gpsLow = stream_->head().info.gpsTimeMin;
    coloring.gpsPerStep = 1;
    shaderProgramName = programName();
    vertexShaderFileName = fragmentShaderFileName = "";
    texture = "base";
    bTextured = true;
    bAlphaBlend = true;
    bUseShader = true;
    drawType = DRAW_PARTICLES;
    const pointcloud::copc::Box data =
        stream_->octree().bData ? stream_->octree().data : stream_->octree().cube(NodeKey::root());
    double centre[3], scene[3];
    data.centre(centre);
    apply(fileToScene_, centre, scene);
    location = Vector3<float>(float(scene[0]), float(scene[1]), float(scene[2]));
    radius_ = float(data.radius() * sceneScale_);
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? data.max[0] : data.min[0],
                             corner & 2 ? data.max[1] : data.min[1],
                             corner & 4 ? data.max[2] : data.min[2]};
        apply(fileToScene_, p, scene);
        sceneBox_.add(camera::Vec(scene[0], scene[1], scene[2]));
    }
    stream_->setMemoryLimit(cacheBytes_);
}

StreamedCloud::~StreamedCloud() {
    // The buffers go with the cloud, while a GL context is still current to delete them in.
    if (glContextIsCurrent())
        for (auto& entry : buffers_) glDeleteBuffers(1, &entry.second.name);
}

const char* StreamedCloud::vertexShader() {
    static const std::string source =
        std::string(ColorScheme::shaderFunctions()) +
        "const float minimumPixels = " + std::to_string(kMinimumSpritePixels) + ";\n" + kVertexMain;
    return source.c_str();
}

void StreamedCloud::setup() {
    auto found = Renderer::shaderList.find(programName());
    shaderProgram = found == Renderer::shaderList.end() ? 0 : found->second;
    if (shaderProgram == 0) console::noShader(name.c_str());
}

pointcloud::copc::NodeView StreamedCloud::view() const {
    // The frame's matrices as the actor is drawn (moved to its location), and the way from
    // the file to the actor.
    double projection[16], modelView[16], toActor[16], clip[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    translation(-location.x, -location.y, -location.z, toActor);
    multiply(toActor, fileToScene_, toActor);
    multiply(modelView, toActor, clip);
    pointcloud::copc::NodeView view;
    multiply(projection, clip, view.toClip);
    // The eye in the file's coordinates: the scene's eye moved back, turned back, scaled back.
    const double eye[3] = {Renderer::camLoc->x - fileToScene_[12],
                           Renderer::camLoc->y - fileToScene_[13],
                           Renderer::camLoc->z - fileToScene_[14]};
    const double squared = sceneScale_ * sceneScale_;
    for (int i = 0; i < 3; ++i)
        view.eye[i] = (fileToScene_[4 * i] * eye[0] + fileToScene_[4 * i + 1] * eye[1] +
                       fileToScene_[4 * i + 2] * eye[2]) /
                      squared;
    view.focal = Input::screenY / 2.0 * projection[5];
    // An orthographic projection has no perspective divide: its focal factor is the pixels a
    // scene unit spans, at any distance.
    view.bOrthographic = projection[15] == 1;
    if (view.bOrthographic) view.focal *= sceneScale_;
    return view;
}

void StreamedCloud::drawParticles() {
    drawMarkerCube();
    ++frameNumber_;
    stream_->setMemoryLimit(cacheBytes_, bufferBytes_);
    pointcloud::copc::ChoiceLimits limits;
    limits.maxPoints = budgetShare;
    stream_->frame(view(), limits, frame_);
    reportProblems();
    reportCache();
    const std::vector<size_t> shown = drawable();
    dropUnwantedBuffers();
    drawNodes(shown);
}

std::vector<size_t> StreamedCloud::drawable() {
    std::vector<size_t> shown;
    std::vector<char> bShown(frame_.nodes.size(), 0);
    uint64_t uploaded = 0;
    pending_ = 0;
    for (size_t i = 0; i < frame_.nodes.size(); ++i) {
        const int parent = frame_.parents[i];
        if (parent >= 0 && !bShown[size_t(parent)]) continue;
        if (!bufferFor(*frame_.nodes[i], uploaded)) {
            ++pending_;
            continue;
        }
        bShown[i] = 1;
        shown.push_back(i);
    }
    // The frame's order (most wanted first) chose what is handed over first; the drawing goes by
    // level, then place, so that the picture does not depend on it.
    std::sort(shown.begin(), shown.end(), [&](size_t a, size_t b) {
        return pointcloud::copc::drawnBefore(frame_.nodes[a]->key, frame_.nodes[b]->key);
    });
    return shown;
}

StreamedCloud::Buffer* StreamedCloud::bufferFor(const NodePoints& points, uint64_t& uploaded) {
    auto found = buffers_.find(points.key);
    if (found != buffers_.end()) {
        found->second.frame = frameNumber_;
        return &found->second;
    }
    const uint64_t bytes = points.vertices.size() * sizeof(PointVertex);
    if (uploaded > 0 && uploaded + bytes > kUploadBytesPerFrame) return nullptr;
    Buffer buffer;
    glGenBuffers(1, &buffer.name);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), points.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    buffer.count = GLsizei(points.vertices.size());
    buffer.bytes = bytes;
    buffer.frame = frameNumber_;
    uploaded += bytes;
    bufferBytes_ += bytes;
    return &(buffers_[points.key] = buffer);
}

void StreamedCloud::dropUnwantedBuffers() {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second.frame == frameNumber_) {
            ++it;
            continue;
        }
        glDeleteBuffers(1, &it->second.name);
        bufferBytes_ -= it->second.bytes;
        it = buffers_.erase(it);
    }
}

void StreamedCloud::drawNodes(const std::vector<size_t>& shown) {
    drawn_.clear();
    pointsDrawn_ = 0;
    const GLint height = glGetUniformLocation(shaderProgram, "viewportHeight");
    const GLint halfSize = glGetUniformLocation(shaderProgram, "halfSize");
    const GLint widths = glGetUniformLocation(shaderProgram, "regionWidth");
    if (height >= 0) glUniform1f(height, float(Input::screenY));
    const GLint chosenSize = glGetUniformLocation(shaderProgram, "pointScale");
    if (chosenSize >= 0)
        glUniform1f(chosenSize, Input::controller ? Input::controller->pointSize() : 1.0f);
    Renderer::colorScheme.applyUniforms(shaderProgram, coloring);
    const GLint elevationMap = glGetUniformLocation(shaderProgram, "elevationMap");
    const AttributeArrays attributes(shaderProgram);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const Widths spriteWidth = spriteWidths(shown);
    uint64_t sinceFinish = 0;
    for (size_t i : shown) {
        const NodePoints& points = *frame_.nodes[i];
        const Buffer& buffer = buffers_[points.key];
        DrawnNode node;
        node.points = frame_.nodes[i];
        node.spriteWidth = spriteWidth.at(points.key);
        double toScene[16], fromOrigin[16];
        translation(points.origin[0], points.origin[1], points.origin[2], fromOrigin);
        multiply(fileToScene_, fromOrigin, toScene);
        translation(-location.x, -location.y, -location.z, fromOrigin);
        multiply(fromOrigin, toScene, node.toActor);
        float regions[64];
        regionWidths(points.key, spriteWidth, regions);
        if (halfSize >= 0)
            glUniform1f(halfSize,
                        float(stream_->octree().halfSize / std::ldexp(1.0, points.key.level)));
        if (widths >= 0) glUniform1fv(widths, 64, regions);
        glPushMatrix();
        glMultMatrixd(node.toActor);
        glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
        glVertexPointer(3, GL_FLOAT, sizeof(PointVertex),
                        reinterpret_cast<const void*>(offsetof(PointVertex, position)));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PointVertex),
                       reinterpret_cast<const void*>(offsetof(PointVertex, color)));
        attributes.point();
        // A point's elevation is its z in the file: its node's centre's and its own.
        if (elevationMap >= 0) glUniform4f(elevationMap, 0, 0, 1, float(points.origin[2]));
        if (sinceFinish > kPointsBetweenFinishes) {
            glFinish();
            sinceFinish = 0;
        }
        glDrawArrays(GL_POINTS, 0, buffer.count);
        glPopMatrix();
        sinceFinish += uint64_t(buffer.count);
        pointsDrawn_ += uint64_t(buffer.count);
        drawn_.push_back(std::move(node));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    attributes.disable();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_POINT_SPRITE);
}

StreamedCloud::Widths StreamedCloud::spriteWidths(const std::vector<size_t>& shown) const {
    // Points per unit of surface, summed down the nodes drawn: a node's points fill in where
    // those above it left room, so their densities add up. Each node's own as its points'
    // neighbours measure it (slopes, gaps and scan lines included), as the spacing of a file
    // read whole is measured; else its points spread over the two widest sides of its box.
    std::vector<double> density(frame_.nodes.size(), 0);
    Widths widths;
    for (size_t i : shown) {
        const NodePoints& points = *frame_.nodes[i];
        double own = points.surfaceDensity;
        if (own <= 0) {
            const pointcloud::copc::Box box = stream_->octree().box(points.key);
            double sides[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1],
                               box.max[2] - box.min[2]};
            std::sort(sides, sides + 3);
            own = double(points.vertices.size()) / std::max(sides[1] * sides[2], 1e-300);
        }
        const int parent = frame_.parents[i];
        density[i] = own + (parent >= 0 ? density[size_t(parent)] : 0);
        // Each point has 1/density of the surface, a square of side 1/sqrt(density): the
        // surface spacing the sprites of files read whole are sized by.
        widths[points.key] = density[i] > 0 ? float(pointcloud::spriteWidthPerSurfaceSpacing /
                                                    std::sqrt(density[i]) * sceneScale_)
                                            : 0;
    }
    return widths;
}

void StreamedCloud::regionWidths(const NodeKey& key, const Widths& drawn, float widths[64]) {
    const float own = drawn.at(key);
    for (int first = 0; first < 8; ++first) {
        auto child = drawn.find(key.child(first));
        for (int second = 0; second < 8; ++second) {
            auto grandchild =
                child == drawn.end() ? drawn.end() : drawn.find(key.child(first).child(second));
            widths[8 * first + second] = grandchild != drawn.end() ? grandchild->second
                                         : child != drawn.end()    ? child->second
                                                                   : own;
        }
    }
}

void StreamedCloud::reportCache() {
    const std::string key = stream_->name() + ": cache";
    if (!frame_.bCacheFull) {
        Renderer::faults.withdraw(key);
        return;
    }
    const uint64_t megabyte = uint64_t(1) << 20;
    const uint64_t needed = (frame_.neededBytes + megabyte - 1) / megabyte;
    Renderer::faults.fault(key, stream_->name() + ": cache full: the view needs " +
                                    std::to_string(needed) + " MB, --cache is " +
                                    std::to_string(stream_->memoryLimit() / megabyte) + " MB");
}

void StreamedCloud::reportProblems() {
    const std::vector<std::string> problems = stream_->takeProblems();
    if (problems.empty()) return;
    std::fflush(stdout);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "vellumin: %s: %s\n", stream_->name().c_str(), problem.c_str());
    problems_ += problems.size();
    Renderer::faults.show(stream_->name() + ": problems",
                          stream_->name() + ": " + std::to_string(problems_) +
                              (problems_ == 1 ? " problem" : " problems") +
                              " with nodes or pages, on standard error");
}
