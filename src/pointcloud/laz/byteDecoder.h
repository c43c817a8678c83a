// Extra bytes after the standard fields (the BYTE item), versions 1 and 2: each byte predicted
// from the same byte of the previous point.
#pragma once

#include "pointcloud/laz/integerDecompressor.h"

#include <vector>

namespace pointcloud::laz {

class ByteDecoder {
public:
    ByteDecoder(unsigned version, size_t count);

    void reset(const uint8_t* first);
    void decode(ArithmeticDecoder& decoder, uint8_t* out);

private:
    unsigned version_;
    size_t count_;
    std::vector<uint8_t> last_;
    IntegerDecompressor bytes1_;
    std::vector<SymbolModel> models_;
};

} // namespace pointcloud::laz
