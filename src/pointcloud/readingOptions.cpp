// The reading options' parser and help.
#include "pointcloud/readingOptions.h"

#include <cstdio>
#include <cstdlib>

namespace pointcloud {

// Turns command-line arguments into ReadingOptions, one option per call of parseReadingOption. The
// caller walks the arguments and passes its index, which moves on by one when an option takes a
// value, so the caller's own step then reaches the next option. Small parsers check each value,
// and a failure comes back as Bad with a sentence for the user. When options set the same field,
// the later one wins.
const char* const readingOptionsHelp =
    "  --max-points N        keep at most N points of each cloud, evenly spread\n"
    "  --frame joint|each|none\n"
    "                        joint: frame all clouds together for the viewer's camera; each:\n"
    "                        frame every cloud on its own, side by side along x in input\n"
    "                        order; none: keep the files' coordinates (default: joint, or each\n"
    "                        when the files lie too far apart for their size to share a frame)\n"
    "  --keep-coordinates    the same as --frame none\n"
    "  --up AXIS             the data's up direction, x, y, z, -x, -y or -z, turned to the\n"
    "                        viewer's up (default y; LAS and E57 files z)\n"
    "  --z-up                the same as --up z\n"
    "  --color-by FIELD      colour every cloud by a ramp over a field's range, blue low to\n"
    "                        red high: height, intensity (LAS, PTS, E57), a named text\n"
    "                        column or an E57 field\n"
    "  --color R,G,B         colour for clouds without colours of their own, each 0-1\n"
    "                        (default: a colour ramp by height, blue low to red high)\n"
    "  --merge-scans         an E57 file's scans as one cloud (default: a cloud a scan, named\n"
    "                        FILE:SCAN)\n";

namespace {

bool parseColor(const std::string& text, float color[3]) {
    double values[3];
    char tail;
    // The extra %c detects trailing text: "1,0,0" converts three items and passes, "1,0,0x"
    // converts four and "1,0" two, so both fail.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &values[0], &values[1], &values[2], &tail) != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        // Written as a negated range so that NaN, which fails both comparisons, is rejected as
        // well. Earlier components may already be stored when a later one fails.
        if (!(values[i] >= 0 && values[i] <= 1)) return false;
        color[i] = float(values[i]);
    }
    return true;
}

// Auto has no spelling here: it remains only while no framing option is given. Unknown text leaves
// the mode unchanged.
bool parseFrame(const std::string& text, FrameMode& frame) {
    if (text == "joint")
        frame = FrameMode::Joint;
    else if (text == "each")
        frame = FrameMode::Each;
    else if (text == "none")
        frame = FrameMode::None;
    else
        return false;
    return true;
}

// What each option with a value needs, in the words of its error.
OptionMatch bad(std::string& problem, const std::string& text) {
    problem = text;
    return OptionMatch::Bad;
}

} // namespace

bool parseCount(const std::string& text, uint64_t& count) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge count, so the
    // first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    count = std::strtoull(text.c_str(), &end, 10);
    // "12k" stops at the k and fails, and "0" fails the second test; count has been overwritten in
    // both cases.
    return *end == '\0' && count > 0;
}

OptionMatch parseReadingOption(const std::vector<std::string>& args, size_t& i,
                               ReadingOptions& options, std::string& problem) {
    // Bound to the element before the index moves, so it still names the option after the
    // increment below.
    const std::string& arg = args[i];
    const bool bHasValue = i + 1 < args.size();
    const std::string value = bHasValue ? args[i + 1] : "";
    if (arg == "--keep-coordinates") {
        options.frame = FrameMode::None;
        return OptionMatch::Taken;
    }
    if (arg == "--merge-scans") {
        options.bMergeScans = true;
        return OptionMatch::Taken;
    }
    if (arg == "--z-up") {
        // Records that the direction was chosen, which the value alone cannot show when the user
        // asks for y, the default.
        options.bUpGiven = true;
        options.up = Axis::Z;
        return OptionMatch::Taken;
    }
    // Has to come before the index moves, so that an argument belonging to another parser is left
    // where it is.
    if (arg != "--frame" && arg != "--up" && arg != "--max-points" && arg != "--color" &&
        arg != "--color-by")
        return OptionMatch::Other;
    // The next argument is taken as the value whatever it looks like: "--up --z-up" consumes both
    // and is Bad, because "--z-up" names no axis.
    if (bHasValue) ++i;
    // Tests for a missing value first, then parses; the other options that need a value follow the
    // same pattern, and an option that passes falls through to Taken.
    if (arg == "--frame" && !(bHasValue && parseFrame(value, options.frame)))
        return bad(problem, "--frame needs joint, each or none");
    if (arg == "--up") {
        if (!(bHasValue && parseAxis(value, options.up)))
            return bad(problem, "--up needs one of x, y, z, -x, -y, -z");
        options.bUpGiven = true;
    }
    if (arg == "--max-points" && !(bHasValue && parseCount(value, options.maxPoints)))
        return bad(problem, "--max-points needs a whole number greater than 0");
    if (arg == "--color") {
        if (!(bHasValue && parseColor(value, options.color)))
            return bad(problem, "--color needs R,G,B with each value from 0 to 1");
        options.bColor = true;
    }
    if (arg == "--color-by") {
        options.colorBy = value;
        // Catches both a missing value and an empty argument. Other names are accepted unchecked,
        // as no file's fields are known here.
        if (value.empty())
            return bad(problem, "--color-by needs a field name (height, intensity or a column)");
    }
    return OptionMatch::Taken;
}

} // namespace pointcloud
