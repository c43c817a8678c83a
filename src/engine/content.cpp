// Builds the scene from the scene file: one actor per actor element, created through the type
// registry, loaded from its element and set up. The file is read by the streaming scene reader.
#include "engine/content.h"

#include "base/wholeFile.h"
#include "engine/actor.h"
#include "engine/console.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "scene/framing.h"
#include "scene/reader.h"
#include "scene/sceneFormat.h"

#include <cstdio>
#include <malloc.h> // Required for: malloc_trim()
#include <string>

void Content::loadSprite(const char* path) {
    Renderer::textureList["base"] = Renderer::LoadTextureTGA(path, 64, 1);
    glutSetCursor(GLUT_CURSOR_NONE);
}

void Content::reportError(const char* description, int row, int column) {
    console::sceneError(scene::sceneFileName, description, row, column);
}

Actor* Content::createActor(const char* elementName, const char* key, int position) {
    console::actorElement(elementName, key);
    auto found = key ? Renderer::actorInfo.find(key) : Renderer::actorInfo.end();
    if (found == Renderer::actorInfo.end() || !found->second.prototype) {
        const std::string reason =
            key ? "type key \"" + std::string(key) + "\" is not registered" : "it has no type key";
        console::skippedElement(position, elementName, reason.c_str());
        return nullptr;
    }
    found->second.prototype->create();
    return Renderer::actorList.back();
}

void Content::loadFramings() {
    std::string text, error;
    std::vector<scene::CloudFraming> framings;
    if (base::readWholeFile(scene::framingFileName, text, error) &&
        !scene::parseFramings(text, framings, error))
        std::printf("%s: %s: points are shown in scene coordinates\n", scene::framingFileName,
                    error.c_str());
    Renderer::measurement.setFramings(framings);
}

void Content::setup() {
    loadSprite();
    loadFramings();
    scene::SceneOutline outline;
    scene::ParseError error;
    if (!scene::readScene(scene::sceneFileName, outline, error)) {
        reportError(error.description.c_str(), error.row, error.column);
        return;
    }
    console::loading();
    int position = 1;
    for (scene::ActorElement& element : outline.actors) {
        const char* key = element.typeKey ? element.typeKey->c_str() : nullptr;
        if (Actor* actor = createActor(element.name.c_str(), key, position++)) {
            actor->loadElement(element);
            actor->setup();
        }
    }
    outline = scene::SceneOutline();
    // What reading and ordering used and freed may lie inside the heap: give it back.
    malloc_trim(0);
}

void Content::reset() {
    for (Actor* actor : Renderer::actorList) delete actor;
    Renderer::actorList.clear();
    Input::worldTarget = nullptr;
    Renderer::measurement.clear();
    auto sprite = Renderer::textureList.find("base");
    if (sprite != Renderer::textureList.end()) {
        glDeleteTextures(1, &sprite->second);
        Renderer::textureList.erase(sprite);
    }
    setup();
}
