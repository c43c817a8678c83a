// Pointer and window state, key bindings, saved-resource listings and the on-screen text.
#pragma once

#include "engine/camera.h"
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
    // Draws the hint line of the examine, navigation and mouse modes under the frame rate.
    static void drawModeHint();
    // The hint line naming a controller mode and its keys; null for the orbit.
    static const char* modeHint(int controlMode);
    // That line as a window `windowWidth` pixels wide shows it: whole, or shortened to the
    // mode's name and the help key when it does not fit; "" for the orbit.
    static std::string modeHintLine(int controlMode, int windowWidth);
    // Width in pixels that drawText advances over a text.
    static float textWidth(const char* text);
    // h: the keys and the mouse of the controller's mode, in the overlay until h again.
    static void drawHelp();
    static std::vector<std::string> helpLines(int controlMode);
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
        // The examine mode's pointer: the button held and where it went down, whether it has
        // moved far enough to be a drag, and what the drag turns about or pans at.
        int dragButton = -1;
        bool bPanning = false, bDragged = false;
        int pressX = 0, pressY = 0, lastX = 0, lastY = 0;
        camera::Vec pivot;
        double panDepth = 0;
        // A click measures once no second click has made it a double-click.
        bool bClickPending = false;
        double clickTime = 0;
        int clickX = 0, clickY = 0;
        bool bHelpShown = false;
    };
    // A press and release less than this far apart, in pixels, is a click; two clicks within
    // kDoubleClickMilliseconds are a double-click.
    static constexpr int kClickPixels = 4;
    static constexpr double kDoubleClickMilliseconds = 400;
    static Tracking tracking;
    static Actor* worldTarget;
    static const char* debugText;
    static std::vector<std::string> savedDrawings;
    static std::vector<std::string> savedCharacters;
    static std::vector<std::string> savedScenes;
    static std::vector<std::string> savedKeyFrames;
};
