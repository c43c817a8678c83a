// The options that say how point-cloud files are read and prepared, shared by every program
// that reads them: one parser, one help text.
#pragma once

#include "pointcloud/processing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

// How clouds are framed for the viewer's camera: together, each on its own, or not at all; by
// default together unless they lie too far apart for their size to share a frame.
enum class FrameMode { Auto, Joint, Each, None };

struct ReadingOptions {
    uint64_t maxPoints = 0; // keep at most this many points of each cloud; 0: all
    FrameMode frame = FrameMode::Auto;
    bool bUpGiven = false; // without it, y is up, and z for LAS files
    Axis up = Axis::Y;
    bool bColor = false; // one colour for clouds without colours of their own
    float color[3] = {1, 1, 1};
    std::string colorBy;      // empty: the files' colours; "height" or a field: a ramp over it
    bool bMergeScans = false; // an E57 file's scans as one cloud, not a cloud a scan
};

// The help lines of the reading options, as both programs' usage texts show them.
extern const char* const readingOptionsHelp;

enum class OptionMatch {
    Other, // not a reading option
    Taken, // read, with its value, into the options
    Bad,   // a reading option with a missing or wrong value; `problem` says what it needs
};

// A whole number greater than 0, written in decimal digits alone.
bool parseCount(const std::string& text, uint64_t& count);

// Reads the reading option at args[i], if it is one; a value that follows it is taken too, and
// `i` then points at that value.
OptionMatch parseReadingOption(const std::vector<std::string>& args, size_t& i,
                               ReadingOptions& options, std::string& problem);

} // namespace pointcloud
