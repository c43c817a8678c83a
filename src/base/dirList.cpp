// Folder listings with opendir/readdir, skipping every directory entry.
#include "base/dirList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool isDirectory(DIR* dir, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat info;
    return fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool listFiles(const char* folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        if (!isDirectory(dir, entry)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}
