// Colours of the layered compressor.
#include "pointcloud/laz/rgb14Decoder.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud::laz {

void Rgb14Decoder::reset(const uint8_t* first, unsigned channel, const Span* layers) {
    bRgbChanged_ = layers[0].size() > 0;
    if (bRgbChanged_) rgbDecoder_.start(layers[0].begin, layers[0].end);
    bNirChanged_ = bNir_ && layers[1].size() > 0;
    if (bNirChanged_) nirDecoder_.start(layers[1].begin, layers[1].end);
    uint16_t values[4] = {};
    for (size_t c = 0; c < size() / 2; ++c) values[c] = load16(first + 2 * c);
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, values);
}

void Rgb14Decoder::startContext(unsigned channel, const uint16_t* from) {
    Context& c = contexts_[channel];
    c.colour.reset();
    c.nir.reset();
    std::memmove(c.last, from, sizeof c.last);
    bUsed_[channel] = true;
}

bool Rgb14Decoder::overrun() const {
    return (bRgbChanged_ && rgbDecoder_.overrun()) || (bNirChanged_ && nirDecoder_.overrun());
}

// A channel seen for the first time starts from the values before. On a switch to a channel
// seen already, that one point is predicted from (and written back to) the values of the
// channel before: the coder does the same.
void Rgb14Decoder::decode(unsigned channel, uint8_t* out) {
    uint16_t* last = contexts_[current_].last;
    if (channel != current_) {
        current_ = channel;
        if (!bUsed_[channel]) {
            startContext(channel, last);
            last = contexts_[channel].last;
        }
    }
    Context& c = contexts_[current_];
    if (bRgbChanged_) {
        uint16_t colour[3];
        decodeColour(rgbDecoder_, c.colour, last, colour);
        std::memcpy(last, colour, sizeof colour);
    }
    if (bNirChanged_) last[3] = decodeChannel(nirDecoder_, c.nir, last[3]);
    for (size_t i = 0; i < size() / 2; ++i) store16(out + 2 * i, last[i]);
}

} // namespace pointcloud::laz
