// What the streamed clouds are doing: the overlay's loading line, and the line --stats prints
// every second on standard error, which tests and benchmarks read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ParticleSystem;
class StreamedCloud;

struct StreamStatus {
    uint64_t pointsDrawn = 0; // by every cloud, streamed or whole
    size_t nodesDrawn = 0, nodesLoaded = 0, inFlight = 0;
    size_t loading = 0;      // nodes and pages wanted and not in yet
    uint64_t cacheBytes = 0; // the streams' caches and buffer objects
    uint64_t bytesRead = 0;  // from files on disk
    // From files on web servers, and the requests made for them.
    uint64_t bytesFetched = 0, requests = 0;
    bool bRemote = false; // some stream reads from a server
};

// The last frame's figures of the clouds.
StreamStatus streamStatus(const std::vector<StreamedCloud*>& streams,
                          const std::vector<ParticleSystem*>& systems);

// "loading 14 nodes" ("loading 1 node"), and with a stream from a server "loading 14 nodes,
// 2.41 MB fetched in 12 requests"; empty when nothing is loading.
std::string loadingText(const StreamStatus& status);

// "stats: 1234567 points drawn, nodes 120 drawn / 300 loaded / 4 in flight, cache 512.25 MB,
// 12345678 bytes read, 2345678 bytes fetched in 12 requests".
std::string statsLine(const StreamStatus& status);
