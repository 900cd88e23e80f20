// JPEG files: the loader only takes a path, so each input is written over one temporary file that
// the process makes once and removes at exit. Every word of a decoded buffer is read.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "graphics/TextureImage.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

class ScratchFile {
public:
    ScratchFile() {
        char pattern[] = "/tmp/qz-fuzz-jpeg-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return;
        close(fd);
        mPath = pattern;
    }
    ~ScratchFile() {
        if (!mPath.empty()) unlink(mPath.c_str());
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace

QZ_FUZZ_TARGET(jpeg) {
    static ScratchFile file;
    if (file.Path().empty()) return 0;
    FILE* out = std::fopen(file.Path().c_str(), "wb");
    if (!out) return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return 0;

    QZ::Graphics::TextureImage image;  // frees its pixels
    if (QZ::Graphics::LoadJpegImage(file.Path().c_str(), &image) == 1) {
        if (image.mWidth <= 0 || image.mHeight <= 0 || image.mWidth > image.mPow2Width ||
            image.mHeight > image.mPow2Height || !image.mPixels)
            __builtin_trap();
        uint32_t sum = 0;
        for (int64_t i = 0; i < int64_t(image.mPow2Width) * image.mPow2Height; ++i) sum += image.mPixels[i];
        volatile uint32_t sink = sum;
        (void)sink;
    }
    return 0;
}
