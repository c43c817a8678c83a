// Replacements of the global operator new and delete that note the largest request and the
// bytes held; every form is replaced, so that each new meets its own delete. Each block carries
// its size in a header before it, so that delete knows what it gives back.
#include "allocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> largestRequest{0};
std::atomic<size_t> held{0}, peakHeld{0};

// A header as large as the strictest fundamental alignment, so that blocks stay aligned.
constexpr size_t headerSize = alignof(std::max_align_t);

void raise(std::atomic<size_t>& most, size_t value) {
    size_t seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {}
}

void* allocate(size_t size) noexcept {
    raise(largestRequest, size);
    char* block = static_cast<char*>(std::malloc(headerSize + size));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    raise(peakHeld, held += size);
    return block + headerSize;
}

void release(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - headerSize;
    held -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

} // namespace

size_t largestAllocation() { return largestRequest.load(); }

void resetLargestAllocation() { largestRequest = 0; }

size_t peakHeldBytes() { return peakHeld.load(); }

void resetPeakHeldBytes() { peakHeld = held.load(); }

void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
