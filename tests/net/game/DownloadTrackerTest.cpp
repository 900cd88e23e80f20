// The download tracker: batch counting and percentages with completions made by hand, then whole
// batches of assets and URLs against python3's http.server on 127.0.0.1.
#include "net/game/DownloadTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "net/game/DownloadCache.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "tests/net/game/GameSessionStub.h"
#include "tests/net/game/StaticFileServer.h"

namespace {

// The hook installed by SetUp reads this on each call, so a test can go offline midway; SetUp sets
// it back to true for the next test.
bool gOnline = true;

// Gives each test its own caches folder and takes down the shared instances afterwards, so that no
// pending entry, state or index passes from one test to the next.
class DownloadTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "data").c_str()));
        GameServices::SetFreeSpaceQuery([]() -> uint64_t { return 0; });
        gOnline = true;
        AppGlueHooks hooks;
        hooks.mpIsNetworkAvailable = [] { return gOnline; };
        AppSetGlueHooks(&hooks);
        // No HttpMgr is created here: only Serve does that, and a test that finishes its downloads
        // by hand must not call it.
        mTracker = DownloadTracker::Instance();
    }
    void TearDown() override {
        // Reset hands its cancelled requests to their listeners, so it has to run while the
        // tracker, the cache and the queue still exist. Tests that never called Serve have no
        // manager.
        if (HttpMgr::Instance()) HttpMgr::Instance()->Reset();
        DownloadTracker::Destroy();
        AssetCache::Destroy();
        ServerRequestManager::Destroy();
        HttpMgr::Destroy();
        GameServices::SetFreeSpaceQuery(nullptr);
        AppSetGlueHooks(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
    }

    // Serves `files` (path under the served folder -> content) and points the cache and the
    // game-server queue at the server.
    void Serve(const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string www = mDir / "www";
        for (const auto& [path, content] : files) {
            QZTest::RunShell("mkdir -p \"$(dirname '" + www + "/" + path + "')\"");
            QZTest::WriteFileText(www + "/" + path, content);
        }
        // Also covers an empty list, for which the loop has made no folder to serve.
        QZTest::RunShell("mkdir -p '" + www + "'");
        mServer = std::make_unique<QZTest::StaticFileServer>(www, mDir);
        ASSERT_NE(mServer->Port(), 0);
        // The manager has to exist before a test requests anything, so Serve comes first in every
        // test that uses the network.
        ASSERT_NE(HttpMgr::Create(), nullptr);
        AssetCache::Instance()->SetServer(mServer->Base().c_str());
        AssetCache::Instance()->SetIndexFile("cache.json");
        ServerRequestManager::Instance()->SetServer(mServer->Base().c_str());
    }
    // Polls like the frame loop until nothing is pending, noting every percentage on the way.
    bool Run(std::vector<int32_t>& percents) {
        // A download that never ends fails the test after 20 seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mTracker->GetPendingCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HttpMgr::Poll();
            percents.push_back(mTracker->GetProgressPercent());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Taken even if nothing was pending on entry, so callers can use percents.back() after a
        // successful run.
        percents.push_back(mTracker->GetProgressPercent());
        return true;
    }
    // Completes a tracked asset download as the cache would.
    static void Finish(const char* path, int32_t status, const AssetRequest* record = nullptr) {
        // The request lives on the stack and ends with this call. The record travels as an integer
        // in the last argument, null unless the caller gives one.
        HttpRequest request(HttpRequest::kKindGet, path, nullptr, 1000001, nullptr, 2, false, 0, false, nullptr,
                            reinterpret_cast<uintptr_t>(record));
        // The status has to be in place before OnAssetDone, which judges the download by it.
        HttpRequestTestAccess::Finish(&request, status);
        DownloadTracker::OnAssetDone(&request);
    }

    QZTest::TempDir mDir;
    DownloadTracker* mTracker = nullptr;
    // Declared after mDir and so destroyed before it: the server is gone before the folder it
    // serves.
    std::unique_ptr<QZTest::StaticFileServer> mServer;
};

TEST_F(DownloadTrackerTest, PercentCountsTheBatchAndNeverFalls) {
    // No manager: the cache starts nothing, so the downloads stay pending until finished here.
    EXPECT_EQ(mTracker->GetProgressPercent(), 0);
    EXPECT_FALSE(mTracker->IsActive());
    for (const char* name : {"p1.png", "p2.png", "p3.png", "p4.png"}) mTracker->RequestAssetVersion(name, "1");
    EXPECT_EQ(mTracker->GetTotal(), 4);
    EXPECT_EQ(mTracker->GetProgressPercent(), 0);
    EXPECT_TRUE(mTracker->IsActive());
    // The tracker matches by server path, not by the requested name: p1.png is pending as
    // /players/p1.png. One of four done gives 25.
    Finish("/players/p1.png", 200);
    EXPECT_EQ(mTracker->GetProgressPercent(), 25);
    Finish("/players/p2.png", 200);
    Finish("/players/unknown.png", 200);  // not pending: nothing
    EXPECT_EQ(mTracker->GetProgressPercent(), 50);
    mTracker->RequestAsset("p5.png", 1);  // 3 of 5 pending: 40
    // Two of five done would be 40, but the 50 already reported stays.
    EXPECT_EQ(mTracker->GetProgressPercent(), 50);
    mTracker->RestartProgress();
    // The restart takes what is still pending, p3, p4 and p5, as the new total and forgets the two
    // finished ones.
    EXPECT_EQ(mTracker->GetTotal(), 3);
    Finish("/players/p3.png", 200);
    Finish("/players/p4.png", 200);
    Finish("/players/p5.png", 200);
    EXPECT_EQ(mTracker->GetProgressPercent(), 100);
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNormal);
    EXPECT_FALSE(mTracker->IsBatchComplete());  // an asset batch ends at 100 percent

    // Entries left over from before ClearBatch never push the percentage below 0.
    mTracker->Reset();
    for (const char* name : {"p1.png", "p2.png", "p3.png"}) mTracker->RequestAsset(name, 1);
    mTracker->ClearBatch();
    mTracker->RequestAssetVersion("p6.png", "1");
    // Four downloads are pending, more than the new batch counts, so a plain share of finished
    // ones would be negative.
    EXPECT_EQ(mTracker->GetProgressPercent(), 0);

    // A failure without network drops the entry and reports it.
    gOnline = false;
    Finish("/players/p6.png", 500);
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNetworkError);
    // Only p6.png went; the three entries from before ClearBatch are still there.
    EXPECT_EQ(mTracker->GetPendingCount(), 3u);
}

TEST_F(DownloadTrackerTest, BatchesWithNothingToDownload) {
    // A name without asset type, or one the cache would never fetch: state 2 and complete.
    for (const char* name : {"d1.png", "p/../x.png"}) {
        // Each of the two request methods has to refuse the name by itself, so the state left by
        // the other is cleared first.
        mTracker->Reset();
        mTracker->RequestAssetVersion(name, "1");
        EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateGameError) << name;
        EXPECT_TRUE(mTracker->IsActive()) << name;
        mTracker->Reset();
        mTracker->RequestAsset(name, 1);
        EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateGameError) << name;
        EXPECT_TRUE(mTracker->IsActive()) << name;
    }
    // The refused names never reached the cache.
    EXPECT_EQ(AssetCache::Instance()->GetPendingCount(), 0u);

    // Only current assets: the complete flag without a batch; the progress restart of the update
    // screen then finds the batch complete, at 100 percent.
    QZTest::RunShell("mkdir -p '" + mDir / "data/cache" + "'");
    // The index lists p1.png at version 2, so requests for version 2 and for the older 1 both find
    // it current. The image itself is not written: the entry alone decides.
    QZTest::WriteFileText(mDir / "data/cache/cache.json", "{\"files\":[{\"n\":\"p1.png\",\"v\":\"2\",\"t\":0}]}");
    AssetCache::Instance()->SetIndexFile("cache.json");
    mTracker->Reset();
    mTracker->RequestAsset("p1.png", 2);
    mTracker->RequestAssetVersion("p1.png", "1");
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNormal);
    EXPECT_FALSE(mTracker->IsBatchComplete());
    EXPECT_TRUE(mTracker->IsActive());
    EXPECT_EQ(mTracker->GetProgressPercent(), 0);
    mTracker->RestartProgress();
    EXPECT_TRUE(mTracker->IsBatchComplete());
    EXPECT_EQ(mTracker->GetProgressPercent(), 100);
}

TEST_F(DownloadTrackerTest, AssetBatchRisesToFullAndStoresEveryFile) {
    Serve({{"players/p1.png", std::string(90000, 'a')},
           {"players/p2.png", "two"},
           {"teamlogos/tl3.png", std::string(3000, 'c')},
           {"tickets/tk4.png", "four"}});
    // The start of the name picks the folder: p for players, tl for teamlogos, tk for tickets. One
    // letter would not tell the last two apart.
    for (const char* name : {"p1.png", "p2.png", "tl3.png", "tk4.png"}) mTracker->RequestAssetVersion(name, "7");
    EXPECT_EQ(mTracker->GetProgressPercent(), 0);
    std::vector<int32_t> percents;
    ASSERT_TRUE(Run(percents));
    // Neighbours may be equal, since many polls finish nothing: 0, 0, 25, 25, 50 passes.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNormal);
    EXPECT_EQ(QZTest::ReadFileBytes(mDir / "data/cache/players/p1.png").size(), 90000u);
    EXPECT_EQ(QZTest::ReadFileBytes(mDir / "data/cache/tickets/tk4.png").size(), 4u);
    EXPECT_EQ(AssetCache::Instance()->GetCachedCount(), 4u);
}

TEST_F(DownloadTrackerTest, AFailedAssetIsRetriedOnceThenReported) {
    Serve({{"players/p1.png", "one"}});
    mTracker->RequestAssetVersion("p1.png", "1");
    mTracker->RequestAssetVersion("p404.png", "1");
    std::vector<int32_t> percents;
    ASSERT_TRUE(Run(percents));
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNetworkError);
    // A download given up counts as finished, so the percentage still reaches 100 and only the
    // state tells of the failure.
    EXPECT_EQ(percents.back(), 100);
    std::vector<std::string> paths = mServer->Paths();
    // The requests may reach the server in any order, so the paths are sorted before comparing.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/players/p1.png", "/players/p404.png", "/players/p404.png"}));
    // The retry takes an id of its own: two first attempts and one retry use 1000001 to 1000003.
    EXPECT_EQ(AssetCache::Instance()->GetLastRequestId(), 1000003);
}

TEST_F(DownloadTrackerTest, UrlBatchCompletesWhateverTheStatus) {
    Serve({{"tq/list", "{}"}});
    mTracker->RequestUrl("/tq/list", 41, 1, false);
    // This path is not served, yet its error answer counts towards the batch and reaches the
    // response queue like the other.
    mTracker->RequestUrl("/tq/missing", 42, 1, false);
    EXPECT_FALSE(mTracker->IsBatchComplete());
    std::vector<int32_t> percents;
    ASSERT_TRUE(Run(percents));
    EXPECT_TRUE(mTracker->IsBatchComplete());
    EXPECT_EQ(percents.back(), 100);
    int answers = 0;
    // PopResponse passes ownership to the caller and returns null once the queue is empty.
    while (HttpRequest* r = ServerRequestManager::Instance()->PopResponse()) {
        ++answers;
        delete r;
    }
    EXPECT_EQ(answers, 2);
    mTracker->ClearBatch();
    EXPECT_FALSE(mTracker->IsBatchComplete());
}

TEST_F(DownloadTrackerTest, DownloadsDroppedByAResetNeitherRetryNorFail) {
    Serve({{"players/p1.png", "one"}});
    mTracker->RequestAssetVersion("p1.png", "1");
    mTracker->RequestUrl("/tq/list", 41, 1, false);
    // Nothing has been polled yet, so both requests are still unanswered. The reset completes them
    // as cancelled before it returns, and the checks below need no polling.
    HttpMgr::Instance()->Reset();
    EXPECT_EQ(mTracker->GetPendingCount(), 0u);
    EXPECT_EQ(mTracker->GetState(), DownloadTracker::kStateNormal);
    EXPECT_EQ(AssetCache::Instance()->GetPendingCount(), 0u);
    // The cancelled URL request belongs to whoever pops it; deleting null does nothing if none was
    // queued.
    delete ServerRequestManager::Instance()->PopResponse();
}

}  // namespace
