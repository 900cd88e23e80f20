// The texture image loaders against the libraries a user would otherwise call: the PNG decoder
// against libpng with the same transforms, from memory; the JPEG loader against a bare
// libjpeg-turbo decode of the same file.

#include "bench/BenchRatios.h"
#include "graphics/TextureImage.h"

#include <png.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The side of every test image. LibpngDecode sizes its rows by it and doesn't read the dimensions
// from the file, so it suits only images made here.
constexpr int kSide = 1024;

// A picture with smooth areas and noise, so that every filter type wins somewhere.
uint8_t Sample(int x, int y, int c) {
    // The shift keeps the top five bits, so the noise runs from 0 to 31. It depends only on the
    // coordinates, so every run encodes the same picture.
    const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u) >> 27;
    // Squares of 128 pixels alternate as on a chessboard, and the odd ones hold a smooth ramp that
    // wraps at 256: x = 200, y = 40, c = 1 gives 200 + 80 + 50 = 330, stored as 74.
    if ((x / 128 + y / 128) % 2) return uint8_t(x + 2 * y + 50 * c);
    return uint8_t((x * c + y) / 4 + noise);
}

Bytes EncodePng(int colourType) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng takes a plain function pointer, so the lambda can't capture out and gets it back
    // through the I/O pointer instead.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Lets libpng choose a filter for each row. Stated outright because it would otherwise leave
    // palette images unfiltered.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    // A palette image stores one index byte per pixel. With 256 palette entries, every byte Sample
    // returns is a valid index.
    const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        png_set_PLTE(png, info, palette, 256);
    }
    png_write_info(png, info);
    Bytes row(size_t(kSide) * channels);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < channels; ++c) row[size_t(x) * channels + c] = Sample(x, y, c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A read position in a file held in memory. The bytes aren't owned and must outlive the decode.
struct PngSource {
    const Bytes* file;
    size_t at;
};

// libpng into a padded BGRA buffer, as the texture upload wants it.
bool LibpngDecode(const Bytes& file, uint32_t* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&file, 0};
    png_bytep rows[kSide];
    // libpng reports an error by jumping back here with a nonzero result, so this precedes the
    // calls that read the file. Both pointers were set before it and don't change later, so they
    // are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
        std::memcpy(out, s->file->data() + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    // All three kinds end up as four bytes per pixel in the order B, G, R, A: a palette is
    // expanded to colours first, and images without alpha, palettes included, get 255 as the
    // fourth byte.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    png_set_bgr(png);
    if (!(type & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Makes the transforms requested above take effect, so it must follow them and precede the
    // reading of rows.
    png_read_update_info(png, info);
    for (int y = 0; y < kSide; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * kSide);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The inputs for all the benchmarks: the PNG files stay in memory, while the JPEG goes to a
// temporary file because its loader takes a path.
struct Fixture {
    Bytes rgba = EncodePng(PNG_COLOR_TYPE_RGBA);
    Bytes rgb = EncodePng(PNG_COLOR_TYPE_RGB);
    Bytes palette = EncodePng(PNG_COLOR_TYPE_PALETTE);
    std::string jpegPath;

    Fixture() {
        char path[] = "/tmp/bench_images_XXXXXX";
        // mkstemp creates the file and writes its final name into path. The descriptor isn't
        // needed, since the file is reopened by name.
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        jpegPath = path;
        FILE* file = std::fopen(path, "wb");
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        // The error handler must be in place before jpeg_create_compress, which may already report
        // errors through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = kSide;
        info.image_height = kSide;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so that is set before. They also reset
        // the quality, so that is set after.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        Bytes row(size_t(kSide) * 3);
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and gives the y of
        // the row being made.
        while (info.next_scanline < kSide) {
            for (int x = 0; x < kSide; ++x) {
                for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = Sample(x, int(info.next_scanline), c);
            }
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(file);
    }
    ~Fixture() { unlink(jpegPath.c_str()); }
    // The numbering is shared with kKinds, the benchmark ranges and the loop in main. A new kind
    // has to be added to each.
    const Bytes& Png(int64_t kind) const { return kind == 0 ? rgba : kind == 1 ? rgb : palette; }
};

// Built on the first call and destroyed at exit, which removes the temporary file. main calls it
// before the benchmarks, so the encoding never falls inside a timed loop, although the JPEG ones
// call it there.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

const char* const kKinds[] = {"rgba", "rgb", "palette"};

void BM_OursPng(benchmark::State& state) {
    const Bytes& file = Get().Png(state.range(0));
    for (auto _ : state) {
        uint32_t* pixels = nullptr;
        int32_t w, h, pw, ph, bpp;
        benchmark::DoNotOptimize(
            QZ::Graphics::DecodePngImage(file.data(), uint32_t(file.size()), &pixels, &w, &h, &pw, &ph, &bpp, nullptr));
        // The caller owns the decoded array, and freeing it is part of the measured time, as in
        // the libpng benchmark.
        delete[] pixels;
    }
    state.SetLabel(kKinds[state.range(0)]);
}

void BM_LibpngPng(benchmark::State& state) {
    const Bytes& file = Get().Png(state.range(0));
    for (auto _ : state) {
        // Allocated per decode, as the decoder's own array is.
        auto* pixels = new uint32_t[size_t(kSide) * kSide];
        benchmark::DoNotOptimize(LibpngDecode(file, pixels));
        delete[] pixels;
    }
    state.SetLabel(kKinds[state.range(0)]);
}

void BM_OursJpeg(benchmark::State& state) {
    for (auto _ : state) {
        // Created and destroyed within the iteration, so whatever the image's destructor does is
        // timed too.
        QZ::Graphics::TextureImage image;
        benchmark::DoNotOptimize(QZ::Graphics::LoadJpegImage(Get().jpegPath.c_str(), &image));
    }
}

void BM_LibjpegJpeg(benchmark::State& state) {
    // Three bytes per pixel, allocated once and overwritten by every decode. Opening and reading
    // the file, by contrast, are inside the timed loop.
    Bytes out(size_t(kSide) * kSide * 3);
    for (auto _ : state) {
        FILE* file = std::fopen(Get().jpegPath.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // output_height and output_width are final only after jpeg_start_decompress. Each read
        // advances output_scanline, which picks the next row of the buffer.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = out.data() + size_t(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(out.data());
    }
}

// DenseRange includes both ends, so this runs kinds 0, 1 and 2.
BENCHMARK(BM_OursPng)->Name("ours/png")->DenseRange(0, 2)->Repetitions(3);
BENCHMARK(BM_LibpngPng)->Name("libpng/png")->DenseRange(0, 2)->Repetitions(3);
BENCHMARK(BM_OursJpeg)->Name("ours/jpeg")->Repetitions(3);
BENCHMARK(BM_LibjpegJpeg)->Name("libjpeg/jpeg")->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    // Both decoders must agree before their times mean anything.
    Fixture& f = Get();
    for (int64_t kind = 0; kind < 3; ++kind) {
        std::vector<uint32_t> reference(size_t(kSide) * kSide);
        uint32_t* pixels = nullptr;
        int32_t w, h, pw, ph, bpp;
        const Bytes& file = f.Png(kind);
        // The order of the tests matters: the pixels are compared only once both decoders have
        // succeeded, a result of 0 being success for DecodePngImage. The comparison covers 1024 *
        // 1024 * 4 = 4194304 bytes, alpha included.
        if (!LibpngDecode(file, reference.data()) ||
            QZ::Graphics::DecodePngImage(file.data(), uint32_t(file.size()), &pixels, &w, &h, &pw, &ph, &bpp,
                                         nullptr) != 0 ||
            std::memcmp(pixels, reference.data(), reference.size() * 4) != 0) {
            std::fprintf(stderr, "bench_images: the decoders disagree on the %s image\n", kKinds[kind]);
            return 1;
        }
        delete[] pixels;
    }
    return QZBench::RunWithRatios(argc, argv,
                                  {{"ours/png", "libpng/png", "libpng/ours"}, {"ours/jpeg", "libjpeg/jpeg", "libjpeg/ours"}});
}
