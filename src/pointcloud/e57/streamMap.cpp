// The compressed vector section: a 32-byte header (section id 1, its logical length, the
// physical offset of its first data packet), then packets: data packets (type 1) hold a piece
// of every bytestream, index packets (0) and empty packets (2) are read past.
#include "pointcloud/e57/streamMap.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <cassert>

namespace pointcloud::e57 {
namespace {

// Maps a scan's bytestreams to the places in the file where their pieces lie, without reading the
// point data itself. The constructor reads the section header, which gives the section's end and
// the first data packet, then walks the packets until every stream has the bytes it needs. Each
// data packet adds its pieces to pieces_ and their sizes to streamBytes_. Afterwards gather uses
// that map to join the pieces of any stream into one run of bytes.
constexpr uint64_t sectionHeaderSize = 32;
constexpr uint8_t compressedVectorSection = 1;
enum PacketType : uint8_t { indexPacket = 0, dataPacket = 1, emptyPacket = 2 };
constexpr uint64_t dataHeaderSize = 6; // type, flags, length - 1, bytestream count

} // namespace

StreamMap::StreamMap(const PagedFile& file, uint64_t sectionOffset,
                     const std::vector<uint64_t>& needed, const std::string& label)
    : file_(file), label_(label), pieces_(needed.size()), streamBytes_(needed.size(), 0) {
    readHeader(sectionOffset);
    walk(needed);
}

ReadError StreamMap::error(uint64_t logical, const std::string& message) const {
    return ReadError::atByte(PagedFile::physicalOf(logical), label_ + ": " + message);
}

void StreamMap::readHeader(uint64_t sectionOffset) {
    const uint64_t start = file_.logicalOf(sectionOffset, label_ + "'s points section");
    uint8_t header[sectionHeaderSize];
    file_.read(start, sectionHeaderSize, header);
    if (header[0] != compressedVectorSection)
        throw error(start, "its points section is not a compressed vector section (section id " +
                               std::to_string(header[0]) + ")");
    const uint64_t length = laz::load64(header + 8);
    // Start lies inside the file, as logicalOf has checked, so the subtraction cannot wrap.
    if (length < sectionHeaderSize || length > file_.logicalSize() - start)
        throw error(start, "its points section's length " + std::to_string(length) +
                               " runs past the end of the file");
    sectionEnd_ = start + length;
    // Both ends start just after the header, so a scan that needs no bytes has an empty packet
    // range.
    packetsBegin_ = packetsEnd_ = start + sectionHeaderSize;
    dataOffset_ = laz::load64(header + 16);
}

void StreamMap::walk(const std::vector<uint64_t>& needed) {
    auto enough = [&] {
        for (size_t s = 0; s < needed.size(); ++s)
            if (streamBytes_[s] < needed[s]) return false;
        return true;
    };
    // With nothing needed, the data offset is not even looked at, so a scan without records may
    // give any value there.
    if (enough()) return;
    uint64_t at = file_.logicalOf(dataOffset_, label_ + "'s first data packet");
    if (at < packetsBegin_ || at >= sectionEnd_)
        throw error(at, "its first data packet lies outside its section");
    packetsBegin_ = at;
    while (!enough()) {
        if (at >= sectionEnd_) throw shortStreams(at, needed);
        if (sectionEnd_ - at < 4) throw error(at, "its section ends inside a packet's header");
        uint8_t header[4];
        file_.read(at, 4, header);
        // The length is stored less one: 65535 means 65536 bytes, which is why it is widened
        // before adding.
        const uint64_t length = uint64_t(laz::load16(header + 2)) + 1;
        // At least 4 bytes a packet makes the walk move forward, and staying within the section
        // keeps sectionEnd_ - at from wrapping on the next turn.
        if (length < 4 || length > sectionEnd_ - at)
            throw error(at, "a packet's length (" + std::to_string(length) +
                                " bytes) runs past the end of its section or its own header");
        if (header[0] == dataPacket)
            addPacket(at, length);
        else if (header[0] != indexPacket && header[0] != emptyPacket)
            throw error(at, "unknown packet type " + std::to_string(header[0]));
        at += length;
    }
    // The end of the last packet walked, which may come before the section's end.
    packetsEnd_ = at;
}

// Reports the first stream that falls short, with what it needs and what was found.
ReadError StreamMap::shortStreams(uint64_t at, const std::vector<uint64_t>& needed) const {
    for (size_t s = 0; s < needed.size(); ++s)
        if (streamBytes_[s] < needed[s])
            return error(at, "its record count is larger than its bytes can hold: bytestream " +
                                 std::to_string(s) + " needs " + std::to_string(needed[s]) +
                                 " bytes, its section holds " + std::to_string(streamBytes_[s]));
    return error(at, "its section ends early");
}

void StreamMap::addPacket(uint64_t at, uint64_t length) {
    uint8_t header[dataHeaderSize];
    if (length < dataHeaderSize)
        throw error(at, "a data packet of " + std::to_string(length) +
                            " bytes is shorter than "
                            "its header");
    file_.read(at, dataHeaderSize, header);
    const size_t count = laz::load16(header + 4);
    // Stream s belongs to field s, so a different count would put bytes in the wrong field or
    // index past pieces_.
    if (count != pieces_.size())
        throw error(at, "a data packet has " + std::to_string(count) +
                            " bytestreams, the points "
                            "have " +
                            std::to_string(pieces_.size()) + " fields");
    // A table of 2-byte lengths follows the fixed header, and the pieces follow that back to back.
    // With three streams of 100, 0 and 50 bytes, the pieces start 12, 112 and 112 bytes into the
    // packet.
    const uint64_t headerLength = dataHeaderSize + 2 * uint64_t(count);
    if (headerLength > length)
        throw error(at, "a data packet's length (" + std::to_string(length) +
                            " bytes) is shorter than its header");
    std::vector<uint8_t> lengths(2 * count);
    file_.read(at + dataHeaderSize, lengths.size(), lengths.data());
    uint64_t offset = at + headerLength;
    for (size_t s = 0; s < count; ++s) {
        const uint32_t piece = laz::load16(lengths.data() + 2 * s);
        // Offset never passes the packet's end, because each piece is checked before it is added.
        if (piece > at + length - offset)
            throw error(at, "a data packet's bytestreams run past its length (" +
                                std::to_string(length) + " bytes)");
        // Empty pieces are not recorded, so the starts within a stream strictly increase, as the
        // search in gather expects.
        if (piece) pieces_[s].push_back({streamBytes_[s], offset, piece});
        // The running total is both the start of the stream's next piece and the figure that ends
        // the walk.
        streamBytes_[s] += piece;
        offset += piece;
    }
}

// The range must lie within the bytes the walk found for this stream. It may cross any number of
// pieces, which are copied one after another into out.
void StreamMap::gather(size_t stream, uint64_t begin, uint64_t end, uint8_t* out) const {
    const std::vector<Piece>& pieces = pieces_[stream];
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), begin,
                                  [](uint64_t at, const Piece& p) { return at < p.streamStart; });
    // The search finds the first piece starting after begin, so the one before holds it. With
    // pieces starting at 0, 100 and 250, byte 120 leads to 250, then back to 100.
    if (piece != pieces.begin()) --piece;
    for (uint64_t at = begin; at < end; ++piece) {
        assert(piece != pieces.end() && "a range within the bytes the walk found");
        // Nonzero only in the first piece, 20 in that example; later pieces are read from their
        // start.
        const uint64_t from = at - piece->streamStart;
        const uint64_t n = std::min<uint64_t>(piece->length - from, end - at);
        file_.read(piece->logical + from, n, out + (at - begin));
        at += n;
    }
}

} // namespace pointcloud::e57
