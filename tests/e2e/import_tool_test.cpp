// End-to-end tests of vellumin-import: the real program on files written here and on the
// shared real scans; exit statuses, messages, the scene it leaves, and the viewer showing it.
#include "e2e.h"
#include "e57Writer.h"
#include "pointcloud/processing.h"
#include "pointcloud/sceneFolder.h"
#include "scene/framing.h"
#include "testutil.h"

#include "engine/particleSystem.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string tool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";

using e2e::ToolRun;

ToolRun runTool(const e2e::TempDir& dir, const std::string& args) {
    return e2e::runImporter(dir, args);
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct LoadedScene {
    std::vector<std::unique_ptr<ParticleSystem>> systems;
};

// Loads every actor element of a scene file as a particle system, as the viewer would, and
// moves its particles to where the viewer draws them: by the system's location.
LoadedScene loadScene(const std::string& path) {
    LoadedScene scene;
    TiXmlDocument document;
    EXPECT_TRUE(document.LoadFile(path.c_str())) << path;
    if (!document.RootElement()) return scene;
    for (TiXmlElement* actor = document.RootElement()->FirstChildElement("Actor"); actor;
         actor = actor->NextSiblingElement()) {
        EXPECT_STREQ(actor->GetText(), "14ParticleSystem");
        scene.systems.emplace_back(new ParticleSystem);
        ParticleSystem& system = *scene.systems.back();
        system.load(actor);
        const Vector3<float>& at = system.location;
        for (ParticleSystem::Particle& p : system.particles)
            p.location = Vector4<float>(p.location.x + at.x, p.location.y + at.y,
                                        p.location.z + at.z, p.location.w);
    }
    return scene;
}

// The scale of the framing of clouds whose joint box has these corners (in the viewer's axes).
double jointScale(const std::vector<std::array<double, 3>>& corners) {
    pointcloud::Bounds box;
    for (const auto& c : corners) box.add(c[0], c[1], c[2]);
    return pointcloud::frameFor(box).scale;
}

const char* const cubePly = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\n"
                            "property float y\nproperty float z\nend_header\n"
                            "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
const char* const lineXyz = "# a line of ten points with colours\nx y z r g b\n"
                            "0 0 0 255 0 0\n1 0 0 255 0 0\n2 0 0 255 0 0\n3 0 0 255 0 0\n"
                            "4 0 0 255 0 0\n5 0 0 255 0 0\n6 0 0 255 0 0\n7 0 0 255 0 0\n"
                            "8 0 0 255 0 0\n9 0 0 255 0 0\n";
const char* const oldScene = "<?xml version=\"1.0\" ?>\n<scene>\n    <Actor name=\"ground\">"
                             "14ParticleSystem\n        <NAME>string ground</NAME>\n    </Actor>\n"
                             "</scene>\n";

// A small E57 file: one scan of three points.
std::string smallE57() {
    e57test::ScanLayout scan;
    for (const char* axis : {"cartesianX", "cartesianY", "cartesianZ"})
        scan.fields.push_back({e57test::floatField(axis), {1, 2, 3}});
    return e57test::writeScans({scan}).bytes;
}

// The same with page 0's checksum zeroed, and the checksum it had.
std::string e57WithoutChecksum(std::string& was) {
    std::string bytes = smallE57();
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x%02x%02x%02x", uint8_t(bytes[1020]),
                  uint8_t(bytes[1021]), uint8_t(bytes[1022]), uint8_t(bytes[1023]));
    was = text;
    bytes.replace(1020, 4, std::string(4, '\0'));
    return bytes;
}

TEST(ImportTool, BadInputOrOptionsFailWithMessageAndLeaveTheSceneAlone) {
    std::string checksum;
    const std::string unsealed = e57WithoutChecksum(checksum);
    const struct {
        const char* label;
        std::string args;
        int status;
        std::string message; // the first line of standard error; WORK stands for the folder
    } cases[] = {
        {"missing file", "missing.ply", 1,
         "vellumin-import: missing.ply: cannot open: No such file or directory"},
        {"unknown format", "picture.png", 1,
         "vellumin-import: picture.png: unknown format (not PLY, PCD, LAS, E57 or XYZ/CSV text)"},
        {"folder as input", "sub", 1, "vellumin-import: sub: cannot read: not a regular file"},
        {"truncated binary", "short.ply", 1,
         "vellumin-import: short.ply: byte 115: truncated data: the header declares 2 vertices of "
         "12 bytes, but only 13 bytes follow"},
        {"non-numeric text", "words.xyz", 1,
         "vellumin-import: words.xyz: line 3: 'abc' is not a number"},
        {"too few vertices", "few.ply", 1,
         "vellumin-import: few.ply: line 9: unexpected end of file: the header declares 3 'vertex' "
         "rows, the file holds 1"},
        {"good then bad", "cube.ply words.xyz", 1,
         "vellumin-import: words.xyz: line 3: 'abc' is not a number"},
        {"E57 with a bad checksum", "unsealed.e57", 1,
         "vellumin-import: unsealed.e57: byte 1020: page 0 is damaged: its CRC-32C is "
         "0x00000000, its data's is " +
             checksum},
        {"E57 cut short", "cut.e57", 1,
         "vellumin-import: cut.e57: the file is " + std::to_string(smallE57().size() - 1) +
             " bytes long, not a whole number of 1024-byte pages"},
        {"append to broken scene", "--append cube.ply -o broken.xml", 1,
         "vellumin-import: broken.xml: cannot append: not a readable scene file (Error reading end "
         "tag. at line 1, column 31)"},
        {"no input", "", 2, "vellumin-import: no input file"},
        {"unknown option", "--frobnicate cube.ply", 2,
         "vellumin-import: unknown option --frobnicate"},
        {"bad max points", "--max-points 0 cube.ply", 2,
         "vellumin-import: --max-points needs a whole number greater than 0"},
        {"bad colour", "--color 2,0,0 cube.ply", 2,
         "vellumin-import: --color needs R,G,B with each value from 0 to 1"},
        {"output a file, not a folder", "cube.ply -o picture.png", 1,
         "vellumin-import: picture.png: not a folder (a scene file's name ends in .xml)"},
        {"output without name", "cube.ply -o", 2,
         "vellumin-import: -o needs a file or folder name"},
        {"temporary folder missing", "cube.ply -o cube.copc.laz --tmp nowhere", 2,
         "vellumin-import: --tmp nowhere: no such folder"},
        {"temporary folder a file", "cube.ply -o cube.copc.laz --tmp cube.ply", 2,
         "vellumin-import: --tmp cube.ply: no such folder"},
    };
    e2e::TempDir dir;
    dir.write("velluminData.xml", oldScene);
    dir.write("broken.xml", "<scene><Actor>14ParticleSystem</scene>");
    dir.write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    dir.makeDir("sub");
    dir.write("short.ply",
              "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
              "property float y\nproperty float z\nend_header\n" +
                  std::string(13, '\1'));
    dir.write("words.xyz", "1 2 3\n4 5 6\n7 abc 9\n");
    dir.write("few.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                         "property float y\nproperty float z\nend_header\n1 2 3\n");
    dir.write("cube.ply", cubePly);
    dir.write("unsealed.e57", unsealed);
    dir.write("cut.e57", smallE57().substr(0, smallE57().size() - 1));
    // "byte 115" above: the data starts right after the 115-byte header of short.ply.
    ASSERT_EQ(
        std::string("ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                    "property float y\nproperty float z\nend_header\n")
            .size(),
        115u);
    const std::vector<std::string> before = folderEntries(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ToolRun run = runTool(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir / "velluminData.xml"), oldScene);
        EXPECT_EQ(readFile(dir / "broken.xml"), "<scene><Actor>14ParticleSystem</scene>");
        std::vector<std::string> after = folderEntries(dir.path());
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [](const std::string& n) { return n.rfind("tool.", 0) == 0; }),
                    after.end());
        EXPECT_EQ(after, before) << "a failed run left or removed files";
    }
}

TEST(ImportTool, FramesTwoCloudsJointlyAndSummarises) {
    e2e::TempDir dir;
    dir.write("cube.ply", cubePly);
    dir.write("line.xyz", lineXyz);
    ToolRun run = runTool(dir, "cube.ply line.xyz");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("cube.ply: PLY ascii, 8 points read, 0 skipped (non-finite), 8 written, "
                           "colours: height ramp\n"
                           "  bounding box: x 0 .. 1, y 0 .. 1, z 0 .. 1\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("line.xyz: text (blank-separated), 10 points read, 0 skipped "
                           "(non-finite), 10 written, colours: file colours (0-255)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wrote 2 particle systems with 18 particles to velluminData.xml in "),
              std::string::npos)
        << run.out;

    LoadedScene scene = loadScene(dir / "velluminData.xml");
    ASSERT_EQ(scene.systems.size(), 2u);
    EXPECT_EQ(scene.systems[0]->name, "cube");
    EXPECT_EQ(scene.systems[1]->name, "line");
    // Joint box 0..9 x 0..1 x 0..1: centre (4.5, 0.5, 0.5), framed together, at least as large
    // as the sphere of radius 2.5 around the camera's target.
    const double scale = jointScale({{0, 0, 0}, {9, 1, 1}});
    EXPECT_GE(scale, 2.5 / (std::sqrt(83.0) / 2));
    for (const auto& system : scene.systems) {
        EXPECT_EQ(system->drawType, DRAW_PARTICLES);
        // Each cloud of the folder has its own program, its sprites sized to its spacing.
        EXPECT_EQ(system->shaderProgramName, "textureAlpha-" + system->name);
        EXPECT_EQ(system->vertexShaderFileName, "shaders/textureAlpha-" + system->name + ".vert");
    }
    const auto& corner = scene.systems[0]->particles[7]; // (1, 1, 1)
    EXPECT_NEAR(corner.location.x, (1 - 4.5) * scale + 6.4, 1e-6);
    EXPECT_NEAR(corner.location.y, (1 - 0.5) * scale + 4.8, 1e-6);
    EXPECT_NEAR(corner.location.z, (1 - 0.5) * scale, 1e-6);
    EXPECT_EQ(corner.color.x, 1);                         // top of the ramp: red
    EXPECT_EQ(scene.systems[0]->particles[0].color.z, 1); // bottom: blue
    EXPECT_EQ(scene.systems[1]->particles[4].color.x, 1); // the file's own red
    EXPECT_EQ(scene.systems[1]->particles[4].color.y, 0);
}

TEST(ImportTool, OptionsKeepCoordinatesSubsampleColourAndAppend) {
    e2e::TempDir dir;
    dir.write("line.xyz", lineXyz);
    dir.write("cube.ply", cubePly);
    dir.write("velluminData.xml", oldScene);
    ToolRun run = runTool(
        dir, "--append --keep-coordinates --max-points 4 --color 0,0.5,1 line.xyz cube.ply");
    ASSERT_EQ(run.status, 0) << run.err;
    LoadedScene scene = loadScene(dir / "velluminData.xml");
    ASSERT_EQ(scene.systems.size(), 3u);
    EXPECT_EQ(scene.systems[0]->name, "ground");
    EXPECT_EQ(scene.systems[0]->particles.size(), 0u);
    const std::vector<double> keptX = {0, 2, 5, 7}; // every 10/4-th point, rounded down
    ASSERT_EQ(scene.systems[1]->particles.size(), keptX.size());
    for (size_t i = 0; i < keptX.size(); ++i) {
        EXPECT_EQ(scene.systems[1]->particles[i].location.x, keptX[i]);
        EXPECT_EQ(scene.systems[1]->particles[i].color.x, 1); // file colours win over --color
    }
    ASSERT_EQ(scene.systems[2]->particles.size(), 4u);
    for (const auto& p : scene.systems[2]->particles) {
        EXPECT_EQ(p.color.x, 0);
        EXPECT_EQ(p.color.y, 0.5f);
        EXPECT_EQ(p.color.z, 1);
        EXPECT_TRUE(p.location.x == 0 || p.location.x == 1);
    }
    EXPECT_NE(run.out.find("coordinates kept as in the files"), std::string::npos);
}

TEST(ImportTool, ZUpTurnsHeightIntoY) {
    e2e::TempDir dir;
    dir.write("post.xyz", "0 0 0\n0 0 10\n");
    ToolRun run = runTool(dir, "--z-up --keep-coordinates post.xyz -o up.xml");
    ASSERT_EQ(run.status, 0) << run.err;
    LoadedScene scene = loadScene(dir / "up.xml");
    ASSERT_EQ(scene.systems.size(), 1u);
    EXPECT_EQ(scene.systems[0]->particles[1].location.y, 10);
    EXPECT_EQ(scene.systems[0]->particles[1].color.x, 1); // highest point: red
}

#if VELLUMIN_HAVE_TEST_DATA
// LAS files hold easting, northing and elevation: their elevation always becomes the viewer's
// height, with or without --z-up. Checked against the bounds in the file's own header.
TEST(ImportTool, LasElevationBecomesHeight) {
    const std::string las = std::string(VELLUMIN_TEST_DATA_DIR) + "/1.2-with-color.las";
    std::ifstream header(las, std::ios::binary);
    double bounds[6]; // max x, min x, max y, min y, max z, min z
    header.seekg(179);
    header.read(reinterpret_cast<char*>(bounds), sizeof bounds);
    ASSERT_TRUE(header);
    e2e::TempDir dir;
    for (const char* option : {"", "--z-up"}) {
        SCOPED_TRACE(option);
        ToolRun run =
            runTool(dir, std::string(option) + " --keep-coordinates " + las + " -o up.xml");
        ASSERT_EQ(run.status, 0) << run.err;
        LoadedScene scene = loadScene(dir / "up.xml");
        ASSERT_EQ(scene.systems.size(), 1u);
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (const ParticleSystem::Particle& p : scene.systems[0]->particles) {
            const float at[3] = {p.location.x, p.location.y, p.location.z};
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], at[i]);
                high[i] = std::max(high[i], at[i]);
            }
        }
        const double tolerance = 0.5; // floats of survey coordinates
        EXPECT_NEAR(low[0], bounds[1], tolerance);
        EXPECT_NEAR(high[0], bounds[0], tolerance);
        EXPECT_NEAR(low[1], bounds[5], tolerance) << "height is the file's elevation";
        EXPECT_NEAR(high[1], bounds[4], tolerance);
        EXPECT_NEAR(low[2], -bounds[2], tolerance) << "northing runs along -z";
        EXPECT_NEAR(high[2], -bounds[3], tolerance);
    }
}
#endif

// A binary PLY of 700,000 points of 24 bytes (16.8 MB), over the size from which the tool
// shows a progress bar on a terminal.
void writeLargePly(const std::string& path) {
    const int count = 700000;
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << count
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
           "property float ny\nproperty float nz\nend_header\n";
    std::vector<float> record(6);
    for (int i = 0; i < count; ++i) {
        record = {float(i % 1000), float(i / 1000), 0, 0, 0, 1};
        out.write(reinterpret_cast<const char*>(record.data()), 24);
    }
}

TEST(ImportTool, ProgressBarOnlyOnATerminal) {
    e2e::TempDir dir;
    writeLargePly(dir / "big.ply");
    ToolRun plain = runTool(dir, "big.ply --max-points 1000");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "") << "no progress bar when standard error is a file";
    // script(1) gives the tool a terminal and records what it draws there.
    const std::string command = "cd " + dir.path() + " && script -qec '" + tool +
                                " big.ply --max-points 1000' /dev/null > typescript.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string screen = readFile(dir / "typescript.txt");
    EXPECT_NE(screen.find("\rbig [#"), std::string::npos) << screen;
    EXPECT_NE(screen.find("%"), std::string::npos);
    EXPECT_NE(screen.find("big.ply: PLY binary_little_endian, 700000 points read"),
              std::string::npos);
    // Writing a file of points shows its own bar.
    const std::string copc = "cd " + dir.path() + " && script -qec '" + tool +
                             " big.ply -o big.copc.laz' /dev/null > typescript.txt 2>&1";
    ASSERT_EQ(std::system(copc.c_str()), 0);
    const std::string writing = readFile(dir / "typescript.txt");
    EXPECT_NE(writing.find("\rwriting big.copc.laz [#"), std::string::npos) << writing;
    EXPECT_NE(writing.find("view it with: vellumin big.copc.laz"), std::string::npos);
}

#if VELLUMIN_HAVE_TEST_DATA
// Every real scan imports in one command into a scene the loader reads back in full.
TEST(ImportTool, EveryRealFileImports) {
    const struct {
        const char* file;
        size_t particles; // the finite points the folder's SOURCES.md lists
    } files[] = {{"frag_115.ply", 64365},       {"bun_zipper.ply", 35947},
                 {"bun000.ply", 40256},         {"bunny.pcd", 397},
                 {"fragment.pcd", 113662},      {"milk_cartoon_all_small_clorox.pcd", 241407},
                 {"1.2-with-color.las", 1065},  {"vegetation_1_3.las", 10683},
                 {"autzen_trim_7.las", 110000}, {"1_4_w_evlr.las", 1000}};
    e2e::TempDir dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        ToolRun run = runTool(dir, std::string(VELLUMIN_TEST_DATA_DIR) + "/" + f.file +
                                       " --max-points 50000");
        ASSERT_EQ(run.status, 0) << run.err;
        LoadedScene scene = loadScene(dir / "velluminData.xml");
        ASSERT_EQ(scene.systems.size(), 1u);
        EXPECT_EQ(scene.systems[0]->particles.size(), std::min<size_t>(f.particles, 50000));
    }
}
#endif

// What a scene folder holds after an import of the clouds named; the data files are the
// sample's own, and each cloud has a vertex shader of its own.
void expectCompleteFolder(const std::string& folder, const std::vector<std::string>& clouds) {
    EXPECT_EQ(folderEntries(folder),
              (std::vector<std::string>{"icon_base.tga", "resources", "shaders", "velluminData.xml",
                                        "velluminFraming.txt"}));
    std::vector<std::string> shaders = {"color.frag", "color.vert", "textureAlpha.frag",
                                        "textureAlpha.vert"};
    for (const std::string& cloud : clouds) shaders.push_back("textureAlpha-" + cloud + ".vert");
    std::sort(shaders.begin(), shaders.end());
    EXPECT_EQ(folderEntries(folder + "/shaders"), shaders);
    EXPECT_EQ(folderEntries(folder + "/resources"), std::vector<std::string>{"savedDrawings"});
    for (const char* file :
         {"shaders/color.vert", "shaders/color.frag", "shaders/textureAlpha.frag",
          "shaders/textureAlpha.vert", "icon_base.tga"})
        EXPECT_EQ(readFile(folder + "/" + file),
                  readFile(std::string(VELLUMIN_SAMPLE_DIR) + "/" + file))
            << file;
}

// The sprite width written into the vertex shader of a folder's cloud.
double spriteWidthOf(const std::string& folder, const std::string& cloud) {
    const std::string shader = readFile(folder + "/shaders/textureAlpha-" + cloud + ".vert");
    const std::string key = "const float width = ";
    size_t at = shader.find(key);
    return at == std::string::npos ? -1 : std::atof(shader.c_str() + at + key.size());
}

TEST(ImportTool, AFolderOutputGetsEverythingTheViewerReads) {
    e2e::TempDir dir;
    dir.write("cube.ply", cubePly);
    dir.write("line.xyz", lineXyz);
    const struct {
        const char* output;
        const char* folder;
    } cases[] = {{"scan/", "scan"}, {"scan2", "scan2"}, {"deep/er/scan.d", "deep/er/scan.d"}};
    // The unit cube's sprites, framed: a corner's seven neighbours fill a disc of radius sqrt(3),
    // pi * 3 / 7 of it each.
    const double cubeSprites = pointcloud::spriteWidthPerSurfaceSpacing * std::sqrt(M_PI * 3 / 7) *
                               jointScale({{0, 0, 0}, {1, 1, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ToolRun run = runTool(dir, std::string("cube.ply -o ") + c.output);
        ASSERT_EQ(run.status, 0) << run.err;
        expectCompleteFolder(dir / c.folder, {"cube"});
        EXPECT_NE(run.out.find(std::string("view it with: vellumin ") + c.output + "\n"),
                  std::string::npos)
            << run.out;
        ASSERT_EQ(loadScene(dir / c.folder + "/velluminData.xml").systems.size(), 1u);
        EXPECT_NEAR(spriteWidthOf(dir / c.folder, "cube"), cubeSprites, 1e-6);
    }
    // An existing folder keeps its other files; its scene is replaced, or extended.
    dir.write("scan/notes.txt", "mine");
    dir.write("scan/resources/savedDrawings/sketch.xml", "<drawing/>");
    ToolRun again = runTool(dir, "line.xyz -o scan");
    ASSERT_EQ(again.status, 0) << again.err;
    LoadedScene replaced = loadScene(dir / "scan/velluminData.xml");
    ASSERT_EQ(replaced.systems.size(), 1u);
    EXPECT_EQ(replaced.systems[0]->name, "line");
    EXPECT_EQ(readFile(dir / "scan/notes.txt"), "mine");
    EXPECT_EQ(readFile(dir / "scan/resources/savedDrawings/sketch.xml"), "<drawing/>");
    const double lineSprites = spriteWidthOf(dir / "scan", "line");
    // Ten points a unit apart on a line: a point's eighth nearest neighbour lies 4 to 8 units
    // away, 6 at the median.
    EXPECT_NEAR(lineSprites,
                pointcloud::spriteWidthPerSurfaceSpacing * std::sqrt(M_PI * 36 / 8) *
                    jointScale({{0, 0, 0}, {9, 0, 0}}),
                1e-6);
    // An appended cloud stands beside the cloud there, and each keeps its own sprites.
    ToolRun appended = runTool(dir, "--append cube.ply -o scan/");
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_NE(appended.out.find("placed beside the clouds the scene has"), std::string::npos);
    LoadedScene both = loadScene(dir / "scan/velluminData.xml");
    ASSERT_EQ(both.systems.size(), 2u);
    EXPECT_EQ(both.systems[1]->name, "cube");
    float lineRight = -1e30f, cubeLeft = 1e30f;
    for (const auto& p : both.systems[0]->particles) lineRight = std::max(lineRight, p.location.x);
    for (const auto& p : both.systems[1]->particles) cubeLeft = std::min(cubeLeft, p.location.x);
    const double lineWidth = 9 * jointScale({{0, 0, 0}, {9, 0, 0}});
    EXPECT_NEAR(cubeLeft - lineRight, 0.1 * lineWidth, 1e-4) << "a tenth of the line's width apart";
    EXPECT_EQ(spriteWidthOf(dir / "scan", "line"), lineSprites);
    EXPECT_NEAR(spriteWidthOf(dir / "scan", "cube"), cubeSprites, 1e-6);
    EXPECT_EQ(both.systems[1]->shaderProgramName, "textureAlpha-cube");
    // The same name again gets a shader of its own.
    ASSERT_EQ(runTool(dir, "--append cube.ply -o scan/").status, 0);
    EXPECT_EQ(loadScene(dir / "scan/velluminData.xml").systems[2]->shaderProgramName,
              "textureAlpha-cube-2");
    EXPECT_NEAR(spriteWidthOf(dir / "scan", "cube"), cubeSprites, 1e-6);
    // -o FILE.xml writes the scene file alone, as before.
    ToolRun plain = runTool(dir, "cube.ply -o alone.xml");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"alone.xml", "cube.ply", "deep", "line.xyz", "scan",
                                        "scan2", "tool.err", "tool.out"}))
        << "alone.xml and nothing else beside it";
    EXPECT_EQ(loadScene(dir / "alone.xml").systems[0]->shaderProgramName, "textureAlpha");
}

// Without -o the working folder becomes a complete scene folder, which the viewer shows.
TEST(ImportTool, WithoutAnOutputTheWorkingFolderBecomesAViewableScene) {
    e2e::TempDir dir;
    dir.write("cube.ply", cubePly);
    ToolRun run = runTool(dir, "cube.ply");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("view it with: vellumin .\n"), std::string::npos) << run.out;
    dir.remove("cube.ply");
    dir.remove("tool.out");
    dir.remove("tool.err");
    expectCompleteFolder(dir.path(), {"cube"});
    e2e::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    e2e::Process viewer(VELLUMIN_BIN, {"--snapshot", "shot.png"}, dir.path(), display.name(),
                        dir / "viewer.out", dir / "viewer.err");
    ASSERT_EQ(viewer.waitExit(e2e::kWindowSeconds), 0) << e2e::fileTail(dir / "viewer.err");
    const std::string out = readFile(dir / "viewer.out");
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "viewer.err"), "");
    const xshot::Image shot = xshot::loadImage(dir / "shot.png");
    const xshot::Rect scene = {0, 90, shot.width, shot.height - 90};
    // The cube's eight corners, as sprites sized to their spacing, bright (a folder without its
    // shaders draws faint grey dots); how large depends on where the orbit is when the picture
    // is taken.
    EXPECT_GT(e2e::countPixels(
                  shot, scene,
                  [](const unsigned char* p) { return p[0] > 200 || p[1] > 200 || p[2] > 200; }),
              100);
}

TEST(ImportTool, AFailedImportCreatesNoFolder) {
    e2e::TempDir dir;
    dir.write("words.xyz", "1 2 3\n4 5 6\n7 abc 9\n");
    ToolRun run = runTool(dir, "words.xyz -o fresh/");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vellumin-import: words.xyz: line 3: 'abc' is not a number\n");
    struct stat info;
    EXPECT_NE(stat((dir / "fresh").c_str(), &info), 0) << "the folder was created";
}

// An install puts the program and its data in one tree, where the installed tool finds them.
TEST(ImportTool, AnInstalledToolFindsItsData) {
    e2e::TempDir dir;
    const std::string install = "\"" VELLUMIN_CMAKE "\" --install \"" VELLUMIN_BINARY_DIR
                                "\" --prefix " +
                                dir.path() + "/prefix > " + dir.path() + "/install.log 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << readFile(dir / "install.log");
    dir.write("cube.ply", cubePly);
    const std::string command =
        "cd " + dir.path() +
        " && prefix/bin/vellumin-import cube.ply -o scan/ > tool.out 2> tool.err";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "tool.err");
    expectCompleteFolder(dir / "scan", {"cube"});
    struct stat info;
    EXPECT_EQ(stat((dir / "prefix/bin/vellumin").c_str(), &info), 0)
        << "the viewer is installed too";
}

// A scene folder records how each cloud was framed, beside the scene and outside it; an append
// adds the new clouds' framings after the old ones.
TEST(ImportTool, TheFolderRecordsHowEachCloudWasFramed) {
    e2e::TempDir dir;
    dir.write("post.xyz", "0 0 0\n0 0 10\n");
    dir.write("cube.ply", cubePly);
    ASSERT_EQ(runTool(dir, "--up z post.xyz -o scan/").status, 0);
    ToolRun run = runTool(dir, "--append cube.ply -o scan/");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<scene::CloudFraming> framings;
    std::string error;
    ASSERT_TRUE(scene::parseFramings(readFile(dir / "scan/velluminFraming.txt"), framings, error))
        << error;
    ASSERT_EQ(framings.size(), 2u);
    EXPECT_EQ(framings[0].name, "post");
    EXPECT_EQ(framings[0].up, "z");
    const double postScale = jointScale({{0, 0, 0}, {0, 10, 0}});
    EXPECT_EQ(framings[0].scale, postScale);
    EXPECT_EQ(framings[1].name, "cube");
    EXPECT_EQ(framings[1].up, "y");
    // The post's top, (6.4, 4.8 + 5 s, 0) in the scene, is (0, 0, 10) in its file.
    const double top[3] = {6.4, 4.8 + 5 * postScale, 0};
    double file[3];
    framings[0].toFile(top, file);
    EXPECT_NEAR(file[0], 0, 1e-9);
    EXPECT_NEAR(file[1], 0, 1e-9);
    EXPECT_NEAR(file[2], 10, 1e-9);
    EXPECT_EQ(readFile(dir / "scan/velluminData.xml").find("velluminFraming"), std::string::npos);
}

// Framing and orientation options on two small clouds.
TEST(ImportTool, FrameAndUpOptions) {
    // Where the post's top goes when the post and the cube are framed each on its own.
    pointcloud::Bounds post, cube;
    post.add(0, 0, 0), post.add(0, 10, 0), cube.add(0, 0, 0), cube.add(1, 1, 1);
    const pointcloud::Framing postFraming = pointcloud::frameEach({post, cube})[0];
    std::vector<pointcloud::Point> postTop(1);
    postTop[0].y = 10;
    postFraming.apply(postTop);
    const float eachTop[3] = {float(postTop[0].x), float(postTop[0].y), float(postTop[0].z)};
    e2e::TempDir dir;
    dir.write("post.xyz", "0 0 0\n0 0 10\n");
    dir.write("cube.ply", cubePly);
    const struct {
        const char* args;
        float top[3]; // where the post's top (0, 0, 10) ends
    } cases[] = {
        {"--frame none --up z post.xyz", {0, 10, 0}},
        {"--keep-coordinates --z-up post.xyz", {0, 10, 0}},
        {"--frame none --up -y post.xyz", {0, 0, -10}},
        {"--frame none --up x post.xyz", {0, 0, 10}},
        {"--frame none post.xyz", {0, 0, 10}},
        // Framed alone, centred on (6.4, 4.8, 0).
        {"--up z post.xyz", {6.4f, float(4.8 + 5 * jointScale({{0, 0, 0}, {0, 10, 0}})), 0}},
        // Each cloud on its own, in slots side by side: the post in the first one.
        {"--frame each --up z post.xyz cube.ply", {eachTop[0], eachTop[1], eachTop[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = runTool(dir, std::string(c.args) + " -o out.xml");
        ASSERT_EQ(run.status, 0) << run.err;
        LoadedScene scene = loadScene(dir / "out.xml");
        ASSERT_GE(scene.systems.size(), 1u);
        const auto& top = scene.systems[0]->particles[1].location;
        EXPECT_NEAR(top.x, c.top[0], 1e-5);
        EXPECT_NEAR(top.y, c.top[1], 1e-5);
        EXPECT_NEAR(top.z, c.top[2], 1e-5);
    }
    for (const char* bad : {"--frame both post.xyz", "--up up post.xyz", "--up post.xyz"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(runTool(dir, bad).status, 2);
    }
}

TEST(ImportTool, ColorByAFieldOrHeight) {
    e2e::TempDir dir;
    dir.write("scan.csv", "//X,Y,Z,R,G,B,Intensity,Nx,Ny,Nz\n0,0,0,255,255,255,10,0,0,1\n"
                          "1,5,0,255,255,255,30,0,0,1\n2,9,0,255,255,255,20,0,0,1\n");
    const struct {
        const char* args;
        float colors[3][3];
    } cases[] = {
        {"scan.csv", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"--color-by intensity scan.csv", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {"--color-by height scan.csv", {{0, 0, 1}, {5.0f / 9 * 4 - 2, 1, 0}, {1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = runTool(dir, std::string(c.args) + " -o out.xml");
        ASSERT_EQ(run.status, 0) << run.err;
        LoadedScene scene = loadScene(dir / "out.xml");
        ASSERT_EQ(scene.systems.size(), 1u);
        ASSERT_EQ(scene.systems[0]->particles.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto& color = scene.systems[0]->particles[i].color;
            EXPECT_NEAR(color.x, c.colors[i][0], 1e-5) << i;
            EXPECT_NEAR(color.y, c.colors[i][1], 1e-5) << i;
            EXPECT_NEAR(color.z, c.colors[i][2], 1e-5) << i;
        }
    }
    ToolRun missing = runTool(dir, "--color-by temperature scan.csv");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err,
        "vellumin-import: no input has a field 'temperature'; fields of scan.csv: Intensity\n");
}

class ImportViewerTest : public e2e::ViewerFixture {};

#if VELLUMIN_HAVE_TEST_DATA
// The path a user takes: import a real scan, open the viewer on the result, see the cloud.
TEST_F(ImportViewerTest, ImportedScanIsShownFramedAndColoured) {
    useSample();
    ToolRun run = runTool(work_, std::string(VELLUMIN_TEST_DATA_DIR) + "/frag_115.ply");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(3));
    const xshot::Rect scene = {0, 60, 1024, 708}; // below the overlay lines
    xshot::Image image;
    auto lit = [](const std::uint8_t* rgb) { return rgb[0] + rgb[1] + rgb[2] > 60; };
    bool bShown = e2e::waitUntil(
        [&] {
            image = display_.capture(window_);
            return e2e::countPixels(image, scene, lit) > 5000;
        },
        30);
    EXPECT_TRUE(bShown) << "the imported cloud does not cover 5000 pixels";
    // Framed: the cloud is in the window but does not fill it edge to edge.
    xshot::Rect box = e2e::boundingBox(image, scene, lit);
    EXPECT_GT(box.width, 100);
    EXPECT_GT(box.height, 100);
    EXPECT_LT(box.width * box.height, 1024 * 708);
    // Coloured: the scan's own colours, not one flat colour.
    int coloured = e2e::countPixels(image, scene, [](const std::uint8_t* rgb) {
        return std::abs(rgb[0] - rgb[2]) > 30 || std::abs(rgb[1] - rgb[2]) > 30;
    });
    EXPECT_GT(coloured, 200);
    xshot::savePng(image, e2e::artifactPath("import_frag_115.png"));
}
#endif

} // namespace
