// A COPC file streamed over HTTP against the same file opened from the disk, in the same run:
// nginx on loopback serves the file straight, and behind the tests' proxy with 50 ms added
// before every answer. For each way in:
//   - the open, up to the first node ready to draw (the head, the root page, the root node);
//   - two fixed views refined until nothing is missing, as a still camera refines them: an
//     overview of the whole scan and a close view across it from one corner;
//   - the viewer's first frame, as a process from its start (needs an X display).
// Reported: seconds, requests, bytes and nodes, and ratios against the disk. The nodes drawn at
// rest are checked to be the same as the disk's, which makes the picture the same.
// Times are medians of rounds (seven of the open alone, three of the rest), the ways in
// alternated; the file is in the page cache for every way in alike.
// Usage: http_stream_bench DATA [FILE.copc.laz]   (FILE by default: DATA/scan-100M.copc.laz,
// written with make_copc when it is missing)
#include "net/httpSource.h"
#include "pointcloud/copc/cloudStream.h"

#include "cameraView.h"
#include "faultProxy.h"
#include "nginxServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <signal.h> // Required for: kill()
#include <string>
#include <sys/wait.h> // Required for: waitpid()
#include <thread>
#include <unistd.h> // Required for: fork(), execl(), pipe()
#include <vector>

namespace fs = std::filesystem;
using namespace pointcloud::copc;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 3;
constexpr int openRounds = 7;
constexpr double addedLatency = 0.05;
// The points a view may hold at rest, the same for every way in.
constexpr uint64_t viewPoints = 8000000;
constexpr double restTimeout = 900;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one way in did, up to a moment.
struct Step {
    double seconds = 0;
    uint64_t requests = 0, bytes = 0;
    size_t nodes = 0; // loaded
};

struct Round {
    std::vector<Step> views;
    std::vector<std::set<std::string>> drawn; // at rest, per view
    double firstFrame = 0;                    // of the viewer, from its start
};

struct Way {
    const char* name;
    bool bHttp;
    double latency;
    std::vector<Round> rounds;
    std::vector<Step> opens; // of the open alone
};

Step stepOf(const CloudStream& stream, double seconds) {
    const StreamStats stats = stream.stats();
    return {seconds, stats.requests, stats.bytesRead, stats.nodesLoaded};
}

// The views: the whole scan from above at a slant, and across it from a corner, near the ground.
std::vector<NodeView> viewsOf(const Octree& octree) {
    const Box& box = octree.bData ? octree.data : octree.cube({});
    double centre[3], size[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = (box.min[i] + box.max[i]) / 2;
        size[i] = box.max[i] - box.min[i];
    }
    const double extent = std::max(size[0], size[1]);
    const double over[3] = {centre[0], centre[1] - 0.55 * extent, centre[2] + 0.75 * extent};
    const double corner[3] = {box.min[0] + 0.1 * size[0], box.min[1] + 0.1 * size[1],
                              box.max[2] + 0.02 * extent};
    const double across[3] = {centre[0], centre[1], box.min[2]};
    return {viewFrom(over, centre, 10 * extent), viewFrom(corner, across, 10 * extent)};
}

// Frames every 10 ms, as a viewer would, until the view is refined.
bool rest(CloudStream& stream, const NodeView& view, std::set<std::string>& drawn) {
    ChoiceLimits limits;
    limits.maxPoints = viewPoints;
    StreamFrame frame;
    const Clock::time_point start = Clock::now();
    while (since(start) < restTimeout) {
        stream.frame(view, limits, frame);
        for (const std::string& problem : stream.takeProblems())
            std::fprintf(stderr, "http_stream_bench: %s\n", problem.c_str());
        if (frame.bSettled) {
            drawn.clear();
            for (const auto& node : frame.nodes) drawn.insert(node->key.text());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<base::ByteSource> openSource(const std::string& target, bool bHttp) {
    std::string error;
    std::unique_ptr<base::ByteSource> source;
    if (bHttp)
        source = net::HttpSource::open(target, net::HttpOptions(), error);
    else
        source = base::openFileSource(target, error);
    if (!source) {
        std::fprintf(stderr, "http_stream_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return source;
}

Step openRound(const std::string& target, bool bHttp) {
    const Clock::time_point start = Clock::now();
    CloudStream stream(openSource(target, bHttp), pointcloud::Axis::Z, uint64_t(1) << 30);
    return stepOf(stream, since(start));
}

Round streamRound(const std::string& target, bool bHttp) {
    Round round;
    CloudStream stream(openSource(target, bHttp), pointcloud::Axis::Z, uint64_t(1) << 30);
    for (const NodeView& view : viewsOf(stream.octree())) {
        const Clock::time_point viewStart = Clock::now();
        round.drawn.emplace_back();
        if (!rest(stream, view, round.drawn.back())) {
            std::fprintf(stderr, "http_stream_bench: a view was not refined in %.0f s\n",
                         restTimeout);
            std::exit(1);
        }
        round.views.push_back(stepOf(stream, since(viewStart)));
    }
    return round;
}

// The viewer from its start to its first frame: the first listing of the drawings folder,
// which the frame loop prints before it draws. Then ends it.
double viewerFirstFrame(const std::string& target) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);
        close(pipeFds[0]);
        execl(VELLUMIN_BIN, VELLUMIN_BIN, target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* out = fdopen(pipeFds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    double seconds = -1;
    while (getline(&line, &capacity, out) > 0)
        if (std::strcmp(line, "getting drawings...\n") == 0) {
            seconds = since(start);
            break;
        }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::free(line);
    std::fclose(out);
    return seconds;
}

template <typename Value>
Value median(std::vector<Value> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A step's median time, with the counts of the first round (the same in every round, but for
// how requests fell together).
Step medianStep(const Way& way, const std::function<Step(const Round&)>& pick) {
    std::vector<double> seconds;
    for (const Round& round : way.rounds) seconds.push_back(pick(round).seconds);
    Step step = pick(way.rounds.front());
    step.seconds = median(seconds);
    std::vector<uint64_t> requests;
    for (const Round& round : way.rounds) requests.push_back(pick(round).requests);
    step.requests = median(requests);
    return step;
}

void printStep(const char* what, const Way& way, const Step& step, const Step& disk) {
    std::printf(
        "  %-12s %-11s %8.3f s %6.2fx %7llu req %8.2f MB %6.3fx %6zu nodes %5.2f req/node\n", what,
        way.name, step.seconds, step.seconds / disk.seconds,
        static_cast<unsigned long long>(step.requests), double(step.bytes) / 1e6,
        double(step.bytes) / double(disk.bytes), step.nodes,
        step.nodes ? double(step.requests) / double(step.nodes) : 0.0);
}

std::string defaultFile(const std::string& data) {
    const std::string path = data + "/scan-100M.copc.laz";
    if (fs::exists(path)) return path;
#ifdef MAKE_COPC_BIN
    const std::string command = std::string(MAKE_COPC_BIN) + " 100000000 '" + path + "'";
    std::printf("writing %s ...\n", path.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) std::exit(1);
#endif
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: http_stream_bench DATA [FILE.copc.laz]\n");
        return 2;
    }
    fs::create_directories(argv[1]);
    const std::string file = fs::absolute(argc == 3 ? argv[2] : defaultFile(argv[1])).string();
    if (!fs::exists(file)) {
        std::fprintf(stderr, "http_stream_bench: no file %s\n", file.c_str());
        return 1;
    }
    NginxConfig config;
    config.root = fs::path(file).parent_path().string();
    const NginxServer server(config);
    FaultProxy proxy(server.port());
    proxy.setLatency(addedLatency);
    const std::string name = "/" + fs::path(file).filename().string();
    std::vector<Way> ways = {{"disk", false, 0, {}, {}},
                             {"http", true, 0, {}, {}},
                             {"http +50ms", true, addedLatency, {}, {}}};
    std::printf("%s: %.1f MB, served by nginx on 127.0.0.1\n", file.c_str(),
                double(fs::file_size(file)) / 1e6);
    auto targetOf = [&](const Way& way) {
        return !way.bHttp ? file : way.latency > 0 ? proxy.url(name) : server.url(name);
    };
    for (int r = 0; r < openRounds; ++r)
        for (Way& way : ways) way.opens.push_back(openRound(targetOf(way), way.bHttp));
    for (int r = 0; r < rounds; ++r)
        for (Way& way : ways) {
            Round round = streamRound(targetOf(way), way.bHttp);
            round.firstFrame = viewerFirstFrame(targetOf(way));
            way.rounds.push_back(std::move(round));
        }
    const Way& disk = ways.front();
    const char* viewNames[] = {"overview", "close view"};
    auto openOf = [](const Way& way) {
        std::vector<double> seconds;
        for (const Step& step : way.opens) seconds.push_back(step.seconds);
        Step step = way.opens.front();
        step.seconds = median(seconds);
        return step;
    };
    for (const Way& way : ways) {
        printStep("first node", way, openOf(way), openOf(disk));
        for (size_t v = 0; v < 2; ++v) {
            auto pick = [v](const Round& r) { return r.views[v]; };
            printStep(viewNames[v], way, medianStep(way, pick), medianStep(disk, pick));
            for (const Round& round : way.rounds)
                if (round.drawn[v] != disk.rounds.front().drawn[v])
                    std::printf("  %s: the nodes drawn at rest differ from the disk's\n", way.name);
        }
    }
    const double openFast = openOf(ways[1]).seconds, openSlow = openOf(ways[2]).seconds;
    std::printf("sequential round trips before the first node: %.1f (the open's time added by "
                "%.0f ms a request, over %.0f ms)\n",
                (openSlow - openFast) / addedLatency, addedLatency * 1000, addedLatency * 1000);
    std::vector<std::vector<double>> frames(ways.size());
    for (size_t w = 0; w < ways.size(); ++w)
        for (const Round& round : ways[w].rounds) frames[w].push_back(round.firstFrame);
    std::printf("viewer's first frame:");
    for (size_t w = 0; w < ways.size(); ++w)
        std::printf(" %s %.3f s%s", ways[w].name, median(frames[w]),
                    w + 1 < ways.size() ? "," : "\n");
    const double goal = 1.5 * median(frames[0]) + 4 * addedLatency;
    std::printf("goal for http +50ms: at most 1.5 x disk + 4 round trips = %.3f s\n", goal);
    return 0;
}
