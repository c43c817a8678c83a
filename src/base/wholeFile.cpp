// Whole-file reading, refusing folders and other files whose size says nothing of their bytes.
#include "base/wholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h> // Required for: fstat()

namespace base {

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        error = "cannot read: not a regular file";
        return false;
    }
    // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
    bytes.clear();
    std::string block(status.st_size > 0 ? size_t(status.st_size) : 4096, '\0');
    size_t count;
    while ((count = std::fread(block.data(), 1, block.size(), file)) > 0)
        bytes.append(block, 0, count);
    const bool bFailed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (bFailed) {
        error = std::string("cannot read: ") + std::strerror(readError);
        return false;
    }
    return true;
}

} // namespace base
