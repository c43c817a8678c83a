// Builds the scene from "velluminData.xml": one actor per actor element, created through the
// type registry, loaded from its element and set up. The file is read by the streaming scene
// reader; the TinyXML reading it replaces stays as the reference.
#include "content.h"

#include "actor.h"
#include "renderer.h"
#include "scene/reader.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool Content::bTinyXmlReader = false;

namespace {

const char* const sceneFileName = "velluminData.xml";

void reportError(const char* description, int row, int column) {
    std::printf("there was an error!\n");
    std::printf("%s: %s (line %d, column %d)\n", sceneFileName, description, row, column);
}

// Creates the actor of an element from its type key; returns null, with a message, when the
// key is missing or not registered, and no actor is touched.
Actor* createActor(const char* elementName, const char* key, int position) {
    std::printf("%s %s\n", elementName, key ? key : "");
    auto found = key ? Renderer::actorInfo.find(key) : Renderer::actorInfo.end();
    if (found == Renderer::actorInfo.end() || !found->second.prototype) {
        std::printf("skipping element %d <%s> of the scene: %s\n", position, elementName,
                    key ? ("type key \"" + std::string(key) + "\" is not registered").c_str()
                        : "it has no type key");
        return nullptr;
    }
    found->second.prototype->create();
    return Renderer::actorList.back();
}

void loadStreaming() {
    scene::SceneOutline outline;
    scene::ParseError error;
    if (!scene::readScene(sceneFileName, outline, error)) {
        reportError(error.description.c_str(), error.row, error.column);
        return;
    }
    std::printf("Loading...\n");
    int position = 1;
    for (scene::ActorElement& element : outline.actors) {
        const char* key = element.typeKey ? element.typeKey->c_str() : nullptr;
        if (Actor* actor = createActor(element.name.c_str(), key, position++)) {
            actor->loadElement(element);
            actor->setup();
        }
    }
}

void loadWithTinyXml() {
    // TinyXML reads nesting by recursion, and a folder by allocating its bogus size: both are
    // refused first, as the streaming reader refuses them.
    scene::SceneOutline shape;
    scene::ParseError error;
    scene::ReadOptions options;
    options.bParticles = false;
    if (!scene::readScene(sceneFileName, shape, error, options) &&
        (error.id == scene::ErrorTooDeep || error.id == scene::ErrorOpeningFile)) {
        reportError(error.description.c_str(), error.row, error.column);
        return;
    }
    TiXmlDocument document(sceneFileName);
    if (!document.LoadFile()) {
        reportError(document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        return;
    }
    std::printf("Loading...\n");
    TiXmlElement* root = document.RootElement();
    if (!root) return;
    TiXmlNode* first = root->FirstChild("Actor");
    TiXmlElement* element = first ? first->ToElement() : nullptr;
    for (int position = 1; element; element = element->NextSiblingElement(), ++position) {
        if (Actor* actor = createActor(element->Value(), element->GetText(), position)) {
            actor->load(element);
            actor->setup();
        }
    }
}

bool useTinyXml() {
    const char* reader = std::getenv("VELLUMIN_SCENE_READER");
    return Content::bTinyXmlReader || (reader && std::strcmp(reader, "tinyxml") == 0);
}

} // namespace

void Content::setup() {
    Renderer::textureList["base"] = Renderer::LoadTextureTGA("icon_base.tga", 64, 1);
    glutSetCursor(GLUT_CURSOR_NONE);
    if (useTinyXml())
        loadWithTinyXml();
    else
        loadStreaming();
}

void Content::reset() {
    Renderer::actorList.clear();
    setup();
}
