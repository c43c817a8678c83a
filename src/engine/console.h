// The fixed lines the viewer prints on standard output while it starts, loads its scene and
// switches modes.
//
// They are kept byte for byte as they are, odd ones included (a blank before the line end, a
// line without one, a line printed twice), because scripts and users read them: change none of
// them, and print them only through these functions.
#pragma once

namespace console {

// Start-up.
void createdReference(const char* typeKey); // twice: "created a reference for KEY"
void supportingPointSprites();              // "supporting point sprites "
void readyForGlsl();                        // "Ready for GLSL "
void framebuffersUnsupported();             // on standard error: "FBO extension unsupported"

// Loading the scene.
void sceneError(const char* fileName, const char* description, int row, int column);
void loading();                                              // "Loading..."
void actorElement(const char* elementName, const char* key); // "ELEMENT KEY"
void skippedElement(int position, const char* elementName, const char* reason);
void createdParticleSystem(); // "created a ParticleSystem! "
void creatingActor();         // "creating an actor!", without a line end
void oldFileVersion();        // a property element is missing
void noShader(const char* actorName);
void shaderFile(const char* fileName); // the fragment shader's file, before compiling
void foundProgram(unsigned program);
void registeredProgram(unsigned program);
void destroying(const char* actorName);

// The camera controller's mode changes ("switching to navigation mode! ", ...), flushed.
void modeSwitch(const char* line);
// The b key: "point budget on" or "point budget off", flushed.
void pointBudgetSwitch(bool bOn);
// The e key: "eye-dome lighting on" or "eye-dome lighting off", flushed.
void eyeDomeLightingSwitch(bool bOn);
// "color by MODE": the colour mode the c key (or --color-by) chose.
void colorModeSwitch(const char* mode);
// "noise shown" / "noise hidden": the n key.
void noiseSwitch(bool bShown);
// A picture of the window written: "saved screenshot NAME", flushed.
void savedScreenshot(const char* name);

} // namespace console
