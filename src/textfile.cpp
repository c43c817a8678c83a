// Whole-file text reading and writing for shader sources.
#include "textfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h> // Required for: fstat(), to refuse folders, whose end offset is bogus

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
    if (!path) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    char* content = nullptr;
    struct stat status;
    bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    if (regular && std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        std::rewind(file);
        if (size > 0) {
            content = static_cast<char*>(std::malloc(size_t(size) + 1));
            if (content) {
                size_t count = std::fread(content, 1, size_t(size), file);
                content[joinLineEnds(content, count)] = '\0';
            }
        }
    }
    std::fclose(file);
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
