// Unit tests of the folder listing over POSIX directory reading.
#include "base/dirList.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every entry of a folder in readdir order, with whether it is (or leads to) a folder.
std::vector<std::string> plainEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // An unopenable folder looks the same as an empty one here, so the tests first assert that
    // listFiles succeeded.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::error_code error;
        // is_directory follows links, so a link to a folder is left out and a dangling link, which
        // is no folder, stays in. The entries "." and ".." drop out as folders without a special
        // case.
        if (!fs::is_directory(fs::path(folder) / entry->d_name, error))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

TEST(DirListTest, FilesInReaddirOrderWithoutAnyFolder) {
    ScratchFolder scratch;
    // Names with a leading dot, even two, are ordinary files here; only the exact names "." and
    // ".." are folders.
    const char* files[] = {"z.xml",    "a.xml",     "b.png", "no extension",
                           ".dotfile", "UPPER.TXT", "x.y.z", "..double-dot-name"};
    for (const char* name : files) scratch.write(std::string("list/") + name, "data");
    fs::create_directories("list/old/deeper");
    fs::create_directories("list/.hiddenFolder");
    // A link's relative target is resolved from the folder holding the link, so "list/old" would
    // lead to list/list/old; the absolute path avoids that.
    fs::create_directory_symlink(fs::absolute("list/old"), "list/toOld");
    fs::create_directory_symlink("..", "list/toParent");
    fs::create_symlink(fs::absolute("list/a.xml"), "list/toA");
    fs::create_symlink("nowhere", "list/dangling");

    std::vector<std::string> names;
    ASSERT_TRUE(listFiles("list", names));
    const std::vector<std::string> expected = plainEntries("list");
    // Order counts too: listFiles must keep the order readdir gives, not sort.
    EXPECT_EQ(names, expected);

    // The independent listing and the file list agree on which names are files.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Eight written files plus the two links that lead to no folder make ten names. Both sides are
    // sorted because readdir promises no particular order.
    std::vector<std::string> wanted(std::begin(files), std::end(files));
    wanted.push_back("toA");
    wanted.push_back("dangling");
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(sorted, wanted);
}

TEST(DirListTest, AppendsToWhatTheListHolds) {
    ScratchFolder scratch;
    scratch.write("list/one", "");
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(listFiles("list", names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "one"}));
    // The trailing slash names the same folder, and its file is added a second time: the list is
    // neither cleared nor rid of duplicates.
    ASSERT_TRUE(listFiles("list/", names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "one", "one"}));
}

TEST(DirListTest, FoldersThatCannotBeOpenedGiveFalseAndNothing) {
    ScratchFolder scratch;
    scratch.write("aFile", "");
    fs::create_directories("empty");
    struct Case {
        const char* folder;
        bool opens;
    };
    // True means the folder could be opened, not that something was found, as "empty" shows. The
    // empty string is not taken for the current folder.
    const Case cases[] = {{"missing", false},
                          {"aFile", false},
                          {"", false},
                          {"empty", true},
                          {"missing/deeper", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<std::string> names{"kept"};
        EXPECT_EQ(listFiles(c.folder, names), c.opens);
        EXPECT_EQ(names, std::vector<std::string>{"kept"});
    }
}

TEST(DirListTest, AbsoluteAndRelativePathsAgree) {
    ScratchFolder scratch;
    for (int i = 0; i < 20; ++i) scratch.write("many/file" + std::to_string(i), "");
    std::vector<std::string> relative, absolute;
    ASSERT_TRUE(listFiles("many", relative));
    ASSERT_TRUE(listFiles(scratch.path() + "/many", absolute));
    // Without this count, two empty lists would pass the comparison below.
    EXPECT_EQ(relative.size(), 20u);
    EXPECT_EQ(relative, absolute);
    EXPECT_EQ(relative, plainEntries("many"));
}

} // namespace
