// The indexing thread: each file read as it is written and handed to the COPC writer.
#include "pointcloud/indexer.h"

#include "pointcloud/pointFileOutput.h"
#include "pointcloud/sceneWriter.h"

#include <csignal>
#include <cstdio>

namespace pointcloud {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

Indexer::Indexer(std::vector<IndexJob> jobs) : jobs_(std::move(jobs)) {
    thread_ = std::thread([this] { run(); });
}

Indexer::~Indexer() {
    if (thread_.joinable()) thread_.join();
}

void Indexer::run() {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        Done done;
        done.job = i;
        done.bBuilt = build(jobs_[i], done.problem);
        // An interruption meant for the viewer stopped the writing, which has cleaned up after
        // itself: the viewer ends, as the signal asked (by SIGTERM, which a program started in the
        // background does not ignore, as it may SIGINT).
        if (!done.bBuilt && endsWith(done.problem, "interrupted")) std::raise(SIGTERM);
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(done);
    }
}

void Indexer::report(double fraction, void* context) {
    auto* self = static_cast<Indexer*>(context);
    const int percent = int(fraction * 100);
    if (percent <= self->percentShown_) return;
    self->percentShown_ = percent;
    std::printf("indexing %s: %d %%\n",
                self->current_->path.substr(self->current_->path.rfind('/') + 1).c_str(), percent);
    std::fflush(stdout);
}

bool Indexer::build(const IndexJob& job, std::string& problem) {
    current_ = &job;
    percentShown_ = -1;
    report(0, this);
    std::vector<LoadedCloud> items;
    std::string error;
    if (!readClouds({job.path}, ReadingOptions(), false, true, items, error, true)) {
        problem = error;
        return false;
    }
    PointFileSpace space;
    space.temporaryFolder = job.folder;
    space.progress.function = &Indexer::report;
    space.progress.context = this;
    WrittenPoints written;
    if (!writePointFile(job.indexPath, PointFileKind::Copc, space, items, false, written, error)) {
        problem = job.path + ": its index was not built: " + error;
        return false;
    }
    report(1, this);
    return true;
}

std::vector<Indexer::Done> Indexer::takeDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Done> done(done_.begin() + long(taken_), done_.end());
    taken_ = done_.size();
    return done;
}

bool Indexer::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_ < jobs_.size();
}

} // namespace pointcloud
