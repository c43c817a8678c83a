// Files opened directly: the importer's reading and framing, then particle systems built in
// memory, standing at the centres of their clouds.
#include "app/cloudFiles.h"

#include "engine/actor.h"
#include "engine/console.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/shaderProgram.h"
#include "pointcloud/sceneWriter.h"
#include "scene/sceneFormat.h"

#include <malloc.h> // Required for: malloc_trim()

bool loadCloudFiles(const std::vector<std::string>& paths,
                    const pointcloud::ReadingOptions& options, CloudFiles& files,
                    std::string& error) {
    if (!pointcloud::findDataDir(files.dataDir, error) ||
        !pointcloud::loadFolderData(files.dataDir, files.data, error) ||
        !pointcloud::readClouds(paths, options, true, files.clouds, error) ||
        !pointcloud::checkColorField(options, files.clouds, error))
        return false;
    files.framingReport = pointcloud::prepareClouds(files.clouds, options);
    files.spacing = pointcloud::measureSpacings(files.clouds);
    return true;
}

void CloudFilesContent::buildParticleProgram() {
    const std::string vertexShader =
        files_.spacing > 0
            ? pointcloud::pointSizeShader(files_.spacing * pointcloud::spriteWidthPerSpacing)
            : files_.data.textureAlphaVert;
    const GLuint program = buildProgram(vertexShader.c_str(), files_.data.textureAlphaFrag.c_str());
    // Every particle system finds the program under its name instead of reading shader files.
    Renderer::shaderList["textureAlpha"] = program;
}

void CloudFilesContent::setup() {
    loadSprite((files_.dataDir + "/icon_base.tga").c_str());
    buildParticleProgram();
    std::vector<scene::CloudFraming> framings;
    for (const pointcloud::LoadedCloud& item : files_.clouds)
        framings.push_back(pointcloud::framingOf(item));
    Renderer::measurement.setFramings(framings);
    console::loading();
    int position = 1;
    for (pointcloud::LoadedCloud& item : files_.clouds) {
        const std::string name = pointcloud::nameFromPath(item.path);
        pointcloud::SceneCloud cloud = pointcloud::makeSceneCloud(name, item.cloud.points);
        std::vector<pointcloud::Point>().swap(item.cloud.points); // the particles hold them now
        Actor* actor = createActor("Actor", scene::particleSystemTypeKey, position++);
        auto* system = dynamic_cast<ParticleSystem*>(actor);
        if (!system) continue;
        system->name = name;
        system->location = cloud.location;
        system->particles = std::move(cloud.particles);
        system->orderInBackground();
        system->setup();
    }
    // The points read and freed may lie inside the heap: give them back.
    malloc_trim(0);
}
