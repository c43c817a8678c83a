// The streamed clouds' figures and their texts.
#include "engine/streamStatus.h"

#include "engine/particleSystem.h"
#include "engine/streamedCloud.h"

#include <algorithm>
#include <cstdio>

StreamStatus streamStatus(const std::vector<StreamedCloud*>& streams,
                          const std::vector<ParticleSystem*>& systems) {
    StreamStatus status;
    for (const ParticleSystem* system : systems)
        status.pointsDrawn += std::min(system->drawCount, system->particles.size());
    for (const StreamedCloud* stream : streams) {
        const pointcloud::copc::StreamStats stats = stream->stats();
        status.pointsDrawn += stream->pointsDrawn();
        status.nodesDrawn += stream->drawnNodes().size();
        status.nodesLoaded += stats.nodesLoaded;
        status.inFlight += stats.inFlight;
        status.loading += stream->loading();
        status.cacheBytes += stats.cacheBytes + stream->bufferBytes();
        if (stats.bRemote) {
            status.bRemote = true;
            status.bytesFetched += stats.bytesRead;
            status.requests += stats.requests;
        } else {
            status.bytesRead += stats.bytesRead;
        }
    }
    return status;
}

std::string loadingText(const StreamStatus& status) {
    const size_t nodes = status.loading;
    if (nodes == 0) return "";
    std::string text = "loading " + std::to_string(nodes) + (nodes == 1 ? " node" : " nodes");
    if (!status.bRemote) return text;
    char fetched[32];
    std::snprintf(fetched, sizeof fetched, "%.2f", double(status.bytesFetched) / (1 << 20));
    return text + ", " + fetched + " MB fetched in " + std::to_string(status.requests) +
           (status.requests == 1 ? " request" : " requests");
}

std::string statsLine(const StreamStatus& status) {
    char cache[32];
    std::snprintf(cache, sizeof cache, "%.2f", double(status.cacheBytes) / (1 << 20));
    return "stats: " + std::to_string(status.pointsDrawn) + " points drawn, nodes " +
           std::to_string(status.nodesDrawn) + " drawn / " + std::to_string(status.nodesLoaded) +
           " loaded / " + std::to_string(status.inFlight) + " in flight, cache " + cache + " MB, " +
           std::to_string(status.bytesRead) + " bytes read, " +
           std::to_string(status.bytesFetched) + " bytes fetched in " +
           std::to_string(status.requests) + " requests";
}
