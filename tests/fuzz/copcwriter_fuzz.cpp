// Fuzz target: the COPC writer and the readers as a pair. The input's first byte chooses the
// point format (6, 7 or 8), the second the most points a leaf keeps (and, with its top bit, a
// memory limit so small that every point goes through the temporary files), and the rest are the
// point records themselves, any bytes at all (coordinates anywhere, GPS times that are not
// numbers), but for returns beyond their pulse's count. The file written must keep every COPC
// rule, and its nodes decoded must give back exactly the records given, in some order.
#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lasHeader.h"
#include "pointcloud/laz/lazDecoder.h"
#include "pointcloud/writeError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace pointcloud;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// The records as a sorted list of byte strings: a multiset.
std::vector<std::string> sortedRecords(const uint8_t* records, size_t count, size_t length) {
    std::vector<std::string> sorted;
    for (size_t i = 0; i < count; ++i)
        sorted.emplace_back(reinterpret_cast<const char*>(records + i * length), length);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes every record of the file, in file order.
std::vector<uint8_t> decodeAll(const std::string& file, size_t length) {
    const LasHeader header = parseLasHeader(file.data(), file.size());
    const laz::LaszipRecord laszip = laz::readLaszipRecord(
        file.data(), file.size(), {header.headerSize, header.pointOffset, header.recordCount},
        header.format, header.recordLength);
    std::vector<uint8_t> records;
    laz::decodeLaz(file.data(), file.size(), laszip, header.pointOffset, header.count,
                   [&](const uint8_t* batch, size_t count) {
                       records.insert(records.end(), batch, batch + count * length);
                   });
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    LasWriteOptions options;
    options.pointFormat = 6 + data[0] % 3;
    options.threads = 2;
    copc::CopcOptions copcOptions;
    copcOptions.maxLeafPoints = 1 + (data[1] & 0x3f);
    // The writer reserves its memory for points at once: a budget of a few megabytes, or so
    // small that every point is spilled.
    copcOptions.memoryLimit = data[1] & 0x80 ? 256 : size_t(8) << 20;
    const size_t length = record14Length(options.pointFormat), count = (size - 2) / length;
    // No record at all: the writer refuses an empty file ("no points to write"), as it should.
    if (count == 0) return 0;
    // A return beyond its pulse's number of returns breaks a rule of the points given, not of
    // the writer: such pulses get as many returns as the number says.
    std::vector<uint8_t> given(data + 2, data + 2 + count * length);
    for (size_t i = 0; i < count; ++i) {
        uint8_t& returns = given[i * length + record14ReturnsAt];
        if ((returns & 0x0f) > (returns >> 4)) returns = uint8_t((returns & 0x0f) * 0x11);
    }
    const uint8_t* records = given.data();
    const std::string path = "/tmp/vellumin-fuzz-copcwriter-" + std::to_string(getpid());
    const std::string file = path + ".copc.laz";
    copcOptions.temporaryFolder = "/tmp";
    try {
        copc::CopcWriter writer(file, options, copcOptions);
        writer.add(records, count);
        const copc::CopcSummary summary = writer.finish();
        if (summary.points != count) fail("the writer wrote another number of points");
    } catch (const WriteError& error) {
        fail(std::string("the writer failed: ") + error.what());
    }
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(file, error);
    if (!source) fail(error);
    const copc::CopcCheck check = copc::checkCopc(*source);
    if (!check.problems.empty()) fail("a COPC rule is broken: " + check.problems.front());
    const std::string written = fileBytes(file);
    std::remove(file.c_str());
    const std::vector<uint8_t> decoded = decodeAll(written, length);
    if (decoded.size() != count * length) fail("another number of records decoded");
    if (sortedRecords(decoded.data(), count, length) != sortedRecords(records, count, length))
        fail("the records decoded differ from those given");
    return 0;
}
