// The end-to-end harness: a private virtual display (Xvfb), programs started on it with their
// output captured, temporary working folders, window look-up, XTest input and screenshots.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break GoogleTest's templates.
#include <gtest/gtest.h>

#include "xshot.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// Generous time-outs: the machine is shared and software rendering is slow under load.
constexpr double kStartSeconds = 30;
constexpr double kWindowSeconds = 60;
constexpr double kExitSeconds = 30;
constexpr double kOutputSeconds = 60;

// Polls the predicate until it holds or the time-out passes; true when it held.
bool waitUntil(const std::function<bool()>& predicate, double seconds, double pollSeconds = 0.02);

// An Xvfb server of this object's own (a screen of 1280 x 1024 unless told, 24 bits, the
// first free display number) and one connection to it. Stopped when the object goes away.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int screenWidth = 1280, int screenHeight = 1024);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return connection_ != nullptr; }
    const std::string& name() const { return name_; } // ":N", for DISPLAY
    Display* connection() const { return connection_; }

    // Waits for a viewable top-level window with exactly this title; None on time-out.
    Window waitForWindow(const std::string& title, double seconds = kWindowSeconds) const;
    // The window's drawing area in screen pixels; all zero when the window is gone.
    xshot::Rect rect(Window window) const;
    xshot::Image capture(Window window) const;

    // Real input through XTest, synchronised with the server before returning.
    void movePointer(Window window, int x, int y) const;
    // Whether the pointer is at (x, y) of the window.
    bool pointerAt(Window window, int x, int y) const;
    bool pressKey(const std::string& keysym) const;
    bool releaseKey(const std::string& keysym) const;
    // Presses and releases the key.
    bool tapKey(const std::string& keysym) const;
    // One press and release of a pointer button; 4 and 5 are the wheel's notches up and down.
    void clickButton(unsigned int button) const;
    // Resizes the window's drawing area and waits until the server reports the new size.
    bool resize(Window window, int width, int height) const;
    // Points at the window and gives it the keyboard focus, so keys reach it.
    void focus(Window window) const;
    // Presses or releases (only) a pointer button where the pointer is.
    void pressButton(unsigned int button) const;
    void releaseButton(unsigned int button) const;
    // Presses the button at (fromX, fromY) of the window, moves the pointer in `steps` even
    // steps to (toX, toY) with the button held and releases it there.
    void drag(Window window, unsigned int button, int fromX, int fromY, int toX, int toY,
              int steps = 10) const;
    // Two clicks of the left button at (x, y) of the window, straight after each other.
    void doubleClick(Window window, int x, int y) const;

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* connection_ = nullptr;
};

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Copies a file or a whole folder to the relative path inside this folder.
    void copy(const std::string& source, const std::string& relative) const;
    // Copies everything inside the source folder into this folder.
    void copyContents(const std::string& sourceDir) const;
    // Writes a text file, creating its parent folders.
    void write(const std::string& relative, const std::string& text) const;
    void makeDir(const std::string& relative) const;
    void remove(const std::string& relative) const;

private:
    std::string path_;
};

// Reads a growing text file line by line, picking up where the last call stopped.
class LineReader {
public:
    explicit LineReader(std::string path) : path_(std::move(path)) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next complete line (without its newline); false when none has been written yet.
    bool next(std::string& line);
    // Reads on until a line satisfies the predicate; that line is stored in *found.
    bool waitFor(const std::function<bool(const std::string&)>& predicate, double seconds,
                 std::string* found = nullptr);
    // Bytes read from the file so far.
    size_t offset() const { return offset_; }

private:
    bool fill();

    std::string path_;
    int fd_ = -1;
    size_t offset_ = 0;
    std::string buffer_;
    size_t start_ = 0;
};

// A program started in a working folder on a display, its standard output and error going
// to two files. Killed (and reaped) when the object goes away if it still runs.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::string& workDir, const std::string& displayName,
            const std::string& stdoutPath, const std::string& stderrPath);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the program has ended within the time-out; 128 + signal when a
    // signal ended it; nothing when it still runs.
    std::optional<int> waitExit(double seconds = kExitSeconds);
    void kill();

    const std::string& stdoutPath() const { return stdoutPath_; }
    const std::string& stderrPath() const { return stderrPath_; }

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string stdoutPath_;
    std::string stderrPath_;
};

// The last bytes of a file, for failure messages.
std::string fileTail(const std::string& path, size_t bytes = 2000);

// Pixel tests on a captured image.
bool isWhite(const std::uint8_t* rgb);
bool isBlack(const std::uint8_t* rgb);
// Pixels inside the region (clipped to the image) that satisfy the predicate.
int countPixels(const xshot::Image& image, const xshot::Rect& region,
                const std::function<bool(const std::uint8_t*)>& predicate);
// The smallest rectangle holding every such pixel of the region; zero size when there is none.
xshot::Rect boundingBox(const xshot::Image& image, const xshot::Rect& region,
                        const std::function<bool(const std::uint8_t*)>& predicate);

// Where a colour lies in a picture: its bounding box, pixel count and centre.
struct Blob {
    xshot::Rect box;
    int pixels = 0;
    double x = 0, y = 0;
};

Blob findBlob(const xshot::Image& image, bool (*colour)(const unsigned char*));

// The frame-rate line is the only part of the picture that changes while the camera stands
// still; this is where it is drawn in a window `width` pixels wide.
xshot::Rect rateText(int width);
// Pixels that differ between two pictures of the same size, outside the rate text.
int changedPixels(const xshot::Image& a, const xshot::Image& b);
// The same for pixels whose colours differ by more than `tolerance` (of 255) in a channel.
int pixelsDifferingBy(const xshot::Image& a, const xshot::Image& b, int tolerance);
// Pixels of the region (clipped to the pictures) that differ between two pictures of the
// same size.
int changedPixelsIn(const xshot::Image& a, const xshot::Image& b, const xshot::Rect& region);

std::ostream& operator<<(std::ostream& out, const Blob& b);

// Where the tests put their artefacts (screenshots, logs): e2e-artifacts/ in the current
// folder, created on demand.
std::string artifactPath(const std::string& fileName);

// What a run of vellumin-import gave: its exit status (-1 when a signal ended it) and output.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs vellumin-import in `dir` with the arguments (plain words, no quoting needed).
ToolRun runImporter(const TempDir& dir, const std::string& args);

// A test fixture that runs the viewer: its own display, a temporary working folder (empty
// until the test fills it) and a folder for the captured output. On failure it saves a
// screenshot of the window and shows the end of the output.
class ViewerFixture : public ::testing::Test {
protected:
    static constexpr const char* kTitle = "Vellumin Data Viewer";

    ViewerFixture() = default;
    // On a screen of this size instead.
    ViewerFixture(int screenWidth, int screenHeight) : display_(screenWidth, screenHeight) {}

    void TearDown() override;

    // Fills the working folder with the shipped sample folder.
    void useSample() const;
    // Starts the viewer in the working folder (or in `workDir`, with the arguments) and waits
    // for its window. False (with a test failure recorded) when either fails.
    bool startViewer(const std::vector<std::string>& args = {}, const std::string& workDir = "");
    // Waits until the viewer has drawn frames: its per-frame progress line has appeared.
    bool waitForFrames(int frames = 1);
    // Points at the window, focuses it and presses (only presses) the key.
    void pressInWindow(const std::string& keysym);
    // Skips the output written so far, so that frames counted next are drawn after this.
    void skipOutput();
    // Taps a key and waits for the console line it should print.
    bool switchMode(const std::string& key, const std::string& line);
    // Waits until frames drawn from now on show everything sent to the viewer before.
    bool settle(int frames = 3);
    // Captures the window into image_.
    xshot::Image capture() { return image_ = display_.capture(window_); }
    // Saves image_ among the artefacts, named after the test and `suffix`.
    void saveScreenshot(const std::string& suffix) const;

    VirtualDisplay display_;
    TempDir work_;
    TempDir logs_;
    std::unique_ptr<Process> viewer_;
    std::unique_ptr<LineReader> out_;
    Window window_ = None;
    xshot::Image image_;
};

} // namespace e2e
