// An E57 file's pages, read through a byte source: 1,024 bytes each, 1,020 bytes of data and
// their CRC-32C. Offsets are logical (counting data bytes only) unless they say physical.
#pragma once

#include "base/byteSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pointcloud::e57 {

class PagedFile {
public:
    static constexpr uint64_t pageSize = 1024;
    static constexpr uint64_t pageData = 1020;

    // Raises ReadError when the source is not a whole number of pages. Without `bCheckCrc` no
    // checksum is looked at.
    PagedFile(base::ByteSource& source, bool bCheckCrc);

    uint64_t physicalSize() const { return source_.size(); }
    uint64_t logicalSize() const { return pageCount_ * pageData; }

    static uint64_t physicalOf(uint64_t logical) {
        return logical / pageData * pageSize + logical % pageData;
    }
    // The logical offset of a physical one that the file gives for `what`; raises ReadError
    // when it lies in a checksum or past the end.
    uint64_t logicalOf(uint64_t physical, const std::string& what) const;

    // Copies `length` logical bytes from `logical` to `out`, checking each page the first time
    // any of it is read; raises ReadError on a range past the end, a failed read or a wrong
    // checksum. Safe to call from several threads at once.
    void read(uint64_t logical, uint64_t length, uint8_t* out) const;
    // Checks the pages of a logical range that no read has checked yet.
    void check(uint64_t logical, uint64_t length) const;

    uint64_t pagesChecked() const { return pagesChecked_.load(); }

private:
    void readPages(uint64_t first, uint64_t last, std::vector<uint8_t>& pages) const;
    void checkPage(uint64_t page, const uint8_t* bytes) const;
    void checkRange(uint64_t logical, uint64_t length) const;

    base::ByteSource& source_;
    bool bCheckCrc_;
    uint64_t pageCount_;
    std::unique_ptr<std::atomic<bool>[]> checked_; // one flag a page
    mutable std::atomic<uint64_t> pagesChecked_{0};
};

} // namespace pointcloud::e57
