// Scene folders: where the data files come from, the sized vertex shader, and writing the
// folder's files safely.
#include "pointcloud/sceneFolder.h"

#include "base/atomicFile.h"
#include "base/wholeFile.h"
#include "scene/sceneFormat.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h> // Required for: stat(), mkdir()
#include <unistd.h>   // Required for: readlink()

namespace pointcloud {
namespace {

bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder that holds the running program.
std::string programFolder() {
    std::string path(PATH_MAX, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || size_t(length) >= path.size()) return "";
    path.resize(size_t(length));
    return path.substr(0, path.find_last_of('/'));
}

bool holdsData(const std::string& dir) {
    struct stat info;
    return stat((dir + "/shaders/textureAlpha.frag").c_str(), &info) == 0 &&
           stat((dir + "/icon_base.tga").c_str(), &info) == 0;
}

// Reads one of the viewer's data files; the error names the file.
bool readDataFile(const std::string& path, std::string& bytes, std::string& error) {
    if (base::readWholeFile(path, bytes, error)) return true;
    error = path + ": " + error;
    return false;
}

// mkdir -p: creates the folder and any missing parents.
bool makeFolder(const std::string& path, std::string& error) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && !isFolder(part) && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = part + ": cannot create the folder: " + std::strerror(errno);
            return false;
        }
        if (at == std::string::npos) break;
    }
    if (!isFolder(path)) {
        error = path + ": cannot create the folder: " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

} // namespace

bool namesFolder(const std::string& output) {
    if (isFolder(output) || endsWith(output, "/")) return true;
    std::string lower = output;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return !endsWith(lower, ".xml");
}

std::string sceneFileIn(const std::string& folder) {
    return endsWith(folder, "/") ? folder + scene::sceneFileName
                                 : folder + "/" + scene::sceneFileName;
}

bool writeFramings(const std::string& folder, const std::vector<scene::CloudFraming>& framings,
                   bool bAppend, std::string& error) {
    const std::string path =
        (endsWith(folder, "/") ? folder : folder + "/") + scene::framingFileName;
    std::vector<scene::CloudFraming> all;
    std::string text, reason;
    // An unreadable or damaged old record is replaced: the scene stays viewable either way.
    if (bAppend && base::readWholeFile(path, text, reason) &&
        !scene::parseFramings(text, all, reason))
        all.clear();
    all.insert(all.end(), framings.begin(), framings.end());
    return base::writeFileAtomically(path, scene::framingText(all), error);
}

bool findDataDir(std::string& dataDir, std::string& error) {
    // Beside bin/ in an install and for the tools in the build tree; the viewer itself is built
    // at the top of the build tree, beside share/.
    const std::string program = programFolder();
    const std::string places[] = {program + "/../share/vellumin", program + "/share/vellumin",
                                  VELLUMIN_INSTALL_DATA_DIR};
    for (const std::string& dir : places)
        if (holdsData(dir)) {
            dataDir = dir;
            return true;
        }
    error = "cannot find the viewer's data files (shaders/, icon_base.tga) in " + places[0] + ", " +
            places[1] + " or " + places[2];
    return false;
}

bool loadFolderData(const std::string& dataDir, FolderData& data, std::string& error) {
    return readDataFile(dataDir + "/shaders/color.vert", data.colorVert, error) &&
           readDataFile(dataDir + "/shaders/color.frag", data.colorFrag, error) &&
           readDataFile(dataDir + "/shaders/textureAlpha.vert", data.textureAlphaVert, error) &&
           readDataFile(dataDir + "/shaders/textureAlpha.frag", data.textureAlphaFrag, error) &&
           readDataFile(dataDir + "/icon_base.tga", data.sprite, error);
}

std::string pointSizeShader(double spriteWidth) {
    char width[64];
    std::snprintf(width, sizeof width, "%.9g", spriteWidth);
    return std::string(
               "// Particles as point sprites sized to the data: a sprite is as wide on screen as\n"
               "// `width` scene units at its depth, the spacing of the imported points, so a\n"
               "// scanned surface looks closed without blurring its detail; never narrower than\n"
               "// one pixel nor wider than 24. Written by vellumin-import.\n"
               "const float width = ") +
           width +
           ";\n"
           "// The window's height in pixels, set by the viewer.\n"
           "uniform float viewportHeight;\n"
           "// How many times wider the viewer draws the sprites while it draws only part of the\n"
           "// points; 0, when no one sets it, counts as 1.\n"
           "uniform float pointScale;\n"
           "\n"
           "void main()\n"
           "{\n"
           "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
           "    gl_Position = gl_ProjectionMatrix * eye;\n"
           "    gl_FrontColor = gl_Color;\n"
           "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
           "    // One scene unit at depth d is projection[1][1] / d half-heights of the "
           "viewport.\n"
           "    // An orthographic projection (its [3][3] is 1) does not shrink with depth.\n"
           "    float depth = gl_ProjectionMatrix[3][3] > 0.5 ? 1.0 : max(-eye.z, 0.001);\n"
           "    float pixels = width * gl_ProjectionMatrix[1][1] * 0.5 * viewportHeight / depth;\n"
           "    float scale = pointScale > 0.0 ? pointScale : 1.0;\n"
           "    gl_PointSize = clamp(pixels, 1.0, 24.0) * scale;\n"
           "}\n";
}

bool writeFolderFiles(const std::string& folder, const FolderData& data,
                      const std::vector<FolderShader>& shaders, bool bKeepParticleShader,
                      std::string& error) {
    const std::string root = endsWith(folder, "/") ? folder : folder + "/";
    if (!makeFolder(root + "shaders", error) ||
        !makeFolder(root + "resources/savedDrawings", error))
        return false;
    std::vector<FolderShader> files = {
        {"shaders/color.vert", data.colorVert},
        {"shaders/color.frag", data.colorFrag},
        {"shaders/textureAlpha.frag", data.textureAlphaFrag},
        {"icon_base.tga", data.sprite},
    };
    if (!bKeepParticleShader) files.push_back({"shaders/textureAlpha.vert", data.textureAlphaVert});
    files.insert(files.end(), shaders.begin(), shaders.end());
    for (const FolderShader& file : files)
        if (!base::writeFileAtomically(root + file.path, file.text, error)) return false;
    return true;
}

} // namespace pointcloud
