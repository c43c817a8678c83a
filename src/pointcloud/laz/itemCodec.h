// One item of a LAZ point record (POINT10, GPSTIME11, RGB12, BYTE ... POINT14, RGB14 ...),
// coded in either direction through the same models and the same memory of the points before:
// what encode writes, decode reads back through the same changes of state. The chunk decoder
// and encoder loop over a record's items through this interface.
#pragma once

#include "pointcloud/laz/arithmeticDecoder.h"
#include "pointcloud/laz/arithmeticEncoder.h"
#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/laz/span.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pointcloud::laz {

class ItemCodec {
public:
    virtual ~ItemCodec() = default;

    // The item's bytes in a record.
    virtual size_t size() const = 0;
    // The layers the item keeps in a chunk of the layered compressor; 0 for point-wise items.
    virtual size_t layerCount() const { return 0; }

    // Starts a chunk from the item's bytes in its first record, which is stored raw. In a
    // layered record POINT14 comes first and sets the scanner channel; the others follow it.
    virtual void start(const uint8_t* first, unsigned& channel) = 0;

    // Decoding. A point-wise item reads from the chunk's one stream; a layered item from its
    // own layers, given after start (an empty layer: the fields never change in the chunk).
    virtual void startLayers(const Span* layers) { (void)layers; }
    virtual void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) = 0;
    // Whether a layered item needed bytes past the end of its layers: the chunk is damaged.
    virtual bool overrun() const { return false; }
    // Whether, after a chunk's last point, a layered item left bytes of a layer it decoded
    // unread: the chunk is damaged.
    virtual bool endedEarly() const { return false; }

    // Encoding, the mirror image: a layered item writes to layers of its own, which
    // finishLayers settles and appends (empty when their fields never changed).
    virtual void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) = 0;
    virtual void finishLayers(std::vector<Span>& layers) { (void)layers; }
};

// The codec of one item of a LASzip record (whose version the record's reading checked).
std::unique_ptr<ItemCodec> makeItemCodec(const LaszipItem& item);

} // namespace pointcloud::laz
