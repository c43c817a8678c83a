// Facts of the scene format that the viewer, the importer and the tools share: defined here
// once, so that a change reaches every program.
#pragma once

#include <string>
#include <vector>

namespace scene {

// The scene file a working folder holds.
constexpr const char* sceneFileName = "velluminData.xml";

// The type keys of the actor classes, as the actor elements name them: the run-time type names
// of the classes, the length of the class name followed by the name.
constexpr const char* actorTypeKey = "5Actor";
constexpr const char* particleSystemTypeKey = "14ParticleSystem";

// The point the viewer's automatic camera looks at, around which imported clouds are framed.
constexpr double frameCenter[3] = {6.4, 4.8, 0.0};

// Where that camera's eye flies, which framing must keep clear of: an ellipse about
// (6.4, ., 4.8) with radii 5 along x and 7 along z, at heights from -3 to 3. It starts at
// (11.4, 3, 4.8), looking at frameCenter with a vertical field of view of 45 degrees in a
// window 4:3 wide.
constexpr double orbitCentre[2] = {6.4, 4.8}; // x, z
constexpr double orbitRadii[2] = {5, 7};      // along x, along z
constexpr double orbitHeights[2] = {-3, 3};
constexpr double orbitStart[3] = {11.4, 3, 4.8};
constexpr double viewFieldOfView = 45;
constexpr double viewAspect = 4.0 / 3.0;

// One property of an actor element: its key and its value text.
struct Property {
    std::string key;
    std::string text;
};

// The properties of a new particle system, named `name`, in key order: each key with the text
// of its default value, as the particle system saves them.
std::vector<Property> particleSystemProperties(const std::string& name);

} // namespace scene
