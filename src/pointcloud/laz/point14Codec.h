// The POINT14 item of LAS point formats 6 to 10, layered (item version 3): each field group
// has a layer of its own, empty when the field never changes in the chunk, and every scanner
// channel keeps its own models. Coding it tells the other items which channel a point is on.
#pragma once

#include "pointcloud/laz/gpsTimeCodec.h"
#include "pointcloud/laz/itemCodec.h"
#include "pointcloud/laz/lazyModels.h"
#include "pointcloud/laz/streamingMedian.h"

#include <memory>

namespace pointcloud::laz {

class Point14Codec : public ItemCodec {
public:
    // The layers in the order a chunk stores them.
    enum Layer {
        ReturnsXY,
        Z,
        Classification,
        Flags,
        Intensity,
        ScanAngle,
        UserData,
        PointSource,
        GpsTime,
        layerTotal
    };
    static constexpr size_t itemSize = 30;

    Point14Codec();
    ~Point14Codec() override;

    size_t size() const override { return itemSize; }
    size_t layerCount() const override { return layerTotal; }

    void start(const uint8_t* first, unsigned& channel) override;
    void startLayers(const Span* layers) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    bool overrun() const override;
    bool endedEarly() const override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;
    void finishLayers(std::vector<Span>& layers) override;

    struct Fields {
        int32_t x = 0, y = 0, z = 0;
        uint16_t intensity = 0;
        uint8_t returnNumber = 0, returns = 0, classFlags = 0, channel = 0;
        uint8_t scanDirection = 0, edge = 0, classification = 0, userData = 0;
        uint16_t scanAngle = 0, pointSource = 0;
        uint64_t gpsTime = 0;
        bool bGpsTimeChanged = false;
    };
    struct Context;

private:
    Context& startContext(unsigned channel, const Fields& from);
    void switchChannel();
    void decodeReturns(Fields& p, uint32_t changed, bool bGpsChanged);
    void decodeCoordinates(Fields& p, unsigned n, unsigned m, unsigned l, bool bGpsChanged);
    void decodeLayers(Fields& p, uint32_t changed, unsigned cpr, bool bGpsChanged);
    void encodeSwitch(unsigned channel);
    void encodeReturns(const Fields& p, const Fields& last, uint32_t changed, bool bGpsChanged);
    void encodeCoordinates(const Fields& p, const Fields& last, bool bGpsChanged);
    void encodeLayers(const Fields& p, const Fields& last, uint32_t changed, bool bGpsChanged);

    ArithmeticDecoder decoders_[layerTotal];
    bool bPresent_[layerTotal] = {}; // decoding: the layers the chunk holds
    ArithmeticEncoder encoders_[layerTotal];
    std::vector<uint8_t> buffers_[layerTotal];
    bool bChanged_[layerTotal] = {}; // encoding: the fields that changed in the chunk
    std::unique_ptr<Context> contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
