// The scene writer: prints scene files exactly as TinyXML prints a document of actor elements,
// streaming the particles instead of building a document first.
#pragma once

#include "scene/reader.h"
#include "scene/sceneFormat.h"

#include <cstdio>
#include <string>
#include <vector>

namespace scene {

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
