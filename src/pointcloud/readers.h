// Format detection and the point-cloud readers: PLY, PCD, LAS, E57 and XYZ/CSV text.
#pragma once

#include "pointcloud/pointCloud.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pointcloud {

enum class Format { Unknown, Ply, Pcd, Las, E57, Text };

// Recognises a format from the first bytes of a file, never from its name.
Format detectFormat(const char* data, size_t size);

// Each reader appends the points of one file to `cloud` and fills its counters;
// malformed input raises ReadError naming the line or byte offset.
void readPly(const char* data, size_t size, PointCloud& cloud, const Progress& progress);
void readPcd(const char* data, size_t size, PointCloud& cloud, const Progress& progress);
void readLas(const char* data, size_t size, PointCloud& cloud, const Progress& progress);
// An overview of a LAS or LAZ file, as readLas reads it but only about `wanted` of its points,
// spread evenly over the file: every so many records of LAS, whole chunks spread over the
// file of LAZ (decoded on every core), so that its time grows with `wanted`, not the file.
// `readPast` (when given) is told of the spans of a LAS file's records read past, so that their
// pages can be given back; it is called from the threads that read them.
void readLasOverview(const char* data, size_t size, PointCloud& cloud, uint64_t wanted,
                     const std::function<void(const char*, const char*)>& readPast = {});
void readText(const char* data, size_t size, PointCloud& cloud, const Progress& progress);
// Every scan of an E57 file, poses applied, as one cloud (pointcloud/e57/e57Reader.h reads each
// scan on its own).
void readE57(const char* data, size_t size, PointCloud& cloud, const Progress& progress);

// Detects the format of an in-memory file and reads it. On failure returns false and sets
// `error` to "NAME: [line N: | byte N: ]message".
bool readPointCloud(const std::string& name, const char* data, size_t size, PointCloud& cloud,
                    std::string& error, const Progress& progress = Progress());

// Reads a file from disk the same way.
bool readPointCloudFile(const std::string& path, PointCloud& cloud, std::string& error,
                        const Progress& progress = Progress());

} // namespace pointcloud
