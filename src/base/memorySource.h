// Bytes held in memory as a byte source: what the tests and the fuzz targets give a reader in
// place of a file, and what a reader given a mapped file reads through.
#pragma once

#include "base/byteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base {

// A source that owns its bytes.
std::unique_ptr<ByteSource> openMemorySource(std::string name, std::vector<uint8_t> bytes);

// A source over bytes owned elsewhere (a mapped file, a test's buffer), read in place without a
// copy; the bytes must outlive it.
std::unique_ptr<ByteSource> openMemorySource(std::string name, const void* data, size_t size);

} // namespace base
