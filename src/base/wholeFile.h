// Reading a whole file into memory.
#pragma once

#include <string>

namespace base {

// Reads the regular file `path` whole into `bytes`. On failure returns false and says why in
// `error` ("cannot open: ...", "cannot read: not a regular file", "cannot read: ...").
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);

} // namespace base
