// Seeded mutations of real bitmap and polygon font files: every face operation on what is read must
// stay inside the bytes it was given (the sanitizers watch) and free what it made.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/text/TextTestSupport.h"
#include "text/BmpFont.h"
#include "text/PolygonFont.h"

using QZTextTest::FaceRef;

namespace {

// The fourth number of a glyph is where its rectangle ends at the bottom: glyph 69 has 8 there and
// a height of 8, so it starts at row 0 of page 1, and glyph 68 covers columns 60 to 62 of 64.
// Rectangles this close to an edge leave the page after a small change to one number.
const char* const kBmpSpec = R"({
    "keys": [["Family", "Fuzz"], ["Size", "12"], ["Ascent", "10"]],
    "textures": [[1, 64, 64, "p0.png"], [2, 32, 32, "p1.png"]],
    "glyphs": [[65, 0, 2, 12, 6.0, 10.0, 1.5, 10.0, 7.0], [66, 0, 20, 12, 6, 10, 0, 10, 7],
               [67, 1, 4, 30, 8, 8, 0, 8, 9], [68, 0, 60, 62, 3, 3, 0.5, 2.5, 4], [69, 1, 0, 8, 2, 8, 0, 8, 2]],
    "per_line": 2,
    "kerning": [[65, 66, -1], [66, 67, 0.5]],
    "chars": [[65, 65], [66, 66], [67, 67], [68, 68], [69, 69], [95, 66]]
})";

// Three shapes of geometry: a real triangle, a triangle whose corners are all vertex 0, and a
// glyph with no vertices or indices.
const char* const kPolygonSpec = R"({
    "kind": "polygon",
    "keys": [["Family", "Fuzz"], ["Size", "12"]],
    "glyphs": [[65, 10, 12, 1, 11, 11], [66, 8, 8, 0, 8, 9], [67, 5, 5, 0, 5, 6]],
    "per_line": 2,
    "chars": [[65, 65], [66, 66], [67, 67]],
    "geometry": [
        {"glyph": 65, "vertices": [[1, 2, 3, 4, 5, 6], [7, 8, 9, 10, 11, 12], [13, 14, 15, 16, 17, 18]],
         "indices": [0, 1, 2]},
        {"glyph": 66, "vertices": [[1, 1, 1, 1, 1, 1]], "indices": [0, 0, 0]},
        {"glyph": 67, "vertices": [], "indices": [], "zero_pad": true}
    ]
})";

class Mutator {
public:
    // The seed fixes every draw. Mutations share one generator, so the text of file i depends on
    // all the draws before it, and a new draw anywhere changes every later file.
    explicit Mutator(uint32_t seed) : mRandom(seed) {}

    // Applies one to three edits to a copy. The loop stops as soon as the text is empty, which the
    // edits below rely on: they index or insert at an offset below the size.
    std::string Mutate(const std::string& original) {
        std::string text = original;
        const int rounds = 1 + Pick(3);
        for (int round = 0; round < rounds && !text.empty(); ++round) {
            switch (Pick(7)) {
                case 0:  // cut short
                    // The new length is at most size - 1, so at least one byte goes; 0 empties the
                    // text and ends the loop.
                    text.resize(Pick(static_cast<uint32_t>(text.size())));
                    break;
                case 1:  // a number lies
                    ReplaceNumber(text, kLies[Pick(std::size(kLies))]);
                    break;
                case 2: {  // a record length anywhere up to 99999999
                    const size_t tab = NthOf(text, '\t');
                    // The tab and the eight digits after it must fit: tab + 9 is the offset just
                    // past them.
                    if (tab != std::string::npos && tab + 9 <= text.size()) {
                        char digits[16];
                        // The largest draw, 99999999, still has eight digits, so the text keeps
                        // its length and only the stated length is wrong.
                        std::snprintf(digits, sizeof digits, "%08u", Pick(100000000));
                        text.replace(tab + 1, 8, digits, 8);
                    }
                    break;
                }
                case 3: {  // a page size of 0 or a huge one
                    const size_t page = text.find(Pick(2) ? "Texture0: " : "Texture1: ");
                    if (page != std::string::npos) {
                        // "TextureN: id width height name": the height is the size.
                        const size_t second = text.find(' ', text.find(' ', page + 10) + 1);
                        // Without the npos check, second + 1 would wrap to 0 and the search would
                        // begin at the start of the text. For "Texture0: 1 64 64 p0.png" second is
                        // 14 and third is 17, so the two characters from 15 are replaced.
                        const size_t third = second == std::string::npos ? second : text.find(' ', second + 1);
                        const char* size = Pick(2) ? "0" : "99999999";
                        if (third != std::string::npos) text.replace(second + 1, third - second - 1, size);
                    }
                    break;
                }
                case 4:  // a byte changes
                    text[Pick(static_cast<uint32_t>(text.size()))] = static_cast<char>(Pick(256));
                    break;
                case 5:  // a separator appears or goes
                    // Only inserts: one of six characters goes in front of an existing byte, never
                    // after the last one.
                    text.insert(Pick(static_cast<uint32_t>(text.size())), 1, ",\n\r\t: "[Pick(6)]);
                    break;
                default:  // a piece repeats
                {
                    const uint32_t at = Pick(static_cast<uint32_t>(text.size()));
                    // substr returns a copy of up to 63 bytes, cut at the end of the text, so the
                    // source stays intact while the text grows. A draw of 0 changes nothing.
                    text.insert(at, text.substr(at, Pick(64)));
                    break;
                }
            }
        }
        return text;
    }

private:
    // Several come in pairs around a limit: 4294967295 is the largest 32-bit value and 4294967296
    // the first that does not fit; 65535 and 65536 do the same for 16 bits.
    static constexpr const char* kLies[] = {"0", "1", "99999999", "4294967295", "4294967296", "65535", "65536",
                                            "2047", "2048", "-1", "1e30", "nan", "128", "127"};

    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would be undefined. A plain remainder
    // is used because the results of the standard distributions differ between libraries, while
    // those of mt19937 do not.
    uint32_t Pick(uint32_t n) { return n ? static_cast<uint32_t>(mRandom() % n) : 0; }

    // Picks a random occurrence of c, or returns npos without using up a draw when there is none.
    size_t NthOf(const std::string& text, char c) {
        std::vector<size_t> at;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == c) at.push_back(i);
        return at.empty() ? std::string::npos : at[Pick(static_cast<uint32_t>(at.size()))];
    }

    // A number here is a run of digits. Signs and points are not part of it, so 1.5 counts as two
    // numbers and may become 1.-1.
    void ReplaceNumber(std::string& text, const char* lie) {
        std::vector<size_t> starts;
        // The casts matter because an earlier edit can leave bytes above 127, and isdigit is
        // undefined for negative values.
        for (size_t i = 0; i < text.size(); ++i)
            if (isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || !isdigit(static_cast<unsigned char>(text[i - 1]))))
                starts.push_back(i);
        if (starts.empty()) return;
        const size_t start = starts[Pick(static_cast<uint32_t>(starts.size()))];
        size_t end = start;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
        text.replace(start, end - start, lie);
    }

    std::mt19937 mRandom;
};

// Reads every byte the face hands out for the glyphs it may know.
uint64_t SweepBitmap(QZText::BmpFont* face) {
    // Callers ignore the sum; what counts is that the reads happen.
    uint64_t sum = 0;
    // Visits 0 to 300, then 0xFFFE and 0xFFFF, the ids that character mapping gives for ignorable
    // and missing characters. The counter is 32 bits wide so that it can reach 0x10000 and end the
    // loop.
    for (uint32_t g = 0; g < 0x10000; g = g == 300 ? 0xFFFE : g + 1) {
        QZText::GlyphImage* image = nullptr;
        if (face->RenderGlyph(&image, static_cast<uint16_t>(g), 0, 0) && image->mpData) {
            const auto* rows = static_cast<const uint8_t*>(image->mpData);
            for (uint32_t y = 0; y < image->mnHeight; ++y)
                for (uint32_t x = 0; x < image->mnWidth * 4; ++x) sum += rows[y * image->mnPitch + x];
        }
        // Runs after a failed RenderGlyph too, so a face must accept a release when it gave out no
        // image.
        face->ReleaseGlyphImage();
        QZText::GlyphTexCoords coords;
        if (face->GetGlyphTexCoords(static_cast<uint16_t>(g), &coords)) sum += coords.mpPage->GetSize();
        float kern[2];
        sum += face->GetKerning(65, static_cast<uint16_t>(g), kern, g & 1);
    }
    // Exactly full: eight characters, one id each, because missing characters are emitted as well.
    uint16_t glyphs[8];
    sum += face->CharsToGlyphs(u"ABCDE_\u00AD\u0627", 8, glyphs, true, 2, true);
    QZText::FontMetrics metrics;
    sum += face->GetMetrics(&metrics);
    return sum;
}

// Reads all vertices and indices of each glyph, then swaps in an empty geometry. When
// SetGlyphGeometry refuses the replacement it still belongs to the caller, who must delete it or
// the allocator's live count stays above 0.
uint64_t SweepPolygon(QZText::PolygonFont* face) {
    uint64_t sum = 0;
    for (uint32_t g = 0; g < 0x10000; g = g == 300 ? 0xFFFE : g + 1) {
        QZText::GlyphImage* image = nullptr;
        if (face->RenderGlyph(&image, static_cast<uint16_t>(g), 0, 0)) {
            const auto* glyph = static_cast<const QZText::PolygonGlyph*>(image->mpData);
            for (const auto& vertex : glyph->mVertices)
                for (uint32_t word : vertex) sum += word;
            for (uint16_t index : glyph->mIndices) sum += index;
            QZText::PolygonGlyph* replacement = face->NewGlyph();
            if (!face->SetGlyphGeometry(static_cast<uint16_t>(g), replacement)) face->DeleteGlyph(replacement);
        }
    }
    uint16_t glyphs[4];
    sum += face->CharsToGlyphs(u"ABC_", 4, glyphs, false, 2, true);
    return sum;
}

}  // namespace

TEST(FontMutation, BitmapDescriptions) {
    const auto fixture = QZTextTest::WriteFont(kBmpSpec);
    const std::string original(fixture.begin(), fixture.end());
    QZTextTest::CountingAllocator allocator;
    Mutator mutator(20261212);
    uint32_t opened = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string text = i == 0 ? original : mutator.Mutate(original);
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        // Declared outside the block so that it outlives the face that reports to it.
        QZTextTest::PatternListener listener(256);
        {
            FaceRef<QZText::BmpFont> face(&allocator);
            face->SetOption(QZText::kOptionLoadTextures, 1);
            face->SetTextureListener(&listener);
            QZTextTest::Stream description(bytes);
            QZTextTest::Stream page(std::vector<uint8_t>{0});
            // One stream for the description and one for each of the fixture's two pages.
            QZ::IO::IStream* streams[] = {description.get(), page.get(), page.get()};
            const uint32_t pages = face->GetTexturePageCount();
            EXPECT_EQ(pages, 0u);
            if (face->Open(streams, 3)) {
                ++opened;
                SweepBitmap(face.get());
            }
            // Pages the face does not declare are refused, also after a Close.
            EXPECT_FALSE(face->LoadTexturePage(page.get(), 200));
            // Reached for files that failed to open as well, so a partly read description is also
            // closed and swept.
            face->Close();
            SweepBitmap(face.get());
        }
        // The face is gone by now, so anything still live is a leak. The first such file ends the
        // test and is printed whole.
        ASSERT_EQ(allocator.mnLive.load(), 0) << text;
    }
    std::printf("bitmap mutations: 400 files, %u opened\n", opened);
    EXPECT_GT(opened, 0u);
}

TEST(FontMutation, PolygonFiles) {
    const auto fixture = QZTextTest::WriteFont(kPolygonSpec);
    const std::string original(fixture.begin(), fixture.end());
    QZTextTest::CountingAllocator allocator;
    Mutator mutator(1212);
    uint32_t opened = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string text = i == 0 ? original : mutator.Mutate(original);
        {
            FaceRef<QZText::PolygonFont> face(&allocator);
            if (face->OpenMemory(text.data(), static_cast<uint32_t>(text.size()))) ++opened;
            // Swept even when the read failed, to cover whatever was taken in before the error.
            SweepPolygon(face.get());
            // A second read adds to what is there.
            face->OpenMemory(text.data(), static_cast<uint32_t>(text.size()));
            SweepPolygon(face.get());
        }
        ASSERT_EQ(allocator.mnLive.load(), 0) << text;
    }
    std::printf("polygon mutations: 400 files, %u opened\n", opened);
    // File 0 is the unchanged fixture, so a count of 0 means that even a valid file is refused.
    EXPECT_GT(opened, 0u);
}
