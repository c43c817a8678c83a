// Memory-maps input files read-only.
#include "pointcloud/mappedFile.h"

#include "scene/sceneFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>    // Required for: open()
#include <sys/mman.h> // Required for: mmap(), munmap()
#include <sys/stat.h> // Required for: fstat()
#include <unistd.h>   // Required for: close()

namespace pointcloud {

// Maps a regular file whole and registers the mapping with the scene's guard, which shrank() asks
// later. `bMapped` is set last in open(), so a failed open or an empty file leaves the destructor
// nothing to undo. The guard is taken off before the memory is unmapped, while the address still
// belongs to this object.
MappedFile::~MappedFile() {
    if (!bMapped) return;
    scene::unguardMapping(const_cast<char*>(data_));
    munmap(const_cast<char*>(data_), size_);
}

bool MappedFile::shrank() const { return bMapped && scene::mappingShrank(data_); }

bool MappedFile::open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY);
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
    // mmap() refuses a length of zero, so an empty file gets a valid pointer and no mapping.
    if (size_ == 0) {
        data_ = "";
        ::close(fd);
        return true;
    }
    void* address = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    // Kept before close(), which may change errno.
    int mapError = errno;
    ::close(fd);
    if (address == MAP_FAILED) {
        error = std::string("cannot read: ") + std::strerror(mapError);
        return false;
    }
    madvise(address, size_, MADV_SEQUENTIAL);
    scene::guardMapping(static_cast<char*>(address), size_);
    data_ = static_cast<const char*>(address);
    bMapped = true;
    return true;
}

} // namespace pointcloud
