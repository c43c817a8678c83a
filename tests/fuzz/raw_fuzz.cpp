// Fuzz target: the headerless RGB reader. The first byte chooses the size (255: one above the
// largest accepted edge), the rest is the file; the pixels must be the file's bytes followed
// by black.
#include "base/textureFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int edge = data[0] == 255 ? textureFile::maxEdge + 1 : int(data[0]) - 2;
    std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    std::FILE* file = fmemopen(content.empty() ? nullptr : &content[0], content.size(), "rb");
    if (!file) file = std::fopen("/dev/null", "rb");
    std::vector<unsigned char> pixels(7, 7);
    std::string error;
    bool bRead = textureFile::readRawPixels(file, edge, pixels, error);
    std::fclose(file);
    if (bRead != (edge <= textureFile::maxEdge) || bRead != error.empty()) std::abort();
    const size_t expected = edge > 0 && bRead ? size_t(edge) * size_t(edge) * 3 : 0;
    if (pixels.size() != expected) std::abort();
    const size_t copied = std::min(expected, content.size());
    if (std::memcmp(pixels.data(), content.data(), copied) != 0) std::abort();
    for (size_t i = copied; i < expected; ++i)
        if (pixels[i] != 0) std::abort();
    return 0;
}
