// The renderer: window, start-up, frame loop and composition, shadow-map framebuffer,
// selection picking and texture loading.
#include "engine/renderer.h"

#include "base/atomicFile.h"
#include "base/heapRelease.h"
#include "base/textureFile.h"
#include "base/wholeFile.h"
#include "engine/actor.h"
#include "engine/console.h"
#include "engine/content.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/picture.h"
#include "engine/streamStatus.h"
#include "engine/streamedCloud.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <malloc.h> // Required for: malloc_trim()
#include <string>
#include <vector>

std::map<std::string, actorID> Renderer::actorInfo;
GLuint Renderer::selectBuf[512] = {};
Vector4<float> Renderer::backgroundColor(0, 0, 0, 1);
std::vector<Actor*> Renderer::actorList;
std::map<std::string, GLuint> Renderer::textureList;
std::map<std::string, GLuint> Renderer::shaderList;
GLuint Renderer::frameBufferTexture = 0;
int Renderer::screenX = 0;
int Renderer::screenY = 0;
int Renderer::nearClip = 1;
int Renderer::farClip = 1000;
double Renderer::currentTime = 0;
double Renderer::deltaTime = 0;
Vector3<float>* Renderer::camLoc = nullptr;
Vector3<float>* Renderer::camLook = nullptr;
Content* Renderer::content = nullptr;
bool Renderer::bUpdatePhysics = false;
float Renderer::fov = 45;
PointBudget Renderer::pointBudget;
EyeDomeLighting Renderer::eyeDomeLighting;
Renderer::PictureRequest Renderer::picture;
ColorScheme Renderer::colorScheme;
Legend Renderer::legend;
Measurement Renderer::measurement;
FaultNotes Renderer::faults;
long Renderer::framesDrawn = 0;
int Renderer::indexesPending = 0;
bool Renderer::bPrintStats = false;

Renderer::Renderer() {
    nearClip = 1;
    farClip = 1000;
}

Renderer::~Renderer() {
    // The process may end from inside a key handler or after the toolkit has destroyed the
    // window; the framebuffer is deleted only while a GL context is still current.
    if (frameBuffer != 0 && glContextIsCurrent()) glDeleteFramebuffersEXT(1, &frameBuffer);
}

// ---------------------------------------------------------------------------------------------
// Window and start-up

void Renderer::initWindow(int width, int height, char* title) {
    base::returnLargeBlocksWhenFreed();
    screenX = width;
    screenY = height;
    Input::screenX = width;
    Input::screenY = height;
    initToolkit("vellumin");
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_MULTISAMPLE);
    glutInitWindowSize(width, height);
    glutInitWindowPosition(0, 0);
    glutCreateWindow(title);
    requireGlew(glewInit());
}

void Renderer::initToolkit(const char* programName) {
    if (glutGet(GLUT_INIT_STATE)) return;
    // As with an empty command line: only the program's name.
    int argc = 1;
    std::string name = programName;
    char* argv[] = {name.data(), nullptr};
    glutInit(&argc, argv);
}

void Renderer::requireGlew(GLenum status) {
    if (status == GLEW_OK) return;
    std::fflush(stdout);
    std::fprintf(stderr, "GLEW could not load the OpenGL entry points: %s\n",
                 reinterpret_cast<const char*>(glewGetErrorString(status)));
    std::exit(1);
}

void Renderer::setProjection(double aspect) {
    const camera::Lens lens = cameraLens();
    if (lens.orthographicHeight > 0) {
        const double h = lens.orthographicHeight / 2;
        glOrtho(-h * aspect, h * aspect, -h, h, lens.nearClip, lens.farClip);
    } else {
        gluPerspective(fov, aspect, lens.nearClip, lens.farClip);
    }
}

camera::Lens Renderer::cameraLens() {
    return Input::controller ? Input::controller->lens() : camera::Lens();
}

double Renderer::cameraAspect() {
    return Input::screenY == 0 ? 1.0 : double(Input::screenX) / double(Input::screenY);
}

void Renderer::lookThroughCamera() {
    const Vector3<double> up = cameraLens().up;
    gluLookAt(camLoc->x, camLoc->y, camLoc->z, camLook->x, camLook->y, camLook->z, up.x, up.y,
              up.z);
}

void Renderer::reDrawScreen(int width, int height) {
    if (height == 0) height = 1;
    double aspect = double(width) / double(height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setProjection(aspect);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lookThroughCamera();
    Input::screenX = width;
    Input::screenY = height;
}

void Renderer::fillGlobalLists() {
    createActorID(new Actor);
    createActorID(new ParticleSystem);
}

void Renderer::startUp() {
    fillGlobalLists();
    if (!content) content = new Content; // unless the program gave a loader of its own
    if (glewIsSupported("GL_ARB_point_sprite")) console::supportingPointSprites();
    if (glewIsSupported("GL_ARB_vertex_shader") && glewIsSupported("GL_ARB_fragment_shader"))
        console::readyForGlsl();
    if (!glutExtensionSupported("GL_EXT_framebuffer_object")) {
        console::framebuffersUnsupported();
        std::exit(1);
    }
    FreeImage_Initialise(FALSE);
    Input::setup();
    content->setup();
    for (size_t i = 0; i < actorList.size(); ++i) actorList[i]->setup();
    GLfloat lightPosition[] = {0, 130, 0, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glClearColor(backgroundColor.x, backgroundColor.y, backgroundColor.z, backgroundColor.w);
    createShadowMap();
}

void Renderer::setup() {
    startUp();
    glutMainLoop();
}

// ---------------------------------------------------------------------------------------------
// Frame loop and composition

void Renderer::update() {
    for (size_t i = 0; i < actorList.size(); ++i) actorList[i]->update(deltaTime);
    Input::update(deltaTime);
    if (bUpdatePhysics) physicsUpdate();
    draw();
}

void Renderer::physicsUpdate() {}

// The software renderer keeps what a cloud drawn in pieces needs until the frame is done, then
// frees it inside the heap, where it would stay resident: it goes back to the system at once.
void Renderer::giveBackDrawingMemory() {
    const std::vector<ParticleSystem*>& systems = visibleSystems();
    if (std::none_of(systems.begin(), systems.end(),
                     [](const ParticleSystem* system) { return system->drawnInPieces(); }))
        return;
    glFinish();
    malloc_trim(0);
}

void Renderer::draw() {
    if (eyeDomeLighting.bEnabled) eyeDomeLighting.beginScene(Input::screenX, Input::screenY);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setProjection(cameraAspect());
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lookThroughCamera();
    size_t particles = 0;
    const bool bBudget = apportionParticles(&particles);
    // A picture that ends the program looks at the streamed clouds' classes every frame, so
    // that what it says of them is of the points it shows.
    if (!picture.path.empty() && picture.bEndAfter) legend.invalidate();
    legend.update(colorScheme, visibleSystems(), visibleStreams(), currentTime);
    noteHiddenClasses();
    draw3D();
    if (eyeDomeLighting.bEnabled) {
        const camera::Lens lens = cameraLens();
        eyeDomeLighting.endScene(lens.nearClip, lens.farClip, lens.orthographicHeight > 0,
                                 lens.eyeShift);
    }

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Input::screenX, Input::screenY, 0, -1, 1); // pixels of the window as it is now
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (!Control::bRunning) draw2D();
    glPushMatrix();
    Input::displayFPS();
    Input::drawHelp();
    showStreamStatus();
    legend.draw2D(colorScheme, Input::screenY);
    measurement.draw2D(currentView());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();

    ++framesDrawn;
    if (!picture.path.empty() && !bBudget && framesDrawn >= 3 && pictureReady()) writePicture();
    glutSwapBuffers();
    giveBackDrawingMemory();
    deltaTime = glutGet(GLUT_ELAPSED_TIME) - currentTime;
    currentTime = glutGet(GLUT_ELAPSED_TIME);
    pointBudget.afterFrame(deltaTime, particles);
    glDisable(GL_MULTISAMPLE);
}

bool Renderer::pictureReady() {
    static double waitingSince = -1;
    if (!picture.bEndAfter || (indexesPending == 0 && streamsSettled())) return true;
    if (indexesPending > 0) {
        waitingSince = -1; // the wait for refinement starts once the indexes are streamed
        return false;
    }
    if (waitingSince < 0) waitingSince = currentTime;
    if (currentTime - waitingSince < kPictureWaitMilliseconds) return false;
    char line[128];
    std::snprintf(line, sizeof line,
                  "the view was not refined within %.0f s: the picture shows the points "
                  "loaded by then",
                  kPictureWaitMilliseconds / 1000);
    faults.fault("picture wait", line);
    return true;
}

void Renderer::noteHiddenClasses() {
    const std::map<int, uint64_t>& present = legend.classCounts();
    bool bAnyShown = present.empty();
    std::string have;
    for (const auto& entry : present) {
        bAnyShown = bAnyShown || colorScheme.isShown(entry.first);
        have += (have.empty() ? "" : ", ") + std::to_string(entry.first);
    }
    if (bAnyShown) {
        faults.withdraw("hidden classes");
        return;
    }
    std::string shown;
    int count = 0;
    for (int c = 0; c < 256; ++c)
        if (colorScheme.isShown(c)) shown += (count++ ? ", " : "") + std::to_string(c);
    // A short list is the one --classes gave; else only the noise classes are hidden.
    const std::string line =
        count <= 16 ? "no point of the classes " + shown + ": the clouds have classes " + have
                    : "every point is of a hidden class: the clouds have "
                      "classes " +
                          have + " (n shows the noise classes)";
    faults.note("hidden classes", line);
}

bool Renderer::pictureIncomplete() {
    if (faults.has("picture wait")) return true;
    for (const StreamedCloud* stream : visibleStreams())
        if (stream->cacheFull()) return true;
    return false;
}

void Renderer::showStreamStatus() {
    static double lastStats = -1e300; // the first frame has its line
    const StreamStatus status = streamStatus(visibleStreams(), visibleSystems());
    const std::string loading = loadingText(status);
    if (!loading.empty()) Input::drawText(loading.c_str(), 10, 20);
    float y = 36;
    for (const std::string& line : faults.shown()) {
        Input::drawText(line.c_str(), 10, y);
        y += 14;
    }
    if (!bPrintStats || currentTime - lastStats < 1000) return;
    lastStats = currentTime;
    printStats(status);
}

void Renderer::printStats(const StreamStatus& status) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", statsLine(status).c_str());
    std::fflush(stderr);
}

void Renderer::writeCameraFile(const std::string& picturePath) {
    const std::string path = picturePath.substr(0, picturePath.size() - 4) + ".camera";
    const std::string line = Input::controller->cameraArgument() + "\n";
    base::AtomicFile file;
    std::string error;
    if (file.open(path, error)) {
        file.write(line.data(), line.size()); // a failed write makes the commit fail
        if (file.commit("the camera", error)) return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "vellumin: %s\n", error.c_str());
}

void Renderer::writePicture() {
    const PictureRequest request = picture;
    picture = PictureRequest();
    std::string error;
    const std::string& name = request.name.empty() ? request.path : request.name;
    if (writeWindowPicture(request.path, Input::screenX, Input::screenY, error)) {
        console::savedScreenshot(name.c_str());
        // A screenshot keeps the camera that took it beside it, to be given back with --camera.
        if (!request.bEndAfter && Input::controller) writeCameraFile(request.path);
        // The figures of the frame in the picture close the --stats lines.
        if (request.bEndAfter && bPrintStats)
            printStats(streamStatus(visibleStreams(), visibleSystems()));
        if (request.bEndAfter) std::exit(pictureIncomplete() ? kIncompletePictureStatus : 0);
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "vellumin: cannot write %s: %s\n", name.c_str(), error.c_str());
    if (request.bEndAfter) std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Point budget

namespace {

// Where a system's sphere lies in the world. A turned system gets a sphere about its origin that
// holds its own sphere however it is turned.
void worldSphere(ParticleSystem& system, Vector3<float>& centre, float& radius) {
    const ParticleSystem::Sphere& local = system.bounds();
    const Vector3<float>& s = system.scale;
    const float largest = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const Vector3<float> scaled(local.centre.x * s.x, local.centre.y * s.y, local.centre.z * s.z);
    const bool bTurned = system.rotation.x != 0 || system.rotation.y != 0 || system.rotation.z != 0;
    centre = bTurned ? system.location : system.location + scaled;
    radius = local.radius * largest + (bTurned ? scaled.length() : 0);
}

// The box around a system's particles in the scene; a turned system's holds its sphere.
camera::Box systemBox(ParticleSystem& system) {
    camera::Box box;
    if (system.particles.empty()) return box;
    const ParticleSystem::Sphere& local = system.bounds();
    const bool bTurned = system.rotation.x != 0 || system.rotation.y != 0 || system.rotation.z != 0;
    if (bTurned) {
        Vector3<float> centre;
        float radius = 0;
        worldSphere(system, centre, radius);
        box.add(camera::Vec(centre.x - radius, centre.y - radius, centre.z - radius));
        box.add(camera::Vec(centre.x + radius, centre.y + radius, centre.z + radius));
        return box;
    }
    const Vector3<float>& at = system.location;
    const Vector3<float>& s = system.scale;
    box.add(
        camera::Vec(at.x + local.low.x * s.x, at.y + local.low.y * s.y, at.z + local.low.z * s.z));
    box.add(camera::Vec(at.x + local.high.x * s.x, at.y + local.high.y * s.y,
                        at.z + local.high.z * s.z));
    return box;
}

} // namespace

ViewProjection Renderer::currentView() {
    const Vector3<double> eye(camLoc->x, camLoc->y, camLoc->z);
    const Vector3<double> target(camLook->x, camLook->y, camLook->z);
    const camera::Lens lens = cameraLens();
    ViewProjection::Lens shape;
    shape.up = lens.up;
    shape.orthographicHeight = lens.orthographicHeight;
    return ViewProjection(eye, target, fov, lens.nearClip, lens.farClip, Input::screenX,
                          Input::screenY, shape);
}

camera::Box Renderer::sceneBox() {
    camera::Box box;
    for (Actor* actor : actorList) {
        if (actor->bHidden) continue;
        if (auto* system = dynamic_cast<ParticleSystem*>(actor)) {
            box.add(systemBox(*system));
        } else if (auto* stream = dynamic_cast<StreamedCloud*>(actor)) {
            box.add(stream->sceneBox());
        } else {
            const Vector3<float>& at = actor->location;
            box.add(camera::Vec(at.x, at.y, at.z));
        }
    }
    return box;
}

const std::vector<ParticleSystem*>& Renderer::visibleSystems() {
    static std::vector<ParticleSystem*> systems;
    systems.clear();
    for (Actor* actor : actorList)
        if (auto* system = actor->bHidden ? nullptr : dynamic_cast<ParticleSystem*>(actor))
            systems.push_back(system);
    return systems;
}

const std::vector<StreamedCloud*>& Renderer::visibleStreams() {
    static std::vector<StreamedCloud*> streams;
    streams.clear();
    for (Actor* actor : actorList)
        if (auto* stream = actor->bHidden ? nullptr : dynamic_cast<StreamedCloud*>(actor))
            streams.push_back(stream);
    return streams;
}

bool Renderer::streamsSettled() {
    for (const StreamedCloud* stream : visibleStreams())
        if (!stream->settled()) return false;
    return true;
}

bool Renderer::apportionParticles(size_t* particles) {
    const std::vector<ParticleSystem*>& systems = visibleSystems();
    const std::vector<StreamedCloud*>& streams = visibleStreams();
    size_t total = 0;
    for (ParticleSystem* system : systems) total += system->particles.size();
    for (StreamedCloud* stream : streams) total += size_t(stream->pointCount());
    if (particles) *particles = total;
    const float eye[3] = {camLoc->x, camLoc->y, camLoc->z};
    const float target[3] = {camLook->x, camLook->y, camLook->z};
    pointBudget.noteCamera(eye, target, currentTime);
    if (!pointBudget.applies(total)) {
        for (ParticleSystem* system : systems) {
            system->drawCount = system->particles.size();
            system->pointScale = 1;
        }
        for (StreamedCloud* stream : streams)
            stream->budgetShare = std::numeric_limits<uint64_t>::max();
        return false;
    }
    shareBudget(systems, streams);
    return true;
}

double Renderer::weightOnScreen(const Vector3<float>& centre, float radius) {
    return screenWeight(centre, radius, *camLoc, *camLook, fov, Input::screenX, Input::screenY,
                        cameraLens().orthographicHeight);
}

void Renderer::shareBudget(const std::vector<ParticleSystem*>& systems,
                           const std::vector<StreamedCloud*>& streams) {
    std::vector<size_t> sizes;
    std::vector<double> weights;
    for (ParticleSystem* system : systems) {
        Vector3<float> centre;
        float radius = 0;
        worldSphere(*system, centre, radius);
        sizes.push_back(system->particles.size());
        weights.push_back(weightOnScreen(centre, radius));
    }
    for (StreamedCloud* stream : streams) {
        sizes.push_back(size_t(stream->pointCount()));
        weights.push_back(weightOnScreen(stream->location, stream->radius()));
    }
    const std::vector<size_t> counts = splitBudget(pointBudget.budget(), sizes, weights);
    for (size_t i = 0; i < systems.size(); ++i) {
        systems[i]->drawCount = counts[i];
        systems[i]->pointScale = spriteScale(counts[i], sizes[i]);
    }
    for (size_t i = 0; i < streams.size(); ++i)
        streams[i]->budgetShare = counts[systems.size() + i];
}

void Renderer::draw3D() {
    const int count = int(actorList.size());
    for (int i = count - 1; i >= 0; --i) {
        if (!actorList[i]->bHidden) actorList[i]->draw();
    }
}

void Renderer::draw2D() { Input::drawModeHint(); }

// ---------------------------------------------------------------------------------------------
// Shadow-map framebuffer

void Renderer::createShadowMap() {
    glGenFramebuffersEXT(1, &frameBuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);
    glGenTextures(1, &frameBufferTexture);
    glBindTexture(GL_TEXTURE_2D, frameBufferTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    GLfloat border[] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D,
                              frameBufferTexture, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    checkFBOStatus();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

const char* Renderer::fboStatusMessage(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE_EXT: return nullptr;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "FBO DrawBuffer incomplete";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "FBO configuration unsupported";
    default: return "FBO programmer error";
    }
}

void Renderer::checkFBOStatus() {
    const char* message = fboStatusMessage(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
    if (message) std::fprintf(stderr, "%s\n", message);
}

// ---------------------------------------------------------------------------------------------
// Picking

void Renderer::pick(int x, int y) {
    glSelectBuffer(512, selectBuf);
    glRenderMode(GL_SELECT);
    glInitNames();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    gluPickMatrix(x, viewport[3] - y, 3, 3, viewport);
    setProjection(cameraAspect());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lookThroughCamera();

    glShadeModel(GL_FLAT);
    for (size_t i = 0; i < actorList.size(); ++i) {
        if (!actorList[i]->bPickable) continue;
        glPushName(GLuint(i));
        glPushMatrix();
        actorList[i]->drawCollision();
        glPopMatrix();
        glPopName();
    }
    glShadeModel(GL_SMOOTH);
    glFlush();

    int hits = glRenderMode(GL_RENDER);
    if (hits != 0) processHits(hits, selectBuf, x, y);
}

void Renderer::processHits(int hits, unsigned int* buffer, int x, int y) {
    (void)x, (void)y;
    connectHits(hits, buffer);
}

double Renderer::connectHits(int hits, unsigned int* buffer) {
    // Depths are kept as doubles: a record near the far plane plus the start margin would
    // overflow 32 bits. Whether a depth is set yet is kept apart from its value, since an
    // actor touching the near plane has the depth 0.
    double nearest = 0;
    bool haveNearest = false;
    Actor* nearestActor = nullptr;
    unsigned int* read = buffer;
    for (int record = 0; record < hits; ++record) {
        unsigned int names = *read++;
        double minDepth = *read++;
        ++read; // the maximum depth is not used
        if (!haveNearest) {
            nearest = minDepth + 1000;
            haveNearest = true;
        }
        for (unsigned int n = 0; n < names; ++n) {
            unsigned int index = *read++;
            if (minDepth < nearest && index < actorList.size()) {
                nearestActor = actorList[index];
                nearest = minDepth;
            }
        }
    }
    Input::worldTarget = nearestActor;
    return nearest;
}

void Renderer::removeActor(Actor* actor) {
    for (size_t i = 0; i < actorList.size(); ++i) {
        if (actorList[i] != actor) continue;
        for (Actor* other : actorList) other->checkReferences(int(i));
        actorList.erase(actorList.begin() + long(i));
        // The pick result must not outlive the actor's place in the scene.
        if (Input::worldTarget == actor) Input::worldTarget = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Textures

namespace {

// The filtering and wrapping of a new texture; `wrap` selects repeating over clamping.
void setTextureParameters(GLint minFilter, int wrap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrapMode = wrap ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
}

// Decodes a Targa file whose header and size our own checks accept; null (with a message on
// standard output) when they or the image library refuse it.
FIBITMAP* loadTarga(const char* fileName) {
    std::string bytes, error;
    textureFile::TargaInfo info;
    if (!base::readWholeFile(fileName, bytes, error) ||
        !textureFile::checkTarga(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 info, error)) {
        std::printf("could not load image %s: %s\n", fileName, error.c_str());
        return nullptr;
    }
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<unsigned char*>(bytes.data()), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_TARGA, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!bitmap) std::printf("could not load image %s\n", fileName);
    return bitmap;
}

} // namespace

unsigned int Renderer::LoadTextureTGA(char const* fileName, int size, int wrap) {
    (void)size; // the texture takes the image's own size
    FIBITMAP* bitmap = loadTarga(fileName);
    if (bitmap && FreeImage_GetBPP(bitmap) != 32) {
        // The upload reads four bytes a pixel: other depths are converted, not misread.
        FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = converted;
    }
    FreeImage_FlipVertical(bitmap);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    setTextureParameters(GL_LINEAR, wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(FreeImage_GetWidth(bitmap)),
                 GLsizei(FreeImage_GetHeight(bitmap)), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 bitmap ? FreeImage_GetBits(bitmap) : nullptr);
    FreeImage_Unload(bitmap);
    return texture;
}

unsigned int Renderer::LoadTextureRAW(char const* fileName, int size, int wrap) {
    FILE* file = std::fopen(fileName, "rb");
    if (!file) return 0;
    std::vector<unsigned char> pixels;
    std::string error;
    if (!textureFile::readRawPixels(file, size, pixels, error))
        std::printf("could not load image %s: %s\n", fileName, error.c_str());
    std::fclose(file);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    setTextureParameters(GL_LINEAR_MIPMAP_NEAREST, wrap);
    // Rows of the file are packed, three bytes a pixel, whatever the width.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!pixels.empty())
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return texture;
}
