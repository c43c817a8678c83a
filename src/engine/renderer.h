// The renderer: the window, the start-up sequence, the frame loop and the shared scene state.
#pragma once

#include "engine/camera.h"
#include "engine/colorScheme.h"
#include "engine/eyeDomeLighting.h"
#include "engine/faultNotes.h"
#include "engine/gl.h"
#include "engine/legend.h"
#include "engine/measurement.h"
#include "engine/pointBudget.h"
#include "math/vmath.h"

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

class Actor;
class Content;
class ParticleSystem;
class StreamedCloud;
struct StreamStatus;

// The registry record of one creatable actor class: its prototype and its dynamic type.
struct actorID {
    Actor* prototype;
    const std::type_info* actorType;
};

class Renderer {
public:
    Renderer();
    virtual ~Renderer();

    virtual void fillGlobalLists();
    virtual void initWindow(int width, int height, char* title);
    virtual void reDrawScreen(int width, int height);
    virtual void setup();
    virtual void checkFBOStatus();
    virtual void update();
    virtual void physicsUpdate();
    virtual void draw();
    virtual void draw3D();
    virtual void draw2D();

    // After a frame that drew a cloud in pieces, hands the memory the drawing freed back to
    // the system.
    static void giveBackDrawingMemory();

    // Start-up after the window exists, up to (not including) the main loop.
    void startUp();
    // Creates the shadow-map framebuffer and its depth texture; leaves both unbound.
    void createShadowMap();

    // Shares the point budget among the visible particle systems for the frame about to be
    // drawn; true when the frame is drawn under the budget, false when it is drawn whole.
    // `total`, when given, is set to the particles of the visible systems.
    static bool apportionParticles(size_t* total = nullptr);

    static void pick(int x, int y);
    static void processHits(int hits, unsigned int* buffer, int x, int y);
    static double connectHits(int hits, unsigned int* buffer);
    static void removeActor(Actor* actor);

    static unsigned int LoadTextureRAW(char const* fileName, int size, int wrap);
    static unsigned int LoadTextureTGA(char const* fileName, int size, int wrap);

    // Initialises the toolkit, once, as with a command line of only the program's name.
    static void initToolkit(const char* programName);
    // Ends the process with status 1 and a message on standard error unless glewInit's
    // status is GLEW_OK: without GLEW the GL entry points are null.
    static void requireGlew(GLenum status);
    // The message checkFBOStatus prints for a framebuffer status, or null when complete.
    static const char* fboStatusMessage(GLenum status);

    GLuint frameBuffer = 0;
    int shadowSize = 256;

    static std::map<std::string, actorID> actorInfo;
    static GLuint selectBuf[512];
    static Vector4<float> backgroundColor;
    static std::vector<Actor*> actorList;
    static std::map<std::string, GLuint> textureList;
    static std::map<std::string, GLuint> shaderList;
    static GLuint frameBufferTexture;
    static int screenX;
    static int screenY;
    static int nearClip;
    static int farClip;
    static double currentTime;
    static double deltaTime;
    static Vector3<float>* camLoc;
    static Vector3<float>* camLook;
    static Content* content;
    static bool bUpdatePhysics;
    static float fov;
    // How many particles a frame draws (the b key, --budget and --fps set it).
    static PointBudget pointBudget;
    // The shading of the 3D pass by depth (the e key and --edl switch it).
    static EyeDomeLighting eyeDomeLighting;
    // A picture of the window to write at the end of a frame drawn whole, from the third frame
    // on (the first is drawn with multisampling): F12's screenshot, or --snapshot's, after
    // which the program ends (status 1 when the file cannot be written).
    struct PictureRequest {
        std::string path; // where it is written
        std::string name; // what the messages call it: the path as the user gave it
        bool bEndAfter = false;
    };
    static PictureRequest picture;
    // How clouds that carry their points' attributes are coloured.
    static ColorScheme colorScheme;
    // What the scheme shows of the visible clouds, and its legend in the overlay.
    static Legend legend;
    static long framesDrawn;
    // The points picked in the mouse mode and their distance.
    static Measurement measurement;
    // Faults and empty results, each said once and shown in the overlay while it holds.
    static FaultNotes faults;
    // The status of a picture that ends the program but shows less than its view wants (the
    // refining ran out of time, or a cache too small cut it).
    static constexpr int kIncompletePictureStatus = 3;

    // The camera's view and projection as the frame draws with them, in the window as it is.
    static ViewProjection currentView();
    // The lens the frame draws with: the controller's (the fixed one of the orbit before it
    // exists).
    static camera::Lens cameraLens();
    // The box around the visible clouds and the other actors' origins, in the scene.
    static camera::Box sceneBox();
    // The particle systems that are drawn (not hidden), oldest first; valid until the next call
    // (the list is reused, so that a frame allocates nothing for it).
    static const std::vector<ParticleSystem*>& visibleSystems();
    // The same for the streamed clouds.
    static const std::vector<StreamedCloud*>& visibleStreams();
    // Whether every streamed cloud has all that its view wants, drawn.
    static bool streamsSettled();
    // --stats: a line of figures on standard error every second (streamStatus.h).
    static bool bPrintStats;
    // Indexes of large files being built, whose streamed clouds a picture that ends the program
    // waits for before it waits for their refinement.
    static int indexesPending;
    // How long a picture that ends the program waits for the streamed clouds to be refined.
    static constexpr double kPictureWaitMilliseconds = 120000;

private:
    // The camera pass's perspective and view, shared by the frame, the reshape and picking.
    static void setProjection(double aspect);
    static double cameraAspect(); // from the window's size now (Input), not the start-up size
    static void lookThroughCamera();
    // Writes the picture asked for from the frame's back buffer.
    static void writePicture();
    // Writes the camera's --camera argument beside a picture, NAME.camera for NAME.png.
    static void writeCameraFile(const std::string& picturePath);
    // Whether the picture asked for may be written after this frame: a picture that ends the
    // program waits until the streamed clouds are refined, or for kPictureWaitMilliseconds.
    static bool pictureReady();
    // Says why the window shows no point when every point of the visible clouds is of a hidden
    // class, and takes the line back when some are shown again.
    static void noteHiddenClasses();
    // Whether the frame's picture shows less than the view wants: a cache too small cut a
    // streamed cloud's choice, or the picture stopped waiting for the refining.
    static bool pictureIncomplete();
    // The overlay's loading line, the lines of faults and notes, and the --stats line once a
    // second.
    static void showStreamStatus();
    static void printStats(const StreamStatus& status);
    // The shares of the clouds whose sphere the camera sees, by their size on screen.
    static void shareBudget(const std::vector<ParticleSystem*>& systems,
                            const std::vector<StreamedCloud*>& streams);
    static double weightOnScreen(const Vector3<float>& centre, float radius);
};
