// The choice of nodes: a walk of the octree from the root, largest on the screen first.
#include "pointcloud/copc/nodeChoice.h"

#include <queue>

namespace pointcloud::copc {
namespace {

struct Candidate {
    NodeKey key;
    double size = 0;     // the radius of its box on the screen, in pixels
    double distance = 0; // from the eye to the box's centre

    bool operator<(const Candidate& o) const {
        // The priority queue pops its largest: larger on the screen, then nearer.
        return size != o.size ? size < o.size : distance > o.distance;
    }
};

Candidate candidate(const Octree& octree, const NodeKey& key, const NodeView& view) {
    const Box box = octree.box(key);
    double centre[3];
    box.centre(centre);
    const double distance =
        std::sqrt(std::pow(centre[0] - view.eye[0], 2) + std::pow(centre[1] - view.eye[1], 2) +
                  std::pow(centre[2] - view.eye[2], 2));
    const double radius = box.radius();
    // A box the eye is in covers the screen, whatever its size.
    const double size = view.bOrthographic   ? radius * view.focal
                        : distance <= radius ? std::numeric_limits<double>::infinity()
                                             : radius * view.focal / distance;
    return {key, size, distance};
}

} // namespace

bool inView(const Box& box, const double m[16]) {
    // Outside when every corner lies beyond the same plane of the clip volume.
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? box.max[0] : box.min[0],
                             corner & 2 ? box.max[1] : box.min[1],
                             corner & 4 ? box.max[2] : box.min[2]};
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        for (int axis = 0; axis < 3; ++axis) {
            outside[2 * axis] += clip[axis] < -clip[3];
            outside[2 * axis + 1] += clip[axis] > clip[3];
        }
    }
    for (int plane = 0; plane < 6; ++plane)
        if (outside[plane] == 8) return false;
    return true;
}

double projectedSpacing(const Octree& octree, const NodeKey& key, const NodeView& view) {
    if (view.bOrthographic) return octree.spacingAt(key.level) * view.focal;
    const double distance = octree.box(key).distanceTo(view.eye);
    if (distance <= 0) return std::numeric_limits<double>::infinity();
    return octree.spacingAt(key.level) * view.focal / distance;
}

Choice chooseNodes(const Hierarchy& hierarchy, const Octree& octree, const NodeView& view,
                   const ChoiceLimits& limits) {
    Choice choice;
    std::priority_queue<Candidate> candidates;
    candidates.push(candidate(octree, NodeKey::root(), view));
    while (!candidates.empty()) {
        const NodeKey key = candidates.top().key;
        candidates.pop();
        const Hierarchy::Node* node = hierarchy.find(key);
        if (!node || !inView(octree.box(key), view.toClip)) continue;
        if (node->kind == Hierarchy::Kind::Page) {
            if (node->pageState == Hierarchy::PageState::NotRead) choice.pages.push_back(key);
            continue;
        }
        if (node->kind == Hierarchy::Kind::Points) {
            // The coarsest node in view is taken whatever the budget, so that a budget
            // smaller than a node still shows the cloud.
            if (!choice.nodes.empty() && choice.points + node->pointCount > limits.maxPoints) {
                choice.bBudgetReached = true;
                break;
            }
            choice.nodes.push_back(key);
            choice.points += node->pointCount;
        }
        if (projectedSpacing(octree, key, view) <= limits.targetPixels || key.level >= maxLevel)
            continue;
        for (int octant = 0; octant < 8; ++octant) {
            const NodeKey child = key.child(octant);
            if (hierarchy.find(child)) candidates.push(candidate(octree, child, view));
        }
    }
    return choice;
}

} // namespace pointcloud::copc
