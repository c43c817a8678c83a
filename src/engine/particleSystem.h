// A cloud of coloured points in the actor's frame, drawn as textured point sprites.
#pragma once

#include "engine/actor.h"
#include "engine/colorScheme.h"
#include "scene/reader.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <vector>

class ParticleSystem : public Actor {
public:
    // One particle; also the vertex layout handed to OpenGL, so the fields and their order are
    // fixed: nine consecutive floats. Scene files hold the same records.
    using Particle = scene::Particle;

    ParticleSystem();
    ~ParticleSystem() override;

    void addParticles(int n);
    void addRandomParticles(int n, float size);
    void createSquare(float spacingX, float spacingZ);

    void setup() override;
    void linkShaderVariables() override;
    void update(double deltaTime) override;
    void updateShaders() override;
    void drawParticles() override;
    void create() override;
    TiXmlElement* save(TiXmlElement* root) override;
    void load(TiXmlElement* element) override;
    void loadElement(scene::ActorElement& element) override;

    // Marks the particles changed in place, so that the next draw hands them to GL again and an
    // order being sorted for them is dropped (a change of their number or a new array is
    // noticed without it).
    void particlesChanged();

    // Puts a cloud that the point budget may draw in part (more than scene::progressiveMinimum
    // particles) in progressive order: the places are taken now, the sorting runs on another
    // thread, and the particles take the new order at the first update after it is done. Until
    // then a frame that draws a share of the system draws every so many of its particles.
    void orderInBackground();
    // Whether the particles are in the order that lets a frame draw only the first ones.
    bool ordered() const { return !ordering_.valid(); }
    // Waits for the order being sorted, and puts the particles in it.
    void awaitOrder() { takeOrder(true); }
    // Whether a frame draws the system in more than one piece (see drawPrefix).
    bool drawnInPieces() const { return std::min(drawCount, particles.size()) > kPointsPerDraw; }

    // The sphere around the particles, in the system's own coordinates, and their box.
    struct Sphere {
        Vector3<float> centre;
        float radius = 0;
        Vector3<float> low, high;
    };
    const Sphere& bounds();

    std::vector<Particle> particles;
    // How many of the particles a frame draws, the first ones (or every so many while the order
    // is sorted), and how many times wider than their shader makes them: set by the point
    // budget every frame; all, and 1, when whole.
    size_t drawCount = std::numeric_limits<size_t>::max();
    float pointScale = 1;
    // How a program that colours by attributes reads this cloud's particles; a cloud opened in
    // the viewer carries its points' attributes packed in them (pointcloud/packedAttributes.h).
    CloudColoring coloring;

private:
    // Whether the particles are no longer what GL (or the bounds) were last given.
    bool changedSince(const Particle* data, size_t count) const {
        return data != particles.data() || count != particles.size();
    }
    void uploadParticles();
    // Puts the particles in the sorted order when it is there (or `bWait`).
    void takeOrder(bool bWait);
    // Draws the first `count` particles from the bound buffer.
    void drawPrefix(size_t count);
    static constexpr size_t kPointsPerDraw = size_t(1) << 18;
    // Gives a program that sizes its sprites by the window's height (a uniform float
    // viewportHeight) the window's height as it is now, and one that widens them (a uniform
    // float pointScale) the budget's widening.
    void setSizeUniforms();

    std::future<std::vector<uint32_t>> ordering_;
    const Particle* orderingData_ = nullptr; // the array the order is sorted for
    size_t orderingCount_ = 0;
    GLuint vertexBuffer_ = 0;
    const Particle* uploadedData_ = nullptr;
    size_t uploadedCount_ = 0;
    Sphere bounds_;
    const Particle* boundsData_ = nullptr;
    size_t boundsCount_ = 0;
};

static_assert(sizeof(ParticleSystem::Particle) == 9 * sizeof(float),
              "a particle is exactly nine floats: it is the vertex layout OpenGL reads");
static_assert(offsetof(ParticleSystem::Particle, location) == 0 &&
                  offsetof(ParticleSystem::Particle, color) == 4 * sizeof(float) &&
                  offsetof(ParticleSystem::Particle, birth) == 8 * sizeof(float),
              "particle fields are location, color, birth in that order");

// Uniform integers from 0 to 32767, the same sequence in every run, for the random generator.
int particleRandom();
// The state of particleRandom: 1 at program start, where its sequence begins.
extern unsigned long particleRandomState;
