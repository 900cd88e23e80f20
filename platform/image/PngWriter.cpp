#include "platform/image/PngWriter.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace QZ::Platform {

namespace {

// libpng reports failure by longjmp: nothing with a destructor may live in this frame.
bool WriteRows(std::FILE* file, const uint8_t* rgba, uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (uint32_t row = 0; row < height; ++row) png_write_row(png, rgba + row * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
    if (!path || !*path || !rgba || width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX ||
        height > PNG_USER_HEIGHT_MAX)
        return false;
    // Through a symbolic link the picture goes where it points; only a regular file is replaced.
    std::string target = path;
    if (char* resolved = realpath(path, nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;

    // A new file beside the target, renamed into place once whole: a failure removes only it.
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    fchmod(fd, 0644);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool written = WriteRows(file, rgba, width, height);
    if (std::fflush(file) != 0 || fsync(fd) != 0) written = false;
    if (std::fclose(file) != 0) written = false;
    if (written && rename(temporary.c_str(), target.c_str()) != 0) written = false;
    if (!written) unlink(temporary.c_str());
    return written;
}

}  // namespace QZ::Platform
