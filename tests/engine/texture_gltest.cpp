// Texture loading on a real GL context, from small Targa and RAW images the tests write.
#include "engine/renderer.h"

#include "gltest.h"
#include "testutil.h"

#include <vector>

namespace {

// Builds tiny Targa and RAW images in memory, loads them from a scratch folder through the
// Renderer's two loaders, and compares the texture GL then holds with the pixels that went in. The
// helpers that read texels and parameters take no texture name: they look at whatever 2D texture
// is bound, so the tests rely on a loader leaving its new texture bound. Other tests cover files
// that are missing, refused or too short, and one checks the shape of a sample sprite. Texture row
// t = 0 is expected to hold the top row of the image.
struct Pixel {
    unsigned char r, g, b, a;
};

// Writes an uncompressed true-colour Targa of 24 or 32 bits; `rows` lists the image from its
// top row down, and `topFirst` chooses the row order stored in the file.
std::string targa(const std::vector<std::vector<Pixel>>& rows, int bits, bool topFirst) {
    // The width comes from the first row, so `rows` must not be empty and its rows must be equally
    // long.
    int height = int(rows.size()), width = int(rows[0].size());
    std::string data(18, '\0');
    data[2] = 2;
    // Sizes are 16-bit with the low byte first: a width of 3 is stored as 3, 0.
    data[12] = char(width & 255);
    data[13] = char(width >> 8);
    data[14] = char(height & 255);
    data[15] = char(height >> 8);
    data[16] = char(bits);
    // The low bits give the number of alpha bits and 0x20 says that the top row comes first, so 32
    // bits top first gives 0x28 and 24 bits bottom first gives 0.
    data[17] = char((bits == 32 ? 8 : 0) | (topFirst ? 0x20 : 0));
    for (int i = 0; i < height; ++i) {
        // Stored bottom first, a two-row image writes rows[1] and then rows[0].
        const auto& row = rows[size_t(topFirst ? i : height - 1 - i)];
        for (const Pixel& p : row) {
            // Targa keeps its channels in the order blue, green, red, alpha.
            data += char(p.b);
            data += char(p.g);
            data += char(p.r);
            if (bits == 32) data += char(p.a);
        }
    }
    return data;
}

// Reads level 0 of the bound 2D texture as RGBA rows, texture row t = 0 first.
std::vector<Pixel> texels(int* width, int* height) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
    // Pixel is four bytes in RGBA order, so GL can write straight into the vector. A texture
    // without alpha reads back with alpha 255.
    std::vector<Pixel> data(size_t(*width) * size_t(*height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!data.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    return data;
}

GLint parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

void expectPixel(const Pixel& actual, const Pixel& expected, const std::string& where) {
    EXPECT_EQ(actual.r, expected.r) << where;
    EXPECT_EQ(actual.g, expected.g) << where;
    EXPECT_EQ(actual.b, expected.b) << where;
    EXPECT_EQ(actual.a, expected.a) << where;
}

class TextureTest : public GlTest {};

TEST_F(TextureTest, TargaLoadsWithItsTopRowFirstWhateverItsDepthAndRowOrder) {
    // The alphas 128 and 0 show whether the alpha channel survives, and the two rows differ in
    // each column, so a flipped image cannot pass.
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 128}, blue{0, 0, 255, 255},
        white{255, 255, 255, 0};
    const std::vector<std::vector<Pixel>> image = {{red, green, blue}, {white, blue, red}};
    struct Case {
        int bits;
        bool topFirst;
    };
    // At 24 bits a row of three pixels takes nine bytes, not a multiple of four, so wrongly
    // assumed row padding would show as well.
    for (Case c : {Case{32, false}, Case{32, true}, Case{24, false}, Case{24, true}}) {
        std::string where = std::to_string(c.bits) + (c.topFirst ? " bits, top first" : " bits");
        ScratchFolder folder;
        folder.write("image.tga", targa(image, c.bits, c.topFirst));
        // The size argument, 64, matches neither side of the 3 x 2 image, so the size checks below
        // can tell which one was used.
        GLuint texture = Renderer::LoadTextureTGA("image.tga", 64, 1);
        ASSERT_NE(texture, 0u);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), texture) << "the new texture stays bound";
        int width = 0, height = 0;
        std::vector<Pixel> data = texels(&width, &height);
        ASSERT_EQ(width, 3) << "the image's own size, not the size argument";
        ASSERT_EQ(height, 2);
        for (int t = 0; t < 2; ++t)
            for (int s = 0; s < 3; ++s) {
                Pixel expected = image[size_t(t)][size_t(s)];
                if (c.bits == 24) expected.a = 255;
                // Texel 1,1 is data[4] and must be blue, the middle of the second row.
                expectPixel(data[size_t(t * 3 + s)], expected,
                            where + " texel " + std::to_string(s) + "," + std::to_string(t));
            }
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(TextureTest, WrapFlagAndFiltersOfBothLoaders) {
    ScratchFolder folder;
    folder.write("image.tga", targa({{Pixel{1, 2, 3, 4}}}, 32, false));
    folder.write("image.raw", std::string(4 * 4 * 3, '\x7f'));
    struct Case {
        const char* name;
        GLuint (*load)(int wrap);
        GLint minFilter;
        GLint environment; // 0: not checked
    };
    const Case cases[] = {
        {"targa", [](int wrap) { return GLuint(Renderer::LoadTextureTGA("image.tga", 1, wrap)); },
         GL_LINEAR, 0},
        {"raw", [](int wrap) { return GLuint(Renderer::LoadTextureRAW("image.raw", 4, wrap)); },
         GL_LINEAR_MIPMAP_NEAREST, GL_MODULATE},
    };
    for (const Case& c : cases) {
        // 7 checks that a nonzero flag other than 1 also means repeat.
        for (int wrap : {0, 1, 7}) {
            SCOPED_TRACE(std::string(c.name) + " wrap " + std::to_string(wrap));
            // The environment mode belongs to the texture unit, not to the texture, so it would
            // carry over from the previous load. Setting GL_REPLACE each time makes a GL_MODULATE
            // found afterwards the work of this load.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            GLuint texture = c.load(wrap);
            ASSERT_NE(texture, 0u);
            GLint expectedWrap = wrap ? GL_REPEAT : GL_CLAMP;
            EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), expectedWrap);
            EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), expectedWrap);
            EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), c.minFilter);
            EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
            GLint environment = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
            // With 0 in the table the mode must still be GL_REPLACE, so the Targa loader has to
            // leave it alone.
            EXPECT_EQ(environment, c.environment ? c.environment : GL_REPLACE);
            EXPECT_NO_GL_ERROR();
        }
    }
}

TEST_F(TextureTest, AMissingTargaStillYieldsATextureName) {
    ScratchFolder folder;
    OutputCapture console;
    GLuint texture = Renderer::LoadTextureTGA("missing.tga", 64, 1);
    EXPECT_NE(texture, 0u);
    // A name counts as a texture only once it has been bound, so this asks for more than a
    // generated name.
    EXPECT_TRUE(glIsTexture(texture));
    // Starting from -1 makes sure that the zeros below were written by GL.
    int width = -1, height = -1;
    texels(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_NE(console.text().find("could not load image missing.tga"), std::string::npos);
}

// A file whose header our own checks refuse never reaches the image library: the loader says
// why and, as for any unreadable file, still gives a texture name, with an empty image.
TEST_F(TextureTest, ARefusedTargaSaysWhyAndYieldsAnEmptyTexture) {
    const Pixel red{255, 0, 0, 255};
    std::string truncated = targa({{red, red}, {red, red}}, 32, false);
    // The whole file is 18 + 2 * 2 * 4 = 34 bytes; one byte less is already refused.
    truncated.pop_back();
    std::string huge = targa({{red}}, 32, false);
    huge[12] = huge[13] = huge[14] = huge[15] = '\xff'; // 65535 x 65535 in a 22-byte file
    const struct {
        const char* file;
        std::string bytes;
        const char* printed;
    } cases[] = {
        {"short.tga", truncated,
         "could not load image short.tga: the file is too short for 2 x 2 pixels\n"},
        {"huge.tga", huge,
         "could not load image huge.tga: the image is larger than 16384 pixels a side\n"},
        {"folder.tga", "", "could not load image folder.tga: cannot read: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        if (c.bytes.empty())
            folder.write(std::string(c.file) + "/inside", "x");
        else
            folder.write(c.file, c.bytes);
        OutputCapture console;
        GLuint texture = Renderer::LoadTextureTGA(c.file, 64, 1);
        // The whole output is compared, so the loader may print this one line and nothing else.
        EXPECT_EQ(console.text(), c.printed);
        EXPECT_TRUE(glIsTexture(texture));
        int width = -1, height = -1;
        texels(&width, &height);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(TextureTest, RawRowsArePackedAndAShortFileLeavesBlack) {
    // Two pixels a row: six bytes, not a multiple of four. (Mipmap building rescales sizes
    // that are not powers of two, so the test keeps to one.)
    std::string bytes;
    // The bytes run 0, 1, 2, 10, 11, 12 up to 32, all different. If rows were taken as padded to
    // four bytes, the second would start at byte 8 instead of 6 and its colours would shift.
    for (int i = 0; i < 4; ++i) {
        bytes += char(10 * i);
        bytes += char(10 * i + 1);
        bytes += char(10 * i + 2);
    }
    ScratchFolder folder;
    folder.write("full.raw", bytes);
    folder.write("short.raw", bytes.substr(0, 7)); // one row and one byte of the next
    for (std::string file : {"full.raw", "short.raw"}) {
        SCOPED_TRACE(file);
        std::string content = file == "full.raw" ? bytes : bytes.substr(0, 7);
        // The short file's seven bytes are filled up with five zeros: texel 2 becomes (20, 0, 0)
        // and texel 3 black, both opaque.
        std::string expected = content + std::string(12 - content.size(), '\0');
        GLuint texture = Renderer::LoadTextureRAW(file.c_str(), 2, 0);
        ASSERT_NE(texture, 0u);
        int width = 0, height = 0;
        std::vector<Pixel> data = texels(&width, &height);
        ASSERT_EQ(width, 2);
        ASSERT_EQ(height, 2);
        for (size_t i = 0; i < 4; ++i) {
            Pixel pixel{static_cast<unsigned char>(expected[3 * i]),
                        static_cast<unsigned char>(expected[3 * i + 1]),
                        static_cast<unsigned char>(expected[3 * i + 2]), 255};
            expectPixel(data[i], pixel, "texel " + std::to_string(i));
        }
        // This setting is shared by all uploads in the context, so a value left behind would
        // change how later images are read.
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4) << "the unpack alignment is restored";
    }
}

TEST_F(TextureTest, AMissingRawFileYieldsNoTexture) {
    ScratchFolder folder;
    GLuint before = 0;
    glGenTextures(1, &before);
    // Unlike the Targa loader, this one reports a missing file with 0. The names generated before
    // and after show that none was used up, which counts on GL handing them out consecutively.
    EXPECT_EQ(Renderer::LoadTextureRAW("missing.raw", 4, 1), 0u);
    GLuint after = 0;
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1) << "no texture name was taken in between";
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);
}

TEST_F(TextureTest, TheSampleSpriteIsARoundSoftDisc) {
    GLuint texture = Renderer::LoadTextureTGA(VELLUMIN_SAMPLE_DIR "/icon_base.tga", 64, 1);
    ASSERT_NE(texture, 0u);
    int width = 0, height = 0;
    std::vector<Pixel> data = texels(&width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);
    auto at = [&](int s, int t) { return data[size_t(t * width + s)]; };
    EXPECT_GT(at(32, 32).a, 240) << "opaque in the middle";
    EXPECT_EQ(at(0, 0).a, 0) << "transparent in the corners";
    EXPECT_EQ(at(63, 63).a, 0);
    // The points lie 20 and 8 texels from the middle, so alpha must fall towards the rim without
    // reaching zero at 20.
    EXPECT_GT(at(32, 52).a, 0) << "soft towards the rim";
    EXPECT_LT(at(32, 52).a, at(32, 40).a);
    EXPECT_EQ(at(32, 32).r, 255);
}

} // namespace
