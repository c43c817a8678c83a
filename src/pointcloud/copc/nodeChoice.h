// Which nodes of a COPC file a frame wants, from the camera and the hierarchy alone: coarse to
// fine, the nodes in view whose parent's points are too far apart on the screen, the largest on
// the screen (and of those the nearest) first, up to a number of points.
#pragma once

#include "pointcloud/copc/hierarchy.h"
#include "pointcloud/copc/octree.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace pointcloud::copc {

// The camera, in the file's coordinates.
struct NodeView {
    double toClip[16] = {}; // from file coordinates to clip coordinates, column-major
    double eye[3] = {0, 0, 0};
    // Pixels that a length of one unit spans at a distance of one unit, straight ahead: half
    // the window's height times the projection's vertical focal factor. In an orthographic
    // view, the pixels that a unit spans at any distance.
    double focal = 1;
    bool bOrthographic = false;
};

struct ChoiceLimits {
    // Nodes are refined while their points lie further apart on the screen than this: about a
    // pixel. Each level halves the spacing, so the nodes chosen have their points between half
    // this and this apart: 0.63 to 1.25 pixels. Stopping at 1 would leave them 0.5 to 1 pixel
    // apart, detail finer than the screen shows, for almost twice the points; the picture of a
    // view refined to 1.25 has the pixels of one refined to 1 (measured on the streaming
    // benchmark's scans: docs/performance.md).
    double targetPixels = 1.25;
    // At most this many points in all: the choice stops at the first node that would pass it
    // (but for the first node, which is always taken).
    uint64_t maxPoints = std::numeric_limits<uint64_t>::max();
};

struct Choice {
    // The nodes with points that the frame wants, each after its parent, the most wanted first.
    std::vector<NodeKey> nodes;
    // Nodes reached whose entries are pages not read yet, the most wanted first.
    std::vector<NodeKey> pages;
    uint64_t points = 0;
    bool bBudgetReached = false; // the choice stopped at maxPoints
};

// Whether any of the box lies inside the view (a box behind the eye or beyond a side of the view
// does not).
bool inView(const Box& box, const double toClip[16]);

// How far apart, in pixels, the points of a node at `level` look where the node is nearest the
// eye; infinite when the eye is in it.
double projectedSpacing(const Octree& octree, const NodeKey& key, const NodeView& view);

Choice chooseNodes(const Hierarchy& hierarchy, const Octree& octree, const NodeView& view,
                   const ChoiceLimits& limits);

} // namespace pointcloud::copc
