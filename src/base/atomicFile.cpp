// Atomic file writing: mkstemp beside the target, fsync, rename.
#include "base/atomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h> // Required for: fchmod(), umask()
#include <unistd.h>   // Required for: fsync(), unlink(), close()

namespace base {

bool writeAtomically(const std::string& path, const char* what,
                     const std::function<bool(FILE*)>& write, std::string& error) {
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    errno = 0;
    bool bWritten = file && write(file);
    bWritten = bWritten && std::fflush(file) == 0 && fsync(fd) == 0;
    int writeError = errno;
    bool bClosed = file ? std::fclose(file) == 0 : ::close(fd) == 0;
    if (!bWritten || !bClosed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (bWritten && bClosed) writeError = errno;
        error =
            path + ": cannot write " + what + ": " + std::strerror(writeError ? writeError : EIO);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    return writeAtomically(
        path, "the file",
        [&](FILE* file) {
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        },
        error);
}

} // namespace base
