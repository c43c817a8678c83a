// The benchmarks' scanned surface: an upright relief sampled on a jittered grid, written as PLY
// and imported into a scene folder; and how much of its outline a picture covers, from its
// triangle mesh, framed as the import framed it.
#pragma once

#include "engine/gl.h"

#include <string>
#include <vector>

// The scene folder of a surface of side x side points, imported once by vellumin-import at
// `importBin` and kept in the cache folder `cache`.
std::string prepareSurfaceFolder(const std::string& cache, int side, const std::string& importBin);

// The pixels of a 1024 x 768 window inside the surface's outline, seen by the renderer's
// camera: drawn as its grid's triangles, framed as its folder's framing file says, and eroded
// by a pixel. Clears the window's back buffer.
std::vector<bool> surfaceOutline(const std::string& folder, int side);

// The window's 1024 x 768 pixels, RGB, rows bottom up, from `buffer` (GL_BACK or GL_FRONT).
std::vector<unsigned char> readWindow(GLenum buffer);

// The share of the outline's pixels whose brightest channel reaches `threshold` (of 255).
double coverage(const std::vector<unsigned char>& pixels, const std::vector<bool>& inside,
                int threshold);
