// Load benchmark: the real viewer from its start to its first frame, on scenes of 1 M and 10 M
// particles (one particle system), against an empty scene's start-up and against the floor: a
// plain program that reads the file and converts every particle number with std::from_chars,
// no XML at all. The TinyXML reading runs beside it at 1 M. Also the importer, end to end, on a
// binary PLY of 1 M points against the viewer's load of its result. Every measurement is a
// process of its own, alternated, median of several. Run it on an X display (xvfb-run).
#include "benchScene.h"
#include "scene/sceneFormat.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h> // Required for: wait4()
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Reading {
    double seconds = 0;
    long peakKiB = 0;
};

long peakOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Starts the viewer in `folder` and waits for its first frame: the first listing of the
// drawings folder, which the frame loop prints before it draws. Then ends it. `program` is the
// viewer, or the viewer that reads its scene with TinyXML; `file` a point cloud to open.
bool viewerReading(const std::string& folder, const char* program, Reading* reading,
                   const std::string& file = "") {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        dup2(pipeFds[1], 1);
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);
        close(pipeFds[0]);
        if (file.empty())
            execl(program, program, static_cast<char*>(nullptr));
        else
            execl(program, program, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* out = fdopen(pipeFds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    bool bFrame = false;
    while (getline(&line, &capacity, out) > 0) {
        if (std::strcmp(line, "getting drawings...\n") == 0) {
            bFrame = true;
            break;
        }
    }
    reading->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reading->peakKiB = peakOf(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::free(line);
    std::fclose(out);
    return bFrame;
}

// Runs a program to its end; its wall time and peak resident memory.
bool processReading(const std::vector<std::string>& command, Reading* reading) {
    const Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    reading->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    reading->peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Reading median(std::vector<Reading> readings) {
    std::sort(readings.begin(), readings.end(),
              [](const Reading& a, const Reading& b) { return a.seconds < b.seconds; });
    Reading middle = readings[readings.size() / 2];
    for (const Reading& r : readings) middle.peakKiB = std::max(middle.peakKiB, r.peakKiB);
    return middle;
}

double megabytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return double(file.tellg()) / 1e6;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "load_bench: %s failed\n", what.c_str());
    std::exit(1);
}

struct Row {
    long particles;
    std::string folder;
    bool bTinyXml;
    int repeats;
};

void measureRow(const Row& row, const std::string& emptyFolder) {
    std::vector<Reading> empty, streaming, tinyxml, floor;
    const std::string scene = row.folder + "/" + scene::sceneFileName;
    for (int i = 0; i < row.repeats; ++i) {
        Reading r;
        if (!viewerReading(emptyFolder, VELLUMIN_BIN, &r)) fail("the empty scene");
        empty.push_back(r);
        if (!viewerReading(row.folder, VELLUMIN_BIN, &r)) fail("the streaming load");
        streaming.push_back(r);
        if (row.bTinyXml) {
            if (!viewerReading(row.folder, VIEWER_TINYXML_BIN, &r)) fail("the TinyXML load");
            tinyxml.push_back(r);
        }
        if (!processReading({LOAD_FLOOR_BIN, scene}, &r)) fail("the floor");
        floor.push_back(r);
    }
    const Reading e = median(empty), s = median(streaming), f = median(floor);
    const double n = double(row.particles);
    auto perParticle = [&](const Reading& r) { return double(r.peakKiB - e.peakKiB) * 1024 / n; };
    std::printf("| %ld | %.0f | %.2f | %.2f | %.0f | %.2f | %.2f | %.0f |", row.particles,
                megabytes(scene), f.seconds, s.seconds - e.seconds, perParticle(s),
                (s.seconds - e.seconds) / f.seconds, f.peakKiB / 1024.0 / 1.0,
                (s.peakKiB - e.peakKiB) / 1024.0);
    if (row.bTinyXml) {
        const Reading t = median(tinyxml);
        std::printf(" %.2f (%.1f x floor) | %.0f |\n", t.seconds - e.seconds,
                    (t.seconds - e.seconds) / f.seconds, perParticle(t));
    } else {
        std::printf(" not run | not run |\n");
    }
    std::fflush(stdout);
}

void measureImport(const std::string& cache, const std::string& emptyFolder) {
    const std::string ply = cache + "/import-1000000.ply";
    writeBenchPly(ply, 1000000);
    const std::string folder = prepareBenchFolder(cache, 0, 1) + "-import";
    std::string copy = "mkdir -p '" + folder + "' && cp -r '" + emptyFolder + "/shaders' '" +
                       emptyFolder + "/icon_base.tga' '" + folder + "/'";
    if (std::system(copy.c_str()) != 0) fail("preparing the import folder");
    std::vector<Reading> imports, loads, empty, direct;
    for (int i = 0; i < 3; ++i) {
        Reading r;
        if (!viewerReading(emptyFolder, VELLUMIN_BIN, &r, ply)) fail("the direct open");
        direct.push_back(r);
        if (!processReading(
                {VELLUMIN_IMPORT_BIN, "-q", ply, "-o", folder + "/" + scene::sceneFileName}, &r))
            fail("the import");
        imports.push_back(r);
        if (!viewerReading(emptyFolder, VELLUMIN_BIN, &r)) fail("the empty scene");
        empty.push_back(r);
        if (!viewerReading(folder, VELLUMIN_BIN, &r)) fail("the load of the import");
        loads.push_back(r);
    }
    const Reading in = median(imports), e = median(empty), load = median(loads);
    const Reading open = median(direct);
    const double viaFolder = in.seconds + load.seconds - e.seconds;
    std::printf("| binary PLY, 1000000 points, %.0f MB | %.2f s, peak %.0f MB | %.2f s | %.2f | "
                "%.2f s, peak above empty %.0f MB | %.2f |\n",
                megabytes(ply), in.seconds, in.peakKiB / 1024.0, load.seconds - e.seconds,
                in.seconds / (load.seconds - e.seconds), open.seconds - e.seconds,
                (open.peakKiB - e.peakKiB) / 1024.0, (open.seconds - e.seconds) / viaFolder);
}

} // namespace

int main(int argc, char** argv) {
    // Absolute: the viewer runs in the scene's folder and is given the PLY's path.
    const std::string cache = std::filesystem::absolute(argc > 1 ? argv[1] : "bench-data");
    const bool bLarge = !(argc > 2 && std::string(argv[2]) == "--no-10m");
    const std::string emptyFolder = prepareBenchFolder(cache, 0, 1);
    std::vector<Row> rows = {{1000000, prepareBenchFolder(cache, 1000000, 1), true, 5}};
    if (bLarge) rows.push_back({10000000, prepareBenchFolder(cache, 10000000, 1), false, 3});
    if (emptyFolder.empty() || rows.back().folder.empty()) fail("writing the scenes");

    std::printf("Load: the viewer from start to its first frame, minus an empty scene's start; "
                "peak memory above the empty scene's (median of runs, alternated)\n");
    std::printf("| particles | file MB | floor s | viewer load s | viewer bytes/particle | "
                "load / floor | floor peak MB | viewer peak above empty MB | TinyXML load s | "
                "TinyXML bytes/particle |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    for (const Row& row : rows) measureRow(row, emptyFolder);

    std::printf("\nImport, end to end (vellumin-import as a process), against the viewer's load "
                "of its result; and the viewer opening the file directly, to its first frame, "
                "against both together (median of 3)\n");
    std::printf("| input | import | viewer load | import / load | direct open | direct / "
                "(import + load) |\n|---|---:|---:|---:|---:|---:|\n");
    measureImport(cache, emptyFolder);
    return 0;
}
