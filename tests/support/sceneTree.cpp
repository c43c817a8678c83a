// The TinyXML reading of a scene, walked like the scene loader walks it.
#include "sceneTree.h"

#include "scene/valueText.h"

#include <tinyxml.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

std::optional<std::string> textOf(const TiXmlElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    if (!text) return std::nullopt;
    return std::string(text);
}

const char* textOrNull(const TiXmlElement* element) {
    return element ? element->GetText() : nullptr;
}

void readParticles(const TiXmlElement* element, scene::ActorElement& actor) {
    for (const TiXmlElement* current = element->FirstChildElement("particle"); current;
         current = current->NextSiblingElement()) {
        scene::Particle& particle = actor.particles.append();
        if (const char* text = textOrNull(current->FirstChildElement("location")))
            particle.location = valueText::readVector4f(text);
        if (const char* text = textOrNull(current->FirstChildElement("color")))
            particle.color = valueText::readVector4f(text);
        if (const char* text = textOrNull(current->FirstChildElement("birth")))
            particle.birth = valueText::readFloat(text);
    }
}

} // namespace

bool readSceneWithTinyXml(const std::string& bytes, scene::SceneOutline& outline,
                          scene::ParseError& error) {
    outline = scene::SceneOutline();
    error = scene::ParseError();
    // The reader's pass decides the nesting guard; the rest is TinyXML's.
    {
        scene::SceneOutline shape;
        scene::ParseError shapeError;
        scene::ReadOptions options;
        options.bParticles = false;
        if (!scene::readSceneText(bytes, shape, shapeError, options) &&
            shapeError.id == scene::ErrorTooDeep) {
            error = shapeError;
            return false;
        }
    }
    if (bytes.empty()) {
        error.id = scene::ErrorDocumentEmpty;
        error.description = "Error document empty.";
        return false;
    }
    // LoadFile's preparation: "\r\n" and "\r" become "\n", the first NUL byte ends the text.
    std::vector<char> buffer;
    buffer.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size() && bytes[i]; ++i) {
        if (bytes[i] == '\r') {
            buffer.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            buffer.push_back(bytes[i]);
        }
    }
    buffer.resize(buffer.size() + 8, '\0');
    TiXmlDocument document;
    document.Parse(buffer.data(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error()) {
        error.id = scene::ParseErrorId(document.ErrorId());
        error.description = document.ErrorDesc();
        error.row = document.ErrorRow();
        error.column = document.ErrorCol();
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) return true;
    outline.bHasRoot = true;
    outline.rootName = root->Value();
    const TiXmlNode* first = root->FirstChild("Actor");
    for (const TiXmlElement* element = first ? first->ToElement() : nullptr; element;
         element = element->NextSiblingElement()) {
        scene::ActorElement& actor = outline.actors.emplace_back();
        actor.name = element->Value();
        actor.typeKey = textOf(element);
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
            actor.children.try_emplace(child->Value(), textOf(child));
        readParticles(element, actor);
    }
    return true;
}

namespace {

std::string show(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("(none)");
}

std::vector<scene::Particle> particlesOf(const scene::ActorElement& actor) {
    std::vector<scene::Particle> particles;
    actor.particles.copyInto(particles);
    return particles;
}

} // namespace

std::string compareReadings(bool bOk, const scene::SceneOutline& outline,
                            const scene::ParseError& error, bool bOkReference,
                            const scene::SceneOutline& reference,
                            const scene::ParseError& referenceError) {
    std::ostringstream out;
    if (bOk != bOkReference) {
        out << "reader " << (bOk ? "succeeded" : "failed: " + error.description) << ", TinyXML "
            << (bOkReference ? "succeeded" : "failed: " + referenceError.description);
        return out.str();
    }
    if (!bOk) {
        if (error.description != referenceError.description || error.row != referenceError.row ||
            error.column != referenceError.column) {
            out << "error \"" << error.description << "\" at " << error.row << "," << error.column
                << ", TinyXML \"" << referenceError.description << "\" at " << referenceError.row
                << "," << referenceError.column;
        }
        return out.str();
    }
    if (outline.bHasRoot != reference.bHasRoot) return "root differs";
    if (outline.actors.size() != reference.actors.size()) {
        out << outline.actors.size() << " actors, TinyXML " << reference.actors.size();
        return out.str();
    }
    for (size_t i = 0; i < outline.actors.size(); ++i) {
        const scene::ActorElement& a = outline.actors[i];
        const scene::ActorElement& b = reference.actors[i];
        if (a.name != b.name)
            out << "actor " << i << " name " << a.name << ", TinyXML " << b.name;
        else if (a.typeKey != b.typeKey)
            out << "actor " << i << " text " << show(a.typeKey) << ", TinyXML " << show(b.typeKey);
        else if (a.children != b.children) {
            out << "actor " << i << " children differ:";
            for (const auto& [name, text] : a.children) out << " " << name << "=" << show(text);
            out << " | TinyXML:";
            for (const auto& [name, text] : b.children) out << " " << name << "=" << show(text);
        } else {
            std::vector<scene::Particle> pa = particlesOf(a), pb = particlesOf(b);
            if (pa.size() != pb.size())
                out << "actor " << i << " has " << pa.size() << " particles, TinyXML " << pb.size();
            else if (!pa.empty() && std::memcmp(pa.data(), pb.data(), pa.size() * sizeof pa[0]))
                out << "actor " << i << " particles differ";
        }
        if (!out.str().empty()) return out.str();
    }
    return "";
}

std::string differenceBetweenReaders(const std::string& bytes) {
    scene::SceneOutline outline, reference;
    scene::ParseError error, referenceError;
    bool bOk = scene::readSceneText(bytes, outline, error);
    bool bOkReference = readSceneWithTinyXml(bytes, reference, referenceError);
    return compareReadings(bOk, outline, error, bOkReference, reference, referenceError);
}
