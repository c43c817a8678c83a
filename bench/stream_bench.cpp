// Streaming benchmark: COPC files streamed by view, opened as the viewer opens them, each in a
// child process of its own, in the viewer's real frame (1024 x 768): the time to the first frame
// against the file's size, the bytes read for the first frame and once the first view is
// refined, the frames while the camera orbits and zooms for 30 s, and the resident memory after
// them; the picture at rest against the same points read whole from an uncompressed LAS file;
// and the time to hand node buffers to GL, which the upload cap per frame is chosen from. The
// COPC files are synthetic scans that make_copc writes into the data folder, unless given.
// Run it on an X display (e.g. under xvfb-run).
// Usage: stream_bench DATA [--seconds S] [FILE.copc.laz...]
#include "benchScene.h"

#include "app/commandLine.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "engine/streamStatus.h"
#include "engine/streamedCloud.h"
#include "pointcloud/lasHeader.h"
#include "pointcloud/readers.h"

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Results = std::map<std::string, double>;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(share * double(values.size() - 1))];
}

// One frame of the real viewer, timed in milliseconds.
double frame(Renderer& renderer) {
    const Clock::time_point start = Clock::now();
    renderer.update();
    glFinish();
    return secondsSince(start) * 1000;
}

StreamStatus status() {
    return streamStatus(Renderer::visibleStreams(), Renderer::visibleSystems());
}

// The viewer's window, for a child.
void openWindow(Renderer& renderer) {
    if (!std::freopen("/dev/null", "w", stdout)) std::exit(1); // the per-frame listing
    char title[] = "Vellumin stream benchmark";
    renderer.initWindow(1024, 768, title);
    glutDisplayFunc([] {});
}

// ---------------------------------------------------------------------------------------------
// A COPC file, opened as the viewer opens it

// Opens the file as `vellumin [OPTION...] FILE` does and draws the first frame; the time from
// the start of the opening to the end of that frame, and the bytes read by then.
void openAndDrawFirst(Renderer& renderer, const std::string& file, Results& results,
                      std::vector<std::string> options = {}) {
    openWindow(renderer);
    const Clock::time_point start = Clock::now();
    std::vector<std::string> args = {"vellumin"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ViewerStart viewer;
    if (applyCommandLine(int(args.size()), argv.data(), viewer) >= 0) std::exit(1);
    applyViewerOptions(viewer.line);
    Renderer::content = new CloudFilesContent(std::move(viewer.files), viewer.cacheBytes);
    renderer.startUp();
    renderer.reDrawScreen(1024, 768);
    frame(renderer);
    results["firstMs"] = secondsSince(start) * 1000;
    results["firstBytes"] = double(status().bytesRead);
    results["cacheLimit"] = double(viewer.cacheBytes);
}

// The camera stands still where the first frame saw the cloud until nothing is wanted or in
// flight: how long that takes, the bytes read then, and the longest frame meanwhile (the
// frames that hand nodes to GL).
void refineFirstView(Renderer& renderer, Results& results) {
    Input::controller->controlMode = Control::MODE_MOUSE;
    const Clock::time_point start = Clock::now();
    std::vector<double> times;
    while (secondsSince(start) < 300) {
        times.push_back(frame(renderer));
        if (Renderer::streamsSettled() && secondsSince(start) > 0.5) break;
    }
    const StreamStatus rest = status();
    results["restSeconds"] = secondsSince(start);
    results["restBytes"] = double(rest.bytesRead);
    results["restPoints"] = double(rest.pointsDrawn);
    results["restNodes"] = double(rest.nodesDrawn);
    results["loadingFrameMs"] = median(times);
    results["longestFrameMs"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The camera circles the cloud once every 20 s and comes from the orbit's distance to a tenth
// of the cloud's size from its centre and back every 10 s, with the budget adapting to 30
// frames a second: the frames after the first two seconds, the budget, and the memory after.
void orbitAndZoom(Renderer& renderer, double seconds, Results& results) {
    const Vector3<float> target = Control::autoCameraTarget();
    const Vector3<float> start = *Renderer::camLoc;
    const double far = (start - target).length(), near = 0.25;
    const Clock::time_point begin = Clock::now();
    std::vector<double> times;
    while (secondsSince(begin) < seconds) {
        const double t = secondsSince(begin);
        const double angle = t * 2 * M_PI / 20, swing = 0.5 + 0.5 * std::cos(t * 2 * M_PI / 10);
        const double distance = near + (far - near) * swing;
        const Vector3<float> direction(float(std::cos(angle)), 0.4f, float(std::sin(angle)));
        *Renderer::camLoc = target + direction * float(distance / direction.length());
        *Renderer::camLook = target;
        const double ms = frame(renderer);
        if (t > 2) times.push_back(ms);
    }
    const StreamStatus moving = status();
    results["movingMs"] = median(times);
    results["movingSlowMs"] = percentile(times, 0.9);
    results["movingFrames"] = double(times.size());
    results["movingBudget"] = double(Renderer::pointBudget.budget());
    results["movingNodesLoaded"] = double(moving.nodesLoaded);
    results["movingCacheBytes"] = double(moving.cacheBytes);
    results["movingBytes"] = double(moving.bytesRead);
    results["resident"] = double(residentKiB()) * 1024;
    results["peakResident"] = double(peakResidentKiB()) * 1024;
}

// The picture at rest as `--snapshot` draws it (every point the view wants, whatever the
// budget), but from a fixed eye, the orbit's at time zero: the orbit follows the clock, so two
// snapshots that take different times to get ready would look from different places. Frames
// until the streams have been settled for three frames, then one that writes the picture.
void pictureAtRest(Renderer& renderer, const std::string& file, const std::string& png,
                   std::vector<std::string> options, Results& results) {
    openAndDrawFirst(renderer, file, results, std::move(options));
    Renderer::pointBudget.setOff();
    Input::controller->controlMode = Control::MODE_MOUSE;
    const Clock::time_point start = Clock::now();
    for (int settled = 0; settled < 3 && secondsSince(start) < 600;) {
        *Renderer::camLoc = Control::autoCameraLocation(0, 0, 0);
        *Renderer::camLook = Control::autoCameraTarget();
        frame(renderer);
        settled = Renderer::streamsSettled() ? settled + 1 : 0;
    }
    results["pictureSeconds"] = secondsSince(start);
    results["pictureSettled"] = Renderer::streamsSettled();
    results["picturePoints"] = double(status().pointsDrawn);
    Renderer::picture.path = png;
    frame(renderer);
    if (!Renderer::picture.path.empty()) std::exit(1); // not written
}

// ---------------------------------------------------------------------------------------------
// Handing node buffers to GL

const double kUploadMiB[] = {1, 2, 4, 8, 16};

// Buffer objects of each size made and filled from node vertices, alternated round by round;
// the median time of each.
void measureUploads(Renderer& renderer, Results& results) {
    openWindow(renderer);
    std::map<double, std::vector<double>> times;
    for (int round = 0; round < 7; ++round)
        for (double mib : kUploadMiB) {
            const size_t count = size_t(mib * (1 << 20)) / sizeof(pointcloud::copc::PointVertex);
            std::vector<pointcloud::copc::PointVertex> vertices(count);
            for (size_t i = 0; i < count; ++i) vertices[i].position[0] = float(i);
            glFinish();
            const Clock::time_point start = Clock::now();
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof vertices[0]), vertices.data(),
                         GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glFinish();
            if (round > 0) times[mib].push_back(secondsSince(start) * 1000);
            glDeleteBuffers(1, &buffer);
        }
    for (double mib : kUploadMiB) results["upload" + std::to_string(int(mib))] = median(times[mib]);
    // Buffers kept, as a growing cache keeps them: each new one takes memory the process has
    // not touched yet.
    std::vector<GLuint> kept;
    for (double mib : {1.0, 4.0, 8.0}) {
        const size_t count = size_t(mib * (1 << 20)) / sizeof(pointcloud::copc::PointVertex);
        std::vector<pointcloud::copc::PointVertex> vertices(count);
        std::vector<double> keptTimes;
        for (int i = 0; i < int(128 / mib); ++i) {
            glFinish();
            const Clock::time_point start = Clock::now();
            kept.push_back(0);
            glGenBuffers(1, &kept.back());
            glBindBuffer(GL_ARRAY_BUFFER, kept.back());
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof vertices[0]), vertices.data(),
                         GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glFinish();
            keptTimes.push_back(secondsSince(start) * 1000);
        }
        results["kept" + std::to_string(int(mib))] = median(keptTimes);
    }
    glDeleteBuffers(GLsizei(kept.size()), kept.data());
}

// ---------------------------------------------------------------------------------------------
// Children and their results

int child(const std::string& kind, const std::string& file, double seconds,
          const std::string& resultPath) {
    Renderer renderer;
    Results results;
    const std::string png = resultPath.substr(0, resultPath.size() - 4) + ".png";
    if (kind == "upload") {
        measureUploads(renderer, results);
    } else if (kind == "streamed" || kind == "whole") {
        pictureAtRest(renderer, file, png,
                      kind == "whole" ? std::vector<std::string>{"--budget", "off"}
                                      : std::vector<std::string>{},
                      results);
    } else {
        openAndDrawFirst(renderer, file, results);
        if (kind == "full") {
            refineFirstView(renderer, results);
            orbitAndZoom(renderer, seconds, results);
        }
    }
    FILE* out = std::fopen(resultPath.c_str(), "w");
    if (!out) return 1;
    for (const auto& [key, value] : results) std::fprintf(out, "%s %.6f\n", key.c_str(), value);
    std::fclose(out);
    return 0;
}

struct Bench {
    std::string self, data;
    double seconds = 30;

    Results run(const std::string& kind, const std::string& file = "") const {
        const std::string resultPath = data + "/stream-" + kind + ".txt";
        std::remove(resultPath.c_str());
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", self.c_str(), "--child", kind.c_str(), file.c_str(),
                  std::to_string(seconds).c_str(), resultPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        Results results;
        FILE* in = std::fopen(resultPath.c_str(), "r");
        char key[64];
        double value = 0;
        while (in && std::fscanf(in, "%63s %lf", key, &value) == 2) results[key] = value;
        if (in) std::fclose(in);
        if (results.empty()) {
            std::fprintf(stderr, "stream_bench: the %s measurement of %s failed\n", kind.c_str(),
                         file.c_str());
            std::exit(1);
        }
        return results;
    }
};

// ---------------------------------------------------------------------------------------------
// The picture at rest against all the points

// Writes the points of `copc` (read whole, as LAZ) as an uncompressed LAS 1.2 file of point
// format 2: the same coordinates on the same grid, the same colours.
bool writeLasTwin(const std::string& copc, const std::string& las) {
    pointcloud::PointCloud cloud;
    std::string error;
    if (!pointcloud::readPointCloudFile(copc, cloud, error)) {
        std::fprintf(stderr, "stream_bench: %s\n", error.c_str());
        return false;
    }
    std::vector<char> head(pointcloud::lasHeader14Size);
    std::ifstream(copc, std::ios::binary).read(head.data(), std::streamsize(head.size()));
    const pointcloud::LasHeader grid = pointcloud::parseLasHeader(head.data(), head.size());
    std::vector<char> h(227, 0), record(26, 0);
    auto put = [](std::vector<char>& out, size_t at, auto value) {
        std::memcpy(out.data() + at, &value, sizeof value);
    };
    std::memcpy(h.data(), "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    put(h, 94, uint16_t(227));
    put(h, 96, uint32_t(227));
    h[104] = 2;
    put(h, 105, uint16_t(26));
    put(h, 107, uint32_t(cloud.points.size()));
    double min[3] = {1e300, 1e300, 1e300}, max[3] = {-1e300, -1e300, -1e300};
    for (const pointcloud::Point& p : cloud.points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c)
            min[c] = std::min(min[c], v[c]), max[c] = std::max(max[c], v[c]);
    }
    for (size_t c = 0; c < 3; ++c) {
        put(h, 131 + 8 * c, grid.scale[c]);
        put(h, 155 + 8 * c, grid.offset[c]);
        put(h, 179 + 16 * c, max[c]);
        put(h, 187 + 16 * c, min[c]);
    }
    std::ofstream out(las, std::ios::binary);
    out.write(h.data(), std::streamsize(h.size()));
    for (const pointcloud::Point& p : cloud.points) {
        const double v[3] = {p.x, p.y, p.z};
        for (size_t c = 0; c < 3; ++c)
            put(record, 4 * c, int32_t(std::lround((v[c] - grid.offset[c]) / grid.scale[c])));
        const float colour[3] = {p.r, p.g, p.b};
        for (size_t c = 0; c < 3; ++c)
            put(record, 20 + 2 * c, uint16_t(std::lround(double(colour[c]) * 65535)));
        out.write(record.data(), std::streamsize(record.size()));
    }
    return bool(out);
}

struct Comparison {
    double litEither = 0, litOne = 0; // pixels lit in one or both; in one and dark in the other
    double colourDifference = 0;      // mean over the pixels lit in both, of 255 per channel
};

// Lit: the brightest channel reaches 32 of 255.
Comparison comparePictures(const std::string& a, const std::string& b) {
    Comparison result;
    FIBITMAP* one = FreeImage_Load(FIF_PNG, a.c_str());
    FIBITMAP* two = FreeImage_Load(FIF_PNG, b.c_str());
    if (!one || !two || FreeImage_GetWidth(one) != FreeImage_GetWidth(two) ||
        FreeImage_GetHeight(one) != FreeImage_GetHeight(two)) {
        std::fprintf(stderr, "stream_bench: cannot compare %s and %s\n", a.c_str(), b.c_str());
        std::exit(1);
    }
    double difference = 0, both = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(one); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(one); ++x) {
            RGBQUAD p, q;
            FreeImage_GetPixelColor(one, x, y, &p);
            FreeImage_GetPixelColor(two, x, y, &q);
            const bool bOne = std::max({p.rgbRed, p.rgbGreen, p.rgbBlue}) >= 32;
            const bool bTwo = std::max({q.rgbRed, q.rgbGreen, q.rgbBlue}) >= 32;
            result.litEither += bOne || bTwo;
            result.litOne += bOne != bTwo;
            if (!bOne || !bTwo) continue;
            ++both;
            difference += std::abs(p.rgbRed - q.rgbRed) + std::abs(p.rgbGreen - q.rgbGreen) +
                          std::abs(p.rgbBlue - q.rgbBlue);
        }
    result.colourDifference = both > 0 ? difference / both / 3 / 255 : 0;
    FreeImage_Unload(one);
    FreeImage_Unload(two);
    return result;
}

void comparePictureAtRest(const Bench& bench, const std::string& copc) {
    const std::string& data = bench.data;
    const std::string las = data + "/" + fs::path(copc).stem().stem().string() + "-twin.las";
    if (!fs::exists(las) && !writeLasTwin(copc, las)) std::exit(1);
    const std::string streamed = data + "/stream-streamed.png", whole = data + "/stream-whole.png";
    fs::remove(streamed);
    fs::remove(whole);
    const Results atRest = bench.run("streamed", copc), all = bench.run("whole", las);
    const Comparison c = comparePictures(streamed, whole);
    std::printf("\nAt rest, as `vellumin --snapshot` draws it but from one fixed eye: %s "
                "(streamed, refined) against the same points as an uncompressed LAS "
                "(`--budget off`)\n",
                fs::path(copc).filename().c_str());
    std::printf("| points drawn streamed | points drawn whole | streamed refined after s | "
                "pixels lit in either | lit in one, dark in the other | share | mean colour "
                "difference where both are lit |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %.0f | %.0f | %.1f%s | %.0f | %.0f | %.2f %% | %.2f %% |\n",
                atRest.at("picturePoints"), all.at("picturePoints"), atRest.at("pictureSeconds"),
                atRest.at("pictureSettled") > 0 ? "" : " (not settled)", c.litEither, c.litOne,
                100 * c.litOne / std::max(c.litEither, 1.0), 100 * c.colourDifference);
}

// ---------------------------------------------------------------------------------------------
// The tables

void printUploads(const Results& uploads) {
    std::printf("Handing node buffers to GL (glBufferData of node vertices, 24 bytes a point), "
                "median of six\n");
    std::printf("| MiB | ms | GB/s | share of a frame at 30 a second |\n|---:|---:|---:|---:|\n");
    for (double mib : kUploadMiB) {
        const double ms = uploads.at("upload" + std::to_string(int(mib)));
        std::printf("| %.0f | %.2f | %.2f | %.2f |\n", mib, ms, mib * (1 << 20) / ms / 1e6,
                    ms / (1000.0 / 30));
    }
    for (int mib : {1, 4, 8})
        std::printf("kept buffers of %d MiB (128 MiB in all): %.2f ms each\n", mib,
                    uploads.at("kept" + std::to_string(mib)));
    std::printf("(the cap: %.0f MiB a frame)\n\n",
                double(StreamedCloud::kUploadBytesPerFrame) / (1 << 20));
}

std::string millions(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f M", points / 1e6);
    return text;
}

void printFiles(const std::vector<std::string>& files, const std::vector<Results>& first,
                const std::vector<Results>& full, const std::vector<double>& points) {
    std::printf("COPC files opened as `vellumin FILE` opens them (1024 x 768), time from the "
                "opening to the end of the first frame (median of three, alternated), against "
                "the smallest file's\n");
    std::printf("| points | file MB | first frame s | against %s | bytes read for it | of the "
                "file |\n|---:|---:|---:|---:|---:|---:|\n",
                millions(points[0]).c_str());
    for (size_t i = 0; i < files.size(); ++i) {
        const double size = double(fs::file_size(files[i]));
        std::printf("| %s | %.1f | %.3f | %.2f | %.0f | %.3f %% |\n", millions(points[i]).c_str(),
                    size / 1e6, first[i].at("firstMs") / 1000,
                    first[i].at("firstMs") / first[0].at("firstMs"), first[i].at("firstBytes"),
                    100 * first[i].at("firstBytes") / size);
    }
    std::printf("\nThe first view refined (the camera still until nothing is wanted or in flight), "
                "then 30 s of orbiting and zooming with the budget adapting to 30 frames a "
                "second\n");
    std::printf("| points | refined after s | bytes read | of the file | points drawn | longest "
                "frame while loading ms | moving: ms/frame (median) | 90th percentile | frames "
                "a second | budget | cache MB | resident MB | cache limit + 300 MB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < files.size(); ++i) {
        const Results& r = full[i];
        const double size = double(fs::file_size(files[i]));
        std::printf("| %s | %.1f | %.0f | %.2f %% | %.0f | %.1f | %.1f | %.1f | %.1f | %.0f | "
                    "%.0f | %.0f | %.0f |\n",
                    millions(points[i]).c_str(), r.at("restSeconds"), r.at("restBytes"),
                    100 * r.at("restBytes") / size, r.at("restPoints"), r.at("longestFrameMs"),
                    r.at("movingMs"), r.at("movingSlowMs"), 1000 / r.at("movingMs"),
                    r.at("movingBudget"), r.at("movingCacheBytes") / 1e6, r.at("resident") / 1e6,
                    r.at("cacheLimit") / 1e6 + 300);
    }
}

uint64_t pointsOf(const std::string& file) {
    std::vector<char> head(pointcloud::lasHeader14Size);
    std::ifstream(file, std::ios::binary).read(head.data(), std::streamsize(head.size()));
    return pointcloud::parseLasHeader(head.data(), head.size()).count;
}

// The synthetic scans, written once by make_copc into the data folder.
std::string generated(const std::string& data, uint64_t points) {
    const std::string path = data + "/scan-" + std::to_string(points) + ".copc.laz";
    if (fs::exists(path)) return path;
#ifndef MAKE_COPC_BIN
#define MAKE_COPC_BIN "make_copc"
#endif
    const std::string command =
        std::string(MAKE_COPC_BIN) + " " + std::to_string(points) + " '" + path + "' >&2";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "stream_bench: make_copc failed for %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child")
        return child(argv[2], argv[3], std::atof(argv[4]), argv[5]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream_bench DATA [--seconds S] [FILE.copc.laz...]\n");
        return 2;
    }
    Bench bench{argv[0], fs::absolute(argv[1]).string()};
    fs::create_directories(bench.data);
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc)
            bench.seconds = std::atof(argv[++i]);
        else
            files.push_back(fs::absolute(argv[i]).string());
    }
    const bool bGenerated = files.empty();
    if (bGenerated)
        for (uint64_t points : {1000000, 10000000, 100000000})
            files.push_back(generated(bench.data, points));
    std::vector<double> points;
    for (const std::string& file : files) points.push_back(double(pointsOf(file)));

    printUploads(bench.run("upload"));
    std::vector<std::vector<double>> firstMs(files.size()), firstBytes(files.size());
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < files.size(); ++i) {
            const Results r = bench.run("first", files[i]);
            firstMs[i].push_back(r.at("firstMs"));
            firstBytes[i].push_back(r.at("firstBytes"));
        }
    std::vector<Results> first(files.size()), full;
    for (size_t i = 0; i < files.size(); ++i) {
        first[i]["firstMs"] = median(firstMs[i]);
        first[i]["firstBytes"] = median(firstBytes[i]);
        full.push_back(bench.run("full", files[i]));
    }
    printFiles(files, first, full, points);
    comparePictureAtRest(bench, bGenerated ? generated(bench.data, 5000000) : files[0]);
    return 0;
}
