// Resets and clean-up of the program's static scene state for tests.
#include "sceneState.h"

#include "actor.h"
#include "control.h"
#include "input.h"
#include "particleSystem.h"
#include "renderer.h"
#include "testutil.h"

#include <set>

void resetSceneState() {
    Renderer::resetState();
    Input::resetState();
    Control::bRunning = false;
    resetParticleRandom();
}

void deleteSceneObjects() {
    std::set<Actor*> owned(Renderer::actorList.begin(), Renderer::actorList.end());
    for (auto& entry : Renderer::actorInfo) owned.insert(entry.second.prototype);
    owned.erase(nullptr);
    {
        OutputCapture quiet;
        for (Actor* actor : owned) delete actor;
    }
    resetSceneState();
}
