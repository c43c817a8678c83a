// The COPC hierarchy: pages read only when asked for, forgotten and read again, and every kind
// of bad entry (cycles among pages, places outside the file, counts the bytes cannot hold, keys
// outside their page) left out with a line naming the node.
#include "pointcloud/copc/hierarchy.h"

#include "bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pointcloud::copc::Entry;
using pointcloud::copc::FileFacts;
using pointcloud::copc::Hierarchy;
using pointcloud::copc::NodeKey;
using Kind = Hierarchy::Kind;

// The facts every place and count is checked against, as the expected messages show: a file of
// 100000 bytes, its point data starting at byte 1000, and 1000000 points in all.
const FileFacts facts{100000, 1000, 1000000};
// Lies within the file and apart from the other page offsets used here, so only an entry that
// repeats it on purpose meets the root page.
constexpr uint64_t rootAt = 90000;

// Lays entries out as a page stores them: four 4-byte key fields, an 8-byte offset, a 4-byte size
// and a 4-byte count, 32 bytes each with no padding. The order must match what readEntries
// expects, or every test here reads wrong fields.
std::vector<uint8_t> page(const std::vector<Entry>& entries) {
    Bytes out;
    for (const Entry& e : entries) {
        out.put<int32_t>(e.key.level).put<int32_t>(e.key.x).put<int32_t>(e.key.y);
        out.put<int32_t>(e.key.z).put<uint64_t>(e.offset).put<int32_t>(e.byteSize);
        out.put<int32_t>(e.pointCount);
    }
    return std::vector<uint8_t>(out.data.begin(), out.data.end());
}

// The defaults make a good entry: bytes 2000 to 2100 lie in the point data. A bad case then
// changes just the value it is about.
Entry points(NodeKey key, uint64_t offset = 2000, int32_t count = 10) {
    return {key, offset, 100, count};
}
// A count of -1 marks the entry as a page rather than points. The size is only what the entry
// claims: the first test hands over 96 bytes for a page listed with 64, and expects no problem.
Entry pageEntry(NodeKey key, uint64_t offset, int32_t size = 64) { return {key, offset, size, -1}; }

// A parent's key is one level up with its coordinates halved: a0 and a1 have x 0 and 1, both
// halving to 0, so they lie in a, while b is a's sibling.
const NodeKey root{0, 0, 0, 0}, a{1, 0, 0, 0}, b{1, 1, 0, 0}, a0{2, 0, 0, 0}, a1{2, 1, 0, 0};

} // namespace

TEST(CopcHierarchy, ReadsPagesOnlyWhenGivenAndForgetsThem) {
    Hierarchy hierarchy(facts);
    std::vector<std::string> problems;
    // The same list of problems goes to every call of this test and is not cleared, so each check
    // that it is empty covers all the calls before it.
    hierarchy.addRootPage(rootAt, page({points(root), pageEntry(a, 80000), points(b)}), problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_TRUE(hierarchy.find(a));
    EXPECT_EQ(hierarchy.find(a)->kind, Kind::Page);
    EXPECT_EQ(hierarchy.find(a)->pageState, Hierarchy::PageState::NotRead);
    EXPECT_FALSE(hierarchy.find(a0)) << "a page not read has no nodes yet";

    // The page of a: its own entry, a child, and a page further down.
    hierarchy.addPage(a, page({points(a, 3000, 7), points(a0), pageEntry(a1, 70000, 32)}),
                      problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(hierarchy.find(a)->kind, Kind::Points);
    EXPECT_EQ(hierarchy.find(a)->pointCount, 7u);
    // The root page listed this node first, but its own page now describes it, so the page it
    // belongs to is itself.
    EXPECT_EQ(hierarchy.find(a)->page, a);
    EXPECT_EQ(hierarchy.find(a1)->kind, Kind::Page);
    // Node 3-2-0-0 halves to 2-1-0-0, so it lies in a1. The page says nothing of a1 itself, which
    // is no problem but leaves that node without points.
    hierarchy.addPage(a1, page({points({3, 2, 0, 0})}), problems);
    EXPECT_EQ(hierarchy.find(a1)->kind, Kind::Empty) << "a page without its own node's entry";
    EXPECT_EQ(hierarchy.parentPage(a1), a);
    EXPECT_GT(hierarchy.pageBytes(a), 0u);

    // Forgetting a forgets the page read through it too; a is a page not read again.
    const std::vector<NodeKey> dropped = hierarchy.dropPage(a);
    // The order counts: the page further down comes before the one it was read through.
    EXPECT_EQ(dropped, (std::vector<NodeKey>{a1, a}));
    EXPECT_EQ(hierarchy.find(a)->kind, Kind::Page);
    EXPECT_EQ(hierarchy.find(a)->pageState, Hierarchy::PageState::NotRead);
    EXPECT_FALSE(hierarchy.find(a0));
    EXPECT_FALSE(hierarchy.find({3, 2, 0, 0}));
    // What the root page listed: the root, a and b.
    EXPECT_EQ(hierarchy.nodeCount(), 3u);

    // ... and read again as the first time, its pages no longer counted as a cycle.
    hierarchy.addPage(a, page({points(a, 3000, 7), pageEntry(a1, 70000, 32)}), problems);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(hierarchy.find(a1)->kind, Kind::Page);
    EXPECT_TRUE(hierarchy.dropPage(root).empty()) << "the root page stays";
}

TEST(CopcHierarchy, LeavesOutEachBadEntryWithALineNamingItsNode) {
    // Each case breaks one rule. For example, level 2 has places 0 to 3 along an axis, so 2-4-0-0
    // is no node; 2-2-0-0 is one, but halves to 1-1-0-0, which is b and not a; and a page of 32
    // bytes at 99990 ends at 100022, past the file's 100000.
    struct Case {
        const char* name;
        std::vector<Entry> rootPage, pageOfA; // the page of a (at 80000) when not empty
        std::string problem;
    } cases[] = {
        {"page of the root listed again",
         {pageEntry(a, rootAt)},
         {},
         "node 1-0-0-0: its page at byte 90000 is also the page of node 0-0-0-0: the pages form a "
         "cycle"},
        {"page pointing to itself",
         {pageEntry(a, 80000)},
         {pageEntry(a, 80000)},
         "node 1-0-0-0: its page points to itself"},
        {"pages pointing to each other",
         {pageEntry(a, 80000)},
         {points(a), pageEntry(a0, 80000)},
         "node 2-0-0-0: its page at byte 80000 is also the page of node 1-0-0-0: the pages form a "
         "cycle"},
        {"page beyond the end",
         {pageEntry(a, 99990, 32)},
         {},
         "node 1-0-0-0: its page at bytes 99990 to 100022 lies beyond the end of the file (100000 "
         "bytes)"},
        {"page of part of an entry",
         {pageEntry(a, 80000, 40)},
         {},
         "node 1-0-0-0: a page of 40 bytes, not a whole number of 32-byte entries"},
        {"points before the point data",
         {points(a, 500)},
         {},
         "node 1-0-0-0: its points at bytes 500 to 600 lie outside the point data (bytes 1000 to "
         "100000)"},
        {"points beyond the end",
         {points(a, 99950)},
         {},
         "node 1-0-0-0: its points at bytes 99950 to 100050 lie outside the point data (bytes 1000 "
         "to 100000)"},
        {"more points than bytes can hold",
         {points(a, 2000, 6401)},
         {},
         "node 1-0-0-0: 6401 points cannot fit in 100 bytes"},
        {"more points than the file",
         {{a, 2000, 50000, 2000000}},
         {},
         "node 1-0-0-0: 2000000 points, more than the file's 1000000"},
        {"points in no bytes", {{a, 2000, 0, 5}}, {}, "node 1-0-0-0: 5 points in 0 bytes"},
        {"a count below -1", {{a, 2000, 100, -7}}, {}, "node 1-0-0-0: a point count of -7"},
        {"a negative level",
         {points({-1, 0, 0, 0})},
         {},
         "node -1-0-0-0: the key is not a node of an octree"},
        {"a place beyond its level",
         {points({2, 4, 0, 0})},
         {},
         "node 2-4-0-0: the key is not a node of an octree"},
        {"a level too deep",
         {points({31, 0, 0, 0})},
         {},
         "node 31-0-0-0: the key is not a node of an octree"},
        {"listed twice",
         {points(a), points(a, 3000)},
         {},
         "node 1-0-0-0: listed more than once; only the first is kept"},
        {"outside its page",
         {pageEntry(a, 80000)},
         {points(a), points({2, 2, 0, 0})},
         "node 2-2-0-0: lies outside node 1-0-0-0, whose page lists it"},
    };
    for (const Case& c : cases) {
        Hierarchy hierarchy(facts);
        std::vector<std::string> problems;
        // A good root entry comes first in every case, to show below that a bad entry does not
        // take its neighbours with it.
        std::vector<Entry> rootPage{points(root)};
        rootPage.insert(rootPage.end(), c.rootPage.begin(), c.rootPage.end());
        hierarchy.addRootPage(rootAt, page(rootPage), problems);
        // Some cases have a itself left out or listed as points, so its page is given only if the
        // root page left it waiting as one.
        if (!c.pageOfA.empty() && hierarchy.find(a) && hierarchy.find(a)->kind == Kind::Page)
            hierarchy.addPage(a, page(c.pageOfA), problems);
        // Exactly one line: a bad entry must not be reported twice or cause further complaints.
        // Being an assertion, it also guards the access to the first problem.
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_EQ(problems[0], c.problem) << c.name;
        EXPECT_TRUE(hierarchy.find(root)) << c.name << ": the rest stays";
    }
}

TEST(CopcHierarchy, ReadsEntriesAsStoredAndIgnoresAPartEntry) {
    // All eight bytes of the offset differ, so a swapped or shortened read would show.
    std::vector<uint8_t> bytes = page({{{3, 1, 2, 3}, 0x0102030405060708ull, 77, -1}});
    // One byte short of a second entry: 32 + 31 = 63 bytes hold one whole entry, and the rest must
    // be neither read as an entry nor run past.
    bytes.resize(bytes.size() + 31, 0xff);
    const std::vector<Entry> entries = pointcloud::copc::readEntries(bytes.data(), bytes.size());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, (NodeKey{3, 1, 2, 3}));
    EXPECT_EQ(entries[0].offset, 0x0102030405060708ull);
    EXPECT_EQ(entries[0].byteSize, 77);
    EXPECT_EQ(entries[0].pointCount, -1);
}
