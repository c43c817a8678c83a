// The opened clouds' shaders: a particle's attributes unpacked from the fields a point cloud
// leaves unused (see pointcloud/packedAttributes.h), the colour scheme's functions, the sprite.
#include "engine/cloudShaders.h"

#include "engine/colorScheme.h"

#include <cstdio>

namespace {

const char* const vertexMain =
    "// The window's height in pixels, and how many times wider the point budget draws the\n"
    "// sprites while it draws only part of the points (0, unset, counts as 1).\n"
    "uniform float viewportHeight;\n"
    "uniform float pointScale;\n"
    "// The particle's birth: its intensity and, above 65536, its class.\n"
    "attribute float packedAttributes;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    // The position's w holds the GPS time step and, above 65536, the returns.\n"
    "    float returns = floor(gl_Vertex.w / 65536.0);\n"
    "    float gpsStep = gl_Vertex.w - returns * 65536.0;\n"
    "    float returnNumber = mod(returns, 16.0);\n"
    "    float classification = floor(packedAttributes / 65536.0);\n"
    "    float intensity = packedAttributes - classification * 65536.0;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    if (hiddenByClass(classification))\n"
    "        return;\n"
    "    vec4 eye = gl_ModelViewMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
    "    gl_Position = gl_ProjectionMatrix * eye;\n"
    "    gl_FrontColor = vec4(attributeColor(gl_Color.rgb, intensity, classification,\n"
    "                                        returnNumber, gpsStep, gl_Vertex.xyz),\n"
    "                         gl_Color.a);\n"
    "    // One scene unit at depth d is projection[1][1] / d half-heights of the viewport.\n"
    "    // An orthographic projection (its [3][3] is 1) does not shrink with depth.\n"
    "    float depth = gl_ProjectionMatrix[3][3] > 0.5 ? 1.0 : max(-eye.z, 0.001);\n"
    "    float pixels = width * gl_ProjectionMatrix[1][1] * 0.5 * viewportHeight / depth;\n"
    "    float scale = pointScale > 0.0 ? pointScale : 1.0;\n"
    "    gl_PointSize = clamp(pixels, minimumPixels, 24.0) * scale;\n"
    "}\n";

const char* const fragmentSource =
    "// A round sprite, opaque in its core and soft only at its rim, in the particle's colour.\n"
    "// The faintest of the rim is left out: it would hardly show, but it would write the\n"
    "// depth and so hide the cores of neighbours a little behind it, leaving dim specks that\n"
    "// depend on the order the points are drawn in.\n"
    "void main()\n"
    "{\n"
    "    float r = length(gl_TexCoord[0].st * 2.0 - 1.0);\n"
    "    float alpha = 1.0 - smoothstep(0.7, 1.0, r);\n"
    "    if (alpha < 0.25)\n"
    "        discard;\n"
    "    gl_FragColor = vec4(gl_Color.rgb, gl_Color.a * alpha);\n"
    "}\n";

} // namespace

std::string cloudSpriteVertexShader(double spriteWidth, double minimumPixels) {
    char constants[160];
    std::snprintf(constants, sizeof constants,
                  "// The sprites' width in scene units, and their least in pixels.\n"
                  "const float width = %#.9g;\nconst float minimumPixels = %#.9g;\n",
                  spriteWidth, minimumPixels);
    return std::string(ColorScheme::shaderFunctions()) + constants + vertexMain;
}

const char* cloudSpriteFragmentShader() { return fragmentSource; }
