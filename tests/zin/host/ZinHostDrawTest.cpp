// Host drawing and the frame batch: movies drawn by the runtime through the host on real GL (colour
// transforms, bitmap-filled parts, atlas bitmaps, masks, nested masks, a frame of 2,000 parts), and
// the batch's GL calls through a recording interface.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/PngWriter.h"
#include "tests/support/ZinTestHost.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "zin/display/ZinRender.h"
#include "zin/host/ZinHostDraw.h"
#include "zin/host/ZinImplementation.h"

namespace {

using namespace QZTest;
namespace MB2 = MovieBuilder;

// A w x h rectangle at (x, y) as two triangles facing the viewer with the y-down projection:
// vertices TL, BL, BR, BR, TR, TL, whose vertices 1, 2, 0 and 4 are the bitmap quad's strip BL, BR,
// TL, TR (texture row 0 at the bottom, as GL and bottom-up TGA files have it).
std::vector<float> Rect(float x, float y, float w, float h) {
    return {x, y, x, y + h, x + w, y + h, x + w, y + h, x + w, y, x, y};
}

MB2::GeoPart SolidRect(float x, float y, float w, float h, uint32_t colour) {
    MB2::GeoPart part;
    part.vertices = Rect(x, y, w, h);
    part.colour = colour;
    return part;
}

// 4x2 atlas: red, green, blue, white / grey, black, yellow, cyan.
std::vector<uint8_t> Atlas() {
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
            128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255, 255, 255};
}

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
}

bool Near(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
}

MB::Place Placed(int32_t character, int32_t depth, float scale = 1.0f, uint32_t multiply = 0xFFFFFFFF,
                 uint32_t add = 0, int32_t clipDepth = -1) {
    MB::Place p;
    p.flags = 2 | 4 | 8 | (clipDepth >= 0 ? 0x40 : 0);
    p.character = character;
    p.depth = depth;
    p.matrix[0] = p.matrix[3] = scale;
    p.colourMultiply = multiply;
    p.colourAdd = add;
    p.clipDepth = clipDepth;
    return p;
}

// Writes the frame as a PNG into $QZ_PNG_DIR when that is set (to look at it).
void WriteFramePng(const std::vector<uint32_t>& pixels, int width, int height, const std::string& name) {
    const char* folder = std::getenv("QZ_PNG_DIR");
    if (!folder) return;
    std::vector<uint8_t> rgba;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y * width + x)];
            for (int shift : {24, 16, 8, 0}) rgba.push_back(uint8_t(p >> shift));
        }
    }
    EXPECT_TRUE(QZ::Platform::WritePng((std::string(folder) + "/" + name).c_str(), rgba.data(), uint32_t(width),
                                       uint32_t(height)));
}

class ZinHostDrawTest : public ZinHostFixture {
protected:
    // Loads the movie (64 x 64 units on the 64 x 64 target: one unit a pixel) and draws one frame.
    void Show(const std::string& name, const MB::Movie& movie, std::vector<MB2::ArchiveMember> extra) {
        WriteMovie(name, Archive(name, movie, std::move(extra)));
        ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
        mManager->SetupRenderState();
        LoadAndRun(name.c_str());
        ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
        Frame();
    }
    void Frame() {
        mManager->BeginFrame();
        mReal->glClearDepthf(1.0f);
        mManager->Update(33);
        mManager->EndFrame();
        mPixels = mTarget->ReadPixels();
    }
    // The pixel at movie (x, y): rows are read bottom first.
    uint32_t At(int x, int y) const { return mPixels[size_t((kTargetHeight - 1 - y) * kTargetWidth + x)]; }

    std::vector<uint32_t> mPixels;
};

TEST_F(ZinHostDrawTest, SolidShapeUnderAColourTransform) {
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t shape = movie.AddShape({0, 0, 32, 32});
    // Red, its red halved and full blue added; a second, translucent white square over the right half.
    movie.RootFrames()[0].Place2(Placed(shape, 1, 1.0f, 0xFF80FFFF, 0x000000FF));
    const int32_t veil = movie.AddShape({0, 0, 32, 32});
    MB::Place right = Placed(veil, 2);
    right.matrix[4] = 32;
    movie.RootFrames()[0].Place2(right);
    Show("Solid", movie,
         {{"Solid.geo", MB2::BuildGeometry({{uint32_t(shape), {SolidRect(0, 0, 32, 32, 0xFFFF0000)}},
                                            {uint32_t(veil), {SolidRect(0, 0, 16, 32, 0x80FFFFFF)}}}),
           false}});
    EXPECT_TRUE(Near(At(10, 10), Rgba(128, 0, 255))) << std::hex << At(10, 10);
    // The half-transparent veil blends over the cleared target.
    EXPECT_TRUE(Near(At(40, 10), Rgba(128, 128, 128, 64))) << std::hex << At(40, 10);
    EXPECT_EQ(At(50, 50), 0u);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostDrawTest, BitmapFilledPartsAndAtlasBitmaps) {
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t shape = movie.AddShape({0, 0, 4, 2}, 1);  // a shape using bitmaps: its drawing prepares them
    const int32_t bitmap = movie.AddBitmap();
    movie.RootFrames()[0].Place2(Placed(shape, 1, 9.0f));
    MB2::GeoPart filled;
    filled.kind = 4;
    filled.vertices = Rect(0, 0, 4, 2);
    filled.colour = 0xFFFFFFFF;
    filled.bitmapSlot = uint32_t(bitmap);
    Show("Fill", movie,
         {{"Fill.geo", MB2::BuildGeometry({{uint32_t(shape), {filled}}}), true},
          {"texdic.bin", MB2::BuildTextureDictionary(1, {{bitmap, 0, 0, 0}}), true},
          {"image0.tga", MB2::BuildTga(2, 4, 2, 32, Atlas()), false}});
    // One atlas texel is 9 x 9 pixels, texel centres on pixel centres; rows in the file's order.
    const std::vector<uint8_t> atlas = Atlas();
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            const uint8_t* t = &atlas[size_t((ty * 4 + tx) * 4)];
            EXPECT_TRUE(Near(At(tx * 9 + 4, ty * 9 + 4), Rgba(t[0], t[1], t[2]), 3))
                << tx << "," << ty << " " << std::hex << At(tx * 9 + 4, ty * 9 + 4);
        }
    }

    // The same atlas as a bitmap's quad through slot 36, scaled 9 and moved to y 32: the whole
    // atlas between a hundredth of a texel's share at each edge (so texel centres are a few
    // hundredths off the pixels' centres), its row 0 at the bottom.
    ZinMovieContext* context = ContextOf("Fill");
    ASSERT_NE(context, nullptr);
    auto* geometry = static_cast<ZinGeoShape*>(gZinHostCallbacks.GetSlot(context, shape, nullptr));
    ASSERT_NE(geometry, nullptr);
    ZinRenderCommand command{};
    command.mMatrix[0] = command.mMatrix[5] = 9.0f;
    command.mMatrix[10] = command.mMatrix[15] = 1.0f;
    command.mMatrix[13] = 32.0f;
    command.mMultiply = 0xFFFFFFFF;
    mManager->BeginFrame();
    gZinHostCallbacks.DrawBitmap(1.0f, 1.0f, "b.png", "", geometry, "", &command);
    ASSERT_EQ(ZinHostBatchRecordCount(), 1);
    EXPECT_FLOAT_EQ(ZinHostBatchVertices()[0].u, 0.01f);
    EXPECT_FLOAT_EQ(ZinHostBatchVertices()[3].v, 0.99f);
    gZinHostCallbacks.RenderFrame();
    mManager->EndFrame();
    mPixels = mTarget->ReadPixels();
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            const uint8_t* t = &atlas[size_t((ty * 4 + tx) * 4)];
            EXPECT_TRUE(Near(At(tx * 9 + 4, 32 + (1 - ty) * 9 + 4), Rgba(t[0], t[1], t[2]), 12)) << tx << "," << ty;
        }
    }
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostDrawTest, AnImportedBitmapFillsAfterItsExporterDrewIt) {
    // Lib, in _level0, draws its exported bitmap first; Main, in _level1, fills a shape 32 units
    // lower with the same bitmap through its import.
    auto filledBy = [](uint32_t slot) {
        MB2::GeoPart filled;
        filled.kind = 4;
        filled.vertices = Rect(0, 0, 4, 2);
        filled.colour = 0xFFFFFFFF;
        filled.bitmapSlot = slot;
        return filled;
    };
    MB::Movie lib(64, 64, 33);
    lib.RootFrames().resize(1);
    const int32_t libShape = lib.AddShape({0, 0, 4, 2}, 1);
    const int32_t bitmap = lib.AddBitmap();
    lib.AddExport("Pic", bitmap);
    lib.RootFrames()[0].Place2(Placed(libShape, 1, 9.0f));
    MB::Movie main(64, 64, 33);
    main.RootFrames().resize(1);
    const int32_t imported = main.AddImport("Lib", "Pic");
    const int32_t mainShape = main.AddShape({0, 0, 4, 2}, 1);
    MB::Place lower = Placed(mainShape, 1, 9.0f);
    lower.matrix[5] = 32;
    main.RootFrames()[0].Place2(lower);
    WriteMovie("Main", Archive("Main", main, {{"Main.geo", MB2::BuildGeometry({{uint32_t(mainShape), {filledBy(uint32_t(imported))}}}), true}}));
    Show("Lib", lib,
         {{"Lib.geo", MB2::BuildGeometry({{uint32_t(libShape), {filledBy(uint32_t(bitmap))}}}), true},
          {"texdic.bin", MB2::BuildTextureDictionary(1, {{bitmap, 0, 0, 0}}), true},
          {"image0.tga", MB2::BuildTga(2, 4, 2, 32, Atlas()), false}});
    ZinLoadMovie("Main", "_level1");
    for (int i = 0; i < 4 && !(Handle("Main") && Handle("Main")->mState == 4); ++i) Frame();
    ASSERT_NE(Handle("Main"), nullptr);
    ASSERT_EQ(Handle("Main")->mState, 4);
    Frame();
    WriteFramePng(mPixels, kTargetWidth, kTargetHeight, "imported_bitmap.png");
    const std::vector<uint8_t> atlas = Atlas();
    for (int y0 : {0, 32}) {
        for (int tx = 0; tx < 4; ++tx) {
            const uint8_t* t = &atlas[size_t(tx * 4)];
            EXPECT_TRUE(Near(At(tx * 9 + 4, y0 + 4), Rgba(t[0], t[1], t[2]), 3))
                << tx << "," << y0 << " " << std::hex << At(tx * 9 + 4, y0 + 4);
        }
    }
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostDrawTest, MasksAndNestedMasks) {
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t left = movie.AddShape({0, 0, 32, 64});
    const int32_t corner = movie.AddShape({0, 0, 16, 16});
    const int32_t red = movie.AddShape({0, 0, 64, 64});
    const int32_t green = movie.AddShape({0, 0, 64, 64});
    const int32_t blue = movie.AddShape({0, 0, 64, 64});
    const int32_t inner = movie.AddSprite();
    // The left half masks depths 2 to 6: red, then a clip whose top-left corner masks its green.
    MB::Frame& f = movie.RootFrames()[0];
    f.Place2(Placed(left, 1, 1.0f, 0xFFFFFFFF, 0, 6));
    f.Place2(Placed(red, 2));
    f.Place2(Placed(inner, 3));
    movie.SpriteFrames(inner).resize(1);
    movie.SpriteFrames(inner)[0].Place2(Placed(corner, 1, 1.0f, 0xFFFFFFFF, 0, 2)).Place2(Placed(green, 2));
    // Unmasked above everything: a blue bar at the bottom.
    MB::Place bar = Placed(blue, 10);
    bar.matrix[3] = 0.125f;
    bar.matrix[5] = 56;
    f.Place2(bar);
    // A second mask after the first, over the right half's lower part, masking yellow.
    const int32_t yellow = movie.AddShape({0, 0, 64, 64});
    MB::Place lower = Placed(left, 20, 1.0f, 0xFFFFFFFF, 0, 21);
    lower.matrix[3] = 0.25f;
    lower.matrix[4] = 32;
    lower.matrix[5] = 32;
    f.Place2(lower);
    f.Place2(Placed(yellow, 21));
    Show("Mask", movie,
         {{"Mask.geo",
           MB2::BuildGeometry({{uint32_t(left), {SolidRect(0, 0, 32, 64, 0xFF000000)}},
                               {uint32_t(corner), {SolidRect(0, 0, 16, 16, 0xFF000000)}},
                               {uint32_t(red), {SolidRect(0, 0, 64, 64, 0xFFFF0000)}},
                               {uint32_t(green), {SolidRect(0, 0, 64, 64, 0xFF00FF00)}},
                               {uint32_t(blue), {SolidRect(0, 0, 64, 64, 0xFF0000FF)}},
                               {uint32_t(yellow), {SolidRect(0, 0, 64, 64, 0xFFFFFF00)}}}),
           false}});
    EXPECT_EQ(At(8, 8), Rgba(0, 255, 0));    // inside both masks
    EXPECT_EQ(At(8, 30), Rgba(255, 0, 0));   // inside the outer mask only
    EXPECT_EQ(At(24, 8), Rgba(255, 0, 0));   // the outer mask, beside the inner one: red, not green
    EXPECT_EQ(At(40, 8), 0u);                // outside every mask: no colour, not even the masks'
    EXPECT_EQ(At(40, 60), Rgba(0, 0, 255));  // unmasked content after the masks
    EXPECT_EQ(At(8, 60), Rgba(0, 0, 255));
    // The second mask shows its content over its own area only, not over the first mask's.
    EXPECT_EQ(At(40, 40), Rgba(255, 255, 0));
    EXPECT_EQ(At(40, 20), 0u);
    EXPECT_EQ(At(8, 40), Rgba(255, 0, 0));
    EXPECT_EQ(At(40, 60), Rgba(0, 0, 255));
    EXPECT_EQ(ZinHostMaskLevel(), 0);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostDrawTest, BothWalkModesDrawTheSameFrame) {
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t window = movie.AddShape({0, 0, 20, 20});
    const int32_t yellow = movie.AddShape({0, 0, 30, 30});
    const int32_t white = movie.AddShape({0, 0, 10, 10});
    const int32_t green = movie.AddShape({0, 0, 10, 10});
    const int32_t blue = movie.AddShape({0, 0, 8, 8});
    // a (scaled 1.5 at (4, 4), red halved) holds b (turned 20 degrees, blue added), whose 20 x 20
    // window masks a yellow square, beside an unmasked white one; a green square under a; a blue
    // one at the root.
    const int32_t b = movie.AddSprite();
    movie.SpriteFrames(b).resize(1);
    MB::Place whiteAt = Placed(white, 3);
    whiteAt.matrix[4] = 25;
    movie.SpriteFrames(b)[0].Place2(Placed(window, 1, 1.0f, 0xFFFFFFFF, 0, 2)).Place2(Placed(yellow, 2)).Place2(whiteAt);
    const int32_t a = movie.AddSprite();
    movie.SpriteFrames(a).resize(1);
    const float c = std::cos(0.349f), s = std::sin(0.349f);
    MB::Place turned = Placed(b, 1, 1.0f, 0xFFFFFFFF, 0x00000040);
    turned.matrix[0] = turned.matrix[3] = c;
    turned.matrix[1] = s;
    turned.matrix[2] = -s;
    turned.matrix[4] = 10;
    MB::Place greenAt = Placed(green, 2);
    greenAt.matrix[5] = 25;
    movie.SpriteFrames(a)[0].Place2(turned).Place2(greenAt);
    MB::Place scaled = Placed(a, 1, 1.5f, 0xFF80FFFF);
    scaled.matrix[4] = scaled.matrix[5] = 4;
    MB::Place blueAt = Placed(blue, 2);
    blueAt.matrix[4] = blueAt.matrix[5] = 52;
    movie.RootFrames()[0].Place2(scaled).Place2(blueAt);
    Show("Modes", movie,
         {{"Modes.geo", MB2::BuildGeometry({{uint32_t(window), {SolidRect(0, 0, 20, 20, 0xFF000000)}},
                                            {uint32_t(yellow), {SolidRect(0, 0, 30, 30, 0xFFFFFF00)}},
                                            {uint32_t(white), {SolidRect(0, 0, 10, 10, 0xFFFFFFFF)}},
                                            {uint32_t(green), {SolidRect(0, 0, 10, 10, 0xFF00FF00)}},
                                            {uint32_t(blue), {SolidRect(0, 0, 8, 8, 0xFF0000FF)}}}),
           false}});
    ASSERT_EQ(ZinRenderFlags, kZinRenderTransformStack);
    const std::vector<uint32_t> stacked = mPixels;
    struct RestoreFlags {
        ~RestoreFlags() { ZinRenderFlags = kZinRenderTransformStack; }
    } restore;
    ZinRenderFlags = 0;
    Frame();
    WriteFramePng(stacked, kTargetWidth, kTargetHeight, "walk_transform_stack.png");
    WriteFramePng(mPixels, kTargetWidth, kTargetHeight, "walk_render_state.png");
    EXPECT_TRUE(mPixels == stacked);
    // The masked yellow under a's red halving and b's added blue; outside the window, nothing.
    EXPECT_TRUE(Near(At(22, 12), Rgba(128, 255, 64))) << std::hex << At(22, 12);
    EXPECT_EQ(At(20, 45), 0u);
    EXPECT_TRUE(Near(At(8, 48), Rgba(0, 255, 0))) << std::hex << At(8, 48);
    EXPECT_EQ(At(56, 56), Rgba(0, 0, 255));
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostDrawTest, TheLastOfTwoThousandPartsIsVisible) {
    MB::Movie movie(64, 64, 33);
    movie.RootFrames().resize(1);
    const int32_t shape = movie.AddShape({0, 0, 64, 64});
    movie.RootFrames()[0].Place2(Placed(shape, 1));
    MB2::GeoShape many{uint32_t(shape), {}};
    for (int i = 0; i < 1999; ++i) many.parts.push_back(SolidRect(0, 0, 64, 64, 0xFF000000 | uint32_t(i)));
    many.parts.push_back(SolidRect(0, 0, 64, 64, 0xFF00FF00));
    Show("Many", movie, {{"Many.geo", MB2::BuildGeometry({many}), true}});
    EXPECT_EQ(At(32, 32), Rgba(0, 255, 0));
    EXPECT_LE(gZinHostState.mDepth, kZinMaxDepth);
}

class ZinHostBatchTest : public ZinHostFixture {
protected:
    void SetUp() override {
        ZinHostFixture::SetUp();
        ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
        mContext = ZinClaimMovieContext();
        const std::vector<uint8_t> geo = MB2::BuildGeometry(
            {{1, {SolidRect(0, 0, 8, 8, 0xFFFF0000)}}, {2, {SolidRect(0, 0, 8, 8, 0xFF00FF00), SolidRect(0, 0, 4, 4, 0xFF0000FF)}}});
        ASSERT_TRUE(ZinLoadGeometry(mContext, geo.data(), geo.size()));
        mCommand.mMatrix[0] = mCommand.mMatrix[5] = mCommand.mMatrix[10] = mCommand.mMatrix[15] = 1.0f;
        mCommand.mMultiply = 0xFFFFFFFF;
        mGl->Clear();
    }
    void TearDown() override {
        ZinHostReleaseMovieContext(mContext);
        ZinHostFixture::TearDown();
    }
    void* Shape(int slot) { return ZinHostGetSlot(mContext, slot, nullptr); }

    ZinMovieContext* mContext = nullptr;
    ZinRenderCommand mCommand{};
};

TEST_F(ZinHostBatchTest, EmptyFramesAlphaZeroAndTextureBinds) {
    gZinHostCallbacks.RenderFrame();
    EXPECT_TRUE(mGl->mCalls.empty());
    // A colour transform taking alpha to 0 adds nothing.
    mCommand.mMultiply = 0x00FFFFFF;
    gZinHostCallbacks.DrawShape(Shape(2), &mCommand);
    EXPECT_EQ(ZinHostBatchRecordCount(), 0);
    mCommand.mMultiply = 0xFFFFFFFF;
    gZinHostCallbacks.DrawShape(Shape(2), &mCommand);
    EXPECT_EQ(ZinHostBatchRecordCount(), 2);
    EXPECT_EQ(ZinHostBatchVertexCount(), 12);
    // Two records of one texture bind it once.
    GLuint texture = 0;
    mReal->glGenTextures(1, &texture);
    gZinHostCallbacks.DrawBitmap(1, 1, "", "", Shape(1), "", &mCommand);  // no texture bound to the part: nothing
    EXPECT_EQ(ZinHostBatchRecordCount(), 2);
    ZinHostDrawBitmapTexture(1, 1, static_cast<ZinGeoShape*>(Shape(1)), texture, &mCommand);
    ZinHostDrawBitmapTexture(0.5f, 0.5f, static_cast<ZinGeoShape*>(Shape(1)), texture, &mCommand);
    EXPECT_FLOAT_EQ(ZinHostBatchVertices()[16].u, 0.02f);
    EXPECT_FLOAT_EQ(ZinHostBatchVertices()[17].u, 0.48f);
    mGl->Clear();
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(mGl->Count("glBindTexture"), 1u);
    EXPECT_EQ(mGl->Count("glDrawArrays"), 4u);
    EXPECT_EQ(ZinHostBatchRecordCount(), 0);
    mReal->glDeleteTextures(1, &texture);
    // Solid parts step back by the depth step; the accumulator stops inside the depth range.
    gZinHostState.mDepth = 0.0f;
    gZinHostState.mDepthStep = 0.4f;
    for (int i = 0; i < 5; ++i) gZinHostCallbacks.DrawShape(Shape(1), &mCommand);
    EXPECT_FLOAT_EQ(gZinHostState.mDepth, kZinMaxDepth);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostBatchTest, MaskLevelsOpenAndClose) {
    mCommand.mMaskMode = 1;
    gZinHostCallbacks.DrawShape(Shape(1), &mCommand);
    mCommand.mMaskMode = 0;
    gZinHostCallbacks.DrawShape(Shape(2), &mCommand);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(ZinHostMaskLevel(), 1);
    // The mask clears the depth buffer and writes without colour; the content, with colour, tests
    // greater-than (state is sent when it changes).
    EXPECT_EQ(mGl->Count("glClear"), 1u);
    EXPECT_EQ(mGl->Count("glColorMask"), 2u);
    EXPECT_EQ(mGl->Count("glDepthFunc"), 2u);
    mCommand.mMaskMode = -1;
    mGl->Clear();
    gZinHostCallbacks.DrawShape(Shape(1), &mCommand);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(ZinHostMaskLevel(), 0);
    // A frame ending with a mask turns colour writes back on.
    EXPECT_EQ(mGl->Count("glColorMask"), 2u);
    GLboolean writes[4] = {};
    mReal->glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    EXPECT_EQ(writes[0], GLboolean(GL_TRUE));
    // A manager started after one that stopped inside a mask level draws outside any mask.
    mCommand.mMaskMode = 1;
    gZinHostCallbacks.DrawShape(Shape(1), &mCommand);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(ZinHostMaskLevel(), 1);
    mManager->Shutdown();
    ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
    EXPECT_EQ(ZinHostMaskLevel(), 0);
}

TEST_F(ZinHostBatchTest, FullFramesAreSentEarly) {
    for (int i = 0; i < 600; ++i) gZinHostCallbacks.DrawShape(Shape(1), &mCommand);
    EXPECT_EQ(mGl->Count("glDrawArrays"), 512u);
    EXPECT_EQ(ZinHostBatchRecordCount(), 88);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(mGl->Count("glDrawArrays"), 600u);

    // A part of more vertices than the batch holds goes in pieces of whole triangles.
    MB2::GeoPart big;
    for (int i = 0; i < 3000; ++i) {
        const std::vector<float> r = Rect(0, 0, 2, 2);
        big.vertices.insert(big.vertices.end(), r.begin(), r.begin() + 6);
    }
    big.colour = 0xFFFFFFFF;
    const std::vector<uint8_t> geo = MB2::BuildGeometry({{5, {big}}});
    ASSERT_TRUE(ZinLoadGeometry(mContext, geo.data(), geo.size()));
    mGl->Clear();
    gZinHostCallbacks.DrawShape(Shape(5), &mCommand);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(mGl->Count("glDrawArrays"), 2u);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinHostBatchTest, StageSizeAndRenderFlags) {
    mManager->BeginFrame();
    EXPECT_FLOAT_EQ(gZinHostCallbacks.GetStageWidth(), float(kTargetWidth));
    EXPECT_FLOAT_EQ(gZinHostCallbacks.GetStageHeight(), float(kTargetHeight));
    ZinCapturingPrint print;
    gZinHostCallbacks.PushRenderFlags("glow");
    gZinHostCallbacks.PopRenderFlags("");
    EXPECT_EQ(print.Text(), "pushing renderflags - glow\n");
}

}  // namespace
