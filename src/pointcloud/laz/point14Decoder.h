// The POINT14 item of LAS point formats 6 to 10, layered (item version 3): each field group
// has a layer of its own, empty when the field never changes in the chunk, and every scanner
// channel keeps its own models. Decoding it tells the other items which channel a point is on.
#pragma once

#include "pointcloud/laz/gpsTimeDecoder.h"
#include "pointcloud/laz/lazyModels.h"
#include "pointcloud/laz/span.h"
#include "pointcloud/laz/streamingMedian.h"

#include <memory>

namespace pointcloud::laz {

class Point14Decoder {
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
        layerCount
    };
    static constexpr size_t size = 30;

    Point14Decoder();
    ~Point14Decoder();

    // Starts a chunk from its first record (stored raw) and its layers.
    void reset(const uint8_t* first, const Span layers[layerCount]);
    // Decodes the next record; returns the scanner channel the point is on.
    unsigned decode(uint8_t* out);
    unsigned firstChannel() const { return current_; }
    bool overrun() const;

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

    ArithmeticDecoder decoders_[layerCount];
    bool bChanged_[layerCount] = {};
    std::unique_ptr<Context> contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
