// What a LAS or LAZ file in memory holds, as the writers' tests check it: a few header fields
// and the point records, decoded by the project's own LAZ decoder. Header-only; link
// vellumin_pointcloud.
#pragma once

#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/laz/lazDecoder.h"
#include "pointcloud/laz/littleEndian.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct LasContent {
    unsigned format = 0; // without the compression bits
    bool bCompressed = false;
    size_t recordLength = 0;
    uint32_t pointOffset = 0, vlrCount = 0;
    uint64_t count = 0;
    std::vector<uint8_t> records; // every record, in file order
};

inline const uint8_t* lasBytes(const std::string& file) {
    return reinterpret_cast<const uint8_t*>(file.data());
}

// Reads a LAS 1.4 header's fields and decodes the records; raises ReadError on damage.
inline LasContent readLasContent(const std::string& file) {
    using namespace pointcloud::laz;
    LasContent content;
    const uint8_t* p = lasBytes(file);
    content.format = p[104] & 0x3f;
    content.bCompressed = (p[104] & 0x80) != 0;
    content.recordLength = load16(p + 105);
    content.pointOffset = load32(p + 96);
    content.vlrCount = load32(p + 100);
    content.count = p[25] == 4 ? load64(p + 247) : load32(p + 107);
    if (!content.bCompressed) {
        const uint8_t* begin = p + content.pointOffset;
        content.records.assign(begin, begin + content.count * content.recordLength);
        return content;
    }
    const LaszipRecord laszip = readLaszipRecord(
        file.data(), file.size(), {load16(p + 94), content.pointOffset, content.vlrCount},
        content.format, content.recordLength);
    decodeLaz(file.data(), file.size(), laszip, content.pointOffset, content.count,
              [&](const uint8_t* records, size_t n) {
                  content.records.insert(content.records.end(), records,
                                         records + n * content.recordLength);
              });
    return content;
}

// The records sorted byte-wise as whole records: two files hold the same points in any order
// when these are equal.
inline std::vector<std::string> sortedRecords(const std::vector<uint8_t>& records, size_t length) {
    std::vector<std::string> sorted;
    for (size_t at = 0; at + length <= records.size(); at += length)
        sorted.emplace_back(reinterpret_cast<const char*>(records.data() + at), length);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}
