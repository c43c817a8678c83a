// The scene reader: reads a scene file in one pass, without a document tree, into the parts
// that building the scene uses: the actor elements of the root from its first "Actor" on, their
// type keys and property texts, and their particles, converted as they are read.
#pragma once

#include "math/vmath.h"
#include "scene/parser.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scene {

// One particle: nine consecutive floats, also the vertex layout handed to OpenGL.
struct Particle {
    Vector4<float> location;
    Vector4<float> color;
    float birth;
};

// The particles of one actor element, kept in large blocks while the file is read, so that
// they never exist twice and the particle system's array can be sized once.
class ParticleBlocks {
public:
    size_t size() const { return size_; }
    // Appends a particle with the values a particle element starts from.
    Particle& append();
    // Appends every particle to `particles`, freeing the blocks as it goes.
    void moveInto(std::vector<Particle>& particles);
    // Appends a copy of every particle to `particles`.
    void copyInto(std::vector<Particle>& particles) const;

private:
    // Blocks grow with the list up to this many particles; each is filled to its capacity.
    static const size_t largestBlock = 1 << 16;
    std::vector<std::vector<Particle>> blocks_;
    size_t size_ = 0;
};

// What building an actor reads of its element. Texts are those of the element's first child
// node when it is a text (or CDATA) node, up to the first NUL byte, as TinyXML gives them.
struct ActorElement {
    std::string name;                   // the element's name
    std::optional<std::string> typeKey; // its own text
    // The first child element of each name, with its text.
    std::map<std::string, std::optional<std::string>, std::less<>> children;
    // From the first child element named "particle" on, every child element is a particle.
    ParticleBlocks particles;

    // The text of the first child element called `name`; null when there is none or it has no
    // text.
    const char* childText(const std::string& name) const;
};

struct SceneOutline {
    std::vector<ActorElement> actors;
    // Where the document can take more actors, as byte offsets into the file.
    bool bHasRoot = false;
    std::string rootName;
    size_t rootContentEnd = 0; // after the root's last child; for "<scene/>" its '/'
    bool bRootEmpty = false;   // written as "<scene/>"
    bool bHasInsertPoint = false;
    size_t insertPoint = 0; // where a root could be added when there is none
};

struct ReadOptions {
    bool bParticles = true; // convert the particles (appending to a file needs only its shape)
};

// Reads a scene file. Returns false, with TinyXML's message and position in `error` (or the
// depth limit's), when it cannot be read or is malformed; the outline is then empty.
bool readScene(const std::string& path, SceneOutline& outline, ParseError& error,
               ReadOptions options = ReadOptions());
// The same for a document held in memory.
bool readSceneText(const std::string& document, SceneOutline& outline, ParseError& error,
                   ReadOptions options = ReadOptions());

} // namespace scene
