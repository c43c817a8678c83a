// Pictures of the window: its pixels read back and written as a PNG file.
#pragma once

#include <string>

// Reads the `width` x `height` pixels of the buffer being drawn and writes them to `path` as a
// PNG; on failure returns false and says why in `error`.
bool writeWindowPicture(const std::string& path, int width, int height, std::string& error);

// The name of a screenshot taken now in the working folder, vellumin-YYYYMMDD-HHMMSS.png; when
// that file exists already, -2, -3 ... before the extension.
std::string screenshotName();
