// Complete scene folders: everything the viewer reads from its working folder, the scene beside
// the shaders, the sprite and the drawings folder, with the data files taken from the project's
// installed data.
#pragma once

#include "scene/framing.h"

#include <string>
#include <vector>

namespace pointcloud {

// Whether `-o` names a folder: an existing folder, a path ending in '/', or any path whose
// name does not end in ".xml".
bool namesFolder(const std::string& output);

// The scene file inside the folder `folder`.
std::string sceneFileIn(const std::string& folder);

// Records the framings of the clouds written into the folder in its framing file, after those
// of the clouds it had when `bAppend` is set; written through a temporary file.
bool writeFramings(const std::string& folder, const std::vector<scene::CloudFraming>& framings,
                   bool bAppend, std::string& error);

// The folder of the viewer's data files: "../share/vellumin" or "share/vellumin" beside the
// running program (so the build tree and an installed tree both work), else the folder the
// install puts them in. Returns false with a message naming the places looked at when none
// holds the data.
bool findDataDir(std::string& dataDir, std::string& error);

// The shader sources and the sprite that every scene folder gets, read from the data folder.
struct FolderData {
    std::string colorVert, colorFrag, textureAlphaVert, textureAlphaFrag, sprite;
};

bool loadFolderData(const std::string& dataDir, FolderData& data, std::string& error);

// The particle program's vertex shader with a point size in world units: a sprite is
// `spriteWidth` wide at any distance from the eye, clamped to 1-24 pixels.
std::string pointSizeShader(double spriteWidth);

// How wide a sprite is drawn for points whose share of the surface is a square this side
// (Spacing::surface): wide enough that round sprites close a square grid (which takes 1.41 of
// its step, 1.6 of its surface side) and cover most of a surface of points spread at random,
// where they overlap at random. Chosen by the share of a sheet's outline its sprites cover at
// the first camera: sheets of 6,000, 60,000 and 1,000,000 random points 86 %, 91 % and 96 %, a
// grid of 60,000 points 90 % (1.4: 85 % and 85 % at 60,000; 1.8: 94 % and 94 %, blurrier).
constexpr double spriteWidthPerSurfaceSpacing = 1.6;

// A shader file of a folder's own: its path inside the folder and its text.
struct FolderShader {
    std::string path;
    std::string text;
};

// Creates the folder (and its parents) with shaders/ and resources/savedDrawings/, then writes
// the data files and the `shaders` into it, each through a temporary file and a rename; with
// `bKeepParticleShader` an existing shaders/textureAlpha.vert stays as it is. Other files of an
// existing folder stay as they are.
bool writeFolderFiles(const std::string& folder, const FolderData& data,
                      const std::vector<FolderShader>& shaders, bool bKeepParticleShader,
                      std::string& error);

} // namespace pointcloud
