// The text layouter over an outside font: a layout of a short UTF-16 text (any units) with every
// wrap mode, alignment and direction through the shapers and the font's GSUB lookups, then the
// result's maps are checked against the text and glyphs. Input: an options byte, up to 64 bytes of
// text (two a unit, little-endian), the font file.
#include <cstdint>
#include <string>

#include "core/io/QZStreamMemory.h"
#include "tests/fuzz/FuzzTarget.h"
#include "text/OTFFont.h"
#include "text/TextLayouter.h"

QZ_FUZZ_TARGET(shape) {
    QZFuzz::Input in(data, size);
    const uint8_t options = in.Byte();
    const std::string textBytes = in.Bytes(64);
    std::u16string text;
    for (size_t i = 0; i + 1 < textBytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(textBytes[i]) | uint8_t(textBytes[i + 1]) << 8));
    std::string font = in.Rest();
    if (font.size() > INT32_MAX) return 0;

    QZ::IO::QZStreamMemory stream(font.data(), uint32_t(font.size()), true, false);
    stream.AddRef();  // held here: the stream lives on this stack
    QZText::OTFFont face;
    face.SetAllocator(nullptr);
    face.SetOption(QZText::kOptionResolution, 72);
    face.SetOption(QZText::kOptionLoadLayoutTables, 1);
    const bool opened = face.Open(&stream, 0);
    if (opened) face.SetSize(float(8 + options % 16));

    QZText::TextLayouter layouter;
    QZText::TextLayouter::Settings& settings = layouter.GetSettings();
    settings.mbUseFontServer = 0;
    if (opened) settings.mFonts.push_back(&face);
    settings.mnDirection = options & 1;
    settings.mbShowFormatChars = (options >> 1) & 1;
    QZText::TextStyle style;
    style.mnWrapMode = (options >> 2) % 8;
    style.mnHAlign = (options >> 5) % 5;
    style.mnMask = options == 0xFF;
    QZText::TextLayout out;
    layouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, float(20 + options), 200, &style, &out,
                        QZText::kLayoutAll);

    // Every unit and glyph is accounted for, and the maps stay inside the text and glyphs.
    if (out.mnCharCount != text.size() && !(style.mnHAlign == 3 && out.mnCharCount == text.size() + 1)) __builtin_trap();
    if (out.mCharToGlyph.size() != out.mText.size() || out.mGlyphToChar.size() != out.mGlyphIds.size() ||
        out.mGlyphFlags.size() != out.mGlyphIds.size() || out.mGlyphs.size() != out.mGlyphIds.size())
        __builtin_trap();
    for (uint32_t glyph : out.mCharToGlyph)
        if (glyph > out.mGlyphIds.size()) __builtin_trap();
    for (uint32_t unit : out.mGlyphToChar)
        if (unit >= out.mText.size()) __builtin_trap();
    face.Close();
    return 0;
}
