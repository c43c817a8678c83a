// The pipeline from files to clouds: reading, checking, preparing, measuring, and the scene
// clouds with their sprite sizes.
#include "pointcloud/cloudPipeline.h"

#include "pointcloud/spacing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pointcloud {
namespace {

// Reads the files in order: those of `overviews` as overviews (each with its index to build),
// the others whole.
bool readInOrder(const std::vector<std::string>& paths, const std::vector<OverviewFile>& overviews,
                 const ReadingOptions& options, const PipelineOptions& pipeline,
                 PreparedClouds& clouds, std::string& error) {
    if (overviews.empty())
        return readClouds(paths, options, pipeline.bProgress, pipeline.bAttributes, clouds.items,
                          error, pipeline.bFileCoordinates);
    clouds.items.clear();
    size_t next = 0;
    for (const std::string& path : paths) {
        if (next < overviews.size() && overviews[next].path == path) {
            const OverviewFile& file = overviews[next++];
            clouds.items.emplace_back();
            if (!readOverview(file, options, pipeline.bAttributes, clouds.items.back(), error))
                return false;
            if (file.bIndex)
                clouds.indexJobs.push_back(
                    {file.path, file.indexPath, file.folder, clouds.items.size() - 1, file.points});
            continue;
        }
        std::vector<LoadedCloud> read;
        if (!readClouds({path}, options, pipeline.bProgress, pipeline.bAttributes, read, error,
                        pipeline.bFileCoordinates))
            return false;
        for (LoadedCloud& item : read) clouds.items.push_back(std::move(item));
    }
    return true;
}

} // namespace

bool prepareFiles(const std::vector<std::string>& paths, const ReadingOptions& options,
                  const PipelineOptions& pipeline, PreparedClouds& clouds, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    if (pipeline.bForDrawing &&
        !(findDataDir(clouds.dataDir, error) && loadFolderData(clouds.dataDir, clouds.data, error)))
        return false;
    std::vector<std::string> whole = paths;
    std::vector<OverviewFile> overviews;
    if (pipeline.bStreamCopc &&
        !(openStreamedFiles(whole, options, pipeline.remote, clouds.streams, error) &&
          sortIndexedFiles(whole, options, pipeline.indexing, clouds.streams, overviews,
                           clouds.indexNotes, error)))
        return false;
    // Said before the reading, which for a file shown subsampled to fit memory takes a while.
    if (pipeline.bProgress)
        for (const std::string& note : clouds.indexNotes) std::printf("%s\n", note.c_str());
    std::fflush(stdout);
    if (!readInOrder(whole, overviews, options, pipeline, clouds, error)) return false;
    // Every point of a COPC file streamed has its intensity, which its cloud colours by itself.
    const bool bStreamsHaveIt = !clouds.streams.empty() && options.colorBy == "intensity";
    if (!bStreamsHaveIt && !checkColorField(options, clouds.items, error)) return false;
    clouds.readSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Bounds> streamed;
    for (const StreamedFile& file : clouds.streams) streamed.push_back(file.turnedBounds());
    if (pipeline.bFileCoordinates) {
        clouds.framingReport = keepFileCoordinates(clouds.items, options);
        return true;
    }
    std::vector<Framing> framings;
    clouds.framingReport =
        prepareClouds(clouds.items, options, clouds.framingNote, streamed, &framings);
    for (size_t i = 0; i < clouds.streams.size(); ++i) clouds.streams[i].framing = framings[i];
    if (pipeline.bForDrawing) measureSpacings(clouds.items);
    return true;
}

bool placeBeside(std::vector<LoadedCloud>& items, const Bounds& others) {
    Bounds mine;
    for (const LoadedCloud& item : items) mine.add(boundsOf(item.cloud.points));
    if (others.bEmpty || mine.bEmpty) return false;
    const double width = std::max(others.max[0] - others.min[0], mine.max[0] - mine.min[0]);
    const double shift = others.max[0] + 0.1 * width - mine.min[0];
    for (LoadedCloud& item : items) {
        for (Point& point : item.cloud.points) point.x += shift;
        item.framing.target[0] += shift;
    }
    return true;
}

std::string cloudVertexShader(double spriteWidth, const FolderData& data) {
    return spriteWidth > 0 ? pointSizeShader(spriteWidth) : data.textureAlphaVert;
}

SceneCloud takeSceneCloud(LoadedCloud& item) {
    SceneCloud cloud = makeSceneCloud(item.name, item.cloud.points);
    std::vector<Point>().swap(item.cloud.points);
    return cloud;
}

std::vector<scene::CloudFraming> framingsOf(const std::vector<LoadedCloud>& items) {
    std::vector<scene::CloudFraming> framings;
    for (const LoadedCloud& item : items) framings.push_back(framingOf(item));
    return framings;
}

} // namespace pointcloud
