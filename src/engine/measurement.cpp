// Picking points by projecting every particle of the visible clouds, on all cores, and showing
// the measurement.
#include "engine/measurement.h"

#include "base/cores.h"
#include "engine/gl.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/streamedCloud.h"
#include "pointcloud/packedAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace {} // namespace

// Points to pick from: `count` positions `stride` floats apart, and the matrices from their
// coordinates to clip coordinates and to the scene's.
struct Measurement::PointSet {
    const Actor* actor = nullptr;
    const float* positions = nullptr;
    size_t count = 0, stride = 0;
    double toClip[16], toScene[16];
    double toEye[16]; // for the points' depths, in perspective and orthographic views alike
    // Where the points' own coordinates lie in their file (a streamed node's centre); null
    // when the file's coordinates come from the cloud's framing.
    const double* fileOrigin = nullptr;
    // Whether the point at an index is of a hidden class, which is neither drawn nor picked;
    // empty when the set's points have no classes.
    std::function<bool(size_t)> bHidden;
};

namespace {

using PointSet = Measurement::PointSet;

// A point within the pick radius: its distance from the pointer and its depth.
struct Candidate {
    const PointSet* set = nullptr;
    size_t index = 0;
    float distance = 0; // squared, in pixels
    float depth = 0;
};

// The points of [begin, end) of a set within `radius` pixels of (x, y): clip = M p, and a
// point is near when |clip.x - ndcX clip.w| <= rx clip.w and the same for y, without dividing.
void collect(const PointSet& set, const ViewProjection& view, double x, double y, double radius,
             size_t begin, size_t end, std::vector<Candidate>& found) {
    float m[16], e[4];
    for (int i = 0; i < 16; ++i) m[i] = float(set.toClip[i]);
    for (int i = 0; i < 4; ++i) e[i] = float(-set.toEye[i * 4 + 2]);
    const float ndcX = float(x / view.width() * 2 - 1), ndcY = float(1 - y / view.height() * 2);
    const float rx = float(radius / view.width() * 2), ry = float(radius / view.height() * 2);
    const float nearClip = float(view.nearClip());
    for (size_t i = begin; i < end; ++i) {
        const float* p = set.positions + i * set.stride;
        const float px = p[0], py = p[1], pz = p[2];
        const float depth = e[0] * px + e[1] * py + e[2] * pz + e[3];
        if (depth < nearClip) continue;
        const float w = m[3] * px + m[7] * py + m[11] * pz + m[15];
        const float cx = m[0] * px + m[4] * py + m[8] * pz + m[12] - ndcX * w;
        if (std::fabs(cx) > rx * w) continue;
        const float cy = m[1] * px + m[5] * py + m[9] * pz + m[13] - ndcY * w;
        if (std::fabs(cy) > ry * w) continue;
        const float dx = cx / w / rx * float(radius), dy = cy / w / ry * float(radius);
        const float distance = dx * dx + dy * dy;
        if (distance <= float(radius * radius) && !(set.bHidden && set.bHidden(i)))
            found.push_back({&set, i, distance, depth});
    }
}

// The sets of the visible clouds: each particle system whole, each node a streamed cloud drew.
std::vector<PointSet> pointSets(const std::vector<ParticleSystem*>& systems,
                                const std::vector<StreamedCloud*>& streams,
                                const ViewProjection& view) {
    std::vector<PointSet> sets;
    for (const ParticleSystem* system : systems) {
        if (system->particles.empty()) continue;
        PointSet set;
        set.actor = system;
        set.positions = &system->particles[0].location.x;
        // The points drawn: while the point budget draws only the first ones, those.
        set.count = std::min(system->particles.size(), system->drawCount);
        set.stride = sizeof(ParticleSystem::Particle) / sizeof(float);
        if (system->coloring.attributes & pointcloud::kClassification)
            set.bHidden = [system](size_t i) {
                return !Renderer::colorScheme.isShown(
                    pointcloud::unpackAttributes(system->particles[i]).classification);
            };
        view.actorToClip(*system, set.toClip);
        view.actorToEye(*system, set.toEye);
        ViewProjection::actorToWorld(*system, set.toScene);
        sets.push_back(set);
    }
    for (const StreamedCloud* stream : streams)
        for (const StreamedCloud::DrawnNode& node : stream->drawnNodes()) {
            if (node.points->vertices.empty()) continue;
            PointSet set;
            set.actor = stream;
            set.positions = node.points->vertices[0].position;
            set.count = node.points->vertices.size();
            set.stride = sizeof(pointcloud::copc::PointVertex) / sizeof(float);
            double actorClip[16], actorScene[16], actorEye[16];
            view.actorToClip(*stream, actorClip);
            view.actorToEye(*stream, actorEye);
            ViewProjection::actorToWorld(*stream, actorScene);
            multiply(actorClip, node.toActor, set.toClip);
            multiply(actorEye, node.toActor, set.toEye);
            multiply(actorScene, node.toActor, set.toScene);
            set.fileOrigin = node.points->origin;
            const auto* vertices = &node.points->vertices;
            set.bHidden = [vertices](size_t i) {
                return !Renderer::colorScheme.isShown((*vertices)[i].classification);
            };
            sets.push_back(set);
        }
    return sets;
}

// Of the candidates, one of the front-most: the nearest to the pointer among those within a
// hundredth of the front-most depth.
const Candidate* choose(const std::vector<Candidate>& candidates) {
    if (candidates.empty()) return nullptr;
    float front = candidates[0].depth;
    for (const Candidate& c : candidates) front = std::min(front, c.depth);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (c.depth > front * 1.01f) continue;
        if (!best || c.distance < best->distance ||
            (c.distance == best->distance && c.depth < best->depth))
            best = &c;
    }
    return best;
}

std::string threeDecimals(double value) {
    if (std::fabs(value) < 0.0005) value = 0; // no "-0.000"
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void drawMarker(double x, double y) {
    const float size = 5;
    glBegin(GL_LINE_LOOP);
    glVertex2f(float(x) - size, float(y));
    glVertex2f(float(x), float(y) - size);
    glVertex2f(float(x) + size, float(y));
    glVertex2f(float(x), float(y) + size);
    glEnd();
}

} // namespace

void Measurement::setFramings(const std::vector<scene::CloudFraming>& framings) {
    framings_.clear();
    for (const scene::CloudFraming& framing : framings)
        framings_.emplace(framing.name, framing); // the first of a name counts
}

std::optional<Measurement::PickedPoint>
Measurement::pick(const std::vector<ParticleSystem*>& systems,
                  const std::vector<StreamedCloud*>& streams, const ViewProjection& view, double x,
                  double y) const {
    const unsigned threads = std::min(8u, base::usableCores());
    std::vector<std::vector<Candidate>> found(threads);
    const std::vector<PointSet> sets = pointSets(systems, streams, view);
    for (const PointSet& set : sets) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            const size_t begin = set.count * t / threads, end = set.count * (t + 1) / threads;
            workers.emplace_back([&, t, begin, end] {
                collect(set, view, x, y, kPickRadius, begin, end, found[t]);
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
    std::vector<Candidate> all;
    for (const auto& part : found) all.insert(all.end(), part.begin(), part.end());
    const Candidate* best = choose(all);
    if (!best) return std::nullopt;
    return pickedPoint(*best->set, best->index);
}

Measurement::PickedPoint Measurement::pickedPoint(const PointSet& set, size_t index) const {
    PickedPoint point;
    point.system = set.actor;
    const float* p = set.positions + index * set.stride;
    const double local[3] = {p[0], p[1], p[2]};
    double world[3];
    for (int r = 0; r < 3; ++r)
        world[r] = set.toScene[r] * local[0] + set.toScene[4 + r] * local[1] +
                   set.toScene[8 + r] * local[2] + set.toScene[12 + r];
    point.scene = Vector3<double>(world[0], world[1], world[2]);
    point.shown = point.scene;
    if (set.fileOrigin) {
        point.shown = Vector3<double>(set.fileOrigin[0] + local[0], set.fileOrigin[1] + local[1],
                                      set.fileOrigin[2] + local[2]);
        point.bFileCoordinates = true;
        return point;
    }
    auto framing = framings_.find(set.actor->name);
    if (framing != framings_.end()) {
        double file[3];
        framing->second.toFile(world, file);
        point.shown = Vector3<double>(file[0], file[1], file[2]);
        point.bFileCoordinates = true;
    }
    return point;
}

void Measurement::click(const std::vector<ParticleSystem*>& systems,
                        const std::vector<StreamedCloud*>& streams, const ViewProjection& view,
                        int x, int y) {
    const std::optional<PickedPoint> point = pick(systems, streams, view, x, y);
    if (!point) return;
    if (points_.size() == 2) points_.clear();
    points_.push_back(*point);
    std::printf("%s\n", pointText(*point).c_str());
    if (points_.size() == 2) std::printf("%s\n", distanceText(distance()).c_str());
    std::fflush(stdout);
}

void Measurement::forget(const Actor* system) {
    for (const PickedPoint& point : points_)
        if (point.system == system) {
            clear();
            return;
        }
}

double Measurement::distance() const {
    if (points_.size() < 2) return 0;
    // In the files' units when both points have them, in the scene's otherwise.
    const bool bFile = points_[0].bFileCoordinates && points_[1].bFileCoordinates;
    const Vector3<double> a = bFile ? points_[0].shown : points_[0].scene;
    const Vector3<double> b = bFile ? points_[1].shown : points_[1].scene;
    return (a - b).length();
}

std::string Measurement::pointText(const PickedPoint& point) {
    return "point " + threeDecimals(point.shown.x) + " " + threeDecimals(point.shown.y) + " " +
           threeDecimals(point.shown.z);
}

std::string Measurement::distanceText(double distance) {
    return "distance " + threeDecimals(distance);
}

void Measurement::draw2D(const ViewProjection& view) const {
    if (points_.empty()) return;
    glColor3f(1, 1, 0);
    double screen[2][2];
    bool bShown[2] = {false, false};
    for (size_t i = 0; i < points_.size(); ++i) {
        double depth = 0;
        bShown[i] = view.project(points_[i].scene, screen[i][0], screen[i][1], depth);
        if (bShown[i]) drawMarker(screen[i][0], screen[i][1]);
    }
    if (points_.size() == 2 && bShown[0] && bShown[1]) {
        glBegin(GL_LINES);
        glVertex2d(screen[0][0], screen[0][1]);
        glVertex2d(screen[1][0], screen[1][1]);
        glEnd();
    }
    float line = float(view.height()) - 16 * float(points_.size() + 1);
    for (const PickedPoint& point : points_) {
        Input::drawText(pointText(point).c_str(), 10, line);
        line += 16;
    }
    if (points_.size() == 2) Input::drawText(distanceText(distance()).c_str(), 10, line);
}
