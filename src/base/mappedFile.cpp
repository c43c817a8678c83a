// Read-only file mappings: zero padding behind them, pages handed back once read, and a SIGBUS
// guard for files that shrink underneath the mapping.
#include "base/mappedFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>    // Required for: open()
#include <sys/mman.h> // Required for: mmap(), munmap(), madvise()
#include <sys/stat.h> // Required for: fstat()
#include <unistd.h>   // Required for: close(), read(), sysconf()

namespace base {
namespace {

// What an empty file reads as: zero bytes, with the padding behind them.
const char noBytes[8] = {};

size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// A file that another program truncates while it is mapped makes the pages past its new end
// raise SIGBUS. The handler maps zero pages there instead, so the reader sees the data end.
// Up to eight mappings are guarded at a time.
struct Guard {
    char* begin = nullptr;
    size_t length = 0;
    volatile sig_atomic_t bShrank = 0;
};
Guard guards[8];
struct sigaction previousAction;
int activeGuards = 0;

// Hands a signal that is not ours to the action that was there before.
void passOn(int signal, siginfo_t* info, void* context) {
    sigaction(SIGBUS, &previousAction, nullptr);
    if (previousAction.sa_flags & SA_SIGINFO)
        previousAction.sa_sigaction(signal, info, context);
    else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN)
        previousAction.sa_handler(signal);
}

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
    passOn(signal, info, context);
}

void guardMapping(char* begin, size_t length) {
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
        return;
    }
}

void unguardMapping(const char* begin) {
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

// Reads the whole file from `fd` into `bytes`, followed by `padding` zero bytes.
bool readAll(int fd, size_t size, size_t padding, std::vector<char>& bytes) {
    bytes.assign(size + padding, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t count = read(fd, bytes.data() + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += size_t(count);
    }
    return true;
}

} // namespace

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
    if (map_) {
        unguardMapping(map_);
        munmap(map_, mapLength_);
    }
    map_ = nullptr;
    mapLength_ = released_ = 0;
    copy_.clear();
    data_ = noBytes;
    size_ = 0;
}

bool MappedFile::open(const std::string& path, std::string& error, bool bZeroPadded) {
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read: not a regular file";
        ::close(fd);
        return false;
    }
    size_ = size_t(info.st_size);
    if (size_ == 0) {
        ::close(fd);
        return true;
    }
    // The file's pages, then (when padded) at least one whole page of zeros.
    const size_t filePages = (size_ + pageSize() - 1) / pageSize() * pageSize();
    mapLength_ = filePages + (bZeroPadded ? pageSize() : 0);
    void* area = mmap(nullptr, mapLength_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED &&
        mmap(area, size_, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED) {
        map_ = static_cast<char*>(area);
        madvise(map_, size_, MADV_SEQUENTIAL);
        guardMapping(map_, size_);
        data_ = map_;
        ::close(fd);
        return true;
    }
    if (area != MAP_FAILED) munmap(area, mapLength_);
    mapLength_ = 0;
    // Not mappable: read it instead.
    const bool bRead = readAll(fd, size_, bZeroPadded ? 4 : 0, copy_);
    const int readError = errno;
    ::close(fd);
    if (!bRead) {
        error = std::string("cannot read: ") + std::strerror(readError);
        copy_.clear();
        size_ = 0;
        return false;
    }
    data_ = copy_.data();
    return true;
}

void MappedFile::releaseBefore(const char* p) {
    if (!map_ || p <= map_) return;
    size_t end = size_t(p - map_) / pageSize() * pageSize();
    if (end > size_) end = size_ / pageSize() * pageSize();
    if (end <= released_) return;
    madvise(map_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

void MappedFile::release(const char* from, const char* to) const {
    if (!map_ || to <= from || from < map_) return;
    const size_t page = pageSize();
    const size_t first = (size_t(from - map_) + page - 1) / page * page;
    const size_t end = std::min(size_t(to - map_), size_) / page * page;
    if (end > first) madvise(map_ + first, end - first, MADV_DONTNEED);
}

bool MappedFile::shrank() const { return map_ && mappingShrank(map_); }

} // namespace base
