// Writing prepared clouds as a scene folder or a scene file.
#include "pointcloud/sceneOutput.h"

#include "scene/progressiveOrder.h"
#include "scene/valueText.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h> // Required for: stat()

namespace pointcloud {
namespace {

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The bounds of the clouds of a scene file, in scene coordinates.
Bounds sceneBounds(const std::string& scenePath) {
    Bounds bounds;
    scene::SceneOutline outline;
    scene::ParseError error;
    if (!scene::readScene(scenePath, outline, error)) return bounds;
    for (scene::ActorElement& actor : outline.actors) {
        const char* location = actor.childText("LOCATION");
        const Vector3<float> at =
            location ? valueText::readVector3f(location) : Vector3<float>(0, 0, 0);
        std::vector<scene::Particle> particles;
        actor.particles.moveInto(particles);
        for (const scene::Particle& p : particles)
            bounds.add(double(at.x) + p.location.x, double(at.y) + p.location.y,
                       double(at.z) + p.location.z);
    }
    return bounds;
}

// The shader programs that the actors of a scene name.
std::set<std::string> programsOf(const scene::SceneOutline& outline) {
    std::set<std::string> names;
    for (const scene::ActorElement& actor : outline.actors)
        if (const char* text = actor.childText("SHADERPROGRAMNAME"))
            names.insert(valueText::readString(text));
    return names;
}

// A cloud's own shader program name in a folder, from its name: letters, digits, '-' and '_'
// kept, anything else '_', and a number added when `taken` has it already.
std::string ownProgramName(const std::string& cloudName, std::set<std::string>& taken) {
    std::string stem;
    for (char c : cloudName)
        stem += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    std::string name = "textureAlpha-" + stem;
    for (int n = 2; taken.count(name); ++n) name = "textureAlpha-" + stem + "-" + std::to_string(n);
    taken.insert(name);
    return name;
}

std::string folderOf(const SceneOutput& output) { return output.path.empty() ? "." : output.path; }

bool endsWithLower(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

// Whether the file at `path` starts as LAS and LAZ files do.
bool isLasFile(const std::string& path) {
    char magic[4] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    const bool bLas =
        file && std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "LASF", 4) == 0;
    if (file) std::fclose(file);
    return bLas;
}

// Plans a file of points; false with a message when what is at its path may not be replaced.
bool planPointFile(const std::string& path, bool bAppend, SceneOutput& output, std::string& error) {
    output.bPointFile = true;
    output.bFolder = false;
    output.pointKind = endsWithLower(path, ".copc.laz") ? PointFileKind::Copc : PointFileKind::Laz;
    const std::string what = output.pointKind == PointFileKind::Copc ? "a COPC file" : "a LAZ file";
    std::string problem;
    struct stat info;
    if (bAppend)
        problem = "--append adds clouds to a scene, and this is a file of points";
    else if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        problem = "it is a folder";
    else if (stat(path.c_str(), &info) == 0 && !isLasFile(path))
        problem = "it is not a LAS or LAZ file";
    output.bReplaces = problem.empty() && stat(path.c_str(), &info) == 0;
    if (problem.empty()) return true;
    error = "will not write " + what + " over " + path + ": " + problem;
    return false;
}

} // namespace

bool planOutput(const std::string& path, bool bAppend, SceneOutput& output, std::string& error) {
    output = SceneOutput();
    output.path = path;
    if (endsWithLower(path, ".laz")) return planPointFile(path, bAppend, output, error);
    output.bFolder = path.empty() || namesFolder(path);
    output.scenePath = path.empty()     ? scene::sceneFileName
                       : output.bFolder ? sceneFileIn(path)
                                        : path;
    struct stat info;
    if (output.bFolder && stat(folderOf(output).c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        error = path + ": not a folder (a scene file's name ends in .xml)";
        return false;
    }
    return prepareScene(output.scenePath, bAppend, output.target, error);
}

bool outputSparesInputs(const SceneOutput& output, const std::vector<std::string>& inputs,
                        std::string& error) {
    const std::string& path = output.bPointFile ? output.path : output.scenePath;
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return true; // nothing there yet
    for (const std::string& input : inputs) {
        struct stat info;
        if (stat(input.c_str(), &info) == 0 && info.st_dev == target.st_dev &&
            info.st_ino == target.st_ino) {
            error = "will not write over " + path + ": it is one of the inputs";
            return false;
        }
    }
    return true;
}

PipelineOptions pipelineFor(const SceneOutput& output, bool bProgress) {
    PipelineOptions pipeline;
    pipeline.bProgress = bProgress;
    pipeline.bForDrawing = output.bFolder;
    pipeline.bAttributes = pipeline.bFileCoordinates = output.bPointFile;
    return pipeline;
}

bool writeSceneOutput(const SceneOutput& output, PreparedClouds& clouds, FrameMode frame,
                      WrittenScene& written, std::string& error, bool bProgress) {
    if (output.bPointFile) {
        if (!writePointFile(output.path, output.pointKind, output.pointSpace, clouds.items,
                            bProgress, written.points, error))
            return false;
        written.particles.assign(written.points.perCloud.begin(), written.points.perCloud.end());
        written.spriteWidths.assign(clouds.items.size(), 0);
        return true;
    }
    const std::string folder = folderOf(output);
    // Only a folder's own scene is known well enough to stand beside.
    if (output.bFolder && output.target.bAppend && frame != FrameMode::None)
        written.bPlacedBeside = placeBeside(clouds.items, sceneBounds(output.scenePath));
    std::vector<SceneCloud> sceneClouds;
    std::vector<FolderShader> shaders;
    // Programs of the clouds already there keep their shaders.
    std::set<std::string> taken = programsOf(output.target.outline);
    for (LoadedCloud& item : clouds.items) {
        sceneClouds.push_back(takeSceneCloud(item));
        SceneCloud& cloud = sceneClouds.back();
        scene::orderIfLarge(cloud.particles);
        written.particles.push_back(cloud.particles.size());
        const bool bOwnSprites = output.bFolder && item.spriteWidth > 0;
        written.spriteWidths.push_back(bOwnSprites ? item.spriteWidth : 0);
        if (!bOwnSprites) continue;
        cloud.shaderProgramName = ownProgramName(cloud.name, taken);
        cloud.vertexShaderFileName = "shaders/" + cloud.shaderProgramName + ".vert";
        shaders.push_back(
            {cloud.vertexShaderFileName, cloudVertexShader(item.spriteWidth, clouds.data)});
    }
    // The folder's own particle shader stays as it is for the clouds already there.
    const bool bKeepShader = output.target.bAppend && exists(folder + "/shaders/textureAlpha.vert");
    if (output.bFolder && !writeFolderFiles(folder, clouds.data, shaders, bKeepShader, error))
        return false;
    if (!writeSceneAtomically(output.scenePath, output.target, sceneClouds, error)) return false;
    return !output.bFolder ||
           writeFramings(folder, framingsOf(clouds.items), output.target.bAppend, error);
}

} // namespace pointcloud
