// Overviews replaced by their files streamed from their indexes, once built.
#include "app/indexedClouds.h"

#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/streamedCloud.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h> // Required for: malloc_trim()
#include <thread>

// Builds indexes in the background and swaps each finished one into the scene. Every frame, update
// collects the finished jobs from the indexer; replace opens the new index as a stream and puts it
// in the overview's slot of Renderer::actorList. Job numbers index both the jobs and overviews_,
// so the two must keep the same order. When a step fails, the overview simply stays.
IndexedClouds::IndexedClouds(std::vector<pointcloud::IndexJob> jobs,
                             std::vector<Overview> overviews, uint64_t cacheBytes)
    : overviews_(std::move(overviews)), cacheBytes_(cacheBytes) {
    name = "indexing";
    bHidden = true;
    // Counted before the next line moves the jobs away and leaves the vector without them.
    Renderer::indexesPending += int(jobs.size());
    indexer_ = std::make_unique<pointcloud::Indexer>(std::move(jobs));
}

IndexedClouds::~IndexedClouds() = default;

void IndexedClouds::yieldWhileStill() {
    const float camera[6] = {Renderer::camLoc->x,  Renderer::camLoc->y,  Renderer::camLoc->z,
                             Renderer::camLook->x, Renderer::camLook->y, Renderer::camLook->z};
    // Any change in eye or target restarts the clock, so a moving camera is never slowed.
    if (!std::equal(camera, camera + 6, lastCamera_)) {
        std::copy(camera, camera + 6, lastCamera_);
        stillSince_ = Renderer::currentTime;
        return;
    }
    // After a second of stillness each frame sleeps 150 ms, which leaves at most about 6 frames a
    // second.
    if (Renderer::currentTime - stillSince_ > 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void IndexedClouds::update(double deltaTime) {
    (void)deltaTime; // Unused
    if (indexer_->pending() && Renderer::camLoc && Renderer::camLook) yieldWhileStill();
    for (const pointcloud::Indexer::Done& done : indexer_->takeDone()) {
        // Failed jobs count down too, or the number pending would never reach 0.
        --Renderer::indexesPending;
        const pointcloud::IndexJob& job = indexer_->jobs()[done.job];
        if (done.bBuilt) {
            replace(job, overviews_[done.job]);
            continue;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "vellumin: %s; the overview stays\n", done.problem.c_str());
    }
}

void IndexedClouds::replace(const pointcloud::IndexJob& job, Overview& overview) {
    std::string error;
    std::vector<pointcloud::StreamedFile> streams;
    pointcloud::ReadingOptions options;
    // Passes on the overview's up axis, so that the stream is oriented like it.
    options.bUpGiven = true;
    options.up = overview.up;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(job.indexPath, error);
    if (!source || !pointcloud::openStreamedSource(std::move(source), options, streams, error)) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "vellumin: %s: its index cannot be streamed (%s); the overview stays\n",
                     job.path.c_str(), error.c_str());
        return;
    }
    // Searches by address alone, since the overview may already be deleted and must not be read
    // before it is found.
    auto found = std::find(Renderer::actorList.begin(), Renderer::actorList.end(),
                           static_cast<Actor*>(overview.system));
    if (found == Renderer::actorList.end()) return; // deleted meanwhile
    auto* cloud =
        new StreamedCloud(std::move(streams.front().stream), overview.fileToScene, cacheBytes_);
    cloud->name = overview.system->name;
    cloud->setup();
    *found = cloud;
    // References to the old actor are dropped before it is deleted, or they would dangle.
    Renderer::measurement.forget(overview.system);
    if (Input::worldTarget == overview.system) Input::worldTarget = nullptr;
    delete overview.system;
    overview.system = nullptr;
    // Returns the freed heap memory to the system, which free() alone may not do.
    malloc_trim(0);
    std::printf("streaming %s from its index\n", cloud->name.c_str());
    std::fflush(stdout);
}
