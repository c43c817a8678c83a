// Writes imported clouds as particle systems into a scene file, safely and fast.
#pragma once

#include "pointCloud.h"

#include <cstdio>
#include <string>
#include <vector>

class ParticleSystem;
class TiXmlDocument;

namespace import {

// Turns a file path into a particle system name: the file's stem, with white space replaced
// by '_' because a name is read back only up to its first blank.
std::string nameFromPath(const std::string& path);

// A new particle system with the constructor's defaults, the given name and one particle per
// point (location w = 1, birth 0).
ParticleSystem* makeParticleSystem(const std::string& name, const std::vector<Point>& points);

// Fills `document` with the scene to add to: the contents of `path` when `bAppend` is set and
// the file exists, otherwise a declaration and an empty root "scene". Returns false with a
// message when an existing file cannot be parsed.
bool prepareScene(const std::string& path, bool bAppend, TiXmlDocument& document,
                  std::string& error);

// Appends the systems to the root of `document` and prints it exactly as
// TiXmlDocument::SaveFile does, through ParticleSystem::save. Costs a document tree.
bool writeSceneTree(FILE* file, TiXmlDocument& document,
                    const std::vector<ParticleSystem*>& systems);

// Prints the same bytes as writeSceneTree, but writes the particle elements straight from the
// particle lists instead of building them as a tree first.
bool writeSceneStreaming(FILE* file, TiXmlDocument& document,
                         const std::vector<ParticleSystem*>& systems);

// Writes to a temporary file beside `path` and renames it over `path` only when everything
// was written; on failure the old file stays as it was and no temporary file remains.
bool writeSceneAtomically(const std::string& path, TiXmlDocument& document,
                          const std::vector<ParticleSystem*>& systems, bool bStreaming,
                          std::string& error);

} // namespace import
