// An airborne-like scan for the benchmarks, the same on every run: scan lines across flight
// strips over rolling terrain with buildings and trees (up to three returns a pulse), with GPS
// time, intensity, classification, scan angle and colour.
#pragma once

#include <cstdint>
#include <functional>

struct ScanSample {
    double x, y, z, time;
    unsigned returnNumber, returns, classification;
    uint16_t intensity, red, green, blue, pointSource;
    int scanAngle;                    // degrees
    bool bForward, bEdgeOfFlightLine; // the scan line's direction; a line's first or last pulse
};

// Flies strips 300 m wide, 250 m apart, back and forth along y, each of `linesPerStrip` scan
// lines 0.5 m apart of 150 pulses 2 m apart, until `count` samples have been given to `emit`
// (the last pulse's returns complete, so a few more may come).
void flyScan(uint64_t count, int linesPerStrip, const std::function<void(const ScanSample&)>& emit);

// The lines a strip needs for the scan of `count` samples to cover a square.
int squareStripLines(uint64_t count);
