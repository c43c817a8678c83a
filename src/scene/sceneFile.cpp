// Scene files mapped read-only with zero padding behind them, released page by page as they are
// read, and guarded against the file shrinking underneath the mapping.
#include "scene/sceneFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>    // Required for: open()
#include <sys/mman.h> // Required for: mmap(), madvise()
#include <sys/stat.h> // Required for: fstat()
#include <unistd.h>   // Required for: close(), sysconf()

namespace scene {
namespace {

size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// A file that another program truncates while it is mapped makes the pages past its new end
// raise SIGBUS. The handler maps zero pages there instead, so the reader sees the document end.
struct Guard {
    char* begin = nullptr;
    size_t length = 0;
    volatile sig_atomic_t bShrank = 0;
};
Guard guards[8];
struct sigaction previousAction;
int activeGuards = 0;

void onBusError(int signal, siginfo_t* info, void* context) {
    char* address = static_cast<char*>(info->si_addr);
    for (Guard& guard : guards) {
        if (guard.begin && address >= guard.begin && address < guard.begin + guard.length) {
            uintptr_t page = uintptr_t(address) & ~uintptr_t(pageSize() - 1);
            if (mmap(reinterpret_cast<void*>(page), pageSize(), PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                guard.bShrank = 1;
                return;
            }
        }
    }
    // Not ours: let the previous action deal with it.
    sigaction(SIGBUS, &previousAction, nullptr);
    if (!(previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_handler != SIG_DFL &&
        previousAction.sa_handler != SIG_IGN)
        previousAction.sa_handler(signal);
    else if (previousAction.sa_flags & SA_SIGINFO)
        previousAction.sa_sigaction(signal, info, context);
}

} // namespace

bool guardMapping(char* begin, size_t length) {
    for (Guard& guard : guards) {
        if (guard.begin) continue;
        guard.bShrank = 0;
        guard.length = length;
        guard.begin = begin;
        if (activeGuards++ == 0) {
            struct sigaction action = {};
            action.sa_sigaction = onBusError;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(SIGBUS, &action, &previousAction);
        }
        return true;
    }
    return false;
}

void unguardMapping(char* begin) {
    for (Guard& guard : guards) {
        if (guard.begin != begin) continue;
        guard.begin = nullptr;
        if (--activeGuards == 0) sigaction(SIGBUS, &previousAction, nullptr);
    }
}

bool mappingShrank(const char* begin) {
    for (const Guard& guard : guards)
        if (guard.begin && guard.begin == begin) return guard.bShrank;
    return false;
}

namespace {

void setError(ParseError* error, ParseErrorId id) {
    error->id = id;
    error->description = errorDescription(id);
    error->row = error->column = 0;
}

} // namespace

SceneFile::~SceneFile() { unmap(); }

void SceneFile::unmap() {
    if (map_) {
        unguardMapping(map_);
        munmap(map_, mapLength_);
    }
    map_ = nullptr;
    mapLength_ = released_ = 0;
}

bool SceneFile::open(const std::string& path, ParseError* error) {
    unmap();
    copy_.clear();
    text_ = nullptr;
    size_ = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        setError(error, ErrorOpeningFile);
        return false;
    }
    if (info.st_size <= 0) {
        close(fd);
        setError(error, ErrorDocumentEmpty);
        return false;
    }
    size_ = size_t(info.st_size);
    // The file's pages, then at least one whole page of zeros: the document's terminator.
    mapLength_ = (size_ + pageSize() - 1) / pageSize() * pageSize() + pageSize();
    void* area = mmap(nullptr, mapLength_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED &&
        mmap(area, size_, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED) {
        map_ = static_cast<char*>(area);
        madvise(map_, size_, MADV_SEQUENTIAL);
        guardMapping(map_, size_);
        text_ = map_;
        close(fd);
        return true;
    }
    if (area != MAP_FAILED) munmap(area, mapLength_);
    mapLength_ = 0;
    // Not mappable: read it instead.
    copy_.assign(size_ + 4, '\0');
    size_t done = 0;
    while (done < size_) {
        ssize_t count = read(fd, copy_.data() + done, size_ - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        done += size_t(count);
    }
    close(fd);
    if (done == 0) {
        setError(error, ErrorOpeningFile);
        return false;
    }
    text_ = copy_.data();
    return true;
}

void SceneFile::assign(const char* data, size_t size) {
    unmap();
    copy_.assign(data, data + size);
    copy_.resize(size + 4, '\0');
    text_ = copy_.data();
    size_ = size;
}

void SceneFile::releaseBefore(const char* p) {
    if (!map_ || p <= map_) return;
    size_t end = size_t(p - map_) / pageSize() * pageSize();
    if (end > size_) end = size_ / pageSize() * pageSize();
    if (end <= released_) return;
    madvise(map_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

bool SceneFile::shrank() const { return map_ && mappingShrank(map_); }

} // namespace scene
