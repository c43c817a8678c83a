// The streaming scene reader against TinyXML: every construct of the XML that TinyXML reads,
// scenes written by the scene writer, and mutations of them must give the same outline, the
// same particles bit for bit and the same error with the same position.
#include "scene/reader.h"
#include "scene/sceneFile.h"
#include "scene/writer.h"

#include "sceneTree.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h> // Required for: mkdir()
#include <unistd.h>   // Required for: truncate(), sysconf()
#include <vector>

namespace {

// The copies are joined with nothing between them, so an opening tag repeated 300 times gives 300
// nested elements on a single row. A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A scene with one particle system around `body`, the particle system's children.
std::string sceneWith(const std::string& body,
                      const std::string& head = "<?xml version=\"1.0\" ?>") {
    // With a `head` that holds no newline, the root element starts on row 2. The type key is the
    // actor's first node and `body` follows it. The newline between them becomes part of the key's
    // text, yet the example test below expects the bare key, so the reader has to drop that white
    // space.
    return head + "\n<scene>\n  <Actor name=\"a\">14ParticleSystem\n" + body +
           "\n  </Actor>\n</scene>\n";
}

// These numbers are all exact in binary floating point, so a test can compare what was read with
// plain equality: the 0.25 in the color must come back as exactly 0.25f.
const std::string particle =
    "<particle><location>vec4f 0.5 2 -1 1</location><color>vec4f 1 0.25 0 1</color>"
    "<birth>float 3</birth></particle>";

// A case carries no expected result, since the verdict comes from comparing the two readers. The
// document is a std::string rather than a C string because two of the cases hold a NUL byte, and
// what follows it must reach the readers too.
struct Case {
    const char* name;
    std::string document;
};

// The first entry has to stay first, because the example test takes it as constructs()[0]. A
// document with a NUL byte inside needs the std::string constructor that takes a length, such as
// 37 for the NUL inside an element: built from the literal alone, that document would end after 20
// characters, just before the NUL.
std::vector<Case> constructs() {
    return {
        {"the documented example", sceneWith("<NAME>string ParticleSystem</NAME>"
                                             "<LOCATION>vec3f 0 0 -5</LOCATION>" +
                                             particle + particle)},
        {"white space condensed in texts",
         sceneWith("<NAME>\n\t  string   My \t Actor \n</NAME><TEXTURE>  string  base </TEXTURE>")},
        {"named entities", sceneWith("<NAME>string a&amp;b&lt;c&gt;d&quot;e&apos;f</NAME>")},
        {"character references", sceneWith("<NAME>string &#65;&#x42;&#0067;&#x1F600;x</NAME>")},
        {"references to nothing and to NUL",
         sceneWith("<NAME>string &#x;&#;b</NAME><MESH>&#0;string x</MESH>")},
        {"unknown entities are dropped", sceneWith("<NAME>string a&foo;b&c &d</NAME>")},
        {"a reference reaching past markup", sceneWith("<NAME>string &#abc</NAME><X>#66;</X>")},
        {"a malformed reference", sceneWith("<NAME>string &#12a;</NAME>")},
        {"a reference without semicolon", sceneWith("<NAME>string &#12</NAME>")},
        {"white space made by references", sceneWith("<NAME>&#32;</NAME><MESH>&#10;&#9;</MESH>")},
        {"CDATA",
         sceneWith("<NAME><![CDATA[string  a <b> &amp;]]></NAME><MESH><![CDATA[]]></MESH>")},
        {"CDATA after text", sceneWith("<NAME>string a<![CDATA[b]]></NAME>")},
        {"comments everywhere", "<!-- head --><scene><!-- c --><Actor><!-- k -->5Actor<NAME>"
                                "<!--x-->string n</NAME></Actor><!-- t --></scene><!-- tail -->"},
        {"a comment named Actor comes first", "<scene><!--Actor--><Actor>5Actor</Actor></scene>"},
        {"a text named Actor comes first", "<scene>Actor<Actor>5Actor</Actor></scene>"},
        {"a CDATA named Actor comes first",
         "<scene><![CDATA[Actor]]><Actor>5Actor</Actor></scene>"},
        {"processing instructions and DOCTYPE",
         "<?xml version='1.0'?><!DOCTYPE scene><?pi data?><scene><?pi?><Actor>5Actor"
         "<!DOCTYPE x></Actor></scene>"},
        {"a DOCTYPE with an internal subset stops the document",
         "<!DOCTYPE scene [<!ENTITY a 'b'>]><scene><Actor>5Actor</Actor></scene>"},
        {"declarations", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\n"
                         "<scene><Actor>5Actor<?xml version='1.0'?></Actor></scene>"},
        {"an unterminated declaration",
         "<?xml version=\"1.0\" <scene><Actor>5Actor</Actor></scene>"},
        {"a declaration read to the end", "<?xml version=\"1.0\""},
        {"attributes, quoted and not", "<scene a='1' b=\"2\" c=3><Actor name='x' n=\"y\">5Actor"
                                       "</Actor></scene>"},
        {"attributes without blanks between", "<scene a='1'b='2'><Actor>5Actor</Actor></scene>"},
        {"an attribute given twice", "<scene a='1' a='2'><Actor>5Actor</Actor></scene>"},
        {"an attribute without value", "<scene a><Actor>5Actor</Actor></scene>"},
        {"an attribute with a stray quote", "<scene a=b'c><Actor>5Actor</Actor></scene>"},
        {"empty and self-closing elements", sceneWith("<NAME/><MESH></MESH><TEXTURE />" + particle +
                                                      "<particle/><particle></particle>")},
        {"a byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><scene><Actor>5Actor</Actor></scene>"},
        {"a byte-order mark inside", "<scene>\xEF\xBB\xBF<Actor>\xEF\xBB\xBF"
                                     "5Actor</Actor></scene>"},
        {"UTF-8 characters", "<?xml version='1.0' encoding='utf-8'?><scene><Actor>5Actor"
                             "<NAME>string h\xC3\xA9llo</NAME></Actor></scene>"},
        {"a UTF-8 lead byte takes the next characters",
         "<?xml version='1.0'?><scene><Actor>5Actor<NAME>string a\xC3</NAME></Actor></scene>"},
        {"a lead byte in a legacy encoding",
         "<?xml version='1.0' encoding='ISO-8859-1'?><scene><Actor>5Actor<NAME>string a\xC3</NAME>"
         "</Actor></scene>"},
        {"CR LF and lone CR line ends", "<scene>\r\n<Actor>\r\n5Actor\r<NAME>\r\n<![CDATA["
                                        "string\r\nx]]></NAME>\r</Actor>\r\n</scene>"},
        {"text after the root and more roots",
         "<scene><Actor>5Actor</Actor></scene>trailing<other><Actor>5Actor</Actor></other>"},
        {"a second root element is ignored",
         "<scene><Actor>5Actor</Actor></scene><scene><Actor>14ParticleSystem</Actor></scene>"},
        {"text before the root", "text<scene><Actor>5Actor</Actor></scene>"},
        {"every sibling after the first Actor",
         "<s><Thing>14ParticleSystem</Thing><Actor>5Actor</Actor><Other>14ParticleSystem</Other>"
         "text<!--c--><Third/></s>"},
        {"every sibling after the first particle",
         sceneWith("<NAME>string a</NAME>" + particle +
                   "<other><location>vec4f 1 1 1 1</location>"
                   "</other><NAME>string b</NAME>" +
                   particle)},
        {"duplicate children: the first counts",
         sceneWith("<NAME>string first</NAME><NAME>string second</NAME><particle><location>"
                   "vec4f 1 2 3 4</location><location>vec4f 5 6 7 8</location><color/><color>"
                   "vec4f 1 1 1 1</color></particle>")},
        {"a particle child whose first node is not text",
         sceneWith("<particle><location><!--c-->vec4f 1 2 3 4</location><birth><b/></birth>"
                   "</particle>")},
        {"an actor without type key", "<scene><Actor><NAME>string n</NAME></Actor></scene>"},
        {"no root", "<?xml version='1.0'?><!-- nothing else -->"},
        {"an empty root", "<scene/>"},
        {"an unclosed element", "<scene><Actor>5Actor</Actor>"},
        {"an unclosed element and white space", "<scene><Actor>5Actor</Actor>  \n"},
        {"a mismatched end tag", "<scene><Actor>5Actor</Actr></scene>"},
        {"an end tag with a longer name", "<scene><Actor>5Actor</ActorX></scene>"},
        {"an end tag with blanks", "<scene><Actor>5Actor</Actor  \n></scene>"},
        {"a broken empty tag", "<scene><Actor/ ></scene>"},
        {"an element name that ends the file", "<scene><Actor"},
        {"a space after <", "<scene>< Actor>5Actor</Actor></scene>"},
        {"a stray end tag at the top", "</x><scene><Actor>5Actor</Actor></scene>"},
        {"a file ending in text", "<scene><Actor>5Actor"},
        {"a file ending right after <", "<scene><Actor>5Actor<"},
        {"a file ending after a child", "<scene><Actor>5Actor</Actor><x/>"},
        {"an unterminated comment", "<scene><Actor>5Actor</Actor><!-- no end"},
        {"an unterminated CDATA", "<scene><Actor>5Actor<![CDATA[ no end"},
        {"a CDATA ending the file", "<scene><![CDATA[x]]>"},
        {"an unterminated attribute value", "<scene a='1"},
        {"tabs before an error", "<scene>\n\t\t<Actor>5Actor</Actor>\n\t</scen>"},
        {"a NUL byte ends the document",
         std::string("<scene><Actor>5Actor</Actor></scene>\0<garbage", 46)},
        {"a NUL byte inside an element", std::string("<scene><Actor>5Actor\0</Actor></scene>", 37)},
        {"only white space", " \n\t "},
        {"only a byte-order mark", "\xEF\xBB\xBF"},
        {"nesting within the limit",
         repeat("<a>", 200) + "<Actor>5Actor</Actor>" + repeat("</a>", 200)},
        {"nesting beyond the limit", repeat("<a>", 300) + repeat("</a>", 300)},
        {"a UTF-8 error position", "<?xml version='1.0'?>\n<s>h\xC3\xA9\xE2\x82\xAC\t<a></b></s>"},
        {"a legacy error position", "\n<s>h\xC3\xA9\xE2\x82\xAC\t<a></b></s>"},
        // Found by fuzzing: EF BF EF is neither a byte-order mark nor U+FFFE/U+FFFF.
        {"a byte-order-mark-like sequence in a name", "\xEF\xBB\xBF<\xEF\xBF\xEF\xFF-\xBB<s-"},
    };
}

TEST(SceneReader, ReadsEveryConstructAsTinyXmlDoes) {
    // The range-for keeps the returned vector alive until the loop ends, so the reference `c`
    // stays valid in the body.
    for (const Case& c : constructs()) {
        SCOPED_TRACE(c.name);
        // An empty string means that the two readers agree, in failure as well as in success: a
        // broken document passes when both report the same error at the same place. EXPECT rather
        // than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(differenceBetweenReaders(c.document), "") << c.document;
    }
}

TEST(SceneReader, TheExampleGivesItsActorAndParticles) {
    scene::SceneOutline outline;
    scene::ParseError error;
    // Fatal on failure, as is the size check after it, because the lines below index into the
    // outline.
    ASSERT_TRUE(scene::readSceneText(constructs()[0].document, outline, error));
    ASSERT_EQ(outline.actors.size(), 1u);
    const scene::ActorElement& actor = outline.actors[0];
    EXPECT_EQ(actor.name, "Actor");
    EXPECT_EQ(actor.typeKey, std::optional<std::string>("14ParticleSystem"));
    // The child's text comes back as a C string, so its characters have to be compared; EXPECT_EQ
    // would compare two addresses.
    EXPECT_STREQ(actor.childText("LOCATION"), "vec3f 0 0 -5");
    // The example has no such child, and that is reported as a null pointer, so callers must test
    // the result before using it.
    EXPECT_EQ(actor.childText("COLOR"), nullptr);
    std::vector<scene::Particle> particles;
    // From here on `actor` refers to a moved-from element and must not be read any more. Moving
    // the element before its particles are taken also checks that the particles travel with it.
    scene::ActorElement moved = std::move(outline.actors[0]);
    moved.particles.moveInto(particles);
    // The example puts the same particle into the body twice. The check is fatal because index 1
    // is read next.
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_EQ(particles[1].location.y, 2.0f);
    EXPECT_EQ(particles[1].color.y, 0.25f);
    EXPECT_EQ(particles[1].birth, 3.0f);
    // Handing the particles over leaves the element without any, so they can be taken from it
    // once.
    EXPECT_EQ(moved.particles.size(), 0u);
}

TEST(SceneReader, NestingBeyondTheLimitIsAnErrorNamingTheDepth) {
    scene::SceneOutline outline;
    scene::ParseError error;
    // 200000 elements are opened and none is closed. The reader has to give up at its depth limit,
    // long before it could notice the missing end tags; one that recursed per level without a
    // limit would risk running out of stack.
    std::string deep = repeat("<a>", 200000);
    EXPECT_FALSE(scene::readSceneText(deep, outline, error));
    EXPECT_EQ(error.id, scene::ErrorTooDeep);
    EXPECT_NE(error.description.find("256"), std::string::npos) << error.description;
    EXPECT_EQ(error.row, 1);
    // Columns count from 1 and an opening tag takes three characters. The 256 permitted tags fill
    // columns 1 to 768, so the error stands at 769, where tag 257 begins.
    EXPECT_EQ(error.column, 3 * 256 + 1);
    EXPECT_TRUE(outline.actors.empty());
}

// Scenes as the writer prints them, with particles of every magnitude.
std::string writtenScene(unsigned seed, int systems, int particles) {
    // A seed gives the same scene again on the same toolchain. The exact numbers may differ
    // between standard libraries, since neither the distribution's algorithm nor the order of the
    // calls among the constructor arguments below is fixed; the tests don't depend on them.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-1000, 1000);
    char* data = nullptr;
    size_t size = 0;
    // The stream allocates its own buffer and stores address and length in `data` and `size`. The
    // two are valid only after a flush or close, so they must not be read while the writer is
    // still printing.
    FILE* file = open_memstream(&data, &size);
    scene::Writer writer(file);
    writer.beginDocument();
    for (int s = 0; s < systems; ++s) {
        std::vector<scene::Particle> list;
        for (int i = 0; i < particles; ++i) {
            // The exponent runs from -6 to 5. The cast to int comes before the subtraction because
            // the generator's results are unsigned: 2 - 6 would wrap to a huge number instead of
            // giving -4.
            float scale = std::pow(10.0f, float(int(random() % 12) - 6));
            list.push_back(
                {Vector4<float>(spread(random) * scale, spread(random), spread(random), 1),
                 Vector4<float>(spread(random), 0.5f, 1, 1), float(i)});
        }
        // The name holds the five characters that XML has entities for, so the writer's escaping
        // and the reader's decoding are both exercised.
        writer.writeActor("cloud " + std::to_string(s) + " <&>\"'", "14ParticleSystem",
                          scene::particleSystemProperties("cloud" + std::to_string(s)), list.data(),
                          list.size());
    }
    writer.endDocument();
    writer.finish();
    // Closing flushes the last bytes and settles `data` and `size`; the copy below must come after
    // it.
    std::fclose(file);
    std::string text(data, size);
    // The caller owns the buffer of a memory stream, and fclose() does not release it.
    std::free(data);
    return text;
}

TEST(SceneReader, ReadsWrittenScenesAsTinyXmlDoes) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // The seed doubles as the number of systems, so the three documents hold 50, 100 and 150
        // particles.
        std::string document = writtenScene(seed, int(seed), 50);
        EXPECT_EQ(differenceBetweenReaders(document), "") << "seed " << seed;
    }
}

// Random damage to written scenes: bytes changed to markup and other characters, cut out or
// repeated. Each mutation must read the same both ways, errors and their positions included.
TEST(SceneReader, ReadsMutatedScenesAsTinyXmlDoes) {
    const std::string original = writtenScene(7, 2, 4);
    // Edits pick single bytes from here, so the byte-order mark and the two-byte character at the
    // end mostly turn up in pieces, as broken UTF-8.
    const std::string alphabet = "<>/&#;!?-[]'\"= \t\r\n\xEF\xBB\xBF\xC3\xA9x0aAz_:\0";
    std::mt19937 random(20261216);
    int failures = 0;
    // The fixed seed above makes a failing round repeatable. Five failures end the loop, so one
    // broken rule doesn't flood the log with thousands of documents.
    for (int round = 0; round < 3000 && failures < 5; ++round) {
        std::string document = original;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a document that isn't empty; the check at the end of the loop
            // body keeps that true for the next edit.
            size_t at = random() % document.size();
            switch (random() % 4) {
            case 0: document[at] = alphabet[random() % alphabet.size()]; break;
            // erase() stops at the end of the string, so a count that reaches past it is harmless;
            // substr() below does the same.
            case 1: document.erase(at, 1 + random() % 8); break;
            case 2: document.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            default:
                // substr() returns a copy, so inserting a piece of the document into itself
                // doesn't read from the string while it is changing.
                document.insert(at, document.substr(random() % document.size(), 1 + random() % 16));
            }
            if (document.empty()) document = "<";
        }
        std::string difference = differenceBetweenReaders(document);
        if (!difference.empty()) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << difference << "\n" << document;
        }
    }
}

// Another program cutting the file short while it is mapped: the pages past its new end read
// as NUL bytes (the document ends there) instead of killing the process with SIGBUS.
TEST(SceneFile, AFileCutShortWhileMappedReadsAsEndingThere) {
    ScratchFolder folder;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Three full pages and 100 bytes make the mapping span four pages. Cut to 10 bytes, the file
    // still backs the first one, and the other three lie wholly past its end.
    folder.write("scene.xml", std::string(3 * page + 100, 'x'));
    scene::SceneFile file;
    scene::ParseError error;
    ASSERT_TRUE(file.open("scene.xml", &error));
    EXPECT_FALSE(file.shrank());
    // The file is opened and cut by its bare name, so the test relies on the scratch folder being
    // the working directory.
    ASSERT_EQ(truncate("scene.xml", 10), 0);
    EXPECT_EQ(file.text()[5], 'x');
    // This address lies in the third page. Without special handling, touching it after the cut
    // raises SIGBUS.
    EXPECT_EQ(file.text()[2 * page + 5], '\0');
    // Asked after the read of a lost page, so the answer must be yes even though that read itself
    // succeeded.
    EXPECT_TRUE(file.shrank());
}

TEST(SceneFile, FoldersAndEmptyFilesAreRefusedAsTinyXmlRefusesThem) {
    ScratchFolder folder;
    folder.write("empty.xml", "");
    // A folder needs its own case because opening one for reading can succeed on POSIX systems;
    // the failure would then show up later, with another message.
    mkdir("folder.xml", 0755);
    const std::pair<const char*, const char*> cases[] = {{"empty.xml", "Error document empty."},
                                                         {"folder.xml", "Failed to open file"},
                                                         {"missing.xml", "Failed to open file"}};
    for (const auto& [path, message] : cases) {
        // A new file and a new error for each path, so a message left from the case before can't
        // satisfy the check.
        scene::SceneFile file;
        scene::ParseError error;
        EXPECT_FALSE(file.open(path, &error)) << path;
        EXPECT_EQ(error.description, message) << path;
    }
}

} // namespace
