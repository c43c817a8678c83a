// Files opened directly: the point-cloud pipeline's reading and framing, then particle systems
// built in memory, standing at the centres of their clouds.
#include "app/cloudFiles.h"

#include "engine/actor.h"
#include "engine/console.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/shaderProgram.h"
#include "engine/streamedCloud.h"
#include "scene/sceneFormat.h"

#include <cstdio>
#include <malloc.h> // Required for: malloc_trim()

bool loadCloudFiles(const std::vector<std::string>& paths,
                    const pointcloud::ReadingOptions& options,
                    const pointcloud::RemoteSources& remote, CloudFiles& files,
                    std::string& error) {
    pointcloud::PipelineOptions pipeline;
    pipeline.bStreamCopc = true;
    pipeline.remote = &remote;
    if (!pointcloud::prepareFiles(paths, options, pipeline, files, error)) return false;
    if (!files.framingNote.empty()) std::printf("%s\n", files.framingNote.c_str());
    return true;
}

std::string CloudFilesContent::particleProgram(double spacing) {
    char name[64];
    std::snprintf(name, sizeof name, "textureAlpha-%.9g", spacing);
    if (!Renderer::shaderList.count(name)) {
        const std::string vertexShader = pointcloud::cloudVertexShader(spacing, files_.data);
        Renderer::shaderList[name] =
            buildProgram(vertexShader.c_str(), files_.data.textureAlphaFrag.c_str());
    }
    return name;
}

void CloudFilesContent::setup() {
    loadSprite((files_.dataDir + "/icon_base.tga").c_str());
    // A new particle system sets itself up with the default program first: it finds this one
    // instead of reading shader files from the working folder.
    Renderer::shaderList["textureAlpha"] = Renderer::shaderList[particleProgram(0)];
    Renderer::measurement.setFramings(pointcloud::framingsOf(files_.items));
    console::loading();
    int position = 1;
    for (pointcloud::LoadedCloud& item : files_.items) {
        pointcloud::SceneCloud cloud = pointcloud::takeSceneCloud(item);
        Actor* actor = createActor("Actor", scene::particleSystemTypeKey, position++);
        auto* system = dynamic_cast<ParticleSystem*>(actor);
        if (!system) continue;
        system->name = cloud.name;
        system->location = cloud.location;
        // The system finds its program under this name instead of reading shader files.
        system->shaderProgramName = particleProgram(item.spacing);
        system->particles = std::move(cloud.particles);
        system->orderInBackground();
        system->setup();
    }
    addStreamedClouds();
    // The points read and freed may lie inside the heap: give them back.
    malloc_trim(0);
}

void CloudFilesContent::addStreamedClouds() {
    if (files_.streams.empty()) return;
    Renderer::shaderList[StreamedCloud::programName()] =
        buildProgram(StreamedCloud::vertexShader(), files_.data.textureAlphaFrag.c_str());
    const uint64_t share = cacheBytes_ / files_.streams.size();
    for (pointcloud::StreamedFile& file : files_.streams) {
        double fileToScene[16];
        file.sceneMatrix(fileToScene);
        auto* cloud = new StreamedCloud(std::move(file.stream), fileToScene, share);
        cloud->name = pointcloud::nameFromPath(file.path);
        Renderer::actorList.push_back(cloud);
        cloud->setup();
    }
}
