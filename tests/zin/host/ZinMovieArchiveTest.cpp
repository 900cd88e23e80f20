// Movie archives and their contexts: archives of packed and plain members load, the geometry and
// texture dictionary reach the context, atlases upload once and go with their last release, failed
// loads give everything back, unsafe names open nothing, TGA atlases written by Pillow show their
// pixels on real GL, and damaged archives load cleanly.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/zin/host/ZinHostFixture.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/host/ZinTga.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

using namespace QZTest;
namespace MB2 = MovieBuilder;

// A 4x2 RGBA atlas: red, green, blue, white / grey, black, yellow, transparent.
std::vector<uint8_t> AtlasPixels() {
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
            128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 0};
}

MB2::GeoPart Solid() {
    MB2::GeoPart part;
    part.vertices = {0, 0, 10, 0, 0, 10};
    part.colour = 0xFF336699;
    return part;
}

MB2::GeoPart Filled(uint32_t slot) {
    MB2::GeoPart part;
    part.kind = 4;
    part.vertices = {0, 0, 4, 0, 0, 2, 4, 0, 4, 2, 0, 2};
    part.bitmapSlot = slot;
    part.textureMatrix[12] = 1;  // a translation, so that the scale shows on every row used
    part.textureMatrix[13] = 1;
    return part;
}

class ZinMovieArchiveTest : public ZinHostFixture {
protected:
    // A movie with a shape (character 1) and a bitmap (character 2), its geometry, a dictionary of
    // textures 2 and 3 in atlas 0 and texture 4 in the missing atlas 1.
    std::vector<uint8_t> FullArchive(const std::string& base, bool pack) {
        MB::Movie movie(480, 320, 33);
        movie.RootFrames().resize(1);
        movie.AddShape({0, 0, 10, 10});
        movie.AddBitmap();
        std::vector<MB2::ArchiveMember> extra;
        extra.push_back({base + ".geo", MB2::BuildGeometry({{1, {Solid(), Filled(2)}}}), pack});
        extra.push_back({"texdic.bin", MB2::BuildTextureDictionary(2, {{2, 0, 0, 0}, {3, 0, 2, 1}, {4, 1, 0, 0}}), pack});
        extra.push_back({"image0.tga", MB2::BuildTga(2, 4, 2, 32, AtlasPixels()), pack});
        return Archive(base, movie, extra, pack);
    }
    ZinMovieHandle* NewHandle(const char* name) {
        ZinLockGuard lock;
        ZinString text;
        text.AssignCString(name);
        ZinMovieHandle* handle = ZinMovieHandle::Create(text);
        handle->AddRef();
        return handle;
    }
    void Drop(ZinMovieHandle* handle) {
        ZinLockGuard lock;
        handle->Release();
    }
};

TEST_F(ZinMovieArchiveTest, PackedAndPlainArchivesLoad) {
    MakeFolder("MainBundle/flash/menus");
    WriteMovie("Plain", FullArchive("Plain", false));
    WriteMovie("Packed", FullArchive("Packed", true));
    // A movie in a sub-folder: its members are named by the last component alone.
    WriteMovie("menus/Sub", FullArchive("Sub", true));
    ASSERT_TRUE(Start());
    LoadAndRun("Plain");
    ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    mManager->LoadMovie("Packed");
    mManager->Update(33);
    mManager->Update(33);
    for (const char* name : {"Plain", "Packed"}) {
        SCOPED_TRACE(name);
        ZinMovieHandle* handle = Handle(name);
        ASSERT_NE(handle, nullptr);
        EXPECT_GE(handle->mState, 3);
        ZinMovieContext* context = reinterpret_cast<ZinMovieContext*>(handle->mUserData);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->mSlots[1].mKind, 1u);
        auto* shape = static_cast<ZinGeoShape*>(gZinHostCallbacks.GetSlot(context, 1, nullptr));
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->mPartCount, 2u);
        EXPECT_EQ(shape->mParts[0].mKind, 1u);
        EXPECT_EQ(shape->mParts[0].mColour, 0xFF336699u);
        EXPECT_EQ(shape->mParts[0].mCount, 1u);
        EXPECT_FLOAT_EQ(shape->mParts[0].mVertices[2], 10.0f);
        EXPECT_EQ(shape->mParts[1].mCount, 2u);
        EXPECT_EQ(shape->mParts[1].mBitmapSlot, 2u);
        EXPECT_EQ(context->mTextureCount, 2u);
        EXPECT_EQ(context->mDictionaryCount, 3u);
        EXPECT_STREQ(context->mDictionary[1].mName, "3.tga");
        EXPECT_EQ(context->mDictionary[1].mX, 2);
        EXPECT_EQ(context->mDictionary[1].mY, 1);
    }
    EXPECT_STREQ(reinterpret_cast<ZinMovieContext*>(Handle("Packed")->mUserData)->mArchiveName, "Packed.big");

    ZinMovieHandle* sub = NewHandle("menus/Sub");
    gZinHostCallbacks.LoadMovie("menus/Sub", sub);
    ZinAttachPendingMovies();
    EXPECT_EQ(sub->mState, 3);
    EXPECT_NE(sub->mMovie, nullptr);
    const int32_t before = ZinMovieContextsInUse();
    Drop(sub);  // the last reference: the movie goes back to the host with its context
    EXPECT_EQ(ZinMovieContextsInUse(), before - 1);
}

TEST_F(ZinMovieArchiveTest, AtlasesUploadOnceAndGoWithTheirRelease) {
    WriteMovie("Main", FullArchive("Main", true));
    ASSERT_TRUE(Start());
    LoadAndRun("Main");
    ZinMovieContext* context = ContextOf("Main");
    ASSERT_NE(context, nullptr);
    mGl->Clear();

    ZinTextureRecord* a = gZinHostCallbacks.LoadTexture(context, 2);
    ZinTextureRecord* b = gZinHostCallbacks.LoadTexture(context, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mGl->Count("glTexImage2D"), 1u);
    EXPECT_NE(a->mGlName, 0u);
    EXPECT_EQ(a->mGlName, b->mGlName);
    EXPECT_EQ(a->mAtlasWidth, 4u);
    EXPECT_EQ(a->mAtlasHeight, 2u);
    EXPECT_EQ(a->mBitsPerPixel, 32u);
    EXPECT_EQ(b->mDictionary->mX, 2);
    // Not in the dictionary: nothing; in a missing atlas: a record without a GL texture.
    EXPECT_EQ(gZinHostCallbacks.LoadTexture(context, 9), nullptr);
    ZinTextureRecord* missing = gZinHostCallbacks.LoadTexture(context, 4);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->mGlName, 0u);
    EXPECT_EQ(mGl->Count("glTexImage2D"), 1u);

    // Binding: the part filled by slot 2 takes the texture and maps movie units to the atlas' [0, 1].
    auto* shape = static_cast<ZinGeoShape*>(gZinHostCallbacks.GetSlot(context, 1, nullptr));
    gZinHostCallbacks.BindTexture(context, 2, a);
    EXPECT_EQ(shape->mParts[1].mTexture, a);
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[0], 0.25f);
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[5], 0.5f);
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[12], 0.25f);
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[13], 0.5f);
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[10], 1.0f);
    gZinHostCallbacks.BindTexture(context, 2, a);  // again: not scaled twice
    EXPECT_FLOAT_EQ(shape->mParts[1].mMatrix[0], 0.25f);
    EXPECT_EQ(gZinHostCallbacks.GetSlot(context, 2, nullptr), a);
    EXPECT_EQ(shape->mParts[0].mTexture, nullptr);

    // Releasing one texture deletes the atlas for both; the other uploads it again when asked.
    gZinHostCallbacks.ReleaseTexture(a);
    EXPECT_EQ(mGl->Count("glDeleteTextures"), 1u);
    EXPECT_EQ(context->mAtlases[0].mLoaded, 0u);
    ZinTextureRecord* again = gZinHostCallbacks.LoadTexture(context, 3);
    EXPECT_EQ(mGl->Count("glTexImage2D"), 2u);
    gZinHostCallbacks.ReleaseTexture(again);
    gZinHostCallbacks.ReleaseTexture(b);  // its atlas is gone already: only the record is freed
    gZinHostCallbacks.ReleaseTexture(missing);
    EXPECT_EQ(mGl->Count("glDeleteTextures"), 2u);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));

    // After the archive is released no member is read (the images stay usable).
    gZinHostCallbacks.ReleaseArchive(context);
    EXPECT_EQ(context->mArchive, nullptr);
    ZinTextureRecord* late = gZinHostCallbacks.LoadTexture(context, 2);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->mGlName, 0u);
    gZinHostCallbacks.ReleaseTexture(late);
    mManager->Update(33);
}

TEST_F(ZinMovieArchiveTest, DictionariesAndGeometryOfEveryShape) {
    ASSERT_TRUE(Start());
    ZinMovieContext* context = ZinClaimMovieContext();
    ASSERT_NE(context, nullptr);
    // A dictionary of one byte: atlases counted, no records, every texture absent.
    const uint8_t one[] = {3};
    EXPECT_TRUE(ZinLoadTextureDictionary(context, one, 1));
    EXPECT_EQ(context->mTextureCount, 3u);
    EXPECT_EQ(context->mDictionary, nullptr);
    EXPECT_EQ(ZinHostLoadTexture(context, 0), nullptr);
    // A dictionary naming an atlas past the count: a record without an atlas.
    const std::vector<uint8_t> far = MB2::BuildTextureDictionary(1, {{5, 7, 0, 0}});
    ASSERT_TRUE(ZinLoadTextureDictionary(context, far.data(), far.size()));
    ZinTextureRecord* t = ZinHostLoadTexture(context, 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mAtlas, nullptr);
    ZinHostReleaseTexture(t);

    const std::vector<uint8_t> geo = MB2::BuildGeometry({{3, {Solid()}}, {1023, {Solid(), Solid()}}});
    ASSERT_TRUE(ZinLoadGeometry(context, geo.data(), geo.size()));
    EXPECT_EQ(static_cast<ZinGeoShape*>(ZinHostGetSlot(context, 1023, nullptr))->mPartCount, 2u);
    EXPECT_EQ(static_cast<ZinGeoShape*>(ZinHostGetSlot(context, 3, nullptr))->mCharacter, 3u);
    EXPECT_EQ(ZinHostGetSlot(context, 1024, nullptr), nullptr);
    EXPECT_EQ(ZinHostGetSlot(context, -1, nullptr), nullptr);

    // Damaged geometry registers nothing: another magic, a slot past the table, a cut member, a
    // part count past the member.
    std::vector<std::vector<uint8_t>> bad(4, MB2::BuildGeometry({{7, {Solid()}}}));
    bad[0][0] = 'R';
    bad[1] = MB2::BuildGeometry({{1024, {Solid()}}});
    bad[2].resize(bad[2].size() - 4);
    bad[3][36] = 0xFF;
    for (const auto& member : bad) {
        EXPECT_FALSE(ZinLoadGeometry(context, member.data(), member.size()));
        EXPECT_EQ(ZinHostGetSlot(context, 7, nullptr), nullptr);
    }
    ZinHostReleaseMovieContext(context);
    EXPECT_EQ(ZinMovieContextsInUse(), 0);
}

TEST_F(ZinMovieArchiveTest, FailedLoadsGiveEverythingBack) {
    WriteMovie("Main", FullArchive("Main", false));
    ASSERT_TRUE(Start());
    // A missing archive: the handle is unloaded, not left waiting.
    mManager->LoadMovie("Nowhere");
    mManager->Update(33);
    mManager->Update(33);
    EXPECT_EQ(Handle("Nowhere"), nullptr);
    EXPECT_EQ(ZinMovieContextsInUse(), 0);

    // Every context taken.
    std::vector<ZinMovieContext*> taken;
    while (ZinMovieContext* c = ZinClaimMovieContext()) taken.push_back(c);
    EXPECT_EQ(taken.size(), size_t(kZinMovieContexts));
    ZinMovieHandle* handle = NewHandle("Main");
    gZinHostCallbacks.LoadMovie("Main", handle);
    EXPECT_EQ(ZinPendingLoadCount(), 0);
    ZinAttachPendingMovies();
    EXPECT_EQ(handle->mMovie, nullptr);
    for (ZinMovieContext* c : taken) ZinHostReleaseMovieContext(c);
    Drop(handle);

    // More requests than contexts: the extra ones are refused; of the queued ones the first
    // attaches and the others give their contexts back.
    handle = NewHandle("Main");
    for (int i = 0; i < kZinMovieContexts + 2; ++i) gZinHostCallbacks.LoadMovie("Main", handle);
    EXPECT_EQ(ZinPendingLoadCount(), kZinMovieContexts);
    EXPECT_EQ(ZinMovieContextsInUse(), kZinMovieContexts);
    ZinAttachPendingMovies();
    EXPECT_EQ(handle->mState, 3);
    EXPECT_EQ(ZinMovieContextsInUse(), 1);
    Drop(handle);
    EXPECT_EQ(ZinMovieContextsInUse(), 0);
}

TEST_F(ZinMovieArchiveTest, UnsafeNamesOpenNothing) {
    // A valid archive planted where "../evil" would lead.
    WriteBundleFile("MainBundle/evil.big", FullArchive("evil", false));
    WriteMovie("evil", FullArchive("evil", false));
    ASSERT_TRUE(Start());
    const std::string longName(201, 'a');
    for (const std::string& name : {std::string("../evil"), std::string("/evil"), std::string("..\\evil"),
                                    std::string("flash/../../evil"), std::string(".evil"), std::string("a//evil"),
                                    std::string(""), std::string("evil/"), longName}) {
        SCOPED_TRACE(name);
        ZinMovieHandle* handle = NewHandle("x");
        gZinHostCallbacks.LoadMovie(name.c_str(), handle);
        EXPECT_EQ(ZinMovieContextsInUse(), 0);
        ZinAttachPendingMovies();
        EXPECT_EQ(handle->mMovie, nullptr);
        Drop(handle);
    }
    // The same archive by its plain name loads.
    ZinMovieHandle* handle = NewHandle("evil");
    gZinHostCallbacks.LoadMovie("evil", handle);
    ZinAttachPendingMovies();
    EXPECT_NE(handle->mMovie, nullptr);
    Drop(handle);
}

// Draws the texture over the target's bottom-left width x height pixels, one texel a pixel.
std::vector<uint32_t> DrawTexture(QZ::Graphics::IOpenGLES11& gl, Gles11TestTarget& target, uint32_t texture,
                                  int width, int height) {
    gl.glViewport(0, 0, width, height);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrthof(0, 1, 0, 1, -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glColor4f(1, 1, 1, 1);
    static const float quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glVertexPointer(2, GL_FLOAT, 0, quad);
    gl.glTexCoordPointer(2, GL_FLOAT, 0, quad);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return target.ReadPixels();
}

TEST_F(ZinMovieArchiveTest, PillowAtlasesShowTheirPixels) {
    TempDir images;
    ASSERT_EQ(RunCommand({Python(), ToolPath("zin_images.py"), images.Path()}).mExitCode, 0);
    ASSERT_TRUE(Start());
    int index = 0;
    for (const char* file : {"rgb.tga", "rgba.tga", "grey.tga", "rgb_rle.tga", "rgba_rle.tga"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> tga = ReadFileBytes(images / file);
        const std::vector<uint8_t> rgba = ReadFileBytes(images / (std::string(file) + ".rgba"));
        ZinTgaImage decoded;
        ASSERT_TRUE(ZinDecodeTga(tga.data(), tga.size(), &decoded));
        const int width = int(decoded.mWidth), height = int(decoded.mHeight);
        ASSERT_EQ(rgba.size(), size_t(width * height * 4));

        const std::string base = "T" + std::to_string(index++);
        MB::Movie movie(480, 320, 33);
        movie.RootFrames().resize(1);
        WriteMovie(base, Archive(base, movie,
                                 {{"texdic.bin", MB2::BuildTextureDictionary(1, {{1, 0, 0, 0}}), true},
                                  {"image0.tga", tga, index % 2 == 0}}));
        ZinMovieHandle* handle = NewHandle(base.c_str());
        gZinHostCallbacks.LoadMovie(base.c_str(), handle);
        ZinAttachPendingMovies();
        auto* context = reinterpret_cast<ZinMovieContext*>(handle->mUserData);
        ASSERT_NE(context, nullptr);
        ZinTextureRecord* texture = gZinHostCallbacks.LoadTexture(context, 1);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->mGlName, 0u);
        const std::vector<uint32_t> pixels = DrawTexture(*mReal, *mTarget, texture->mGlName, width, height);
        // The file's rows bottom-up, as Pillow writes them: read-back row r is the image's row
        // height - 1 - r.
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgba[size_t(((height - 1 - y) * width + x) * 4)];
                const uint32_t expected = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                const uint32_t got = pixels[size_t(y * kTargetWidth + x)];
                if (got != expected && wrong++ < 3) ADD_FAILURE() << x << "," << y << std::hex << " " << got << " != " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        gZinHostCallbacks.ReleaseTexture(texture);
        Drop(handle);
    }
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ZinMovieArchiveTest, DecoderBoundsAndDepths) {
    const std::vector<uint8_t> good = MB2::BuildTga(10, 4, 2, 24, std::vector<uint8_t>(24, 7));
    ZinTgaImage image;
    ASSERT_TRUE(ZinDecodeTga(good.data(), good.size(), &image));
    EXPECT_EQ(image.mPixels, std::vector<uint8_t>(24, 7));
    // Cut anywhere, the run-length stream fails.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ZinDecodeTga(good.data(), n, &image)) << n;
    // Runs past width x height pixels.
    // The header, then a run of 128 pixels: copied into a vector of its final size.
    const uint8_t run[] = {0xFF, 1, 2, 3};
    std::vector<uint8_t> over(18 + sizeof run);
    std::copy_n(good.begin(), 18, over.begin());
    std::copy(std::begin(run), std::end(run), over.begin() + 18);
    EXPECT_FALSE(ZinDecodeTga(over.data(), over.size(), &image));
    struct Case {
        uint8_t type, bits;
        uint16_t width, height;
        bool ok;
    };
    for (const Case& c : {Case{2, 8, 2, 2, true}, Case{2, 16, 2, 2, true}, Case{3, 8, 2, 2, true}, Case{10, 16, 2, 2, false},
                          Case{10, 8, 2, 2, false}, Case{2, 12, 2, 2, false}, Case{2, 32, 4097, 1, false},
                          Case{2, 32, 0, 1, false}, Case{1, 8, 2, 2, false}, Case{11, 8, 2, 2, false}}) {
        const std::vector<uint8_t> tga = MB2::BuildTga(c.type, c.width, c.height, c.bits,
                                                       std::vector<uint8_t>(size_t(c.width) * c.height * 4, 9));
        EXPECT_EQ(ZinDecodeTga(tga.data(), tga.size(), &image), c.ok) << int(c.type) << " " << int(c.bits);
    }
    // A colour map or an ID field is another header.
    std::vector<uint8_t> mapped = MB2::BuildTga(2, 1, 1, 24, {1, 2, 3});
    mapped[1] = 1;
    EXPECT_FALSE(ZinDecodeTga(mapped.data(), mapped.size(), &image));
    // Uncompressed 24-bit and run-length 32-bit decode to R, G, B(, A) like the others.
    const std::vector<uint8_t> rgb = MB2::BuildTga(2, 1, 1, 24, {10, 20, 30});
    ASSERT_TRUE(ZinDecodeTga(rgb.data(), rgb.size(), &image));
    EXPECT_EQ(image.mPixels, (std::vector<uint8_t>{10, 20, 30}));
    const std::vector<uint8_t> rle = MB2::BuildTga(10, 2, 1, 32, {10, 20, 30, 40, 50, 60, 70, 80});
    ASSERT_TRUE(ZinDecodeTga(rle.data(), rle.size(), &image));
    EXPECT_EQ(image.mPixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST_F(ZinMovieArchiveTest, DamagedArchivesLoadCleanly) {
    ASSERT_TRUE(Start());
    LoadAndRun("Nothing", 2);
    std::mt19937 random(20261213);
    const std::vector<uint8_t> seeds[2] = {FullArchive("F", false), FullArchive("F", true)};
    for (int i = 0; i < 120; ++i) {
        std::vector<uint8_t> bytes = seeds[i % 2];
        const std::string base = "F" + std::to_string(i);
        // The members keep their names' length: "F" becomes the base by renaming in the directory.
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = uint8_t(random()); break;
            case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            case 2: bytes.resize(at + 1); break;
            default: bytes[at] = uint8_t(bytes[at] + 1); break;
            }
        }
        WriteMovie("F", bytes);
        ZinMovieHandle* handle = NewHandle("F");
        gZinHostCallbacks.LoadMovie("F", handle);
        ZinAttachPendingMovies();
        if (auto* context = reinterpret_cast<ZinMovieContext*>(handle->mUserData); handle->mMovie && context) {
            for (int id = 0; id < 6; ++id) {
                if (ZinTextureRecord* t = gZinHostCallbacks.LoadTexture(context, id)) {
                    gZinHostCallbacks.BindTexture(context, id, t);
                    gZinHostCallbacks.ReleaseTexture(t);
                }
            }
        }
        Drop(handle);
        mManager->Update(33);
        ASSERT_EQ(ZinMovieContextsInUse(), 0) << base;
    }
}

}  // namespace
