// The progress bar the programs draw on standard error while they read or write a large file.
#pragma once

#include <string>

namespace pointcloud {

// Draws "name [#####.....]  42%" on standard error; a Progress's function and context.
struct ProgressBar {
    std::string name;
    int shown = -1;

    static void update(double fraction, void* context);
    // Clears the bar's line, if it was drawn.
    void finish();
};

} // namespace pointcloud
