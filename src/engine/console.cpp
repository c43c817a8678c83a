// The viewer's fixed console lines, all in one place: see console.h before changing any.
#include "engine/console.h"

#include <cstdio>

namespace console {

void createdReference(const char* typeKey) {
    for (int i = 0; i < 2; ++i) std::printf("created a reference for %s\n", typeKey);
}

void supportingPointSprites() { std::printf("supporting point sprites \n"); }

void readyForGlsl() { std::printf("Ready for GLSL \n"); }

void framebuffersUnsupported() {
    std::fflush(stdout);
    std::fprintf(stderr, "FBO extension unsupported\n");
}

void sceneError(const char* fileName, const char* description, int row, int column) {
    std::printf("there was an error!\n");
    std::printf("%s: %s (line %d, column %d)\n", fileName, description, row, column);
}

void loading() { std::printf("Loading...\n"); }

void actorElement(const char* elementName, const char* key) {
    std::printf("%s %s\n", elementName, key ? key : "");
}

void skippedElement(int position, const char* elementName, const char* reason) {
    std::printf("skipping element %d <%s> of the scene: %s\n", position, elementName, reason);
}

void createdParticleSystem() { std::printf("created a ParticleSystem! \n"); }

void creatingActor() { std::printf("creating an actor!"); }

void oldFileVersion() { std::printf("old file version!!!\n"); }

void noShader(const char* actorName) { std::printf("no shader defined for %s\n", actorName); }

void shaderFile(const char* fileName) { std::printf("%s\n", fileName); }

void foundProgram(unsigned program) { std::printf("found program!%u\n", program); }

void registeredProgram(unsigned program) { std::printf("registered program!%u\n", program); }

void destroying(const char* actorName) { std::printf("destroying...%s\n", actorName); }

void modeSwitch(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void pointBudgetSwitch(bool bOn) { modeSwitch(bOn ? "point budget on" : "point budget off"); }

void eyeDomeLightingSwitch(bool bOn) {
    modeSwitch(bOn ? "eye-dome lighting on" : "eye-dome lighting off");
}

void colorModeSwitch(const char* mode) { std::printf("color by %s\n", mode), std::fflush(stdout); }

void noiseSwitch(bool bShown) { modeSwitch(bShown ? "noise shown" : "noise hidden"); }

void savedScreenshot(const char* name) {
    std::printf("saved screenshot %s\n", name);
    std::fflush(stdout);
}

} // namespace console
