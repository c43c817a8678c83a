// Extra bytes of the layered compressor.
#include "pointcloud/laz/byte14Decoder.h"

#include <cstring>

namespace pointcloud::laz {

Byte14Decoder::Byte14Decoder(size_t count) : count_(count), decoders_(count), bChanged_(count) {
    for (Context& c : contexts_) {
        c.models.assign(count, SymbolModel(256));
        c.last.resize(count);
    }
}

void Byte14Decoder::reset(const uint8_t* first, unsigned channel, const Span* layers) {
    for (size_t i = 0; i < count_; ++i) {
        bChanged_[i] = layers[i].size() > 0;
        if (bChanged_[i]) decoders_[i].start(layers[i].begin, layers[i].end);
    }
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, first);
}

void Byte14Decoder::startContext(unsigned channel, const uint8_t* from) {
    Context& c = contexts_[channel];
    for (SymbolModel& m : c.models) m.reset();
    std::memmove(c.last.data(), from, count_);
    bUsed_[channel] = true;
}

bool Byte14Decoder::overrun() const {
    for (size_t i = 0; i < count_; ++i)
        if (bChanged_[i] && decoders_[i].overrun()) return true;
    return false;
}

// Channel switches behave as for the colours: see Rgb14Decoder::decode.
void Byte14Decoder::decode(unsigned channel, uint8_t* out) {
    uint8_t* last = contexts_[current_].last.data();
    if (channel != current_) {
        current_ = channel;
        if (!bUsed_[channel]) {
            startContext(channel, last);
            last = contexts_[channel].last.data();
        }
    }
    Context& c = contexts_[current_];
    for (size_t i = 0; i < count_; ++i) {
        if (bChanged_[i]) last[i] = uint8_t(last[i] + decoders_[i].decodeSymbol(c.models[i]));
        out[i] = last[i];
    }
}

} // namespace pointcloud::laz
