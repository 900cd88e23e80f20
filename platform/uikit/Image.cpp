/*
 * Turns PNG and JPEG bytes into tightly packed RGBA pixels through libpng and libjpeg, and turns
 * such pixels back into JPEG. FromData picks a decoder by the leading bytes, and the decoders
 * check the sides in the header before they allocate pixels. The libjpeg work sits in two helpers
 * that turn its fatal errors into a false return, so the Image methods deal only with null or
 * empty results.
 */
#include "platform/uikit/Image.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// libjpeg's header needs size_t and FILE first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>

namespace QZ::Platform::UI {

namespace {

// Takes 64 bits so that a large unsigned width from a header is compared as it is, not wrapped to
// a negative int.
bool SideOk(uint64_t side) { return side >= 1 && side <= uint64_t(Image::kMaxSide); }

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// call that started the work. Only plain data lives between the two, so nothing is skipped that
// needs destroying.
struct JpegError {
    // Must stay the first member: libjpeg keeps only a pointer to this manager, and JpegFail casts
    // that pointer back to the whole JpegError.
    jpeg_error_mgr mManager;
    std::jmp_buf mJump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->mJump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// Decodes into `pixels`; false on any error. Kept apart from anything with a destructor, as
// longjmp passes over frames.
bool DecodeJpeg(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mManager);
    // The replacements have to follow jpeg_std_error, which fills in the whole table with its
    // defaults, including an error_exit that ends the process.
    error.mManager.error_exit = JpegFail;
    error.mManager.emit_message = JpegQuiet;
    error.mManager.output_message = JpegNoMessage;
    std::vector<uint8_t>* out = &pixels;
    JSAMPLE* row = nullptr;
    // The jump target must be set before the first libjpeg call that can fail, which is already
    // the create call below.
    if (setjmp(error.mJump)) {
        std::free(row);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Sides are checked before any pixels are allocated, which caps the buffer at 4096 * 4096 * 4
    // bytes, or 64 MiB. Colour spaces outside these three, such as CMYK, are refused because the
    // output below is always RGB.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !SideOk(info.image_width) || !SideOk(info.image_height) ||
        (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Belongs between reading the header, which picks a default output space, and starting the
    // decompression, which fixes it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    // Filling with 255 makes each pixel opaque: the loop below writes the three colour bytes and
    // leaves the fourth alone.
    out->assign(size_t(width) * size_t(height) * 4, 255);
    row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3));
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* target = out->data() + y * size_t(width) * 4;
        for (int x = 0; x < width; ++x) std::memcpy(target + x * 4, row + x * 3, 3);
    }
    // A truncated file reaches here with a warning and grey rows filled in: refuse it.
    const bool complete = error.mManager.num_warnings == 0;
    jpeg_finish_decompress(&info);
    std::free(row);
    row = nullptr;
    jpeg_destroy_decompress(&info);
    return complete;
}

// The buffer must be null on entry so that libjpeg allocates it with malloc. After success the
// caller owns it and must release it with free.
bool EncodeJpeg(const uint8_t* rgba, int width, int height, int quality, unsigned char*& buffer, unsigned long& size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mManager);
    error.mManager.error_exit = JpegFail;
    error.mManager.emit_message = JpegQuiet;
    error.mManager.output_message = JpegNoMessage;
    JSAMPLE* row = nullptr;
    if (setjmp(error.mJump)) {
        std::free(row);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also install a standard
    // quality, so the wanted quality has to come after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3));
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = rgba + size_t(info.next_scanline) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) std::memcpy(row + x * 3, source + x * 4, 3);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the last bytes and stores the final buffer address and size for the caller, so
    // neither is complete before this call.
    jpeg_finish_compress(&info);
    std::free(row);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::shared_ptr<Image> Image::FromData(const std::vector<uint8_t>& data) {
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size tests come first so that short data is never read past its end.
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return FromPng(data);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return FromJpeg(data);
    return nullptr;
}

std::shared_ptr<Image> Image::FromPng(const std::vector<uint8_t>& data) {
    if (data.empty() || data.size() > kMaxBytes) return nullptr;
    png_image image;
    // libpng's simplified API requires a zeroed structure with the version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
    if (!SideOk(image.width) || !SideOk(image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    // The format must be chosen before PNG_IMAGE_SIZE, which works out the bytes from it: a 2 by 3
    // image in RGBA needs 24. The row stride of 0 in the read below means rows without padding.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    const int width = int(image.width), height = int(image.height);
    png_image_free(&image);
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<Image>(new Image(width, height, std::move(pixels)));
}

std::shared_ptr<Image> Image::FromJpeg(const std::vector<uint8_t>& data) {
    if (data.empty() || data.size() > kMaxBytes) return nullptr;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!DecodeJpeg(data.data(), data.size(), width, height, pixels)) return nullptr;
    return std::shared_ptr<Image>(new Image(width, height, std::move(pixels)));
}

std::shared_ptr<Image> Image::FromPixels(int width, int height, std::vector<uint8_t> rgba) {
    // Negative sides become 0, which SideOk refuses. The product is computed only once both sides
    // have passed, so it cannot wrap.
    if (!SideOk(uint64_t(std::max(width, 0))) || !SideOk(uint64_t(std::max(height, 0))) ||
        rgba.size() != size_t(width) * size_t(height) * 4)
        return nullptr;
    return std::shared_ptr<Image>(new Image(width, height, std::move(rgba)));
}

std::vector<uint8_t> Image::JpegRepresentation(double quality) const {
    // NaN is replaced first because clamp would let it through to lround. A quality of 0.856 gives
    // 86, and 0 gives 0, which the call below raises to 1, the lowest quality libjpeg takes.
    const int q = int(std::lround(std::clamp(std::isnan(quality) ? 0.0 : quality, 0.0, 1.0) * 100));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (EncodeJpeg(mPixels.data(), mWidth, mHeight, std::max(q, 1), buffer, size) && buffer)
        out.assign(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace QZ::Platform::UI
