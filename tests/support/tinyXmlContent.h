// The scene loader reading with TinyXML instead of the streaming reader: the reference that the
// viewer's loading is checked against (tests) and measured against (benchmarks).
#pragma once

#include "engine/content.h"

class TinyXmlContent : public Content {
public:
    // Loads the sprite, then builds the scene from a TinyXML document of the scene file through
    // each actor's load(TiXmlElement*), with the same console lines as Content::setup.
    void setup() override;
};
