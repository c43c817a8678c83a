// The actor base class without GL: defaults, the property registry (its keys and fields seen
// through save and load, its typed setters), reference fix-up, update, and the console lines of
// setup and destruction.
#include "engine/actor.h"

#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Descriptors point into their own actor, so a copy would write into the original.
static_assert(!std::is_copy_constructible_v<Actor>, "actors must not be copyable");
static_assert(!std::is_copy_assignable_v<Actor>, "actors must not be copy-assignable");
// Needed because subclasses are destroyed through the base pointer; without a virtual destructor
// that would be undefined behaviour.
static_assert(std::has_virtual_destructor_v<Actor>, "actors are deleted through Actor*");

namespace {

using V3 = Vector3<float>;
using V4 = Vector4<float>;

// One base property, in key order: a value other than the default given to its field, the
// text its element then holds, and whether an actor that loaded that element has the value.
struct PropertyCase {
    const char* key;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(Actor&);
    // The type word, a blank and the value. Floats are written with six decimals, so 0.5 reads
    // "float 0.500000", and switches are written as 0 or 1.
    const char* text;
    // Must be false for a new actor, otherwise the row could not tell a loaded value from the
    // default; the round-trip test asserts this first.
    bool (*loaded)(const Actor&);
};

// The rows have to stay in ascending key order, because the keys are compared with the saved
// children position by position. A new base property needs a row at its sorted place. The
// fractions are ones that binary floats and six decimals both hold exactly, such as 0.125, so the
// predicates can compare with == after a trip through text.
const PropertyCase propertyCases[] = {
    {"BALPHABLEND", [](Actor& a) { a.bAlphaBlend = true; }, "bool 1",
     [](const Actor& a) { return a.bAlphaBlend; }},
    {"BDEPTHTEST", [](Actor& a) { a.bDepthTest = false; }, "bool 0",
     [](const Actor& a) { return !a.bDepthTest; }},
    {"BFULLBRIGHT", [](Actor& a) { a.bFullbright = true; }, "bool 1",
     [](const Actor& a) { return a.bFullbright; }},
    {"BSHADOW", [](Actor& a) { a.bShadow = true; }, "bool 1",
     [](const Actor& a) { return a.bShadow; }},
    {"BTEXTURED", [](Actor& a) { a.bTextured = true; }, "bool 1",
     [](const Actor& a) { return a.bTextured; }},
    {"BUSESHADER", [](Actor& a) { a.bUseShader = true; }, "bool 1",
     [](const Actor& a) { return a.bUseShader; }},
    {"BWIREFRAME", [](Actor& a) { a.bWireframe = true; }, "bool 1",
     [](const Actor& a) { return a.bWireframe; }},
    {"COLOR", [](Actor& a) { a.color = V4(0.25f, 0.5f, 0.75f, 0.125f); },
     "vec4f 0.250000 0.500000 0.750000 0.125000",
     [](const Actor& a) { return a.color == V4(0.25f, 0.5f, 0.75f, 0.125f); }},
    {"DRAWTYPE", [](Actor& a) { a.drawType = 5; }, "int 5",
     [](const Actor& a) { return a.drawType == 5; }},
    {"FRAGMENTSHADERFILENAME", [](Actor& a) { a.fragmentShaderFileName = "shaders/f.frag"; },
     "string shaders/f.frag",
     [](const Actor& a) { return a.fragmentShaderFileName == "shaders/f.frag"; }},
    {"LOCATION", [](Actor& a) { a.location = V3(1.5f, -2, 3.25f); },
     "vec3f 1.500000 -2.000000 3.250000",
     [](const Actor& a) { return a.location == V3(1.5f, -2, 3.25f); }},
    {"MESH", [](Actor& a) { a.mesh = "box"; }, "string box",
     [](const Actor& a) { return a.mesh == "box"; }},
    {"MESHFILENAME", [](Actor& a) { a.meshFileName = "meshes/box.obj"; }, "string meshes/box.obj",
     [](const Actor& a) { return a.meshFileName == "meshes/box.obj"; }},
    {"NAME", [](Actor& a) { a.name = "ground"; }, "string ground",
     [](const Actor& a) { return a.name == "ground"; }},
    {"NEXTKEYFRAME", [](Actor& a) { a.nextKeyFrame = 7; }, "int 7",
     [](const Actor& a) { return a.nextKeyFrame == 7; }},
    {"ROTATION", [](Actor& a) { a.rotation = V3(90, 45.5f, -30); },
     "vec3f 90.000000 45.500000 -30.000000",
     [](const Actor& a) { return a.rotation == V3(90, 45.5f, -30); }},
    {"SCALE", [](Actor& a) { a.scale = V3(10, 20, 0.5f); }, "vec3f 10.000000 20.000000 0.500000",
     [](const Actor& a) { return a.scale == V3(10, 20, 0.5f); }},
    {"SHADERPROGRAMNAME", [](Actor& a) { a.shaderProgramName = "textureAlpha"; },
     "string textureAlpha", [](const Actor& a) { return a.shaderProgramName == "textureAlpha"; }},
    {"SOUNDFILENAME", [](Actor& a) { a.soundFileName = "sounds/ping.wav"; },
     "string sounds/ping.wav", [](const Actor& a) { return a.soundFileName == "sounds/ping.wav"; }},
    {"TEXFACTORX", [](Actor& a) { a.texFactorX = 4; }, "float 4.000000",
     [](const Actor& a) { return a.texFactorX == 4; }},
    {"TEXFACTORY", [](Actor& a) { a.texFactorY = 0.5f; }, "float 0.500000",
     [](const Actor& a) { return a.texFactorY == 0.5f; }},
    {"TEXTURE", [](Actor& a) { a.texture = "base"; }, "string base",
     [](const Actor& a) { return a.texture == "base"; }},
    {"VERTEXSHADERFILENAME", [](Actor& a) { a.vertexShaderFileName = "shaders/v.vert"; },
     "string shaders/v.vert",
     [](const Actor& a) { return a.vertexShaderFileName == "shaders/v.vert"; }},
};

using Children = std::vector<std::pair<std::string, std::string>>;

// The property children of a saved actor element, name and text, in document order.
Children childrenOf(TiXmlElement* element) {
    // GetText gives null for an element without text, and a std::string must not be built from
    // null, so such a child is listed with an empty text.
    Children children;
    for (TiXmlElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement())
        children.emplace_back(child->Value(), child->GetText() ? child->GetText() : "");
    return children;
}

Children savedChildren(Actor& actor) {
    // The caller owns the element that save returns, so it is freed here. The list holds copies of
    // the strings and remains valid afterwards.
    std::unique_ptr<TiXmlElement> element(actor.save(nullptr));
    return childrenOf(element.get());
}

// An actor that registers a property of each type the base class does not use.
class TypedActor : public Actor {
public:
    // The base constructor has already run, so these two keys join the ones it registered. The
    // descriptors store the addresses of the fields, so values assigned later are seen through
    // them too.
    TypedActor() {
        createMemberID("HANDLE", &handle, this);
        createMemberID("WEIGHT", &weight, this);
    }
    GLuint handle = 0;
    double weight = 0;
};

} // namespace

TEST(ActorRegistry, TwentyThreeKeysInKeyOrder) {
    Actor actor;
    std::vector<std::string> saved, listed;
    // Only the keys matter here; the texts are covered by the round-trip test below.
    for (const auto& [key, text] : savedChildren(actor)) saved.push_back(key);
    for (const PropertyCase& c : propertyCases) listed.emplace_back(c.key);
    EXPECT_EQ(saved, listed);
    // The count is spelled out in addition to the table comparison, so adding a base property
    // means changing the number here and in the re-registration and subclass tests.
    ASSERT_EQ(actor.propertyList.size(), 23u);
    EXPECT_EQ(actor.propertyList.begin()->first, "BALPHABLEND");
    EXPECT_EQ(actor.propertyList.rbegin()->first, "VERTEXSHADERFILENAME");
}

// Each key is bound to its own field of its own actor, with its field's type: a change of that
// one field shows in that one child of the saved element, with the text of the field's type,
// and loading the element gives another actor that field's value.
TEST(ActorRegistry, EachKeyCarriesItsOwnFieldThroughSaveAndLoad) {
    // Lives through the whole loop and is saved before and after it. If a descriptor pointed into
    // shared storage or into another actor, its second save would differ.
    Actor bystander;
    const Children defaults = savedChildren(bystander);
    // Stops early if the table and the registry differ in size, since the rows would then no
    // longer cover the saved children one for one.
    ASSERT_EQ(defaults.size(), std::size(propertyCases));
    for (const PropertyCase& c : propertyCases) {
        SCOPED_TRACE(c.key);
        Actor source;
        c.change(source);
        std::unique_ptr<TiXmlElement> element(source.save(nullptr));
        const Children children = childrenOf(element.get());
        // Starts from the default children and replaces one text. A key bound to the wrong field
        // then fails on two counts: its own child keeps the default and another child changes.
        Children expected = defaults;
        for (auto& [key, text] : expected)
            if (key == c.key) text = c.text;
        EXPECT_EQ(children, expected);

        Actor target;
        // Checks the row itself: if the new actor already satisfied the predicate, the check after
        // loading would pass even if load did nothing.
        ASSERT_FALSE(c.loaded(target));
        OutputCapture out;
        target.load(element.get());
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(c.loaded(target));
        // Compares all children, not just the changed one, so a load that disturbed another field
        // would show up as well.
        EXPECT_EQ(savedChildren(target), children) << "save, load, save again";
    }
    EXPECT_EQ(savedChildren(bystander), defaults) << "no other actor's fields are written";
}

TEST(ActorRegistry, DefaultsSeenThroughTheRegistry) {
    Actor a;
    auto& p = a.propertyList;
    // The descriptor's pointer is untyped and static_cast checks nothing, so each cast must name
    // the exact type of the field. A wrong type here would be undefined behaviour, not a failed
    // check.
    EXPECT_EQ(*static_cast<std::string*>(p.at("NAME").valuePtr), "Actor");
    // A tolerance of 0 asks for the exact value.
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
    // These four fields have no key in the registry, so they are read directly and are not saved
    // with the actor.
    EXPECT_FALSE(a.bHidden);
    EXPECT_TRUE(a.bPickable);
    EXPECT_EQ(a.shaderProgram, 0u);
    EXPECT_EQ(a.elapsedTime, 0.0);
}

// A setter accepts a value only if its type is the very type the descriptor recorded. Conversions
// that the language would do silently, such as int to float or float to double, are refused and
// leave the field alone.
TEST(ActorRegistry, SettersCompareTypesByIdentity) {
    TypedActor a;
    // Uses at, so a misspelt key throws instead of adding an empty descriptor to the actor.
    auto m = [&](const char* key) { return &a.propertyList.at(key); };
    const Vector3<float> v3(4, 5, 6);
    const Vector4<float> v4(0.5f, 0.25f, 0.125f, 1);
    // Each row: the setter's outcome and whether the field afterwards holds the new value.
    struct Row {
        const char* what;
        // Members in a braced list are evaluated from left to right, so the setter in this column
        // has run before the comparison in the next one reads the field. For the same reason each
        // row sees the effects of the rows above it.
        bool accepted;
        // Compares the field with the value the row tried to write, so that value must differ from
        // what the field held before. "string on DRAWTYPE" can try 2, the default, only because an
        // earlier row has set the field to 3; "string on BTEXTURED" likewise relies on the first
        // row.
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
    // Matched to the rows by position, so a row added above needs its entry at the same place. The
    // 14th and 15th entries are false although int and GLuint have the same size: identity of type
    // decides, not width.
    const bool expected[] = {true,  false, true,  false, false, true,  false, false,
                             true,  false, false, true,  true,  false, false, true,
                             false, true,  false, false, false, true};
    ASSERT_EQ(std::size(rows), std::size(expected));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(rows[i].accepted, expected[i]);
        // One expected value serves both columns: a refused setter must not write, and an accepted
        // one must not just report success.
        EXPECT_EQ(rows[i].changed, expected[i]) << "the field changes exactly when accepted";
    }
    // The row offered the int 1, which would have turned the switch on had it been converted.
    EXPECT_FALSE(a.bWireframe);
    // The rows looked at only one component of the scale each, so all three are checked here after
    // both refusals.
    EXPECT_VALUES_NEAR(a.scale, Vector3<float>(1, 1, 1), 0);
}

TEST(ActorRegistry, ReRegistrationKeepsOneDescriptorPerKey) {
    Actor a;
    // A copy of the descriptors, not of the fields: its pointers still lead into the same actor,
    // which is why the addresses can be compared after registering again.
    std::map<std::string, memberID> before = a.propertyList;
    // The constructor has already registered these keys, so this is a second pass over a filled
    // registry. It must replace entries instead of adding to them.
    a.registerProperties();
    ASSERT_EQ(a.propertyList.size(), before.size());
    for (const auto& [key, m] : before) {
        const memberID& now = a.propertyList.at(key);
        EXPECT_EQ(now.valuePtr, m.valuePtr) << key;
        // The type objects are compared, not the pointers to them, because the language does not
        // promise a single type_info object per type.
        EXPECT_TRUE(*now.valueType == *m.valueType) << key;
    }

    // The same key for another field: one descriptor, bound to the second field.
    std::string other = "elsewhere";
    // Binds the key to a string outside the actor. The write below must then reach that string and
    // leave the actor's own texture field empty.
    createMemberID("TEXTURE", &other, &a);
    EXPECT_EQ(a.propertyList.size(), 23u);
    EXPECT_EQ(a.propertyList.at("TEXTURE").valuePtr, &other);
    EXPECT_TRUE(a.setStringPropertyTo(&a.propertyList.at("TEXTURE"), "base"));
    EXPECT_EQ(other, "base");
    EXPECT_EQ(a.texture, "");
    float weight = 0;
    // Goes one step further and changes the type too. Address, type and size have to be replaced
    // together, or a setter would accept a string for a field that is now a float.
    createMemberID("TEXTURE", &weight, &a);
    EXPECT_TRUE(*a.propertyList.at("TEXTURE").valueType == typeid(float));
    EXPECT_EQ(a.propertyList.at("TEXTURE").valueSize, int(sizeof(float)));
}

TEST(ActorRegistry, NameDescriptorFields) {
    Actor a;
    const memberID& name = a.propertyList.at("NAME");
    // The size is that of the string object itself, not the number of characters in it, so it does
    // not change with the name.
    EXPECT_EQ(name.valueSize, int(sizeof(std::string)));
    // Compares the characters; the key's pointer need not be that of this literal.
    EXPECT_STREQ(name.key, "NAME");
    EXPECT_EQ(name.valuePtr, &a.name);
    EXPECT_TRUE(*name.valueType == typeid(std::string));
    const memberID& color = a.propertyList.at("COLOR");
    // Four packed floats, so the size covers the whole vector and not one component.
    EXPECT_EQ(color.valueSize, int(4 * sizeof(float)));
}

TEST(ActorRegistry, SubclassDefaultsReachTheRegistry) {
    TypedActor a;
    a.handle = 77;
    // The 23 base keys plus HANDLE and WEIGHT.
    EXPECT_EQ(a.propertyList.size(), 25u);
    // The field was set to 77 after registration, and the registry shows it without a further
    // call, because the descriptor holds an address and not a copy.
    EXPECT_EQ(*static_cast<GLuint*>(a.propertyList.at("HANDLE").valuePtr), 77u);
    EXPECT_EQ(a.propertyList.at("HANDLE").valuePtr, &a.handle);
}

// When an actor leaves the list, those behind it move down one place. An index above the removed
// one therefore drops by one (3 with 1 removed gives 2), an index equal to it falls back to 0, and
// a lower one stays (3 with 5 removed stays 3). A negative index is left as it is, and 0 never
// becomes -1.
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
    // Exact comparison works because 0.5, 16.25 and their sums have exact binary forms. The step
    // of 0 must leave the total at 17.25.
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
    // The hooks of the base class have to run without a GL context and without printing, so a
    // subclass can override only the ones it needs.
    a.trigger(&other);
    a.linkShaderVariables();
    a.updateShaders();
    a.drawMesh();
    a.drawParticles();
    EXPECT_EQ(out.text(), "");
}

TEST(ActorBase, SetupWithoutVertexShaderReportsAndBuildsNothing) {
    // This suite has no fixture, so the shared shader list has to be cleared here; a program left
    // over from elsewhere would fail the emptiness check below.
    resetSceneState();
    const char* names[] = {"Actor", "ground", "My Actor"};
    for (const char* name : names) {
        Actor a;
        a.name = name;
        // The default is shaders/color.vert, so it takes an explicit empty name to reach the
        // message. Setup then stops before any GL call, which is why this test needs no context.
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
            // The inner block ends the actor's life while the capture is still running; the line
            // could not be read otherwise.
            Actor a;
            a.name = name;
        }
        EXPECT_EQ(out.text(), std::string("destroying...") + name + "\n");
    }
    OutputCapture out;
    // Deleted through the base pointer, a subclass still prints one line. It reads Actor because
    // the text comes from the name field, which TypedActor leaves at its default, and not from the
    // class.
    Actor* actor = new TypedActor;
    delete actor;
    EXPECT_EQ(out.text(), "destroying...Actor\n");
}
