// Fuzz target: the Targa header check that runs before the image library sees a file.
#include "base/textureFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    textureFile::TargaInfo info;
    std::string error;
    if (!textureFile::checkTarga(data, size, info, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (info.width < 1 || info.height < 1 || info.width > textureFile::maxEdge ||
        info.height > textureFile::maxEdge || info.pixelStart > size)
        std::abort();
    // Uncompressed pixels lie wholly inside the file.
    const size_t pixelBytes = size_t(info.bits + 7) / 8;
    if (!info.bRunLength &&
        size_t(info.width) * size_t(info.height) * pixelBytes > size - info.pixelStart)
        std::abort();
    return 0;
}
