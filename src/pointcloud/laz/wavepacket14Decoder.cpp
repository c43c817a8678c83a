// Waveform packet descriptors of the layered compressor.
#include "pointcloud/laz/wavepacket14Decoder.h"

#include <cstring>

namespace pointcloud::laz {

void Wavepacket14Decoder::reset(const uint8_t* first, unsigned channel, const Span* layers) {
    bChanged_ = layers[0].size() > 0;
    if (bChanged_) decoder_.start(layers[0].begin, layers[0].end);
    std::memcpy(first_, first, size);
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, first);
}

void Wavepacket14Decoder::startContext(unsigned channel, const uint8_t* from) {
    contexts_[channel].models.reset();
    std::memmove(contexts_[channel].last, from, size);
    bUsed_[channel] = true;
}

// Channel switches behave as for the colours: see Rgb14Decoder::decode.
void Wavepacket14Decoder::decode(unsigned channel, uint8_t* out) {
    uint8_t* last = contexts_[current_].last;
    if (channel != current_) {
        current_ = channel;
        if (!bUsed_[channel]) {
            startContext(channel, last);
            last = contexts_[channel].last;
        }
    }
    if (!bChanged_) {
        std::memcpy(out, first_, size);
        return;
    }
    contexts_[current_].models.decode(decoder_, last);
    std::memcpy(out, last, size);
}

} // namespace pointcloud::laz
