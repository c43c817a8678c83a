// Chunks of the point-wise, chunked and layered chunked compressors.
#include "pointcloud/laz/chunkDecoder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <cstring>

namespace pointcloud::laz {

struct ChunkDecoder::Item {
    ItemType type;
    size_t offset; // in the record
    size_t size;
};

ChunkDecoder::ChunkDecoder(const LaszipRecord& record)
    : bLayered_(record.bLayered()), recordLength_(record.recordLength()),
      first_(record.recordLength()) {
    size_t offset = 0;
    for (const LaszipItem& item : record.items) {
        items_.push_back({item.type, offset, item.size});
        offset += item.size;
        switch (item.type) {
        case ItemType::Point10: point10_ = std::make_unique<Point10Decoder>(item.version); break;
        case ItemType::GpsTime11: gpsTime_ = std::make_unique<GpsTimeDecoder>(item.version); break;
        case ItemType::Rgb12: rgb_ = std::make_unique<RgbDecoder>(item.version); break;
        case ItemType::Wavepacket13: wavepacket_ = std::make_unique<WavepacketDecoder>(); break;
        case ItemType::Byte: bytes_ = std::make_unique<ByteDecoder>(item.version, item.size); break;
        case ItemType::Point14: point14_ = std::make_unique<Point14Decoder>(); break;
        case ItemType::Rgb14: rgb14_ = std::make_unique<Rgb14Decoder>(false); break;
        case ItemType::RgbNir14: rgb14_ = std::make_unique<Rgb14Decoder>(true); break;
        case ItemType::Wavepacket14: wavepacket14_ = std::make_unique<Wavepacket14Decoder>(); break;
        case ItemType::Byte14: bytes14_ = std::make_unique<Byte14Decoder>(item.size); break;
        }
    }
}

ChunkDecoder::~ChunkDecoder() = default;

void ChunkDecoder::start(Span chunk, uint64_t count, uint64_t offset) {
    if (chunk.size() < recordLength_)
        throw ReadError::atByte(offset, "the chunk is too short for its first point record");
    std::memcpy(first_.data(), chunk.begin, recordLength_);
    produced_ = 0;
    if (bLayered_)
        startLayered(chunk, count, offset);
    else
        startPointWise(chunk);
}

void ChunkDecoder::startPointWise(Span chunk) {
    for (const Item& item : items_) {
        const uint8_t* first = first_.data() + item.offset;
        switch (item.type) {
        case ItemType::Point10: point10_->reset(first); break;
        case ItemType::GpsTime11: gpsTime_->reset(load64(first)); break;
        case ItemType::Rgb12: rgb_->reset(first); break;
        case ItemType::Wavepacket13:
            wavepacket_->reset();
            std::memcpy(lastWavepacket_, first, WavepacketDecoder::size);
            break;
        case ItemType::Byte: bytes_->reset(first); break;
        default: break;
        }
    }
    decoder_.start(chunk.begin + recordLength_, chunk.end);
}

// A layered chunk: the first record, the point count, every item's layer sizes, the layers.
void ChunkDecoder::startLayered(Span chunk, uint64_t count, uint64_t offset) {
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
    std::vector<uint32_t> sizes;
    const size_t layers = Point14Decoder::layerCount + (rgb14_ ? rgb14_->layerCount() : 0) +
                          (wavepacket14_ ? 1 : 0) + (bytes14_ ? bytes14_->layerCount() : 0);
    need(4 * layers, "layer sizes");
    for (size_t i = 0; i < layers; ++i, at += 4) sizes.push_back(load32(at));
    std::vector<Span> spans;
    for (uint32_t size : sizes) {
        need(size, "layers");
        spans.push_back({at, at + size});
        at += size;
    }
    const Span* next = spans.data();
    for (const Item& item : items_) {
        const uint8_t* first = first_.data() + item.offset;
        const unsigned channel = point14_->firstChannel();
        switch (item.type) {
        case ItemType::Point14:
            point14_->reset(first, next);
            next += Point14Decoder::layerCount;
            break;
        case ItemType::Rgb14:
        case ItemType::RgbNir14:
            rgb14_->reset(first, channel, next);
            next += rgb14_->layerCount();
            break;
        case ItemType::Wavepacket14: wavepacket14_->reset(first, channel, next++); break;
        case ItemType::Byte14:
            bytes14_->reset(first, channel, next);
            next += bytes14_->layerCount();
            break;
        default: break;
        }
    }
}

void ChunkDecoder::decode(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i, out += recordLength_, ++produced_) {
        if (produced_ == 0)
            std::memcpy(out, first_.data(), recordLength_);
        else if (bLayered_)
            decodeLayered(out);
        else
            decodePointWise(out);
    }
}

void ChunkDecoder::decodePointWise(uint8_t* out) {
    for (const Item& item : items_) {
        uint8_t* field = out + item.offset;
        switch (item.type) {
        case ItemType::Point10: point10_->decode(decoder_, field); break;
        case ItemType::GpsTime11: store64(field, gpsTime_->decode(decoder_)); break;
        case ItemType::Rgb12: rgb_->decode(decoder_, field); break;
        case ItemType::Wavepacket13:
            wavepacket_->decode(decoder_, lastWavepacket_);
            std::memcpy(field, lastWavepacket_, WavepacketDecoder::size);
            break;
        case ItemType::Byte: bytes_->decode(decoder_, field); break;
        default: break;
        }
    }
}

void ChunkDecoder::decodeLayered(uint8_t* out) {
    unsigned channel = 0;
    for (const Item& item : items_) {
        uint8_t* field = out + item.offset;
        switch (item.type) {
        case ItemType::Point14: channel = point14_->decode(field); break;
        case ItemType::Rgb14:
        case ItemType::RgbNir14: rgb14_->decode(channel, field); break;
        case ItemType::Wavepacket14: wavepacket14_->decode(channel, field); break;
        case ItemType::Byte14: bytes14_->decode(channel, field); break;
        default: break;
        }
    }
}

bool ChunkDecoder::overrun() const {
    if (produced_ <= 1) return false;
    if (!bLayered_) return decoder_.overrun();
    return point14_->overrun() || (rgb14_ && rgb14_->overrun()) ||
           (wavepacket14_ && wavepacket14_->overrun()) || (bytes14_ && bytes14_->overrun());
}

} // namespace pointcloud::laz
