// The platform-event sink as one table of kinds over a started session at the fake game server:
// the script calls, touches and requests each kind gives, with and without its data; the restart
// leaves nothing of the old game state; the friend merges; the sounds around an advertisement.

#include <gtest/gtest.h>

#include <AL/alc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/audio/SoundEngine.h"
#include "game/FriendsLeague.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/RequestBody.h"
#include "game/screens/PlatformEvents.h"
#include "game/screens/ScreensContext.h"
#include "net/game/DownloadCache.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

using Lines = std::vector<std::string>;

// The glue's product list and friend table as a test sets them.
class SinkGlue final : public IScreenGlue {
public:
    StoreProductListRef AppGetStoreItemList() override { return mpProducts; }
    int32_t AppGetStoreItemCount() override { return mpProducts ? int32_t(mpProducts->mProducts.size()) : 0; }
    SocialFriendTableRef AppGetSocialFriends() override { return mpFriends; }

    void SetFriends(std::vector<SocialFriendRecord> friends) {
        auto table = std::make_shared<SocialFriendTable>();
        for (auto& entry : friends) table->emplace(uint32_t(entry.mUserId.size()), std::move(entry));
        mpFriends = std::move(table);
    }

    StoreProductListRef mpProducts;
    SocialFriendTableRef mpFriends;
};

class PlatformEventsTest : public QZTest::SessionServerTest {
protected:
    void SetUp() override {
        SessionServerTest::SetUp();
        if (HasFatalFailure()) return;
        mContext.SetGlue(&mSinkGlue);
        ScreensContext::Install(&mContext);
        mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    }
    void TearDown() override {
        ScreensContext::Install(nullptr);
        GameServices::SetDiskOk(true);
        SessionServerTest::TearDown();
    }
    // The UI calls of one event, and the requests it sent (frames run until `requests` arrived):
    // method, path without the request key and the body.
    Lines Raise(PlatformEvent kind, const PlatformEventData& data = {}, size_t requests = 0) {
        mUi.mCalls.clear();
        const size_t before = mServer->Requests().size();
        GameOnPlatformEvent(kind, data);
        Lines lines = mUi.mCalls;
        EXPECT_TRUE(RequestsReach(before + requests));
        const auto sent = mServer->Requests();
        for (size_t i = before; i < sent.size(); ++i) {
            std::string path = sent[i].mPath;
            if (const size_t key = path.find("requestid="); key != std::string::npos) path.erase(key - 1);
            lines.push_back(sent[i].mMethod + " " + path + (sent[i].mBody.empty() ? "" : " " + sent[i].mBody));
        }
        return lines;
    }

    SinkGlue mSinkGlue;
    ScreensContext mContext;
};

TEST_F(PlatformEventsTest, EachKindAsATable) {
    struct Case {
        uint32_t kind;
        PlatformEventData data;
        Lines expected;
    };
    const PlatformPurchase purchase{"tx-1", "cmVjZWlwdA==", "57"};
    const Case cases[] = {
        {4, {}, {"OnPurchaseComplete()"}},
        {4, purchase,
         {"OnPurchaseComplete(57)",
          R"(POST /tq/games/zorbmarquee/premium {"transactionID":"tx-1","sellid":"57","receipt":"cmVjZWlwdA=="})"}},
        {10, {}, {"GET /tq/games/zorbmarquee/action/addfriend/nimbus/"}},
        {16, {}, {}},
        {16, std::string("news"), {"GET /tq/games/zorbmarquee/action/awardnimbusprize/nimbus/?type=news"}},
        {16, std::string("a&b"), {"GET /tq/games/zorbmarquee/action/awardnimbusprize/nimbus/?type=a%26b"}},
        {19, {}, {"NetworkError(izmv_client_server_full,true)"}},
        {20, {}, {"TouchEnded(0,0,-1,-1)"}},
        {22, {}, {"GameError(izmv_client_buy_cancelled,false)"}},
        {23, {}, {}},
        {3, {}, {"OnMTXSuccess()"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& expected = cases[i].expected;
        const size_t requests = size_t(std::count_if(expected.begin(), expected.end(), [](const std::string& line) {
            return line.starts_with("GET ") || line.starts_with("POST ");
        }));
        EXPECT_EQ(Raise(PlatformEvent(cases[i].kind), cases[i].data, requests), expected) << "case " << i;
    }
    // Kind 3 without a list sets the premium list's error flag.
    EXPECT_TRUE(mContext.GetPremiumList().mbError);

    // Kinds the table does not name, and 14 and 17, do nothing.
    const std::string server = AvatarCache::Instance()->GetServer();
    for (uint32_t kind : {0u, 1u, 2u, 5u, 6u, 7u, 9u, 14u, 17u, 21u, 24u, 1000u})
        EXPECT_EQ(Raise(PlatformEvent(kind), std::string("x")), Lines{}) << "kind " << kind;
    EXPECT_EQ(AvatarCache::Instance()->GetServer(), server);
    EXPECT_TRUE(GameServices::IsDiskOk());
    EXPECT_EQ(GameData::GetInstance()->GetFriendsLeague(), nullptr);
}

TEST_F(PlatformEventsTest, StoreListAvatarServerAndBlockingError) {
    auto products = std::make_shared<StoreProductList>();
    products->mProducts.resize(2);
    mSinkGlue.mpProducts = products;
    EXPECT_EQ(Raise(PlatformEvent::kStoreListReady), Lines{"OnMTXSuccess()"});
    EXPECT_FALSE(mContext.GetPremiumList().mbError);
    EXPECT_EQ(mContext.PremiumCount(), 2u);

    Raise(PlatformEvent::kAvatarServer, std::string("https://avatars.example:8443"));
    EXPECT_STREQ(AvatarCache::Instance()->GetServer(), "https://avatars.example:8443");

    // 18: the next frame goes to the abort screen, once.
    GameOnPlatformEvent(PlatformEvent::kBlockingError);
    EXPECT_FALSE(GameServices::IsDiskOk());
    mUi.mCalls.clear();
    mpSession->Update(10);
    mpSession->Update(10);
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "GotoAbortScreen()"), 1);
}

TEST_F(PlatformEventsTest, RestartLeavesNothingOfTheOldState) {
    GameData* old = GameData::GetInstance();
    old->level = 12;
    old->coins = 900;
    old->SetFriendsLeague(std::make_unique<FriendsLeague>());
    old->GetFriendsLeague()->AddOrMarkFriend("u7");
    EXPECT_EQ(Raise(PlatformEvent::kRestart), (Lines{"ImageCacheClear()", "RestartGame()"}));
    GameData* fresh = GameData::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->level, 0);
    EXPECT_EQ(fresh->coins, 0);
    EXPECT_EQ(fresh->GetFriendsLeague(), nullptr);
    EXPECT_EQ(GameServices::GetFriendsLeague(), nullptr);
}

// A session that ends ends its round. Ann's login, credit and staff request are held at the server
// while the game restarts for her sign-out and kim's login is answered; then hers are let go, each
// answered as a table row says (her login, an error, a cut connection, a 401). Nothing of them is
// applied or told: the game plays on kim's session, logged in once, and Ann's credit ended once,
// as not answered (its receipt stays pending), when her session ended.
TEST_F(PlatformEventsTest, ARestartEndsTheOldSessionsRound) {
    mpSession->SetFrameSteps(nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"her login", R"("fixture": "login.json", "login": "sid")"},
        {"an error", R"("status": 500)"},
        {"a cut connection", R"("drop": true)"},
        {"a 401", R"("body": "{\"ServerResponse\":{\"status\":401}}")"},
    };
    int round = 0;
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        const std::string hold = "ann" + std::to_string(++round);
        const std::string held = std::string("{") + answer + R"(, "hold": ")" + mServer->HoldFile(hold) + R"("})";
        mServer->SetRoutes(R"({"/tq/games/zorbmarquee/users?udid=dev&sid=ann*": )" + held +
                           R"(, "/tq/games/zorbmarquee/premium": )" + held +
                           R"(, "/tq/games/zorbmarquee/action/load/staff": )" + held + "}");
        // Ann is logged in, her login sent again (as a Retry does) with a credit and a screen's request.
        GameData* ann = GameData::GetInstance();
        ann->SetUserId("ann");
        ann->SetSessionKey("sk-ann");
        ann->SetLoggedIn(true);
        const size_t before = mServer->Requests().size();
        GameRequests::SendLogin("dev", "ann", "hw", "k-ann", "1.0", "token", "100", 1, false);
        GameRequests::SendStaff(false);
        RequestBody::Purchase purchase;
        purchase.mpTransactionId = "t-ann";
        purchase.mpSellId = "100";
        purchase.mpReceipt = "receipt";
        GameRequests::SendPurchase(RequestBody::WritePurchase(purchase));
        ASSERT_TRUE(RequestsReach(before + 3));

        mGlue.mCalls.clear();
        EXPECT_EQ(Raise(PlatformEvent::kRestart), (Lines{"ImageCacheClear()", "RestartGame()"}));
        EXPECT_EQ(std::count(mGlue.mCalls.begin(), mGlue.mCalls.end(), "AppHandleSystemEvent(0,8,t-ann)"), 1);
        mUi.mCalls.clear();
        mGlue.mCalls.clear();
        // Kim's login opens a session of hers; her own start data is refused here (404).
        mServer->SetRoutes(R"({"/tq/games/zorbmarquee/users?udid=dev&sid=kim*": {"fixture": "login.json", "login": "sid"},
                               "/tq/games/*": {"status": 404}})");
        GameRequests::SendLogin("dev", "kim", "hw", "k-kim", "1.0", "token", "100", 2, false);
        ASSERT_TRUE(FramesUntil([&] { return std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "LoginDone()") == 1; }));
        mServer->Release(hold);
        // Until nothing of Ann's could still come: no login, credit or staff request out.
        const HttpMgr& http = *HttpMgr::Instance();
        ASSERT_TRUE(FramesUntil([&] { return !http.IsPending(16, 1) && !http.IsPending(62, 1) && !http.IsPending(75, 1); }));
        for (int i = 0; i < 20; ++i) mpSession->Update(10);

        const GameData& data = *GameData::GetInstance();
        // Each login opens a session of its person's own ("gs-<sid>-<n>").
        EXPECT_TRUE(std::string(data.GetSessionKey()).starts_with("gs-kim-")) << data.GetSessionKey();
        EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "LoginDone()"), 1);
        // Only kim's own refusals are told.
        for (const std::string& call : mUi.mCalls) {
            if (call.find("Error") == std::string::npos && call.find("Disconnected") == std::string::npos) continue;
            EXPECT_NE(call.find("HTTP 404"), std::string::npos) << call;
        }
        for (const std::string& call : mGlue.mCalls) EXPECT_EQ(call.find("t-ann"), std::string::npos) << call;
        size_t logins = 0;
        for (const auto& request : mServer->Requests())
            if (request.mPath.starts_with("/tq/games/zorbmarquee/users")) ++logins;
        EXPECT_EQ(logins, size_t(2 * round));
        GameOnPlatformEvent(PlatformEvent::kRestart);
    }
}

// Who the game plays as changes without a restart (a login or a re-login sent once another person
// signed in): Ann's login, held at the server, is answered after kim's, and changes nothing; the
// game is on kim's session, logged in once.
TEST_F(PlatformEventsTest, ALoginAsAnotherPersonEndsTheEarlierPersonsRound) {
    mpSession->SetFrameSteps(nullptr);
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/users?udid=dev&sid=ann*": {"fixture": "login.json", "login": "sid", "hold": ")" +
                       mServer->HoldFile("ann") + R"("},
                           "/tq/games/zorbmarquee/users?udid=dev&sid=kim*": {"fixture": "login.json", "login": "sid"},
                           "/tq/games/*": {"status": 404}})");
    const size_t before = mServer->Requests().size();
    GameRequests::SendLogin("dev", "ann", "hw", "k-ann", "1.0", "token", "100", 1, false);
    ASSERT_TRUE(RequestsReach(before + 1));
    mUi.mCalls.clear();
    GameRequests::SendLogin("dev", "kim", "hw", "k-kim", "1.0", "token", "100", 2, false);
    ASSERT_TRUE(FramesUntil([&] { return std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "LoginDone()") == 1; }));
    mServer->Release("ann");
    ASSERT_TRUE(FramesUntil([&] { return !HttpMgr::Instance()->IsPending(16, 1); }));
    for (int i = 0; i < 20; ++i) mpSession->Update(10);
    EXPECT_TRUE(std::string(GameData::GetInstance()->GetSessionKey()).starts_with("gs-kim-"))
        << GameData::GetInstance()->GetSessionKey();
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "LoginDone()"), 1);
}

TEST_F(PlatformEventsTest, FriendMerges) {
    GameData& data = *GameData::GetInstance();
    mSinkGlue.SetFriends({{"u1", "/a/u1.png", 11, "Ann"}, {"u2", "/a/u2.png", 12, "Bob"}});
    // 15 creates the league, adds both with their names and avatars.
    EXPECT_EQ(Raise(PlatformEvent::kAvatarsReady), Lines{"OnPlayerDataReceived()"});
    FriendsLeague* league = data.GetFriendsLeague();
    ASSERT_NE(league, nullptr);
    EXPECT_EQ(GameServices::GetFriendsLeague(), league);
    ASSERT_EQ(league->GetFriendCount(), 2u);
    EXPECT_TRUE(league->NeedsRefresh());
    EXPECT_STREQ(league->FindFriend("u2")->GetName(), "Bob");
    EXPECT_STREQ(league->FindFriend("u2")->GetAvatarUrl(), "/a/u2.png");
    EXPECT_EQ(league->FindFriend("u2")->GetAvatarVersion(), 12);

    // 11 after u1 left the table: u1 goes, u2 stays as it was; a new friend u3 comes without details.
    league->SetNeedsRefresh(false);
    mSinkGlue.SetFriends({{"u2", "/b/u2.png", 99, "Robert"}, {"u3", "/a/u3.png", 13, "Cy"}});
    EXPECT_EQ(Raise(PlatformEvent::kFriendRemoved), Lines{"OnPlayerDataReceived()"});
    EXPECT_EQ(league->FindFriend("u1"), nullptr);
    ASSERT_NE(league->FindFriend("u3"), nullptr);
    EXPECT_STREQ(league->FindFriend("u3")->GetName(), "");
    EXPECT_STREQ(league->FindFriend("u2")->GetName(), "Bob");
    EXPECT_TRUE(league->NeedsRefresh());

    // No table: every friend goes.
    mSinkGlue.mpFriends = nullptr;
    Raise(PlatformEvent::kFriendRemoved);
    EXPECT_EQ(league->GetFriendCount(), 0u);
}

TEST_F(PlatformEventsTest, SoundsAroundAnAdvertisement) {
    SoundEngine* sound = mpSession->GetSoundEngine();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Raise(PlatformEvent::kInterstitialShown), Lines{});
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Raise(PlatformEvent::kInterstitialClosed), Lines{});
    EXPECT_NE(alcGetCurrentContext(), nullptr);

    // Without a sound engine both do nothing.
    mpSession->ReleaseGame();
    ASSERT_EQ(mpSession->GetSoundEngine(), nullptr);
    mUi.mCalls.clear();
    GameOnPlatformEvent(PlatformEvent::kInterstitialShown);
    GameOnPlatformEvent(PlatformEvent::kInterstitialClosed);
    EXPECT_EQ(mUi.mCalls, Lines{});
}

}  // namespace
