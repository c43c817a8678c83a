// COPC streaming on the shared folder's COPC file: every node decodes to exactly the records the
// LAZ decoder makes of the whole file, and a stream that sees the whole file settles on all its
// points, coloured by their RGB.
#include "pointcloud/copc/cloudStream.h"

#include "cameraView.h"
#include "pointcloud/laz/lazDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace pointcloud::copc;

const std::string path = std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz";

std::unique_ptr<base::ByteSource> open() {
    std::string error;
    auto source = base::openFileSource(path, error);
    EXPECT_TRUE(source) << error;
    return source;
}

// The file's records as the LAZ decoder gives them, each a string, sorted.
std::vector<std::string> wholeFileRecords(const CopcHead& head) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> records;
    pointcloud::laz::decodeLaz(file.data(), file.size(), head.laszip, head.las.pointOffset,
                               head.las.count, [&](const uint8_t* data, size_t count) {
                                   for (size_t i = 0; i < count; ++i)
                                       records.emplace_back(reinterpret_cast<const char*>(data) +
                                                                i * head.las.recordLength,
                                                            head.las.recordLength);
                               });
    std::sort(records.begin(), records.end());
    return records;
}

} // namespace

TEST(CopcFile, NodesDecodeToTheRecordsOfTheWholeFile) {
    auto source = open();
    ASSERT_TRUE(source);
    NodeFormat format;
    format.head = readCopcHead(*source);
    format.octree = octreeOf(format.head);
    EXPECT_EQ(format.head.las.format, 7u);
    EXPECT_EQ(format.head.las.count, 1065u);
    CloudStream stream(open(), pointcloud::Axis::Z, 64 << 20, 1);
    const Hierarchy& hierarchy = stream.hierarchy();
    EXPECT_EQ(hierarchy.nodeCount(), 65u);
    NodeDecoder decoder(format);
    std::vector<std::string> records;
    for (int level = 0; level < 4; ++level)
        for (int x = 0; x < (1 << level); ++x)
            for (int y = 0; y < (1 << level); ++y)
                for (int z = 0; z < (1 << level); ++z) {
                    const Hierarchy::Node* node = hierarchy.find({level, x, y, z});
                    if (!node || node->kind != Hierarchy::Kind::Points) continue;
                    std::vector<uint8_t> chunk;
                    std::string error;
                    ASSERT_TRUE(
                        base::readRange(*source, node->offset, node->byteSize, chunk, error));
                    const std::vector<uint8_t>& decoded =
                        decoder.decodeRecords({level, x, y, z}, chunk.data(), chunk.size(),
                                              node->pointCount, node->offset);
                    for (size_t at = 0; at < decoded.size(); at += format.head.las.recordLength)
                        records.emplace_back(reinterpret_cast<const char*>(decoded.data()) + at,
                                             format.head.las.recordLength);
                }
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records.size(), 1065u);
    EXPECT_TRUE(records == wholeFileRecords(format.head));
}

TEST(CopcFile, SettlesOnEveryPointWithItsColour) {
    CloudStream stream(open(), pointcloud::Axis::Z, 64 << 20);
    EXPECT_EQ(stream.coloring().kind, PointColoring::Rgb);
    const Octree& octree = stream.octree();
    // From above the middle of the points, far enough to see them all, refined to the leaves.
    const double centre[3] = {(octree.data.min[0] + octree.data.max[0]) / 2,
                              (octree.data.min[1] + octree.data.max[1]) / 2,
                              (octree.data.min[2] + octree.data.max[2]) / 2};
    const double eye[3] = {centre[0], centre[1] - 1, centre[2] + 2000};
    StreamFrame frame;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        stream.frame(viewFrom(eye, centre, 10000), {0.01}, frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!frame.bSettled && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(frame.bSettled);
    EXPECT_EQ(frame.points, 1065u);
    EXPECT_EQ(frame.nodes.size(), 65u);
    EXPECT_TRUE(stream.takeProblems().empty());
    // Every point's colour is its RGB scaled to bytes; the file's colours are 16-bit.
    size_t coloured = 0;
    for (const auto& node : frame.nodes)
        for (const PointVertex& v : node->vertices)
            coloured += v.color[0] || v.color[1] || v.color[2];
    EXPECT_GT(coloured, 1000u);
    // Nothing was read twice: the head, the root page, and each node once.
    EXPECT_LE(stream.stats().bytesRead, 65536u + 2080u + 31544u);
}
