// The JPEG loader over libjpeg-turbo's libjpeg API. Library errors return here through longjmp, so
// nothing with a destructor lives in the decoding frame.

#include "graphics/TextureImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "core/io/RegularFile.h"

namespace QZ::Graphics {

namespace {

struct ErrorManager {
    jpeg_error_mgr mBase;
    jmp_buf mJump;
    bool mEndedEarly;
};

void ErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->mJump, 1);
}

// Warnings are not printed. Data ending early is only a warning to the library, which pads the
// image with grey; here it makes the decode fail.
void EmitMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->mBase.msg_code == JWRN_JPEG_EOF) errors->mEndedEarly = true;
    if (level < 0) ++errors->mBase.num_warnings;
}

void OutputMessage(j_common_ptr) {}

// What the decode holds, kept outside the frame that calls setjmp.
struct Job {
    jpeg_decompress_struct mInfo;
    ErrorManager mErrors;
    FILE* mFile = nullptr;
    uint32_t* mPixels = nullptr;
    JSAMPLE* mRow = nullptr;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mPow2Width = 0;
    uint32_t mPow2Height = 0;
};

// Adobe's CMYK and YCCK files hold their inks inverted, so each stored value is already
// 255 - ink and the colour is the product with the inverted black.
void ConvertCmykRow(const JSAMPLE* row, uint32_t width, uint32_t* out) {
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        const uint32_t k = row[3];
        const uint32_t r = (row[0] * k + 127) / 255;
        const uint32_t g = (row[1] * k + 127) / 255;
        const uint32_t b = (row[2] * k + 127) / 255;
        out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// True when the whole image was decoded into job->mPixels.
bool Decode(Job* job) {
    jpeg_decompress_struct* info = &job->mInfo;
    if (setjmp(job->mErrors.mJump)) return false;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, job->mFile);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    // Refused before the library sizes its buffers by the header's sides (a progressive file's
    // coefficients for the whole image would come first); the output's sides are the same.
    if (info->image_width == 0 || info->image_height == 0 || info->image_width > kMaxTextureImageSide ||
        info->image_height > kMaxTextureImageSide) {
        return false;
    }

    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    job->mWidth = info->output_width;
    job->mHeight = info->output_height;
    if (job->mWidth == 0 || job->mHeight == 0 || job->mWidth > kMaxTextureImageSide ||
        job->mHeight > kMaxTextureImageSide) {
        return false;
    }
    job->mPow2Width = PowerOfTwoSize(job->mWidth);
    job->mPow2Height = PowerOfTwoSize(job->mHeight);
    job->mPixels = new uint32_t[size_t{job->mPow2Width} * job->mPow2Height];
    if (cmyk) job->mRow = static_cast<JSAMPLE*>(std::malloc(size_t{job->mWidth} * 4));
    if (cmyk && !job->mRow) return false;

    while (info->output_scanline < job->mHeight) {
        uint32_t* out = job->mPixels + size_t{info->output_scanline} * job->mPow2Width;
        // The library's BGRA output is the pixel word itself on a little-endian host.
        JSAMPROW row = cmyk ? job->mRow : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
        if (cmyk) ConvertCmykRow(job->mRow, job->mWidth, out);
        if (job->mErrors.mEndedEarly) return false;
    }
    jpeg_finish_decompress(info);
    return !job->mErrors.mEndedEarly;
}

}  // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA bytes are the pixel word");

int8_t LoadJpegImage(const char* path, TextureImage* image) {
    if (!path || !image) return -1;
    const int fd = QZ::IO::OpenRegularFile(path, O_RDONLY);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        return -1;
    }

    Job* job = new Job();
    job->mFile = file;
    job->mInfo.err = jpeg_std_error(&job->mErrors.mBase);
    job->mErrors.mBase.error_exit = ErrorExit;
    job->mErrors.mBase.emit_message = EmitMessage;
    job->mErrors.mBase.output_message = OutputMessage;
    job->mErrors.mEndedEarly = false;

    const bool decoded = Decode(job);
    jpeg_destroy_decompress(&job->mInfo);
    std::fclose(file);
    std::free(job->mRow);
    if (decoded) {
        ZeroTextureImagePadding(job->mPixels, job->mWidth, job->mHeight, job->mPow2Width,
                                job->mPow2Height);
        image->mPixels = job->mPixels;
        image->mPow2Width = static_cast<int32_t>(job->mPow2Width);
        image->mPow2Height = static_cast<int32_t>(job->mPow2Height);
        image->mWidth = static_cast<int32_t>(job->mWidth);
        image->mHeight = static_cast<int32_t>(job->mHeight);
        image->mBitsPerPixel = 32;
    } else {
        delete[] job->mPixels;
    }
    delete job;
    return decoded ? 1 : -1;
}

}  // namespace QZ::Graphics
