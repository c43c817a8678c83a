// The importer's summary on standard output.
#include "summary.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// "N skipped (non-finite)" when every skipped point had a non-finite coordinate, else what the
// file marked invalid and what was not finite.
std::string skippedText(const pointcloud::PointCloud& cloud) {
    const uint64_t invalid = cloud.pointsInvalid;
    const uint64_t nonFinite = cloud.pointsSkipped - invalid;
    std::string text = std::to_string(cloud.pointsSkipped) + " skipped (";
    if (invalid == 0) return text + "non-finite)";
    text += std::to_string(invalid) + " marked invalid";
    return text + (nonFinite ? ", " + std::to_string(nonFinite) + " non-finite)" : ")");
}

void printCloud(const pointcloud::LoadedCloud& item, size_t particles, double spriteWidth) {
    const pointcloud::PointCloud& cloud = item.cloud;
    const std::string label = item.scan.empty() ? item.path : item.path + " scan " + item.scan;
    std::printf("%s: %s, %llu points read, %s, %zu written, colours: %s\n", label.c_str(),
                cloud.format.c_str(), static_cast<unsigned long long>(cloud.pointsRead),
                skippedText(cloud).c_str(), particles, item.colors.c_str());
    const pointcloud::Bounds& b = item.fileBounds;
    if (!b.bEmpty)
        std::printf("  bounding box: x %.9g .. %.9g, y %.9g .. %.9g, z %.9g .. %.9g\n", b.min[0],
                    b.max[0], b.min[1], b.max[1], b.min[2], b.max[2]);
    if (item.spacing > 0) std::printf("  point spacing: %.6g\n", item.spacing);
    if (spriteWidth > 0) std::printf("  sprites: %.6g wide, 1 to 24 pixels\n", spriteWidth);
    for (const std::string& note : cloud.notes) std::printf("  note: %s\n", note.c_str());
}

void printPointFile(const pointcloud::SceneOutput& output, const pointcloud::WrittenPoints& points,
                    double seconds, double readSeconds) {
    for (const std::string& note : points.notes) std::printf("note: %s\n", note.c_str());
    // LAS and LAZ inputs are read while the file is written, so their reading has no time of
    // its own.
    char reading[64] = "reading the LAS and LAZ inputs as it wrote";
    if (!points.bReadAsWritten)
        std::snprintf(reading, sizeof reading, "reading %.3f s", readSeconds);
    if (output.bReplaces) std::printf("replaced %s\n", output.path.c_str());
    std::printf("wrote %llu points to %s (%s) in %.3f s (%s)\n",
                static_cast<unsigned long long>(points.points), output.path.c_str(),
                points.description.c_str(), seconds, reading);
    std::printf("view it with: vellumin %s\n", output.path.c_str());
}

} // namespace

void printSummary(const pointcloud::SceneOutput& output, const pointcloud::PreparedClouds& clouds,
                  const pointcloud::WrittenScene& written, double seconds) {
    size_t total = 0;
    for (size_t i = 0; i < clouds.items.size(); ++i) {
        printCloud(clouds.items[i], written.particles[i], written.spriteWidths[i]);
        total += written.particles[i];
    }
    if (!clouds.framingNote.empty()) std::printf("%s\n", clouds.framingNote.c_str());
    std::printf("%s\n", clouds.framingReport.c_str());
    if (written.bPlacedBeside) std::printf("placed beside the clouds the scene has, along x\n");
    if (output.bPointFile) {
        printPointFile(output, written.points, seconds, clouds.readSeconds);
        return;
    }
    const size_t count = clouds.items.size();
    std::printf("wrote %zu particle system%s with %zu particles to %s in %.3f s (reading %.3f s)\n",
                count, count == 1 ? "" : "s", total, output.scenePath.c_str(), seconds,
                clouds.readSeconds);
    if (output.bFolder)
        std::printf("view it with: vellumin %s\n", output.path.empty() ? "." : output.path.c_str());
}
