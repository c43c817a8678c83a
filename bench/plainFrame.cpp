// The plain GL frame of particle systems that the benchmarks measure the viewer against.
#include "plainFrame.h"

#include "engine/renderer.h"

void plainFrame(const std::vector<ParticleSystem*>& clouds, GLuint program, GLuint texture,
                bool bSwap) {
    const Vector3<float>& eye = *Renderer::camLoc;
    const Vector3<float>& target = *Renderer::camLook;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1024.0 / 768.0, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 1, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (ParticleSystem* cloud : clouds) {
        glPushMatrix();
        glTranslatef(cloud->location.x, cloud->location.y, cloud->location.z);
        const ParticleSystem::Particle* first = cloud->particles.data();
        glVertexPointer(4, GL_FLOAT, sizeof *first, &first->location);
        glColorPointer(4, GL_FLOAT, sizeof *first, &first->color);
        glDrawArrays(GL_POINTS, 0, GLsizei(cloud->particles.size()));
        glPopMatrix();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_POINT_SPRITE);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    if (bSwap) glutSwapBuffers();
}
