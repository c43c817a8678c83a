// Bounding boxes of imported points.
#include "pointcloud/pointCloud.h"

#include <cctype>

namespace pointcloud {

void Bounds::add(double x, double y, double z) {
    const double v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        if (bEmpty || v[i] < min[i]) min[i] = v[i];
        if (bEmpty || v[i] > max[i]) max[i] = v[i];
    }
    bEmpty = false;
}

void Bounds::add(const Bounds& other) {
    if (other.bEmpty) return;
    add(other.min[0], other.min[1], other.min[2]);
    add(other.max[0], other.max[1], other.max[2]);
}

Bounds boundsOf(const std::vector<Point>& points) {
    Bounds bounds;
    for (const Point& p : points) bounds.add(p.x, p.y, p.z);
    return bounds;
}

namespace {

std::string plainFieldName(const std::string& name) {
    std::string plain;
    for (char c : name) plain += char(std::tolower(static_cast<unsigned char>(c)));
    if (plain.rfind("scalar_", 0) == 0 && plain.size() > 7) plain.erase(0, 7);
    return plain;
}

} // namespace

bool sameFieldName(const std::string& a, const std::string& b) {
    return plainFieldName(a) == plainFieldName(b);
}

bool PointCloud::wantsField(const std::string& name) {
    fieldNames.push_back(name);
    if (fieldWanted.empty() || bFieldFound || !sameFieldName(name, fieldWanted)) return false;
    bFieldFound = true;
    return true;
}

} // namespace pointcloud
