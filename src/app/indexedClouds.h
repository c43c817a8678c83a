// The clouds of large plain files shown by an overview while their indexes are built: an
// actor that draws nothing and, each frame, puts the streamed cloud of each index built in
// the place of its overview, framed alike, so the picture keeps its place and gains detail.
#pragma once

#include "engine/actor.h"
#include "pointcloud/indexer.h"

#include <cstdint>
#include <memory>
#include <vector>

class ParticleSystem;

class IndexedClouds : public Actor {
public:
    // An overview drawn while its index is built, and its file's coordinates in the scene.
    struct Overview {
        ParticleSystem* system = nullptr;
        pointcloud::Axis up = pointcloud::Axis::Z;
        double fileToScene[16];
    };

    // `overviews` is one for one with `jobs`; each streamed cloud gets `cacheBytes`.
    IndexedClouds(std::vector<pointcloud::IndexJob> jobs, std::vector<Overview> overviews,
                  uint64_t cacheBytes);
    ~IndexedClouds() override;

    void update(double deltaTime) override;

private:
    void replace(const pointcloud::IndexJob& job, Overview& overview);
    // While indexes are built and the camera stands still, the picture does not change: frames
    // then come a few a second, leaving the cores to the indexing.
    void yieldWhileStill();

    std::vector<Overview> overviews_;
    uint64_t cacheBytes_;
    float lastCamera_[6] = {0, 0, 0, 0, 0, 0};
    double stillSince_ = 0;                        // Renderer::currentTime, milliseconds
    std::unique_ptr<pointcloud::Indexer> indexer_; // last: its thread stops before the rest goes
};
