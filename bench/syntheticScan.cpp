// The benchmarks' synthetic scan.
#include "syntheticScan.h"

#include <algorithm>
#include <cmath>

namespace {

// A deterministic pseudo-random source, so the scan is the same on every run.
struct Random {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    double next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) / double(1ull << 53);
    }
};

double terrain(double x, double y) {
    return 40 + 12 * std::sin(x / 180) * std::cos(y / 230) + 3 * std::sin((x + 2 * y) / 35);
}

// Buildings stand on a grid of blocks; trees fill some of the rest.
double buildingHeight(double x, double y) {
    const double bx = std::fmod(x + 1e6, 60), by = std::fmod(y + 1e6, 60);
    const bool bBlock = std::fmod(std::floor(x / 60) + std::floor(y / 60) * 3 + 1e6, 5) < 2;
    return bBlock && bx > 10 && bx < 45 && by > 12 && by < 40
               ? 9 + std::fmod(std::floor(x / 60), 3) * 4
               : 0;
}

bool isTree(double x, double y) { return std::sin(x / 13) * std::sin(y / 17) > 0.55; }

uint16_t colourChannel(double v) { return uint16_t(std::min(255.0, std::max(0.0, v))) * 257; }

// Intensity and colour by what the pulse at (x, y) hit, lit by a slow pattern.
void shade(ScanSample& s, double x, double y, Random& random, double roof, bool bTree) {
    const double light = 0.5 + 0.5 * std::sin(x / 40) * std::cos(y / 55);
    s.intensity = uint16_t(roof > 0 ? 900 + 200 * light
                           : bTree  ? 300 + 400 * random.next()
                                    : 500 + 300 * light);
    s.red = colourChannel(roof > 0 ? 170 + 30 * light : bTree ? 50 : 120 + 40 * light);
    s.green = colourChannel(roof > 0 ? 160 + 30 * light
                            : bTree  ? 110 + 30 * light
                                     : 130 + 30 * light);
    s.blue = colourChannel(roof > 0 ? 150 : bTree ? 40 : 90 + 20 * light);
}

// One pulse: the returns it gives over ground, roof or tree.
void pulse(ScanSample base, Random& random, const std::function<void(const ScanSample&)>& emit,
           uint64_t& emitted) {
    const double ground = terrain(base.x, base.y), roof = buildingHeight(base.x, base.y);
    const bool bTree = roof == 0 && isTree(base.x, base.y);
    const unsigned returns = bTree ? 1 + unsigned(random.next() * 3) : 1;
    for (unsigned r = 1; r <= returns; ++r) {
        ScanSample s = base;
        s.x = base.x + (random.next() - 0.5) * 0.02;
        s.y = base.y + (random.next() - 0.5) * 0.02;
        s.returnNumber = r;
        s.returns = returns;
        if (roof > 0) {
            s.z = ground + roof + (random.next() - 0.5) * 0.03;
            s.classification = 6;
        } else if (bTree && r < returns) {
            s.z = ground + 4 + 10 * random.next();
            s.classification = 5;
        } else {
            s.z = ground + (random.next() - 0.5) * 0.05;
            s.classification = 2;
        }
        shade(s, base.x, base.y, random, roof, bTree);
        emit(s);
        ++emitted;
    }
}

} // namespace

void flyScan(uint64_t count, int linesPerStrip,
             const std::function<void(const ScanSample&)>& emit) {
    Random random;
    uint64_t emitted = 0;
    double time = 300000;
    for (uint16_t strip = 1; emitted < count; ++strip) {
        const double x0 = (strip - 1) * 250.0;
        for (int line = 0; line < linesPerStrip && emitted < count; ++line) {
            const double y = (strip % 2 ? line : linesPerStrip - 1 - line) * 0.5;
            for (int i = 0; i < 150 && emitted < count; ++i, time += 1e-5) {
                const int k = line % 2 ? 149 - i : i;
                ScanSample s{};
                s.x = x0 + k * 2.0;
                s.y = y;
                s.time = time;
                s.scanAngle = k / 5 - 15;
                s.pointSource = strip;
                s.bForward = line % 2 == 0;
                s.bEdgeOfFlightLine = i == 0 || i == 149;
                pulse(s, random, emit, emitted);
            }
        }
    }
}

// A strip of L lines is 0.5 L m long and holds about 150 L pulses of 1.2 samples; n strips
// are 250 n m wide. Square: 250 n = 0.5 L, so count = 180 L n = 0.36 L^2.
int squareStripLines(uint64_t count) { return std::max(20, int(std::sqrt(double(count) / 0.36))); }
