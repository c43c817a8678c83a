// COPC writing benchmark: a generated LAS scan (make_las, point format 7) made into a COPC file
// by the COPC writer, fed the LAS file's records as they are read, each writing in a child
// process of its own so that its peak memory is its own. Against baselines measured in the same
// run: reading the LAS file alone (the floor of any conversion), and a plain LAZ file of the
// same points in file order, written by our LAZ writer and, when a laz-perf tool is given (the
// one laz_bench builds), by laz-perf. Figures: points a second and the cores used, the peak
// resident memory, the temporary disk at its peak (the folder polled while the writer runs, and
// the writer's own count) against the uncompressed points, the size against the LAZ files, the
// COPC rules checked, and the viewer's first frame on the result; then the importer as a user
// runs it on the LAS file, its speed and peak memory. Run it on an X display.
// --max-leaf N sets the most points a leaf node keeps (the writer's default otherwise).
// Usage: copc_bench DATA [--points N[,N...]] [--lazperf-tool PATH] [--max-leaf N] [--no-check]
//        copc_bench --write copc|laz IN.las OUT [TMPDIR [MAXLEAF]]   (what the child runs)
#include "base/cores.h"
#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lasHeader.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/readError.h"
#include "pointcloud/writeError.h"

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
#include <sys/stat.h>     // Required for: stat()
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace pointcloud;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "copc_bench: %s\n", message.c_str());
    std::exit(1);
}

// --- The child: one writing from a LAS file of point format 6, 7 or 8. ---

template <class Writer>
void feed(Writer& writer, std::FILE* in, const LasHeader& header) {
    const size_t batch = size_t(1) << 16;
    std::vector<uint8_t> records(batch * header.recordLength);
    std::fseek(in, long(header.pointOffset), SEEK_SET);
    for (uint64_t left = header.count; left > 0;) {
        const size_t want = size_t(std::min<uint64_t>(left, batch));
        if (std::fread(records.data(), header.recordLength, want, in) != want)
            fail("the LAS file ends before its points do");
        writer.add(records.data(), want);
        left -= want;
    }
}

int writeOne(const std::string& kind, const std::string& from, const std::string& to,
             const std::string& temporary, uint32_t maxLeaf) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) fail("cannot open " + from);
    char head[lasHeader14Size] = {};
    const size_t got = std::fread(head, 1, sizeof head, in);
    LasHeader header;
    try {
        header = parseLasHeader(head, got);
    } catch (const ReadError& error) {
        fail(from + ": " + error.what());
    }
    if (header.format < 6 || header.format > 8 || header.bCompressed ||
        header.recordLength != record14Length(header.format))
        fail(from + ": not an uncompressed LAS file of point format 6, 7 or 8");
    LasWriteOptions options;
    options.pointFormat = header.format;
    options.software = "Vellumin copc_bench";
    for (int c = 0; c < 3; ++c) {
        options.quantizer.scale[c] = header.scale[c];
        options.quantizer.offset[c] = header.offset[c];
    }
    try {
        if (kind == "laz") {
            LazWriter writer(to, options);
            feed(writer, in, header);
            writer.finish();
            std::printf("temporary 0\n");
        } else {
            copc::CopcOptions copcOptions;
            copcOptions.temporaryFolder = temporary;
            if (maxLeaf) copcOptions.maxLeafPoints = maxLeaf;
            copcOptions.bExpectedBounds = true;
            std::copy(header.min, header.min + 3, copcOptions.expectedMin);
            std::copy(header.max, header.max + 3, copcOptions.expectedMax);
            copc::CopcWriter writer(to, options, copcOptions);
            const Clock::time_point start = Clock::now();
            feed(writer, in, header);
            const double fed = secondsSince(start);
            const copc::CopcSummary summary = writer.finish();
            std::printf("temporary %llu\nnodes %zu\ndepth %d\nfed in %.2f s, finished in %.2f s\n",
                        static_cast<unsigned long long>(summary.temporaryBytes), summary.nodes,
                        summary.depth, fed, secondsSince(start) - fed);
        }
    } catch (const WriteError& error) {
        fail(error.what());
    }
    std::fclose(in);
    return 0;
}

// --- The parent. ---

uint64_t fileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

// The disk the files in a folder and the folders in it take, as du counts it: the blocks
// given to them, so that the parts of a file already read and given back (punched out) do not
// count, though the file keeps its length until it is removed.
uint64_t folderBytes(const std::string& folder) {
    uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat status {};
        if (::stat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            bytes += uint64_t(status.st_blocks) * 512;
    }
    return bytes;
}

struct Run {
    double seconds = 0, cpuSeconds = 0;
    double peakMegabytes = 0;      // resident memory
    uint64_t temporaryPolled = 0;  // the most the temporary folder held, polled
    uint64_t temporaryCounted = 0; // the writer's own count
    std::string log;
};

double secondsOf(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs `program` (this one unless told) with `args` in a child, watching `watched` (a folder)
// while it runs.
Run runChild(const std::vector<std::string>& args, const std::string& watched,
             const std::string& logPath, const std::string& program = "/proc/self/exe") {
    Run run;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::FILE* log = std::fopen(logPath.c_str(), "w")) dup2(fileno(log), 1);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (done < 0) fail("lost the child");
        if (!watched.empty())
            run.temporaryPolled = std::max(run.temporaryPolled, folderBytes(watched));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& arg : args) command += " " + arg;
        fail("the writing failed:" + command);
    }
    run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    run.peakMegabytes = double(usage.ru_maxrss) / 1024;
    std::ifstream in(logPath);
    run.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const size_t at = run.log.find("temporary ");
    if (at != std::string::npos)
        run.temporaryCounted = std::strtoull(&run.log[at + 10], nullptr, 10);
    return run;
}

// Reads the whole file, a few megabytes at a time: the floor of any conversion.
double readSeconds(const std::string& path) {
    const Clock::time_point start = Clock::now();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) fail("cannot open " + path);
    std::vector<char> buffer(size_t(4) << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size()) {}
    std::fclose(in);
    return secondsSince(start);
}

// The viewer from its start to its first frame: the first listing of the drawings folder, which
// the frame loop prints before it draws. Then ends it.
double viewerFirstFrame(const std::string& file) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        if (std::FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);
        close(pipeFds[0]);
        execl(VELLUMIN_BIN, VELLUMIN_BIN, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::FILE* out = fdopen(pipeFds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    double seconds = -1;
    while (getline(&line, &capacity, out) > 0)
        if (std::strcmp(line, "getting drawings...\n") == 0) {
            seconds = secondsSince(start);
            break;
        }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::free(line);
    std::fclose(out);
    return seconds;
}

void runCommand(const std::string& command) {
    std::printf("copc_bench: %s\n", command.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

struct Row {
    uint64_t points = 0;
    double lasRead = 0;
    Run copc, laz, importer;
    uint64_t copcBytes = 0, lazBytes = 0, lazperfBytes = 0, uncompressed = 0;
    double firstFrame = 0;
    std::string check;
};

std::string checkFile(const std::string& path) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    if (!source) return error;
    const copc::CopcCheck check = copc::checkCopc(*source);
    if (!check.problems.empty()) return "BROKEN: " + check.problems.front();
    return std::to_string(check.nodes.size()) + " nodes, levels 0-" + std::to_string(check.depth) +
           ", every rule kept";
}

Row measure(const std::string& data, uint64_t points, const std::string& lazperfTool,
            const std::string& maxLeaf, bool bCheck) {
    Row row;
    row.points = points;
    const std::string las = data + "/scan-" + std::to_string(points) + ".las";
    if (fileSize(las) == 0)
        runCommand(std::string(MAKE_LAS_BIN) + " 7 " + std::to_string(points) + " '" + las + "'");
    row.uncompressed = fileSize(las) - lasHeader14Size;
    const std::string copcPath = data + "/scan-" + std::to_string(points) + ".copc.laz";
    const std::string lazPath = data + "/scan-" + std::to_string(points) + ".laz";
    const std::string temporary = data + "/tmp";
    fs::create_directories(temporary);
    row.lasRead = readSeconds(las);
    row.laz = runChild({"copc_bench", "--write", "laz", las, lazPath}, "", data + "/laz.log");
    row.lazBytes = fileSize(lazPath);
    row.copc = runChild({"copc_bench", "--write", "copc", las, copcPath, temporary, maxLeaf},
                        temporary, data + "/copc.log");
    row.copcBytes = fileSize(copcPath);
    if (!lazperfTool.empty()) {
        const std::string lazperfPath = data + "/scan-" + std::to_string(points) + ".lazperf.laz";
        runCommand("'" + lazperfTool + "' compress '" + las + "' '" + lazperfPath + "'");
        row.lazperfBytes = fileSize(lazperfPath);
        fs::remove(lazperfPath);
    }
    // The importer as a user runs it, reading the LAS file itself.
    const std::string imported = data + "/import/scan-" + std::to_string(points) + ".copc.laz";
    fs::create_directories(data + "/import");
    row.importer = runChild({"vellumin-import", las, "-o", imported}, "", data + "/import.log",
                            VELLUMIN_IMPORT_BIN);
    fs::remove(imported);
    row.check = bCheck ? checkFile(copcPath) : "not checked";
    row.firstFrame = viewerFirstFrame(copcPath);
    fs::remove(lazPath);
    return row;
}

std::string ratio(double value, double against, int digits = 2) {
    if (value <= 0 || against <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f x", digits, value / against);
    return text;
}

void print(const std::vector<Row>& rows, bool bLazperf) {
    std::printf("\nmachine: %u cores; LAS point format 7 (36 bytes a point) to COPC\n\n",
                base::usableCores());
    std::printf("| points | LAS read | COPC written | cores used | against the LAS read | "
                "peak memory | temporary disk at peak (polled, counted) | of the uncompressed "
                "points | COPC MB | against our LAZ | against laz-perf's LAZ | our LAZ written | "
                "first frame | COPC rules |\n");
    std::printf("| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | "
                "---: | ---: | --- |\n");
    for (const Row& r : rows) {
        const double p = double(r.points);
        const uint64_t temporary = std::max(r.copc.temporaryPolled, r.copc.temporaryCounted);
        std::printf("| %.0f M | %.2f M/s | %.2f M/s | %.2f | %s | %.0f MB | %.0f MB (%.0f, %.0f) | "
                    "%s | %.1f | %s | %s | %.2f M/s | %.2f s | %s |\n",
                    p / 1e6, p / r.lasRead / 1e6, p / r.copc.seconds / 1e6,
                    r.copc.cpuSeconds / r.copc.seconds, ratio(r.copc.seconds, r.lasRead).c_str(),
                    r.copc.peakMegabytes, double(temporary) / 1e6,
                    double(r.copc.temporaryPolled) / 1e6, double(r.copc.temporaryCounted) / 1e6,
                    ratio(double(temporary), double(r.uncompressed), 4).c_str(),
                    double(r.copcBytes) / 1e6,
                    ratio(double(r.copcBytes), double(r.lazBytes)).c_str(),
                    bLazperf ? ratio(double(r.copcBytes), double(r.lazperfBytes)).c_str() : "-",
                    p / r.laz.seconds / 1e6, r.firstFrame, r.check.c_str());
    }
    std::printf("\n(goals: >= 1.2 M points/s, peak memory <= 1 GB at 100 M points, temporary "
                "disk <= 1 x the uncompressed points, size <= 1.1 x a LAZ of the same points in "
                "file order)\n");
    std::printf("\nThe importer as a user runs it (vellumin-import SCAN.las -o SCAN.copc.laz), "
                "reading the LAS file itself\n");
    std::printf("| points | COPC written | cores used | peak memory |\n| ---: | ---: | ---: | "
                "---: |\n");
    for (const Row& r : rows)
        std::printf("| %.0f M | %.2f M/s | %.2f | %.0f MB |\n", double(r.points) / 1e6,
                    double(r.points) / r.importer.seconds / 1e6,
                    r.importer.cpuSeconds / r.importer.seconds, r.importer.peakMegabytes);
}

std::vector<uint64_t> parseCounts(const std::string& text) {
    std::vector<uint64_t> counts;
    for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        counts.push_back(std::strtoull(text.substr(at, comma - at).c_str(), nullptr, 10));
        at = comma + 1;
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--write") == 0)
        return writeOne(argv[2], argv[3], argv[4], argc >= 6 ? argv[5] : "",
                        argc >= 7 ? uint32_t(std::strtoul(argv[6], nullptr, 10)) : 0);
    // The data folder comes first; an option there (say --help) is no folder to fill with
    // gigabytes of scans.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: copc_bench DATA [--points N[,N...]] [--lazperf-tool PATH] "
                             "[--max-leaf N] [--no-check]\n");
        return 2;
    }
    const std::string data = argv[1];
    std::vector<uint64_t> counts = {10000000, 100000000};
    std::string lazperfTool;
    bool bCheck = true;
    std::string maxLeaf = "0";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--points" && i + 1 < argc)
            counts = parseCounts(argv[++i]);
        else if (arg == "--lazperf-tool" && i + 1 < argc)
            lazperfTool = argv[++i];
        else if (arg == "--max-leaf" && i + 1 < argc)
            maxLeaf = argv[++i];
        else if (arg == "--no-check")
            bCheck = false;
        else
            fail("unknown argument " + arg);
    }
    fs::create_directories(data);
    std::vector<Row> rows;
    for (uint64_t points : counts)
        rows.push_back(measure(data, points, lazperfTool, maxLeaf, bCheck));
    print(rows, !lazperfTool.empty());
    return 0;
}
