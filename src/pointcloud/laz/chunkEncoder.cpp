// Chunks of the point-wise, chunked and layered chunked compressors, encoded.
#include "pointcloud/laz/chunkEncoder.h"

#include "pointcloud/laz/littleEndian.h"

namespace pointcloud::laz {
namespace {

void append32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    store32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

ChunkEncoder::ChunkEncoder(const LaszipRecord& record)
    : bLayered_(record.bLayered()), recordLength_(record.recordLength()) {
    size_t offset = 0;
    for (const LaszipItem& item : record.items) {
        items_.push_back({makeItemCodec(item), offset});
        offset += item.size;
    }
}

ChunkEncoder::~ChunkEncoder() = default;

void ChunkEncoder::encode(const uint8_t* records, size_t count, std::vector<uint8_t>& out) {
    if (count == 0) return;
    out.insert(out.end(), records, records + recordLength_);
    channel_ = 0;
    for (Item& item : items_) item.codec->start(records + item.offset, channel_);
    if (bLayered_) {
        encodeRecords(records, count);
        appendLayers(uint32_t(count), out);
        return;
    }
    encoder_.start(out);
    encodeRecords(records, count);
    encoder_.finish();
}

void ChunkEncoder::encodeRecords(const uint8_t* records, size_t count) {
    for (size_t i = 1; i < count; ++i) {
        const uint8_t* record = records + i * recordLength_;
        for (Item& item : items_) item.codec->encode(encoder_, channel_, record + item.offset);
    }
}

// The point count, every layer's size in item order, then the layers themselves.
void ChunkEncoder::appendLayers(uint32_t count, std::vector<uint8_t>& out) {
    layers_.clear();
    for (Item& item : items_) item.codec->finishLayers(layers_);
    append32(out, count);
    for (const Span& layer : layers_) append32(out, uint32_t(layer.size()));
    for (const Span& layer : layers_) out.insert(out.end(), layer.begin, layer.end);
}

} // namespace pointcloud::laz
