// The login, user, team, player, tactic-card and equipment answers: fixtures holding the
// protocol's values checked as golden dumps, the edge cases of each reader, the login and team
// answers taken from tools/fake_game_server.py, and hostile variants of every fixture.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/ResponseParser.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameAnswer.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

using QZTest::GameAnswer;
using QZTest::GameFixture;

// The readers under test write into the global game data, which the fixture owns and Data()
// returns. Tests therefore set up old state first and look at what the answer replaced, kept or
// removed.
class UserTeamAnswersTest : public GameFixture {
protected:
    // The dump joins the game state with the calls recorded by the UI and glue fakes, so a missing
    // or extra notification changes the result just as a wrong field does.
    void ExpectGoldenState(const char* name) {
        QZTest::ExpectGolden(name, QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));
    }
    // A friend of the friends league with a team and, when asked, both legs played.
    void AddFriend(const char* socialId, bool withLegs) {
        // The league is made on the first call only, so later calls add friends to the same one.
        if (!Data().GetFriendsLeague()) Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
        FriendRecord* record = Data().GetFriendsLeague()->AddOrMarkFriend(socialId);
        record->SetTeam(std::make_unique<TeamRecord>());
        if (!withLegs) return;
        auto home = std::make_unique<MatchScore>();
        home->SetGoals(1, 0);
        record->SetHomeResult(std::move(home));
        auto away = std::make_unique<MatchScore>();
        away->SetGoals(0, 0);
        record->SetAwayResult(std::move(away));
        // The status is derived from the results, so it is updated once both legs are in place.
        record->UpdateStatus();
    }
};

TEST_F(UserTeamAnswersTest, LoginAnswerMatchesGolden) {
    // One friend has both legs and the other has none, so the answer meets an existing result as
    // well as a missing one. The old away score of 0:0 differs from the 2 and -1 expected
    // afterwards.
    AddFriend("fb-1", true);
    AddFriend("fb-2", false);
    // A value set beforehand is the only way to see that a rating of -1 leaves the old one alone.
    Data().GetMyTeam()->SetRating(55);
    const GameAnswer answer = GameAnswer::Fixture("login.json");
    ASSERT_TRUE(ResponseParser::ParseAuth(answer.Root(), false));
    EXPECT_STREQ(Data().GetSessionKey(), "s3cr3t-session-key");
    EXPECT_EQ(Data().msToNextCredit, 90000);
    EXPECT_EQ(Data().GetMyTeam()->GetRating(), 55);  // "rating" -1 keeps it
    const MatchScore* away = Data().GetFriendsLeague()->FindFriend("fb-1")->GetAwayResult();
    EXPECT_EQ(away->GetGoalsScored(), 2);
    EXPECT_EQ(away->GetGoalsReceived(), -1);  // "am" without "gr"
    Data().GetFriendsLeague()->RebuildRanking();  // so that the dump lists the friends
    ExpectGoldenState("login_answer.txt");

    // The re-login (60) ignores the server messages.
    Data().ClearServerMessages();
    // The second argument marks a re-login. The messages of the first parse were cleared before
    // it, so a count of 0 proves that this parse added none.
    ASSERT_TRUE(ResponseParser::ParseAuth(answer.Root(), true));
    EXPECT_EQ(Data().GetServerMessageCount(), 0u);
}

TEST_F(UserTeamAnswersTest, ALoginReadOnlyInPartLeavesTheUserSignedOut) {
    const GameAnswer withoutUser = GameAnswer::Fixture("login_without_user.json");
    EXPECT_FALSE(ResponseParser::ParseAuth(withoutUser.Root(), false));
    // EditedFixture swaps one piece of the fixture's text, here removing a single member, so each
    // answer fails at a different depth of the reader.
    const GameAnswer brokenPopup(GameAnswer::EditedFixture("login.json", R"("pno":1,)", ""));
    EXPECT_FALSE(ResponseParser::ParseAuth(brokenPopup.Root(), false));
    const GameAnswer withoutCoins(GameAnswer::EditedFixture("login.json", R"("coins":1500,)", ""));
    EXPECT_FALSE(ResponseParser::ParseAuth(withoutCoins.Root(), false));
    // However far a reader got before it met the missing value, a failed login must leave neither
    // the flag nor a session key or user id behind.
    EXPECT_FALSE(Data().IsLoggedIn());
    EXPECT_FALSE(Data().HasSessionKey());
    EXPECT_STREQ(Data().GetUserId(), "");

    // Without game data the login makes one.
    GameData::SetInstance(nullptr);
    const GameAnswer login = GameAnswer::Fixture("login.json");
    EXPECT_TRUE(ResponseParser::ParseAuth(login.Root(), false));
    ASSERT_NE(GameData::GetInstance(), nullptr);
    EXPECT_TRUE(GameData::GetInstance()->IsLoggedIn());
    // This object was created by the login and belongs to the test, so it is deleted here. The
    // fixture still owns its own data and gets it reinstalled for the tear-down.
    delete GameData::GetInstance();
    GameData::SetInstance(mpData.get());
}

TEST_F(UserTeamAnswersTest, UserRecordCases) {
    // The object is left open on purpose: each case closes it with its own tail, and the HUD
    // answer below reuses the same text.
    const std::string base = R"({"latticeid":1,"matchcredits":2,"coins":3,"premiumcoins":4,"experience":5,
        "maxexperience":6,"previousexperience":7,"level":8,"trainingpoints":9,"matchCreditsAward":10,
        "nextTimeMatchCreditAward":90,"staffRattingGames":11,"reset":12)";
    struct Case {
        std::string extra;
        bool read;
        int32_t rating;
    };
    // A rating of 0 is a real value, while -1 keeps the 40 set before each case. An unknown friend
    // is skipped, but one without "fsin" fails the read after the rating 78 was already stored: a
    // failure does not roll back. Leaving the rating out fails as well and keeps 40.
    const Case cases[] = {
        {R"(,"rating":0})", true, 0},
        {R"(,"rating":-1})", true, 40},
        {R"(,"rating":77,"changedFriends":[{"fsin":"ghost","tlvl":1}]})", true, 77},
        {R"(,"rating":78,"changedFriends":[{"tlvl":1}]})", false, 78},
        {R"(})", false, 40},
    };
    for (const Case& c : cases) {
        // Reset for each case, because the cases share one team and a kept rating has to be told
        // from a stored one.
        Data().GetMyTeam()->SetRating(40);
        const GameAnswer user(base + c.extra);
        EXPECT_EQ(ResponseParser::ParseUser(user.Root()), c.read) << c.extra;
        EXPECT_EQ(Data().GetMyTeam()->GetRating(), c.rating) << c.extra;
        // The answer's 90 is stored times 1000, in milliseconds.
        EXPECT_EQ(Data().msToNextCredit, 90000);
    }
    // The HUD update finds the user node under either spelling; the daily flag is a truth.
    const GameAnswer hud(R"({"ServerResponse":{"userResponse":)" + base + R"(,"rating":3,"dly":"y"}}})");
    EXPECT_TRUE(ResponseParser::ParseHudUpdate(hud.Root()));
    EXPECT_EQ(Data().GetMyTeam()->GetRating(), 3);
    EXPECT_FALSE(ResponseParser::ParseHudUpdate(GameAnswer(R"({"ServerResponse":{}})").Root()));
    EXPECT_TRUE(ResponseParser::ParseDailyFlag(GameAnswer(R"({"ServerResponse":{"UserResponse":{"dly":true}}})").Root()));
    // The number 1 does not count as true for the daily flag, and neither does a missing user
    // node.
    EXPECT_FALSE(ResponseParser::ParseDailyFlag(GameAnswer(R"({"ServerResponse":{"UserResponse":{"dly":1}}})").Root()));
    EXPECT_FALSE(ResponseParser::ParseDailyFlag(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // Counted over the whole test: the user reads, both HUD updates and the three flag reads
    // together may ask for the refresh exactly once.
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "OnPYFForceRefresh()"), 1);
}

TEST_F(UserTeamAnswersTest, NewUserAnswerMatchesGolden) {
    // Has to be set before parsing, since the reader adds it to the defender's rating boost: 5 + 2
    // = 7 further down.
    Constants().SetBoostPlayer(5);
    const GameAnswer answer = GameAnswer::Fixture("newuser.json");
    ASSERT_TRUE(ResponseParser::ParseNewUser(answer.Root(), Data().GetMyTeam()));
    const MyTeamRecord& team = *Data().GetMyTeam();
    // The player without a nation and the one with four items are dropped.
    EXPECT_EQ(team.GetPlayerMap().size(), 5u);
    PlayerRecord* defender = team.FindPlayerById("p2");
    ASSERT_NE(defender, nullptr);
    EXPECT_EQ(defender->GetBoost(kAttrRating), 5 + 2);  // "boo" plus the worn item's rating boost
    // The position decides which of the attributes 1 to 3 a player answers with, so the defender
    // becomes a midfielder for a moment to expose the shooting value. He has to be a defender
    // again before the dump is taken.
    defender->SetPosition("MF");
    EXPECT_EQ(defender->GetAttribute(kAttrShooting), 0);  // "sh" 80 was not kept
    EXPECT_EQ(defender->GetBoost(kAttrShooting), 3);      // the worn item's boost
    defender->SetPosition("DF");
    ExpectGoldenState("new_user.txt");
}

// The team's own values are read before the formation and the players after it. A formation that
// does not parse therefore leaves id, name and ratings stored but the player map empty.
TEST_F(UserTeamAnswersTest, ANewUserAnswerWithoutFormationFailsAfterTheTeamValues) {
    const GameAnswer answer(GameAnswer::EditedFixture("newuser.json", R"("type":"4-4-2")", R"("type":"4x4")"));
    EXPECT_FALSE(ResponseParser::ParseNewUser(answer.Root(), Data().GetMyTeam()));
    const MyTeamRecord& team = *Data().GetMyTeam();
    EXPECT_STREQ(team.GetTeamId(), "T100");
    EXPECT_STREQ(team.GetName(), "Zorb United");
    EXPECT_EQ(team.GetRating(), 70);
    EXPECT_EQ(team.mStaffRating, 5);
    EXPECT_TRUE(team.GetPlayerMap().empty());
    // The "newUser" member is required too; without it the same answer is refused.
    EXPECT_FALSE(ResponseParser::ParseNewUser(GameAnswer(GameAnswer::EditedFixture("newuser.json", R"("newUser":true,)", "")).Root(),
                                              Data().GetMyTeam()));
}

// Both readers get the same answer. The first puts an item on p2; the second moves that item to
// the inventory before it reads the players again, so it is not lost with the player it was on.
TEST_F(UserTeamAnswersTest, BestTeamTakesTheWornItemsOffFirst) {
    const GameAnswer answer = GameAnswer::Fixture("newuser.json");
    ASSERT_TRUE(ResponseParser::ParseNewUser(answer.Root(), Data().GetMyTeam()));
    ASSERT_NE(Data().GetMyTeam()->FindPlayerById("p2")->GetEquipment(), nullptr);
    ASSERT_TRUE(ResponseParser::ParseBestTeamFilter(answer.Root()));
    const MyTeamRecord& team = *Data().GetMyTeam();
    ASSERT_EQ(team.GetEquipmentInventory().size(), 1u);
    EXPECT_STREQ(team.GetEquipmentInventory()[0]->GetInventoryId(), "inv-7");
    EXPECT_EQ(team.GetPlayerMap().size(), 5u);
    // Inventory and player must not share one object, because each side holds its own item.
    EXPECT_NE(team.FindPlayerById("p2")->GetEquipment(), team.GetEquipmentInventory()[0].get());
}

TEST_F(UserTeamAnswersTest, TeamAnswerMatchesGolden) {
    // The opponent starts with a player who is not in the answer, placed in slot 3 and so on the
    // pitch, to show that old players do not mix with the new ones.
    TeamRecord& opponent = *Data().GetOpponentTeam();
    auto old = std::make_unique<PlayerRecord>();
    old->SetId("old");
    old->SetNumericId(99);
    old->SetSlot(3);
    opponent.AddPlayer(std::move(old), false);
    const GameAnswer answer = GameAnswer::Fixture("team.json");
    ASSERT_TRUE(ResponseParser::ParseTeam(answer.Root(), &opponent));
    EXPECT_EQ(opponent.FindPlayer(99), nullptr);      // the old pitch players went first
    ASSERT_NE(opponent.GetOwnTactic(), nullptr);      // "tcs" with two cards keeps the first
    EXPECT_STREQ(opponent.GetOwnTactic()->GetTextId(), "501");
    ExpectGoldenState("team_answer.txt");

    // A null root and a null team are both refused with false. These checks follow the golden
    // comparison, so whatever the last partial read leaves in the team does not reach the dump.
    EXPECT_FALSE(ResponseParser::ParseTeam(nullptr, &opponent));
    EXPECT_FALSE(ResponseParser::ParseTeam(answer.Root(), nullptr));
    EXPECT_FALSE(ResponseParser::ParseTeam(GameAnswer(GameAnswer::EditedFixture("team.json", R"("4-3-3")", R"("4-3")")).Root(), &opponent));
}

// The stored team rating is the answer's value plus the staff rating: 60 + 5 = 65 and 85 + 5 = 90.
// At 65 the session's prompt reason stays 0; at 90 it becomes 6, given that the glue allows
// asking.
TEST_F(UserTeamAnswersTest, RatingsAddTheStaffRatingAndMayArmThePrompt) {
    auto player = std::make_unique<PlayerRecord>();
    player->SetId("p1");
    player->SetNumericId(1);
    Data().GetMyTeam()->AddPlayer(std::move(player), false);
    Data().GetMyTeam()->mStaffRating = 5;
    mGlue.mbShouldAskForRating = true;
    GameSession* session = GameSession::GetInstance();
    struct Case {
        const char* json;
        bool read;
        int32_t teamRating;
        int32_t reason;
        int32_t playerRating;
    };
    // The cases build on each other. The second fails at a player without a rating, yet its 90 and
    // the reason 6 are already set; the third has no team rating and changes nothing, so both
    // carry over. A rating for the unknown player "zz" is skipped without failing.
    const Case cases[] = {
        {R"({"ServerResponse":{"teamRating":60,"playersRating":[{"id":"p1","rating":71},{"id":"zz","rating":1}]}})", true,
         65, 0, 71},
        {R"({"ServerResponse":{"teamRating":85,"playersRating":[{"id":"zz"}]}})", false, 90, 6, 71},
        {R"({"ServerResponse":{"playersRating":[]}})", false, 90, 6, 71},
    };
    for (const Case& c : cases) {
        const GameAnswer answer(c.json);
        EXPECT_EQ(ResponseParser::ParseRatings(answer.Root()), c.read) << c.json;
        EXPECT_EQ(Data().GetMyTeam()->GetRating(), c.teamRating) << c.json;
        EXPECT_EQ(session->mRatePromptReason, c.reason) << c.json;
        EXPECT_EQ(Data().GetMyTeam()->FindPlayerById("p1")->GetAttribute(kAttrRating), c.playerRating) << c.json;
    }
    // The session would release the fixture's game data and constants: they leave it first.
    GameData::SetInstance(nullptr);
    GameConstants::SetInstance(nullptr);
    GameSession::Destroy();
}

TEST_F(UserTeamAnswersTest, EquipmentElements) {
    // Left open like the user text above, so that each case adds the level node and the boosts and
    // closes the object.
    const std::string item = R"({"id":5,"rsw":1,"us":2,"nm":"N","pic":"p","pv":1,"ico":"i","iver":1,"type":"t","tyid":1,)";
    struct Case {
        std::string json;
        bool read;
        std::vector<std::string> boosts;
    };
    // Boosts come out in the reader's fixed order, not the answer's: "sh" stands before "rt", yet
    // rating is listed first. A number written as a string is accepted, and 1.9 is cut to 1. The
    // level node with its "lvid" is required.
    const Case cases[] = {
        {item + R"("lty":{"lvid":2,"nm":"L"},"sh":4,"rt":3})", true, {"rating=3", "shooting=4"}},
        {item + R"("lty":{"lvid":2,"nm":"L"},"pc":"7","gk":1.9})", true, {"goalkeeping=1", "pace=7"}},
        {item + R"("lty":{"nm":"L"},"rt":3})", false, {}},
        {item + R"("rt":3})", false, {}},
    };
    for (const Case& c : cases) {
        const GameAnswer answer(c.json);
        EquipmentRecord equipment;
        EXPECT_EQ(ResponseParser::ReadEquipment(answer.Root(), &equipment), c.read) << c.json;
        std::vector<std::string> boosts;
        for (const EquipmentBoost& b : equipment.GetBoosts())
            boosts.push_back(std::string(b.GetName()) + "=" + std::to_string(b.mAmount));
        // The boosts are compared only after a successful read; what a failed read leaves in the
        // record is not part of the contract checked here.
        if (c.read) {
            EXPECT_EQ(boosts, c.boosts) << c.json;
        }
    }
}

TEST_F(UserTeamAnswersTest, MyEquipmentAndTacticsMatchGolden) {
    const GameAnswer newUser = GameAnswer::Fixture("newuser.json");
    // The new-user answer comes first because it creates the players, among them p2 with the worn
    // item that the checks below look for.
    ASSERT_TRUE(ResponseParser::ParseNewUser(newUser.Root(), Data().GetMyTeam()));
    const GameAnswer equipment = GameAnswer::Fixture("my_equipment.json");
    ASSERT_TRUE(ResponseParser::ParseMyEquipment(equipment.Root(), Data().GetMyTeam()));
    // List 1 holds the promotional items. The reference is used only before the next equipment
    // parse, which may rebuild that list and destroy the item.
    const StoreEquipmentItem& promo = *Data().GetStore()->GetEquipmentList(1)[0];
    EXPECT_TRUE(promo.mbLocked);
    EXPECT_TRUE(promo.mbPromo);  // "prm" holding a string
    const GameAnswer tactics = GameAnswer::Fixture("my_tactics.json");
    ASSERT_TRUE(ResponseParser::ParseMyTactics(tactics.Root()));
    ASSERT_NE(Data().GetMyTeam()->GetTactic(), nullptr);
    // The selected card is the one whose inventory id equals the answer's "assigned" value.
    EXPECT_STREQ(Data().GetMyTeam()->GetTactic()->GetInventoryId(), "inv-b");
    EXPECT_EQ(Data().GetTacticCards().size(), 3u);  // the broken card is kept
    ExpectGoldenState("my_equipment_tactics.txt");

    // Without "eqlst" only the worn items stay, and the store's promotional list is untouched.
    ASSERT_TRUE(ResponseParser::ParseMyEquipment(GameAnswer(R"({"ServerResponse":{"promo":[]}})").Root(), Data().GetMyTeam()));
    EXPECT_TRUE(Data().GetMyTeam()->GetEquipmentInventory().empty());
    EXPECT_NE(Data().GetMyTeam()->FindPlayerById("p2")->GetEquipment(), nullptr);
    // The answer did hold a "promo" array, an empty one, and still the two earlier items stay.
    EXPECT_EQ(Data().GetStore()->GetEquipmentList(1).size(), 2u);
    // A failing promotional element keeps the ones before it.
    const GameAnswer brokenPromo(GameAnswer::EditedFixture("my_equipment.json", R"("cns":300)", R"("cn":300)"));
    EXPECT_FALSE(ResponseParser::ParseMyEquipment(brokenPromo.Root(), Data().GetMyTeam()));
    // Here the list was rebuilt: the two old items are gone, and only the new one read before the
    // broken element remains.
    EXPECT_EQ(Data().GetStore()->GetEquipmentList(1).size(), 1u);

    // Without "assigned" no card is selected, not even one without inventory id.
    const GameAnswer unassigned(GameAnswer::EditedFixture("my_tactics.json", R"("assigned":"inv-b",)", ""));
    ASSERT_TRUE(ResponseParser::ParseMyTactics(unassigned.Root()));
    EXPECT_EQ(Data().GetMyTeam()->GetTactic(), nullptr);
    EXPECT_EQ(Data().GetStore()->GetTacticList(1).size(), 1u);
}

TEST_F(UserTeamAnswersTest, CataloguesFormationsCountriesAndPurchases) {
    const std::string item = R"({"id":5,"rsw":1,"us":2,"nm":"N","pic":"p","pv":1,"ico":"i","iver":1,"type":"t","tyid":1,"lty":{"lvid":2,"nm":"L"}})";
    // One entry is there beforehand. Had the reader appended, the count would be three; two shows
    // that it replaces the catalogue. Both items carry id 5, and neither is dropped as a
    // duplicate.
    Constants().AddEquipment(std::make_unique<EquipmentRecord>());
    EXPECT_TRUE(ResponseParser::ParseEquipmentList(GameAnswer(R"({"ServerResponse":{"eqlst":[)" + item + "," + item + "]}}").Root()));
    EXPECT_EQ(Constants().GetEquipment().size(), 2u);
    EXPECT_FALSE(ResponseParser::ParseEquipmentList(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // A missing list fails the read, but the old catalogue is cleared before that, so callers are
    // left with an empty one.
    EXPECT_TRUE(Constants().GetEquipment().empty());
    EXPECT_FALSE(ResponseParser::ReadEquipmentList(nullptr));

    EXPECT_FALSE(ResponseParser::ParseFormations(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // The user level decides what is unlocked: at level 3 the formation needing level 1 is open
    // and the one needing 5 is not.
    Data().level = 3;
    const GameAnswer formations(R"({"ServerResponse":{"TeamFormationsList":[{"type":"442","alv":1,"tfid":"7"},
        {"type":"bad","alv":5,"tfid":"8"},{"type":"352","tfid":"9"}]}})");
    // The third element lacks "alv" and fails the read, while the two before it stay. The type
    // "bad" is no reason to drop an element; it is stored under id 8.
    EXPECT_FALSE(ResponseParser::ParseFormations(formations.Root()));
    ASSERT_EQ(Constants().GetFormations().size(), 2u);
    EXPECT_NE(Constants().FindFormation(7), nullptr);
    EXPECT_TRUE(Constants().FindFormation(7)->GetUnlockedFlag());
    EXPECT_FALSE(Constants().FindFormation(8)->GetUnlockedFlag());

    Constants().AddCountry("old", "Old");
    EXPECT_TRUE(ResponseParser::ParseCountries(
        GameAnswer(R"({"ServerResponse":{"countries":[{"id":"44","als":"Zorbia"},{"id":"45"},{"id":46,"als":"N"}]}})").Root()));
    // The old country is replaced, not added to. An element without a name and one whose id is a
    // number instead of a string are skipped, and the read still succeeds.
    EXPECT_EQ(Constants().GetCountryIds(), std::vector<std::string>{"44"});
    EXPECT_FALSE(ResponseParser::ParseCountries(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // As with the equipment, a missing list fails and leaves the old entries cleared.
    EXPECT_TRUE(Constants().GetCountryIds().empty());

    EXPECT_TRUE(ResponseParser::ParsePurchase(
        GameAnswer(R"({"ServerResponse":{"transactionID":"tx-1","sellid":"100","amount":3}})").Root()));
    EXPECT_FALSE(ResponseParser::ParsePurchase(GameAnswer(R"({"ServerResponse":{"transactionID":"tx-2","sellid":"100"}})").Root()));
    // Only the complete purchase is reported, once and with its own transaction id; the one
    // without an amount must not raise an event.
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppHandleSystemEvent(0,5,tx-1)"});
}

TEST_F(UserTeamAnswersTest, RedirectTakesOnlyAnHttpsHostAndPort) {
    struct Case {
        const char* url;
        bool base;
    };
    const std::string longHost = "https://" + std::string(248, 'a');  // 256 bytes
    const Case cases[] = {
        {"https://game.example", true},
        {"https://game.example:8443", true},
        {"https://10.0.0.1:1", true},
        {"http://game.example", false},
        {"https://user@game.example", false},
        {"https://game.example/path", false},
        {"https://game.example/", false},
        {"https://game.example:0", false},
        {"https://game.example:65536", false},
        {"https://game.example:443x", false},
        {"https://game.example:", false},
        {"https://", false},
        {"https://game\x01.example", false},
        {"https://game.example?x=1", false},
        {longHost.c_str(), false},
        {longHost.c_str() + 1, false},
    };
    // The last case skips the first letter: its 255 bytes fit the limit, so it is the scheme
    // "ttps" that gets it refused.
    for (const Case& c : cases) EXPECT_EQ(GameRequests::IsServerBase(c.url), c.base) << c.url;
    // Cut to 255 bytes with the scheme intact, the same text is accepted, which pins the limit
    // from both sides.
    EXPECT_TRUE(GameRequests::IsServerBase(longHost.substr(0, 255).c_str()));

    ServerRequestManager::Instance()->SetServer("https://old.example");
    EXPECT_FALSE(ResponseParser::ParseRedirectUrl(GameAnswer(R"({"ServerResponse":{"url":"http://evil.example"}})").Root()));
    EXPECT_FALSE(ResponseParser::ParseRedirectUrl(GameAnswer(R"({"ServerResponse":{}})").Root()));
    // Redirecting to the server already in use answers false, so a caller can tell that nothing
    // changed.
    EXPECT_FALSE(ResponseParser::ParseRedirectUrl(GameAnswer(R"({"ServerResponse":{"url":"https://old.example"}})").Root()));
    EXPECT_STREQ(ServerRequestManager::Instance()->GetServer(), "https://old.example");
    EXPECT_TRUE(ResponseParser::ParseRedirectUrl(GameAnswer(R"({"ServerResponse":{"url":"https://new.example:444"}})").Root()));
    EXPECT_STREQ(ServerRequestManager::Instance()->GetServer(), "https://new.example:444");
    // The manager is a singleton; destroying it keeps the new address from reaching the next test.
    ServerRequestManager::Destroy();
}

// Every answer fixture with each value in turn replaced by a hostile one: wrong kinds, 64-bit extremes,
// long strings. The readers must stay inside their fields whatever they answer.
TEST_F(UserTeamAnswersTest, HostileVariantsOfEveryFixture) {
    // The 64-bit extreme alternates from key to key between the two ends (and a huge float).
    const std::string extremes[] = {"-9223372036854775808", "9223372036854775807", "1e300"};
    // These are raw pieces of JSON text, which is why the long string brings its own quotes. The
    // empty third place is filled for each key with one of the extremes.
    std::string hostile[] = {"true", "\"" + std::string(10240, 'x') + "\"", "", "[1,\"a\",{}]"};
    // Runs on across all fixtures instead of starting again, so the extremes take turns and each
    // key needs four variants rather than six.
    size_t keyNumber = 0;
    using Parse = bool (*)(const JsonTree::Node*);
    // Readers with more than one parameter are wrapped in lambdas. A lambda converts to the plain
    // function pointer only if it captures nothing, so these fetch the game data through the
    // global instance.
    const std::pair<const char*, std::vector<Parse>> fixtures[] = {
        {"login.json", {[](const JsonTree::Node* r) { return ResponseParser::ParseAuth(r, false); }}},
        {"newuser.json",
         {[](const JsonTree::Node* r) { return ResponseParser::ParseNewUser(r, GameData::GetInstance()->GetMyTeam()); },
          ResponseParser::ParseBestTeamFilter}},
        {"team.json", {[](const JsonTree::Node* r) { return ResponseParser::ParseTeam(r, GameData::GetInstance()->GetOpponentTeam()); }}},
        {"my_tactics.json", {ResponseParser::ParseMyTactics, ResponseParser::ParseTacticsList}},
        {"my_equipment.json",
         {[](const JsonTree::Node* r) { return ResponseParser::ParseMyEquipment(r, GameData::GetInstance()->GetMyTeam()); }}},
        {"store.json", {ResponseParser::ParseStore}},
        {"promos.json", {ResponseParser::ParsePromos}},
        {"bundles.json", {[](const JsonTree::Node* r) { return ResponseParser::ParseRewardBundles(r, 0); }}},
        {"daily_rewards.json", {ResponseParser::ParseDailyRewards}},
        {"reward_claim.json", {ResponseParser::ParseRewardClaim}},
    };
    size_t variants = 0;
    for (const auto& [name, parsers] : fixtures) {
        const std::string text = GameAnswer::Fixture(name).Text();
        // Each value follows a '":' of a member; replace the value's first token.
        for (size_t at = text.find("\":"); at != std::string::npos; at = text.find("\":", at + 2)) {
            const size_t start = at + 2;
            size_t end = start;
            // A string value ends at the next quote, which holds as long as the fixtures contain
            // no escaped quotes. Other values end at the first comma or closing bracket, so for an
            // object or array only its beginning is replaced and the remaining text may no longer
            // be valid JSON, which the readers have to survive too.
            if (text[start] == '"') {
                end = text.find('"', start + 1) + 1;
            } else {
                while (end < text.size() && std::strchr(",}]", text[end]) == nullptr) ++end;
            }
            hostile[2] = extremes[keyNumber++ % std::size(extremes)];
            for (const std::string& value : hostile) {
                // For example, "coins":1500 becomes "coins":true, then the long string, then an
                // extreme, then an array, with the rest of the answer unchanged.
                const GameAnswer answer(text.substr(0, start) + value + text.substr(end));
                // The return value is ignored on purpose: a variant may be accepted or refused,
                // and the test fails by crashing or under a memory checker. The game data is not
                // reset in between, so later variants run on whatever earlier ones left.
                for (Parse parse : parsers) parse(answer.Root());
                ++variants;
            }
        }
    }
    // Guards against a loop that found nothing to replace: with four variants for each key, the
    // fixtures must supply more than 500 keys.
    EXPECT_GT(variants, 2000u);
}

// The login and team answers as the fake game server sends them.
class UserTeamServerTest : public QZTest::SessionServerTest {
protected:
    // The body of the next finished request.
    std::string NextAnswer() {
        HttpRequest* request = nullptr;
        // Frames have to run for the request to finish. The response is taken from the queue
        // inside the condition itself, so it is popped exactly once.
        FramesUntil([&] { return (request = ServerRequestManager::Instance()->PopResponse()) != nullptr; });
        // When no response came in time, the empty text makes the caller's assertions fail instead
        // of dereferencing null.
        if (!request) return "";
        std::string body = request->GetBody() ? request->GetBody() : "";
        // A popped request belongs to the caller. Its body was copied first because the pointer
        // from GetBody dies with the request.
        delete request;
        return body;
    }
};

TEST_F(UserTeamServerTest, LoginAndTeamAnswersFromTheServer) {
    // The login route ends in a wildcard, while the team route spells out its query, so a team
    // request with another id or type would not get the fixture.
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/users*": {"fixture": "login.json"},
                           "/tq/games/zorbmarquee/teams?teamid=T9&teamtype=0": {"fixture": "team.json"}})");
    GameData* data = GameData::GetInstance();
    // Cleared first so that the flag checked below can only come from the login answer.
    data->SetLoggedIn(false);
    GameRequests::SendLogin("dev", "sid", "hw", "k9", "1.0", "token", "100", 1, false);
    const GameAnswer login(NextAnswer());
    ASSERT_FALSE(ResponseParser::CheckError(login.Root(), nullptr));
    ASSERT_TRUE(ResponseParser::ParseAuth(login.Root(), false));
    EXPECT_TRUE(data->IsLoggedIn());
    EXPECT_STREQ(data->GetUserId(), "user-7");
    EXPECT_EQ(data->coins, 1500);

    // Sent only after the login answer was parsed, because the session key in its header comes
    // from there.
    GameRequests::SendFriendTeam("T9");
    const GameAnswer team(NextAnswer());
    ASSERT_TRUE(ResponseParser::ParseTeam(team.Root(), data->GetOpponentTeam()));
    EXPECT_EQ(data->GetOpponentTeam()->GetPlayerMap().size(), 2u);
    // The team request carried the session the login answer gave.
    const auto requests = mServer->Requests();
    // The count has to be checked before index 1 is used; the login is request 0 and the team
    // request is 1.
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_NE(requests[1].Header("tq_session_key"), nullptr);
    EXPECT_EQ(*requests[1].Header("tq_session_key"), "s3cr3t-session-key");
}

}  // namespace
