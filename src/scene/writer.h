// The scene writer: prints scene files exactly as TinyXML prints a document of actor elements,
// streaming the particles instead of building a document first.
#pragma once

#include "scene/reader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace scene {

// One property of an actor element: its key and its value text.
struct Property {
    std::string key;
    std::string text;
};

// The properties a new particle system is saved with, in key order, named `name`.
std::vector<Property> particleSystemProperties(const std::string& name);

// Appends `text` as TinyXML writes text and attribute values: the five markup characters as
// entities and control characters as character references.
void appendEscaped(std::string& out, const std::string& text);

class Writer {
public:
    explicit Writer(FILE* file) : file_(file) {}

    // The declaration and the root's start tag.
    void beginDocument(const std::string& rootName = "scene");
    // One actor element, as the root's next child: its name attribute, type key, properties in
    // the given order and a particle element per particle.
    void writeActor(const std::string& name, const std::string& typeKey,
                    const std::vector<Property>& properties, const Particle* particles,
                    size_t count);
    // Closes the root and the document.
    void endDocument();
    // Writes what is buffered; false when anything could not be written.
    bool finish();

private:
    void append(const std::string& text);
    void flushIfFull();

    FILE* file_;
    std::string buffer_;
    std::string rootName_;
    bool bRootOpen_ = false; // "<scene" written, its '>' not yet
    bool bRootHasActor_ = false;
    bool bFailed_ = false;
};

} // namespace scene
