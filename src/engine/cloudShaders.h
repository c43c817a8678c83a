// The particle program of clouds opened in the viewer: sprites sized to the points' spacing, an
// opaque core with a soft rim so that a surface looks closed, and colours by the colour scheme
// from the attributes each particle carries.
#pragma once

#include <string>

// The vertex shader: sprites `spriteWidth` scene units wide at their depth (at least
// `minimumPixels` and at most 24 pixels), coloured by the scheme, points of hidden classes left
// out.
std::string cloudSpriteVertexShader(double spriteWidth, double minimumPixels);
const char* cloudSpriteFragmentShader();
