// Actor drawing on the real GL: render switches against GL state before, during and after the
// shape, the transform, the shapes by their pixels, and the pick proxy of drawCollision.
#include "engine/actor.h"
#include "engine/renderer.h"

#include "gltest.h"
#include "near.h"
#include "testutil.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The GL state an actor's switches touch, plus colour and modelview.
struct GlState {
    // The depthTest flag is only a guard: bDepthTest shows up in depthMask below, and no row of
    // the switch test expects the GL_DEPTH_TEST enable itself to move.
    bool texture2D, blend, lighting, depthTest;
    GLint blendSrc, blendDst, polygonFront, polygonBack, depthMask, program, binding;
    std::array<float, 4> color;
    std::array<float, 16> modelview;
    // One more than before draw while the shape is drawn; an equal value afterwards shows that
    // pushes and pops balance.
    GLint stackDepth;
};

// Ties references, so nothing is copied and `s` must outlive the tuple. A field added to GlState
// has to be added here and in differences() too, or the comparisons pass over it without a word.
auto fields(const GlState& s) {
    return std::tie(s.texture2D, s.blend, s.lighting, s.depthTest, s.blendSrc, s.blendDst,
                    s.polygonFront, s.polygonBack, s.depthMask, s.program, s.binding, s.color,
                    s.modelview, s.stackDepth);
}

// Exact even for the floats. That fits values which GL should hand back untouched, but not a
// matrix computed on the test's side; those go through EXPECT_MATRIX_NEAR.
bool operator==(const GlState& a, const GlState& b) { return fields(a) == fields(b); }

// Names the fields in which `actual` differs from `expected`, or gives "" when they agree.
std::string differences(const GlState& actual, const GlState& expected) {
    std::string out;
    // Taking long lets bool, GLint and enum values share one path. With blending left on by
    // mistake it adds "GL_BLEND 1 (expected 0) ", and entries simply follow one another in one
    // line.
    auto compare = [&out](const char* name, long a, long e) {
        if (a != e)
            out += std::string(name) + " " + std::to_string(a) + " (expected " + std::to_string(e) +
                   ") ";
    };
    compare("GL_TEXTURE_2D", actual.texture2D, expected.texture2D);
    compare("GL_BLEND", actual.blend, expected.blend);
    compare("GL_LIGHTING", actual.lighting, expected.lighting);
    compare("GL_DEPTH_TEST", actual.depthTest, expected.depthTest);
    compare("GL_BLEND_SRC", actual.blendSrc, expected.blendSrc);
    compare("GL_BLEND_DST", actual.blendDst, expected.blendDst);
    compare("polygon mode front", actual.polygonFront, expected.polygonFront);
    compare("polygon mode back", actual.polygonBack, expected.polygonBack);
    compare("GL_DEPTH_WRITEMASK", actual.depthMask, expected.depthMask);
    compare("GL_CURRENT_PROGRAM", actual.program, expected.program);
    compare("GL_TEXTURE_BINDING_2D", actual.binding, expected.binding);
    compare("modelview stack depth", actual.stackDepth, expected.stackDepth);
    // Colour and matrix are only named, without their values, and compared exactly.
    if (actual.color != expected.color) out += "current colour ";
    if (actual.modelview != expected.modelview) out += "modelview matrix ";
    return out;
}

GlState readState() {
    GlState s{};
    s.texture2D = glIsEnabled(GL_TEXTURE_2D);
    s.blend = glIsEnabled(GL_BLEND);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST, &s.blendDst);
    // GL returns two values for GL_POLYGON_MODE, front then back, so a single GLint would be
    // written past its end.
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    s.polygonFront = modes[0];
    s.polygonBack = modes[1];
    // Queried as a GLboolean and then widened, so the field can be compared with GL_TRUE and
    // GL_FALSE like the other integers.
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    s.depthMask = mask;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding);
    glGetFloatv(GL_CURRENT_COLOR, s.color.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.stackDepth);
    return s;
}

// Records the state during every shape operation and during updateShaders; draws nothing.
class RecordingActor : public Actor {
public:
    // Not a shape but the hook that draw calls when bUseShader is set. It is recorded in the same
    // lists, so with a shader the shape is the second entry, not the first.
    void updateShaders() override { record("updateShaders"); }
    void drawPlane() override { record("plane"); }
    void drawMesh() override { record("mesh"); }
    void drawTeapot() override { record("teapot"); }
    void drawCube() override { record("cube"); }
    void drawParticles() override { record("particles"); }
    void drawSprite() override { record("sprite"); }

    // The two lists run in parallel: states[i] was read inside calls[i]. Tests that reuse an actor
    // must clear the lists they index before the next draw, otherwise states[0] still belongs to
    // the earlier one.
    std::vector<std::string> calls;
    std::vector<GlState> states;

private:
    void record(const char* call) {
        // Reading the state here, inside the overridden call, is what catches values that draw has
        // already put back by the time it returns.
        calls.push_back(call);
        states.push_back(readState());
    }
};

// The GL state in force before draw.
struct Preset {
    // Colour, depth test and matrices are not covered, so a test that needs them sets them itself.
    // One polygonMode serves both faces.
    bool texture2D, blend, lighting;
    GLint blendSrc, blendDst, polygonMode, depthMask, program, binding;
};

// Sets each value outright, whatever was in force, so one row's leftovers, such as a bound texture
// or a blend function, cannot reach the next.
void applyPreset(const Preset& p) {
    p.texture2D ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    p.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    p.lighting ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
    glBlendFunc(GLenum(p.blendSrc), GLenum(p.blendDst));
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(p.polygonMode));
    glDepthMask(GLboolean(p.depthMask));
    glUseProgram(GLuint(p.program));
    glBindTexture(GL_TEXTURE_2D, GLuint(p.binding));
}

// Copies index by index without transposing. Both sides of a matrix comparison pass through here,
// so they keep the same element order.
Matrix4<float> matrixOf(const std::array<float, 16>& m) {
    Matrix4<float> result;
    for (int i = 0; i < 16; ++i) result.data[i] = m[size_t(i)];
    return result;
}

// Column-major 4×4 products and the rotation about one axis, in double precision.
using Mat = std::array<double, 16>;

// Gives a·b, which applies b to a point first and a second. Element (row, col) sits at col * 4 +
// row, so a translation's x is at 3 * 4 + 0 = 12. The result must start at zero because the loop
// adds into it.
Mat multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[size_t(col * 4 + row)] += a[size_t(k * 4 + row)] * b[size_t(col * 4 + k)];
    return r;
}

Mat identity() {
    Mat m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

Mat translation(double x, double y, double z) {
    Mat m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Mat rotation(double degrees, int axis) {
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    Mat m = identity();
    // The two other axes in cyclic order, which gives a positive angle its right-handed sense for
    // each axis. For axis 0, i = 1 and j = 2: the cosines go to 5 and 10, the sine to 6 and its
    // negative to 9, so 90 degrees turns +y into +z.
    int i = (axis + 1) % 3, j = (axis + 2) % 3; // the plane the rotation turns
    m[size_t(i * 4 + i)] = c;
    m[size_t(j * 4 + j)] = c;
    m[size_t(i * 4 + j)] = s;  // column i, row j
    m[size_t(j * 4 + i)] = -s; // column j, row i
    return m;
}

std::array<float, 16> toFloats(const Mat& m) {
    std::array<float, 16> r{};
    for (size_t i = 0; i < 16; ++i) r[i] = float(m[i]);
    return r;
}

// The window pixel onto which the world point falls with the current matrices.
std::array<int, 2> project(double x, double y, double z) {
    // Uses whatever matrices are current, so for world points it must run while the camera set by
    // beginScene is in force: after draw has popped its own matrix and before the next scene.
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    GLdouble wx = 0, wy = 0, wz = 0;
    gluProject(x, y, z, model, proj, view, &wx, &wy, &wz);
    // A pixel covers a whole unit of window space, so 64.7 belongs to pixel 64. Rounding would
    // pick the neighbour.
    return {int(std::floor(wx)), int(std::floor(wy))};
}

// Black is expected where no shape has drawn, yellow where drawCollision has drawn a plane.
const Rgba black{0, 0, 0, 255};
const Rgba yellow{255, 255, 0, 255};

class ActorDrawTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Three distinct names let a test tell by the binding alone which texture was chosen: [0]
        // stands for one bound earlier, [1] is registered as "named", [2] is the shadow map.
        glGenTextures(3, textures);
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            unsigned char white[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        }
        // Leaves nothing bound, so a test that wants an earlier texture has to bind it itself.
        glBindTexture(GL_TEXTURE_2D, 0);
        Renderer::textureList["named"] = textures[1];
        Renderer::frameBufferTexture = textures[2];
    }
    void TearDown() override {
        glDeleteTextures(3, textures);
        GlTest::TearDown();
    }
    // Builds two linked programs from the sample shaders.
    void buildPrograms(Actor& actor, GLuint* other) {
        // Keeps what setup() prints out of the test log. The second actor needs its own program
        // name, because setup() reuses a program already registered under the same one; only its
        // GL program number is used after this function returns.
        OutputCapture quiet;
        actor.setup();
        Actor second;
        second.shaderProgramName = "other";
        second.setup();
        *other = second.shaderProgram;
    }
    // The pixel onto which the world point falls.
    static Rgba pixelAt(double x, double y, double z) {
        std::array<int, 2> p = project(x, y, z);
        return pixel(p[0], p[1]);
    }
    GLuint textures[3] = {};
};

} // namespace

// One row per render switch, each on an otherwise default actor: what the switch changes in
// the GL state while the shape is drawn, and what of it is left after draw; everything else
// is as before draw, but for the current colour, which becomes the actor's (white).
TEST_F(ActorDrawTest, EachSwitchChangesItsOwnStateForTheShapeOnly) {
    ScratchFolder folder(true);
    Actor programOwner;
    {
        OutputCapture quiet;
        programOwner.setup(); // builds the program "color"
    }
    // Converted once to GLint, the type in which readState() reports the current program.
    const GLint program = GLint(programOwner.shaderProgram);
    ASSERT_NE(program, 0);
    const GLint named = GLint(textures[1]), shadowMap = GLint(textures[2]);
    struct Row {
        const char* what;
        std::function<void(Actor&)> set;
        // Both edit a copy of the state read before draw, so a row lists only its differences and
        // any unlisted change fails the comparison.
        std::function<void(GlState&)> during, after;
    };
    auto nothing = [](GlState&) {};
    const Row rows[] = {
        {"bTextured, texture \"named\"",
         [](Actor& a) {
             a.bTextured = true;
             a.texture = "named";
         },
         [&](GlState& s) {
             s.texture2D = true;
             s.binding = named;
         },
         [&](GlState& s) { s.binding = named; }}, // the texture stays bound
        {"bShadow, with bTextured and texture \"named\"",
         [](Actor& a) {
             // bShadow has no effect without bTextured, as the texture choice test shows, so this
             // row must set both. The name is given as well to show that the shadow map wins over
             // it.
             a.bShadow = a.bTextured = true;
             a.texture = "named";
         },
         [&](GlState& s) {
             s.texture2D = true;
             s.binding = shadowMap;
         },
         [&](GlState& s) { s.binding = shadowMap; }},
        {"bAlphaBlend", [](Actor& a) { a.bAlphaBlend = true; },
         [](GlState& s) {
             s.blend = true;
             s.blendSrc = GL_SRC_ALPHA;
             s.blendDst = GL_ONE_MINUS_SRC_ALPHA;
         },
         [](GlState& s) { // the blend function stays
             // Only the enable is undone after the shape; a later user of blending finds this
             // function still set.
             s.blendSrc = GL_SRC_ALPHA;
             s.blendDst = GL_ONE_MINUS_SRC_ALPHA;
         }},
        {"bWireframe", [](Actor& a) { a.bWireframe = true; },
         [](GlState& s) { s.polygonFront = s.polygonBack = GL_LINE; }, nothing},
        {"bDepthTest off", [](Actor& a) { a.bDepthTest = false; },
         [](GlState& s) { s.depthMask = GL_FALSE; }, nothing},
        {"bUseShader", [](Actor& a) { a.bUseShader = true; },
         [&](GlState& s) { s.program = program; }, nothing},
        {"bFullbright", [](Actor& a) { a.bFullbright = true; },
         [](GlState& s) { s.lighting = false; }, nothing},
    };
    beginScene(0, 0, 5);
    glEnable(GL_LIGHTING);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingActor drawn;
        drawn.shaderProgram = programOwner.shaderProgram;
        row.set(drawn);
        drawn.drawType = DRAW_MESH;
        // Each value differs from what a switch sets: blending off with ONE/ZERO, lighting on,
        // filled polygons, depth writes on, no program, and a texture other than the two expected
        // ones. A switch that did nothing would therefore be noticed.
        applyPreset({false, false, true, GL_ONE, GL_ZERO, GL_FILL, GL_TRUE, 0, GLint(textures[0])});
        // Differs from the actor's white in all four components, so the expected colour cannot be
        // a leftover.
        glColor4f(0, 0, 0, 0);
        const GlState before = readState();
        drawn.draw();
        const GlState after = readState();

        const std::vector<std::string> calls =
            drawn.bUseShader ? std::vector<std::string>{"updateShaders", "mesh"}
                             : std::vector<std::string>{"mesh"};
        // Fatal on purpose: states.back() below needs at least one record, and it must be the
        // mesh.
        ASSERT_EQ(drawn.calls, calls);
        GlState expected = before;
        expected.color = {1, 1, 1, 1};
        expected.stackDepth = before.stackDepth + 1;
        row.during(expected);
        // back() is the shape in both cases; with bUseShader the entry before it is the
        // updateShaders hook, read before the matrix push.
        EXPECT_EQ(differences(drawn.states.back(), expected), "") << "during the shape";
        expected = before;
        expected.color = {1, 1, 1, 1};
        row.after(expected);
        EXPECT_EQ(differences(after, expected), "") << "after draw";
        EXPECT_NO_GL_ERROR();
    }
}

// Which texture a textured actor draws with.
TEST_F(ActorDrawTest, TextureChoiceOfTexturedAndShadowedActors) {
    // The values index names[] below, so the order of the two must match; kNone picks the 0 at its
    // end.
    enum Bound { kEarlier, kNamed, kShadowMap, kNone };
    struct Case {
        bool textured, shadow;
        const char* texture;
        Bound bound;
    } cases[] = {
        {true, false, "", kEarlier}, // texturing with whatever is bound
        {true, false, "named", kNamed},
        {true, false, "unknown", kNone}, // a name not registered binds texture 0
        {true, true, "", kShadowMap},
        {true, true, "named", kShadowMap}, // the shadow map replaces the named texture
        {false, true, "named", kEarlier},  // bShadow alone does nothing
    };
    const GLint names[] = {GLint(textures[0]), GLint(textures[1]), GLint(textures[2]), 0};
    beginScene(0, 0, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bTextured " << c.textured << ", bShadow " << c.shadow
                                        << ", texture \"" << c.texture << "\"");
        RecordingActor actor;
        actor.bTextured = c.textured;
        actor.bShadow = c.shadow;
        actor.texture = c.texture;
        actor.drawType = DRAW_MESH;
        // Bound anew for each case because draw leaves its texture bound. After the "named" case,
        // kEarlier would otherwise be compared with the wrong texture.
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        actor.draw();
        ASSERT_EQ(actor.states.size(), 1u);
        EXPECT_EQ(actor.states[0].binding, names[c.bound]);
        EXPECT_EQ(actor.states[0].texture2D, c.textured);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
    EXPECT_NO_GL_ERROR();
}

// All switches at once: the rows apply in their order, texturing, blending, wireframe and
// depth writes before the program is made current and its hook runs, lighting after it; and
// what draw leaves are fixed values, not the ones found before it.
TEST_F(ActorDrawTest, AllSwitchesInRowOrderAndFixedValuesAfter) {
    ScratchFolder folder(true);
    RecordingActor actor;
    GLuint otherProgram = 0;
    buildPrograms(actor, &otherProgram);
    actor.bTextured = actor.bAlphaBlend = actor.bWireframe = actor.bUseShader = true;
    actor.bFullbright = true;
    actor.bDepthTest = false;
    actor.drawType = DRAW_MESH;
    beginScene(0, 0, 5);
    // Lighting starts on although bFullbright is set, so the moment it goes off can be placed:
    // still on in the hook, off in the shape.
    applyPreset({false, false, true, GL_ONE, GL_ZERO, GL_FILL, GL_TRUE, 0, 0});
    actor.draw();
    ASSERT_EQ(actor.calls, (std::vector<std::string>{"updateShaders", "mesh"}));
    const GlState& hook = actor.states[0];
    EXPECT_TRUE(hook.texture2D);
    EXPECT_TRUE(hook.blend);
    EXPECT_EQ(hook.polygonFront, GL_LINE);
    EXPECT_EQ(hook.depthMask, GL_FALSE);
    EXPECT_EQ(hook.program, GLint(actor.shaderProgram));
    EXPECT_TRUE(hook.lighting) << "lighting comes after the program";
    EXPECT_FALSE(actor.states[1].lighting);
    // The hook therefore sees the modelview matrix without the actor's transform; only the shape
    // sees it applied.
    EXPECT_EQ(actor.states[1].stackDepth, hook.stackDepth + 1) << "the push follows the switches";

    // Before draw, each state the opposite of what draw leaves.
    actor.calls.clear();
    actor.states.clear();
    // Had draw saved and restored, these values would come back. Texturing and blending must go
    // off, lighting on, both faces from GL_POINT to GL_FILL, depth writes on, and the program to 0
    // rather than back to otherProgram.
    applyPreset({true, true, false, GL_ONE, GL_ONE, GL_POINT, GL_FALSE, GLint(otherProgram), 0});
    actor.draw();
    const GlState after = readState();
    EXPECT_FALSE(after.texture2D);
    EXPECT_FALSE(after.blend);
    EXPECT_TRUE(after.lighting);
    EXPECT_EQ(after.polygonFront, GL_FILL);
    EXPECT_EQ(after.polygonBack, GL_FILL);
    EXPECT_EQ(after.depthMask, GL_TRUE);
    EXPECT_EQ(after.program, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, DefaultActorChangesOnlyTheColour) {
    Actor actor;
    actor.color = Vector4<float>(0.25f, 0.5f, 0.75f, 1);
    beginScene(0, 0, 5);
    // Lighting starts on, the value draw leaves in the test above, so that the comparison of the
    // whole state can hold.
    glEnable(GL_LIGHTING);
    glColor4f(0, 0, 0, 0);
    GlState before = readState();
    actor.draw();
    GlState after = readState();
    EXPECT_EQ(after.color, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
    // Takes the one permitted change out, so that the comparison below covers the other fields
    // exactly.
    after.color = before.color;
    EXPECT_TRUE(after == before);
    EXPECT_GT(litPixels(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, TransformIsLocationThenRotationsXYZ) {
    struct Case {
        Vector3<float> location, rotation;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},          {{1, 2, 3}, {0, 0, 0}},    {{0, 0, 0}, {90, 0, 0}},
        {{0, 0, 0}, {0, 90, 0}},         {{0, 0, 0}, {0, 0, 90}},   {{1, 2, 3}, {30, 45, 60}},
        {{-4, 0.5f, 7}, {-20, 170, 33}}, {{0, -1, 0}, {90, 90, 0}}, {{2, 0, 0}, {0, 90, 90}},
    };
    RecordingActor actor;
    // An off-axis camera, so its matrix is not a plain shift and a transform multiplied on the
    // wrong side of it would not match.
    beginScene(3, 4, 10, 0, 1, 0);
    GLdouble outer[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, outer);
    Mat camera;
    for (size_t i = 0; i < 16; ++i) camera[i] = outer[i];
    for (const Case& c : cases) {
        SCOPED_TRACE("location " + std::to_string(c.location.x) + " " +
                     std::to_string(c.location.y) + " " + std::to_string(c.location.z) +
                     ", rotation " + std::to_string(c.rotation.x) + " " +
                     std::to_string(c.rotation.y) + " " + std::to_string(c.rotation.z));
        actor.location = c.location;
        actor.rotation = c.rotation;
        actor.scale = Vector3<float>(5, 6, 7); // never part of the matrix
        // Builds camera · T · Rx · Ry · Rz, so a point is turned about z first and moved last. For
        // location (2, 0, 0) and rotation (0, 90, 90), local (1, 0, 0) goes to (0, 1, 0) about z,
        // stays there about y, and ends at (2, 1, 0). The reverse order would give (2, 0, -1).
        Mat expected = multiply(camera, translation(c.location.x, c.location.y, c.location.z));
        expected = multiply(expected, rotation(c.rotation.x, 0));
        expected = multiply(expected, rotation(c.rotation.y, 1));
        expected = multiply(expected, rotation(c.rotation.z, 2));
        for (bool collision : {false, true}) {
            actor.states.clear();
            collision ? actor.drawCollision() : actor.draw();
            ASSERT_EQ(actor.states.size(), 1u);
            // The tolerance covers float rounding in the products. After the call the check uses
            // 0, because popping the stack must bring back the very same matrix.
            EXPECT_MATRIX_NEAR(matrixOf(actor.states[0].modelview), matrixOf(toFloats(expected)),
                               1e-4)
                << (collision ? "drawCollision" : "draw");
            EXPECT_MATRIX_NEAR(matrixOf(readState().modelview), matrixOf(toFloats(camera)), 0);
        }
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, DrawTypeSelectsTheShape) {
    struct Case {
        // Plain numbers rather than the DRAW_ names, so the test also pins which value stands for
        // which shape.
        int drawType;
        const char* draw;      // shape called by draw
        // Empty for 4: drawCollision does not call drawParticles. The pixel test of the proxies
        // finds a cube there instead, and the missing record shows that it does not come from the
        // overridable drawCube.
        const char* collision; // shape called by drawCollision
    } cases[] = {
        {0, "plane", "plane"}, {1, "mesh", "mesh"},  {2, "teapot", "teapot"},
        {3, "cube", "cube"},   {4, "particles", ""}, {5, "sprite", "sprite"},
        {6, "", ""},           {7, "", ""},          {-1, "", ""},
        {100, "", ""},
    };
    RecordingActor actor;
    actor.color = Vector4<float>(0.25f, 0.5f, 0.75f, 1);
    beginScene(0, 0, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE("drawType " + std::to_string(c.drawType));
        actor.drawType = c.drawType;
        for (bool collision : {false, true}) {
            actor.calls.clear();
            actor.states.clear();
            collision ? actor.drawCollision() : actor.draw();
            const char* expected = collision ? c.collision : c.draw;
            std::vector<std::string> expectedCalls;
            if (*expected) expectedCalls.push_back(expected);
            EXPECT_EQ(actor.calls, expectedCalls) << (collision ? "drawCollision" : "draw");
            // Without a shape call there is no record, hence no colour to look at.
            if (!actor.states.empty()) {
                // drawCollision sets yellow before the shape call, whatever the actor's colour.
                // This is the colour on entry only; the proxies' pixel test shows that teapot and
                // cube still come out in the actor's own.
                std::array<float, 4> colour = collision
                                                  ? std::array<float, 4>{1, 1, 0, 1}
                                                  : std::array<float, 4>{0.25f, 0.5f, 0.75f, 1};
                EXPECT_EQ(actor.states[0].color, colour);
            }
        }
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, CollisionIgnoresTheSwitches) {
    ScratchFolder folder(true);
    RecordingActor actor;
    {
        OutputCapture quiet;
        actor.setup();
    }
    actor.bTextured = actor.bAlphaBlend = actor.bWireframe = actor.bUseShader = true;
    actor.bShadow = actor.bFullbright = true;
    actor.bDepthTest = false;
    actor.texture = "named";
    actor.drawType = DRAW_PLANE;
    beginScene(0, 0, 5);
    glEnable(GL_LIGHTING);
    GlState before = readState();
    actor.drawCollision();
    // Only the shape is recorded, so the updateShaders hook is skipped even with bUseShader on and
    // a program built.
    ASSERT_EQ(actor.calls, std::vector<std::string>{"plane"});
    GlState during = actor.states[0];
    EXPECT_FALSE(during.texture2D);
    EXPECT_FALSE(during.blend);
    EXPECT_TRUE(during.lighting);
    EXPECT_EQ(during.polygonFront, GL_FILL);
    EXPECT_EQ(during.depthMask, GL_TRUE);
    EXPECT_EQ(during.program, 0);
    EXPECT_EQ(during.binding, before.binding);
    GlState after = readState();
    // Colour is the one thing drawCollision may leave changed; the rest, stack depth and matrix
    // included, must match exactly.
    after.color = before.color;
    EXPECT_TRUE(after == before);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, PlaneRotatedAboutXLiesInTheXZPlane) {
    // Seen from above and in front: the x-z square is drawn, not the x-y square nor the one
    // at negative z that a rotation the other way would give.
    struct Case {
        Vector3<float> rotation;
        // World points on the rotated unit square. At 90 degrees about x, local (0.5, 0.5, 0)
        // lands on (0.5, 0, 0.5); at -90 it lands on (0.5, 0, -0.5).
        std::array<double, 3> inside[2];
        std::array<double, 3> outside[3];
    } cases[] = {
        {{90, 0, 0},
         {{{0.5, 0, 0.5}}, {{0.2, 0, 0.8}}},
         {{{0.5, 0, -0.5}}, {{1.5, 0, 0.5}}, {{0.5, 0, 1.5}}}},
        {{0, 0, 0},
         {{{0.5, 0.5, 0}}, {{0.2, 0.8, 0}}},
         {{{0.5, 0, 0.8}}, {{1.5, 0.5, 0}}, {{-0.5, 0.5, 0}}}},
        {{-90, 0, 0},
         {{{0.5, 0, -0.5}}, {{0.2, 0, -0.8}}},
         {{{0.5, 0, 0.5}}, {{1.5, 0, -0.5}}, {{0.5, 0, -1.5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation x " + std::to_string(c.rotation.x));
        Actor actor;
        actor.drawType = DRAW_PLANE;
        actor.rotation = c.rotation;
        actor.color = Vector4<float>(1, 0, 0, 1);
        // Started anew for each case, since a point inside one square, such as (0.5, 0, 0.5), is
        // among the outside points of another and must be black there.
        beginScene(0.5f, 4, 3, 0.5f, 0, 0);
        actor.draw();
        for (const auto& p : c.inside)
            EXPECT_EQ(pixelAt(p[0], p[1], p[2]), (Rgba{255, 0, 0, 255}))
                << p[0] << " " << p[1] << " " << p[2];
        for (const auto& p : c.outside)
            EXPECT_EQ(pixelAt(p[0], p[1], p[2]), black) << p[0] << " " << p[1] << " " << p[2];
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, PlaneSpansScaleAndRepeatsTheTexture) {
    // A 2×2 checker texture with repeat: texFactorX 2 gives two checker periods across.
    GLuint checker = 0;
    glGenTextures(1, &checker);
    glBindTexture(GL_TEXTURE_2D, checker);
    // Rows run from the bottom up: white, blue, then blue, white. The upper half of the plane
    // therefore shows the lower one with the colours swapped.
    const unsigned char texels[] = {255, 255, 255, 255, 0,   0,   255, 255,
                                    0,   0,   255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter needs mipmaps, which this texture lacks, so it would count as
    // incomplete. Nearest also keeps texels unblended for the exact colour checks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    Renderer::textureList["checker"] = checker;
    Actor actor;
    actor.drawType = DRAW_PLANE;
    // The plane grows from its corner at the local origin, so this size and location centre it: x
    // from -1 to 1, y from -0.5 to 0.5.
    actor.scale = Vector3<float>(2, 1, 1);
    actor.location = Vector3<float>(-1, -0.5f, 0);
    actor.texFactorX = 2;
    actor.texFactorY = 1;
    actor.bTextured = true;
    actor.texture = "checker";
    beginScene(0, 0, 3);
    actor.draw();
    const Rgba white{255, 255, 255, 255}, blue{0, 0, 255, 255};
    // Local x in eighths of the width: quarter periods alternate white, blue, white, blue.
    const std::pair<double, Rgba> lowerRow[] = {
        {0.25, white}, {0.75, blue}, {1.25, white}, {1.75, blue}};
    for (const auto& [x, colour] : lowerRow) {
        // Local 0.25 is world -0.75 and s = 0.25, the white texel; 0.75 falls into the blue one;
        // 1.25 wraps back to 0.25 and is white again. The y of -0.25 lies in the lower texel row.
        EXPECT_EQ(pixelAt(-1 + x, -0.25, 0), colour) << "lower row at " << x;
        Rgba upper = colour == white ? blue : white;
        EXPECT_EQ(pixelAt(-1 + x, 0.25, 0), upper) << "upper row at " << x;
    }
    EXPECT_EQ(pixelAt(-1.2, 0, 0), black);
    EXPECT_EQ(pixelAt(1.2, 0, 0), black);
    EXPECT_EQ(pixelAt(0, 0.7, 0), black);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDeleteTextures(1, &checker);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, TeapotAndCubeAreVisibleAtTheirSize) {
    struct Case {
        int drawType;
        float size;
    } cases[] = {{DRAW_TEAPOT, 1}, {DRAW_TEAPOT, 0.25f}, {DRAW_CUBE, 2}, {DRAW_CUBE, 1}};
    int lit[4] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("drawType " + std::to_string(cases[i].drawType) + " size " +
                     std::to_string(cases[i].size));
        Actor actor;
        actor.drawType = cases[i].drawType;
        // Only scale.x carries the size. The cube checks below still expect it to reach h in y and
        // z as well, so y and z of the scale must have no say.
        actor.scale = Vector3<float>(cases[i].size, 1, 1);
        actor.color = Vector4<float>(0, 1, 0, 1);
        beginScene(0, 0, 5);
        // Magenta in the current colour proves that the green comes from the actor.
        glColor4f(1, 0, 1, 1);
        actor.draw();
        lit[i] = litPixels();
        EXPECT_EQ(pixel(64, 64), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(pixel(0, 0), black);
        EXPECT_EQ(pixel(127, 127), black);
        if (cases[i].drawType == DRAW_CUBE) {
            // For size 2, h is 1: points at 0.9 must be covered and points at 1.1 must not. They
            // are projected at the depth of the front face, because perspective would place the
            // same x and y elsewhere for another z.
            double h = cases[i].size / 2.0; // the front face at z = h
            EXPECT_EQ(pixelAt(0.9 * h, 0.9 * h, h), (Rgba{0, 255, 0, 255}));
            EXPECT_EQ(pixelAt(-0.9 * h, 0, h), (Rgba{0, 255, 0, 255}));
            EXPECT_EQ(pixelAt(1.1 * h, 0, h), black);
            EXPECT_EQ(pixelAt(0, -1.1 * h, h), black);
        }
    }
    // Area grows roughly with the square of the size, so 4 times the size covers about 16 times
    // the pixels, and 8 leaves a margin. For the cubes, twice the size means at least about 4
    // times, tested against 3.
    EXPECT_GT(lit[0], 8 * lit[1]) << "a teapot of size 1 covers far more than one of 0.25";
    EXPECT_GT(lit[2], 3 * lit[3]);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, OtherDrawTypesDrawNothing) {
    // Mesh and particles are valid types, but the plain Actor draws nothing for them; the others
    // match no shape at all.
    for (int drawType : {int(DRAW_MESH), int(DRAW_PARTICLES), 6, 7, -1, 1000}) {
        SCOPED_TRACE("drawType " + std::to_string(drawType));
        Actor actor;
        actor.drawType = drawType;
        actor.scale = Vector3<float>(3, 3, 3);
        // Gives the polygon mode something to be reset from, and the large scale makes a shape
        // drawn by mistake hard to miss.
        actor.bWireframe = true;
        beginScene(0, 0, 5);
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        actor.draw();
        EXPECT_EQ(litPixels(), 0);
        GlState after = readState();
        EXPECT_EQ(after.polygonFront, GL_FILL) << "the state phases still run";
        EXPECT_EQ(after.stackDepth, depth);
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(ActorDrawTest, SpriteIsOnePointAndLeavesSpritesOff) {
    Actor actor;
    actor.drawType = DRAW_SPRITE;
    actor.color = Vector4<float>(1, 1, 1, 1);
    beginScene(0, 0, 5);
    // Starts at false so that the true read at the end must come from draw, which switches sprites
    // off again but leaves this setting behind.
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
    // The origin projects to the border between pixels; a small offset puts the point clearly
    // inside one.
    actor.location = Vector3<float>(0.01f, 0.01f, 0);
    actor.draw();
    int lit = litPixels();
    EXPECT_GE(lit, 1);
    // Room for a point that covers a block of 2×2 pixels, while anything larger fails.
    EXPECT_LE(lit, 4);
    EXPECT_EQ(pixelAt(0.01, 0.01, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
    GLint replace = 0;
    glGetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, &replace);
    EXPECT_EQ(replace, GL_TRUE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorDrawTest, CollisionProxiesByPixels) {
    const Rgba blue{0, 0, 255, 255};
    struct Case {
        int drawType;
        float scale;
        Rgba centre;
        double halfEdge; // of the cube drawn for particles; 0 for other shapes
    } cases[] = {
        {DRAW_PLANE, 1, yellow, 0},    {DRAW_TEAPOT, 1, blue, 0},      {DRAW_CUBE, 1, blue, 0},
        {DRAW_PARTICLES, 10, blue, 1}, {DRAW_PARTICLES, 5, blue, 0.5}, {7, 1, black, 0},
        {DRAW_MESH, 1, black, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("drawType " + std::to_string(c.drawType));
        Actor actor;
        actor.drawType = c.drawType;
        actor.scale = Vector3<float>(c.scale, c.scale, 1);
        actor.color = Vector4<float>(0, 0, 1, 1);
        // drawCollision ignores this switch, so the centres must still come out filled instead of
        // showing only edges.
        actor.bWireframe = true;
        // Moves the middle of the unit plane to the origin, where the centre pixel looks.
        if (c.drawType == DRAW_PLANE) actor.location = Vector3<float>(-0.5f, -0.5f, 0);
        beginScene(0, 0, 10);
        actor.drawCollision();
        EXPECT_EQ(pixel(64, 64), c.centre);
        EXPECT_EQ(pixel(0, 0), black);
        if (c.halfEdge > 0) {
            // Scale 10 gives an edge of 10 / 5 = 2 and so h = 1; scale 5 gives h = 0.5.
            double h = c.halfEdge; // edge scale.x / 5, centred on the origin
            EXPECT_EQ(pixelAt(0.9 * h, 0.9 * h, h), blue);
            EXPECT_EQ(pixelAt(1.15 * h, 0, h), black);
            EXPECT_EQ(pixelAt(0, -1.15 * h, h), black);
        }
        if (c.centre == black) {
            // A black centre alone could miss a shape drawn off centre, so the whole picture must
            // be empty.
            EXPECT_EQ(litPixels(), 0);
        }
    }
    EXPECT_NO_GL_ERROR();
}
