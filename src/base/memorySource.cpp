// Bytes in memory, read as a source is read: ranges beyond the end fail, cancelled ranges are
// left unread, and what was read is counted.
#include "base/memorySource.h"

namespace base {
namespace {

class MemorySource : public RangeByRangeSource {
public:
    MemorySource(std::string name, std::vector<uint8_t> owned)
        : name_(std::move(name)), owned_(std::move(owned)), data_(owned_.data()),
          size_(owned_.size()) {}
    MemorySource(std::string name, const uint8_t* data, size_t size)
        : name_(std::move(name)), data_(data), size_(size) {}

    const std::string& name() const override { return name_; }
    uint64_t size() const override { return size_; }

private:
    bool fill(RangeRead& range) override {
        const uint8_t* begin = data_ + range.offset;
        range.bytes.assign(begin, begin + range.length);
        countRead();
        countBytes(range.length);
        return true;
    }

    std::string name_;
    std::vector<uint8_t> owned_; // empty when the bytes are owned elsewhere
    const uint8_t* data_;
    size_t size_;
};

} // namespace

std::unique_ptr<ByteSource> openMemorySource(std::string name, std::vector<uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(name), std::move(bytes));
}

std::unique_ptr<ByteSource> openMemorySource(std::string name, const void* data, size_t size) {
    return std::make_unique<MemorySource>(std::move(name), static_cast<const uint8_t*>(data), size);
}

} // namespace base
