// The codec of each LAZ item type.
#include "pointcloud/laz/itemCodec.h"

#include "pointcloud/laz/byte14Codec.h"
#include "pointcloud/laz/byteCodec.h"
#include "pointcloud/laz/gpsTimeCodec.h"
#include "pointcloud/laz/point10Codec.h"
#include "pointcloud/laz/point14Codec.h"
#include "pointcloud/laz/rgb14Codec.h"
#include "pointcloud/laz/rgbCodec.h"
#include "pointcloud/laz/wavepacket14Codec.h"
#include "pointcloud/laz/wavepacketCodec.h"

namespace pointcloud::laz {

std::unique_ptr<ItemCodec> makeItemCodec(const LaszipItem& item) {
    switch (item.type) {
    case ItemType::Point10: return std::make_unique<Point10Codec>(item.version);
    case ItemType::GpsTime11: return std::make_unique<GpsTimeCodec>(item.version);
    case ItemType::Rgb12: return std::make_unique<RgbCodec>(item.version);
    case ItemType::Wavepacket13: return std::make_unique<WavepacketCodec>();
    case ItemType::Byte: return std::make_unique<ByteCodec>(item.version, item.size);
    case ItemType::Point14: return std::make_unique<Point14Codec>();
    case ItemType::Rgb14: return std::make_unique<Rgb14Codec>(false);
    case ItemType::RgbNir14: return std::make_unique<Rgb14Codec>(true);
    case ItemType::Wavepacket14: return std::make_unique<Wavepacket14Codec>();
    case ItemType::Byte14: return std::make_unique<Byte14Codec>(item.size);
    }
    return nullptr;
}

} // namespace pointcloud::laz
