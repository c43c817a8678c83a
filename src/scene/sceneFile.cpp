// Scene files as NUL-terminated texts: a zero-padded mapping of the file, or a copy of a
// document held in memory.
#include "scene/sceneFile.h"

namespace scene {
namespace {

void setError(ParseError* error, ParseErrorId id) {
    error->id = id;
    error->description = errorDescription(id);
    error->row = error->column = 0;
}

} // namespace

bool SceneFile::open(const std::string& path, ParseError* error) {
    copy_.clear();
    text_ = nullptr;
    size_ = 0;
    std::string reason;
    if (!file_.open(path, reason, true)) {
        setError(error, ErrorOpeningFile);
        return false;
    }
    if (file_.size() == 0) {
        setError(error, ErrorDocumentEmpty);
        return false;
    }
    text_ = file_.data();
    size_ = file_.size();
    return true;
}

void SceneFile::assign(const char* data, size_t size) {
    file_.close();
    copy_.assign(data, data + size);
    copy_.resize(size + 4, '\0');
    text_ = copy_.data();
    size_ = size;
}

} // namespace scene
