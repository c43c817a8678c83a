// The folder where the viewer keeps the COPC indexes it builds of large plain LAS and LAZ
// files: each index named after its file's absolute path, size and modification time, so that a
// changed file is indexed anew; bounded in size, the least recently used indexes dropped first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

// $XDG_CACHE_HOME/vellumin, else $HOME/.cache/vellumin; empty when neither is set.
std::string defaultIndexFolder();

// What names a file's index: its absolute path, its size and its modification time. False with
// the reason when the file cannot be looked at.
struct IndexKey {
    std::string absolutePath;
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    // The index's file name: the file's name (what a person looking in the folder recognises)
    // and a hash of the three, "scan-0123456789abcdef.copc.laz".
    std::string fileName() const;
};
bool indexKeyOf(const std::string& path, IndexKey& key, std::string& error);

class IndexCache {
public:
    IndexCache(std::string folder, uint64_t limitBytes)
        : folder_(std::move(folder)), limitBytes_(limitBytes) {}

    const std::string& folder() const { return folder_; }
    // Creates the folder (and its parents) when missing and checks that files can be made in
    // it; false with the reason.
    bool prepare(std::string& error) const;
    std::string pathOf(const IndexKey& key) const { return folder_ + "/" + key.fileName(); }
    // Whether the index of `key` is there; it is then marked as used now, which keeps it from
    // being dropped before indexes used less recently.
    bool find(const IndexKey& key) const;
    // Drops the least recently used indexes until one of `bytes` more fits the limit; false
    // with the reason when it cannot fit (larger than the limit, or more than the disk has free
    // besides `scratchBytes` for the writing).
    bool makeRoom(uint64_t bytes, uint64_t scratchBytes, std::string& error) const;
    // The indexes in the folder, the least recently used first.
    std::vector<std::string> indexes() const;

private:
    std::string folder_;
    uint64_t limitBytes_;
};

} // namespace pointcloud
