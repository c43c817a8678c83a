// Eye-dome lighting: a shading computed in screen space from the depth buffer alone, which
// brings out the relief of clouds without colours. The 3D pass draws into a framebuffer object
// of a colour and a depth texture; a full-window pass then copies both into the window, so that
// what is drawn after it and what reads the depth buffer see the scene as without it, and a
// second one darkens each pixel that is not background by how far it lies behind the surface
// its neighbours span: the far side of every depth step darkens, flat surfaces stay as they
// are.
#pragma once

#include "engine/gl.h"

class EyeDomeLighting {
public:
    // The defaults: neighbours 1.4 pixels away, and a strength of 1, which darkens the far side
    // of a step by exp(-300 * 3/8 * its depth ratio's log2), as Potree's default does.
    static constexpr float kRadius = 1.4f;
    static constexpr float kStrength = 1.0f;

    EyeDomeLighting() = default;
    ~EyeDomeLighting();
    EyeDomeLighting(const EyeDomeLighting&) = delete;
    EyeDomeLighting& operator=(const EyeDomeLighting&) = delete;

    // Directs the 3D pass into the textures, made (or remade) the window's size.
    void beginScene(int width, int height);
    // Back to the window: the shading pass over it, with the depth written back. `nearClip`
    // and `farClip` are those of the camera's projection, perspective or orthographic; an
    // orthographic eye may stand `shift` further back than the view's scale puts it, which the
    // shading leaves out, so that it looks as in perspective.
    void endScene(double nearClip, double farClip, bool bOrthographic = false, double shift = 0);
    // Deletes the GL objects (the current context must be the one they were made in).
    void release();

    bool bEnabled = false;
    float radius = kRadius;     // how far the neighbours are, in pixels
    float strength = kStrength; // how dark a step of a given depth makes its far side

private:
    void makeTargets(int width, int height);
    void makeProgram();

    GLuint frameBuffer_ = 0;
    GLuint colorTexture_ = 0;
    GLuint depthTexture_ = 0;
    GLuint copyProgram_ = 0;  // the picture and depth back into the window
    GLuint shadeProgram_ = 0; // the shading of what was drawn
    int width_ = 0, height_ = 0;
};
