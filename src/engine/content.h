// The scene loader: loads the sprite texture and builds the actors of the scene file.
#pragma once

class Actor;

class Content {
public:
    Content() = default;
    virtual ~Content() = default;

    virtual void setup();
    // Deletes the actors of the scene and the sprite texture, then loads the scene again.
    virtual void reset();

protected:
    // Loads the sprite texture "base" from `path` and hides the pointer: the first steps of
    // setup.
    static void loadSprite(const char* path = "icon_base.tga");
    // Gives the measurement the framings of the scene's clouds, when a framing file is beside
    // the scene; without one, points are shown in scene coordinates.
    static void loadFramings();
    // Reports a scene file that cannot be read or is malformed.
    static void reportError(const char* description, int row, int column);
    // Creates the actor of the element at `position` (from 1) from its type key; returns null,
    // with a message, when the key is missing or not registered, and no actor is touched.
    static Actor* createActor(const char* elementName, const char* key, int position);
};
