// Fuzz target: the LAS reader on arbitrary bytes, and the same bytes read as a stream of
// points, which must agree with the whole reading.
#include "lasStreamFuzz.h"
#include "readerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runReader(pointcloud::readLas, data, size);
    fuzz::compareWithStream(data, size);
    return 0;
}
