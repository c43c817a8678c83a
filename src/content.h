// The scene loader: loads the sprite texture and builds the actors of the scene file.
#pragma once

class Content {
public:
    Content() = default;
    virtual ~Content() = default;

    virtual void setup();
    virtual void reset();

    // Reads the scene with TinyXML instead of the streaming reader: the reference that the
    // streaming reader is checked against. Also set by VELLUMIN_SCENE_READER=tinyxml.
    static bool bTinyXmlReader;
};
