// A scene file as one NUL-terminated text: mapped, with pages handed back once read, so that
// reading a file of any size keeps little of it resident.
#pragma once

#include "base/mappedFile.h"
#include "scene/parser.h"

#include <cstddef>
#include <string>
#include <vector>

namespace scene {

class SceneFile {
public:
    // Maps the file read-only. Fails, with the error TinyXML gives, when it cannot be opened or
    // read (folders and other non-regular files included) or is empty.
    bool open(const std::string& path, ParseError* error);
    // Copies a document held in memory instead (tests, fuzzing).
    void assign(const char* data, size_t size);

    // The file's bytes followed by at least four NUL bytes.
    const char* text() const { return text_; }
    size_t size() const { return size_; }
    // Hands back the whole pages before `p`; touched again, they are read from the file again.
    void releaseBefore(const char* p) { file_.releaseBefore(p); }
    // Whether the file shrank while it was read: the missing part then reads as NUL bytes.
    bool shrank() const { return file_.shrank(); }

private:
    const char* text_ = nullptr;
    size_t size_ = 0;
    base::MappedFile file_;
    std::vector<char> copy_;
};

} // namespace scene
