// Test helpers for the program's static scene state: its reset and the clean-up of what the
// program's own factory made.
#pragma once

// Puts the static state of Renderer, Input, Control and the particle generator back to the
// values they have at program start.
void resetSceneState();

// Deletes the actors of the actor list and the registered prototypes, then resets the scene
// state: for tests whose scene was built by the program's own factory, which never deletes
// (the program keeps its actors until it ends), so that the leak checker sees no loss.
void deleteSceneObjects();
