// Temporary folders: mkdtemp, then every file in them removed before the folder; the folders of
// killed processes removed first.
#include "base/temporaryFolder.h"

#include "base/leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h> // Required for: opendir(), readdir()
#include <unistd.h> // Required for: unlink(), rmdir()

namespace base {

bool TemporaryFolder::create(const std::string& parent, const std::string& name,
                             std::string& error) {
    remove();
    // The folders of killed processes go first.
    removeLeftovers(parent, name);
    std::string pattern =
        temporaryPattern((parent.empty() ? std::string(".") : parent) + "/" + name);
    if (!mkdtemp(pattern.data())) {
        error = (parent.empty() ? std::string(".") : parent) +
                ": cannot make a folder for temporary files: " + std::strerror(errno);
        return false;
    }
    path_ = pattern;
    return true;
}

std::string TemporaryFolder::newPath(const char* stem) {
    return path_ + "/" + stem + "-" + std::to_string(next_++);
}

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink((path_ + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(path_.c_str());
    path_.clear();
}

} // namespace base
