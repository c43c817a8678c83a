// POINT14 items of the layered compressor, in both directions.
#include "pointcloud/laz/point14Codec.h"

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/laz/returnContexts.h"

namespace pointcloud::laz {

// What one scanner channel has learnt: its models and its last point.
struct Point14Codec::Context {
    SymbolModel changedValues[8] = {SymbolModel(128), SymbolModel(128), SymbolModel(128),
                                    SymbolModel(128), SymbolModel(128), SymbolModel(128),
                                    SymbolModel(128), SymbolModel(128)};
    SymbolModel channelStep{3};
    LazyModels returns{16, 16}, returnNumber{16, 16};
    SymbolModel returnNumberSameTime{13};
    IntegerCodec dx{32, 2}, dy{32, 22}, z{32, 20};
    LazyModels classification{64, 256}, flags{64, 64}, userData{64, 256};
    IntegerCodec intensity{16, 4}, scanAngle{16, 2}, pointSource{16};
    GpsTimeCodec gpsTime{3};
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
        for (IntegerCodec* ic : {&dx, &dy, &z, &intensity, &scanAngle, &pointSource}) ic->reset();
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

using Fields = Point14Codec::Fields;

Fields loadFields(const uint8_t* p) {
    Fields f;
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

void storeFields(const Fields& f, uint8_t* p) {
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

int32_t plus(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// The last point's place in its pulse (first, last) and whether its time changed: the
// context of the mask of changes.
unsigned lastReturnContext(const Fields& last) {
    return (last.returnNumber == 1 ? 1 : 0) + (last.returnNumber >= last.returns ? 2 : 0) +
           (last.bGpsTimeChanged ? 4 : 0);
}

// A point's place in its pulse: single (3), first (2), last (1) or in between (0).
unsigned pulseContext(const Fields& p) {
    return (p.returnNumber == 1 ? 2 : 0) + (p.returnNumber >= p.returns ? 1 : 0);
}

unsigned flagsOf(const Fields& p) { return (p.edge << 5) | (p.scanDirection << 4) | p.classFlags; }

// The mask of what changed since the channel's last point: the channel (64), point source
// (32), GPS time (16), scan angle (8), number of returns (4), and how the return number moved:
// one up (1), one down (2), otherwise (3).
uint32_t changesOf(const Fields& p, const Fields& last, bool bSwitch) {
    uint32_t changed = (bSwitch ? 64u : 0u) | (p.pointSource != last.pointSource) << 5 |
                       (p.gpsTime != last.gpsTime) << 4 | (p.scanAngle != last.scanAngle) << 3 |
                       (p.returns != last.returns) << 2;
    if (p.returnNumber == last.returnNumber) return changed;
    if (p.returnNumber == (last.returnNumber + 1) % 16) return changed | 1;
    if (p.returnNumber == (last.returnNumber + 15) % 16) return changed | 2;
    return changed | 3;
}

} // namespace

Point14Codec::Point14Codec() = default;
Point14Codec::~Point14Codec() = default;

void Point14Codec::start(const uint8_t* first, unsigned& channel) {
    for (int i = 0; i < layerTotal; ++i) {
        buffers_[i].clear();
        encoders_[i].start(buffers_[i]);
        bChanged_[i] = false;
    }
    for (bool& bUsed : bUsed_) bUsed = false;
    const Fields fields = loadFields(first);
    current_ = channel = fields.channel;
    startContext(current_, fields);
}

void Point14Codec::startLayers(const Span* layers) {
    for (int i = 0; i < layerTotal; ++i) {
        // The first layer is always coded; the others only when their fields change.
        bPresent_[i] = i == ReturnsXY || layers[i].size() > 0;
        if (bPresent_[i]) decoders_[i].start(layers[i].begin, layers[i].end);
    }
}

bool Point14Codec::overrun() const {
    for (int i = 0; i < layerTotal; ++i)
        if (bPresent_[i] && decoders_[i].overrun()) return true;
    return false;
}

bool Point14Codec::endedEarly() const {
    for (int i = 0; i < layerTotal; ++i)
        if (bPresent_[i] && decoders_[i].endedEarly()) return true;
    return false;
}

// The coordinates' layers are always kept; the others only when their fields changed.
void Point14Codec::finishLayers(std::vector<Span>& layers) {
    for (int i = 0; i < layerTotal; ++i) {
        encoders_[i].finish();
        const bool bKept = i == ReturnsXY || i == Z || bChanged_[i];
        const uint8_t* data = buffers_[i].data();
        layers.push_back(bKept ? Span{data, data + buffers_[i].size()} : Span{});
    }
}

Point14Codec::Context& Point14Codec::startContext(unsigned channel, const Fields& from) {
    if (!contexts_[channel]) contexts_[channel] = std::make_unique<Context>();
    contexts_[channel]->reset(from);
    bUsed_[channel] = true;
    return *contexts_[channel];
}

// A point on another scanner channel continues that channel's sequence; a channel seen for
// the first time starts from the point before.
void Point14Codec::switchChannel() {
    const uint32_t step = decoders_[ReturnsXY].decodeSymbol(contexts_[current_]->channelStep);
    const unsigned channel = (current_ + step + 1) % 4;
    if (!bUsed_[channel]) startContext(channel, contexts_[current_]->last);
    current_ = channel;
    contexts_[current_]->last.channel = uint8_t(channel);
}

void Point14Codec::encodeSwitch(unsigned channel) {
    encoders_[ReturnsXY].encodeSymbol(contexts_[current_]->channelStep,
                                      (channel + 7 - current_) % 4);
    if (!bUsed_[channel]) startContext(channel, contexts_[current_]->last);
    current_ = channel;
}

void Point14Codec::decode(ArithmeticDecoder&, unsigned& channel, uint8_t* item) {
    const unsigned context = lastReturnContext(contexts_[current_]->last);
    const uint32_t changed =
        decoders_[ReturnsXY].decodeSymbol(contexts_[current_]->changedValues[context]);
    if (changed & 64) switchChannel();
    Fields& p = contexts_[current_]->last;
    const bool bGpsChanged = changed & 16;
    decodeReturns(p, changed, bGpsChanged);
    const unsigned n = p.returns, r = p.returnNumber;
    decodeCoordinates(p, n, returnMap6[n][r], returnLevel(n, r, 7), bGpsChanged);
    decodeLayers(p, changed, pulseContext(p), bGpsChanged);
    storeFields(p, item);
    p.bGpsTimeChanged = bGpsChanged;
    channel = current_;
}

// The mirror image of decode: the changes are judged against the last point of the point's
// own channel, and coded in the models of the channel before.
void Point14Codec::encode(ArithmeticEncoder&, unsigned& channel, const uint8_t* item) {
    const Fields p = loadFields(item);
    const Fields& before = contexts_[current_]->last;
    const bool bSwitch = p.channel != current_;
    const Fields& last = bSwitch && bUsed_[p.channel] ? contexts_[p.channel]->last : before;
    const uint32_t changed = changesOf(p, last, bSwitch);
    encoders_[ReturnsXY].encodeSymbol(contexts_[current_]->changedValues[lastReturnContext(before)],
                                      changed);
    if (bSwitch) encodeSwitch(p.channel);
    Fields& l = contexts_[current_]->last;
    const bool bGpsChanged = changed & 16;
    encodeReturns(p, l, changed, bGpsChanged);
    encodeCoordinates(p, l, bGpsChanged);
    encodeLayers(p, l, changed, bGpsChanged);
    l = p;
    l.bGpsTimeChanged = bGpsChanged;
    channel = current_;
}

// The number of returns, and the return number as a step from the last or coded outright.
void Point14Codec::decodeReturns(Fields& p, uint32_t changed, bool bGpsChanged) {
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

void Point14Codec::encodeReturns(const Fields& p, const Fields& last, uint32_t changed,
                                 bool bGpsChanged) {
    Context& c = *contexts_[current_];
    ArithmeticEncoder& encoder = encoders_[ReturnsXY];
    if (changed & 4) encoder.encodeSymbol(c.returns[last.returns], p.returns);
    if ((changed & 3) != 3) return;
    if (bGpsChanged)
        encoder.encodeSymbol(c.returnNumber[last.returnNumber], p.returnNumber);
    else
        encoder.encodeSymbol(c.returnNumberSameTime,
                             (p.returnNumber + 30u - last.returnNumber) % 16);
}

void Point14Codec::decodeCoordinates(Fields& p, unsigned n, unsigned m, unsigned l,
                                     bool bGpsChanged) {
    Context& c = *contexts_[current_];
    ArithmeticDecoder& decoder = decoders_[ReturnsXY];
    const unsigned slot = (m << 1) | (bGpsChanged ? 1 : 0);
    const int32_t dx = c.dx.decompress(decoder, c.dxMedian[slot].get(), n == 1);
    p.x = plus(p.x, dx);
    c.dxMedian[slot].add(dx);
    const int32_t dy =
        c.dy.decompress(decoder, c.dyMedian[slot].get(), (n == 1) + sizeContext(c.dx.k(), 20));
    p.y = plus(p.y, dy);
    c.dyMedian[slot].add(dy);
    if (bPresent_[Z]) {
        const uint32_t k = (c.dx.k() + c.dy.k()) / 2;
        p.z = c.z.decompress(decoders_[Z], c.lastZ[l], (n == 1) + sizeContext(k, 18));
        c.lastZ[l] = p.z;
    }
}

void Point14Codec::encodeCoordinates(const Fields& p, const Fields& last, bool bGpsChanged) {
    Context& c = *contexts_[current_];
    ArithmeticEncoder& encoder = encoders_[ReturnsXY];
    const unsigned n = p.returns, r = p.returnNumber;
    const unsigned slot = (returnMap6[n][r] << 1) | (bGpsChanged ? 1 : 0);
    const int32_t dx = minus(p.x, last.x);
    c.dx.compress(encoder, c.dxMedian[slot].get(), dx, n == 1);
    c.dxMedian[slot].add(dx);
    const int32_t dy = minus(p.y, last.y);
    c.dy.compress(encoder, c.dyMedian[slot].get(), dy, (n == 1) + sizeContext(c.dx.k(), 20));
    c.dyMedian[slot].add(dy);
    const uint32_t k = (c.dx.k() + c.dy.k()) / 2;
    const unsigned level = returnLevel(n, r, 7);
    c.z.compress(encoders_[Z], c.lastZ[level], p.z, (n == 1) + sizeContext(k, 18));
    c.lastZ[level] = p.z;
}

// The fields of the other layers, each only when its layer is present.
void Point14Codec::decodeLayers(Fields& p, uint32_t changed, unsigned cpr, bool bGpsChanged) {
    Context& c = *contexts_[current_];
    if (bPresent_[Classification]) {
        const unsigned slot = ((p.classification & 0x1f) << 1) + (cpr == 3 ? 1 : 0);
        p.classification = uint8_t(decoders_[Classification].decodeSymbol(c.classification[slot]));
    }
    if (bPresent_[Flags]) {
        const uint32_t flags = decoders_[Flags].decodeSymbol(c.flags[flagsOf(p)]);
        p.edge = (flags >> 5) & 1;
        p.scanDirection = (flags >> 4) & 1;
        p.classFlags = flags & 15;
    }
    if (bPresent_[Intensity]) {
        const unsigned slot = (cpr << 1) | (bGpsChanged ? 1 : 0);
        p.intensity =
            uint16_t(c.intensity.decompress(decoders_[Intensity], c.lastIntensity[slot], cpr));
        c.lastIntensity[slot] = p.intensity;
    }
    if (bPresent_[ScanAngle] && (changed & 8))
        p.scanAngle = uint16_t(c.scanAngle.decompress(decoders_[ScanAngle], int16_t(p.scanAngle),
                                                      bGpsChanged ? 1 : 0));
    if (bPresent_[UserData])
        p.userData = uint8_t(decoders_[UserData].decodeSymbol(c.userData[p.userData / 4]));
    if (bPresent_[PointSource] && (changed & 32))
        p.pointSource = uint16_t(c.pointSource.decompress(decoders_[PointSource], p.pointSource));
    if (bPresent_[GpsTime] && bGpsChanged) p.gpsTime = c.gpsTime.decodeTime(decoders_[GpsTime]);
}

// Every field is coded into its layer; a layer whose field never changed is left out when the
// chunk is finished, and the decoder keeps the first point's value.
void Point14Codec::encodeLayers(const Fields& p, const Fields& last, uint32_t changed,
                                bool bGpsChanged) {
    Context& c = *contexts_[current_];
    const unsigned cpr = pulseContext(p);
    bChanged_[Classification] |= p.classification != last.classification;
    const unsigned classSlot = ((last.classification & 0x1f) << 1) + (cpr == 3 ? 1 : 0);
    encoders_[Classification].encodeSymbol(c.classification[classSlot], p.classification);
    bChanged_[Flags] |= flagsOf(p) != flagsOf(last);
    encoders_[Flags].encodeSymbol(c.flags[flagsOf(last)], flagsOf(p));
    bChanged_[Intensity] |= p.intensity != last.intensity;
    const unsigned slot = (cpr << 1) | (bGpsChanged ? 1 : 0);
    c.intensity.compress(encoders_[Intensity], c.lastIntensity[slot], p.intensity, cpr);
    c.lastIntensity[slot] = p.intensity;
    if (changed & 8) {
        bChanged_[ScanAngle] = true;
        c.scanAngle.compress(encoders_[ScanAngle], int16_t(last.scanAngle), int16_t(p.scanAngle),
                             bGpsChanged ? 1 : 0);
    }
    bChanged_[UserData] |= p.userData != last.userData;
    encoders_[UserData].encodeSymbol(c.userData[last.userData / 4], p.userData);
    if (changed & 32) {
        bChanged_[PointSource] = true;
        c.pointSource.compress(encoders_[PointSource], last.pointSource, p.pointSource);
    }
    if (bGpsChanged) {
        bChanged_[GpsTime] = true;
        c.gpsTime.encodeTime(encoders_[GpsTime], p.gpsTime);
    }
}

} // namespace pointcloud::laz
