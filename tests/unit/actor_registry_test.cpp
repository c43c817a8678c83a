// The actor base class without GL: defaults, the property registry and its typed setters,
// reference fix-up, update, and the console lines of setup and destruction.
#include "actor.h"

#include "near.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// Descriptors point into their own actor, so a copy would write into the original.
static_assert(!std::is_copy_constructible_v<Actor>, "actors must not be copyable");
static_assert(!std::is_copy_assignable_v<Actor>, "actors must not be copy-assignable");
static_assert(std::has_virtual_destructor_v<Actor>, "actors are deleted through Actor*");

namespace {

// One base property: key, bound field, type and size.
struct Expected {
    const char* key;
    const void* field;
    const std::type_info* type;
    int size;
};

std::vector<Expected> expectedProperties(Actor& a) {
    using V3 = Vector3<float>;
    using V4 = Vector4<float>;
    using S = std::string;
    return {
        {"NAME", &a.name, &typeid(S), sizeof(S)},
        {"LOCATION", &a.location, &typeid(V3), sizeof(V3)},
        {"ROTATION", &a.rotation, &typeid(V3), sizeof(V3)},
        {"SCALE", &a.scale, &typeid(V3), sizeof(V3)},
        {"COLOR", &a.color, &typeid(V4), sizeof(V4)},
        {"MESH", &a.mesh, &typeid(S), sizeof(S)},
        {"TEXTURE", &a.texture, &typeid(S), sizeof(S)},
        {"TEXFACTORX", &a.texFactorX, &typeid(float), sizeof(float)},
        {"TEXFACTORY", &a.texFactorY, &typeid(float), sizeof(float)},
        {"DRAWTYPE", &a.drawType, &typeid(int), sizeof(int)},
        {"SHADERPROGRAMNAME", &a.shaderProgramName, &typeid(S), sizeof(S)},
        {"VERTEXSHADERFILENAME", &a.vertexShaderFileName, &typeid(S), sizeof(S)},
        {"FRAGMENTSHADERFILENAME", &a.fragmentShaderFileName, &typeid(S), sizeof(S)},
        {"MESHFILENAME", &a.meshFileName, &typeid(S), sizeof(S)},
        {"SOUNDFILENAME", &a.soundFileName, &typeid(S), sizeof(S)},
        {"NEXTKEYFRAME", &a.nextKeyFrame, &typeid(int), sizeof(int)},
        {"BSHADOW", &a.bShadow, &typeid(bool), sizeof(bool)},
        {"BFULLBRIGHT", &a.bFullbright, &typeid(bool), sizeof(bool)},
        {"BTEXTURED", &a.bTextured, &typeid(bool), sizeof(bool)},
        {"BALPHABLEND", &a.bAlphaBlend, &typeid(bool), sizeof(bool)},
        {"BWIREFRAME", &a.bWireframe, &typeid(bool), sizeof(bool)},
        {"BDEPTHTEST", &a.bDepthTest, &typeid(bool), sizeof(bool)},
        {"BUSESHADER", &a.bUseShader, &typeid(bool), sizeof(bool)},
    };
}

void expectRegistryBoundTo(Actor& a) {
    std::vector<Expected> expected = expectedProperties(a);
    ASSERT_EQ(a.propertyList.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        auto found = a.propertyList.find(e.key);
        ASSERT_NE(found, a.propertyList.end());
        EXPECT_EQ(found->second.valuePtr, e.field);
        EXPECT_TRUE(*found->second.valueType == *e.type);
        EXPECT_EQ(found->second.valueSize, e.size);
        EXPECT_STREQ(found->second.key, e.key);
    }
}

// An actor that registers a property of each type the base class does not use.
class TypedActor : public Actor {
  public:
    TypedActor() {
        createMemberID("HANDLE", &handle, this);
        createMemberID("WEIGHT", &weight, this);
    }
    GLuint handle = 0;
    double weight = 0;
};

} // namespace

TEST(ActorRegistry, TwentyThreeKeysBoundToTheActorsOwnFields) {
    Actor first;
    Actor second;
    expectRegistryBoundTo(first);
    expectRegistryBoundTo(second);
    EXPECT_EQ(first.propertyList.begin()->first, "BALPHABLEND");
    EXPECT_EQ(first.propertyList.rbegin()->first, "VERTEXSHADERFILENAME");
    const char* order[] = {"BALPHABLEND",
                           "BDEPTHTEST",
                           "BFULLBRIGHT",
                           "BSHADOW",
                           "BTEXTURED",
                           "BUSESHADER",
                           "BWIREFRAME",
                           "COLOR",
                           "DRAWTYPE",
                           "FRAGMENTSHADERFILENAME",
                           "LOCATION",
                           "MESH",
                           "MESHFILENAME",
                           "NAME",
                           "NEXTKEYFRAME",
                           "ROTATION",
                           "SCALE",
                           "SHADERPROGRAMNAME",
                           "SOUNDFILENAME",
                           "TEXFACTORX",
                           "TEXFACTORY",
                           "TEXTURE",
                           "VERTEXSHADERFILENAME"};
    size_t i = 0;
    for (const auto& entry : first.propertyList)
        EXPECT_EQ(entry.first, order[i++]);
}

TEST(ActorRegistry, DefaultsSeenThroughTheRegistry) {
    Actor a;
    auto& p = a.propertyList;
    EXPECT_EQ(*static_cast<std::string*>(p.at("NAME").valuePtr), "Actor");
    EXPECT_VALUES_NEAR(*static_cast<Vector3<float>*>(p.at("LOCATION").valuePtr),
                       Vector3<float>(0, 0, 0), 0);
    EXPECT_VALUES_NEAR(*static_cast<Vector3<float>*>(p.at("ROTATION").valuePtr),
                       Vector3<float>(0, 0, 0), 0);
    EXPECT_VALUES_NEAR(*static_cast<Vector3<float>*>(p.at("SCALE").valuePtr),
                       Vector3<float>(1, 1, 1), 0);
    EXPECT_VALUES_NEAR(*static_cast<Vector4<float>*>(p.at("COLOR").valuePtr),
                       Vector4<float>(1, 1, 1, 1), 0);
    EXPECT_EQ(*static_cast<int*>(p.at("DRAWTYPE").valuePtr), 2);
    EXPECT_EQ(*static_cast<int*>(p.at("NEXTKEYFRAME").valuePtr), 0);
    EXPECT_EQ(*static_cast<float*>(p.at("TEXFACTORX").valuePtr), 1.0f);
    EXPECT_EQ(*static_cast<float*>(p.at("TEXFACTORY").valuePtr), 1.0f);
    const std::pair<const char*, const char*> strings[] = {
        {"SHADERPROGRAMNAME", "color"},
        {"VERTEXSHADERFILENAME", "shaders/color.vert"},
        {"FRAGMENTSHADERFILENAME", "shaders/color.frag"},
        {"MESH", ""},
        {"MESHFILENAME", ""},
        {"SOUNDFILENAME", ""},
        {"TEXTURE", ""}};
    for (const auto& [key, value] : strings)
        EXPECT_EQ(*static_cast<std::string*>(p.at(key).valuePtr), value) << key;
    const std::pair<const char*, bool> switches[] = {
        {"BDEPTHTEST", true}, {"BALPHABLEND", false}, {"BFULLBRIGHT", false}, {"BSHADOW", false},
        {"BTEXTURED", false}, {"BUSESHADER", false},  {"BWIREFRAME", false}};
    for (const auto& [key, value] : switches)
        EXPECT_EQ(*static_cast<bool*>(p.at(key).valuePtr), value) << key;
    EXPECT_FALSE(a.bHidden);
    EXPECT_TRUE(a.bPickable);
    EXPECT_EQ(a.shaderProgram, 0u);
    EXPECT_EQ(a.elapsedTime, 0.0);
}

TEST(ActorRegistry, SettersCompareTypesByIdentity) {
    TypedActor a;
    auto m = [&](const char* key) { return &a.propertyList.at(key); };
    const Vector3<float> v3(4, 5, 6);
    const Vector4<float> v4(0.5f, 0.25f, 0.125f, 1);
    // Each row: the setter's outcome and whether the field afterwards holds the new value.
    struct Row {
        const char* what;
        bool accepted;
        bool changed;
    } rows[] = {
        {"bool on BTEXTURED", setPropertyTo<bool>(m("BTEXTURED"), true), a.bTextured},
        {"int on BWIREFRAME", setPropertyTo<int>(m("BWIREFRAME"), 1), a.bWireframe},
        {"int on DRAWTYPE", setPropertyTo<int>(m("DRAWTYPE"), 3), a.drawType == 3},
        {"float on NEXTKEYFRAME", setPropertyTo<float>(m("NEXTKEYFRAME"), 3.0f),
         a.nextKeyFrame == 3},
        {"bool on NEXTKEYFRAME", setPropertyTo<bool>(m("NEXTKEYFRAME"), true), a.nextKeyFrame == 1},
        {"float on TEXFACTORX", setPropertyTo<float>(m("TEXFACTORX"), 2.5f), a.texFactorX == 2.5f},
        {"int on TEXFACTORY", setPropertyTo<int>(m("TEXFACTORY"), 7), a.texFactorY == 7},
        {"double on TEXFACTORY", setPropertyTo<double>(m("TEXFACTORY"), 7.0), a.texFactorY == 7},
        {"Vector3 on LOCATION", setPropertyTo<Vector3<float>>(m("LOCATION"), v3),
         a.location.x == 4 && a.location.y == 5 && a.location.z == 6},
        {"Vector3 on COLOR", setPropertyTo<Vector3<float>>(m("COLOR"), v3), a.color.x == 4},
        {"Vector4 on SCALE", setPropertyTo<Vector4<float>>(m("SCALE"), v4), a.scale.x == 0.5f},
        {"Vector4 on COLOR", setPropertyTo<Vector4<float>>(m("COLOR"), v4),
         a.color.x == 0.5f && a.color.y == 0.25f && a.color.z == 0.125f && a.color.w == 1},
        {"GLuint on HANDLE", setPropertyTo<GLuint>(m("HANDLE"), 4000000000u),
         a.handle == 4000000000u},
        {"int on HANDLE", setPropertyTo<int>(m("HANDLE"), 5), a.handle == 5},
        {"GLuint on DRAWTYPE", setPropertyTo<GLuint>(m("DRAWTYPE"), 9u), a.drawType == 9},
        {"double on WEIGHT", setPropertyTo<double>(m("WEIGHT"), 0.5), a.weight == 0.5},
        {"float on WEIGHT", setPropertyTo<float>(m("WEIGHT"), 2.0f), a.weight == 2},
        {"string on TEXTURE", a.setStringPropertyTo(m("TEXTURE"), "base"), a.texture == "base"},
        {"string on SCALE", a.setStringPropertyTo(m("SCALE"), "1 2 3"), a.scale.y == 2},
        {"string on BTEXTURED", a.setStringPropertyTo(m("BTEXTURED"), ""), !a.bTextured},
        {"string on DRAWTYPE", a.setStringPropertyTo(m("DRAWTYPE"), "2"), a.drawType == 2},
        {"string on NAME", a.setStringPropertyTo(m("NAME"), "My Actor"), a.name == "My Actor"},
    };
    const bool expected[] = {true,  false, true,  false, false, true,  false, false,
                             true,  false, false, true,  true,  false, false, true,
                             false, true,  false, false, false, true};
    ASSERT_EQ(std::size(rows), std::size(expected));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(rows[i].accepted, expected[i]);
        EXPECT_EQ(rows[i].changed, expected[i]) << "the field changes exactly when accepted";
    }
    EXPECT_FALSE(a.bWireframe);
    EXPECT_VALUES_NEAR(a.scale, Vector3<float>(1, 1, 1), 0);
}

TEST(ActorRegistry, ReRegistrationKeepsOneDescriptorPerKey) {
    Actor a;
    std::map<std::string, memberID> before = a.propertyList;
    a.registerProperties();
    ASSERT_EQ(a.propertyList.size(), before.size());
    for (const auto& [key, m] : before) {
        const memberID& now = a.propertyList.at(key);
        EXPECT_EQ(now.valuePtr, m.valuePtr) << key;
        EXPECT_TRUE(*now.valueType == *m.valueType) << key;
    }

    // The same key for another field: one descriptor, bound to the second field.
    std::string other = "elsewhere";
    createMemberID("TEXTURE", &other, &a);
    EXPECT_EQ(a.propertyList.size(), 23u);
    EXPECT_EQ(a.propertyList.at("TEXTURE").valuePtr, &other);
    EXPECT_TRUE(a.setStringPropertyTo(&a.propertyList.at("TEXTURE"), "base"));
    EXPECT_EQ(other, "base");
    EXPECT_EQ(a.texture, "");
    float weight = 0;
    createMemberID("TEXTURE", &weight, &a);
    EXPECT_TRUE(*a.propertyList.at("TEXTURE").valueType == typeid(float));
    EXPECT_EQ(a.propertyList.at("TEXTURE").valueSize, int(sizeof(float)));
}

TEST(ActorRegistry, NameDescriptorFields) {
    Actor a;
    const memberID& name = a.propertyList.at("NAME");
    EXPECT_EQ(name.valueSize, int(sizeof(std::string)));
    EXPECT_STREQ(name.key, "NAME");
    EXPECT_EQ(name.valuePtr, &a.name);
    EXPECT_TRUE(*name.valueType == typeid(std::string));
    const memberID& color = a.propertyList.at("COLOR");
    EXPECT_EQ(color.valueSize, int(4 * sizeof(float)));
}

TEST(ActorRegistry, SubclassDefaultsReachTheRegistry) {
    TypedActor a;
    a.handle = 77;
    EXPECT_EQ(a.propertyList.size(), 25u);
    EXPECT_EQ(*static_cast<GLuint*>(a.propertyList.at("HANDLE").valuePtr), 77u);
    EXPECT_EQ(a.propertyList.at("HANDLE").valuePtr, &a.handle);
}

TEST(ActorBase, CheckReferencesKeepsPointingAtTheSameActor) {
    struct Case {
        int nextKeyFrame;
        int removedIndex;
        int expected;
    } cases[] = {
        {3, 1, 2}, {3, 3, 0}, {3, 5, 3}, {3, 0, 2}, {0, 0, 0}, {0, 2, 0},
        {1, 0, 0}, {1, 1, 0}, {2, 1, 1}, {7, 6, 6}, {7, 7, 0}, {-1, 0, -1},
    };
    for (const Case& c : cases) {
        Actor a;
        a.nextKeyFrame = c.nextKeyFrame;
        a.checkReferences(c.removedIndex);
        EXPECT_EQ(a.nextKeyFrame, c.expected)
            << "nextKeyFrame " << c.nextKeyFrame << ", removed " << c.removedIndex;
    }
}

TEST(ActorBase, UpdateAccumulatesElapsedTime) {
    Actor a;
    a.update(0.5);
    a.update(0.5);
    EXPECT_EQ(a.elapsedTime, 1.0);
    a.update(16.25);
    a.update(0);
    EXPECT_EQ(a.elapsedTime, 17.25);
}

TEST(ActorBase, SettersAndSimpleHooks) {
    Actor a;
    a.setLocation(Vector3<float>(1, 2, 3));
    a.setRotation(Vector3<float>(90, 45, -30));
    EXPECT_VALUES_NEAR(a.location, Vector3<float>(1, 2, 3), 0);
    EXPECT_VALUES_NEAR(a.rotation, Vector3<float>(90, 45, -30), 0);
    Actor other;
    OutputCapture out;
    a.trigger(&other);
    a.linkShaderVariables();
    a.updateShaders();
    a.drawMesh();
    a.drawParticles();
    EXPECT_EQ(out.text(), "");
}

TEST(ActorBase, SetupWithoutVertexShaderReportsAndBuildsNothing) {
    resetSceneState();
    const char* names[] = {"Actor", "ground", "My Actor"};
    for (const char* name : names) {
        Actor a;
        a.name = name;
        a.vertexShaderFileName = "";
        OutputCapture out;
        a.setup();
        EXPECT_EQ(out.text(), std::string("no shader defined for ") + name + "\n");
        EXPECT_EQ(a.shaderProgram, 0u);
        EXPECT_TRUE(Renderer::shaderList.empty());
    }
}

TEST(ActorBase, DestructorReportsTheName) {
    const char* names[] = {"Actor", "ground", ""};
    for (const char* name : names) {
        OutputCapture out;
        {
            Actor a;
            a.name = name;
        }
        EXPECT_EQ(out.text(), std::string("destroying...") + name + "\n");
    }
    OutputCapture out;
    Actor* actor = new TypedActor;
    delete actor;
    EXPECT_EQ(out.text(), "destroying...Actor\n");
}
