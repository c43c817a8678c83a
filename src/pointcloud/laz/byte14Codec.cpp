// Extra bytes of the layered compressor, in both directions.
#include "pointcloud/laz/byte14Codec.h"

#include <cstring>

namespace pointcloud::laz {

Byte14Codec::Byte14Codec(size_t count)
    : count_(count), decoders_(count), bPresent_(count), encoders_(count), buffers_(count),
      bChanged_(count) {
    for (Context& c : contexts_) {
        c.models.assign(count, SymbolModel(256));
        c.last.resize(count);
    }
}

void Byte14Codec::start(const uint8_t* first, unsigned& channel) {
    for (size_t i = 0; i < count_; ++i) {
        buffers_[i].clear();
        encoders_[i].start(buffers_[i]);
        bChanged_[i] = 0;
    }
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, first);
}

void Byte14Codec::startLayers(const Span* layers) {
    for (size_t i = 0; i < count_; ++i) {
        bPresent_[i] = layers[i].size() > 0;
        if (bPresent_[i]) decoders_[i].start(layers[i].begin, layers[i].end);
    }
}

void Byte14Codec::startContext(unsigned channel, const uint8_t* from) {
    Context& c = contexts_[channel];
    for (SymbolModel& m : c.models) m.reset();
    std::memmove(c.last.data(), from, count_);
    bUsed_[channel] = true;
}

bool Byte14Codec::overrun() const {
    for (size_t i = 0; i < count_; ++i)
        if (bPresent_[i] && decoders_[i].overrun()) return true;
    return false;
}

bool Byte14Codec::endedEarly() const {
    for (size_t i = 0; i < count_; ++i)
        if (bPresent_[i] && decoders_[i].endedEarly()) return true;
    return false;
}

// Channel switches behave as for the colours: see Rgb14Codec::follow.
uint8_t* Byte14Codec::follow(unsigned channel) {
    uint8_t* last = contexts_[current_].last.data();
    if (channel == current_) return last;
    current_ = channel;
    if (bUsed_[channel]) return last;
    startContext(channel, last);
    return contexts_[channel].last.data();
}

void Byte14Codec::decode(ArithmeticDecoder&, unsigned& channel, uint8_t* item) {
    uint8_t* last = follow(channel);
    Context& c = contexts_[current_];
    for (size_t i = 0; i < count_; ++i) {
        if (bPresent_[i]) last[i] = uint8_t(last[i] + decoders_[i].decodeSymbol(c.models[i]));
        item[i] = last[i];
    }
}

void Byte14Codec::encode(ArithmeticEncoder&, unsigned& channel, const uint8_t* item) {
    uint8_t* last = follow(channel);
    Context& c = contexts_[current_];
    for (size_t i = 0; i < count_; ++i) {
        const uint8_t diff = uint8_t(item[i] - last[i]);
        encoders_[i].encodeSymbol(c.models[i], diff);
        bChanged_[i] |= diff != 0;
        last[i] = item[i];
    }
}

void Byte14Codec::finishLayers(std::vector<Span>& layers) {
    for (size_t i = 0; i < count_; ++i) {
        encoders_[i].finish();
        const uint8_t* data = buffers_[i].data();
        layers.push_back(bChanged_[i] ? Span{data, data + buffers_[i].size()} : Span{});
    }
}

} // namespace pointcloud::laz
