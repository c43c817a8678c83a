// Compiling and linking GLSL programs, with their logs on standard output.
#include "engine/shaderProgram.h"

#include <cstdio>
#include <vector>

namespace {

void printInfoLog(GLuint object, PFNGLGETSHADERIVPROC getLength, PFNGLGETSHADERINFOLOGPROC getLog) {
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return;
    std::vector<char> log(size_t(length) + 1, '\0');
    GLsizei written = 0;
    getLog(object, length, &written, log.data());
    std::printf("%s\n", log.data());
}

} // namespace

void printShaderLog(GLuint shader) { printInfoLog(shader, glGetShaderiv, glGetShaderInfoLog); }

void printProgramLog(GLuint program) { printInfoLog(program, glGetProgramiv, glGetProgramInfoLog); }

GLuint buildProgram(const char* vertexSource, const char* fragmentSource) {
    GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertexShader, 1, &vertexSource, nullptr);
    glShaderSource(fragmentShader, 1, &fragmentSource, nullptr);
    glCompileShader(vertexShader);
    glCompileShader(fragmentShader);
    printShaderLog(vertexShader);
    printShaderLog(fragmentShader);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    printProgramLog(program);
    // The program keeps them while it lives.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    glDeleteProgram(program);
    return 0;
}
