// Leftover temporary files: named with their process's id, removed once that process is gone.
#include "base/leftovers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>   // Required for: opendir(), readdir()
#include <sys/stat.h> // Required for: lstat()
#include <unistd.h>   // Required for: getpid(), unlink(), rmdir()

namespace base {
namespace {

// The process id in a name made by temporaryPattern(stem), or 0 when the name is not one.
long ownerOf(const std::string& name, const std::string& stem) {
    const std::string prefix = stem + "-";
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() != dash + 7) return 0;
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

bool isGone(long pid) {
    return pid > 0 && pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A file, or a folder with the files in it (a temporary folder holds no folders).
void removeEntry(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode))
        removeFolderOfFiles(path);
    else
        unlink(path.c_str());
}

} // namespace

void removeFolderOfFiles(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink((path + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(path.c_str());
}

std::string temporaryPattern(const std::string& stem) {
    return stem + "-" + std::to_string(long(getpid())) + "-XXXXXX";
}

void removeLeftovers(const std::string& folder, const std::string& stem) {
    const std::string where = folder.empty() ? "." : folder;
    DIR* dir = opendir(where.c_str());
    if (!dir) return;
    std::string gone;
    while (const dirent* entry = readdir(dir))
        if (isGone(ownerOf(entry->d_name, stem))) gone += std::string(entry->d_name) + '\0';
    closedir(dir);
    for (size_t at = 0; at < gone.size(); at = gone.find('\0', at) + 1)
        removeEntry(where + "/" + gone.substr(at, gone.find('\0', at) - at));
}

void removeTemporariesOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        removeLeftovers(".", path + ".tmp");
        return;
    }
    removeLeftovers(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1) + ".tmp");
}

} // namespace base
