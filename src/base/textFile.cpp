// Whole-file text reading and writing for shader sources.
#include "base/textFile.h"

#include "base/wholeFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns each CR LF into LF in place, as a text-mode read does; returns the new length.
size_t joinLineEnds(char* text, size_t length) {
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        if (text[in] == '\r' && in + 1 < length && text[in + 1] == '\n') continue;
        text[out++] = text[in];
    }
    return out;
}

} // namespace

char* textFileRead(const char* path) {
    std::string bytes, error;
    if (!path || !base::readWholeFile(path, bytes, error) || bytes.empty()) return nullptr;
    char* content = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!content) return nullptr;
    std::memcpy(content, bytes.data(), bytes.size());
    content[joinLineEnds(content, bytes.size())] = '\0';
    return content;
}

int textFileWrite(const char* path, const char* text) {
    if (!path || !text) return 0;
    FILE* file = std::fopen(path, "w");
    if (!file) return 0;
    size_t length = std::strlen(text);
    int result = std::fwrite(text, 1, length, file) == length ? 1 : 0;
    if (std::fclose(file) != 0) result = 0;
    return result;
}
