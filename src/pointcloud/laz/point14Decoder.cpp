// POINT14 items of the layered compressor.
#include "pointcloud/laz/point14Decoder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/laz/returnContexts.h"

namespace pointcloud::laz {

// What one scanner channel has learnt: its models and its last point.
struct Point14Decoder::Context {
    SymbolModel changedValues[8] = {SymbolModel(128), SymbolModel(128), SymbolModel(128),
                                    SymbolModel(128), SymbolModel(128), SymbolModel(128),
                                    SymbolModel(128), SymbolModel(128)};
    SymbolModel channelStep{3};
    LazyModels returns{16, 16}, returnNumber{16, 16};
    SymbolModel returnNumberSameTime{13};
    IntegerDecompressor dx{32, 2}, dy{32, 22}, z{32, 20};
    LazyModels classification{64, 256}, flags{64, 64}, userData{64, 256};
    IntegerDecompressor intensity{16, 4}, scanAngle{16, 2}, pointSource{16};
    GpsTimeDecoder gpsTime{3};
    StreamingMedian dxMedian[12], dyMedian[12];
    int32_t lastZ[8] = {};
    uint16_t lastIntensity[8] = {};
    Fields last;

    void reset(const Fields& from) {
        for (SymbolModel& m : changedValues) m.reset();
        channelStep.reset();
        returns.reset();
        returnNumber.reset();
        returnNumberSameTime.reset();
        for (IntegerDecompressor* ic : {&dx, &dy, &z, &intensity, &scanAngle, &pointSource})
            ic->reset();
        classification.reset();
        flags.reset();
        userData.reset();
        gpsTime.reset(from.gpsTime);
        for (int i = 0; i < 12; ++i) {
            dxMedian[i].reset();
            dyMedian[i].reset();
        }
        for (int i = 0; i < 8; ++i) {
            lastZ[i] = from.z;
            lastIntensity[i] = from.intensity;
        }
        last = from;
        last.bGpsTimeChanged = false;
    }
};

namespace {

Point14Decoder::Fields loadFields(const uint8_t* p) {
    Point14Decoder::Fields f;
    f.x = int32_t(load32(p));
    f.y = int32_t(load32(p + 4));
    f.z = int32_t(load32(p + 8));
    f.intensity = load16(p + 12);
    f.returnNumber = p[14] & 15;
    f.returns = p[14] >> 4;
    f.classFlags = p[15] & 15;
    f.channel = (p[15] >> 4) & 3;
    f.scanDirection = (p[15] >> 6) & 1;
    f.edge = p[15] >> 7;
    f.classification = p[16];
    f.userData = p[17];
    f.scanAngle = load16(p + 18);
    f.pointSource = load16(p + 20);
    f.gpsTime = load64(p + 22);
    return f;
}

void storeFields(const Point14Decoder::Fields& f, uint8_t* p) {
    store32(p, uint32_t(f.x));
    store32(p + 4, uint32_t(f.y));
    store32(p + 8, uint32_t(f.z));
    store16(p + 12, f.intensity);
    p[14] = uint8_t(f.returnNumber | (f.returns << 4));
    p[15] = uint8_t(f.classFlags | (f.channel << 4) | (f.scanDirection << 6) | (f.edge << 7));
    p[16] = f.classification;
    p[17] = f.userData;
    store16(p + 18, f.scanAngle);
    store16(p + 20, f.pointSource);
    store64(p + 22, f.gpsTime);
}

uint32_t sizeContext(uint32_t k, uint32_t cap) { return k < cap ? (k & ~1u) : cap; }

} // namespace

Point14Decoder::Point14Decoder() = default;
Point14Decoder::~Point14Decoder() = default;

void Point14Decoder::reset(const uint8_t* first, const Span layers[layerCount]) {
    for (int i = 0; i < layerCount; ++i) {
        // The first layer is always coded; the others only when their fields change.
        bChanged_[i] = i == ReturnsXY || layers[i].size() > 0;
        if (bChanged_[i]) decoders_[i].start(layers[i].begin, layers[i].end);
    }
    for (bool& bUsed : bUsed_) bUsed = false;
    const Fields fields = loadFields(first);
    current_ = fields.channel;
    startContext(current_, fields);
}

bool Point14Decoder::overrun() const {
    for (int i = 0; i < layerCount; ++i)
        if (bChanged_[i] && decoders_[i].overrun()) return true;
    return false;
}

Point14Decoder::Context& Point14Decoder::startContext(unsigned channel, const Fields& from) {
    if (!contexts_[channel]) contexts_[channel] = std::make_unique<Context>();
    contexts_[channel]->reset(from);
    bUsed_[channel] = true;
    return *contexts_[channel];
}

// A point on another scanner channel continues that channel's sequence; a channel seen for
// the first time starts from the point before.
void Point14Decoder::switchChannel() {
    const uint32_t step = decoders_[ReturnsXY].decodeSymbol(contexts_[current_]->channelStep);
    const unsigned channel = (current_ + step + 1) % 4;
    if (!bUsed_[channel]) startContext(channel, contexts_[current_]->last);
    current_ = channel;
    contexts_[current_]->last.channel = uint8_t(channel);
}

unsigned Point14Decoder::decode(uint8_t* out) {
    const Fields& before = contexts_[current_]->last;
    const unsigned lastReturnContext = (before.returnNumber == 1 ? 1 : 0) +
                                       (before.returnNumber >= before.returns ? 2 : 0) +
                                       (before.bGpsTimeChanged ? 4 : 0);
    const uint32_t changed =
        decoders_[ReturnsXY].decodeSymbol(contexts_[current_]->changedValues[lastReturnContext]);
    if (changed & 64) switchChannel();
    Fields& p = contexts_[current_]->last;
    const bool bGpsChanged = changed & 16;
    decodeReturns(p, changed, bGpsChanged);
    const unsigned n = p.returns, r = p.returnNumber;
    decodeCoordinates(p, n, returnMap6[n][r], returnLevel(n, r, 7), bGpsChanged);
    const unsigned cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);
    decodeLayers(p, changed, cpr, bGpsChanged);
    storeFields(p, out);
    p.bGpsTimeChanged = bGpsChanged;
    return current_;
}

// The number of returns, and the return number as a step from the last or coded outright.
void Point14Decoder::decodeReturns(Fields& p, uint32_t changed, bool bGpsChanged) {
    Context& c = *contexts_[current_];
    ArithmeticDecoder& decoder = decoders_[ReturnsXY];
    if (changed & 4) p.returns = uint8_t(decoder.decodeSymbol(c.returns[p.returns]));
    const unsigned lastR = p.returnNumber;
    switch (changed & 3) {
    case 0: break;
    case 1: p.returnNumber = uint8_t((lastR + 1) % 16); break;
    case 2: p.returnNumber = uint8_t((lastR + 15) % 16); break;
    default:
        if (bGpsChanged)
            p.returnNumber = uint8_t(decoder.decodeSymbol(c.returnNumber[lastR]));
        else
            p.returnNumber =
                uint8_t((lastR + decoder.decodeSymbol(c.returnNumberSameTime) + 2) % 16);
    }
}

void Point14Decoder::decodeCoordinates(Fields& p, unsigned n, unsigned m, unsigned l,
                                       bool bGpsChanged) {
    Context& c = *contexts_[current_];
    ArithmeticDecoder& decoder = decoders_[ReturnsXY];
    const unsigned slot = (m << 1) | (bGpsChanged ? 1 : 0);
    const int32_t dx = c.dx.decompress(decoder, c.dxMedian[slot].get(), n == 1);
    p.x = int32_t(uint32_t(p.x) + uint32_t(dx));
    c.dxMedian[slot].add(dx);
    const int32_t dy =
        c.dy.decompress(decoder, c.dyMedian[slot].get(), (n == 1) + sizeContext(c.dx.k(), 20));
    p.y = int32_t(uint32_t(p.y) + uint32_t(dy));
    c.dyMedian[slot].add(dy);
    if (bChanged_[Z]) {
        const uint32_t k = (c.dx.k() + c.dy.k()) / 2;
        p.z = c.z.decompress(decoders_[Z], c.lastZ[l], (n == 1) + sizeContext(k, 18));
        c.lastZ[l] = p.z;
    }
}

// The fields of the other layers, each only when its layer is present.
void Point14Decoder::decodeLayers(Fields& p, uint32_t changed, unsigned cpr, bool bGpsChanged) {
    Context& c = *contexts_[current_];
    if (bChanged_[Classification]) {
        const unsigned slot = ((p.classification & 0x1f) << 1) + (cpr == 3 ? 1 : 0);
        p.classification = uint8_t(decoders_[Classification].decodeSymbol(c.classification[slot]));
    }
    if (bChanged_[Flags]) {
        const unsigned last = (p.edge << 5) | (p.scanDirection << 4) | p.classFlags;
        const uint32_t flags = decoders_[Flags].decodeSymbol(c.flags[last]);
        p.edge = (flags >> 5) & 1;
        p.scanDirection = (flags >> 4) & 1;
        p.classFlags = flags & 15;
    }
    if (bChanged_[Intensity]) {
        const unsigned slot = (cpr << 1) | (bGpsChanged ? 1 : 0);
        p.intensity =
            uint16_t(c.intensity.decompress(decoders_[Intensity], c.lastIntensity[slot], cpr));
        c.lastIntensity[slot] = p.intensity;
    }
    if (bChanged_[ScanAngle] && (changed & 8))
        p.scanAngle = uint16_t(c.scanAngle.decompress(decoders_[ScanAngle], int16_t(p.scanAngle),
                                                      bGpsChanged ? 1 : 0));
    if (bChanged_[UserData])
        p.userData = uint8_t(decoders_[UserData].decodeSymbol(c.userData[p.userData / 4]));
    if (bChanged_[PointSource] && (changed & 32))
        p.pointSource = uint16_t(c.pointSource.decompress(decoders_[PointSource], p.pointSource));
    if (bChanged_[GpsTime] && bGpsChanged) p.gpsTime = c.gpsTime.decode(decoders_[GpsTime]);
}

} // namespace pointcloud::laz
