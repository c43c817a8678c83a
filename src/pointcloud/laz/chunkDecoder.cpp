// Chunks of the point-wise, chunked and layered chunked compressors.
#include "pointcloud/laz/chunkDecoder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <cstring>

namespace pointcloud::laz {

ChunkDecoder::ChunkDecoder(const LaszipRecord& record)
    : bLayered_(record.bLayered()), recordLength_(record.recordLength()),
      first_(record.recordLength()) {
    size_t offset = 0;
    for (const LaszipItem& item : record.items) {
        items_.push_back({makeItemCodec(item), offset});
        offset += item.size;
    }
}

ChunkDecoder::~ChunkDecoder() = default;

void ChunkDecoder::start(Span chunk, uint64_t count, uint64_t offset) {
    if (chunk.size() < recordLength_)
        throw ReadError::atByte(offset, "the chunk is too short for its first point record");
    std::memcpy(first_.data(), chunk.begin, recordLength_);
    produced_ = 0;
    channel_ = 0;
    for (Item& item : items_) item.codec->start(first_.data() + item.offset, channel_);
    if (bLayered_)
        startLayers(chunk, count, offset);
    else
        decoder_.start(chunk.begin + recordLength_, chunk.end);
}

// A layered chunk: the first record, the point count, every item's layer sizes, the layers.
void ChunkDecoder::startLayers(Span chunk, uint64_t count, uint64_t offset) {
    const uint8_t* at = chunk.begin + recordLength_;
    auto need = [&](size_t bytes, const char* what) {
        if (size_t(chunk.end - at) < bytes)
            throw ReadError::atByte(offset + uint64_t(at - chunk.begin),
                                    std::string("the chunk is too short for its ") + what);
    };
    need(4, "point count");
    const uint32_t stored = load32(at);
    if (stored != count)
        throw ReadError::atByte(offset + uint64_t(at - chunk.begin),
                                "the chunk holds " + std::to_string(stored) +
                                    " points where the chunk table gives " + std::to_string(count));
    at += 4;
    size_t layers = 0;
    for (const Item& item : items_) layers += item.codec->layerCount();
    need(4 * layers, "layer sizes");
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < layers; ++i, at += 4) sizes.push_back(load32(at));
    std::vector<Span> spans;
    for (uint32_t size : sizes) {
        need(size, "layers");
        spans.push_back({at, at + size});
        at += size;
    }
    const Span* next = spans.data();
    for (Item& item : items_) {
        item.codec->startLayers(next);
        next += item.codec->layerCount();
    }
}

void ChunkDecoder::decode(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i, out += recordLength_, ++produced_) {
        if (produced_ == 0) {
            std::memcpy(out, first_.data(), recordLength_);
            continue;
        }
        for (Item& item : items_) item.codec->decode(decoder_, channel_, out + item.offset);
    }
}

bool ChunkDecoder::endedEarly() const {
    if (produced_ <= 1) return false;
    if (!bLayered_) return decoder_.endedEarly();
    for (const Item& item : items_)
        if (item.codec->endedEarly()) return true;
    return false;
}

bool ChunkDecoder::overrun() const {
    if (produced_ <= 1) return false;
    if (!bLayered_) return decoder_.overrun();
    for (const Item& item : items_)
        if (item.codec->overrun()) return true;
    return false;
}

} // namespace pointcloud::laz
