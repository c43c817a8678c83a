// Fuzz target: the PCD reader on arbitrary bytes.
#include "readerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runReader(pointcloud::readPcd, data, size);
    return 0;
}
