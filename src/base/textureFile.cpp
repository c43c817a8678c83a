// Texture file checks that need no GL: the Targa header and the headerless RGB reader.
#include "base/textureFile.h"

#include <cstring>

namespace textureFile {
namespace {

unsigned word(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// The bytes of the colour map that follows the image ID, or -1 when it is malformed.
long long colorMapBytes(const unsigned char* header, bool bIndexed) {
    const unsigned mapType = header[1], length = word(header + 5), entryBits = header[7];
    if (mapType > 1) return -1;
    if (mapType == 0) return bIndexed ? -1 : 0;
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return -1;
    if (bIndexed && length == 0) return -1;
    return static_cast<long long>(length) * ((entryBits + 7) / 8);
}

bool depthFits(unsigned type, unsigned bits) {
    switch (type) {
    case 1: return bits == 8 || bits == 16; // colour-mapped: indices
    case 2: return bits == 15 || bits == 16 || bits == 24 || bits == 32;
    case 3: return bits == 8 || bits == 16; // grey
    default: return false;
    }
}

} // namespace

bool checkTarga(const unsigned char* data, size_t size, TargaInfo& info, std::string& error) {
    if (size < 18) return fail(error, "not a Targa file: shorter than its 18-byte header");
    const unsigned type = data[2];
    const unsigned baseType = type & 7;
    if ((type != baseType && type != baseType + 8) || baseType < 1 || baseType > 3)
        return fail(error, "unsupported Targa image type " + std::to_string(type));
    info.bRunLength = type >= 8;
    info.width = int(word(data + 12));
    info.height = int(word(data + 14));
    info.bits = data[16];
    if (!depthFits(baseType, unsigned(info.bits)))
        return fail(error, std::to_string(info.bits) + " bits a pixel do not fit Targa type " +
                               std::to_string(type));
    const long long mapBytes = colorMapBytes(data, baseType == 1);
    if (mapBytes < 0) return fail(error, "malformed Targa colour map");
    if (info.width == 0 || info.height == 0) return fail(error, "the image is empty");
    if (info.width > maxEdge || info.height > maxEdge)
        return fail(error,
                    "the image is larger than " + std::to_string(maxEdge) + " pixels a side");
    const unsigned long long start = 18ull + data[0] + static_cast<unsigned long long>(mapBytes);
    if (start > size) return fail(error, "the file ends before its pixels begin");
    info.pixelStart = size_t(start);
    const unsigned long long pixels = static_cast<unsigned long long>(info.width) * info.height;
    const unsigned long long pixelBytes = static_cast<unsigned long long>(info.bits + 7) / 8;
    const unsigned long long available = size - start;
    // A run-length packet is a count byte and at least one pixel, and stands for 128 pixels
    // at most.
    const unsigned long long capacity =
        info.bRunLength ? available / (1 + pixelBytes) * 128 : available / pixelBytes;
    if (pixels > capacity)
        return fail(error, "the file is too short for " + std::to_string(info.width) + " x " +
                               std::to_string(info.height) + " pixels");
    return true;
}

bool readRawPixels(std::FILE* file, int size, std::vector<unsigned char>& pixels,
                   std::string& error) {
    pixels.clear();
    if (size > maxEdge)
        return fail(error, std::to_string(size) + " x " + std::to_string(size) +
                               " pixels is larger than " + std::to_string(maxEdge) +
                               " pixels a side");
    if (size <= 0) return true;
    // What a short file leaves unread stays black.
    pixels.assign(size_t(size) * size_t(size) * 3, 0);
    size_t read = std::fread(pixels.data(), 1, pixels.size(), file);
    (void)read;
    return true;
}

} // namespace textureFile
