// The asset and avatar caches against python3's http.server on 127.0.0.1 serving a fixture folder,
// through the real HTTP manager: files in their type folders, the index, versions, failures and
// names or URLs that must not reach the file system or the request line.
#include "net/game/DownloadCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/io/Volume.h"
#include "core/settings/Properties.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/net/game/StaticFileServer.h"

namespace {

using QZTest::ReadFileBytes;
using QZTest::WriteFileText;

// Copying by iterator range keeps zero bytes, which building a string from a char pointer would
// cut off at.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A linear congruential generator: the same seed gives the same bytes in each run, and unsigned
// arithmetic makes the wrap at 2^32 well defined. The byte comes from bits 16 to 23 because the
// low bits of such a generator repeat after short periods. Seed 1 becomes 1103527590, shifted
// 16838, so the first byte is 198.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// Every regular file under a folder, relative names.
std::string ListFiles(const std::string& folder) {
    return QZTest::RunShell("cd '" + folder + "' && find . -type f | sort").mOutput;
}

// The lambdas installed by SetUp capture nothing, so what they return lives at namespace scope.
// These variables outlive a single test, which is why SetUp puts them back. Zero free space does
// not stop a store here: most files in these tests land with it.
uint64_t gFreeSpace = 0;
bool gFriendsReady = false;
int gCallbacks = 0;
std::vector<int32_t> gCallbackTypes;

// The recorded type is the request's id, counted from 1000001, not the asset type passed to
// Request. Failed and reset requests report here as well, so a count says that a request ended,
// not that a file was stored.
int32_t CountCallback(HttpRequest* request) {
    ++gCallbacks;
    gCallbackTypes.push_back(request->GetType());
    return 0;
}

class FriendsStub final : public IFriendsLeague {
public:
    // Null means an unknown friend, while a known friend without a picture gives an empty string;
    // the avatar test uses both. The pointer refers to text inside mFriends and stays good only
    // until that list changes.
    const char* FindFriendAvatarUrl(const char* key) const override {
        for (const auto& [k, url] : mFriends)
            if (k == key) return url.c_str();
        return nullptr;
    }
    std::vector<std::pair<std::string, std::string>> mFriends;
};

class DownloadCacheTest : public ::testing::Test {
protected:
    // The fixture files and the caches folder are in place before the server and the manager
    // start, and before a test first asks for a cache. An ASSERT that fails here ends the set-up
    // early, yet gtest still runs TearDown.
    void SetUp() override {
        mData = mDir / "data";
        mWww = mDir / "www";
        ASSERT_EQ(QZTest::RunShell("mkdir -p '" + mData + "' '" + mWww + "/players' '" + mWww + "/teamlogos' '" +
                                   mWww + "/av'")
                      .mExitCode,
                  0);
        mPlayer = Noise(70000, 1);  // larger than one connection buffer
        // 513 bytes is a small answer next to the 70000 of the player picture, and the different
        // seed keeps the two contents apart, so a mix-up of files shows.
        mLogo = Noise(513, 2);
        QZTest::WriteFileBytes(mWww + "/players/p1.png", mPlayer.data(), mPlayer.size());
        QZTest::WriteFileBytes(mWww + "/teamlogos/tl5.png", mLogo.data(), mLogo.size());
        // The space in the name forces the avatar path through URL encoding before the server can
        // find the file.
        WriteFileText(mWww + "/av/f 1.png", "avatar-bytes");
        ASSERT_TRUE(QZ::IO::SetCachesFolder(mData.c_str()));
        gFreeSpace = 0;
        gFriendsReady = false;
        gCallbacks = 0;
        gCallbackTypes.clear();
        GameServices::SetFreeSpaceQuery([] { return gFreeSpace; });
        GameServices::SetDiskOk(true);
        AppGlueHooks hooks;
        hooks.mpAreFriendsReady = [] { return gFriendsReady; };
        AppSetGlueHooks(&hooks);
        GameServices::SetFriendsLeague(&mFriends);
        mServer = std::make_unique<QZTest::StaticFileServer>(mWww, mDir);
        ASSERT_NE(mServer->Port(), 0);
        ASSERT_NE(HttpMgr::Create(), nullptr);
    }
    void TearDown() override {
        // The reset comes first so that requests still in flight end while the cache they report
        // to exists. The instance may be null when SetUp stopped before creating the manager.
        if (HttpMgr::Instance()) HttpMgr::Instance()->Reset();
        AssetCache::Destroy();
        HttpMgr::Destroy();
        // The stub is a member of the fixture, so the global pointer to it has to go before the
        // fixture does.
        GameServices::SetFriendsLeague(nullptr);
        GameServices::SetFreeSpaceQuery(nullptr);
        AppSetGlueHooks(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
    }

    // Also used after AssetCache::Destroy to get a new instance, which then has neither server nor
    // index name until both are set here. Entries already on disk count again without a call to
    // ReloadIndex.
    AssetCache& Assets() {
        AssetCache* cache = AssetCache::Instance();
        cache->SetServer(mServer->Base().c_str());
        cache->SetIndexFile("cache.json");
        return *cache;
    }
    // Polls like the frame loop until the cache has nothing in flight, for at most 20 seconds.
    static bool Settle(const DownloadCache& cache) {
        // The steady clock keeps the deadline right even if the system time is changed. Transfers
        // advance only through Poll, so a test that skips this loop sees its downloads stay
        // pending; the short sleep leaves the server process time to answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cache.GetPendingCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HttpMgr::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The caches put their files in a "cache" folder below the one given to SetCachesFolder, so
    // the fixture's own files in mData stay outside it.
    std::string CachePath(const std::string& name) const { return mData + "/cache/" + name; }

    // Members are destroyed in reverse order, so the server declared last goes before the folder
    // it serves. Keep mServer below mDir.
    QZTest::TempDir mDir;
    std::string mData;
    std::string mWww;
    std::vector<uint8_t> mPlayer;
    std::vector<uint8_t> mLogo;
    FriendsStub mFriends;
    std::unique_ptr<QZTest::StaticFileServer> mServer;
};

// Longer prefixes have to win over shorter ones: "stb1.png" is 14 although it starts like
// "st1.png" (7), and "pc1.png" is 17, not the 4 of "p9.png". The match is case-sensitive, and a
// lone "l", "s" or "t" is no prefix.
TEST(DownloadCacheNames, AssetTypesFollowTheNamePrefixes) {
    const struct {
        const char* mName;
        int32_t mType;
    } kCases[] = {
        {"c12.png", 1},  {"lc3.png", 2},   {"ll3.png", 3},  {"p9.png", 4},   {"pc1.png", 17}, {"tl5.png", 5},
        {"r1.png", 6},   {"st1.png", 7},   {"stb1.png", 14}, {"tr1.png", 8}, {"tc1.png", 9},  {"tf1.png", 10},
        {"e1.png", 11},  {"m1.png", 12},   {"sl1.png", 13}, {"b1.png", 15},  {"lr1.png", 16}, {"i1.png", 17},
        {"f1.png", 18},  {"tk1.png", 19},  {"d1.png", 0},   {"la.png", 0},   {"sa.png", 0},   {"ta.png", 0},
        {"P1.png", 0},   {"", 0},          {"l", 0},        {"s", 0},        {"t", 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(AssetCache::GetAssetTypeForFile(c.mName), c.mType) << c.mName;
    EXPECT_EQ(AssetCache::GetAssetTypeForFile(nullptr), 0);
    EXPECT_STREQ(AssetCache::GetFolder(4), "players/");
    EXPECT_STREQ(AssetCache::GetFolder(10), "tactics/");
    EXPECT_STREQ(AssetCache::GetFolder(19), "tickets/");
    // Type 18 is known by name but has no folder in the asset cache; its folder belongs to the
    // avatar cache checked below.
    for (const int32_t type : {0, 18, 20, -1}) EXPECT_EQ(AssetCache::GetFolder(type), nullptr) << type;
    EXPECT_STREQ(AvatarCache::GetFolder(18), "avatars/");
    EXPECT_EQ(AvatarCache::GetFolder(4), nullptr);
}

// The accepted name of 31 characters and the refused one of 32 mark the length limit. Dots may
// stand inside a name but not at its start, and a percent sign is refused rather than decoded.
TEST(DownloadCacheNames, OnlyPlainFileNamesAndCheckedUrlPathsPass) {
    for (const char* name : {"p1.png", "tl_5-x.jpg", "f123", "a.b.c", "p234567890123456789012345678901"})
        EXPECT_TRUE(DownloadCache::IsSafeName(name)) << name;
    for (const char* name : {"", ".p1", "..", "../p1", "p/1", "p\\1", "p 1", "p1%2f", "p\n", "pé",
                             "p2345678901234567890123456789012"})
        EXPECT_FALSE(DownloadCache::IsSafeName(name)) << name;
    EXPECT_FALSE(DownloadCache::IsSafeName(nullptr));

    // The path is appended to the server text, so it must start with a slash: after a base with a
    // host, "@evil.example/x" would turn that host into user info and name another one. An
    // existing escape such as %20 is kept, while a percent sign without two hex digits becomes
    // %25. Dot segments are refused in the path but may stand in the query.
    const struct {
        const char* mPath;
        const char* mEncoded;  // null: refused
    } kCases[] = {
        {"/av/1.png", "/av/1.png"},
        {"/av/f 1.png", "/av/f%201.png"},
        {"/av/a%20b.png?s=1&t=x/y", "/av/a%20b.png?s=1&t=x/y"},
        {"/av/100%.png", "/av/100%25.png"},
        {"/av/\xC3\xA9#x\"<>", "/av/%C3%A9%23x%22%3C%3E"},
        {"/a/..b/.c", "/a/..b/.c"},
        {"/a?q=../..", "/a?q=../.."},
        {"@evil.example/x", nullptr},
        {"https://evil.example/x", nullptr},
        {"", nullptr},
        {"/a/../b", nullptr},
        {"/a/./b", nullptr},
        {"/a/..", nullptr},
        {"/a\\b", nullptr},
        {"/a\r\nHost: x", nullptr},
        {"/a\tb", nullptr},
    };
    char out[64];
    for (const auto& c : kCases) {
        const bool ok = DownloadCache::EncodeUrlPath(c.mPath, out, sizeof out);
        EXPECT_EQ(ok, c.mEncoded != nullptr) << c.mPath;
        if (ok && c.mEncoded) {
            EXPECT_STREQ(out, c.mEncoded) << c.mPath;
        }
    }
    // The 41 raw characters would fit the 64-byte buffer; only the encoded length does not, so the
    // bound has to be checked on the output.
    const std::string longPath = "/" + std::string(40, ' ');  // 121 bytes encoded
    EXPECT_FALSE(DownloadCache::EncodeUrlPath(longPath.c_str(), out, sizeof out));
}

TEST_F(DownloadCacheTest, DownloadsLandInTheirFoldersAndTheIndexListsThem) {
    AssetCache& cache = Assets();
    // A result of 0 means only that no current file is there. It is the same for a started
    // download, a joined one and a refused one, and GetPendingCount tells them apart.
    EXPECT_EQ(cache.Request("p1.png", "3", 4, true, &CountCallback, 0), 0);
    EXPECT_EQ(cache.Request("p1.png", "3", 4, true, &CountCallback, 0), 0);  // one download for both
    EXPECT_EQ(cache.Request("tl5.png", "1", 5, true, &CountCallback, 0), 0);
    EXPECT_EQ(cache.Request("d1.png", "1", 0, true, &CountCallback, 0), 0);  // no folder: nothing
    ASSERT_TRUE(Settle(cache));
    // Four requests give two callbacks: the repeated p1.png joins the download under way without a
    // callback of its own, and d1.png starts nothing.
    EXPECT_EQ(gCallbacks, 2);
    std::sort(gCallbackTypes.begin(), gCallbackTypes.end());  // the two run side by side
    EXPECT_EQ(gCallbackTypes, (std::vector<int32_t>{1000001, 1000002}));
    EXPECT_EQ(ReadFileBytes(CachePath("players/p1.png")), mPlayer);
    EXPECT_EQ(ReadFileBytes(CachePath("teamlogos/tl5.png")), mLogo);
    EXPECT_STREQ(cache.BuildPath(AssetCache::GetFolder(4), "p1.png"), CachePath("players/p1.png").c_str());

    // The index: compact JSON with "n", "v" and "t" per file, checked by python's json module.
    const std::string index = ReadText(CachePath("cache.json"));
    EXPECT_EQ(index.find_first_of(" \n"), std::string::npos) << index;
    // A separate parser proves that the index is valid JSON and not merely readable by the cache
    // itself. The entries are sorted because their order depends on which download finishes first.
    const QZTest::CommandResult check = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "assert list(d)==['files'], d\n"
         "assert all(sorted(f)==['n','t','v'] and f['t']==0 for f in d['files']), d\n"
         "print(sorted((f['n'],f['v']) for f in d['files']))",
         CachePath("cache.json")});
    EXPECT_EQ(check.mExitCode, 0);
    EXPECT_EQ(check.mOutput, "[('p1.png', '3'), ('tl5.png', '1')]\n");
    // The full listing also shows that no partly written file is left beside the finished ones.
    EXPECT_EQ(ListFiles(mData + "/cache"), "./cache.json\n./players/p1.png\n./teamlogos/tl5.png\n");

    // Current at the cached version or below; a higher one downloads again.
    EXPECT_EQ(cache.Request("p1.png", "2", 4, true, &CountCallback, 0), 1);
    EXPECT_EQ(cache.Request("p1.png", "3", 4, true, &CountCallback, 0), 1);
    EXPECT_EQ(cache.Request("p1.png", "4", 4, true, &CountCallback, 0), 0);
    ASSERT_TRUE(Settle(cache));
    std::vector<std::string> paths = mServer->Paths();
    std::sort(paths.begin(), paths.end());
    // The two entries for p1.png are versions 3 and 4. The joined request and the two answered
    // from the cache added nothing.
    EXPECT_EQ(paths, (std::vector<std::string>{"/players/p1.png", "/players/p1.png", "/teamlogos/tl5.png"}));
    EXPECT_STREQ(cache.FindCached("p1.png")->GetVersion(), "4");

    // The index survives the cache, and a reload finds the same files.
    AssetCache::Destroy();
    AssetCache& again = Assets();
    EXPECT_EQ(again.Request("p1.png", "4", 4, true, nullptr, 0), 1);
    again.ReloadIndex();
    EXPECT_EQ(again.Request("tl5.png", "1", 5, true, nullptr, 0), 1);
    EXPECT_EQ(again.GetPendingCount(), 0u);

    // Clearing the index forgets everything; the files stay and are fetched anew when asked for.
    again.ClearCacheIndex();
    // The emptied index is on disk at once, without waiting for the next download. Version 1 then
    // counts as missing although version 4 was stored before, since without an entry there is
    // nothing to compare with.
    EXPECT_EQ(ReadText(CachePath("cache.json")), "{\"files\":[]}");
    EXPECT_EQ(again.Request("p1.png", "1", 4, true, nullptr, 0), 0);
    EXPECT_EQ(again.GetPendingCount(), 1u);
    ASSERT_TRUE(Settle(again));
    // Ids start over with the new instance, and the requests answered from the cache took none, so
    // this first real download has the first id.
    EXPECT_EQ(again.GetLastRequestId(), 1000001);
}

TEST_F(DownloadCacheTest, FailuresStoreNothingAndTryAgainNextTime) {
    AssetCache& cache = Assets();
    // 404.
    EXPECT_EQ(cache.Request("p404.png", "1", 4, true, &CountCallback, 0), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(gCallbacks, 1);
    EXPECT_EQ(cache.GetCachedCount(), 0u);
    EXPECT_EQ(cache.Request("p404.png", "1", 4, true, &CountCallback, 0), 0);
    ASSERT_TRUE(Settle(cache));
    // One request line per call: a 404 is a complete answer and is not tried again by itself,
    // unlike a broken transfer. The next call asks the server anew because the failure left no
    // entry.
    EXPECT_EQ(mServer->Paths().size(), 2u);

    // No free space: the answer is dropped and the disk-ok flag cleared.
    gFreeSpace = 4096;
    // The picture has 70000 bytes and only 4096 are reported free, so the download runs but its
    // result is not stored.
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, nullptr, 0), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_FALSE(GameServices::IsDiskOk());
    gFreeSpace = 0;

    // A file that cannot be written leaves the previous copy and its index entry as they were.
    EXPECT_EQ(cache.Request("tl5.png", "1", 5, true, nullptr, 0), 0);
    ASSERT_TRUE(Settle(cache));
    // A folder in the place of the temporary file makes opening it for writing fail. The download
    // is written under that name first, so the finished file is not touched until a whole new one
    // exists. The listing below skips the folder because it shows regular files only.
    ASSERT_EQ(mkdir(CachePath("teamlogos/.tl5.png.part").c_str(), 0755), 0);
    WriteFileText(mWww + "/teamlogos/tl5.png", "newer");
    EXPECT_EQ(cache.Request("tl5.png", "2", 5, true, nullptr, 0), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(ReadFileBytes(CachePath("teamlogos/tl5.png")), mLogo);
    EXPECT_STREQ(cache.FindCached("tl5.png")->GetVersion(), "1");
    EXPECT_NE(ReadText(CachePath("cache.json")).find("{\"n\":\"tl5.png\",\"v\":\"1\",\"t\":0}"), std::string::npos);
    EXPECT_EQ(ListFiles(mData + "/cache"), "./cache.json\n./teamlogos/tl5.png\n");
}

TEST_F(DownloadCacheTest, HostileNamesWriteNothing) {
    WriteFileText(mData + "/evil.png", "x");  // what a traversal would reach
    AssetCache& cache = Assets();
    for (const char* name : {"p/../../evil.png", "p..%2f..%2fevil.png", "p1.png/..", "p\\..\\evil", "p 1.png",
                             "p1.png\r\nX: y", "p23456789012345678901234567890123.png"}) {
        // The type is taken from the name, as a caller would do. The result 0 proves nothing by
        // itself, so the checks after the loop look for pending downloads, requests and files.
        EXPECT_EQ(cache.Request(name, "1", AssetCache::GetAssetTypeForFile(name), true, &CountCallback, 0), 0)
            << name;
    }
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    // A request queued by mistake would get the chance to start and reach the server before the
    // checks below.
    for (int i = 0; i < 20; ++i) HttpMgr::Poll();
    EXPECT_EQ(gCallbacks, 0);
    EXPECT_TRUE(mServer->Paths().empty());
    EXPECT_EQ(ListFiles(mData), "./evil.png\n");
    EXPECT_EQ(ReadText(mData + "/evil.png"), "x");

    // Index entries with such names are dropped; "name" and "version" win over "n" and "v", and
    // elements that are no objects are passed over.
    WriteFileText(CachePath("cache.json"),
                  "{\"files\":[{\"n\":\"../../evil.png\",\"v\":\"9\"},1,\"p9.png\",[{\"n\":\"p8.png\",\"v\":\"1\"}],"
                  "{\"n\":\"p1.png\",\"v\":\"3\",\"t\":0},{\"name\":\"tl5.png\",\"n\":\"x\",\"version\":\"2\","
                  "\"v\":\"1\"},{\"n\":\"e1.png\",\"v\":\"12345678901234567\"}],\"other\":{\"files\":[]}}");
    // Two entries remain, p1.png and tl5.png. The path with dots goes, as does e1.png with its
    // version of 17 characters; the number, the string and the nested array are no objects; and
    // the "files" under "other" is not the top-level one.
    cache.ReloadIndex();
    EXPECT_EQ(cache.GetCachedCount(), 2u);
    EXPECT_STREQ(cache.FindCached("p1.png")->GetVersion(), "3");
    EXPECT_STREQ(cache.FindCached("tl5.png")->GetVersion(), "2");

    // A broken index keeps what came before the break; garbage gives an empty cache.
    WriteFileText(CachePath("cache.json"), "{\"files\":[{\"n\":\"p1.png\",\"v\":\"3\"},{\"n\":\"tl5.png\",\"v\":");
    // A reload replaces the entries and does not add to them: the count falls from 2 to 1. The
    // object for p1.png was closed before the text ended, the one for tl5.png was not.
    cache.ReloadIndex();
    EXPECT_EQ(cache.GetCachedCount(), 1u);
    for (const char* text : {"", "[1,2,{", "\xff\xfe{", "{\"files\":{\"n\":\"p1.png\",\"v\":\"3\"}}"}) {
        WriteFileText(CachePath("cache.json"), text);
        cache.ReloadIndex();
        EXPECT_EQ(cache.GetCachedCount(), 0u) << text;
    }
}

TEST_F(DownloadCacheTest, AvatarsNeedReadyFriendsAndACheckedUrl) {
    AvatarCache* avatars = AvatarCache::Instance();
    avatars->SetServer(mServer->Base().c_str());
    avatars->SetIndexFile("avatars.json");
    // Each friend but f1 fails for one reason: f2 has a path without a leading slash, f3 an empty
    // one, and the fourth a good path but a bad name. The name f5, asked for below, is missing
    // from the list.
    mFriends.mFriends = {{"f1", "/av/f 1.png"}, {"f2", "@evil.example/x"}, {"f3", ""}, {"../f4", "/av/f 1.png"}};

    // The refused request is not kept for later: once friends are ready, the caller has to ask
    // again, and this callback does not run.
    EXPECT_EQ(avatars->Request("f1", "3", 18, true, &CountCallback), 0);  // friends not ready
    EXPECT_EQ(avatars->GetPendingCount(), 0u);
    gFriendsReady = true;
    for (const char* name : {"f2", "f3", "../f4", "f5"}) EXPECT_EQ(avatars->Request(name, "3", 18, true, nullptr), 0);
    EXPECT_EQ(avatars->Request("f1", "3", 4, true, nullptr), 0);  // not the avatar type
    EXPECT_EQ(avatars->GetPendingCount(), 0u);

    EXPECT_EQ(avatars->Request("f1", "3", 18, true, &CountCallback), 0);
    ASSERT_TRUE(Settle(*avatars));
    EXPECT_EQ(gCallbackTypes, (std::vector<int32_t>{1000001}));
    // The file is named after the friend's key, not after the last part of the URL.
    EXPECT_EQ(ReadText(CachePath("avatars/f1")), "avatar-bytes");
    EXPECT_EQ(ReadText(CachePath("avatars.json")), "{\"files\":[{\"n\":\"f1\",\"v\":\"3\",\"t\":0}]}");
    EXPECT_EQ(mServer->Paths(), (std::vector<std::string>{"/av/f%201.png"}));

    // Only the very version is current.
    EXPECT_EQ(avatars->Request("f1", "3", 18, true, nullptr), 1);
    // For assets a lower version would be current; here any difference fetches again. The new
    // entry replaces the old one, so version 2 is current afterwards and version 3 no longer is.
    EXPECT_EQ(avatars->Request("f1", "2", 18, true, nullptr), 0);
    ASSERT_TRUE(Settle(*avatars));
    EXPECT_EQ(avatars->Request("f1", "2", 18, true, nullptr), 1);
    EXPECT_EQ(avatars->Request("f1", "3", 18, false, nullptr), 0);
    EXPECT_EQ(ListFiles(mData + "/cache"), "./avatars.json\n./avatars/f1\n");
}

TEST_F(DownloadCacheTest, DownloadsDroppedByAResetAreFreedAndForgotten) {
    AssetCache& cache = Assets();
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    EXPECT_EQ(cache.Request("tl5.png", "1", 5, true, &CountCallback, 0), 0);
    cache.ReloadIndex();  // forgets both downloads while they are in flight
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    // The cache has lost its record of the first download, so this is a new request and does not
    // join the one still running in the manager.
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    HttpMgr::Instance()->Reset();
    // Two forgotten requests and the new one make three: being forgotten by the cache does not
    // take away a request's callback, and the reset ends them all.
    EXPECT_EQ(gCallbacks, 3);
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    EXPECT_EQ(cache.GetCachedCount(), 0u);
    // Not even an index is written, since no download was stored.
    EXPECT_EQ(ListFiles(mData + "/cache"), "");
}

// Requests keep the listener's server text: a new base set while downloads are under way must not
// free the text they point to.
TEST_F(DownloadCacheTest, ANewServerKeepsTheTextOfRequestsUnderWay) {
    AssetCache& cache = Assets();
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    // The 200 extra characters make it unlikely that the new text fits into storage sized for the
    // old one, so a request that kept a stale pointer would show up.
    const std::string moved = mServer->Base() + std::string(200, 'x');
    cache.SetServer(moved.c_str());
    const ConnectionSlot* busy = nullptr;
    for (int32_t i = 0; i < HttpMgr::kSlotCount; ++i)
        if (HttpMgr::Instance()->GetSlots()[i].IsBusy()) busy = &HttpMgr::Instance()->GetSlots()[i];
    ASSERT_NE(busy, nullptr);
    // The running request reads the new text although it started under the old one, because it
    // refers to the listener's text and holds no copy.
    EXPECT_STREQ(busy->mpRequest->GetServer(), moved.c_str());
    EXPECT_EQ(HttpMgr::Instance()->SuspendServer("http://elsewhere.example"), 1);
    cache.SetServer(mServer->Base().c_str());
    ASSERT_TRUE(Settle(cache));  // the URL was built at the start: the download still lands
    EXPECT_EQ(ReadFileBytes(CachePath("players/p1.png")), mPlayer);
}

// An answer that cannot be kept whole (its stream cannot grow) is a failed transfer, tried again,
// and never a short file stored as current.
TEST_F(DownloadCacheTest, AnAnswerThatCannotBeKeptWholeIsAFailedTransfer) {
    AssetCache& cache = Assets();
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    // With a single request made, there is one busy slot at most, and its request is the one whose
    // stream is replaced below.
    HttpRequest* request = nullptr;
    for (int32_t i = 0; i < HttpMgr::kSlotCount; ++i)
        if (HttpMgr::Instance()->GetSlots()[i].IsBusy()) request = HttpMgr::Instance()->GetSlots()[i].mpRequest;
    ASSERT_NE(request, nullptr);
    // The stream's block comes from an allocator that refuses to grow it.
    QZTest::RecordingAllocator refusing;
    refusing.RefuseAfter(2);
    uint8_t byte = 0;
    // The stream now holds a one-byte block, and taking in the 70000-byte answer means growing it,
    // which the allocator refuses.
    ASSERT_TRUE(request->GetResponseStream()->SetData(&byte, 1, false, false, &refusing));
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(gCallbacks, 1);
    // The same path twice is the failed transfer and its repeat. The caller sees one callback,
    // since the failed attempt in between is not reported.
    EXPECT_EQ(mServer->Paths(), (std::vector<std::string>{"/players/p1.png", "/players/p1.png"}));
    EXPECT_EQ(ReadFileBytes(CachePath("players/p1.png")), mPlayer);
    // The block taken from this allocator has been given back, which must happen before the
    // allocator goes out of scope.
    EXPECT_EQ(refusing.mnLive, 0);
}

// A picture above the cache's limit fails like a dropped connection (tried again) and stores
// nothing; the limit comes from a setting. The manager's own, larger limit does not let it pass.
TEST_F(DownloadCacheTest, PicturesAboveTheLimitAreNotStored) {
    AssetCache& cache = Assets();
    EXPECT_EQ(cache.GetMaxAnswerBytes(), DownloadCache::kDefaultMaxAnswerBytes);
    QZMCore::Properties settings;
    // A negative limit is refused and reported by the return value, so callers can tell a bad
    // setting from an applied one.
    settings.SetString(DownloadCache::kMaxAnswerSetting, "-1");
    EXPECT_FALSE(cache.LoadAnswerLimit(settings));
    // The limit is 69999, one byte below the size of p1.png, while the 513 bytes of tl5.png pass.
    settings.SetString(DownloadCache::kMaxAnswerSetting, std::to_string(mPlayer.size() - 1).c_str());
    ASSERT_TRUE(cache.LoadAnswerLimit(settings));
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    EXPECT_EQ(cache.Request("tl5.png", "1", 5, true, &CountCallback, 0), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(gCallbacks, 2);
    EXPECT_EQ(cache.FindCached("p1.png"), nullptr);
    EXPECT_EQ(access(CachePath("players/p1.png").c_str(), F_OK), -1);
    EXPECT_EQ(ReadFileBytes(CachePath("teamlogos/tl5.png")), mLogo);
    size_t tries = 0;
    // The comparison adds 1 for a match and 0 otherwise. The count must equal kAttempts, as an
    // answer that is too large uses up every attempt before the one callback for p1.png.
    for (const std::string& path : mServer->Paths()) tries += path == "/players/p1.png";
    EXPECT_EQ(tries, size_t(DownloadCache::kAttempts));

    // With the limit at exactly 70000 the same picture passes, so the limit itself is still
    // allowed and only larger answers fail.
    cache.SetMaxAnswerBytes(int32_t(mPlayer.size()));
    EXPECT_EQ(cache.Request("p1.png", "1", 4, true, &CountCallback, 0), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(ReadFileBytes(CachePath("players/p1.png")), mPlayer);
}

}  // namespace
