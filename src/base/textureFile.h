// What the texture loaders check and read themselves, before the image library or GL sees a
// file: the Targa header against the file's size, and the pixels of a headerless RGB file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace textureFile {

// The largest edge, in pixels, of a texture file the loaders accept.
constexpr int maxEdge = 16384;

struct TargaInfo {
    int width = 0;
    int height = 0;
    int bits = 0; // bits a pixel
    bool bRunLength = false;
    size_t pixelStart = 0; // where the pixel data begins
};

// Checks the 18-byte header of a Targa file of `size` bytes: an image type the image library
// decodes, a consistent colour map, a non-empty image no larger than maxEdge a side, and pixel
// data that the rest of the file can hold. On failure returns false and says why in `error`.
bool checkTarga(const unsigned char* data, size_t size, TargaInfo& info, std::string& error);

// Reads the pixels of a headerless RGB file of size x size pixels, three bytes a pixel: the
// rows the file lacks stay black. A size of 0 or less gives no pixels; a size above maxEdge is
// refused with a message in `error`.
bool readRawPixels(std::FILE* file, int size, std::vector<unsigned char>& pixels,
                   std::string& error);

} // namespace textureFile
