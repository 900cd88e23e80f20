// Text fields on the host: shared textures, the free list, box and texture sizes, text keys, refresh
// renders, a full table, text drawn on real GL with DejaVu Sans, MeasureString against the
// rasteriser; and the glyph batch of the layouter path with an in-memory glyph cache.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/PngWriter.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "text/Font.h"
#include "text/OutlineRasterizer.h"
#include "text/TextLayout.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/host/ZinGlyphBatch.h"
#include "zin/host/ZinHostDraw.h"
#include "zin/host/ZinHostText.h"
#include "zin/host/ZinImplementation.h"

namespace {

using namespace QZTest;

// Glyphs kept in memory, each at a box of its own; counts every call.
class MemoryGlyphCache final : public IZinGlyphCache {
public:
    int FindGlyph(QZText::Font* face, uint16_t glyph, ZinGlyphCacheEntry* entry) override {
        ++mFinds;
        auto it = mGlyphs.find({face, glyph});
        if (it == mGlyphs.end()) return 0;
        *entry = it->second;
        return 1;
    }
    int AddGlyph(QZText::Font* face, uint16_t glyph, const void* pixels, uint32_t width, uint32_t height, int32_t,
                 uint32_t, ZinGlyphCacheEntry* entry) override {
        ++mAdds;
        if (!mAccept || (width * height != 0 && !pixels)) return 0;
        const float u = float(mGlyphs.size()) * 16;
        *entry = {0, u, 0, u + float(width), float(height)};
        mGlyphs[{face, glyph}] = *entry;
        return 1;
    }
    uint32_t GetPage(int32_t) override { return 7; }
    int BeginUpdate(uint32_t page) override {
        ++mBegins;
        return mAccept && page == 7;
    }
    void EndUpdate(uint32_t) override { ++mEnds; }
    int Calls() const { return mFinds + mAdds + mBegins + mEnds; }

    std::map<std::pair<QZText::Font*, uint16_t>, ZinGlyphCacheEntry> mGlyphs;
    int mFinds = 0, mAdds = 0, mBegins = 0, mEnds = 0;
    bool mAccept = true;
};

// A face whose glyphs are 4 x 4 squares, except one id it cannot render.
class SquareFace final : public QZText::Font {
public:
    explicit SquareFace(uint16_t broken) : mBroken(broken) {}
    bool Close() override { return true; }
    uint32_t GetGlyphImageFormat() override { return 8; }
    int GetFontType() const override { return 2; }
    bool GetDescription(QZText::FontDescription*) override { return false; }
    bool GetMetrics(QZText::FontMetrics*) override { return false; }
    bool GetGlyphMetrics(uint16_t, QZText::GlyphMetrics*) override { return false; }
    uint32_t CharsToGlyphs(const char16_t*, uint32_t, uint16_t*, bool, uint32_t, bool) override { return 0; }
    uint32_t CharsToGlyphs8(const char*, uint32_t, uint16_t*, bool, uint32_t, bool) override { return 0; }
    bool HasGlyphForChar(uint32_t, int) override { return true; }
    bool GetKerning(uint16_t, uint16_t, float out[2], uint32_t) override {
        out[0] = out[1] = 0;
        return false;
    }
    float GetSize() const override { return 8; }
    bool SetTransform(float, float, float, float) override { return true; }
    bool SetSize(float) override { return true; }
    bool RenderGlyph(QZText::GlyphImage** image, uint16_t glyph, float, float) override {
        if (glyph == mBroken) return false;
        mImage.mnWidth = mImage.mnHeight = 4;
        mImage.mnPitch = 4;
        mImage.mnBitsPerPixel = 8;
        mImage.mpData = mPixels;
        *image = &mImage;
        ++mRendered;
        return true;
    }
    void ReleaseGlyphImage() override { ++mReleased; }

    uint16_t mBroken;
    uint8_t mPixels[16] = {};
    QZText::GlyphImage mImage;
    int mRendered = 0, mReleased = 0;
};

class ZinHostTextTest : public ZinHostFixture {
protected:
    void SetUp() override {
        ZinHostFixture::SetUp();
        ASSERT_EQ(::symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", (mBundle / "MainBundle/DejaVuSans.ttf").c_str()),
                  0);
        ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
        mManager->SetupRenderState();
    }
    void TearDown() override {
        SetGlyphCache(nullptr);
        gZinLayouterSelector = nullptr;
        ZinSetTextKeyOverride(nullptr);
        ZinHostFixture::TearDown();
    }
    static ZinTextRenderRequest Request(const char* text, float width = 60, float height = 20) {
        ZinTextRenderRequest r;
        r.mFontName = "DejaVu Sans";
        r.mText = text;
        r.mX1 = width;
        r.mY1 = height;
        r.mSize = 12;
        r.mColour = 0xFFFF0000;
        r.mFlags = 0x2;
        r.mAutoSize = 3;
        return r;
    }
    ZinHostText* Render(ZinTextRenderRequest& r) { return gZinHostCallbacks.TextRender(&r); }
    void Release(ZinHostText* t) { gZinHostCallbacks.TextRelease(t, 2); }
};

TEST_F(ZinHostTextTest, SharedTexturesFreeListSizesAndKeys) {
    // One string in one style: one texture; it stays while one field still shows it.
    ZinTextRenderRequest a = Request("Score"), b = Request("Score");
    ZinHostText* first = Render(a);
    ZinHostText* second = Render(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->mGlName, 0u);
    EXPECT_EQ(first->mGlName, second->mGlName);
    EXPECT_EQ(ZinHostSharedTextureCount(), 1u);
    EXPECT_EQ(mGl->Count("glTexImage2D"), 1u);
    Release(first);
    EXPECT_EQ(ZinHostSharedTextureCount(), 1u);
    EXPECT_EQ(mReal->glIsTexture(second->mGlName), GLboolean(GL_TRUE));
    Release(second);
    EXPECT_EQ(ZinHostSharedTextureCount(), 0u);

    // Releasing 5 then 2 while the head is 7 gives 2, 5, 7.
    std::vector<ZinTextRenderRequest> requests(7, Request("x"));
    std::vector<ZinHostText*> texts;
    for (auto& r : requests) texts.push_back(Render(r));
    ASSERT_EQ(ZinHostTextFreeHead(), 7);
    Release(texts[5]);
    Release(texts[2]);
    EXPECT_EQ(ZinHostTextFreeHead(), 2);
    EXPECT_EQ(ZinHostTextAt(2)->mNextFree, 5);
    EXPECT_EQ(ZinHostTextAt(5)->mNextFree, 7);
    gZinHostCallbacks.TextRelease(texts[3], 0);  // flags without 0x406: nothing
    EXPECT_EQ(texts[3]->mRefCount, 1);

    // A 100-unit box: 200 pixels wide, a 256-texel texture; the key takes the pixel width.
    ZinTextRenderRequest wide = Request("Wide", 100, 10);
    ZinHostText* w = Render(wide);
    EXPECT_EQ(w->mIndex, 2);  // the lowest free entry
    EXPECT_EQ(w->mTextureWidth, 256.0f);
    EXPECT_EQ(w->mTextureHeight, 32.0f);
    EXPECT_EQ(w->mKey, ZinHostTextKey("Wide", 0, 12, 0, 200));
    // The empty text's FNV part: 0x050C5D1F, then font, size, alignment and width mixed in.
    uint32_t key = 0x050C5D1Fu;
    key = (key ^ 1u) * 16777619u ^ 2u;
    key = (key * 16777619u ^ 3u) * 16777619u ^ 4u;
    EXPECT_EQ(ZinHostTextKey("", 1, 2, 3, 4), key);

    // A refresh reports the stored sizes in movie units, like the full render did.
    ZinTextRenderRequest full = Request("Refresh me");
    ZinHostText* shown = Render(full);
    ZinTextRenderRequest refresh = Request("Refresh me");
    refresh.mFlags = 0;
    refresh.mHostText = shown;
    EXPECT_EQ(Render(refresh), shown);
    EXPECT_GT(full.mTextWidth, 0.0f);
    EXPECT_EQ(refresh.mTextWidth, full.mTextWidth);
    EXPECT_EQ(refresh.mTextHeight, full.mTextHeight);
    EXPECT_EQ(refresh.mConstant, 1000.0f);

    // Boxes far beyond the GL's textures are clamped to its largest side.
    GLint largest = 0;
    mReal->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ZinTextRenderRequest huge = Request("Huge", 1e6f, 10);
    ZinHostText* big = Render(huge);
    EXPECT_LE(big->mTextureWidth, float(largest));
    EXPECT_EQ(big->mTextureHeight, 32.0f);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostTextTest, AFullTableKeepsThePreviousText) {
    std::vector<ZinTextRenderRequest> requests(kZinHostTexts, Request("same"));
    std::vector<ZinHostText*> texts;
    for (auto& r : requests) texts.push_back(Render(r));
    EXPECT_EQ(ZinHostSharedTextureCount(), 1u);
    ZinTextRenderRequest more = Request("more");
    more.mHostText = texts[3];
    EXPECT_EQ(Render(more), texts[3]);
    more.mHostText = nullptr;
    EXPECT_EQ(Render(more), nullptr);
    Release(texts[100]);
    EXPECT_EQ(Render(more), texts[100]);
}

TEST_F(ZinHostTextTest, TextsForcedOntoOneKeyKeepTheirOwnTextures) {
    ZinSetTextKeyOverride([](uint32_t) { return 42u; });
    ZinTextRenderRequest a = Request("IIII"), b = Request("WWWW");
    ZinHostText* left = Render(a);
    ZinHostText* right = Render(b);
    EXPECT_EQ(left->mKey, right->mKey);
    EXPECT_NE(left->mGlName, right->mGlName);
    EXPECT_EQ(ZinHostSharedTextureCount(), 2u);
    // Drawn one above the other at one unit a pixel, the two show different ink.
    ZinRenderCommand command{};
    // 480 x 320 units over the 64 x 64 pixels before a movie runs: one unit a pixel.
    command.mMatrix[0] = 7.5f;
    command.mMatrix[5] = 5.0f;
    command.mMatrix[10] = command.mMatrix[15] = 1.0f;
    uint32_t identity[2] = {0xFFFFFFFF, 0};
    gZinHostCallbacks.SetColourTransform(reinterpret_cast<ZinColourTransformRecord*>(identity));
    mManager->BeginFrame();
    gZinHostCallbacks.TextDraw(left, &command);
    command.mMatrix[13] = 30 * 5.0f;  // 30 pixels down
    gZinHostCallbacks.TextDraw(right, &command);
    gZinHostCallbacks.RenderFrame();
    mManager->EndFrame();
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    auto inkIn = [&](int top) {
        int ink = 0;
        for (int y = top; y < top + 20; ++y) {
            for (int x = 0; x < kTargetWidth; ++x) ink += (pixels[size_t((kTargetHeight - 1 - y) * kTargetWidth + x)] & 0xFF) ? 1 : 0;
        }
        return ink;
    };
    EXPECT_GT(inkIn(0), 0);
    EXPECT_GT(inkIn(30), inkIn(0));  // W is wider than I
}

TEST_F(ZinHostTextTest, DejaVuTextInsideItsBoxInItsColour) {
    ZinTextRenderRequest r = Request("HH", 50, 20);
    r.mSize = 18;
    r.mX0 = 4;
    r.mY0 = 6;
    r.mX1 = 54;
    r.mY1 = 36;
    ZinHostText* t = Render(r);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->mGlName, 0u);
    EXPECT_GT(r.mTextWidth, 10.0f);
    EXPECT_EQ(r.mRenderResult, t->mRenderResult);
    uint32_t identity[2] = {0xFFFFFFFF, 0};
    gZinHostCallbacks.SetColourTransform(reinterpret_cast<ZinColourTransformRecord*>(identity));
    ZinRenderCommand command{};
    command.mMatrix[0] = 7.5f;  // one unit a pixel
    command.mMatrix[5] = 5.0f;
    command.mMatrix[10] = command.mMatrix[15] = 1.0f;
    mManager->BeginFrame();
    gZinHostCallbacks.TextDraw(t, &command);
    gZinHostCallbacks.RenderFrame();
    mManager->EndFrame();
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    int ink = 0, opaque = 0, outside = 0, offColour = 0;
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 0; x < kTargetWidth; ++x) {
            const uint32_t p = pixels[size_t((kTargetHeight - 1 - y) * kTargetWidth + x)];
            if (!p) continue;
            ++ink;
            if (x < int(t->mX0) || x > int(std::ceil(t->mX1)) || y < int(t->mY0) || y > int(std::ceil(t->mY1))) ++outside;
            if (p & 0x00FFFF00u) ++offColour;  // green or blue
            if (p == 0xFF0000FFu) ++opaque;
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(offColour, 0);
    EXPECT_GT(opaque, 0);  // fully covered glyph pixels are opaque
    // Pointers that are not live host texts (a released one, the runtime's own markers) draw nothing.
    static char marker;
    gZinHostCallbacks.TextDraw(reinterpret_cast<ZinHostText*>(&marker), &command);
    gZinHostCallbacks.TextRelease(reinterpret_cast<ZinHostText*>(&marker), 2);
    EXPECT_EQ(ZinHostBatchRecordCount(), 0);
    // Alpha 0 under the colour transform draws nothing.
    uint32_t clear[2] = {0x00FFFFFF, 0};
    gZinHostCallbacks.SetColourTransform(reinterpret_cast<ZinColourTransformRecord*>(clear));
    gZinHostCallbacks.TextDraw(t, &command);
    EXPECT_EQ(ZinHostBatchRecordCount(), 0);
}

TEST_F(ZinHostTextTest, AMoviesTextFieldIsDrawnInItsBox) {
    // A 64 x 64 movie (one unit a pixel) with a red field at (8, 10), 48 x 30 units.
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t font = movie.AddFont("DejaVu Sans", {});
    const int32_t field = movie.AddEditText({0, 0, 48, 30}, font, "HH", "", 0xFFFF0000, 20.0f);
    MB::Place p;
    p.flags = 2 | 4 | 0x20;
    p.character = field;
    p.depth = 1;
    p.matrix[4] = 8;
    p.matrix[5] = 10;
    p.name = "field";
    movie.RootFrames()[0].Place2(p);
    WriteMovie("Text", Archive("Text", movie));
    LoadAndRun("Text");
    ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    for (int i = 0; i < 2; ++i) {
        mManager->BeginFrame();
        mManager->Update(33);
        mManager->EndFrame();
    }
    EXPECT_EQ(ZinHostSharedTextureCount(), 1u);
    // The field's measurements come from the host's render.
    char width[32] = {};
    ZinGetVariableAsString("field.textWidth", width, sizeof(width));
    EXPECT_GT(std::atof(width), 10.0) << width;
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    int ink = 0, outside = 0;
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 0; x < kTargetWidth; ++x) {
            const uint32_t px = pixels[size_t((kTargetHeight - 1 - y) * kTargetWidth + x)];
            if (!px) continue;
            ++ink;
            if (x < 8 || x >= 8 + 48 || y < 10 || y >= 10 + 30 + 2) ++outside;
            EXPECT_EQ(px & 0x00FFFF00u, 0u) << std::hex << px;
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(ZinHostTextTest, MeasureStringIsTheRasterisersSizeHalved) {
    for (const char* text : {"Hello world", "M", "Two\nlines", ""}) {
        int32_t width = -1, height = -1;
        const int32_t result = QZMZinManager::ZinImplementation::MeasureString("DejaVu Sans", 12, text, &width, &height, 0, 0, 100, 0);
        int32_t pw = 0, ph = 0;
        const std::u16string units = ZinUtf8ToUtf16(text);
        QZText::OutlineRasterizer::Get().MeasureString(0, units.c_str(), 24, &pw, &ph, 4, 0, 0, 0, 200);
        EXPECT_EQ(width, (pw + 1) / 2) << text;
        EXPECT_EQ(height, (ph + 1) / 2) << text;
        EXPECT_EQ(result, width);
    }
    EXPECT_EQ(ZinHostFindFont("DejaVu Sans"), 0);
    EXPECT_EQ(ZinHostFindFont("Nothing"), 1);
    EXPECT_EQ(ZinUtf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80\xFF"), std::u16string(u"a\u00E9\U0001F600\uFFFD"));
}

TEST(ZinHostVisualOrder, RightToLeftLinesAreDrawnInVisualOrder) {
    const struct {
        std::u16string logical, visual;
    } cases[] = {
        {u"abc 123", u"abc 123"},
        // A name after a number, then numbers: the digits after the Arabic word are Arabic numbers,
        // so the word and the blank before them turn with them and the numbers keep their order.
        {u"500,\u0645\u062D\u0645\u062F 0,0,0,1", u"500,0,0,0,1 \u062F\u0645\u062D\u0645"},
        {u"\u05D0(\u05D1)\u05D2", u"\u05D2(\u05D1)\u05D0"},  // brackets mirrored in the turned run
        {u"Team \u05D0\u05D1 wins", u"Team \u05D1\u05D0 wins"},
        {u"\u05D0\u05D1\nab\r\u05D2\u05D3", u"\u05D1\u05D0\nab\r\u05D3\u05D2"},  // line by line
        {u"\u05D0\U0001F600\u05D1", u"\u05D0\U0001F600\u05D1"},  // a pair of units keeps its order
        {u"", u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(ZinHostVisualOrder(cases[i].logical) == cases[i].visual) << i;
}

TEST_F(ZinHostTextTest, ARightToLeftRowGoesToTheRasteriserInVisualOrder) {
    const char* row = "500,\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF 0,0,0,1";
    const std::u16string logical = u"500,\u0645\u062D\u0645\u062F 0,0,0,1";
    const std::u16string visual = u"500,0,0,0,1 \u062F\u0645\u062D\u0645";
    QZText::OutlineRasterizer& rasterizer = QZText::OutlineRasterizer::Get();
    // The widest line the rasteriser reports for the text (ink to the last glyph's right edge).
    auto measure = [&](const std::u16string& text) {
        int32_t w = 0, h = 0;
        rasterizer.RenderString(0, text.c_str(), 24, 512, 64, nullptr, &w, &h, nullptr, 4, 0, 0, 0, 0, 400, 40, 0, 0);
        return w;
    };
    // The two orders end in different glyphs, so the measured widths tell them apart.
    ASSERT_NE(measure(logical), measure(visual));
    ZinTextRenderRequest r = Request(row, 200, 20);
    r.mAutoSize = 0;
    ZinHostText* t = Render(r);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mTextWidth, float(measure(visual)));
    int32_t width = 0, height = 0;
    ZinHostMeasureString("DejaVu Sans", 12, row, &width, &height, 0, 0, 200, 0);
    int32_t pw = 0, ph = 0;
    rasterizer.MeasureString(0, visual.c_str(), 24, &pw, &ph, 4, 0, 0, 0, 400);
    EXPECT_EQ(width, (pw + 1) / 2);
    // What the host rasterises, as a PNG in $QZ_PNG_DIR: the row as drawn, and in logical order.
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        for (const auto& [name, text] : {std::pair{"rtl_row_visual.png", visual}, std::pair{"rtl_row_logical.png", logical}}) {
            constexpr uint32_t kW = 256, kH = 48;
            std::vector<uint8_t> coverage(kW * kH, 0), rgba;
            int32_t w = 0, h = 0;
            rasterizer.RenderString(0, text.c_str(), 24, kW, kH, coverage.data(), &w, &h, nullptr, 4, 0, 0, 0, 0,
                                    int32_t(kW), int32_t(kH), 0, 0);
            for (uint8_t c : coverage) rgba.insert(rgba.end(), {uint8_t(255 - c), uint8_t(255 - c), uint8_t(255 - c), 255});
            EXPECT_TRUE(QZ::Platform::WritePng((std::string(folder) + "/" + name).c_str(), rgba.data(), kW, kH));
        }
    }
    Release(t);
}

TEST_F(ZinHostTextTest, LayouterPathBuildsGlyphBatches) {
    // Selector null: no batch.
    ZinTextRenderRequest plain = Request("abc");
    ZinHostText* t = Render(plain);
    EXPECT_EQ(t->mGlyphBatch, nullptr);
    EXPECT_EQ(t->mLayout, nullptr);

    MemoryGlyphCache cache;
    SetGlyphCache(&cache);
    static const int selector = 1;
    gZinLayouterSelector = &selector;
    // An empty text lays out no glyph and never calls the cache.
    ZinTextRenderRequest empty = Request("");
    ZinHostText* none = Render(empty);
    ASSERT_NE(none->mGlyphBatch, nullptr);
    EXPECT_TRUE(none->mGlyphBatch->Positions().empty());
    EXPECT_EQ(cache.Calls(), 0);

    // Three glyphs rendered into the cache, then found there: 36, 36 and 18 entries each time.
    ZinTextRenderRequest abc = Request("abc");
    abc.mColour = 0x80FF0000;
    ZinHostText* first = Render(abc);
    ASSERT_NE(first->mGlyphBatch, nullptr);
    EXPECT_EQ(first->mGlyphBatch->Positions().size(), 36u);
    EXPECT_EQ(first->mGlyphBatch->TextureCoordinates().size(), 36u);
    EXPECT_EQ(first->mGlyphBatch->Colours().size(), 18u);
    EXPECT_EQ(cache.mAdds, 3);
    EXPECT_EQ(cache.mEnds, 1);
    // The request's colour 0x80FF0000 as the bytes FF 00 00 80.
    const uint32_t word = first->mGlyphBatch->GetColourWord();
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x80);
    ZinTextRenderRequest again = Request("abc");
    ZinHostText* second = Render(again);
    EXPECT_EQ(second->mGlyphBatch->Positions().size(), 36u);
    EXPECT_EQ(second->mGlyphBatch->Colours().size(), 18u);
    EXPECT_EQ(cache.mAdds, 3);  // found, not rendered again
    EXPECT_EQ(second->mGlyphBatch->TextureCoordinates(), first->mGlyphBatch->TextureCoordinates());
    Release(first);
    Release(second);
    Release(none);
    EXPECT_EQ(ZinHostTextAt(first->mIndex)->mGlyphBatch, nullptr);

    // WidenString decodes UTF-8 and keeps the count before the units.
    char16_t* wide = nullptr;
    WidenString("n\xC3\xA9", &wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"n\u00E9");
    uint32_t count = 0;
    std::memcpy(&count, reinterpret_cast<uint8_t*>(wide) - 8, 4);
    EXPECT_EQ(count, 3u);
    FreeWidenedString(wide);
}

TEST_F(ZinHostTextTest, GlyphQuadsBoxesAndFailures) {
    MemoryGlyphCache cache;
    SquareFace face(2);
    QZText::TextLayout layout;
    for (uint16_t g = 1; g <= 5; ++g) {
        layout.mGlyphIds.push_back(g);
        layout.mGlyphs.push_back({&face, 0, 0, 0, 10.7f + float(g - 1), -3.2f, 18.9f + float(g - 1), 9.5f});
    }
    ZinGlyphBatch batch;
    batch.Init(QZ::Allocator::GetDefaultAllocator(), nullptr, &cache);
    batch.SetColour(0x11223344);
    batch.SetLayout(&layout);
    // The second glyph cannot be rendered: the first keeps its quad, the rest get none.
    batch.Build();
    EXPECT_EQ(batch.Positions().size(), 12u);
    EXPECT_EQ(batch.TextureCoordinates().size(), 12u);
    EXPECT_EQ(batch.Colours().size(), 6u);
    EXPECT_EQ(face.mRendered, face.mReleased);
    EXPECT_EQ(cache.mEnds, 1);
    // The box (10.7, -3.2)-(18.9, 9.5): L 10, T -4, R 18, B 9, as two triangles.
    const std::vector<float> expected = {10, -4, 10, 9, 18, -4, 10, 9, 18, 9, 18, -4};
    EXPECT_EQ(std::vector<float>(batch.Positions().begin(), batch.Positions().end()), expected);
    const ZinGlyphCacheEntry& entry = cache.mGlyphs.begin()->second;
    EXPECT_EQ(batch.TextureCoordinates()[0], entry.mU0);
    EXPECT_EQ(batch.TextureCoordinates()[3], entry.mV1);

    // A cache that takes nothing: the first glyph gets an empty box; EndUpdate is never called.
    MemoryGlyphCache closed;
    closed.mAccept = false;
    SquareFace whole(0xFFFF);
    for (auto& g : layout.mGlyphs) g.mpFont = &whole;
    ZinGlyphBatch refused;
    refused.Init(QZ::Allocator::GetDefaultAllocator(), nullptr, &closed);
    refused.SetLayout(&layout);
    refused.Build();
    EXPECT_EQ(refused.Positions().size(), 60u);
    for (float v : refused.TextureCoordinates()) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(closed.mEnds, 0);
    EXPECT_EQ(closed.mBegins, 5);  // asked again at every glyph it does not hold
    EXPECT_FALSE(refused.CacheOpen());
    // Without a layout nothing is added and the cache is not called.
    ZinGlyphBatch empty;
    MemoryGlyphCache untouched;
    empty.Init(QZ::Allocator::GetDefaultAllocator(), nullptr, &untouched);
    EXPECT_TRUE(empty.AddGlyphs(0, -1));
    EXPECT_EQ(untouched.Calls(), 0);
    EXPECT_TRUE(batch.ReleaseMemory());
    EXPECT_EQ(batch.Positions().capacity(), 0u);
}

}  // namespace
