// The store answers, the image versions, reward bundles and the daily reward answers: fixtures
// holding the protocol's values checked as golden dumps, the readers' edge cases, images landing in
// the asset cache from python3's http.server, and the store answer from the fake game server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "game/GameRequests.h"
#include "game/ResponseParser.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameAnswer.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/game/support/SessionServerTest.h"
#include "tests/net/game/StaticFileServer.h"

namespace {

using QZTest::GameAnswer;
using QZTest::GameFixture;

// Gives the tests short access to the store and the golden check. Store() dereferences whatever
// the game data holds, so the fixture's data must be set up before it is called.
class StoreRewardAnswersTest : public GameFixture {
protected:
    StoreData& Store() { return *Data().GetStore(); }
    // The golden text is the state dump followed by the events recorded in mUi and mGlue.
    // Everything the test did beforehand counts towards it, so adding or moving a parse before
    // this call can change the expected file.
    void ExpectGoldenState(const char* name) {
        QZTest::ExpectGolden(name, QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));
    }
};

TEST_F(StoreRewardAnswersTest, StoreAnswerMatchesGolden) {
    Store().AddRouletteTicket(std::make_unique<StoreCatalogItem>());  // cleared by the full answer
    const GameAnswer answer = GameAnswer::Fixture("store.json");
    // An ASSERT, because the next statement dereferences the result of FindPack: a failed read has
    // to end the test before that.
    ASSERT_TRUE(ResponseParser::ParseStore(answer.Root()));
    const StorePack& big = *Store().FindPack(1202);
    EXPECT_EQ(big.GetContentValueC(9), 10);  // twelve triplets fill ten slots
    // Slots run from 0 to 9, so index 10 lies just past the end and reads as -1, the same value as
    // a slot that holds nothing.
    EXPECT_EQ(big.GetContentValueC(10), -1);
    EXPECT_TRUE(Store().GetRouletteTicketList().empty());
    ExpectGoldenState("store_answer.txt");
}

TEST_F(StoreRewardAnswersTest, TheFullStoreAnswerNeedsItsPacks) {
    // The edit closes "eqdata" as an empty array and lets the old elements follow under "unread".
    // The JSON stays well formed, and the packs are present but empty, which the reader accepts.
    const GameAnswer emptyPacks(GameAnswer::EditedFixture("store.json", "\"eqdata\":[", "\"eqdata\":[],\"unread\":["));
    ASSERT_TRUE(ResponseParser::ParseStore(emptyPacks.Root()));
    EXPECT_TRUE(Store().GetPackList().empty());

    // Renaming the key takes the packs away altogether. The full answer is then refused, in
    // contrast to the empty array above.
    const GameAnswer withoutPacks(GameAnswer::EditedFixture("store.json", ",\n \"eqdata\":", ",\n \"other\":"));
    EXPECT_FALSE(ResponseParser::ParseStore(withoutPacks.Root()));
    // The other lists are read all the same.
    EXPECT_EQ(Store().GetCategories().size(), 2u);
    EXPECT_EQ(Store().GetTransferList(0).size(), 2u);
    EXPECT_EQ(Store().GetMatchCreditList().size(), 2u);
    EXPECT_EQ(Store().GetEquipmentList(0).size(), 1u);
    EXPECT_EQ(Store().GetTacticList(0).size(), 1u);
    // The refresh interval is taken from the refused answer as well, so a false result does not
    // mean that the store was left as it was.
    EXPECT_EQ(Store().GetRefreshInterval(), 600);
}

TEST_F(StoreRewardAnswersTest, OneListAnswers) {
    const std::string credit = R"({"id":1,"name":"c","picture":"p","pictureversion":1,"premiumCoins":1,"coins":2,"quantity":3,)"
                               R"("promo":false,"locked":false,"description":"d"})";
    const std::string noLock = R"({"id":2,"name":"c","picture":"p","pictureversion":1,"premiumCoins":1,"coins":2,"quantity":3,)"
                               R"("promo":false,"description":"d"})";
    // Wraps a list in the ServerResponse envelope under the given key. The list is pasted in as
    // raw JSON text, so callers bring their own brackets and quotes.
    auto answer = [](const std::string& key, const std::string& list) {
        return GameAnswer(R"({"ServerResponse":{")" + key + R"(":)" + list + "}}");
    };
    // A match-credit item without "locked" ends the list with the items before it.
    EXPECT_FALSE(ResponseParser::ParseMatchCreditItems(answer("MatchCreditList", "[" + credit + "," + noLock + "," + credit + "]").Root()));
    // Of the three items the second lacks "locked". The first stays, and the third, complete as it
    // is, is not reached, so the count is 1. ASSERT guards the index on the next line.
    ASSERT_EQ(Store().GetMatchCreditList().size(), 1u);
    EXPECT_EQ(Store().GetMatchCreditList()[0]->mCatalogueId, 1);
    EXPECT_TRUE(ResponseParser::ParseRouletteTicketItems(answer("RouletteTicketsList", "[" + credit + "]").Root()));
    EXPECT_NE(Store().FindRouletteTicket(1), nullptr);

    // Transfers: list 1 from 48; "levelType" is required, the catalogue keys are not.
    EXPECT_TRUE(ResponseParser::ParseTransferItems(answer("data", R"([{"id":"7","name":"t","levelType":4}])").Root(), 1));
    // The first item has nothing but "levelType" and is kept; the second has an id but no
    // "levelType" and fails the read. List 0 is left with one item.
    EXPECT_FALSE(ResponseParser::ParseTransferItems(answer("data", R"([{"levelType":2},{"id":"8"}])").Root(), 0));
    EXPECT_EQ(Store().GetTransferList(0).size(), 1u);
    // Level type 4 was read into list 1. Finding it after a read of list 0 shows that filling one
    // list leaves the other alone.
    EXPECT_NE(Store().FindTransferItemByLevelType(4), nullptr);
    // Without its array a transfer answer succeeds and empties the list, so the item from the read
    // before is gone. Packs and promotions below treat a missing array differently.
    EXPECT_TRUE(ResponseParser::ParseTransferItems(GameAnswer(R"({"ServerResponse":{}})").Root(), 0));
    EXPECT_TRUE(Store().GetTransferList(0).empty());

    EXPECT_FALSE(ResponseParser::ParseCategories(answer("categoryList", R"([{"id":1,"name":"n"}])").Root()));
    EXPECT_TRUE(Store().GetCategories().empty());

    // Packs need their array; the content's elements are triplets.
    EXPECT_FALSE(ResponseParser::ParsePacks(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // Slot 0 gets 1 and 2, and its missing third value reads as -1. Slot 1 takes 3, 4 and 5 and
    // ignores the 6. The bare 7 is no array, so slot 2 stays at -1, yet the pack is accepted.
    EXPECT_TRUE(ResponseParser::ParsePacks(answer("data", R"([{"id":"5","name":"p","content":[[1,2],[3,4,5,6],7]}])").Root()));
    const StorePack& pack = *Store().FindPack(5);
    EXPECT_EQ(std::vector<int32_t>({pack.GetContentValueA(0), pack.GetContentValueB(0), pack.GetContentValueC(0)}),
              std::vector<int32_t>({1, 2, -1}));
    EXPECT_EQ(pack.GetContentValueC(1), 5);
    EXPECT_EQ(pack.GetContentValueA(2), -1);
    // A pack without "content" is refused, although odd elements inside the content were tolerated
    // above.
    EXPECT_FALSE(ResponseParser::ParsePacks(answer("data", R"([{"id":"6","name":"p"}])").Root()));

    // The equipment page answer restarts the countdown; "refresh" is required.
    EXPECT_FALSE(ResponseParser::ParseStoreEquipment(GameAnswer(R"({"ServerResponse":{"eqlst":[]}})").Root()));
    // The equipment list may be missing here: "refresh" by itself is enough, and its 120 becomes
    // the new interval.
    EXPECT_TRUE(ResponseParser::ParseStoreEquipment(GameAnswer(R"({"ServerResponse":{"refresh":120}})").Root()));
    EXPECT_EQ(Store().GetRefreshInterval(), 120);
}

TEST_F(StoreRewardAnswersTest, PromotionsOfOneIdLeaveTheLater) {
    const GameAnswer answer = GameAnswer::Fixture("promos.json");
    ASSERT_TRUE(ResponseParser::ParsePromos(answer.Root()));
    // The count has to be right before FindPromo is dereferenced. Entries that share an id
    // collapse into one, and the name below shows that the later entry won.
    ASSERT_EQ(Store().GetPromos().size(), 2u);
    const StorePromo& promo = *Store().FindPromo("pr1");
    EXPECT_STREQ(promo.GetName(), "Weekend sale again");
    EXPECT_TRUE(promo.HasScreen("Store"));
    EXPECT_FALSE(promo.HasScreen("Home"));
    EXPECT_EQ(promo.GetExpires(), 7200);
    EXPECT_TRUE(ResponseParser::ParsePromos(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // A promotions answer without "data" succeeds and keeps the two promotions already held,
    // whereas the transfer list is emptied in the same situation.
    EXPECT_EQ(Store().GetPromos().size(), 2u);
    EXPECT_FALSE(ResponseParser::ParsePromos(GameAnswer(R"({"ServerResponse":{"data":[{"id":"x","type":"t","screen":"s"}]}})").Root()));
}

TEST_F(StoreRewardAnswersTest, BundleCases) {
    // The numbers are what the bundle must report after the read. The events are the complete list
    // of glue calls, so an unexpected extra call fails the case too.
    struct Case {
        const char* json;
        int32_t items;
        int32_t lastKind;
        int32_t premium;
        std::vector<std::string> events;
    };
    // Amounts of zero or less add no item: -5 gold coins with 3 match credits count as one. The
    // two tickets also count as one item, since they are held together as a single kind.
    const Case cases[] = {
        {R"({"premiumCoins":0})", 0, RewardBundle::kNone, 0, {}},
        {R"({"premiumCoins":50})", 1, RewardBundle::kPremiumCoins, 50, {"AppTrackEvent(40012,14,50,15,Pack recived)"}},
        {R"({"tickets":[{"id":"a","type":1,"fs":0},{"id":"b","type":2,"fs":1}]})", 1, RewardBundle::kTickets, 0, {}},
        {R"({"goldCoins":-5,"matchCredits":3})", 1, RewardBundle::kMatchCredits, 0, {}},
    };
    for (const Case& c : cases) {
        // The recorder keeps its calls across the loop. Without this, the tracking event of the
        // second case would still be there when the third expects none.
        mGlue.mCalls.clear();
        RewardBundle bundle;
        bundle.AddPremiumCoins(7);  // cleared by the read
        // The bundle's fields sit at the root of the JSON here, with no ServerResponse envelope
        // around them.
        ASSERT_TRUE(ResponseParser::ReadRewardBundle(GameAnswer(c.json).Root(), &bundle)) << c.json;
        EXPECT_EQ(bundle.GetItemCount(), c.items) << c.json;
        EXPECT_EQ(bundle.GetLastKind(), c.lastKind) << c.json;
        EXPECT_EQ(bundle.GetPremiumCoins(), c.premium) << c.json;
        EXPECT_EQ(mGlue.mCalls, c.events) << c.json;
    }
    EXPECT_FALSE(ResponseParser::ReadRewardBundle(nullptr, nullptr));
}

TEST_F(StoreRewardAnswersTest, BundleAnswerMatchesGoldenAndCollects) {
    const GameAnswer answer = GameAnswer::Fixture("bundles.json");
    // The second argument chooses the list that receives the bundles. List 1 is filled and list 0
    // stays empty, as the counts below show.
    ASSERT_TRUE(ResponseParser::ParseRewardBundles(answer.Root(), 1));
    EXPECT_EQ(Data().pendingRewardScreens, 2);
    ASSERT_EQ(Data().GetRewardBundleCount(1), 2u);
    EXPECT_EQ(Data().GetRewardBundleCount(0), 0u);
    // The second bundle's item without "id" is dropped; the bundle keeps its other items.
    EXPECT_EQ(Data().GetRewardBundleCount(1), 2u);
    ExpectGoldenState("reward_bundles.txt");

    // Collecting hands the items over; without a roulette the tickets are freed.
    Data().GetTraining()->SetTrainingPool(10);
    // Popping hands the bundle over to the caller, so it can still be examined after it has left
    // the list.
    std::unique_ptr<RewardBundle> first = Data().PopRewardBundle(1);
    // Read before Collect so that it can be compared afterwards: collecting empties the items but
    // has to leave the last kind in place.
    const int32_t lastKind = first->GetLastKind();
    EXPECT_EQ(lastKind, RewardBundle::kPremiumCoins);
    first->Collect();
    EXPECT_NE(Data().GetMyTeam()->FindPlayerById("b1"), nullptr);
    EXPECT_NE(Data().FindTacticCard("inv-950"), nullptr);
    EXPECT_EQ(Data().premiumCoins, 0);  // totals are the collecting screen's
    EXPECT_EQ(first->GetItemCount(), 0);
    EXPECT_EQ(first->GetLastKind(), lastKind);  // for the screen that shows what was collected
    std::unique_ptr<RewardBundle> second = Data().PopRewardBundle(1);
    EXPECT_EQ(second->GetTickets().size(), 2u);
    EXPECT_EQ(second->GetEquipment().size(), 1u);
    second->Collect();
    // The pool was set to 10 before either bundle was collected, so the bundles together brought
    // 15.
    EXPECT_EQ(Data().GetTraining()->GetTrainingPool(), 25);
    ASSERT_EQ(Data().GetMyTeam()->GetEquipmentInventory().size(), 1u);
    EXPECT_EQ(Data().GetMyTeam()->GetEquipmentInventory()[0]->mId, 61);
    EXPECT_TRUE(second->GetTickets().empty());

    // With a roulette the tickets join it.
    Data().SetRoulette(std::make_unique<RouletteData>());
    // The same answer is read again, now into list 0. The bundles popped above were consumed, so
    // the roulette case needs fresh ones.
    ASSERT_TRUE(ResponseParser::ParseRewardBundles(answer.Root(), 0));
    // The first bundle is destroyed without being collected, so the two tickets counted below come
    // from the second.
    Data().PopRewardBundle(0).reset();
    Data().PopRewardBundle(0)->Collect();
    EXPECT_EQ(Data().GetRoulette()->GetTickets().size(), 2u);
    // An envelope without bundles is a valid answer; a root without ServerResponse is not.
    EXPECT_TRUE(ResponseParser::ParseRewardBundles(GameAnswer(R"({"ServerResponse":{}})").Root(), 0));
    EXPECT_FALSE(ResponseParser::ParseRewardBundles(GameAnswer("{}").Root(), 0));
}

TEST_F(StoreRewardAnswersTest, DailyRewardAndClaimMatchGolden) {
    const GameAnswer list = GameAnswer::Fixture("daily_rewards.json");
    ASSERT_TRUE(ResponseParser::ParseDailyRewards(list.Root()));
    const GameAnswer claim = GameAnswer::Fixture("reward_claim.json");
    ASSERT_TRUE(ResponseParser::ParseRewardClaim(claim.Root()));
    EXPECT_EQ(Data().GetDailyReward()->GetPremiumCoins(), 30);
    // rfind with position 0 matches at the start of the string and nowhere else, which makes it a
    // prefix test. Both reads above record into the same list, so the count of 2 covers the list
    // and the claim together.
    EXPECT_EQ(std::count_if(mGlue.mCalls.begin(), mGlue.mCalls.end(),
                            [](const std::string& c) { return c.rfind("AppTrackEvent(40012", 0) == 0; }),
              2);
    ExpectGoldenState("daily_reward_claim.txt");

    EXPECT_FALSE(ResponseParser::ParseDailyRewards(GameAnswer(GameAnswer::EditedFixture("daily_rewards.json", R"("amount":2,)", "")).Root()));
    // The read fails when "amount" is cut out, but one entry remains afterwards: entries are not
    // rolled back on failure.
    EXPECT_EQ(Data().GetDailyReward()->GetEntries().size(), 1u);
    EXPECT_FALSE(ResponseParser::ParseDailyRewards(GameAnswer(GameAnswer::EditedFixture("daily_rewards.json", R"("eligibleDailyReward":2,)", "")).Root()));
    EXPECT_FALSE(ResponseParser::ParseRewardClaim(GameAnswer(R"({"ServerResponse":{}})").Root()));
}

// Image versions through the download tracker into the asset cache, served by python3's
// http.server.
class ImageVersionsTest : public GameFixture {
protected:
    // The base fixture goes first. The caches folder then points into the temporary directory,
    // which is why stored images are later found under data/cache there.
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "data").c_str()));
        GameServices::SetFreeSpaceQuery([]() -> uint64_t { return 0; });
    }
    // HttpMgr is reset while the tracker and the cache still exist, and destroyed after them. The
    // null check is needed because the first test creates no manager. The folder and the query are
    // put back before the base fixture ends.
    void TearDown() override {
        if (HttpMgr::Instance()) HttpMgr::Instance()->Reset();
        DownloadTracker::Destroy();
        AssetCache::Destroy();
        ServerRequestManager::Destroy();
        HttpMgr::Destroy();
        GameServices::SetFreeSpaceQuery(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
        GameFixture::TearDown();
    }

    // As a member it exists before SetUp runs and is destroyed after TearDown, so the caches
    // folder is detached before the directory object goes away.
    QZTest::TempDir mDir;
};

TEST_F(ImageVersionsTest, OnlySafeNamesWithVersionsAreAskedOnce) {
    // No HTTP manager: the cache starts nothing, so what was asked stays pending.
    const GameAnswer answer(R"({"ServerResponse":{"images":[{"name":"p1.png","version":3},{"name":"p2.png"},
        {"name":"../x.png","version":1},{"name":"a/b.png","version":1},{"version":4},{"name":"p1.png","version":3},
        {"name":"tl3.png","version":"2"},{"name":"tl4.png","version":true},{"name":"tl5.png","version":2.0},7]}})");
    ASSERT_TRUE(ResponseParser::ParseImages(answer.Root()));
    // p1.png and tl5.png: a version that is no number asks for nothing.
    EXPECT_EQ(DownloadTracker::Instance()->GetPendingCount(), 2u);
    EXPECT_EQ(DownloadTracker::Instance()->GetState(), DownloadTracker::kStateNormal);
    // A missing envelope is an error, while an envelope without "images" is an answer that asks
    // for nothing.
    EXPECT_FALSE(ResponseParser::ParseImages(GameAnswer("{}").Root()));
    EXPECT_TRUE(ResponseParser::ParseImages(GameAnswer(R"({"ServerResponse":{}})").Root()));
}

TEST_F(ImageVersionsTest, ImagesLandInTheAssetCache) {
    const std::string www = mDir / "www";
    // The bodies cover what text handling would spoil: control bytes after 70000 characters, and
    // 5000 zero bytes, whose length has to be given explicitly because a literal would end at the
    // first zero.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"players/p1.png", std::string(70000, 'a') + "\x01\x02"},
        {"teamlogos/tl2.png", "logo"},
        {"tickets/tk3.png", std::string(5000, '\0')},
    };
    for (const auto& [path, content] : files) {
        QZTest::RunShell("mkdir -p \"$(dirname '" + www + "/" + path + "')\"");
        QZTest::WriteFileText(www + "/" + path, content);
    }
    QZTest::StaticFileServer server(www, mDir);
    ASSERT_NE(server.Port(), 0);
    // The manager has to exist before the answer is parsed; without one the requests just stay
    // pending, as in the test above.
    ASSERT_NE(HttpMgr::Create(), nullptr);
    AssetCache::Instance()->SetServer(server.Base().c_str());
    AssetCache::Instance()->SetIndexFile("cache.json");

    // The answer carries bare file names, and the folder follows from the prefix: p1.png is
    // fetched from players, tl2.png from teamlogos and tk3.png from tickets.
    const GameAnswer answer(R"({"ServerResponse":{"images":[{"name":"p1.png","version":5},{"name":"tl2.png","version":1},
        {"name":"tk3.png","version":2},{"name":"p1.png","version":5}]}})");
    ASSERT_TRUE(ResponseParser::ParseImages(answer.Root()));
    // Polling on this thread moves the downloads along. The deadline of 20 seconds keeps a stalled
    // server from hanging the test, and the ASSERT after the loop tells a timeout from completion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (DownloadTracker::Instance()->GetPendingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        HttpMgr::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(DownloadTracker::Instance()->GetPendingCount(), 0u);
    for (const auto& [path, content] : files) {
        const std::vector<uint8_t> stored = QZTest::ReadFileBytes(mDir / ("data/cache/" + path));
        // The string is built from the byte range, not from a C string, so zero bytes take part in
        // the comparison.
        EXPECT_EQ(std::string(stored.begin(), stored.end()), content) << path;
    }
    EXPECT_EQ(server.Paths().size(), 3u);  // the repeated name was asked once
}

// The store answer as the fake game server sends it.
class StoreServerTest : public QZTest::SessionServerTest {};

TEST_F(StoreServerTest, StoreAnswerFromTheServer) {
    // Maps the path that SendStoreLoad asks for to the fixture. The same store.json as in the
    // parser tests then arrives over a real request.
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/storeload": {"fixture": "store.json"}})");
    GameRequests::SendStoreLoad();
    HttpRequest* request = nullptr;
    // The lambda stores the popped response in request and stops the frames once it is not null.
    // The test then owns the response, hence the delete below.
    ASSERT_TRUE(FramesUntil([&] { return (request = ServerRequestManager::Instance()->PopResponse()) != nullptr; }));
    const GameAnswer answer(request->GetBody() ? request->GetBody() : "");
    delete request;
    ASSERT_FALSE(ResponseParser::CheckError(answer.Root(), nullptr));
    ASSERT_TRUE(ResponseParser::ParseStore(answer.Root()));
    StoreData& store = *GameData::GetInstance()->GetStore();
    EXPECT_EQ(store.GetPackList().size(), 2u);
    // The parser is given no time, so the countdown must start at the session's own clock.
    EXPECT_EQ(store.GetRefreshStart(), mpSession->mTotalElapsed);
    EXPECT_EQ(store.GetRefreshInterval(), 600);
}

}  // namespace
