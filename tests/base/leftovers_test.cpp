// Leftover temporary files: those of a process that is gone are removed, beside a file being
// written or for a temporary folder; those of a running process, and other names, stay.
#include "base/atomicFile.h"
#include "base/leftovers.h"
#include "base/temporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The id of a process that has ended.
long goneProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return long(child);
}

class LeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vellumin-leftovers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    void file(const std::string& name) const { std::ofstream(dir_ + "/" + name) << "x"; }
    void folder(const std::string& name) const {
        mkdir((dir_ + "/" + name).c_str(), 0777);
        file(name + "/spill-0");
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(dir_.c_str());
        while (const dirent* entry = dir ? readdir(dir) : nullptr)
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        if (dir) closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

TEST_F(LeftoversTest, ThoseOfProcessesGoneGoWhenTheSameOutputIsWrittenAgain) {
    const std::string gone = std::to_string(goneProcess()), live = std::to_string(getpid());
    file("scan.laz.tmp-" + gone + "-a1b2c3");      // a killed writer's file: goes
    folder(".scan.laz.parts-" + gone + "-d4e5f6"); // and its folder of spills: goes
    file("scan.laz.tmp-" + live + "-a1b2c3");      // a running writer's: stays
    file("scan.laz.tmp-a1b2c3");                   // not of this form: stays
    file("other.laz.tmp-" + gone + "-a1b2c3");     // another output's: stays
    file("scan.laz.tmp-" + gone + "-a1b2c3d");     // not of this form: stays
    base::AtomicFile out;
    std::string error;
    ASSERT_TRUE(out.open(dir_ + "/scan.laz", error)) << error;
    EXPECT_EQ(out.temporaryPath().rfind(dir_ + "/scan.laz.tmp-" + live + "-", 0), 0u)
        << "the new temporary file names its process: " << out.temporaryPath();
    ASSERT_TRUE(out.write("LASF", 4));
    ASSERT_TRUE(out.commit("the points", error)) << error;
    base::TemporaryFolder parts;
    ASSERT_TRUE(parts.create(dir_, ".scan.laz.parts", error)) << error;
    parts.remove();
    std::vector<std::string> kept = {"other.laz.tmp-" + gone + "-a1b2c3", "scan.laz",
                                     "scan.laz.tmp-" + gone + "-a1b2c3d",
                                     "scan.laz.tmp-" + live + "-a1b2c3", "scan.laz.tmp-a1b2c3"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
}

} // namespace
