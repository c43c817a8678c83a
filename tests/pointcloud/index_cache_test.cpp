// The folder of indexes: a file's index is named by its path, size and modification time, so a
// changed file is indexed anew; the folder keeps within its limit by dropping the least
// recently used indexes first, and refuses what cannot fit.
#include "pointcloud/indexCache.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>    // Required for: AT_FDCWD
#include <sys/stat.h> // Required for: utimensat()

namespace {

using namespace pointcloud;

// Sets the file's modification time to `seconds` after the epoch.
void setTime(const std::string& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string nameOf(const std::string& path) {
    IndexKey key;
    std::string error;
    EXPECT_TRUE(indexKeyOf(path, key, error)) << error;
    return key.fileName();
}

TEST(IndexCache, AFileIsKeyedByItsPathSizeAndTime) {
    const ScratchFolder folder;
    folder.write("scan.las", "LASF 1234");
    folder.write("other/scan.las", "LASF 1234");
    setTime("scan.las", 1000);
    setTime("other/scan.las", 1000);
    const std::string first = nameOf("scan.las");
    EXPECT_EQ(first.rfind("scan.las-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 9), ".copc.laz");
    EXPECT_EQ(nameOf("./other/../scan.las"), first) << "the same file by another path";
    EXPECT_NE(nameOf("other/scan.las"), first) << "another file of the same name and contents";
    setTime("scan.las", 1001);
    EXPECT_NE(nameOf("scan.las"), first) << "modified";
    folder.write("scan.las", "LASF 12345");
    setTime("scan.las", 1000);
    EXPECT_NE(nameOf("scan.las"), first) << "of another size";
    IndexKey key;
    std::string error;
    EXPECT_FALSE(indexKeyOf("missing.las", key, error));
    EXPECT_NE(error.find("missing.las"), std::string::npos) << error;
}

// The indexes of four files, 100 bytes each, used at times 1 to 4 (d.las's most recently) unless
// `used` names one found now, beside files that are not indexes; then room made for an index of
// `bytes` under `limit`.
struct RoomCase {
    uint64_t limit, bytes;
    const char* used; // an index found (marked used now) first, or empty
    std::vector<std::string> left;
    bool bFits;
};

TEST(IndexCache, TheLeastRecentlyUsedIndexesGoFirst) {
    const RoomCase cases[] = {
        {1000, 100, "", {"a", "b", "c", "d"}, true},
        {450, 100, "", {"b", "c", "d"}, true},
        {350, 100, "", {"c", "d"}, true},
        {350, 100, "b", {"d", "b"}, true},
        {350, 0, "", {"b", "c", "d"}, true},
        {99, 100, "", {"a", "b", "c", "d"}, false},
    };
    for (const RoomCase& c : cases) {
        const ScratchFolder folder;
        const IndexCache cache(folder.path() + "/indexes", c.limit);
        std::string error;
        ASSERT_TRUE(cache.prepare(error)) << error;
        long time = 1;
        for (const char* name : {"a", "b", "c", "d"}) {
            folder.write(std::string(name) + ".las", "LASF");
            IndexKey key;
            ASSERT_TRUE(indexKeyOf(std::string(name) + ".las", key, error)) << error;
            folder.write("indexes/" + key.fileName(), std::string(100, 'x'));
            setTime(cache.pathOf(key), time++);
            if (*c.used && std::string(name) == c.used) {
                ASSERT_TRUE(cache.find(key));
            }
        }
        folder.write("indexes/notes.txt", std::string(1000, 'x'));
        folder.write("indexes/.e.copc.laz", std::string(1000, 'x')); // hidden: not an index
        folder.write("indexes/e.copc.laz.tmp-1-abcdef", std::string(1000, 'x'));
        EXPECT_EQ(cache.makeRoom(c.bytes, 0, error), c.bFits) << c.limit << " " << error;
        std::vector<std::string> left;
        for (const std::string& path : cache.indexes())
            left.push_back(path.substr(path.rfind('/') + 1, 1));
        EXPECT_EQ(left, c.left) << "limit " << c.limit << ", used " << c.used;
        EXPECT_EQ(readFile("indexes/notes.txt").size(), 1000u) << "other files stay";
        if (!c.bFits) {
            EXPECT_NE(error.find("--index-cache"), std::string::npos) << error;
        }
    }
}

TEST(IndexCache, AFolderThatCannotHoldIndexesIsRefused) {
    const ScratchFolder folder;
    folder.write("file", "not a folder");
    struct Case {
        std::string folder, message;
    };
    const Case cases[] = {
        {folder.path() + "/file", "is not a folder"},
        {folder.path() + "/file/below", "cannot create"},
        {"", "no folder for indexes"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(IndexCache(c.folder, 1000).prepare(error)) << c.folder;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(IndexCache(folder.path() + "/new/deeper", 1000).prepare(error)) << error;
}

} // namespace
