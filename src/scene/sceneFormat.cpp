// The default property texts of a particle system.
#include "scene/sceneFormat.h"

namespace scene {

// Builds a fresh list on each call, in which only the NAME text depends on the argument; the name
// goes in unescaped, since Writer::writeActor escapes texts and keeps the order given here.
std::vector<Property> particleSystemProperties(const std::string& name) {
    // Each text needs its type tag and one blank, which the valueText readers compare first:
    // SCALE's "vec3f 1.000000 ..." reads as (1, 1, 1), but under another tag readVector3f would
    // give (0, 0, 0).
    return {
        {"BALPHABLEND", "bool 1"},
        {"BDEPTHTEST", "bool 1"},
        {"BFULLBRIGHT", "bool 0"},
        {"BSHADOW", "bool 0"},
        {"BTEXTURED", "bool 1"},
        {"BUSESHADER", "bool 1"},
        {"BWIREFRAME", "bool 0"},
        {"COLOR", "vec4f 1.000000 1.000000 1.000000 1.000000"},
        {"DRAWTYPE", "int 4"},
        {"FRAGMENTSHADERFILENAME", "string shaders/textureAlpha.frag"},
        {"LOCATION", "vec3f 0.000000 0.000000 0.000000"},
        {"MESH", "string "},
        {"MESHFILENAME", "string "},
        {"NAME", "string " + name},
        {"NEXTKEYFRAME", "int 0"},
        {"ROTATION", "vec3f 0.000000 0.000000 0.000000"},
        {"SCALE", "vec3f 1.000000 1.000000 1.000000"},
        {"SHADERPROGRAMNAME", "string textureAlpha"},
        {"SOUNDFILENAME", "string "},
        {"TEXFACTORX", "float 1.000000"},
        {"TEXFACTORY", "float 1.000000"},
        {"TEXTURE", "string base"},
        {"VERTEXSHADERFILENAME", "string shaders/textureAlpha.vert"},
    };
}

} // namespace scene
