// What the colour scheme shows, worked out from the visible clouds and drawn in the overlay: the
// modes they offer, the ramp's range over their points (the 2nd to the 98th percentile), and
// the legend: a bar with the range for a ramp, the classes present with their counts, the
// return numbers.
#pragma once

#include "engine/colorScheme.h"

#include <cstdint>
#include <map>
#include <vector>

class ParticleSystem;
class StreamedCloud;

class Legend {
public:
    // Looks at the clouds again when what they hold, or the mode, has changed since the last
    // look (streamed clouds at most once a second, at `now` milliseconds), and sets the scheme's
    // range.
    void update(ColorScheme& scheme, const std::vector<ParticleSystem*>& systems,
                const std::vector<StreamedCloud*>& streams, double now);
    // The next look happens whatever changed.
    void invalidate() { bStale_ = true; }

    // The modes the visible clouds offer, a bit per ColorMode; RGB always.
    unsigned availableModes() const { return available_; }
    // The classes of the visible clouds' points, with their counts.
    const std::map<int, uint64_t>& classCounts() const { return classes_; }

    // Draws the legend in the overlay (pixels, y down) of a window `height` pixels high, at its
    // bottom-left above the measuring texts.
    void draw2D(const ColorScheme& scheme, int height) const;

    // The lowest line the legend uses, above the measurement's lines.
    static constexpr int kBottomMargin = 64;

private:
    struct Signature {
        int mode = -1;
        size_t clouds = 0;
        uint64_t points = 0;
        bool operator==(const Signature& o) const {
            return mode == o.mode && clouds == o.clouds && points == o.points;
        }
    };

    void gather(const ColorScheme& scheme, const std::vector<ParticleSystem*>& systems,
                const std::vector<StreamedCloud*>& streams, std::vector<double>& values);

    bool bStale_ = true;
    Signature seen_;
    double lastLook_ = -1e300;
    unsigned available_ = 1;
    std::map<int, uint64_t> classes_;
    double low_ = 0, high_ = 0; // the ramp's range in the file's units (GPS time: seconds)
};
