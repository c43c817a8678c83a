// The scene loader: loads the sprite texture and builds the actors of the scene file.
#pragma once

class Content {
public:
    Content() = default;
    virtual ~Content() = default;

    virtual void setup();
    virtual void reset();
};
