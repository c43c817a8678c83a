// The streamed clouds' texts: the overlay's loading line, which counts the bytes fetched and
// the requests made when a stream reads from a server, and the --stats line.
#include "engine/streamStatus.h"

#include <gtest/gtest.h>

TEST(StreamStatus, TheLoadingLineCountsWhatCameFromServers) {
    struct Case {
        size_t loading;
        bool bRemote;
        uint64_t fetched, requests;
        std::string text;
    } cases[] = {
        {0, false, 0, 0, ""},
        {0, true, 5 << 20, 9, ""},
        {1, false, 0, 0, "loading 1 node"},
        {14, false, 0, 0, "loading 14 nodes"},
        {14, true, 2527068, 12, "loading 14 nodes, 2.41 MB fetched in 12 requests"},
        {3, true, 0, 1, "loading 3 nodes, 0.00 MB fetched in 1 request"},
    };
    for (const Case& c : cases) {
        StreamStatus status;
        status.loading = c.loading;
        status.bRemote = c.bRemote;
        status.bytesFetched = c.fetched;
        status.requests = c.requests;
        EXPECT_EQ(loadingText(status), c.text) << c.text;
    }
}

TEST(StreamStatus, TheStatsLineHasBytesReadAndFetchedApart) {
    StreamStatus status;
    status.pointsDrawn = 1234567;
    status.nodesDrawn = 120;
    status.nodesLoaded = 300;
    status.inFlight = 4;
    status.cacheBytes = uint64_t(512.25 * (1 << 20));
    status.bytesRead = 12345678;
    status.bytesFetched = 2345678;
    status.requests = 12;
    EXPECT_EQ(statsLine(status),
              "stats: 1234567 points drawn, nodes 120 drawn / 300 loaded / 4 in flight, cache "
              "512.25 MB, 12345678 bytes read, 2345678 bytes fetched in 12 requests");
}
