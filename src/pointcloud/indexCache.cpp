// The index folder: names from the files' keys, marking by use, and dropping the least
// recently used.
#include "pointcloud/indexCache.h"

#include "base/dirList.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>       // Required for: AT_FDCWD
#include <sys/stat.h>    // Required for: stat(), mkdir(), utimensat()
#include <sys/statvfs.h> // Required for: statvfs()
#include <unistd.h>      // Required for: unlink(), close()

namespace pointcloud {
namespace {

// Ends each name that fileName() makes, and is what listIndexes() looks for, so other files in the
// folder are neither counted nor dropped.
const char* const kSuffix = ".copc.laz";

// FNV-1a, 64 bits, with unsigned wraparound. Passing an earlier result as `hash` continues it over
// more text, as fileName() does.
uint64_t fnv1a(const std::string& text, uint64_t hash = 14695981039346656037ull) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length test must come first, or the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Creates `folder` and its parents where missing.
bool makeFolders(const std::string& folder, std::string& error) {
    // Starting at 1 keeps a leading "/" from being tried as an empty prefix, and running to size()
    // includes the last part: "/a/b" makes "/a", then "/a/b".
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string prefix = folder.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create " + prefix + ": " + std::strerror(errno);
            return false;
        }
    }
    // mkdir also reports EEXIST when a plain file has the name, so the result is checked to be a
    // folder.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

struct Entry {
    std::string path;
    uint64_t bytes = 0;
    int64_t used = 0; // the modification time, in nanoseconds, which find() sets to now
};

std::vector<Entry> listIndexes(const std::string& folder) {
    std::vector<std::string> names;
    listFiles(folder, names);
    std::vector<Entry> entries;
    for (const std::string& name : names) {
        struct stat info;
        const std::string path = folder + "/" + name;
        if (!endsWith(name, kSuffix) || name[0] == '.' || stat(path.c_str(), &info) != 0) continue;
        entries.push_back({path, uint64_t(info.st_size),
                           int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    // Oldest use first, the order in which makeRoom() drops indexes; equal times are settled by
    // path, so the order is repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.used != b.used ? a.used < b.used : a.path < b.path;
    });
    return entries;
}

} // namespace

std::string defaultIndexFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is passed over in favour of HOME, so the folder does not depend on
    // the working directory through it.
    if (cache && cache[0] == '/') return std::string(cache) + "/vellumin";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.cache/vellumin";
    return "";
}

std::string IndexKey::fileName() const {
    uint64_t hash = fnv1a(absolutePath);
    // Size and time continue the path's hash, so a change in either gives a new name and the old
    // index is no longer found.
    hash = fnv1a(std::to_string(size) + ":" + std::to_string(modifiedNanoseconds), hash);
    std::string name = absolutePath.substr(absolutePath.rfind('/') + 1);
    // Cutting the readable part bounds the name at 64 + 1 + 16 + 9 = 90 bytes. Files whose names
    // are cut alike still differ by the hash, which covers the full path.
    if (name.size() > 64) name.resize(64);
    for (char& c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) c = '_';
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return name + "-" + hex + kSuffix;
}

bool indexKeyOf(const std::string& path, IndexKey& key, std::string& error) {
    // Resolving links and relative parts first gives one key to a file however it is reached.
    // realpath allocates the result, which is freed on both ways out; errno is read before that.
    char* resolved = realpath(path.c_str(), nullptr);
    struct stat info;
    if (!resolved || stat(resolved, &info) != 0) {
        error = path + ": " + std::strerror(errno);
        std::free(resolved);
        return false;
    }
    key.absolutePath = resolved;
    std::free(resolved);
    key.size = uint64_t(info.st_size);
    key.modifiedNanoseconds = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool IndexCache::prepare(std::string& error) const {
    if (folder_.empty()) {
        error = "no folder for indexes (neither XDG_CACHE_HOME nor HOME is set; --index-dir "
                "names one)";
        return false;
    }
    if (!makeFolders(folder_, error)) return false;
    // Creating a real file tests writability directly. mkstemp replaces the X's in place, so
    // `probe` then holds the name to unlink.
    std::string probe = folder_ + "/.probe-XXXXXX";
    const int fd = mkstemp(&probe[0]);
    if (fd < 0) {
        error = "cannot write in " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool IndexCache::find(const IndexKey& key) const {
    const std::string path = pathOf(key);
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A null time pointer sets the file's times to now, which listIndexes() later reads as its
    // last use. A failure is ignored, since the index can still be used.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0); // used now
    return true;
}

std::vector<std::string> IndexCache::indexes() const {
    std::vector<std::string> paths;
    for (const Entry& entry : listIndexes(folder_)) paths.push_back(entry.path);
    return paths;
}

bool IndexCache::makeRoom(uint64_t bytes, uint64_t scratchBytes, std::string& error) const {
    const uint64_t megabyte = uint64_t(1) << 20;
    // Tested before anything is dropped, so an index that can never fit does not empty the folder.
    if (bytes > limitBytes_) {
        error = "its index would take about " + std::to_string(bytes / megabyte) +
                " MB, more than the index folder's limit of " +
                std::to_string(limitBytes_ / megabyte) + " MB (--index-cache)";
        return false;
    }
    std::vector<Entry> entries = listIndexes(folder_);
    uint64_t total = 0;
    for (const Entry& entry : entries) total += entry.bytes;
    // With a limit of 100, indexes of 40, 30 and 20 (oldest first) and 40 to add, dropping the
    // first brings 130 down to 90 and the loop stops. A file that cannot be removed stays in the
    // total, and the next is tried.
    for (size_t i = 0; i < entries.size() && total + bytes > limitBytes_; ++i)
        if (unlink(entries[i].path.c_str()) == 0) total -= entries[i].bytes;
    struct statvfs disk;
    // Measured after the drops, so the space they freed counts. If the disk cannot be queried, the
    // check is skipped rather than refusing the index.
    if (statvfs(folder_.c_str(), &disk) == 0) {
        const uint64_t free = uint64_t(disk.f_bavail) * disk.f_frsize;
        if (free < bytes + scratchBytes) {
            error = "its index needs about " + std::to_string((bytes + scratchBytes) / megabyte) +
                    " MB in " + folder_ + ", which has " + std::to_string(free / megabyte) +
                    " MB free";
            return false;
        }
    }
    return true;
}

} // namespace pointcloud
