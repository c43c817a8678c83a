// Files opened directly: the point-cloud pipeline's reading and framing, then particle systems
// built in memory, standing at the centres of their clouds.
#include "app/cloudFiles.h"

#include "app/indexedClouds.h"
#include "engine/actor.h"
#include "engine/cloudShaders.h"
#include "engine/console.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/shaderProgram.h"
#include "engine/streamedCloud.h"
#include "pointcloud/packedAttributes.h"
#include "scene/sceneFormat.h"

#include <cstdio>
#include <malloc.h> // Required for: malloc_trim()

bool loadCloudFiles(const std::vector<std::string>& paths,
                    const pointcloud::ReadingOptions& options,
                    const pointcloud::RemoteSources& remote,
                    const pointcloud::IndexingOptions& indexing, CloudFiles& files,
                    std::string& error) {
    pointcloud::PipelineOptions pipeline;
    pipeline.bStreamCopc = true;
    pipeline.remote = &remote;
    pipeline.bAttributes = true;
    pipeline.indexing = indexing;
    if (!pointcloud::prepareFiles(paths, options, pipeline, files, error)) return false;
    if (!files.framingNote.empty()) std::printf("%s\n", files.framingNote.c_str());
    return true;
}

namespace {

// The sprite width of clouds whose spacing is unknown (a single point, or all at one place): a
// hundredth of the frame's radius.
constexpr double kUnknownSpriteWidth = 0.025;

// How the colour scheme reads a prepared cloud's particles (its scene cloud `cloud`).
CloudColoring coloringOf(const pointcloud::LoadedCloud& item, const pointcloud::SceneCloud& cloud,
                         const pointcloud::GpsSpan& span) {
    CloudColoring coloring;
    coloring.bByAttributes = true;
    const bool bAttributes = item.cloud.attributes.size() == cloud.particles.size();
    coloring.attributes = bAttributes ? item.cloud.attributeFlags : 0;
    // The scene's height turned back into the file's elevation, along its up axis.
    const pointcloud::Framing& f = item.framing;
    coloring.elevationMap[0] = coloring.elevationMap[2] = 0;
    coloring.elevationMap[1] = float(1 / f.scale);
    coloring.elevationMap[3] = float((cloud.location.y - f.target[1]) / f.scale + f.center[1]);
    coloring.gpsLow = span.low;
    coloring.gpsPerStep = (span.high - span.low) / 65535.0;
    return coloring;
}

// Says that a file (or an E57 file's scan) gave no points, so that its empty window is
// explained.
void noteEmpty(const pointcloud::LoadedCloud& item) {
    const std::string file = item.path.substr(item.path.find_last_of('/') + 1);
    const std::string name = item.scan.empty() ? file : file + ":" + item.scan;
    Renderer::faults.note("no points in " + name, name + " has no points");
}

} // namespace

std::string CloudFilesContent::particleProgram(double spriteWidth) {
    char name[64];
    std::snprintf(name, sizeof name, "cloud-%.9g", spriteWidth);
    if (!Renderer::shaderList.count(name)) {
        const double width = spriteWidth > 0 ? spriteWidth : kUnknownSpriteWidth;
        const std::string vertexShader = cloudSpriteVertexShader(width, kMinimumSpritePixels);
        Renderer::shaderList[name] =
            buildProgram(vertexShader.c_str(), cloudSpriteFragmentShader());
    }
    return name;
}

std::optional<scene::CloudFraming> CloudFilesContent::firstFraming() const {
    // A URL's stream is named without its query string.
    const std::string first = firstPath_.substr(0, firstPath_.find('?'));
    for (const pointcloud::StreamedFile& file : files_.streams) {
        if (file.path != first && !files_.items.empty()) continue;
        scene::CloudFraming framing;
        framing.name = pointcloud::nameFromPath(file.path);
        framing.up = pointcloud::axisName(file.up);
        framing.scale = file.framing.scale;
        for (int i = 0; i < 3; ++i) {
            framing.centre[i] = file.framing.center[i];
            framing.target[i] = file.framing.target[i];
        }
        return framing;
    }
    if (files_.items.empty()) return std::nullopt;
    return pointcloud::framingOf(files_.items.front());
}

void CloudFilesContent::setup() {
    const std::optional<scene::CloudFraming> framing = firstFraming();
    loadSprite((files_.dataDir + "/icon_base.tga").c_str());
    // A new particle system sets itself up with the default program first: it finds this one
    // instead of reading shader files from the working folder.
    Renderer::shaderList["textureAlpha"] = Renderer::shaderList[particleProgram(0)];
    Renderer::measurement.setFramings(pointcloud::framingsOf(files_.items));
    console::loading();
    int position = 1;
    std::vector<ParticleSystem*> systems; // one for one with the items
    for (pointcloud::LoadedCloud& item : files_.items) {
        systems.push_back(nullptr);
        pointcloud::SceneCloud cloud = pointcloud::takeSceneCloud(item);
        if (cloud.particles.empty()) noteEmpty(item);
        const pointcloud::GpsSpan span = pointcloud::gpsSpanOf(item.cloud.attributes);
        const CloudColoring coloring = coloringOf(item, cloud, span);
        // The points' attributes go into their particles, which carry them at no cost.
        if (coloring.attributes)
            for (size_t i = 0; i < cloud.particles.size(); ++i)
                pointcloud::packAttributes(item.cloud.attributes[i], span, cloud.particles[i]);
        std::vector<pointcloud::PointAttributes>().swap(item.cloud.attributes);
        Actor* actor = createActor("Actor", scene::particleSystemTypeKey, position++);
        auto* system = dynamic_cast<ParticleSystem*>(actor);
        if (!system) continue;
        systems.back() = system;
        system->name = cloud.name;
        system->location = cloud.location;
        system->coloring = coloring;
        // The system finds its program under this name instead of reading shader files.
        system->shaderProgramName = particleProgram(item.spriteWidth);
        system->particles = std::move(cloud.particles);
        system->orderInBackground();
        system->setup();
    }
    addStreamedClouds();
    addIndexing(systems);
    // The points read and freed may lie inside the heap: give them back.
    malloc_trim(0);
    if (Input::controller) Input::controller->startWithFiles(framing);
}

uint64_t CloudFilesContent::streamShare() const {
    return cacheBytes_ / std::max<size_t>(1, files_.streams.size() + files_.indexJobs.size());
}

void CloudFilesContent::addStreamedClouds() {
    if (files_.streams.empty() && files_.indexJobs.empty()) return;
    Renderer::shaderList[StreamedCloud::programName()] =
        buildProgram(StreamedCloud::vertexShader(), cloudSpriteFragmentShader());
    const uint64_t share = streamShare();
    for (pointcloud::StreamedFile& file : files_.streams) {
        double fileToScene[16];
        file.sceneMatrix(fileToScene);
        auto* cloud = new StreamedCloud(std::move(file.stream), fileToScene, share);
        cloud->name = pointcloud::nameFromPath(file.path);
        Renderer::actorList.push_back(cloud);
        cloud->setup();
    }
}

void CloudFilesContent::addIndexing(const std::vector<ParticleSystem*>& systems) {
    if (files_.indexJobs.empty()) return;
    std::vector<IndexedClouds::Overview> overviews;
    for (const pointcloud::IndexJob& job : files_.indexJobs) {
        const pointcloud::LoadedCloud& item = files_.items[job.item];
        IndexedClouds::Overview overview;
        overview.system = systems[job.item];
        overview.up = item.up;
        pointcloud::sceneMatrix(item.up, item.framing, overview.fileToScene);
        overviews.push_back(overview);
    }
    Renderer::actorList.push_back(
        new IndexedClouds(std::move(files_.indexJobs), std::move(overviews), streamShare()));
}
