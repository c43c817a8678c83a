// Point-cloud files opened directly: read and prepared before the window opens, then made into
// one particle system each, drawn with the installed shaders and sprite; nothing is written.
#pragma once

#include "engine/content.h"
#include "pointcloud/cloudPipeline.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using CloudFiles = pointcloud::PreparedClouds;

// Reads and prepares the files as the importer does by default, COPC files opened as streams
// and framed with the others; names that `remote` knows (URLs) are opened through it. On failure
// returns false with "PATH: reason" (or what else is wrong) in `error`.
bool loadCloudFiles(const std::vector<std::string>& paths,
                    const pointcloud::ReadingOptions& options,
                    const pointcloud::RemoteSources& remote,
                    const pointcloud::IndexingOptions& indexing, CloudFiles& files,
                    std::string& error);

// The scene loader of files opened directly: the sprite from the installed data and a particle
// system per file read whole, each with a particle program of its own, its sprites sized to its
// spacing; a streamed cloud per COPC file, the streams sharing `cacheBytes` of memory.
class CloudFilesContent : public Content {
public:
    // `firstPath` is the first file of the command line, in whose coordinates cameras are
    // given and shown.
    CloudFilesContent(CloudFiles files, uint64_t cacheBytes, std::string firstPath = "")
        : files_(std::move(files)), cacheBytes_(cacheBytes), firstPath_(std::move(firstPath)) {}
    void setup() override;

private:
    // The framing of the first file, found before the clouds take their points.
    std::optional<scene::CloudFraming> firstFraming() const;
    // The name of a particle program for sprites `spriteWidth` wide (0: unknown), built when
    // needed.
    std::string particleProgram(double spriteWidth);
    void addStreamedClouds();
    // The memory of each streamed cloud, those to come from indexes counted.
    uint64_t streamShare() const;
    // The indexer of the clouds shown by an overview (`systems`, one for one with the items).
    void addIndexing(const std::vector<class ParticleSystem*>& systems);

    CloudFiles files_;
    uint64_t cacheBytes_;
    std::string firstPath_;
};
