// The texture loaders' own checks, without GL: the Targa header against the file's size, and
// the headerless RGB reader.
#include "base/textureFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An 18-byte Targa header followed by `tail`.
std::string targa(int type, int width, int height, int bits, const std::string& tail,
                  int idLength = 0, int mapType = 0, int mapLength = 0, int mapBits = 0) {
    // Bytes not set below stay zero: the map's first index, the image origin and the descriptor.
    std::string header(18, '\0');
    header[0] = char(idLength);
    header[1] = char(mapType);
    header[2] = char(type);
    header[5] = char(mapLength & 255);
    header[6] = char(mapLength >> 8);
    header[7] = char(mapBits);
    // Two-byte numbers are stored low byte first: a width of 300 becomes 44 and 1, as 1 x 256 +
    // 44.
    header[12] = char(width & 255);
    header[13] = char(width >> 8);
    header[14] = char(height & 255);
    header[15] = char(height >> 8);
    header[16] = char(bits);
    return header + tail;
}

// The bytes are a std::string so that zero bytes are kept and its size can stand for the file's
// length.
struct TargaCase {
    const char* label;
    std::string bytes;
    const char* error; // null: accepted
    // 18 header bytes plus the ID and the colour map: 18 + 2 for a two-byte ID, 18 + 2 x 3 for two
    // 24-bit entries, and 18 + 2 x 2 for two 15-bit entries, which take two bytes each.
    size_t pixelStart; // when accepted
};

TEST(TargaHeader, AcceptsWhatTheFileCanHoldAndSaysWhyOtherwise) {
    // Plain pixels need their full size: 2 x 2 at 32 bits is 16 bytes, so 15 are refused, while a
    // footer after the pixels is fine. Run-length data is held to the least it could take, one
    // packet for 128 pixels: 16384 pixels need 128 packets of 1 + 4 bytes, and 300 pixels need 3
    // packets or 15 bytes, so 10 are too few. The row one pixel too wide brings all its 49155
    // bytes, so only the edge limit can refuse it.
    const TargaCase cases[] = {
        {"true colour 32", targa(2, 2, 2, 32, std::string(16, 'p')), nullptr, 18},
        {"true colour 24 with ID and footer",
         targa(2, 3, 1, 24, "id" + std::string(9, 'p') + "TRUEVISION-XFILE", 2), nullptr, 20},
        {"mapped with its map", targa(1, 2, 2, 8, std::string(6, 'm') + "abcd", 0, 1, 2, 24),
         nullptr, 24},
        {"true colour with an unused map",
         targa(2, 1, 1, 16,
               "mmmm"
               "pp",
               0, 1, 2, 15),
         nullptr, 22},
        {"grey run-length", targa(11, 128, 2, 8, "\xff\x01\xff\x02"), nullptr, 18},
        {"largest edge", targa(10, 16384, 1, 32, std::string(128 * 5, 'r')), nullptr, 18},
        {"shorter than a header", std::string(17, '\0'),
         "not a Targa file: shorter than its 18-byte header", 0},
        {"no image", targa(0, 1, 1, 8, "p"), "unsupported Targa image type 0", 0},
        {"huffman type", targa(32, 1, 1, 8, "p"), "unsupported Targa image type 32", 0},
        {"type 4", targa(4, 1, 1, 8, "p"), "unsupported Targa image type 4", 0},
        {"12 bits", targa(2, 1, 1, 12, "pp"), "12 bits a pixel do not fit Targa type 2", 0},
        {"mapped 24 bits", targa(1, 1, 1, 24, "ppp", 0, 1, 1, 24),
         "24 bits a pixel do not fit Targa type 1", 0},
        {"mapped without a map", targa(1, 1, 1, 8, "p"), "malformed Targa colour map", 0},
        {"map type 2", targa(2, 1, 1, 24, "ppp", 0, 2, 1, 24), "malformed Targa colour map", 0},
        {"map of 7-bit entries", targa(1, 1, 1, 8, "mp", 0, 1, 1, 7), "malformed Targa colour map",
         0},
        {"empty width", targa(2, 0, 5, 24, ""), "the image is empty", 0},
        {"too wide", targa(2, 16385, 1, 24, std::string(49155, 'p')),
         "the image is larger than 16384 pixels a side", 0},
        {"map past the end", targa(1, 1, 1, 8, "mmm", 0, 1, 2, 24),
         "the file ends before its pixels begin", 0},
        {"ID past the end", targa(2, 1, 1, 24, "ii", 3), "the file ends before its pixels begin",
         0},
        // 65535 x 65535 pixels announced by a 20-byte file: refused before any decoding.
        {"huge in a tiny file", targa(2, 65535, 65535, 32, "pp"),
         "the image is larger than 16384 pixels a side", 0},
        {"truncated pixels", targa(2, 2, 2, 32, std::string(15, 'p')),
         "the file is too short for 2 x 2 pixels", 0},
        {"run-length too short", targa(10, 300, 1, 32, std::string(10, 'r')),
         "the file is too short for 300 x 1 pixels", 0},
    };
    for (const TargaCase& c : cases) {
        SCOPED_TRACE(c.label);
        textureFile::TargaInfo info;
        std::string error;
        bool bAccepted = textureFile::checkTarga(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), info, error);
        EXPECT_EQ(bAccepted, c.error == nullptr);
        // The null test has to come first, because a std::string must not be compared with a null
        // pointer.
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(info.pixelStart, c.pixelStart);
        }
    }
}

// The pixels are the file's bytes, then black up to size x size x 3; sizes of 0 or less give
// none, sizes beyond the largest edge are refused (an int size once overflowed the product).
TEST(RawPixels, FileBytesThenBlackWithinTheLargestEdge) {
    // A size of 2 asks for 2 x 2 x 3 = 12 bytes, so the 16-byte file is cut and the 7-byte file
    // gets five zeros. A short or empty file still counts as read.
    const struct {
        const char* label;
        std::string file;
        int size;
        bool bRead;
        std::string expected;
    } cases[] = {
        {"exact", "abcdefghijkl", 2, true, "abcdefghijkl"},
        {"longer file", "abcdefghijklmnop", 2, true, "abcdefghijkl"},
        {"short file", "abcdefg", 2, true, std::string("abcdefg") + std::string(5, '\0')},
        {"empty file", "", 1, true, std::string(3, '\0')},
        {"size 0", "abc", 0, true, ""},
        {"negative size", "abc", -3, true, ""},
        {"beyond the largest edge", "abc", 16385, false, ""},
        {"largest int", "abc", 2147483647, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // fmemopen takes a writable buffer and the table is const, hence the copy, which must live
        // until the file is closed.
        std::string content = c.file;
        // fmemopen may refuse a length of zero, so /dev/null stands in for the empty file.
        std::FILE* file = content.empty() ? std::fopen("/dev/null", "rb")
                                          : fmemopen(&content[0], content.size(), "rb");
        ASSERT_NE(file, nullptr);
        // Starts with five stale bytes, so the rows expecting nothing also prove that old contents
        // are cleared, even on a refusal.
        std::vector<unsigned char> pixels(5, 9);
        std::string error;
        EXPECT_EQ(textureFile::readRawPixels(file, c.size, pixels, error), c.bRead);
        std::fclose(file);
        EXPECT_EQ(std::string(pixels.begin(), pixels.end()), c.expected);
        // A message must be present exactly when the read is refused.
        EXPECT_EQ(error.empty(), c.bRead) << error;
    }
}

} // namespace
