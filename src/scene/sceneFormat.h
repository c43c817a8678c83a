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

// One property of an actor element: its key and its value text.
struct Property {
    std::string key;
    std::string text;
};

// The properties of a new particle system, named `name`, in key order: each key with the text
// of its default value, as the particle system saves them.
std::vector<Property> particleSystemProperties(const std::string& name);

} // namespace scene
