// Point-cloud files opened directly: read and prepared before the window opens, then made into
// one particle system each, drawn with the installed shaders and sprite; nothing is written.
#pragma once

#include "engine/content.h"
#include "pointcloud/loadedCloud.h"
#include "pointcloud/sceneFolder.h"

#include <string>
#include <vector>

struct CloudFiles {
    std::vector<pointcloud::LoadedCloud> clouds;
    double spacing = 0;          // the clouds' spacing, which sizes their sprites; 0: unknown
    std::string dataDir;         // the installed shaders and sprite
    pointcloud::FolderData data; // their contents
    std::string framingReport;   // how the clouds were framed
};

// Reads and prepares the files as the importer does by default. On failure returns false with
// "PATH: reason" (or what else is wrong) in `error`.
bool loadCloudFiles(const std::vector<std::string>& paths,
                    const pointcloud::ReadingOptions& options, CloudFiles& files,
                    std::string& error);

// The scene loader of files opened directly: the sprite and the particle program from the
// installed data, with sprites sized to the clouds' spacing, and a particle system per file.
class CloudFilesContent : public Content {
public:
    explicit CloudFilesContent(CloudFiles files) : files_(std::move(files)) {}
    void setup() override;

private:
    void buildParticleProgram();

    CloudFiles files_;
};
