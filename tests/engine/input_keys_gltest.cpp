// GL tests of the delete keys: the release picks the actor under the pointer and removes it from
// the scene, except the protected ground.
#include "engine/input.h"

#include "engine/actor.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "sceneState.h"
#include "testutil.h"

#include <string>
#include <vector>

namespace {

class DeleteKeyTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Renderer::camLoc = &eye;
        Renderer::camLook = &target;
        Input::screenX = size;
        Input::screenY = size;
    }
    void TearDown() override {
        clearActors();
        resetSceneState();
        GlTest::TearDown();
    }

    // Deletes the actors of the list, which owns them: Delete deletes what it removes.
    static void clearActors() {
        {
            OutputCapture quiet;
            for (Actor* actor : Renderer::actorList) delete actor;
        }
        Renderer::actorList.clear();
        Input::worldTarget = nullptr;
    }

    // A cube of edge 2 at the origin, straight ahead of the camera.
    static Actor* addCube(const std::string& name, bool pickable) {
        Actor* actor = new Actor;
        actor->name = name;
        actor->drawType = DRAW_CUBE;
        actor->scale = Vector3<float>(2, 2, 2);
        actor->bPickable = pickable;
        Renderer::actorList.push_back(actor);
        return actor;
    }

    Vector3<float> eye{0, 0, 10};
    Vector3<float> target{0, 0, 0};
};

TEST_F(DeleteKeyTest, ReleaseOverEmptySpaceKeepsTheEarlierTargetRule) {
    struct Case {
        const char* what;
        unsigned char key;
        int preset; // index of the actor already picked, -1 for none
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"Delete, nothing picked yet", 127, -1, {"ground", "box"}},
        {"Backspace, nothing picked yet", 8, -1, {"ground", "box"}},
        {"Delete, ground picked before", 127, 0, {"ground", "box"}},
        {"Delete, box picked before", 127, 1, {"ground"}},
        {"Backspace, box picked before", 8, 1, {"ground"}},
        {"Delete pressed, not released", 0, 1, {"ground", "box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearActors();
        addCube("ground", false); // nothing can be hit: the target stays what it was
        addCube("box", false);
        Input::worldTarget = c.preset < 0 ? nullptr : Renderer::actorList[size_t(c.preset)];
        Input::mouseX = size / 2;
        Input::mouseY = size / 2;
        if (c.key)
            Input::keyUp(c.key, 0, 0);
        else
            Input::normalKeyDown(127, 0, 0);
        EXPECT_NO_GL_ERROR();
        std::vector<std::string> left;
        for (Actor* actor : Renderer::actorList) left.push_back(actor->name);
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(DeleteKeyTest, ReleaseOverAnActorRemovesItUnlessItIsTheGround) {
    struct Case {
        const char* name;
        int mouseX, mouseY;
        bool removed;
    };
    const Case cases[] = {
        {"box", size / 2, size / 2, true},
        {"ground", size / 2, size / 2, false},
        {"box", 2, 2, false}, // the corner is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.mouseX << "," << c.mouseY);
        clearActors();
        Actor* actor = addCube(c.name, true);
        Input::moveMouse(c.mouseX, c.mouseY);
        Input::keyUp(127, 0, 0);
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(Renderer::actorList.empty(), c.removed);
        // A removed actor stops being the target; the protected ground stays it.
        EXPECT_EQ(Input::worldTarget, c.mouseX == size / 2 && !c.removed ? actor : nullptr);
    }
}

} // namespace
