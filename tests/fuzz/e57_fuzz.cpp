// Fuzz target: the E57 reader on arbitrary bytes, as the importer reads them (every checksum
// checked), then without the checksums, so that changed bytes reach the XML, the sections and
// the packets, with a field asked for and on two threads.
#include "readerFuzz.h"

#include "base/memorySource.h"
#include "pointcloud/e57/e57Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runReader(pointcloud::readE57, data, size);
    auto source = base::openMemorySource("fuzz.e57", std::vector<uint8_t>(data, data + size));
    try {
        const pointcloud::e57::Contents contents =
            pointcloud::e57::readScans(*source, {false, 2, "intensity"});
        for (const pointcloud::e57::Scan& scan : contents.scans) {
            const pointcloud::PointCloud& cloud = scan.cloud;
            if (cloud.pointsRead != cloud.points.size() + cloud.pointsSkipped) std::abort();
            if (cloud.pointsInvalid > cloud.pointsSkipped) std::abort();
            if (cloud.bFieldFound && cloud.fieldValues.size() != cloud.points.size()) std::abort();
            if (!scan.rows.empty() && scan.rows.size() != cloud.points.size()) std::abort();
        }
    } catch (const pointcloud::ReadError& error) {
        if (std::strlen(error.what()) == 0) std::abort();
    }
    return 0;
}
