// GLSL programs built from sources held in memory, and the logs of shaders and programs.
#pragma once

#include "engine/gl.h"

// Print the info log of a shader or a program with "%s\n"; nothing when it has none.
void printShaderLog(GLuint shader);
void printProgramLog(GLuint program);

// Compiles a vertex and a fragment shader from their sources and links them into a program,
// printing the logs. Returns the program's name, or 0 when it does not link.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource);
