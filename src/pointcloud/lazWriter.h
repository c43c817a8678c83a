// Writes a plain LAZ 1.4 file: point records of format 6, 7 or 8 in the order given, in chunks
// of a fixed number of points encoded on every core, with the chunk table at the end. The file
// appears at its path only when finish() succeeds.
#pragma once

#include "pointcloud/lasWriting.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/laszipRecord.h"

#include "base/atomicFile.h"

#include <string>
#include <vector>

namespace pointcloud {

class LazWriter {
public:
    static constexpr uint32_t defaultChunkPoints = 50000;

    // Starts the file; a raised WriteError says why it cannot be written.
    LazWriter(const std::string& path, const LasWriteOptions& options,
              uint32_t chunkPoints = defaultChunkPoints);

    // Adds `count` records of the options' point format. Raises WriteError when the disk takes
    // no more or when interrupted (base/interruption.h).
    void add(const uint8_t* records, size_t count);
    // Writes what is left, the chunk table and the header, and puts the file in place.
    void finish();

private:
    void writeHead();
    void encodeBuffered(bool bAll);
    void write(const std::vector<uint8_t>& bytes);

    std::string path_;
    LasWriteOptions options_;
    laz::LaszipRecord laszip_;
    size_t recordLength_;
    base::AtomicFile file_;
    std::vector<uint8_t> buffered_; // records not yet encoded
    std::vector<laz::Chunk> chunks_;
    PointSummary summary_;
    uint64_t written_ = 0; // bytes so far
    uint32_t pointOffset_ = 0;
};

} // namespace pointcloud
