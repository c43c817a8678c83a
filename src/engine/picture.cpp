// Window pictures through FreeImage.
#include "engine/picture.h"

#include "base/leftovers.h"
#include "engine/gl.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h> // Required for: stat(), to keep existing files
#include <unistd.h>   // Required for: close(), unlink()
#include <vector>

namespace {

// Whether the file at `path` starts with the PNG signature.
bool holdsPng(const std::string& path) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[8] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool bRead = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    return bRead && std::memcmp(head, signature, sizeof head) == 0;
}

// Saves the bitmap as a PNG in a new temporary file beside `path`, renamed over it once
// written; errno says why when it returns false.
bool savePngAtomically(FIBITMAP* bitmap, const std::string& path) {
    base::removeTemporariesOf(path); // those that a killed viewer left beside it
    std::string temporary = base::temporaryPattern(path + ".tmp");
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    errno = 0;
    if (FreeImage_Save(FIF_PNG, bitmap, temporary.c_str(), PNG_DEFAULT) &&
        std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    const int saveError = errno;
    unlink(temporary.c_str());
    errno = saveError;
    return false;
}

} // namespace

bool mayWritePicture(const std::string& path, std::string& error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return true;
    if (S_ISDIR(info.st_mode))
        error = "it is a folder";
    else if (!S_ISREG(info.st_mode) || !holdsPng(path))
        error = "a file that is not a PNG picture is there; it is kept";
    return error.empty();
}

bool writeWindowPicture(const std::string& path, int width, int height, std::string& error) {
    if (!mayWritePicture(path, error)) return false;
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
    const bool bSaved = savePngAtomically(bitmap, path);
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
