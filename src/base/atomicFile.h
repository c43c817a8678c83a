// Writing files atomically: through a temporary file beside the target, renamed over it only
// when everything was written, so that a failure never leaves a half-written file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace base {

// Writes a file through `write` into a temporary file beside `path`, renamed over `path` only
// when `write` succeeded and everything reached the disk; otherwise `path` is unchanged, no
// temporary file remains and `error` says why ("PATH: cannot write WHAT: reason").
bool writeAtomically(const std::string& path, const char* what,
                     const std::function<bool(FILE*)>& write, std::string& error);

// Writes `bytes` to `path` the same way.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

} // namespace base
