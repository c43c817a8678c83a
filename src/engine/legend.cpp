// The legend's figures from the visible clouds' points, and its drawing in the overlay.
#include "engine/legend.h"

#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/streamedCloud.h"
#include "pointcloud/packedAttributes.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The values a mode colours by are gathered from at most about this many points.
constexpr uint64_t kSamples = 200000;

// A mode's value of a point: intensity, elevation or GPS time (seconds).
double valueOf(ColorMode mode, double intensity, double elevation, double gpsTime) {
    return mode == ColorMode::Intensity   ? intensity
           : mode == ColorMode::Elevation ? elevation
                                          : gpsTime;
}

bool isRamp(ColorMode mode) {
    return mode == ColorMode::Intensity || mode == ColorMode::Elevation ||
           mode == ColorMode::GpsTime;
}

unsigned modesOf(const CloudColoring& c) {
    unsigned modes = (1u << int(ColorMode::Rgb)) | (1u << int(ColorMode::Elevation));
    if (c.attributes & pointcloud::kIntensity) modes |= 1u << int(ColorMode::Intensity);
    if (c.attributes & pointcloud::kClassification) modes |= 1u << int(ColorMode::Classification);
    if (c.attributes & pointcloud::kReturns) modes |= 1u << int(ColorMode::ReturnNumber);
    if (c.attributes & pointcloud::kGpsTime) modes |= 1u << int(ColorMode::GpsTime);
    return modes;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

void fillRect(float x, float y, float width, float height) {
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + width, y);
    glVertex2f(x + width, y + height);
    glVertex2f(x, y + height);
    glEnd();
}

// A bar of the ramp from `x`, `y` (its top-left corner), grey for intensity.
void drawRampBar(ColorMode mode, float x, float y, float width, float height) {
    const int steps = 32;
    for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) / steps;
        const std::array<float, 3> rgb = mode == ColorMode::Intensity
                                             ? std::array<float, 3>{float(t), float(t), float(t)}
                                             : rampColour(t);
        glColor3f(rgb[0], rgb[1], rgb[2]);
        fillRect(x + width * float(i) / steps, y, width / steps + 0.5f, height);
    }
}

// A row of the legend: a square of the colour, then the text, its baseline at `y`.
void drawSwatch(const std::array<float, 3>& rgb, const std::string& text, float y) {
    glColor3f(rgb[0], rgb[1], rgb[2]);
    fillRect(10, y - 9, 10, 10);
    Input::drawText(text.c_str(), 26, y);
}

} // namespace

void Legend::gather(const ColorScheme& scheme, const std::vector<ParticleSystem*>& systems,
                    const std::vector<StreamedCloud*>& streams, std::vector<double>& values) {
    const ColorMode mode = scheme.mode();
    uint64_t total = 0;
    for (const ParticleSystem* system : systems)
        if (system->coloring.bByAttributes) total += system->particles.size();
    for (const StreamedCloud* stream : streams)
        for (const StreamedCloud::DrawnNode& node : stream->drawnNodes())
            total += node.points->vertices.size();
    const uint64_t step = std::max<uint64_t>(1, total / kSamples);
    for (const ParticleSystem* system : systems) {
        const CloudColoring& c = system->coloring;
        if (!c.bByAttributes) continue;
        const bool bClasses = c.attributes & pointcloud::kClassification;
        const auto& particles = system->particles;
        for (size_t i = 0; i < particles.size(); ++i) {
            const pointcloud::UnpackedAttributes a = pointcloud::unpackAttributes(particles[i]);
            if (bClasses) ++classes_[a.classification];
            if (bClasses && !scheme.isShown(a.classification)) continue;
            if (i % step || !isRamp(mode)) continue;
            const auto& p = particles[i].location;
            const double elevation = c.elevationMap[0] * p.x + c.elevationMap[1] * p.y +
                                     c.elevationMap[2] * p.z + c.elevationMap[3];
            values.push_back(
                valueOf(mode, a.intensity, elevation, c.gpsLow + a.gpsStep * c.gpsPerStep));
        }
    }
    for (const StreamedCloud* stream : streams) {
        const CloudColoring& c = stream->coloring;
        for (const StreamedCloud::DrawnNode& node : stream->drawnNodes()) {
            const auto& vertices = node.points->vertices;
            for (size_t i = 0; i < vertices.size(); ++i) {
                const auto& v = vertices[i];
                ++classes_[v.classification];
                if (!scheme.isShown(v.classification) || i % step || !isRamp(mode)) continue;
                const double elevation = v.position[2] + node.points->origin[2];
                values.push_back(valueOf(mode, v.intensity, elevation, c.gpsLow + v.gpsTime));
            }
        }
    }
}

void Legend::update(ColorScheme& scheme, const std::vector<ParticleSystem*>& systems,
                    const std::vector<StreamedCloud*>& streams, double now) {
    Signature signature;
    signature.mode = int(scheme.mode());
    signature.clouds = systems.size() + streams.size();
    for (const ParticleSystem* system : systems) signature.points += system->particles.size();
    for (const StreamedCloud* stream : streams) signature.points += stream->pointsDrawn();
    if (!bStale_ && signature == seen_) return;
    // Streamed clouds change as their nodes come: a look a second is enough.
    if (!bStale_ && !streams.empty() && now - lastLook_ < 1000) return;
    bStale_ = false;
    seen_ = signature;
    lastLook_ = now;
    available_ = 1u << int(ColorMode::Rgb);
    for (const ParticleSystem* system : systems)
        if (system->coloring.bByAttributes) available_ |= modesOf(system->coloring);
    for (const StreamedCloud* stream : streams) available_ |= modesOf(stream->coloring);
    classes_.clear();
    std::vector<double> values;
    gather(scheme, systems, streams, values);
    const std::array<double, 2> range = percentileRange(values);
    low_ = range[0];
    high_ = range[1];
    if (scheme.mode() == ColorMode::GpsTime) {
        scheme.gpsEpoch = low_;
        scheme.range = {0, high_ - low_};
    } else {
        scheme.range = {low_, high_};
    }
}

void Legend::draw2D(const ColorScheme& scheme, int height) const {
    const ColorMode mode = scheme.mode();
    if (mode == ColorMode::Rgb || !(available_ & (1u << int(mode)))) return;
    const float bottom = float(height - kBottomMargin);
    if (isRamp(mode)) {
        Input::drawText(colorModeName(mode), 10, bottom - 30);
        drawRampBar(mode, 10, bottom - 24, 200, 12);
        Input::drawText(number(low_).c_str(), 10, bottom);
        const std::string high = number(high_);
        Input::drawText(high.c_str(), 210 - Input::textWidth(high.c_str()), bottom);
        return;
    }
    float y = bottom;
    if (mode == ColorMode::ReturnNumber) {
        for (int n = 5; n >= 1; --n, y -= 14)
            drawSwatch(returnColour(n), n == 5 ? "return 5 and more" : "return " + number(n), y);
        Input::drawText(colorModeName(mode), 10, y);
        return;
    }
    for (auto entry = classes_.rbegin(); entry != classes_.rend(); ++entry, y -= 14) {
        const int code = entry->first;
        const char* name = className(code);
        std::string text = (name ? std::string(name) : "class") + " (" + number(code) +
                           "): " + number(double(entry->second));
        if (!scheme.isShown(code)) text += ", hidden";
        drawSwatch(classColour(code), text, y);
    }
    Input::drawText(colorModeName(mode), 10, y);
}
