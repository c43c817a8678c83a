// Colours of the layered compressor, in both directions.
#include "pointcloud/laz/rgb14Codec.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud::laz {

void Rgb14Codec::start(const uint8_t* first, unsigned& channel) {
    rgbBuffer_.clear();
    nirBuffer_.clear();
    rgbEncoder_.start(rgbBuffer_);
    nirEncoder_.start(nirBuffer_);
    bRgbChanged_ = bNirChanged_ = false;
    uint16_t values[4] = {};
    for (size_t c = 0; c < size() / 2; ++c) values[c] = load16(first + 2 * c);
    for (bool& bUsed : bUsed_) bUsed = false;
    current_ = channel;
    startContext(channel, values);
}

void Rgb14Codec::startLayers(const Span* layers) {
    bRgbPresent_ = layers[0].size() > 0;
    if (bRgbPresent_) rgbDecoder_.start(layers[0].begin, layers[0].end);
    bNirPresent_ = bNir_ && layers[1].size() > 0;
    if (bNirPresent_) nirDecoder_.start(layers[1].begin, layers[1].end);
}

void Rgb14Codec::startContext(unsigned channel, const uint16_t* from) {
    Context& c = contexts_[channel];
    c.colour.reset();
    c.nir.reset();
    std::memmove(c.last, from, sizeof c.last);
    bUsed_[channel] = true;
}

bool Rgb14Codec::overrun() const {
    return (bRgbPresent_ && rgbDecoder_.overrun()) || (bNirPresent_ && nirDecoder_.overrun());
}

bool Rgb14Codec::endedEarly() const {
    return (bRgbPresent_ && rgbDecoder_.endedEarly()) || (bNirPresent_ && nirDecoder_.endedEarly());
}

// The values the next point is coded from. A channel seen for the first time starts from the
// values before. On a switch to a channel seen already, that one point is predicted from (and
// written back to) the values of the channel before: the format's coder does the same.
uint16_t* Rgb14Codec::follow(unsigned channel) {
    uint16_t* last = contexts_[current_].last;
    if (channel == current_) return last;
    current_ = channel;
    if (bUsed_[channel]) return last;
    startContext(channel, last);
    return contexts_[channel].last;
}

void Rgb14Codec::decode(ArithmeticDecoder&, unsigned& channel, uint8_t* item) {
    uint16_t* last = follow(channel);
    Context& c = contexts_[current_];
    if (bRgbPresent_) {
        uint16_t colour[3];
        decodeColour(rgbDecoder_, c.colour, last, colour);
        std::memcpy(last, colour, sizeof colour);
    }
    if (bNirPresent_) last[3] = decodeChannel(nirDecoder_, c.nir, last[3]);
    for (size_t i = 0; i < size() / 2; ++i) store16(item + 2 * i, last[i]);
}

void Rgb14Codec::encode(ArithmeticEncoder&, unsigned& channel, const uint8_t* item) {
    uint16_t* last = follow(channel);
    Context& c = contexts_[current_];
    uint16_t values[4] = {};
    for (size_t i = 0; i < size() / 2; ++i) values[i] = load16(item + 2 * i);
    bRgbChanged_ |= encodeColour(rgbEncoder_, c.colour, last, values) != 0;
    if (bNir_) bNirChanged_ |= encodeChannel(nirEncoder_, c.nir, last[3], values[3]) != 0;
    std::memcpy(last, values, size());
}

void Rgb14Codec::finishLayers(std::vector<Span>& layers) {
    rgbEncoder_.finish();
    layers.push_back(bRgbChanged_ ? Span{rgbBuffer_.data(), rgbBuffer_.data() + rgbBuffer_.size()}
                                  : Span{});
    if (!bNir_) return;
    nirEncoder_.finish();
    layers.push_back(bNirChanged_ ? Span{nirBuffer_.data(), nirBuffer_.data() + nirBuffer_.size()}
                                  : Span{});
}

} // namespace pointcloud::laz
