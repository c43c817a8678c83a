// Files on disk and bytes in memory as byte sources: ranges read, ranges refused, and reads from
// several threads.
#include "base/byteSource.h"
#include "base/memorySource.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Puts one table of ranges through file and memory sources, so both kinds must give the same
// bytes, refusals and read totals. The table needs a freshly opened source, because it ends by
// checking the running count of bytes read. The file tests also read from four threads, mix a
// cancelled range with a live one in a single call, and look at the reasons given when opening
// fails.
std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads a table of ranges from a source of "0123456789": those inside, and those beyond the end.
void checkRanges(base::ByteSource& source) {
    EXPECT_EQ(source.size(), 10u);
    // An empty range is allowed at offset 10, the very end, but refused at 11. In the last row the
    // offset is 2^64 - 2, so adding 4 wraps round to 2; a check of offset + length against the
    // size would let it through.
    struct Case {
        uint64_t offset, length;
        bool bOk;
        std::string bytes;
    } cases[] = {{0, 10, true, "0123456789"}, {3, 4, true, "3456"}, {10, 0, true, ""},
                 {8, 3, false, ""},           {11, 0, false, ""},   {~0ull - 1, 4, false, ""}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(base::readRange(source, c.offset, c.length, bytes, error), c.bOk)
            << c.offset << "+" << c.length;
        if (c.bOk) {
            EXPECT_EQ(text(bytes), c.bytes);
        } else {
            EXPECT_NE(error.find("beyond the end"), std::string::npos) << error;
        }
    }
    // 10 + 4 + 0 bytes from the accepted rows; refused ranges add nothing.
    EXPECT_EQ(source.stats().bytesRead, 14u);
}

} // namespace

TEST(FileSource, ReadsRangesAndRefusesThoseBeyondTheEnd) {
    ScratchFolder folder;
    folder.write("f.bin", "0123456789");
    std::string error;
    auto source = base::openFileSource("f.bin", error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->name(), "f.bin");
    checkRanges(*source);
}

TEST(MemorySource, ReadsRangesAndRefusesThoseBeyondTheEnd) {
    const std::string bytes = "0123456789";
    auto borrowed = base::openMemorySource("in place", bytes.data(), bytes.size());
    EXPECT_EQ(borrowed->name(), "in place");
    checkRanges(*borrowed);
    // The vector is a temporary that is gone after this statement, so the source must hold the
    // bytes itself. The pointer form above reads while `bytes` is still alive.
    auto owned = base::openMemorySource("owned", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(owned->name(), "owned");
    checkRanges(*owned);
}

TEST(FileSource, ReadsTogetherAndLeavesCancelledRangesUnread) {
    ScratchFolder folder;
    std::string content;
    for (int i = 0; i < 100000; ++i) content += char('a' + i % 26);
    folder.write("f.bin", content);
    std::string error;
    auto source = base::openFileSource("f.bin", error);
    ASSERT_TRUE(source) << error;
    std::vector<std::thread> threads;
    std::vector<bool> good(4, false);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            bool bAll = true;
            // Each thread starts one byte after the previous one, so their ranges overlap, and
            // makes 100 reads of 500 bytes.
            for (uint64_t at = uint64_t(t); at + 500 < content.size(); at += 997) {
                std::vector<uint8_t> bytes;
                std::string why;
                bAll = bAll && base::readRange(*source, at, 500, bytes, why) &&
                       text(bytes) == content.substr(size_t(at), 500);
            }
            good[size_t(t)] = bAll;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<bool>(4, true));

    base::RangeRead wanted, dropped;
    wanted.offset = 5, wanted.length = 3;
    dropped.offset = 0, dropped.length = 3;
    // The flag is already set when the read begins. The call as a whole then returns false, though
    // the other range succeeds, so callers have to look at each range; offset 5 of the alphabet
    // gives "fgh".
    dropped.cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(source->read({&wanted, &dropped}));
    EXPECT_TRUE(wanted.ok());
    EXPECT_EQ(text(wanted.bytes), "fgh");
    EXPECT_EQ(dropped.error, "cancelled");
}

TEST(FileSource, NamesWhyItCannotOpen) {
    ScratchFolder folder;
    std::string error;
    EXPECT_FALSE(base::openFileSource("missing.bin", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // POSIX lets a folder be opened for reading, so this needs a check of its own and has its own
    // message.
    EXPECT_FALSE(base::openFileSource(".", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
