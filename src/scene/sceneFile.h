// A scene file mapped into memory as one NUL-terminated text, whose pages can be handed back
// once read, so that reading a file of any size keeps little of it resident.
#pragma once

#include "scene/parser.h"

#include <cstddef>
#include <string>
#include <vector>

namespace scene {

// Guards a read-only file mapping against the file shrinking while it is read: pages past the
// file's new end then read as zero bytes instead of raising SIGBUS. Up to eight mappings at a
// time; false when no more can be guarded.
bool guardMapping(char* begin, size_t length);
void unguardMapping(char* begin);
// Whether a guarded mapping has lost pages to its file shrinking.
bool mappingShrank(const char* begin);

class SceneFile {
public:
    SceneFile() = default;
    ~SceneFile();
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;

    // Maps the file read-only. Fails, with the error TinyXML gives, when it cannot be opened or
    // read (folders and other non-regular files included) or is empty.
    bool open(const std::string& path, ParseError* error);
    // Copies a document held in memory instead (tests, fuzzing).
    void assign(const char* data, size_t size);

    // The file's bytes followed by at least four NUL bytes.
    const char* text() const { return text_; }
    size_t size() const { return size_; }
    // Hands back the whole pages before `p`; touched again, they are read from the file again.
    void releaseBefore(const char* p);
    // Whether the file shrank while it was read: the missing part then reads as NUL bytes.
    bool shrank() const;

private:
    void unmap();

    const char* text_ = nullptr;
    size_t size_ = 0;
    char* map_ = nullptr;
    size_t mapLength_ = 0;
    size_t released_ = 0;
    std::vector<char> copy_;
};

} // namespace scene
