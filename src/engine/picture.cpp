// Window pictures through FreeImage.
#include "engine/picture.h"

#include "engine/gl.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h> // Required for: stat(), to keep existing screenshots
#include <vector>

bool writeWindowPicture(const std::string& path, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "the window has no pixels";
        return false;
    }
    // FreeImage keeps rows bottom up, as GL reads them, in its own byte order.
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (!bitmap) {
        error = "not enough memory for the picture";
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, FreeImage_GetBits(bitmap));
    // FreeImage reports no reason; the file system's error is the likely one.
    errno = 0;
    const bool bSaved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT) != 0;
    const int saveError = errno;
    FreeImage_Unload(bitmap);
    if (!bSaved)
        error = saveError ? std::strerror(saveError) : "the image library could not write it";
    return bSaved;
}

std::string screenshotName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("vellumin-") + stamp;
    std::string name = base + ".png";
    struct stat info;
    for (int n = 2; stat(name.c_str(), &info) == 0; ++n)
        name = base + "-" + std::to_string(n) + ".png";
    return name;
}
