// Writing files atomically: through a temporary file beside the target, renamed over it only
// when everything was written, so that a failure never leaves a half-written file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace base {

// A file written piece by piece through a temporary file beside `path`: commit renames it
// over `path` once everything reached the disk; after a failed write, a failed commit or
// without a commit (the object destroyed first) `path` is unchanged and no temporary file
// remains.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; on failure says why in `error`.
    bool open(const std::string& path, std::string& error);
    FILE* file() const { return file_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Appends bytes; false once any write failed (commit then says why).
    bool write(const void* bytes, size_t size);
    // Marks the file as failed with the reason `errorNumber` (an errno value).
    void fail(int errorNumber);
    bool failed() const { return errorNumber_ != 0; }

    // Flushes, syncs, closes and renames; on failure removes the temporary file and says why
    // in `error`: "PATH: cannot write WHAT: reason".
    bool commit(const char* what, std::string& error);
    // Closes and removes the temporary file; `path` stays as it was.
    void discard();

private:
    std::string path_, temporary_;
    FILE* file_ = nullptr;
    int errorNumber_ = 0;
};

// Writes a file through `write` into a temporary file beside `path`, renamed over `path` only
// when `write` succeeded and everything reached the disk; otherwise `path` is unchanged, no
// temporary file remains and `error` says why ("PATH: cannot write WHAT: reason").
bool writeAtomically(const std::string& path, const char* what,
                     const std::function<bool(FILE*)>& write, std::string& error);

// Writes `bytes` to `path` the same way.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

} // namespace base
