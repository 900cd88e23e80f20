// The text engine's font descriptions: the first byte picks the bitmap or the polygon face and its
// options, the rest is the ".bmpFont" or ".polygonFont" file. After the open every glyph the
// description names is asked for its metrics, kerning, texture place and image, so that a glyph
// whose place lies outside its page, or geometry shorter than its counts, is read in full.
#include <cstdint>
#include <vector>

#include "core/io/QZStreamMemory.h"
#include "core/runtime/Allocator.h"
#include "tests/fuzz/FuzzTarget.h"
#include "text/BmpFont.h"
#include "text/FontTexture.h"
#include "text/PolygonFont.h"

namespace {

// Fills the pages it loads; pages above 256 pixels a side are refused to keep runs small.
class Pages final : public QZText::TextureListener {
public:
    void GlyphPlaced(QZText::Font*, uint16_t, const QZText::GlyphTexCoords*) override {}
    uint32_t LoadTexture(QZText::FontTexture* page) override {
        const uint32_t side = page->GetSize();
        if (side == 0 || side > 256) return 0;
        page->Pixels().assign(size_t{side} * side * 4, 0x5A);
        return 1;
    }
    bool TextureChanged(QZText::FontTexture*, int, int) override { return true; }
};

// Characters every run maps: ASCII, a little Latin-1 and past it, and the ignorables.
std::vector<char16_t> Characters() {
    std::vector<char16_t> chars;
    for (char16_t c = 0; c < 0x180; ++c) chars.push_back(c);
    for (char16_t c : {u'\u200B', u'\u200D', u'\uFEFF', u'\uFFFD', u'\uFFFF'}) chars.push_back(c);
    return chars;
}

uint32_t gSum;

template <typename Face>
Face* NewFace() {
    Face* face = QZ::Allocator::NewObject<Face>(QZText::GetDefaultAllocator(), "fuzz face", nullptr);
    face->AddRef();
    return face;
}

// Everything a caller may ask a face for, for every glyph the characters map to.
void Query(QZText::Font* face, const std::vector<uint16_t>& glyphs) {
    QZText::FontDescription description;
    QZText::FontMetrics metrics;
    gSum += face->GetDescription(&description) + face->GetMetrics(&metrics);
    for (uint16_t glyph : glyphs) {
        QZText::GlyphMetrics glyphMetrics;
        gSum += face->GetGlyphMetrics(glyph, &glyphMetrics);
        float kerning[2] = {};
        gSum += face->GetKerning(glyph, glyphs.front(), kerning, 0) + face->GetKerning(glyphs.back(), glyph, kerning, 0);
        QZText::GlyphImage* image = nullptr;
        if (face->RenderGlyph(&image, glyph, 0.0f, 0.0f) && image) {
            gSum += image->mnWidth + image->mnHeight + image->mnBitsPerPixel;
            if (image->mnBitsPerPixel == 32 && image->mpData) {
                const uint8_t* row = static_cast<const uint8_t*>(image->mpData);
                for (uint32_t y = 0; y < image->mnHeight && y < 512; ++y, row += image->mnPitch)
                    for (uint32_t x = 0; x < image->mnWidth * 4 && x < 2048; ++x) gSum += row[x];
            }
            if (image->mnBitsPerPixel == 0 && image->mpData) {
                const auto* geometry = static_cast<const QZText::PolygonGlyph*>(image->mpData);
                for (const auto& vertex : geometry->mVertices)
                    for (uint32_t word : vertex) gSum += word;
                for (uint16_t index : geometry->mIndices) gSum += index;
            }
            face->ReleaseGlyphImage();
        }
    }
}

std::vector<uint16_t> Glyphs(QZText::Font* face, const std::vector<char16_t>& chars) {
    std::vector<uint16_t> glyphs(chars.size());
    const uint32_t count = face->CharsToGlyphs(chars.data(), uint32_t(chars.size()), glyphs.data(), true, 1, false);
    glyphs.resize(count < chars.size() ? count : chars.size());
    for (char16_t c : chars) gSum += face->HasGlyphForChar(c, 0);
    glyphs.push_back(0);
    glyphs.push_back(0xFFFF);
    return glyphs;
}

}  // namespace

QZ_FUZZ_TARGET(font) {
    static const std::vector<char16_t> chars = Characters();
    QZFuzz::Input input(data, size);
    const uint8_t options = input.Byte();
    const std::string text = input.Rest();
    if (options & 1) {
        QZText::PolygonFont* face = NewFace<QZText::PolygonFont>();
        face->SetOption(QZText::kOptionSkipGeometry, (options & 2) != 0);
        if (face->OpenMemory(text.data(), uint32_t(text.size()))) Query(face, Glyphs(face, chars));
        face->Close();
        face->Release();
        return 0;
    }
    Pages pages;
    QZText::BmpFont* face = NewFace<QZText::BmpFont>();
    face->SetOption(QZText::kOptionLoadTextures, (options & 2) != 0);
    face->SetTextureListener(&pages);
    QZ::IO::QZStreamMemory description(const_cast<char*>(text.data()), uint32_t(text.size()), true, false);
    static const uint8_t kPageBytes[1] = {0};
    QZ::IO::QZStreamMemory page0(const_cast<uint8_t*>(kPageBytes), 1, true, false);
    QZ::IO::QZStreamMemory page1(const_cast<uint8_t*>(kPageBytes), 1, true, false);
    QZ::IO::IStream* streams[] = {&description, &page0, &page1};
    if (face->Open(streams, 1 + (options >> 2) % 3)) {
        const std::vector<uint16_t> glyphs = Glyphs(face, chars);
        Query(face, glyphs);
        for (uint16_t glyph : glyphs) {
            QZText::GlyphTexCoords coords;
            gSum += face->GetGlyphTexCoords(glyph, &coords);
        }
        for (uint32_t i = 0; i <= face->GetTexturePageCount() && i < 256; ++i) gSum += face->GetTexturePage(i) != nullptr;
    }
    face->Close();
    face->Release();
    return 0;
}
