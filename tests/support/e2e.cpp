// The end-to-end harness: Xvfb, processes, working folders, X input and screenshots.
#include "e2e.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h> // PR_SET_PDEATHSIG: children die with a crashed test
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// In a freshly forked child: die with the parent, and send the output to these files.
void prepareChild(const std::string& stdoutPath, const std::string& stderrPath) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int in = open("/dev/null", O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
}

// Stops a child: SIGTERM, then SIGKILL if it has not gone within a few seconds.
void stopChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    bool gone = waitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 5);
    if (!gone) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// Reads the display number that Xvfb writes to the pipe once it accepts connections.
std::string readDisplayNumber(int fd, double seconds) {
    std::string text;
    auto deadline = deadlineIn(seconds);
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char chunk[32];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break; // Xvfb ended without telling
        text.append(chunk, size_t(n));
    }
    if (text.find('\n') == std::string::npos) return "";
    return ":" + text.substr(0, text.find('\n'));
}

} // namespace

bool waitUntil(const std::function<bool()>& predicate, double seconds, double pollSeconds) {
    auto deadline = deadlineIn(seconds);
    for (;;) {
        if (predicate()) return true;
        if (Clock::now() > deadline) return false;
        sleepSeconds(pollSeconds);
    }
}

// ---- VirtualDisplay

VirtualDisplay::VirtualDisplay(int screenWidth, int screenHeight) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        prepareChild("/dev/null", "/dev/null");
        int displayFd = dup(fds[1]); // a copy without close-on-exec, for -displayfd
        const std::string screen =
            std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
        std::vector<std::string> words = {"Xvfb",      "-displayfd", std::to_string(displayFd),
                                          "-screen",   "0",          screen,
                                          "-nolisten", "tcp",        "-noreset"};
        execvp("Xvfb", argvOf(words).data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ > 0) name_ = readDisplayNumber(fds[0], kStartSeconds);
    close(fds[0]);
    if (name_.empty()) return;
    waitUntil([&] { return (connection_ = xshot::openDisplay(name_)) != nullptr; }, kStartSeconds,
              0.1);
}

VirtualDisplay::~VirtualDisplay() {
    if (connection_) XCloseDisplay(connection_);
    stopChild(pid_);
}

Window VirtualDisplay::waitForWindow(const std::string& title, double seconds) const {
    Window window = None;
    waitUntil([&] { return (window = xshot::findViewableWindow(connection_, title)) != None; },
              seconds, 0.05);
    return window;
}

xshot::Rect VirtualDisplay::rect(Window window) const {
    xshot::Rect rect;
    if (!xshot::windowRect(connection_, window, rect)) rect = xshot::Rect();
    return rect;
}

xshot::Image VirtualDisplay::capture(Window window) const {
    return xshot::capture(connection_, window);
}

void VirtualDisplay::movePointer(Window window, int x, int y) const {
    xshot::movePointer(connection_, window, x, y);
}

bool VirtualDisplay::pressKey(const std::string& keysym) const {
    return xshot::sendKey(connection_, keysym, true);
}

bool VirtualDisplay::releaseKey(const std::string& keysym) const {
    return xshot::sendKey(connection_, keysym, false);
}

bool VirtualDisplay::pointerAt(Window window, int x, int y) const {
    int px = 0, py = 0;
    return xshot::pointerPosition(connection_, window, px, py) && px == x && py == y;
}

bool VirtualDisplay::tapKey(const std::string& keysym) const {
    return pressKey(keysym) && releaseKey(keysym);
}

void VirtualDisplay::clickButton(unsigned int button) const {
    xshot::sendButton(connection_, button, true);
    xshot::sendButton(connection_, button, false);
}

bool VirtualDisplay::resize(Window window, int width, int height) const {
    xshot::resizeWindow(connection_, window, width, height);
    return waitUntil(
        [&] {
            xshot::Rect now = rect(window);
            return now.width == width && now.height == height;
        },
        kWindowSeconds, 0.05);
}

void VirtualDisplay::focus(Window window) const {
    xshot::movePointer(connection_, window, rect(window).width / 2, rect(window).height / 2);
    xshot::focus(connection_, window);
}

void VirtualDisplay::pressButton(unsigned int button) const {
    xshot::sendButton(connection_, button, true);
}

void VirtualDisplay::releaseButton(unsigned int button) const {
    xshot::sendButton(connection_, button, false);
}

void VirtualDisplay::drag(Window window, unsigned int button, int fromX, int fromY, int toX,
                          int toY, int steps) const {
    steps = std::max(steps, 1);
    movePointer(window, fromX, fromY);
    pressButton(button);
    for (int step = 1; step <= steps; ++step)
        movePointer(window, fromX + (toX - fromX) * step / steps,
                    fromY + (toY - fromY) * step / steps);
    releaseButton(button);
}

void VirtualDisplay::doubleClick(Window window, int x, int y) const {
    movePointer(window, x, y);
    clickButton(1);
    clickButton(1);
}

// ---- TempDir

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vellumin-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

void TempDir::copy(const std::string& source, const std::string& relative) const {
    fs::path target = fs::path(path_) / relative;
    fs::create_directories(target.parent_path());
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void TempDir::copyContents(const std::string& sourceDir) const {
    fs::copy(sourceDir, path_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void TempDir::write(const std::string& relative, const std::string& text) const {
    fs::path target = fs::path(path_) / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
}

void TempDir::makeDir(const std::string& relative) const {
    fs::create_directories(fs::path(path_) / relative);
}

void TempDir::remove(const std::string& relative) const {
    fs::remove_all(fs::path(path_) / relative);
}

// ---- LineReader

LineReader::~LineReader() {
    if (fd_ >= 0) close(fd_);
}

// Appends what has been written since the last read; false when nothing new is there.
bool LineReader::fill() {
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[1 << 16];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    offset_ += size_t(n);
    return true;
}

bool LineReader::next(std::string& line) {
    for (;;) {
        size_t end = buffer_.find('\n', start_);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            start_ = end + 1;
            return true;
        }
        if (!fill()) return false;
    }
}

bool LineReader::waitFor(const std::function<bool(const std::string&)>& predicate, double seconds,
                         std::string* found) {
    std::string line;
    return waitUntil(
        [&] {
            while (next(line)) {
                if (!predicate(line)) continue;
                if (found) *found = line;
                return true;
            }
            return false;
        },
        seconds);
}

// ---- Process

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workDir, const std::string& displayName,
                 const std::string& stdoutPath, const std::string& stderrPath)
    : stdoutPath_(stdoutPath), stderrPath_(stderrPath) {
    pid_ = fork();
    if (pid_ != 0) return;
    prepareChild(stdoutPath, stderrPath);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    setenv("DISPLAY", displayName.c_str(), 1);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    execv(program.c_str(), argvOf(words).data());
    _exit(127);
}

Process::~Process() { kill(); }

bool Process::reap(int options) {
    if (pid_ <= 0 || status_) return bool(status_);
    int status = 0;
    pid_t result = waitpid(pid_, &status, options);
    if (result != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool Process::running() { return pid_ > 0 && !reap(WNOHANG); }

std::optional<int> Process::waitExit(double seconds) {
    waitUntil([&] { return reap(WNOHANG); }, seconds, 0.01);
    return status_;
}

void Process::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    reap(0);
}

// ---- Images and files

std::string fileTail(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "(no file " + path + ")";
    std::streamoff size = in.tellg();
    std::streamoff from = size > std::streamoff(bytes) ? size - std::streamoff(bytes) : 0;
    in.seekg(from);
    std::string text(size_t(size - from), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    return text;
}

bool isWhite(const std::uint8_t* rgb) { return rgb[0] >= 250 && rgb[1] >= 250 && rgb[2] >= 250; }

bool isBlack(const std::uint8_t* rgb) { return rgb[0] <= 5 && rgb[1] <= 5 && rgb[2] <= 5; }

namespace {

// Calls visit(x, y, pixel) for every pixel of the region that lies inside the image.
template <class Visit>
void forEachPixel(const xshot::Image& image, const xshot::Rect& region, Visit visit) {
    int x0 = std::max(region.x, 0), x1 = std::min(region.x + region.width, image.width);
    int y0 = std::max(region.y, 0), y1 = std::min(region.y + region.height, image.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) visit(x, y, image.pixel(x, y));
}

} // namespace

int countPixels(const xshot::Image& image, const xshot::Rect& region,
                const std::function<bool(const std::uint8_t*)>& predicate) {
    int count = 0;
    forEachPixel(image, region, [&](int, int, const std::uint8_t* p) { count += predicate(p); });
    return count;
}

xshot::Rect boundingBox(const xshot::Image& image, const xshot::Rect& region,
                        const std::function<bool(const std::uint8_t*)>& predicate) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    forEachPixel(image, region, [&](int x, int y, const std::uint8_t* p) {
        if (!predicate(p)) return;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    });
    if (right < 0) return xshot::Rect();
    return xshot::Rect{left, top, right - left + 1, bottom - top + 1};
}

Blob findBlob(const xshot::Image& image, bool (*colour)(const unsigned char*)) {
    Blob blob;
    const xshot::Rect all = {0, 0, image.width, image.height};
    blob.box = boundingBox(image, all, colour);
    double sumX = 0, sumY = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (colour(image.pixel(x, y))) {
                sumX += x;
                sumY += y;
                ++blob.pixels;
            }
    if (blob.pixels > 0) {
        blob.x = sumX / blob.pixels;
        blob.y = sumY / blob.pixels;
    }
    return blob;
}

std::ostream& operator<<(std::ostream& out, const Blob& b) {
    return out << b.pixels << " pixels in " << b.box.width << "x" << b.box.height << " at ("
               << b.box.x << ", " << b.box.y << "), centre (" << b.x << ", " << b.y << ")";
}

xshot::Rect rateText(int width) { return {width - 152, 0, 152, 30}; }

int changedPixels(const xshot::Image& a, const xshot::Image& b) {
    return pixelsDifferingBy(a, b, 0);
}

int pixelsDifferingBy(const xshot::Image& a, const xshot::Image& b, int tolerance) {
    const xshot::Rect skip = rateText(a.width);
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (x >= skip.x && y < skip.y + skip.height) continue;
            const unsigned char *p = a.pixel(x, y), *q = b.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    ++changed;
                    break;
                }
        }
    return changed;
}

int changedPixelsIn(const xshot::Image& a, const xshot::Image& b, const xshot::Rect& region) {
    if (a.width != b.width || a.height != b.height) return region.width * region.height;
    int changed = 0;
    forEachPixel(a, region, [&](int x, int y, const std::uint8_t* p) {
        const std::uint8_t* q = b.pixel(x, y);
        if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++changed;
    });
    return changed;
}

std::string artifactPath(const std::string& fileName) {
    fs::create_directories("e2e-artifacts");
    return (fs::absolute("e2e-artifacts") / fileName).string();
}

// ---- ViewerFixture

void ViewerFixture::useSample() const { work_.copyContents(VELLUMIN_SAMPLE_DIR); }

bool ViewerFixture::startViewer(const std::vector<std::string>& args, const std::string& workDir) {
    EXPECT_TRUE(display_.ok()) << "Xvfb did not start";
    if (!display_.ok()) return false;
    viewer_ =
        std::make_unique<Process>(VELLUMIN_BIN, args, workDir.empty() ? work_.path() : workDir,
                                  display_.name(), logs_ / "stdout.txt", logs_ / "stderr.txt");
    out_ = std::make_unique<LineReader>(viewer_->stdoutPath());
    window_ = display_.waitForWindow(kTitle);
    EXPECT_NE(window_, Window(None)) << "no viewable window titled \"" << kTitle << "\"";
    return window_ != None;
}

bool ViewerFixture::waitForFrames(int frames) {
    int seen = 0;
    bool drawn = out_->waitFor(
        [&](const std::string& line) { return line == "getting drawings..." && ++seen >= frames; },
        kOutputSeconds);
    EXPECT_TRUE(drawn) << "the viewer drew " << seen << " of " << frames << " frames";
    return drawn;
}

void ViewerFixture::pressInWindow(const std::string& keysym) {
    display_.focus(window_);
    EXPECT_TRUE(display_.pressKey(keysym)) << "unknown key " << keysym;
}

void ViewerFixture::skipOutput() {
    std::string line;
    while (out_->next(line)) {}
}

bool ViewerFixture::switchMode(const std::string& key, const std::string& line) {
    skipOutput();
    EXPECT_TRUE(display_.tapKey(key)) << key;
    bool printed = out_->waitFor([&](const std::string& l) { return l == line; }, kOutputSeconds);
    EXPECT_TRUE(printed) << "no \"" << line << "\" after " << key;
    return printed;
}

bool ViewerFixture::settle(int frames) {
    skipOutput();
    return waitForFrames(frames);
}

void ViewerFixture::saveScreenshot(const std::string& suffix) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name()) + "-" + suffix + ".png";
    for (char& c : name)
        if (c == '/') c = '_';
    xshot::savePng(image_, artifactPath(name));
}

void ViewerFixture::TearDown() {
    if (!HasFailure() || !viewer_) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    if (viewer_->running() && window_ != None) {
        std::string png = artifactPath(name + ".png");
        if (xshot::savePng(display_.capture(window_), png))
            std::printf("screenshot of the failed test: %s\n", png.c_str());
    }
    std::printf("end of the viewer's stdout:\n%s\nits stderr:\n%s\n",
                fileTail(viewer_->stdoutPath()).c_str(), fileTail(viewer_->stderrPath()).c_str());
}

ToolRun runImporter(const TempDir& dir, const std::string& args) {
    const std::string command = "cd " + dir.path() + " && " + VELLUMIN_TOOLS_DIR +
                                "/vellumin-import " + args + " > tool.out 2> tool.err";
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream out(dir / "tool.out"), err(dir / "tool.err");
    run.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

} // namespace e2e
