// Pointer and window state, key bindings, saved-resource listings and the on-screen text.
#pragma once

#include "math/vmath.h"

#include <string>
#include <vector>

class Actor;
class Control;

class Input {
public:
    static void setup();
    static void update(double deltaTime);
    static void pressedMouse(int button, int state, int x, int y);
    static void moveMouse(int x, int y);
    static void dragMouse(int x, int y);
    // The pointer entered (GLUT_ENTERED) or left (GLUT_LEFT) the window.
    static void pointerEntry(int state);
    static void normalKeyDown(unsigned char key, int x, int y);
    static void specialKeyDown(int key, int x, int y);
    static void keyUp(unsigned char key, int x, int y);
    static void specialKeyUp(int key, int x, int y);
    static void deselectAll() {}
    static void displayFPS();
    static void drawText(const char* text, float x, float y);
    // Draws the hint line of the mouse and navigation modes under the frame-rate text.
    static void drawModeHint();
    // The hint line naming a controller mode and its keys; null for the orbit.
    static const char* modeHint(int controlMode);
    // Width in pixels that drawText advances over a text.
    static float textWidth(const char* text);
    // F11: full screen and back.
    static void toggleFullScreen();
    // True once the toolkit runs and has a current window (not so in unit tests).
    static bool hasWindow();
    static void getAllDrawings();
    static void getAllCharacters();
    static void getAllScenes();
    static void getAllKeyFrames();
    static void saveAll(std::string name) { (void)name; }
    static void loadAll(std::string name) { (void)name; }

    // Shifts a frame time into the ten-entry buffer and returns the averaged frame rate.
    static double pushFrameTime(double milliseconds);
    // The frame-rate line for a rate, "FPS: %4.2f".
    static std::string fpsText(double rate);

    static int mouseX, mouseY;
    static int screenX, screenY;
    static double fpsBuffer[10];
    static Control* controller;
    // The movement keys held down: x right minus left (d, Right; a, Left), y up minus down
    // (Page Up; Page Down), z forward minus back (w, Up; s, Down); each -1, 0 or 1.
    static Vector3<float> keyVector;

    // What the handlers keep of the keys and the pointer from one event to the next.
    struct Tracking {
        unsigned heldMoveKeys = 0; // the movement keys held down, one bit each
        // The pointer warp of the navigation mode: its target while its own motion event is due.
        bool bWarpPending = false;
        int warpX = 0, warpY = 0;
        // A pointer outside the window is not pulled back, so another window can have it; when
        // it comes back, its first position is a new start for measuring motion, not a turn.
        bool bPointerOutside = false;
        bool bPointerReentered = false;
    };
    static Tracking tracking;
    static Actor* worldTarget;
    static const char* debugText;
    static std::vector<std::string> savedDrawings;
    static std::vector<std::string> savedCharacters;
    static std::vector<std::string> savedScenes;
    static std::vector<std::string> savedKeyFrames;
};
