// Particle systems: particle data, the generators, point-sprite drawing and persistence.
#include "engine/particleSystem.h"

#include "engine/console.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "scene/progressiveOrder.h"
#include "scene/valueText.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sys/resource.h> // Required for: setpriority()
#include <sys/syscall.h>  // Required for: SYS_gettid
#include <unistd.h>       // Required for: syscall()

namespace {

void appendTextElement(TiXmlElement* parent, const char* name, const std::string& text) {
    TiXmlElement* child = new TiXmlElement(name);
    child->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(child);
}

// The text of the first child element called `name`, or null when it is missing or empty.
const char* childText(TiXmlElement* parent, const char* name) {
    TiXmlElement* child = parent->FirstChildElement(name);
    return child ? child->GetText() : nullptr;
}

} // namespace

unsigned long particleRandomState = 1;

int particleRandom() {
    // The classic portable generator of the C standard: 15-bit draws, fixed start.
    particleRandomState = particleRandomState * 1103515245 + 12345;
    return int((particleRandomState / 65536) % 32768);
}

ParticleSystem::ParticleSystem() {
    name = "ParticleSystem";
    shaderProgramName = "textureAlpha";
    vertexShaderFileName = "shaders/textureAlpha.vert";
    fragmentShaderFileName = "shaders/textureAlpha.frag";
    texture = "base";
    bTextured = true;
    bAlphaBlend = true;
    bUseShader = true;
    drawType = DRAW_PARTICLES;
}

ParticleSystem::~ParticleSystem() {
    // The buffer goes with the system, while a GL context is still current to delete it in.
    if (vertexBuffer_ != 0 && glContextIsCurrent()) glDeleteBuffers(1, &vertexBuffer_);
}

void ParticleSystem::addParticles(int n) {
    if (n <= 0) return;
    Particle blank{Vector4<float>(0, 0, 0, 0), Vector4<float>(1, 1, 1, 1), 0};
    particles.insert(particles.end(), size_t(n), blank);
}

void ParticleSystem::addRandomParticles(int n, float size) {
    particles.reserve(particles.size() + size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        Particle p{};
        float* position = &p.location.x;
        for (int axis = 0; axis < 3; ++axis)
            position[axis] = float(particleRandom() / 32767.0 * size);
        p.location.w = 1;
        float* channels = &p.color.x;
        for (int channel = 0; channel < 3; ++channel)
            channels[channel] = float(particleRandom()) / 32767.0f;
        p.color.w = 1;
        p.birth = float(i);
        particles.push_back(p);
    }
}

void ParticleSystem::createSquare(float spacingX, float spacingZ) {
    const size_t count = particles.size();
    const double root = std::sqrt(double(count));
    size_t k = 0;
    for (int row = 0; root > row; ++row) {
        for (int column = 0; root > column; ++column, ++k) {
            if (k >= count) return; // the last row of a non-square count stays short
            Particle& p = particles[k];
            p.location.x = column * spacingX;
            p.location.z = row * spacingZ;
            p.color = Vector4<float>(float(column * 0.01), float(row * 0.001), 1, 1);
            p.birth = float(row);
        }
    }
}

void ParticleSystem::setup() { Actor::setup(); }

void ParticleSystem::linkShaderVariables() { Actor::linkShaderVariables(); }

void ParticleSystem::update(double deltaTime) {
    Actor::update(deltaTime);
    takeOrder(false);
}

void ParticleSystem::orderInBackground() {
    takeOrder(true); // an order sorted before is no longer wanted
    if (particles.size() <= scene::progressiveMinimum) return;
    auto order = std::make_shared<scene::ProgressiveOrder>(particles);
    ordering_ = std::async(std::launch::async, [order] {
        // Behind the frames, which come first: until the order is taken they draw a sample.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        return order->sort();
    });
    orderingData_ = particles.data();
    orderingCount_ = particles.size();
}

void ParticleSystem::takeOrder(bool bWait) {
    if (!ordering_.valid()) return;
    if (!bWait && ordering_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const std::vector<uint32_t> order = ordering_.get();
    // An order sorted for particles that have been replaced since would scramble them.
    if (particles.data() != orderingData_ || particles.size() != orderingCount_) return;
    scene::reorder(particles, order);
    particlesChanged();
}

void ParticleSystem::updateShaders() { Actor::updateShaders(); }

void ParticleSystem::setSizeUniforms() {
    if (!bUseShader || shaderProgram == 0) return;
    const GLint height = glGetUniformLocation(shaderProgram, "viewportHeight");
    if (height >= 0) glUniform1f(height, float(Input::screenY));
    const GLint widening = glGetUniformLocation(shaderProgram, "pointScale");
    // The budget's widening and the sprites' size the user chose.
    const float chosen = Input::controller ? Input::controller->pointSize() : 1.0f;
    if (widening >= 0) glUniform1f(widening, pointScale * chosen);
    Renderer::colorScheme.applyUniforms(shaderProgram, coloring);
}

void ParticleSystem::particlesChanged() {
    orderingData_ = nullptr; // an order being sorted is for the particles as they were
    uploadedData_ = boundsData_ = nullptr;
    uploadedCount_ = boundsCount_ = std::numeric_limits<size_t>::max();
}

const ParticleSystem::Sphere& ParticleSystem::bounds() {
    if (!changedSince(boundsData_, boundsCount_)) return bounds_;
    Vector3<float> low(0, 0, 0), high(0, 0, 0);
    if (!particles.empty())
        low = high = Vector3<float>(particles[0].location.x, particles[0].location.y,
                                    particles[0].location.z);
    for (const Particle& p : particles) {
        low = Vector3<float>(std::min(low.x, p.location.x), std::min(low.y, p.location.y),
                             std::min(low.z, p.location.z));
        high = Vector3<float>(std::max(high.x, p.location.x), std::max(high.y, p.location.y),
                              std::max(high.z, p.location.z));
    }
    bounds_.centre = (low + high) * 0.5f;
    bounds_.radius = (high - low).length() * 0.5f;
    bounds_.low = low;
    bounds_.high = high;
    boundsData_ = particles.data();
    boundsCount_ = particles.size();
    return bounds_;
}

// The particles go to GL once, into a buffer object that the draws read from: the driver keeps
// one copy instead of taking one every frame.
void ParticleSystem::uploadParticles() {
    if (vertexBuffer_ == 0) glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particles.size() * sizeof(Particle)), particles.data(),
                 GL_STATIC_DRAW);
    uploadedData_ = particles.data();
    uploadedCount_ = particles.size();
}

void ParticleSystem::drawPrefix(size_t count) {
    // A software renderer keeps the memory of every point given to it until it has drawn them
    // all, and of the most it ever had: a cloud of more points goes in pieces, each drawn
    // before the next is given, so that memory stays that of one piece.
    for (size_t at = 0; at < count; at += kPointsPerDraw) {
        if (at > 0) glFinish();
        glDrawArrays(GL_POINTS, GLint(at), GLsizei(std::min(kPointsPerDraw, count - at)));
    }
}

void ParticleSystem::drawParticles() {
    drawMarkerCube();
    setSizeUniforms();
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
    size_t count = std::min(drawCount, particles.size());
    // A cloud not in progressive order yet draws its share as every step-th particle, an even
    // sample in any order, instead of its first ones (at most 56 particles a step, which keeps
    // the stride within 2048 bytes).
    size_t step = 1;
    if (count > 0 && count < particles.size() && !ordered()) {
        step = std::min<size_t>((particles.size() + count - 1) / count, 56);
        count = (particles.size() - 1) / step + 1;
    }
    if (count > 0) {
        if (changedSince(uploadedData_, uploadedCount_)) uploadParticles();
        // Nine floats a vertex in the buffer, location then colour.
        const GLsizei stride = GLsizei(step * sizeof(Particle));
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glVertexPointer(4, GL_FLOAT, stride,
                        reinterpret_cast<const void*>(offsetof(Particle, location)));
        glColorPointer(4, GL_FLOAT, stride,
                       reinterpret_cast<const void*>(offsetof(Particle, color)));
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // A program that colours by attributes reads them from the particles' births.
        const GLint packed = bUseShader && shaderProgram
                                 ? glGetAttribLocation(shaderProgram, "packedAttributes")
                                 : -1;
        if (packed >= 0) {
            glVertexAttribPointer(GLuint(packed), 1, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsetof(Particle, birth)));
            glEnableVertexAttribArray(GLuint(packed));
        }
        drawPrefix(count);
        if (packed >= 0) glDisableVertexAttribArray(GLuint(packed));
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    glDisable(GL_POINT_SPRITE);
}

void ParticleSystem::create() {
    addActor<ParticleSystem>(this);
    console::createdParticleSystem();
}

TiXmlElement* ParticleSystem::save(TiXmlElement* root) {
    TiXmlElement* element = Actor::save(root);
    for (const Particle& p : particles) {
        TiXmlElement* particle = new TiXmlElement("particle");
        appendTextElement(particle, "location", valueText::vec4fText(p.location));
        appendTextElement(particle, "color", valueText::vec4fText(p.color));
        std::string birth;
        valueText::appendFloats(birth, "float", &p.birth, 1);
        appendTextElement(particle, "birth", birth);
        element->LinkEndChild(particle);
    }
    return element;
}

void ParticleSystem::load(TiXmlElement* element) {
    Actor::load(element);
    // From the first particle element on, every following sibling element adds a particle.
    // Counting them first lets the array grow once, to its exact size.
    TiXmlElement* first = element->FirstChildElement("particle");
    size_t count = 0;
    for (TiXmlElement* current = first; current; current = current->NextSiblingElement()) ++count;
    particles.reserve(particles.size() + count);
    for (TiXmlElement* current = first; current; current = current->NextSiblingElement()) {
        addParticles(1);
        Particle& p = particles.back();
        if (const char* text = childText(current, "location")) p.location = readVector4f(text);
        if (const char* text = childText(current, "color")) p.color = readVector4f(text);
        if (const char* text = childText(current, "birth")) p.birth = readFloat(text);
    }
}

void ParticleSystem::loadElement(scene::ActorElement& element) {
    Actor::loadElement(element);
    // The reader has read and counted the particles: the array grows once, to its exact size.
    element.particles.moveInto(particles);
    // A cloud that the point budget may draw in part must be in progressive order, whatever
    // order its file has; one that always fits is drawn exactly as it stands. The sorting does
    // not hold up the first frame.
    orderInBackground();
}
