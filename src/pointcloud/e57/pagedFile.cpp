// Reading an E57 file's logical bytes page by page, each page's checksum checked once.
#include "pointcloud/e57/pagedFile.h"

#include "pointcloud/e57/crc32c.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pointcloud::e57 {
namespace {

// Turns logical offsets, which count data bytes only, into whole-page reads from the byte source,
// and copies the data out with the checksums left behind. Both read and check first test the
// range, then go through readPages, which hands each page not yet marked in checked_ to checkPage.
// That flag array is the state shared between calls: once a page has matched its checksum, later
// reads skip the comparison. Failures leave as ReadError, carrying the physical byte for the
// message.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
    return text;
}

} // namespace

PagedFile::PagedFile(base::ByteSource& source, bool bCheckCrc)
    : source_(source), bCheckCrc_(bCheckCrc), pageCount_(source.size() / pageSize) {
    if (source.size() == 0 || source.size() % pageSize != 0)
        throw ReadError("", "the file is " + std::to_string(source.size()) +
                                " bytes long, not a whole number of 1024-byte pages");
    // The flags need the explicit loop below, since array new alone need not give them a value.
    // With checksums off they start as true, so readPages never calls checkPage.
    checked_.reset(new std::atomic<bool>[pageCount_]);
    for (uint64_t i = 0; i < pageCount_; ++i) checked_[i] = !bCheckCrc;
}

uint64_t PagedFile::logicalOf(uint64_t physical, const std::string& what) const {
    if (physical >= physicalSize())
        throw ReadError::atByte(physical, what + " lies past the end of the file (" +
                                              std::to_string(physicalSize()) + " bytes)");
    if (physical % pageSize >= pageData)
        throw ReadError::atByte(physical, what + " points into a page's checksum");
    // Physical 2058 is byte 10 of page 2, so it becomes 2 * 1020 + 10 = 2050.
    return physical / pageSize * pageData + physical % pageSize;
}

// Takes both page numbers inclusively. The buffer keeps the checksums, so pages in it lie 1024
// bytes apart, not 1020.
void PagedFile::readPages(uint64_t first, uint64_t last, std::vector<uint8_t>& pages) const {
    std::string error;
    if (!base::readRange(source_, first * pageSize, (last - first + 1) * pageSize, pages, error))
        throw ReadError::atByte(first * pageSize, "cannot read the file: " + error);
    for (uint64_t page = first; page <= last; ++page)
        if (!checked_[page].load(std::memory_order_relaxed))
            checkPage(page, pages.data() + (page - first) * pageSize);
}

void PagedFile::checkPage(uint64_t page, const uint8_t* bytes) const {
    const uint32_t computed = crc32c(bytes, pageData);
    // The checksum is stored most significant byte first.
    const uint32_t stored = uint32_t(bytes[pageData]) << 24 | uint32_t(bytes[pageData + 1]) << 16 |
                            uint32_t(bytes[pageData + 2]) << 8 | bytes[pageData + 3];
    if (stored != computed)
        throw ReadError::atByte(page * pageSize + pageData,
                                "page " + std::to_string(page) + " is damaged: its CRC-32C is " +
                                    hex(stored) + ", its data's is " + hex(computed));
    // Set only after a match, so a damaged page raises again on every later read. Relaxed order is
    // enough because the flag publishes no other data: each caller has its own copy of the bytes.
    checked_[page].store(true, std::memory_order_relaxed);
    ++pagesChecked_;
}

void PagedFile::checkRange(uint64_t logical, uint64_t length) const {
    // Comparing with the space left, rather than with logical + length, keeps a huge length from
    // wrapping round and passing.
    if (logical > logicalSize() || length > logicalSize() - logical)
        throw ReadError::atByte(physicalOf(logical), std::to_string(length) +
                                                         " bytes from here lie past the end of "
                                                         "the file");
}

void PagedFile::read(uint64_t logical, uint64_t length, uint8_t* out) const {
    checkRange(logical, length);
    // Without this, length - 1 below would wrap for an empty range at offset 0.
    if (length == 0) return;
    const uint64_t first = logical / pageData, last = (logical + length - 1) / pageData;
    std::vector<uint8_t> pages;
    readPages(first, last, pages);
    for (uint64_t at = logical; at < logical + length;) {
        const uint64_t page = at / pageData, inPage = at % pageData;
        // Copies up to the page's end or the range's. Ten bytes from logical 1015 take 5 from page
        // 0, then 5 from the start of page 1.
        const uint64_t n = std::min(pageData - inPage, logical + length - at);
        std::memcpy(out + (at - logical), pages.data() + (page - first) * pageSize + inPage,
                    size_t(n));
        at += n;
    }
}

void PagedFile::check(uint64_t logical, uint64_t length) const {
    checkRange(logical, length);
    if (length == 0 || !bCheckCrc_) return;
    const uint64_t first = logical / pageData, last = (logical + length - 1) / pageData;
    std::vector<uint8_t> pages;
    for (uint64_t page = first; page <= last; ++page) {
        if (checked_[page].load(std::memory_order_relaxed)) continue;
        // Neighbouring unchecked pages are read in one go. For pages 3 to 7 with 5 already
        // checked, this reads 3 to 4, then 6 to 7.
        uint64_t end = page;
        while (end < last && !checked_[end + 1].load(std::memory_order_relaxed)) ++end;
        readPages(page, end, pages);
        page = end;
    }
}

} // namespace pointcloud::e57
