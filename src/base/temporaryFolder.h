// A folder of temporary files beside a program's output: made with a name of its own, removed
// with everything in it when the object goes away, whether the work succeeded or failed.
#pragma once

#include <atomic>
#include <string>

namespace base {

class TemporaryFolder {
public:
    TemporaryFolder() = default;
    ~TemporaryFolder() { remove(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Makes "PARENT/NAME-PID-XXXXXX", after removing those of processes now gone; on failure
    // says why in `error`.
    bool create(const std::string& parent, const std::string& name, std::string& error);
    bool exists() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // A path in the folder that no other call gave (safe from any thread).
    std::string newPath(const char* stem);

    // Removes the files in the folder and the folder.
    void remove();

private:
    std::string path_;
    std::atomic<unsigned long> next_{0};
};

} // namespace base
