// Writes E57 files for tests, fuzzing seeds and benchmarks: scans with the fields, values and
// poses asked for, packets of a chosen size, images as blobs, every page with its CRC-32C; and
// says where its parts went, so that a test can damage them.
#pragma once

#include "pointcloud/e57/fieldCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e57test {

using pointcloud::e57::Field;

Field floatField(const std::string& name, bool bSingle = false);
Field integerField(const std::string& name, int64_t minimum, int64_t maximum);
Field scaledField(const std::string& name, int64_t minimum, int64_t maximum, double scale,
                  double offset = 0);

struct FieldValues {
    Field field;
    std::vector<double> values; // one a record
};

struct ScanLayout {
    std::string name; // none when empty
    bool bPose = false;
    double rotation[4] = {1, 0, 0, 0}; // w, x, y, z
    double translation[3] = {0, 0, 0};
    std::vector<FieldValues> fields;
    std::string extraXml; // more elements of the scan, e.g. colorLimits
};

struct E57Layout {
    std::vector<ScanLayout> scans;
    size_t images = 0;          // images2D entries, each with a small blob
    size_t packetBytes = 65536; // the longest data packet
    bool bEmptyPacket = false;  // an empty packet between the first two data packets
    bool bIndexPacket = false;  // an index packet after the data packets
    // Changes the XML text before it is written (to make it wrong on purpose).
    std::function<void(std::string&)> editXml;
};

struct Written {
    std::string bytes;
    uint64_t xmlOffset = 0;             // physical
    std::vector<uint64_t> sections;     // each scan's points section, physical
    std::vector<uint64_t> firstPackets; // each scan's first data packet, physical
};

Written writeE57(const E57Layout& layout);
// The scans alone, with the other choices left as they are.
Written writeScans(const std::vector<ScanLayout>& scans);

// Sets every page's checksum to its data's, after a test changed bytes.
void sealPages(std::string& file);

// The physical offset of a logical one.
uint64_t physicalOf(uint64_t logical);

} // namespace e57test
