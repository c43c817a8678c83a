// A cloud of coloured points in the actor's frame, drawn as textured point sprites.
#pragma once

#include "engine/actor.h"
#include "scene/reader.h"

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

    std::vector<Particle> particles;

private:
    // Gives a program that sizes its sprites by the window's height (a uniform float
    // viewportHeight) the height of the window as it is now.
    void setViewportUniform();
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
