// Shader programs on the real GL: building, sharing by name, the printed logs, and sources that
// cannot be read.
#include "engine/actor.h"
#include "engine/renderer.h"

#include "gltest.h"
#include "sceneState.h"
#include "testutil.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ftransform applies the fixed-function matrices, so these shaders need no uniforms or attributes
// from the actor.
const char* const solidVertex = "void main() { gl_Position = ftransform(); }\n";
const char* solidFragment(const char* colour) {
    // Static, so that the returned pointer outlives the call. The next call rewrites the text, so
    // a caller must use one result up before asking for another.
    static std::string text;
    text = std::string("void main() { gl_FragColor = vec4(") + colour + "); }\n";
    return text.c_str();
}

// The info log of a shader or program object as printed: "%s\n", or nothing when empty.
std::string objectLog(GLuint object, PFNGLGETSHADERIVPROC getLength,
                      PFNGLGETSHADERINFOLOGPROC getLog) {
    // The length GL reports counts the closing NUL and is 0 when there is no log. It starts at 0
    // so that a failed query also reads as no log.
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return "";
    // One byte more than asked for, all zero, so the text is terminated whatever the driver
    // writes.
    std::vector<char> log(size_t(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return std::string(log.data()) + "\n";
}

std::string shaderLog(GLuint shader) {
    return objectLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::string programLog(GLuint program) {
    // The program queries have the same signatures as the shader queries, so one helper can take
    // either pair of functions.
    return objectLog(program, glGetProgramiv, glGetProgramInfoLog);
}

// The vertex and the fragment shader attached to `program`, in that order.
std::vector<GLuint> attachedShaders(GLuint program) {
    GLuint shaders[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders);
    std::vector<GLuint> result;
    // GL promises no order for attached shaders. Looping over the types on the outside puts the
    // vertex shader first, and callers rely on that: index 0 is the vertex shader, index 1 the
    // fragment shader.
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER})
        for (GLsizei i = 0; i < count; ++i) {
            GLint shaderType = 0;
            glGetShaderiv(shaders[i], GL_SHADER_TYPE, &shaderType);
            if (GLenum(shaderType) == type) result.push_back(shaders[i]);
        }
    return result;
}

GLint shaderValue(GLuint shader, GLenum what) {
    // A failed query writes nothing, so -1 remains, which is neither GL_TRUE nor GL_FALSE and
    // cannot pass for an answer.
    GLint value = -1;
    glGetShaderiv(shader, what, &value);
    return value;
}

GLint programValue(GLuint program, GLenum what) {
    GLint value = -1;
    glGetProgramiv(program, what, &value);
    return value;
}

// What a build of `program` from `fragmentFile` prints, made from the GL objects themselves.
std::string expectedBuildOutput(const std::string& fragmentFile, GLuint program,
                                const std::string& messages = "") {
    // Reads the logs back from the finished objects, because their wording depends on the driver.
    // It can therefore run only after setup, while both shaders are still attached.
    std::vector<GLuint> shaders = attachedShaders(program);
    // The order is fixed: the fragment file name, messages about unreadable sources, the vertex
    // log, the fragment log, the program log, and last the line with the program number.
    std::string text = fragmentFile + "\n" + messages;
    for (GLuint shader : shaders) text += shaderLog(shader);
    text += programLog(program);
    return text + "registered program!" + std::to_string(program) + "\n";
}

// Counts the hook calls and records the program at the time of the call.
class HookedActor : public Actor {
public:
    void linkShaderVariables() override {
        ++linkCalls;
        // Stored at call time to prove that setup assigns the program before it calls the hook,
        // since an override needs a valid program to look up its variables.
        programAtLink = shaderProgram;
    }
    int linkCalls = 0;
    GLuint programAtLink = 0;
};

class ActorShaderTest : public GlTest {};

} // namespace

TEST_F(ActorShaderTest, TwoActorsShareTheColorProgram) {
    // The actors keep their default file names, so the scratch folder has to provide
    // shaders/color.vert and shaders/color.frag.
    ScratchFolder folder(true);
    HookedActor first;
    OutputCapture firstOut;
    first.setup();
    std::string printed = firstOut.text();
    EXPECT_NO_GL_ERROR();
    GLuint program = first.shaderProgram;
    // Stops here on 0, because the queries below would otherwise only raise GL errors.
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(programValue(program, GL_LINK_STATUS), GL_TRUE);
    std::vector<GLuint> shaders = attachedShaders(program);
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaderValue(shaders[0], GL_SHADER_TYPE), GL_VERTEX_SHADER);
    EXPECT_EQ(shaderValue(shaders[1], GL_SHADER_TYPE), GL_FRAGMENT_SHADER);
    EXPECT_EQ(shaderValue(shaders[0], GL_COMPILE_STATUS), GL_TRUE);
    EXPECT_EQ(shaderValue(shaders[1], GL_COMPILE_STATUS), GL_TRUE);
    EXPECT_EQ(printed, expectedBuildOutput("shaders/color.frag", program));
    // rfind with position 0 can match only at the start, so a result of 0 means the output begins
    // with this text.
    EXPECT_EQ(printed.rfind("shaders/color.frag\n", 0), 0u);
    EXPECT_EQ(Renderer::shaderList.size(), 1u);
    EXPECT_EQ(Renderer::shaderList.at("color"), program);
    EXPECT_EQ(first.linkCalls, 1);
    EXPECT_EQ(first.programAtLink, program);

    // The second actor reads no file: the sources are gone.
    fs::remove_all("shaders");
    HookedActor second;
    OutputCapture secondOut;
    second.setup();
    // The whole output is this one line: no file name and no logs, so nothing was compiled a
    // second time.
    EXPECT_EQ(secondOut.text(), "found program!" + std::to_string(program) + "\n");
    EXPECT_EQ(second.shaderProgram, program);
    EXPECT_EQ(second.linkCalls, 1);
    EXPECT_EQ(second.programAtLink, program);

    // Setting up again finds the program once more.
    OutputCapture againOut;
    first.setup();
    EXPECT_EQ(againOut.text(), "found program!" + std::to_string(program) + "\n");
    EXPECT_EQ(first.shaderProgram, program);
    // The hook runs on every setup, also when the program was only found and not built, so an
    // override must cope with repeated calls.
    EXPECT_EQ(first.linkCalls, 2);
    EXPECT_EQ(Renderer::shaderList.size(), 1u);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorShaderTest, ZeroEntryCountsAsMissing) {
    ScratchFolder folder(true);
    // GL never gives out 0 as a program name, so an entry with that value must lead to a build and
    // then be overwritten, not be handed to the actor.
    Renderer::shaderList["color"] = 0;
    Actor actor;
    OutputCapture out;
    actor.setup();
    std::string printed = out.text();
    ASSERT_NE(actor.shaderProgram, 0u);
    EXPECT_TRUE(glIsProgram(actor.shaderProgram));
    EXPECT_EQ(printed, expectedBuildOutput("shaders/color.frag", actor.shaderProgram));
    EXPECT_EQ(Renderer::shaderList.at("color"), actor.shaderProgram);
}

TEST_F(ActorShaderTest, FirstActorWithANameSuppliesTheSources) {
    ScratchFolder folder;
    folder.write("b/green.vert", solidVertex);
    folder.write("b/green.frag", solidFragment("0.0, 1.0, 0.0, 1.0"));
    folder.write("a/red.vert", solidVertex);
    folder.write("a/red.frag", solidFragment("1.0, 0.0, 0.0, 1.0"));
    Actor fromB;
    // Both actors use the name x with different files. Programs are looked up by name alone, so
    // whichever actor is set up first decides what x looks like.
    fromB.shaderProgramName = "x";
    fromB.vertexShaderFileName = "b/green.vert";
    fromB.fragmentShaderFileName = "b/green.frag";
    Actor fromA;
    fromA.shaderProgramName = "x";
    fromA.vertexShaderFileName = "a/red.vert";
    fromA.fragmentShaderFileName = "a/red.frag";
    {
        OutputCapture out;
        fromB.setup();
        EXPECT_EQ(out.text().rfind("b/green.frag\n", 0), 0u);
    }
    fs::remove_all("a"); // the later actor must not need its own files
    OutputCapture out;
    fromA.setup();
    EXPECT_EQ(out.text(), "found program!" + std::to_string(fromB.shaderProgram) + "\n");
    EXPECT_EQ(fromA.shaderProgram, fromB.shaderProgram);

    // Drawn with the shared program, the later actor comes out green.
    beginScene(0, 0, 5);
    fromA.drawType = DRAW_CUBE;
    // Off by default; without it the draw would not go through the shared program and the colour
    // would prove nothing.
    fromA.bUseShader = true;
    fromA.draw();
    // Green can only come from the sources in b, as the actor's own files would give red. The
    // inner parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(pixel(64, 64), (Rgba{0, 255, 0, 255}));
    // The corner stays black, which shows that the cube was drawn as a shape and the green is not
    // a clear colour.
    EXPECT_EQ(pixel(1, 1), (Rgba{0, 0, 0, 255}));
    EXPECT_NO_GL_ERROR();
}

// An unreadable or empty source reaches the driver as an empty string: the shader fails to
// compile, its log is printed, the file is named, and the actor still gets a program object.
TEST_F(ActorShaderTest, UnreadableSourcesBecomeEmptySources) {
    struct Case {
        const char* what;
        bool vertexMissing, vertexEmpty, fragmentMissing, fragmentEmpty;
    } cases[] = {
        {"vertex missing", true, false, false, false},
        {"fragment missing", false, false, true, false},
        {"vertex empty", false, true, false, false},
        {"fragment empty", false, false, false, true},
        {"both missing", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round uses the program name p again. Without the reset, the second round would
        // find the first round's program and read no source at all.
        resetSceneState();
        ScratchFolder folder;
        // A missing source is a file that is never written, an empty one a file without
        // characters. The folder is new in each round, so no earlier file can stand in for a
        // missing one.
        if (!c.vertexMissing) folder.write("s/p.vert", c.vertexEmpty ? "" : solidVertex);
        if (!c.fragmentMissing)
            folder.write("s/p.frag", c.fragmentEmpty ? "" : solidFragment("1.0, 1.0, 1.0, 1.0"));
        Actor actor;
        actor.shaderProgramName = "p";
        actor.vertexShaderFileName = "s/p.vert";
        actor.fragmentShaderFileName = "s/p.frag";
        OutputCapture out;
        actor.setup();
        std::string printed = out.text();
        EXPECT_NO_GL_ERROR();
        GLuint program = actor.shaderProgram;
        ASSERT_NE(program, 0u);
        EXPECT_TRUE(glIsProgram(program));
        // A program is filed under its name even when a shader failed to compile, so later actors
        // with that name share it and do not try again.
        EXPECT_EQ(Renderer::shaderList.at("p"), program);
        std::vector<GLuint> shaders = attachedShaders(program);
        ASSERT_EQ(shaders.size(), 2u);
        // Index 0 is the vertex shader and 1 the fragment shader, the same order as in the
        // attached shaders and the file names.
        bool bad[] = {c.vertexMissing || c.vertexEmpty, c.fragmentMissing || c.fragmentEmpty};
        const char* files[] = {"s/p.vert", "s/p.frag"};
        std::string messages;
        for (int i = 0; i < 2; ++i) {
            // An empty string has a source length of 1 (its NUL); no source at all has 0.
            EXPECT_EQ(shaderValue(shaders[size_t(i)], GL_SHADER_SOURCE_LENGTH),
                      bad[i]
                          ? 1
                          : GLint(std::string(i ? solidFragment("1.0, 1.0, 1.0, 1.0") : solidVertex)
                                      .size() +
                                  1));
            if (bad[i]) {
                EXPECT_EQ(shaderValue(shaders[size_t(i)], GL_COMPILE_STATUS), GL_FALSE);
                EXPECT_NE(shaderLog(shaders[size_t(i)]), "") << "the failure has a log";
                EXPECT_NE(printed.find(files[i]), std::string::npos) << "the file is named";
                // Collected in loop order, so with both files missing the vertex message comes
                // before the fragment message, as in the printed output.
                messages += std::string("could not read shader source ") + files[i] + "\n";
            }
        }
        EXPECT_EQ(printed, expectedBuildOutput("s/p.frag", program, messages));
    }
}

TEST_F(ActorShaderTest, InfoLogsArePrintedWithALineEnd) {
    Actor actor;
    // The first source cannot compile and so must leave a log. For the valid one the driver may or
    // may not have something to say, and the output has to match either way.
    const char* sources[] = {"void main() { this is not glsl }", solidVertex};
    for (const char* source : sources) {
        GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        std::string expected = shaderLog(shader);
        OutputCapture out;
        actor.printShaderInfoLog(shader);
        EXPECT_EQ(out.text(), expected);
        // Compares pointers, not text, which is enough here because the array holds the very
        // pointer solidVertex.
        if (source != solidVertex) {
            EXPECT_NE(expected, "");
        }
    }
    GLuint broken = glCreateProgram(); // linked without shaders: a log or none, as the driver says
    glLinkProgram(broken);
    std::string expected = programLog(broken);
    OutputCapture out;
    actor.printProgramInfoLog(broken);
    EXPECT_EQ(out.text(), expected);
    EXPECT_NO_GL_ERROR();
}
