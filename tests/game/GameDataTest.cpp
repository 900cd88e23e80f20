/*
 * Checks the in-memory game state and its small text and glue helpers directly, with no server
 * involved. The fixture supplies a GameData through Data() plus recorders for UI and app calls, so
 * a test changes the state, then reads it back or compares the recorded calls. Large states are
 * compared with golden text files, the rest with literal values. Many cases sit at a limit: field
 * capacity, integer range, id range, null input or an empty list. The last group needs no fixture
 * and shows how the free App and GameUi functions answer with and without a recorder.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "game/GameText.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::GameFixture;

// The numeric id is stored as decimal text, so a test can give 5 and the card holds "5". A
// negative quantity is passed on unchanged, which the ordering cases rely on.
std::unique_ptr<TacticCard> Card(const char* inventoryId, int32_t id, int32_t quantity) {
    auto card = std::make_unique<TacticCard>();
    card->SetInventoryId(inventoryId);
    card->SetId(std::to_string(id).c_str());
    card->mQuantity = quantity;
    return card;
}

// Joins the inventory ids in list order with single spaces and none in front, so a whole list
// compares as one string such as "q3id4 q2id5". An empty list gives an empty string.
std::string CardOrder(const GameData& data) {
    std::string order;
    for (const auto& card : data.GetTacticCards()) order += (order.empty() ? "" : " ") + std::string(card->GetInventoryId());
    return order;
}

class GameDataTest : public GameFixture {};

TEST_F(GameDataTest, ConstructedStateMatchesGolden) { QZTest::ExpectGolden("game_data_constructed.txt", QZTest::DumpGameState()); }

TEST_F(GameDataTest, ClearFreesEverythingItOwns) {
    Data().AddTacticCard(Card("a", 1, 1));
    Data().AddTacticCard(Card("b", 2, -1));
    auto message = std::make_unique<ServerMessage>();
    message->SetMessage("hello");
    Data().AddServerMessage(std::move(message));
    Data().SetSessionKey("secret-key");
    Data().Clear();
    EXPECT_TRUE(Data().GetTacticCards().empty());
    EXPECT_EQ(Data().GetServerMessageCount(), 0u);
    EXPECT_FALSE(Data().HasSessionKey());
    // EXPECT_STREQ tells null from "", so after a clear the getter has to return an empty string,
    // not a null pointer.
    EXPECT_STREQ(Data().GetSessionKey(), "");
    // A second clear (the destructor's) finds nothing left; LeakSanitizer checks the rest.
    Data().Clear();
}

TEST_F(GameDataTest, TacticCardsInsertInListOrder) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, int32_t, int32_t>> cards;  // inventory id, card id, quantity
        const char* order;
    };
    // Each row lists arrivals on the left and the final list on the right. In the quantity 0 row,
    // "one" has the larger quantity yet lands behind "zero", so a plain sort by quantity would
    // fail here. In the last row id and quantity tie, and the later arrival goes in front.
    const Case cases[] = {
        {"higher quantity goes first", {{"q2id5", 5, 2}, {"q3id4", 4, 3}}, "q3id4 q2id5"},
        {"negative quantity in front", {{"q2id5", 5, 2}, {"q3id4", 4, 3}, {"neg", 9, -1}}, "neg q3id4 q2id5"},
        {"lower id behind a higher quantity", {{"q3id4", 4, 3}, {"q2id5", 5, 2}}, "q3id4 q2id5"},
        {"cards of quantity 0 are passed", {{"zero", 9, 0}, {"one", 1, 1}}, "zero one"},
        {"equal cards keep arrival after", {{"first", 3, 2}, {"second", 3, 2}}, "second first"},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty list; cards left over from the row before would change
        // the order string.
        Data().ClearTacticCards();
        for (const auto& [inventory, id, quantity] : c.cards) Data().AddTacticCard(Card(inventory, id, quantity));
        EXPECT_EQ(CardOrder(Data()), c.order) << c.name;
    }
    // These steps work on the list the last case left, "second first". A null card is accepted and
    // adds nothing, which the order check after the removal confirms.
    Data().AddTacticCard(nullptr);
    EXPECT_NE(Data().FindTacticCard("first"), nullptr);
    Data().RemoveTacticCard("first");
    EXPECT_EQ(Data().FindTacticCard("first"), nullptr);
    EXPECT_EQ(CardOrder(Data()), "second");
    EXPECT_EQ(Data().FindTacticCard(nullptr), nullptr);
}

// State and recorded events go into one golden text, so a reward that reaches the right total but
// makes different calls still fails. The UI call comes after the rewards and is recorded with
// them.
TEST_F(GameDataTest, RewardsMatchGoldenStateAndEvents) {
    Data().level = 4;
    Data().AddCoins(250, "DailyBonus");
    Data().AddExperience(30, "Match");
    Data().AddMatchRewards(5, 1, 2);
    GameUiCall("RefreshHud");
    QZTest::ExpectGolden("game_data_rewards.txt", QZTest::DumpGameState() + QZTest::DumpEvents(mUi, mGlue));
}

TEST_F(GameDataTest, CurrencyChangesReportTelemetry) {
    Data().level = 7;
    Data().AddCoins(100, "Win");
    Data().AddPremiumCoins(-3, "Buy");
    Data().AddExperience(50, "Match");
    Data().AddMatchRewards(10, 2, 4);
    // The totals combine both sources: coins 100 + 10 = 110, premium coins -3 + 2 = -1. The
    // premium balance may go below zero. Match credits come from the third argument of
    // AddMatchRewards alone.
    EXPECT_EQ(Data().coins, 110);
    EXPECT_EQ(Data().premiumCoins, -1);
    EXPECT_EQ(Data().experience, 50);
    EXPECT_EQ(Data().matchCredits, 4);
    // AddExperience makes two calls and AddMatchRewards one for each of its two currencies. The 4
    // match credits produce no call, so the list ends at six.
    const std::vector<std::string> expected = {
        "AppTrackEvent(40011,14,100,15,Win)",        "AppTrackEvent(40012,14,-3,15,Buy)",
        "AppTrackEvent(70008,14,50,15,Match)",       "AppTrackEvent(70009,15,Match,21,7)",
        "AppTrackEvent(40011,14,10,15,MarqueeMatch)", "AppTrackEvent(40012,14,2,15,MarqueeMatch)",
    };
    // Comparing whole vectors checks the order and number of the calls as well as their text.
    EXPECT_EQ(mGlue.mCalls, expected);

    // Sums hold at the field's range instead of wrapping.
    Data().coins = INT_MAX - 5;
    // INT_MAX - 5 + 100 would overflow a 32-bit int, so the sum has to be limited before it is
    // stored. The premium case below does the same at the lower end with INT_MIN + 1 - 10.
    Data().AddCoins(100, "x");
    EXPECT_EQ(Data().coins, INT_MAX);
    Data().premiumCoins = INT_MIN + 1;
    Data().AddPremiumCoins(-10, "x");
    EXPECT_EQ(Data().premiumCoins, INT_MIN);
}

// The limit is inclusive: 99 of 100 changes nothing, while exactly 100 raises the level from 2 to
// 3 and sets experience back to 0.
TEST_F(GameDataTest, LevelUpAtMaximumExperience) {
    Data().level = 2;
    Data().maxExperience = 100;
    Data().experience = 99;
    Data().CheckLevelUp();
    EXPECT_EQ(Data().level, 2);
    Data().experience = 100;
    Data().CheckLevelUp();
    EXPECT_EQ(Data().level, 3);
    EXPECT_EQ(Data().experience, 0);
}

TEST_F(GameDataTest, PendingMarksCoverIdsZeroTo255Only) {
    for (int id : {0, 35, 255}) {
        Data().SetRequestPending(id, true);
        EXPECT_FALSE(Data().IsRequestDone(id)) << id;
        Data().SetRequestPending(id, false);
        EXPECT_TRUE(Data().IsRequestDone(id)) << id;
    }
    // Marking an id outside the range has no visible effect: it still reads as done, so code
    // waiting on such an id would not wait forever.
    for (int id : {-1, 256, INT_MAX}) {
        Data().SetRequestPending(id, true);
        EXPECT_TRUE(Data().IsRequestDone(id)) << id;
    }
}

TEST_F(GameDataTest, ScreensKeepThePreviousOnAChange) {
    Data().SetCurrentScreen("HomeScreen");
    Data().SetCurrentScreen("StaffScreen");
    // Repeating the current screen must leave the previous one alone; otherwise "StaffScreen"
    // would replace "HomeScreen" there.
    Data().SetCurrentScreen("StaffScreen");
    EXPECT_STREQ(Data().GetCurrentScreen(), "StaffScreen");
    EXPECT_STREQ(Data().GetPreviousScreen(), "HomeScreen");
    // A name longer than the field is stored cut, and counts as the same screen when repeated.
    const std::string longName(300, 'L');
    Data().SetCurrentScreen(longName.c_str());
    // The stored name has 127 characters and the argument 300, so comparing them in full would see
    // a change and push the cut name into the previous screen. The comparison has to allow for the
    // cut.
    Data().SetCurrentScreen(longName.c_str());
    EXPECT_EQ(std::string(Data().GetCurrentScreen()), std::string(127, 'L'));
    EXPECT_STREQ(Data().GetPreviousScreen(), "StaffScreen");
    Data().SetCurrentScreen(nullptr);
    EXPECT_STREQ(Data().GetCurrentScreen(), "");
}

TEST_F(GameDataTest, InstalledDataIsTheNetworkSession) {
    Data().SetUserId("user-42");
    Data().SetSessionKey("k1");
    Data().SetSessionKey("k2");
    // A user id and a session key do not amount to a login; only the flag set on the next line
    // does.
    EXPECT_FALSE(GameServices::IsLoggedIn());
    Data().SetLoggedIn(true);
    EXPECT_TRUE(GameServices::IsLoggedIn());
    ASSERT_EQ(GameServices::GetSession(), &Data());
    EXPECT_STREQ(GameServices::GetSession()->GetUserId(), "user-42");
    EXPECT_STREQ(GameServices::GetSession()->GetSessionKey(), "k2");
    Data().SetSessionKey(nullptr);
    EXPECT_FALSE(Data().HasSessionKey());
    // Destroying the data also withdraws it as session and as instance, so neither getter hands
    // out a pointer to a dead object.
    mpData.reset();
    EXPECT_EQ(GameServices::GetSession(), nullptr);
    EXPECT_EQ(GameData::GetInstance(), nullptr);
}

TEST_F(GameDataTest, ServerMessagesKeepArrivalOrderAndWholeTexts) {
    EXPECT_FALSE(Data().HasServerMessages());
    // 511 characters is the longest text kept whole. The second message has 600 and comes back as
    // 511, and the 60-character id comes back as 44.
    const std::string exact(511, 'm');
    auto first = std::make_unique<ServerMessage>();
    first->SetMessage(exact.c_str());
    first->SetId(std::string(60, 'i').c_str());
    first->SetUpdate(true);
    Data().AddServerMessage(std::move(first));
    auto second = std::make_unique<ServerMessage>();
    second->SetMessage(std::string(600, 'x').c_str());
    Data().AddServerMessage(std::move(second));
    Data().AddServerMessage(nullptr);

    EXPECT_TRUE(Data().HasServerMessages());
    EXPECT_TRUE(Data().serverMessagesPending);
    ASSERT_EQ(Data().GetServerMessageCount(), 2u);
    EXPECT_EQ(Data().GetFirstServerMessage()->GetMessage(), exact);
    EXPECT_EQ(std::string(Data().GetFirstServerMessage()->GetId()), std::string(44, 'i'));
    EXPECT_TRUE(Data().GetFirstServerMessage()->IsUpdate());
    Data().RemoveFirstServerMessage();
    EXPECT_EQ(std::string(Data().GetFirstServerMessage()->GetMessage()), std::string(511, 'x'));
    Data().RemoveFirstServerMessage();
    // The removal above took the last message, so this one meets an empty list and must do
    // nothing.
    Data().RemoveFirstServerMessage();
    EXPECT_FALSE(Data().HasServerMessages());
    EXPECT_FALSE(Data().serverMessagesPending);
}

// The capacity counts the terminator, so 4 leaves room for three bytes. In the row with capacity
// 5, "a" and the three-byte character fill the four free bytes and the final "b" is dropped.
TEST(GameTextTest, CopyCutsAtTheLastWholeCharacter) {
    struct Case {
        const char* source;
        size_t capacity;
        const char* stored;
    };
    const Case cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},                 // a two-byte character that does not fit
        {"a\xE2\x82\xAC" "b", 4, "a"},           // a three-byte character cut in its middle
        {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", 4, ""},             // a four-byte character in a 3-byte room
        {"\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\x80\x80"},  // not UTF-8: bytes kept, still terminated
        {nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        char field[8];
        // Filling the field with '#' first means the terminator must come from Copy and not from
        // zeros that happened to be there. Capacities in the table must stay within the 8 bytes.
        memset(field, '#', sizeof field);
        GameText::Copy(field, c.capacity, c.source);
        EXPECT_STREQ(field, c.stored) << (c.source ? c.source : "null") << " in " << c.capacity;
    }
}

// Leading spaces and a sign are read and parsing stops at the first other character, so "  -17x"
// gives -17. Text without digits and null give 0, and values beyond 32 bits stop at the nearest
// limit.
TEST(GameTextTest, IdTextsReadAsAtolWithinRange) {
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},   {"  -17x", -17}, {"+8", 8},       {"abc", 0},
        {"", 0},      {nullptr, 0},    {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(GameText::ToInt32(text), value) << (text ? text : "null");
}

}  // namespace

namespace {

TEST(AppGlueTest, InstalledGlueAnswersTheNetworkManagers) {
    {
        // The recorder answers from its construction until the end of this block, which is why it
        // has a scope of its own: the checks after it need the defaults back.
        QZTest::AppGlueRecorder glue;
        glue.mClockNs = 1234.0;
        glue.mbNetworkAvailable = false;
        glue.mbFriendsReady = true;
        EXPECT_EQ(AppGetClockNs(), 1234.0);
        EXPECT_FALSE(AppIsNetworkAvailable());
        EXPECT_TRUE(AppAreFriendsReady());
    }
    // Without a glue, the managers' defaults: the system clock, a network, no friends yet.
    EXPECT_GT(AppGetClockNs(), 5e17);
    EXPECT_TRUE(AppIsNetworkAvailable());
    EXPECT_FALSE(AppAreFriendsReady());
    EXPECT_FALSE(GameUiCall("Anything", "a"));
    QZTest::GameUiRecorder ui;
    EXPECT_TRUE(GameUiCall("OnStaffReady"));
    EXPECT_TRUE(GameUiCall("GameError", "izmv_client_json_err", nullptr));
    // A null argument is recorded as empty text, hence the trailing comma, while a call without
    // arguments shows empty parentheses.
    EXPECT_EQ(ui.mCalls, (std::vector<std::string>{"OnStaffReady()", "GameError(izmv_client_json_err,)"}));
}

}  // namespace
