// Waveform packet descriptors of the layered compressor, in both directions.
#include "pointcloud/laz/wavepacket14Codec.h"

#include <cstring>

namespace pointcloud::laz {

void Wavepacket14Codec::start(const uint8_t* first, unsigned& channel) {
    buffer_.clear();
    encoder_.start(buffer_);
    bChanged_ = false;
    std::memcpy(first_, first, itemSize);
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, first);
}

void Wavepacket14Codec::startLayers(const Span* layers) {
    bPresent_ = layers[0].size() > 0;
    if (bPresent_) decoder_.start(layers[0].begin, layers[0].end);
}

void Wavepacket14Codec::startContext(unsigned channel, const uint8_t* from) {
    contexts_[channel].models.reset();
    std::memmove(contexts_[channel].last, from, itemSize);
    bUsed_[channel] = true;
}

// Channel switches behave as for the colours: see Rgb14Codec::follow.
uint8_t* Wavepacket14Codec::follow(unsigned channel) {
    uint8_t* last = contexts_[current_].last;
    if (channel == current_) return last;
    current_ = channel;
    if (bUsed_[channel]) return last;
    startContext(channel, last);
    return contexts_[channel].last;
}

void Wavepacket14Codec::decode(ArithmeticDecoder&, unsigned& channel, uint8_t* item) {
    uint8_t* last = follow(channel);
    if (!bPresent_) {
        std::memcpy(item, first_, itemSize);
        return;
    }
    contexts_[current_].models.decode(decoder_, last);
    std::memcpy(item, last, itemSize);
}

void Wavepacket14Codec::encode(ArithmeticEncoder&, unsigned& channel, const uint8_t* item) {
    uint8_t* last = follow(channel);
    bChanged_ |= std::memcmp(item, last, itemSize) != 0;
    contexts_[current_].models.encode(encoder_, last, item);
}

void Wavepacket14Codec::finishLayers(std::vector<Span>& layers) {
    encoder_.finish();
    layers.push_back(bChanged_ ? Span{buffer_.data(), buffer_.data() + buffer_.size()} : Span{});
}

} // namespace pointcloud::laz
