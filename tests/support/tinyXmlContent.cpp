// The TinyXML reading of the scene file, as a scene loader.
#include "tinyXmlContent.h"

#include "engine/actor.h"
#include "engine/console.h"
#include "scene/reader.h"
#include "scene/sceneFormat.h"

#include <tinyxml.h>

namespace {

// TinyXML reads nesting by recursion, and a folder by allocating its bogus size: both are
// refused first, as the streaming reader refuses them. True when the file may go to TinyXML.
bool passesShapeCheck(scene::ParseError& error) {
    scene::SceneOutline shape;
    scene::ReadOptions options;
    options.bParticles = false;
    return scene::readScene(scene::sceneFileName, shape, error, options) ||
           (error.id != scene::ErrorTooDeep && error.id != scene::ErrorOpeningFile);
}

} // namespace

void TinyXmlContent::setup() {
    loadSprite();
    scene::ParseError error;
    if (!passesShapeCheck(error)) {
        reportError(error.description.c_str(), error.row, error.column);
        return;
    }
    TiXmlDocument document(scene::sceneFileName);
    if (!document.LoadFile()) {
        reportError(document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        return;
    }
    console::loading();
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
