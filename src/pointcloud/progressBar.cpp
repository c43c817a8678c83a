// The progress bar's line on standard error.
#include "pointcloud/progressBar.h"

#include <cstdio>

namespace pointcloud {

// Redraws the bar in place only when the whole percentage changes, at one cell per 4 percent, so
// 42 fills 10 of 25; finish later wipes what update drew.
void ProgressBar::update(double fraction, void* context) {
    ProgressBar* bar = static_cast<ProgressBar*>(context);
    int percent = int(fraction * 100);
    if (percent == bar->shown) return;
    bar->shown = percent;
    std::string cells(size_t(percent / 4), '#');
    cells.resize(25, '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", bar->name.c_str(), cells.c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    // The text after the name takes 33 columns, so 34 cover it.
    if (shown >= 0) std::fprintf(stderr, "\r%*s\r", int(name.size()) + 34, "");
}

} // namespace pointcloud
