// Resets and clean-up of the program's static scene state for tests.
#include "sceneState.h"

#include "engine/actor.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "testutil.h"

#include <set>

void resetSceneState() {
    Renderer::actorInfo.clear();
    for (GLuint& entry : Renderer::selectBuf) entry = 0;
    Renderer::backgroundColor = Vector4<float>(0, 0, 0, 1);
    Renderer::actorList.clear();
    Renderer::textureList.clear();
    Renderer::shaderList.clear();
    Renderer::frameBufferTexture = 0;
    Renderer::screenX = Renderer::screenY = 0;
    Renderer::nearClip = 1;
    Renderer::farClip = 1000;
    Renderer::currentTime = Renderer::deltaTime = 0;
    Renderer::camLoc = Renderer::camLook = nullptr;
    Renderer::content = nullptr;
    Renderer::bUpdatePhysics = false;
    Renderer::fov = 45;

    Input::mouseX = Input::mouseY = 0;
    Input::screenX = Input::screenY = 0;
    Input::keyVector = Vector3<float>();
    Input::tracking = Input::Tracking();
    for (double& entry : Input::fpsBuffer) entry = 0;
    Input::controller = nullptr;
    Input::worldTarget = nullptr;
    Input::debugText = "Tessarine 2.0";
    Input::savedDrawings.clear();
    Input::savedCharacters.clear();
    Input::savedScenes.clear();
    Input::savedKeyFrames.clear();

    Control::bRunning = false;
    Control::startOptions = Control::Start();
    particleRandomState = 1;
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
