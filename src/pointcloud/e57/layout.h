// What an E57 file's XML section says about its scans: for each `data3D` scan its name, pose,
// limits, the section of its points and the fields of its point records; and how many images
// the file holds.
#pragma once

#include "pointcloud/e57/fieldCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::e57 {

// A rigid motion from a scan's own coordinates to the file's: a unit quaternion and a
// translation.
struct Pose {
    double rotation[4] = {1, 0, 0, 0}; // w, x, y, z
    double translation[3] = {0, 0, 0};

    // The rotation as a 3 x 3 matrix, rows first.
    void matrix(double m[9]) const;
};

// The range of values that maps to 0..1; unknown when the file gives none that is usable.
struct Limits {
    bool bKnown = false;
    double minimum = 0, maximum = 0;
};

struct ScanLayout {
    size_t index = 0;
    std::string name; // empty when the scan has none
    std::string guid;
    Pose pose;
    uint64_t sectionOffset = 0; // physical offset of the points' compressed vector section
    uint64_t recordCount = 0;
    std::vector<Field> fields; // in the order of their bytestreams
    Limits red, green, blue, intensity;
    // The byte of the XML element, for messages.
    uint64_t elementByte = 0;
};

struct FileLayout {
    std::vector<ScanLayout> scans;
    size_t imageCount = 0;
};

// Reads the XML section, `size` bytes at logical offset `logical` (which messages turn into
// the byte of the file), parsing it in place. Raises
// ReadError when it is malformed or says something a reader cannot follow.
FileLayout readLayout(char* xml, size_t size, uint64_t logical);

} // namespace pointcloud::e57
