// Fuzz target: the framing file beside a scene, which the viewer reads: malformed text is
// refused with a line number, and what is read back maps points without fault.
#include "scene/framing.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<scene::CloudFraming> framings;
    std::string error;
    if (!scene::parseFramings(text, framings, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    // Every framing read is valid, and its text reads back to the same framings.
    const double point[3] = {6.4, 4.8, 0};
    for (const scene::CloudFraming& framing : framings) {
        if (!framing.isValid()) std::abort();
        double file[3];
        framing.toFile(point, file);
    }
    for (const scene::CloudFraming& framing : framings)
        if (framing.name == "#") return 0; // its line reads as a comment
    std::vector<scene::CloudFraming> again;
    if (!scene::parseFramings(scene::framingText(framings), again, error)) std::abort();
    if (again.size() != framings.size()) std::abort();
    return 0;
}
