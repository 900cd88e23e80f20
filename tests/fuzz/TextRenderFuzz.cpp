// The UI host's text path: a text with the measure and render parameters a movie's text field can
// give (offsets, margins, sizes, boxes, first line, flags) drawn into a buffer of exactly its pitch
// and rows, so that a write outside it is caught; the first option bit opens the input's own font
// bytes as face 0 beside DejaVu Sans.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"
#include "text/OutlineRasterizer.h"

namespace {

// Takes a rasterizer through a family name lookup, a measurement and a drawing, all on one face
// and text. The target's option byte decides whether that rasterizer is built for this input alone
// or is the shared one kept between inputs; Run then reads its parameters in a fixed order and
// uses what is left as UTF-16 text. The DejaVu bytes are loaded once per process, and a file that
// cannot be opened yields an empty vector.
const std::vector<char>& DejaVu() {
    static const std::vector<char> bytes = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

int32_t Signed(uint8_t byte, int32_t scale) { return (int32_t(byte) - 128) * scale; }

uint32_t gTextRenderSum;

void Run(QZText::OutlineRasterizer& r, QZFuzz::Input& input) {
    // Gives -1 to 2, so indices below and above the opened faces are tried too: the shared
    // rasterizer has only face 0.
    const int32_t face = int32_t(input.Byte() % 4) - 1;
    const int32_t size = input.Byte() % 97;
    const int32_t margin = Signed(input.Byte(), 1);
    const int32_t xOffset = Signed(input.Byte(), 2), yOffset = Signed(input.Byte(), 2);
    const uint8_t modes = input.Byte();
    // flags is either 0x10 alone or the top three bits as 0 to 7: modes 0xA6 gives wrap 0,
    // alignment 3 and flags 5.
    const int32_t wrap = modes & 1, flags = modes & 0x10 ? 0x10 : modes >> 5, alignment = (modes >> 1) & 3;
    const int32_t boxWidth = int32_t(input.Word() % 700) - 50, boxHeight = int32_t(input.Word() % 700) - 50;
    const int32_t firstLine = Signed(input.Byte(), 1) / 8;
    const uint32_t pitch = input.Byte() * 3u, rows = input.Byte() * 3u;
    const uint32_t capacity = input.Byte() % 80;
    const std::string bytes = input.Rest();
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size() && text.size() < 4000; i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));

    char16_t name[80];
    r.GetFamilyName(face, name, capacity, capacity & 1 ? 1041 : 1033);
    int32_t width = 0, height = 0;
    r.MeasureString(face, text.c_str(), size, &width, &height, margin, 0, wrap, flags, boxWidth);
    gTextRenderSum += uint32_t(width + height);
    const size_t total = size_t{pitch} * rows;
    // With a pitch or row count of 0 one byte is still allocated, since calloc may return null for
    // size 0; total stays 0, so the sum below reads nothing.
    auto* pixels = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
    float baseline = 0;
    gTextRenderSum += uint32_t(r.RenderString(face, text.c_str(), size, pitch, rows, pixels, &width, &height, &baseline, margin,
                                    xOffset, yOffset, wrap, flags, boxWidth, boxHeight, alignment, firstLine));
    for (size_t i = 0; i < total; ++i) gTextRenderSum += pixels[i];
    std::free(pixels);
}

}  // namespace

QZ_FUZZ_TARGET(textrender) {
    QZFuzz::Input input(data, size);
    const uint8_t options = input.Byte();
    const std::vector<char>& dejavu = DejaVu();
    if (options & 1) {
        const std::string font = input.Take(input.Word() % 65536);
        const void* fonts[] = {font.data(), dejavu.data()};
        const uint32_t sizes[] = {uint32_t(font.size()), uint32_t(dejavu.size())};
        // Declared after font, so it is destroyed first and the pointers given to OpenFaces stay
        // valid throughout its life.
        QZText::OutlineRasterizer r;
        r.OpenFaces(2, fonts, sizes);
        Run(r, input);
        return 0;
    }
    // Opened on first use only, which spares later inputs the font parsing.
    static QZText::OutlineRasterizer& shared = [&]() -> QZText::OutlineRasterizer& {
        static QZText::OutlineRasterizer r;
        const void* fonts[] = {dejavu.data()};
        const uint32_t sizes[] = {uint32_t(dejavu.size())};
        r.OpenFaces(1, fonts, sizes);
        return r;
    }();
    Run(shared, input);
    return 0;
}
