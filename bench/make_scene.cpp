// Generates a working folder with a scene of N particles for the benchmarks: the sample's
// shaders and sprite, and N random particles in K particle systems, written by the scene writer.
#include "benchScene.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_scene PARTICLES CACHE-FOLDER [SYSTEMS]\n"
                             "Writes CACHE-FOLDER/scene-PARTICLES-SYSTEMS/ (kept when it exists) "
                             "and prints its path.\n");
        return 2;
    }
    const long particles = std::atol(argv[1]);
    const int systems = argc > 3 ? std::atoi(argv[3]) : 1;
    if (particles < 0 || systems < 1) {
        std::fprintf(stderr, "make_scene: PARTICLES must be 0 or more and SYSTEMS 1 or more\n");
        return 2;
    }
    std::string folder = prepareBenchFolder(argv[2], particles, systems);
    if (folder.empty()) return 1;
    std::printf("%s\n", folder.c_str());
    return 0;
}
