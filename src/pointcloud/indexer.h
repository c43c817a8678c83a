// Builds the COPC indexes of large plain files on a thread of its own, one file after another
// (the COPC writer takes every core), saying how far it is on standard output ("indexing
// scan.las: 42 %"). Each index is written through a temporary file and appears at its path only
// when complete; the main thread asks which are done.
#pragma once

#include "pointcloud/indexedFiles.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pointcloud {

class Indexer {
public:
    struct Done {
        size_t job = 0; // among the jobs given
        bool bBuilt = false;
        std::string problem; // why not, naming the file
    };

    explicit Indexer(std::vector<IndexJob> jobs);
    // Waits for the index being written: an Indexer goes only once its work is done.
    ~Indexer();
    Indexer(const Indexer&) = delete;
    Indexer& operator=(const Indexer&) = delete;

    const std::vector<IndexJob>& jobs() const { return jobs_; }
    // The jobs finished since the last call.
    std::vector<Done> takeDone();
    // Whether some job has not been taken by takeDone() yet.
    bool pending() const;

private:
    void run();
    bool build(const IndexJob& job, std::string& problem);
    static void report(double fraction, void* context);

    std::vector<IndexJob> jobs_;
    mutable std::mutex mutex_;
    std::vector<Done> done_;
    size_t taken_ = 0;
    const IndexJob* current_ = nullptr;
    int percentShown_ = -1;
    std::thread thread_;
};

} // namespace pointcloud
