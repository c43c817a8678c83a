// The least a GL program must do to show particle systems as textured point sprites: the
// viewer's camera, blending, texture, one program and point-sprite state, one array draw per
// cloud. The baseline the benchmarks hold the viewer's frame against.
#pragma once

#include "engine/particleSystem.h"
#include "engine/shaderProgram.h"

#include <vector>

// Clears, draws the clouds through `program` with `texture` and, when `bSwap` is set, swaps.
void plainFrame(const std::vector<ParticleSystem*>& clouds, GLuint program, GLuint texture,
                bool bSwap = true);
