// Turns the parser's nodes into the scene outline: the root, its actor elements from the first
// node named "Actor" on, their property texts and their particles.
#include "scene/reader.h"

#include "scene/sceneFile.h"
#include "scene/valueText.h"

#include <cstring>

namespace scene {

Particle& ParticleBlocks::append() {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(size_ < 256 ? 256 : size_ < largestBlock ? size_ : largestBlock);
    }
    ++size_;
    return blocks_.back().emplace_back(
        Particle{Vector4<float>(0, 0, 0, 0), Vector4<float>(1, 1, 1, 1), 0.0f});
}

void ParticleBlocks::moveInto(std::vector<Particle>& particles) {
    particles.reserve(particles.size() + size_);
    for (std::vector<Particle>& block : blocks_) {
        particles.insert(particles.end(), block.begin(), block.end());
        std::vector<Particle>().swap(block);
    }
    blocks_.clear();
    size_ = 0;
}

void ParticleBlocks::copyInto(std::vector<Particle>& particles) const {
    particles.reserve(particles.size() + size_);
    for (const std::vector<Particle>& block : blocks_)
        particles.insert(particles.end(), block.begin(), block.end());
}

const char* ActorElement::childText(const std::string& childName) const {
    auto found = children.find(childName);
    if (found == children.end() || !found->second) return nullptr;
    return found->second->c_str();
}

namespace {

// Follows the document as TinyXML's tree would be walked by the scene loader: the root's
// first child node whose value is "Actor", when it is an element, starts the actors, and every
// later sibling element is one.
class OutlineBuilder : public ParseHandler {
public:
    OutlineBuilder(SceneOutline& outline, SceneFile& file, ReadOptions options)
        : outline_(outline), file_(file), options_(options) {}

    void startElement(std::string_view name, int depth, const char* tag) override {
        firstChild(nullptr);
        if (tag - released_ > (8 << 20)) { // what lies behind is not read again
            file_.releaseBefore(tag);
            released_ = tag;
        }
        if (depth == 1) {
            if (outline_.bHasRoot) return; // further top-level elements are ignored
            outline_.bHasRoot = bInRoot_ = true;
            outline_.rootName.assign(name);
        } else if (depth == 2 && bInRoot_) {
            rootChild(name);
            if (!bActorsStarted_) return;
            actor_ = &outline_.actors.emplace_back();
            actor_->name.assign(name);
            want(TypeKey);
        } else if (depth == 3 && actor_) {
            actorChild(name);
        } else if (depth == 4 && particle_) {
            particleChild(name);
        }
    }

    void endElement(int depth, const char* contentEnd, bool bEmpty) override {
        firstChild(nullptr);
        if (depth == 1 && bInRoot_) {
            bInRoot_ = false;
            outline_.rootContentEnd = size_t(contentEnd - file_.text());
            outline_.bRootEmpty = bEmpty;
        } else if (depth == 2) {
            actor_ = nullptr;
            bParticleWalk_ = false;
        } else if (depth == 3) {
            particle_ = nullptr;
        }
    }

    void text(const RawValue& value, int depth) override {
        firstChild(&value);
        if (depth == 2 && bInRoot_) rootChild(value);
    }

    void otherNode(const RawValue& value, int depth) override {
        firstChild(nullptr);
        if (depth == 2 && bInRoot_) rootChild(value);
    }

private:
    enum Want { Nothing, TypeKey, ChildText, Location, Color, Birth };

    // The element just started wants the text of its first child node.
    void want(Want what) { want_ = what; }

    // The next node after a wanting element's start is its first child, or it has none.
    void firstChild(const RawValue* text) {
        if (want_ == Nothing) return;
        const Want what = want_;
        want_ = Nothing;
        if (what == TypeKey || what == ChildText) {
            std::optional<std::string>& slot = what == TypeKey ? actor_->typeKey : *childSlot_;
            if (text) slot = text->text();
            return;
        }
        if (!text) return;
        text->text(scratch_);
        if (what == Location) particle_->location = valueText::readVector4f(scratch_.c_str());
        if (what == Color) particle_->color = valueText::readVector4f(scratch_.c_str());
        if (what == Birth) particle_->birth = valueText::readFloat(scratch_.c_str());
    }

    // A child node of the root before the actors have started: the first one whose value is
    // "Actor" decides; when it is not an element, the scene has no actors.
    void rootChild(std::string_view elementName) {
        if (!bActorsStarted_ && !bActorsRefused_ && elementName == "Actor") bActorsStarted_ = true;
    }
    void rootChild(const RawValue& value) {
        if (bActorsStarted_ || bActorsRefused_) return;
        if (value.text() == "Actor") bActorsRefused_ = true;
    }

    void actorChild(std::string_view name) {
        if (bParticleWalk_ && name == "particle") {
            // Later particle elements: the first one already holds the name's text.
        } else {
            auto [entry, bNew] = actor_->children.try_emplace(std::string(name));
            if (bNew) {
                childSlot_ = &entry->second;
                want(ChildText);
            }
            if (name == "particle") bParticleWalk_ = true;
        }
        if (bParticleWalk_ && options_.bParticles) {
            particle_ = &actor_->particles.append();
            bLocation_ = bColor_ = bBirth_ = false;
        }
    }

    // Of a particle's children, the first location, color and birth elements count.
    void particleChild(std::string_view name) {
        if (name == "location" && !bLocation_) {
            bLocation_ = true;
            want(Location);
        } else if (name == "color" && !bColor_) {
            bColor_ = true;
            want(Color);
        } else if (name == "birth" && !bBirth_) {
            bBirth_ = true;
            want(Birth);
        }
    }

    SceneOutline& outline_;
    SceneFile& file_;
    ReadOptions options_;
    const char* released_ = nullptr;
    bool bInRoot_ = false;
    bool bActorsStarted_ = false;
    bool bActorsRefused_ = false;
    ActorElement* actor_ = nullptr;
    bool bParticleWalk_ = false;
    Particle* particle_ = nullptr;
    bool bLocation_ = false, bColor_ = false, bBirth_ = false;
    Want want_ = Nothing;
    std::optional<std::string>* childSlot_ = nullptr;
    std::string scratch_;
};

bool readFile(SceneFile& file, SceneOutline& outline, ParseError& error, ReadOptions options) {
    outline = SceneOutline();
    OutlineBuilder builder(outline, file, options);
    Parser parser(builder);
    if (!parser.parse(file.text())) {
        error = parser.error();
        outline = SceneOutline();
        return false;
    }
    if (file.shrank()) {
        error = ParseError();
        error.id = ErrorOpeningFile;
        error.description = "The file was changed while it was read.";
        outline = SceneOutline();
        return false;
    }
    if (parser.insertPoint()) {
        outline.bHasInsertPoint = true;
        outline.insertPoint = size_t(parser.insertPoint() - file.text());
    }
    error = ParseError();
    return true;
}

} // namespace

bool readScene(const std::string& path, SceneOutline& outline, ParseError& error,
               ReadOptions options) {
    SceneFile file;
    if (!file.open(path, &error)) {
        outline = SceneOutline();
        return false;
    }
    return readFile(file, outline, error, options);
}

bool readSceneText(const std::string& document, SceneOutline& outline, ParseError& error,
                   ReadOptions options) {
    SceneFile file;
    file.assign(document.data(), document.size());
    return readFile(file, outline, error, options);
}

} // namespace scene
