// Builds the scene from "velluminData.xml": one actor per actor element, created through the
// type registry, loaded from its element and set up.
#include "content.h"

#include "actor.h"
#include "renderer.h"

#include <tinyxml.h>

#include <cstdio>

namespace {

// Creates, loads and sets up the actor of one element; skips elements whose type key is
// missing or not registered, without touching any actor.
void createActor(TiXmlElement* element, int position) {
    const char* key = element->GetText();
    std::printf("%s %s\n", element->Value(), key ? key : "");
    auto found = key ? Renderer::actorInfo.find(key) : Renderer::actorInfo.end();
    if (found == Renderer::actorInfo.end() || !found->second.prototype) {
        std::printf("skipping element %d <%s> of the scene: %s\n", position, element->Value(),
                    key ? ("type key \"" + std::string(key) + "\" is not registered").c_str()
                        : "it has no type key");
        return;
    }
    found->second.prototype->create();
    Actor* actor = Renderer::actorList.back();
    actor->load(element);
    actor->setup();
}

} // namespace

void Content::setup() {
    Renderer::textureList["base"] = Renderer::LoadTextureTGA("icon_base.tga", 64, 1);
    glutSetCursor(GLUT_CURSOR_NONE);

    TiXmlDocument document("velluminData.xml");
    if (!document.LoadFile()) {
        std::printf("there was an error!\n");
        std::printf("velluminData.xml: %s (line %d, column %d)\n", document.ErrorDesc(),
                    document.ErrorRow(), document.ErrorCol());
        return;
    }
    std::printf("Loading...\n");

    TiXmlElement* root = document.RootElement();
    if (!root) return;
    TiXmlNode* first = root->FirstChild("Actor");
    TiXmlElement* element = first ? first->ToElement() : nullptr;
    for (int position = 1; element; element = element->NextSiblingElement(), ++position)
        createActor(element, position);
}

void Content::reset() {
    Renderer::actorList.clear();
    setup();
}
