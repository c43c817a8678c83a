// Where the bytestreams of a compressed vector lie: its section header read and its data
// packets walked, each packet's piece of each bytestream noted, so that any range of a
// bytestream can be gathered from the file, by any thread.
#pragma once

#include "pointcloud/e57/pagedFile.h"
#include "pointcloud/readError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::e57 {

class StreamMap {
public:
    // Reads the compressed vector section at `sectionOffset` (physical) and walks its data
    // packets until each bytestream holds `needed[i]` bytes. Raises ReadError naming `label`
    // when the section is damaged or its bytestreams hold less.
    StreamMap(const PagedFile& file, uint64_t sectionOffset, const std::vector<uint64_t>& needed,
              const std::string& label);

    // Copies bytes [begin, end) of bytestream `stream` to `out`.
    void gather(size_t stream, uint64_t begin, uint64_t end, uint8_t* out) const;

    // The logical range the walked packets take, whose pages reading may have left unchecked.
    uint64_t packetsBegin() const { return packetsBegin_; }
    uint64_t packetsEnd() const { return packetsEnd_; }

private:
    struct Piece {
        uint64_t streamStart; // the piece's first byte in the bytestream
        uint64_t logical;     // and in the file
        uint32_t length;
    };

    void readHeader(uint64_t sectionOffset);
    void walk(const std::vector<uint64_t>& needed);
    // Reads one data packet at `at` of `length` bytes and notes its pieces.
    void addPacket(uint64_t at, uint64_t length);
    ReadError error(uint64_t logical, const std::string& message) const;
    ReadError shortStreams(uint64_t at, const std::vector<uint64_t>& needed) const;

    const PagedFile& file_;
    std::string label_;
    uint64_t sectionEnd_ = 0; // logical
    uint64_t dataOffset_ = 0; // physical, as the header gives it
    uint64_t packetsBegin_ = 0, packetsEnd_ = 0;
    std::vector<std::vector<Piece>> pieces_; // for each bytestream
    std::vector<uint64_t> streamBytes_;
};

} // namespace pointcloud::e57
