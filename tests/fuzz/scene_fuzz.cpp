// Differential fuzzing of the scene reader: arbitrary bytes read by the streaming reader and by
// TinyXML must give the same outline, particles and error; any difference or crash stops it.
#include "sceneTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string difference = differenceBetweenReaders(bytes);
    if (!difference.empty()) {
        std::fprintf(stderr, "the readers differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
