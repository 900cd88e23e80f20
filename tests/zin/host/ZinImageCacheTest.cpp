// The UI image texture cache over the real asset and avatar caches, with pictures in their folders:
// instance-name parameters, PNG, JPEG and TGA pictures drawn with their extents, placeholders while
// a picture downloads, least-recently-used eviction by count and by texture bytes, broken files
// tried again, and names that would leave their folder.
#include <cstring>
#include <string>
#include <vector>

#include "net/game/DownloadCache.h"
#include "net/game/GameServices.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "zin/display/ZinRender.h"
#include "zin/host/ZinHostDraw.h"
#include "zin/host/ZinImageCache.h"

namespace {

using namespace QZTest;
namespace MB2 = MovieBuilder;

double gNow = 0;
double TestClock() { return gNow += 1000.0; }

class Friends final : public IFriendsLeague {
public:
    const char* FindFriendAvatarUrl(const char* key) const override {
        return std::strcmp(key, "f1.jpg") == 0 ? "/avatars/f1.jpg" : nullptr;
    }
};

class ZinImageCacheTest : public ZinHostFixture {
protected:
    void SetUp() override {
        ZinHostFixture::SetUp();
        mData = mBundle / "data";
        ASSERT_EQ(RunCommand({"mkdir", "-p", mData}).mExitCode, 0);
        ASSERT_TRUE(QZ::IO::SetCachesFolder(mData.c_str()));
        ASSERT_EQ(RunCommand({Python(), ToolPath("zin_images.py"), mBundle / "images"}).mExitCode, 0);
        ZinSetImageCacheClock(TestClock);
        AppGlueHooks hooks;
        hooks.mpAreFriendsReady = [] { return true; };
        AppSetGlueHooks(&hooks);
        GameServices::SetFriendsLeague(&mFriends);
        ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
        mManager->SetupRenderState();
        ZinImageCache::Get().Init();
        mContext = ZinClaimMovieContext();
        MB2::GeoPart quad;
        quad.vertices = {0, 0, 0, 8, 8, 8, 8, 8, 8, 0, 0, 0};
        quad.colour = 0xFFFFFFFF;
        const std::vector<uint8_t> geo = MB2::BuildGeometry({{1, {quad}}});
        ASSERT_TRUE(ZinLoadGeometry(mContext, geo.data(), geo.size()));
        mCommand.mMatrix[0] = mCommand.mMatrix[5] = mCommand.mMatrix[10] = mCommand.mMatrix[15] = 1.0f;
        mCommand.mMultiply = 0xFFFFFFFF;
    }
    void TearDown() override {
        ZinImageCache::Get().Clear();
        ZinHostResetDrawing();
        ZinHostReleaseMovieContext(mContext);
        AssetCache::Destroy();
        GameServices::SetFriendsLeague(nullptr);
        AppSetGlueHooks(nullptr);
        ZinSetImageCacheClock(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
        ZinHostFixture::TearDown();
    }

    // Pictures in their type folders and the index naming them at version 2.
    void Cache(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        AssetCache::Instance();  // makes the type folders
        std::string index = "{\"files\":[";
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& path = files[i].first;
            ASSERT_TRUE(WriteFileBytes(mData + "/cache/" + path, files[i].second.data(), files[i].second.size()));
            index += std::string(i ? "," : "") + "{\"n\":\"" + path.substr(path.find('/') + 1) + "\",\"v\":\"2\",\"t\":0}";
        }
        ASSERT_TRUE(WriteFileText(mData + "/cache/cache.json", index + "]}"));
        AssetCache::Instance()->SetIndexFile("cache.json");
    }
    std::vector<uint8_t> Image(const char* name) { return ReadFileBytes(mBundle / (std::string("images/") + name)); }
    // Draws the bitmap through the game's slot 36; the records it added.
    int Draw(const char* file, const char* instance) {
        ZinHostResetDrawing();
        ZinImageCache::DrawBitmap(1, 1, file, "_root.pic", ZinHostGetSlot(mContext, 1, nullptr), instance, &mCommand);
        return ZinHostBatchRecordCount();
    }
    // The u extent of the last draw: its second vertex is at u - 0.01 / u.
    float Extent(int vertex = 1) const { return ZinHostBatchVertices()[vertex].u; }

    std::string mData;
    Friends mFriends;
    ZinMovieContext* mContext = nullptr;
    ZinRenderCommand mCommand{};
};

TEST(ZinImageCacheNames, InstanceNameParameters) {
    const ZinImageCache::Parameters p = ZinImageCache::ParseInstanceName("_id=7&_imgName=p123.png&_ver=2");
    EXPECT_EQ(p.mId, 7);
    EXPECT_EQ(p.mImageName, "p123.png");
    EXPECT_EQ(p.mVersion, "2");
    const ZinImageCache::Parameters q = ZinImageCache::ParseInstanceName("x_imgName=a.png&b&_id=-4");
    EXPECT_EQ(q.mId, -4);
    EXPECT_EQ(q.mImageName, "a.png");
    EXPECT_EQ(q.mVersion, "");
    EXPECT_EQ(ZinImageCache::ParseInstanceName("").mId, -1);
    for (const char* bad : {"", ".hidden.png", "../p1.png", "a/b.png", "p1.png\\", "0123456789012345678901234567890123.png"}) {
        EXPECT_FALSE(ZinImageCache::IsSafeImageName(bad)) << bad;
    }
    EXPECT_TRUE(ZinImageCache::IsSafeImageName("p-1_2.PNG"));
    EXPECT_STREQ(ZinImageCache::Placeholder(1), "cf0.png");
    EXPECT_STREQ(ZinImageCache::Placeholder(18), "p0.png");
    EXPECT_STREQ(ZinImageCache::Placeholder(5), "tl0.png");
    EXPECT_STREQ(ZinImageCache::Placeholder(7), "");
}

TEST_F(ZinImageCacheTest, PicturesOfEveryKindDrawWithTheirExtents) {
    Cache({{"players/p123.png", Image("photo.png")},
           {"players/p7.tga", Image("rgb.tga")},
           {"players/p0.png", Image("photo.png")}});
    // A PNG (id below 0): 5 x 3 in an 8 x 4 texture.
    ASSERT_EQ(Draw("p0.png", "_id=-1&_imgName=p123.png&_ver=2"), 1);
    EXPECT_FLOAT_EQ(Extent(), 0.625f - 0.01f / 0.625f);
    EXPECT_FLOAT_EQ(ZinHostBatchVertices()[2].v, 0.75f - 0.01f / 0.75f);
    ZinImageCacheEntry* png = ZinImageCache::Get().Find("p123.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->mTextureWidth, 8u);
    EXPECT_EQ(png->mImageHeight, 3u);
    EXPECT_GE(png->mGlName, 0);
    // A TGA (id from 1): texture size = image size.
    ASSERT_EQ(Draw("p0.png", "_id=7&_imgName=p7.tga&_ver=2"), 1);
    EXPECT_FLOAT_EQ(Extent(), 1.0f - 0.01f);
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 2);
    EXPECT_EQ(ZinImageCache::Get().GetTextureBytes(), 8 * 4 * 4 + 8 * 4 * 4);

    // Nothing to draw: no name and no id from 1, or a type without pictures.
    EXPECT_EQ(Draw("p0.png", "_ver=3"), 0);
    EXPECT_EQ(Draw("zz.png", "_id=-1&_imgName=p123.png"), 0);

    // A portrait still downloading (not in the index) shows the type's placeholder.
    ASSERT_EQ(Draw("p0.png", "_id=-1&_imgName=p999.png&_ver=1"), 1);
    EXPECT_NE(ZinImageCache::Get().Find("p0.png"), nullptr);
    EXPECT_EQ(ZinImageCache::Get().Find("p999.png"), nullptr);
    // A team logo without a placeholder file draws nothing.
    EXPECT_EQ(Draw("tl0.png", "_id=-1&_imgName=tl9.png"), 0);

    // Installed, slot 36 is the cache's.
    ZinImageCache::Install();
    EXPECT_EQ(gZinHostCallbacks.DrawBitmap, &ZinImageCache::DrawBitmap);
    // The game's slot draws through the host's batch onto real GL (the quad over the whole stage,
    // whose scale is 480 x 320 units before a movie runs).
    mManager->BeginFrame();
    mCommand.mMatrix[0] = mCommand.mMatrix[5] = 60.0f;
    ASSERT_EQ(Draw("p0.png", "_id=-1&_imgName=p123.png&_ver=2"), 1);
    gZinHostCallbacks.RenderFrame();
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint32_t> pixels = mTarget->ReadPixels();
    EXPECT_NE(pixels[size_t((kTargetHeight - 1 - 2) * kTargetWidth + 2)], 0u);

    // An avatar (type 18) with id 0: the JPEG at the path the cache opened, padded to 8 x 8.
    AvatarCache::Instance();
    const std::vector<uint8_t> jpeg = Image("photo.jpg");
    ASSERT_TRUE(WriteFileBytes(mData + "/cache/avatars/f1.jpg", jpeg.data(), jpeg.size()));
    ASSERT_TRUE(WriteFileText(mData + "/cache/avatars.json", "{\"files\":[{\"n\":\"f1.jpg\",\"v\":\"1\",\"t\":0}]}"));
    AvatarCache::Instance()->SetIndexFile("avatars.json");
    ASSERT_EQ(Draw("f0.png", "_id=0&_imgName=f1.jpg&_ver=1"), 1);
    EXPECT_FLOAT_EQ(Extent(), 0.75f - 0.01f / 0.75f);
    ZinImageCacheEntry* avatar = ZinImageCache::Get().Find("f1.jpg");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->mTextureWidth, 8u);
    EXPECT_EQ(avatar->mImageWidth, 6u);
}

TEST_F(ZinImageCacheTest, LeastRecentlyUsedPicturesGo) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 1; i <= 101; ++i) files.push_back({"players/p" + std::to_string(i) + ".tga", MB2::BuildTga(3, 2, 2, 8, {1, 2, 3, 4})});
    Cache(files);
    auto name = [](int i) { return "_id=1&_imgName=p" + std::to_string(i) + ".tga"; };
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(Draw("p0.png", name(i).c_str()), 1) << i;
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 100);
    // Using the first again leaves the second the oldest: the 101st picture evicts it.
    ASSERT_EQ(Draw("p0.png", name(1).c_str()), 1);
    ASSERT_EQ(Draw("p0.png", name(101).c_str()), 1);
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 100);
    EXPECT_NE(ZinImageCache::Get().Find("p1.tga"), nullptr);
    EXPECT_EQ(ZinImageCache::Get().Find("p2.tga"), nullptr);
    EXPECT_NE(ZinImageCache::Get().Find("p3.tga"), nullptr);
    EXPECT_NE(ZinImageCache::Get().Find("p101.tga"), nullptr);
    ZinImageCache::Get().Clear();
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 0);
    EXPECT_EQ(ZinImageCache::Get().GetTextureBytes(), 0);
}

TEST_F(ZinImageCacheTest, TextureBytesEvictTheOldest) {
    // 512 x 512 pictures of 1 MiB each; run-length files keep them small on disk.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 1; i <= 6; ++i) {
        files.push_back({"players/p" + std::to_string(i) + ".tga",
                         MB2::BuildTga(10, 512, 512, 32, std::vector<uint8_t>(512 * 512 * 4, uint8_t(i)))});
    }
    Cache(files);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(Draw("p0.png", ("_id=1&_imgName=p" + std::to_string(i) + ".tga").c_str()), 1);
    EXPECT_EQ(ZinImageCache::Get().GetTextureBytes(), 4 << 20);
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 4);
    // Above 4 MiB the oldest goes.
    ASSERT_EQ(Draw("p0.png", "_id=1&_imgName=p5.tga"), 1);
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 4);
    EXPECT_EQ(ZinImageCache::Get().GetTextureBytes(), 4 << 20);
    EXPECT_EQ(ZinImageCache::Get().Find("p1.tga"), nullptr);
    EXPECT_NE(ZinImageCache::Get().Find("p5.tga"), nullptr);
}

TEST_F(ZinImageCacheTest, BrokenFilesAndHostileNames) {
    std::vector<uint8_t> broken = Image("rgb.tga");
    broken.resize(30);
    const std::vector<uint8_t> garbage(100, 0x5A);
    Cache({{"players/p55.tga", broken}, {"players/p56.png", garbage}, {"players/p0.png", Image("photo.png")}});
    // Files that do not decode are not cached and divide nothing by zero: the placeholder shows.
    ASSERT_EQ(Draw("p0.png", "_id=3&_imgName=p55.tga"), 0);  // a TGA id loads the placeholder as TGA too
    ASSERT_EQ(Draw("p0.png", "_id=-1&_imgName=p56.png"), 1);
    EXPECT_EQ(ZinImageCache::Get().Find("p55.tga"), nullptr);
    EXPECT_EQ(ZinImageCache::Get().Find("p56.png"), nullptr);
    // Mended, the picture is drawn at its next draw.
    const std::vector<uint8_t> good = Image("rgb.tga");
    ASSERT_TRUE(WriteFileBytes(mData + "/cache/players/p55.tga", good.data(), good.size()));
    ASSERT_EQ(Draw("p0.png", "_id=3&_imgName=p55.tga"), 1);
    EXPECT_NE(ZinImageCache::Get().Find("p55.tga"), nullptr);

    // Names that would leave the type folder read nothing there: the placeholder instead.
    const std::vector<uint8_t> png = Image("photo.png");
    ASSERT_TRUE(WriteFileBytes(mData + "/cache/secret.png", png.data(), png.size()));
    ASSERT_TRUE(WriteFileBytes(mData + "/secret.png", png.data(), png.size()));
    const int32_t before = ZinImageCache::Get().GetEntryCount();
    for (const char* instance : {"_id=-1&_imgName=../secret.png", "_id=-1&_imgName=../../secret.png",
                                 "_id=-1&_imgName=/etc/passwd", "_id=-1&_imgName=.secret.png"}) {
        ASSERT_EQ(Draw("p0.png", instance), 1) << instance;
        EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), before) << instance;
    }
}

}  // namespace
