// Console capture and scratch folders for tests; no GL.
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    char pattern[] = "/tmp/vellumin-capture-XXXXXX";
    int file = mkstemp(pattern);
    if (file < 0) throw std::runtime_error("cannot create a capture file");
    path_ = pattern;
    std::fflush(nullptr);
    std::cout.flush();
    saved_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

OutputCapture::~OutputCapture() { text(); }

std::string OutputCapture::text() {
    if (saved_ < 0) return text_;
    std::fflush(nullptr);
    std::cout.flush();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text_ = content.str();
    std::remove(path_.c_str());
    return text_;
}

ScratchFolder::ScratchFolder(bool withShaders) {
    char pattern[] = "/tmp/vellumin-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
    previous_ = fs::current_path().string();
    if (withShaders)
        fs::copy(fs::path(VELLUMIN_SAMPLE_DIR) / "shaders", fs::path(path_) / "shaders",
                 fs::copy_options::recursive);
    fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
    fs::remove_all(path_, error);
}

void ScratchFolder::write(const std::string& relativePath, const std::string& content) const {
    fs::path file = fs::path(path_) / relativePath;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int countOccurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
