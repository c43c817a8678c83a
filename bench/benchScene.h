// Benchmark scenes: N particles in K particle systems, framed for the auto camera, written
// through the particle system's own save.
#pragma once

#include <string>

// Writes the scene file; returns false (with a message on stderr) when it cannot be written.
bool writeBenchScene(const std::string& path, long particles, int systems);

// A working folder for the viewer: the sample's shaders and sprite, and a scene of the given
// size (made once and kept under `cacheDir`). Returns the folder's path.
std::string prepareBenchFolder(const std::string& cacheDir, long particles, int systems);

// Writes a scan-like binary PLY of `count` points: float x y z, float normals, uchar colours,
// as RGB-D fragments have.
void writeBenchPly(const std::string& path, int count);

// Peak and current resident memory of this process in KiB, from /proc/self/status.
long peakResidentKiB();
long residentKiB();
