// Test helpers shared by every test group, without GL: console capture and scratch working
// folders.
#pragma once

#include <string>

// Captures what the process writes to standard output (or standard error) between
// construction and text(), printf and iostreams alike.
class OutputCapture {
public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Stops capturing (once) and returns everything written meanwhile.
    std::string text();

private:
    int fd_;
    int saved_ = -1;
    std::string path_;
    std::string text_;
};

// A fresh temporary folder made the working directory for the object's lifetime; optionally
// with the sample folder's shaders/ in it.
class ScratchFolder {
public:
    explicit ScratchFolder(bool withShaders = false);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file relative to the folder, creating sub-folders as needed.
    void write(const std::string& relativePath, const std::string& content) const;

private:
    std::string path_;
    std::string previous_;
};

// Counts the non-overlapping occurrences of `needle` in `text`.
int countOccurrences(const std::string& text, const std::string& needle);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
