// Temporary folders: mkdtemp, then every file in them removed before the folder; the folders of
// killed processes removed first.
#include "base/temporaryFolder.h"

#include "base/leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    removeFolderOfFiles(path_);
    path_.clear();
}

} // namespace base
