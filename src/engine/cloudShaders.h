// The particle program of clouds opened in the viewer: sprites sized to the points' spacing, an
// opaque core with a soft rim so that a surface looks closed, and colours by the colour scheme
// from the attributes each particle carries.
#pragma once

#include <string>

// Sprites are never narrower than this many pixels, so that a cloud whose points lie closer than
// a pixel apart on screen still closes its surface: clouds read whole and streamed alike.
constexpr double kMinimumSpritePixels = 1.5;

// The vertex shader: sprites `spriteWidth` scene units wide at their depth (at least
// `minimumPixels` and at most 24 pixels), coloured by the scheme, points of hidden classes left
// out.
std::string cloudSpriteVertexShader(double spriteWidth, double minimumPixels);
const char* cloudSpriteFragmentShader();
