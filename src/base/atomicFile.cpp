// Atomic file writing: mkstemp beside the target, fsync, rename; the temporary files of killed
// processes removed first.
#include "base/atomicFile.h"

#include "base/leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h> // Required for: fchmod(), umask()
#include <unistd.h>   // Required for: fsync(), unlink(), close()

namespace base {

bool AtomicFile::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    removeTemporariesOf(path); // those that a killed process left beside the target
    temporary_ = temporaryPattern(path + ".tmp");
    errorNumber_ = 0;
    int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        ::close(fd);
        unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
}

bool AtomicFile::write(const void* bytes, size_t size) {
    if (errorNumber_) return false;
    errno = 0;
    if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) fail(errno ? errno : EIO);
    return errorNumber_ == 0;
}

void AtomicFile::fail(int errorNumber) {
    if (errorNumber_ == 0) errorNumber_ = errorNumber ? errorNumber : EIO;
}

bool AtomicFile::commit(const char* what, std::string& error) {
    errno = 0;
    if (!errorNumber_ && (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)) fail(errno);
    const bool bClosed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!bClosed) fail(errno);
    if (!errorNumber_ && std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    if (errorNumber_) {
        error = path_ + ": cannot write " + what + ": " + std::strerror(errorNumber_);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void AtomicFile::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

bool writeAtomically(const std::string& path, const char* what,
                     const std::function<bool(FILE*)>& write, std::string& error) {
    AtomicFile file;
    if (!file.open(path, error)) return false;
    errno = 0;
    if (!write(file.file())) file.fail(errno);
    return file.commit(what, error);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    return writeAtomically(
        path, "the file",
        [&](FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
        error);
}

} // namespace base
