// Actor elements: the value texts of every property, save and load with TinyXML, round trips,
// children in any order, missing children and values of the wrong tag.
#include "engine/actor.h"

#include "near.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A subclass at namespace scope, so that its type key is "4Lamp"; it registers the two types
// the base class does not use.
class Lamp : public Actor {
public:
    // createMemberID enters each field's address under its key in the actor's propertyList, where
    // save, load and valueTexts find it. A Lamp therefore has the 23 base properties and these
    // two, 25 in all.
    Lamp() {
        createMemberID("HANDLE", &handle, this);
        createMemberID("WEIGHT", &weight, this);
    }
    // Unsigned, yet its value text is written as a signed number: 4294967295 comes out as "GLuint
    // -1", and 3000000000 as 3000000000 - 4294967296 = -1294967296.
    GLuint handle = 0;
    double weight = 0;
};

namespace {

// The worked example: a default actor's children and their texts, in key order.
const std::pair<const char*, const char*> defaultChildren[] = {
    {"BALPHABLEND", "bool 0"},
    {"BDEPTHTEST", "bool 1"},
    {"BFULLBRIGHT", "bool 0"},
    {"BSHADOW", "bool 0"},
    {"BTEXTURED", "bool 0"},
    {"BUSESHADER", "bool 0"},
    {"BWIREFRAME", "bool 0"},
    {"COLOR", "vec4f 1.000000 1.000000 1.000000 1.000000"},
    {"DRAWTYPE", "int 2"},
    {"FRAGMENTSHADERFILENAME", "string shaders/color.frag"},
    {"LOCATION", "vec3f 0.000000 0.000000 0.000000"},
    {"MESH", "string "},
    {"MESHFILENAME", "string "},
    {"NAME", "string Actor"},
    {"NEXTKEYFRAME", "int 0"},
    {"ROTATION", "vec3f 0.000000 0.000000 0.000000"},
    {"SCALE", "vec3f 1.000000 1.000000 1.000000"},
    {"SHADERPROGRAMNAME", "string color"},
    {"SOUNDFILENAME", "string "},
    {"TEXFACTORX", "float 1.000000"},
    {"TEXFACTORY", "float 1.000000"},
    {"TEXTURE", "string "},
    {"VERTEXSHADERFILENAME", "string shaders/color.vert"},
};

// Prints a document holding `element` the way TinyXML prints it to a file.
std::string printed(TiXmlElement* element) {
    // LinkEndChild hands the element to the document, which deletes it on return. So `element`
    // must come from the heap, as save gives it, and the caller may not touch it afterwards.
    TiXmlDocument document;
    document.LinkEndChild(element);
    char* buffer = nullptr;
    size_t size = 0;
    // TinyXML prints to a FILE, so the text goes to a memory stream whose buffer grows as needed.
    // `buffer` and `size` can be relied on only after a flush or close, hence fclose before the
    // string is built; the buffer is ours to free.
    FILE* file = open_memstream(&buffer, &size);
    document.Print(file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Parses `xml` with TinyXML's default white-space condensing and loads its root into `actor`;
// returns what loading wrote to standard output.
std::string loadFrom(Actor& actor, const std::string& xml) {
    TiXmlDocument document;
    document.Parse(xml.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
    TiXmlElement* root = document.RootElement();
    // This marker equals none of the expected outputs, so a document without a root fails a
    // caller's comparison instead of passing null to load.
    if (!root) return "<no root>";
    OutputCapture out;
    actor.load(root);
    return out.text();
}

// The value texts of all registered properties, key by key.
std::vector<std::string> valueTexts(Actor& actor) {
    std::vector<std::string> texts;
    // The list runs in key order, so the texts of two actors of one type line up index by index,
    // which MissingChildrenAreReportedOnceEach relies on.
    for (auto& [key, member] : actor.propertyList)
        texts.push_back(key + "=" + actor.memberToString(&member));
    return texts;
}

// Gives every base property a value other than its default.
void changeEverything(Actor& a) {
    // The numbers are exact both in binary and with six decimals, and the strings hold no white
    // space, where reading a string stops. So each value survives the way through its text
    // unchanged. A property added to the base class needs a line here too, or its change cannot be
    // seen.
    a.location = Vector3<float>(1.5f, -2, 3.25f);
    a.rotation = Vector3<float>(90, 45.5f, -30);
    a.scale = Vector3<float>(10, 20, 0.5f);
    a.color = Vector4<float>(0.25f, 0.5f, 0.75f, 0.125f);
    a.name = "ground";
    a.meshFileName = "meshes/box.obj";
    a.shaderProgramName = "textureAlpha";
    a.vertexShaderFileName = "shaders/textureAlpha.vert";
    a.fragmentShaderFileName = "shaders/textureAlpha.frag";
    a.mesh = "box";
    a.texture = "base";
    a.texFactorX = 4;
    a.texFactorY = 0.5f;
    a.drawType = 0;
    a.soundFileName = "sounds/ping.wav";
    a.bTextured = a.bAlphaBlend = a.bWireframe = a.bUseShader = a.bShadow = true;
    a.bFullbright = true;
    a.bDepthTest = false;
    a.nextKeyFrame = 5;
}

// Builds the element by hand, so that a test chooses the children, their order and their texts.
// Nothing is escaped, so a text may not hold an ampersand or an opening angle bracket.
std::string actorElementXml(const std::vector<std::pair<std::string, std::string>>& children) {
    std::string xml = "<Actor name=\"Actor\">5Actor";
    for (const auto& [key, text] : children) xml += "<" + key + ">" + text + "</" + key + ">";
    return xml + "</Actor>";
}

} // namespace

TEST(ActorXml, DefaultActorGivesTheWorkedExample) {
    std::string expected = "<Actor name=\"Actor\">5Actor\n";
    for (const auto& [key, text] : defaultChildren)
        expected += std::string("    <") + key + ">" + text + "</" + key + ">\n";
    expected += "</Actor>\n";

    Actor actor;
    TiXmlElement root("Scene");
    TiXmlElement* element = actor.save(&root);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->Parent(), nullptr) << "the element is returned unattached";
    EXPECT_EQ(root.FirstChild(), nullptr) << "root is not used";
    // printed takes the element over and frees it, so the other checks on `element` come before
    // this call.
    EXPECT_EQ(printed(element), expected);
    EXPECT_EQ(printed(Actor().save(nullptr)), expected);
}

TEST(ActorXml, ElementStructure) {
    Lamp lamp;
    lamp.name = "My Lamp";
    // save returns an element without a parent, so the test owns it and has to delete it.
    std::unique_ptr<TiXmlElement> element(lamp.save(nullptr));
    // The element is called Actor for the subclass as well; only the text in front of the children
    // tells the type. "4Lamp" is the length of the class name followed by the name.
    EXPECT_STREQ(element->Value(), "Actor");
    EXPECT_STREQ(element->Attribute("name"), "My Lamp");
    ASSERT_NE(element->FirstChild(), nullptr);
    ASSERT_NE(element->FirstChild()->ToText(), nullptr);
    EXPECT_STREQ(element->FirstChild()->Value(), "4Lamp");
    int children = 0;
    std::string previous;
    for (TiXmlElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement(), ++children) {
        // `previous` starts empty, which sorts before any key, and the strict comparison also
        // rules out the same key twice.
        EXPECT_LT(previous, child->Value()) << "children in key order";
        previous = child->Value();
    }
    EXPECT_EQ(children, 25);
    EXPECT_STREQ(element->FirstChildElement("HANDLE")->GetText(), "GLuint 0");
    EXPECT_STREQ(element->FirstChildElement("WEIGHT")->GetText(), "double 0.000000");
    EXPECT_STREQ(element->FirstChildElement("NAME")->GetText(), "string My Lamp");
}

TEST(ActorXml, SavedActorsLoadBackExactly) {
    // Default actor into a changed one, and a changed actor into a default one.
    for (bool changeSource : {false, true}) {
        SCOPED_TRACE(changeSource ? "changed actor saved" : "default actor saved");
        Actor source;
        if (changeSource) changeEverything(source);
        std::string xml = printed(source.save(nullptr));
        // The target starts with the opposite set of values, so a property that load leaves alone
        // still holds its old value and shows up in the comparison.
        Actor target;
        if (!changeSource) changeEverything(target);
        ASSERT_NE(valueTexts(target), valueTexts(source));
        EXPECT_EQ(loadFrom(target, xml), "");
        EXPECT_EQ(valueTexts(target), valueTexts(source));
        EXPECT_EQ(printed(target.save(nullptr)), xml) << "save, load, save again";
    }
    Actor fresh;
    Actor changed;
    changeEverything(changed);
    // The comparisons above read both actors through memberToString, so a mistake common to both
    // would cancel out. Here the fields themselves are checked. The empty strings matter: the
    // child's text is then just the type word, and loading it must still clear the earlier value.
    loadFrom(changed, printed(Actor().save(nullptr)));
    EXPECT_EQ(changed.name, "Actor");
    EXPECT_EQ(changed.mesh, "");
    EXPECT_EQ(changed.meshFileName, "");
    EXPECT_EQ(changed.soundFileName, "");
    EXPECT_EQ(changed.texture, "");
    EXPECT_TRUE(changed.bDepthTest);
    EXPECT_FALSE(changed.bShadow);
    EXPECT_EQ(changed.drawType, 2);
    EXPECT_VALUES_NEAR(changed.color, fresh.color, 0);
}

TEST(ActorXml, ChildrenInAnyOrderGiveTheSameActor) {
    Actor source;
    changeEverything(source);
    std::vector<std::pair<std::string, std::string>> children;
    for (auto& [key, member] : source.propertyList)
        children.emplace_back(key, source.memberToString(&member));
    Actor ordered;
    EXPECT_EQ(loadFrom(ordered, actorElementXml(children)), "");
    std::reverse(children.begin(), children.end());
    Actor reversed;
    EXPECT_EQ(loadFrom(reversed, actorElementXml(children)), "");
    // The list is already reversed here. Moving its first nine entries to the end makes it run
    // from NAME down to BALPHABLEND and then from VERTEXSHADERFILENAME down to NEXTKEYFRAME, an
    // order that is sorted neither way.
    std::rotate(children.begin(), children.begin() + 9, children.end());
    Actor rotated;
    EXPECT_EQ(loadFrom(rotated, actorElementXml(children)), "");
    EXPECT_EQ(valueTexts(ordered), valueTexts(source));
    EXPECT_EQ(valueTexts(reversed), valueTexts(source));
    EXPECT_EQ(valueTexts(rotated), valueTexts(source));
}

TEST(ActorXml, MissingChildrenAreReportedOnceEach) {
    struct Case {
        const char* what;
        std::string xml;
        // One line is printed for each of the 23 properties without a usable child, so two good
        // children leave 21. A child is unusable when it does not begin with a text: empty, only
        // white space, or another element in front. Names must match in case, and an unknown child
        // such as FOO neither counts nor is reported.
        int reports;
    } cases[] = {
        {"no children", "<Actor name=\"Actor\">5Actor</Actor>", 23},
        {"empty element", "<Actor/>", 23},
        {"two children", actorElementXml({{"NAME", "string x"}, {"LOCATION", "vec3f 1 1 1"}}), 21},
        {"empty property element", actorElementXml({{"NAME", ""}}), 23},
        {"white space only", actorElementXml({{"NAME", "   "}}), 23},
        {"element before the text", "<Actor><NAME><b/>string x</NAME></Actor>", 23},
        {"wrong case", actorElementXml({{"name", "string x"}, {"Location", "vec3f 1 1 1"}}), 23},
        {"unknown children", actorElementXml({{"FOO", "int 1"}, {"NAME", "string x"}}), 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Actor actor;
        // Starting from changed values makes both outcomes visible: a loaded child alters its
        // property, and a missing one must leave the changed value in place.
        changeEverything(actor);
        std::vector<std::string> before = valueTexts(actor);
        std::string out = loadFrom(actor, c.xml);
        std::string expected;
        for (int i = 0; i < c.reports; ++i) expected += "old file version!!!\n";
        EXPECT_EQ(out, expected);
        std::vector<std::string> after = valueTexts(actor);
        int changedProperties = 0;
        // The comparison binds tighter than += and adds 1 for each text that differs. With 21
        // reports exactly 2 may differ.
        for (size_t i = 0; i < after.size(); ++i) changedProperties += after[i] != before[i];
        EXPECT_EQ(changedProperties, 23 - c.reports);
    }
}

TEST(ActorXml, FirstOfTwoSameChildrenCounts) {
    Actor actor;
    loadFrom(actor, actorElementXml({{"NAME", "string first"}, {"NAME", "string second"}}));
    EXPECT_EQ(actor.name, "first");
}

TEST(ActorXml, ValueTextsLoadIntoTheRegisteredType) {
    // What the rows show: a tag that does not fit the property's type gives zero or an empty
    // string, not the old value; a bool is true for numbers above zero; integers take octal and
    // hexadecimal prefixes, so 010 is 8; reading stops at the first character that does not fit,
    // so 12abc is 12; missing vector components become 0; a string ends at the first white space
    // after its first word.
    struct Case {
        const char* key;
        const char* before; // set first, so that a change is visible
        const char* text;   // the child's text in the element
        const char* after;  // the property's value text after loading
    } cases[] = {
        {"BTEXTURED", "bool 0", "bool 2", "bool 1"},
        {"BTEXTURED", "bool 1", "bool 0", "bool 0"},
        {"BTEXTURED", "bool 1", "bool -1", "bool 0"},
        {"BTEXTURED", "bool 1", "Bool 1", "bool 0"},
        {"BTEXTURED", "bool 1", "int 1", "bool 0"},
        {"BTEXTURED", "bool 0", "bool 0x1", "bool 1"},
        {"DRAWTYPE", "int 2", "int 010", "int 8"},
        {"DRAWTYPE", "int 2", "int 0x10", "int 16"},
        {"DRAWTYPE", "int 2", "int 12abc", "int 12"},
        {"DRAWTYPE", "int 2", "int -7", "int -7"},
        {"DRAWTYPE", "int 2", "float 3", "int 0"},
        {"DRAWTYPE", "int 2", "int", "int 0"},
        {"HANDLE", "GLuint 5", "GLuint -1", "GLuint -1"},
        {"HANDLE", "GLuint 5", "GLuint 4294967295", "GLuint -1"},
        {"HANDLE", "GLuint 5", "GLuint 2147483648", "GLuint -2147483648"},
        {"HANDLE", "GLuint 5", "GLuint 3000000000", "GLuint -1294967296"},
        {"HANDLE", "GLuint 5", "int 7", "GLuint 0"},
        {"TEXFACTORX", "float 2", "float 1e3", "float 1000.000000"},
        {"TEXFACTORX", "float 2", "float -0.25", "float -0.250000"},
        {"TEXFACTORX", "float 2", "float 1.0000004", "float 1.000000"},
        {"TEXFACTORX", "float 2", "float 1,5", "float 1.000000"},
        {"TEXFACTORX", "float 2", "vec3f 1 2 3", "float 0.000000"},
        {"WEIGHT", "double 1", "double 2.5", "double 2.500000"},
        {"WEIGHT", "double 1", "float 2.5", "double 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "vec3f 1 2", "vec3f 1.000000 2.000000 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "vec3f", "vec3f 0.000000 0.000000 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "vec3f 1 2 x", "vec3f 1.000000 2.000000 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "float 2.5", "vec3f 0.000000 0.000000 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "vec4f 1 2 3 4", "vec3f 0.000000 0.000000 0.000000"},
        {"LOCATION", "vec3f 5 5 5", "vec3f  1\t 2\n  3", "vec3f 1.000000 2.000000 3.000000"},
        {"COLOR", "vec4f 1 1 1 1", "vec4f 0.5 0.25 0 1",
         "vec4f 0.500000 0.250000 0.000000 1.000000"},
        {"COLOR", "vec4f 1 1 1 1", "vec3f 0.5 0.25 0", "vec4f 0.000000 0.000000 0.000000 0.000000"},
        {"NAME", "string x", "string My Actor", "string My"},
        {"TEXTURE", "string x", "string  base ", "string base"},
        {"TEXTURE", "string x", "string ", "string "},
        {"TEXTURE", "string x", "int 5", "string "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- \"" + c.text + "\"");
        // Directly through memberFromString, and through a parsed element.
        for (bool viaXml : {false, true}) {
            Lamp lamp;
            memberID* m = &lamp.propertyList.at(c.key);
            lamp.memberFromString(m, c.before);
            // Guards the table itself: a row whose start equals its result would prove nothing.
            ASSERT_NE(lamp.memberToString(m), c.after);
            if (viaXml) {
                // The root carries neither type key nor name; load does not need them. The
                // properties without a child are reported, and that output is dropped here.
                std::string xml =
                    std::string("<Actor><") + c.key + ">" + c.text + "</" + c.key + "></Actor>";
                loadFrom(lamp, xml);
            } else {
                lamp.memberFromString(m, c.text);
            }
            EXPECT_EQ(lamp.memberToString(m), c.after) << (viaXml ? "via XML" : "direct");
        }
    }
}

TEST(ActorXml, LargeValuesAreWrittenInFull) {
    Actor actor;
    // The third number is the largest float, with 39 digits before the point. The whole text comes
    // to 111 characters, so a short buffer would cut it off.
    actor.location = Vector3<float>(1e20f, -1e20f, 3.4028235e38f);
    std::string text = actor.memberToString(&actor.propertyList.at("LOCATION"));
    EXPECT_EQ(text, "vec3f 100000002004087734272.000000 -100000002004087734272.000000 "
                    "340282346638528859811704183484516925440.000000");
    Actor loaded;
    loaded.memberFromString(&loaded.propertyList.at("LOCATION"), text);
    // These floats are whole numbers, so six decimals lose nothing and the tolerance can be 0.
    EXPECT_VALUES_NEAR(loaded.location, actor.location, 0);

    Lamp lamp;
    lamp.weight = 1e300;
    std::string weight = lamp.memberToString(&lamp.propertyList.at("WEIGHT"));
    char expected[400];
    std::snprintf(expected, sizeof expected, "double %f", 1e300);
    EXPECT_EQ(weight, expected);
    // The type word and its space are 7 characters, 1e300 has 301 digits, and the point with six
    // decimals is 7 more: 315, which also fits the 400 of `expected`.
    EXPECT_EQ(weight.size(), 7 + 301 + 7u);

    actor.name = std::string(100000, 'n');
    std::string name = actor.memberToString(&actor.propertyList.at("NAME"));
    EXPECT_EQ(name, "string " + actor.name);
    loaded.memberFromString(&loaded.propertyList.at("NAME"), name);
    EXPECT_EQ(loaded.name, actor.name);
}

TEST(ActorXml, LoadingUsesTheVirtualReaders) {
    // A subclass that replaces two readers sees its own results stored.
    class Readers : public Actor {
    public:
        // Both ignore the text they get, so a stored 42 or "mine" can only come from a virtual
        // call made while the base class's memberFromString runs.
        int readInt(const char*) override { return 42; }
        std::string readString(const char*) override { return "mine"; }
    };
    Readers actor;
    actor.memberFromString(&actor.propertyList.at("DRAWTYPE"), "int 3");
    actor.memberFromString(&actor.propertyList.at("TEXTURE"), "string base");
    actor.memberFromString(&actor.propertyList.at("TEXFACTORX"), "float 3");
    EXPECT_EQ(actor.drawType, 42);
    EXPECT_EQ(actor.texture, "mine");
    EXPECT_EQ(actor.texFactorX, 3.0f);
}

TEST(ActorXml, UnknownTypesHaveNoValueText) {
    // A type with no value text of its own. It is declared before the actor, whose list keeps its
    // address, so it outlives that entry.
    struct Opaque {
        int a = 7;
    } opaque;
    Actor actor;
    createMemberID("OPAQUE", &opaque, &actor);
    memberID* m = &actor.propertyList.at("OPAQUE");
    EXPECT_EQ(actor.memberToString(m), "");
    // Neither text may be written into the object: its int stays 7, even for a text tagged int.
    actor.memberFromString(m, "int 5");
    actor.memberFromString(m, "string 5");
    EXPECT_EQ(opaque.a, 7);
}
