// Whole-file text reading and writing.
#include "base/textFile.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The text textFileRead returns, or "<null>"; the buffer is released.
std::string readBack(const char* path) {
    char* text = textFileRead(path);
    // The marker keeps a null result apart from an empty string, so the table can expect either as
    // plain text.
    if (!text) return "<null>";
    std::string result = text;
    std::free(text);
    return result;
}

// Reads the raw bytes without textFileRead, which would join CR LF pairs and give null for an
// empty file.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(TextFileRead, ContentTable) {
    ScratchFolder folder;
    const std::string big(1 << 20, 'x');
    // An empty file gives null, just as a missing one does. Only a CR directly before an LF is
    // dropped: in "a\r\r\nb" the first CR is followed by another CR and stays, and the result is
    // not joined again.
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"empty.txt", "", "<null>"},
        {"one.txt", "a", "a"},
        {"lines.txt", "void main() {\n}\n", "void main() {\n}\n"},
        {"crlf.txt", "one\r\ntwo\r\nthree\r\n", "one\ntwo\nthree\n"},
        {"crlf-last.txt", "one\r\ntwo\r\nthree", "one\ntwo\nthree"},
        {"lone-cr.txt", "a\rb\r", "a\rb\r"},
        {"cr-cr-lf.txt", "a\r\r\nb", "a\r\nb"},
        {"big.txt", big, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(c.name, c.content);
        EXPECT_EQ(readBack(c.name), c.expected);
    }
}

TEST(TextFileRead, MissingFileOrPathGivesNull) {
    ScratchFolder folder;
    fs::create_directory("folder");
    EXPECT_EQ(textFileRead(nullptr), nullptr);
    EXPECT_EQ(textFileRead("missing.txt"), nullptr);
    EXPECT_EQ(textFileRead("shaders/missing.vert"), nullptr);
    EXPECT_EQ(textFileRead(""), nullptr);
    // Opening a folder for reading can succeed, so textFileRead refuses it by its file type.
    EXPECT_EQ(textFileRead("folder"), nullptr);
}

TEST(TextFileWrite, WritesCreatesAndTruncates) {
    ScratchFolder folder;
    EXPECT_EQ(textFileWrite("out.txt", "first line\nsecond line\n"), 1);
    EXPECT_EQ(fileBytes("out.txt"), "first line\nsecond line\n");
    // Five bytes replace 23; any leftover of the longer text would show in the next comparison.
    EXPECT_EQ(textFileWrite("out.txt", "short"), 1);
    EXPECT_EQ(fileBytes("out.txt"), "short");
    EXPECT_EQ(textFileWrite("empty.txt", ""), 1);
    EXPECT_TRUE(fs::exists("empty.txt"));
    // Checked by size, because readBack would give "<null>" for an empty file.
    EXPECT_EQ(fs::file_size("empty.txt"), 0u);
    EXPECT_EQ(readBack("out.txt"), "short");
}

TEST(TextFileWrite, FailuresReturnZeroAndCreateNothing) {
    ScratchFolder folder;
    fs::create_directory("folder");
    EXPECT_EQ(textFileWrite(nullptr, "text"), 0);
    // Missing parent folders are an error and are not created.
    EXPECT_EQ(textFileWrite("no/such/folder/out.txt", "text"), 0);
    EXPECT_EQ(textFileWrite("folder", "text"), 0);
    int entries = 0;
    // The walk is recursive so that a file left inside "folder" would be counted as well.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "only the folder made by the test";
}
