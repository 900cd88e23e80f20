// The request bodies byte for byte, and bodies of random texts judged by Python's json module
// (tools/json_verdict.py). The substitution queue's requests are checked at the fake server in
// GameRequestsTest.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "game/RequestBody.h"
#include "game/SubstitutionQueue.h"
#include "tests/game/support/GameFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using QZTest::GameFixture;

// Takes over the array a writer returns and frees it with delete[]. A null body becomes "<null>",
// so a failed write shows up as a plain mismatch instead of a crash.
std::string Take(char* body) {
    std::unique_ptr<char[]> owned(body);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

// The text id is passed apart from the number, because the random test needs ids full of quotes
// and control characters.
std::unique_ptr<PlayerRecord> Player(int32_t id, const std::string& textId, const char* position, int32_t slot) {
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(id);
    player->SetId(textId.c_str());
    player->SetPosition(position);
    player->SetSlot(slot);
    return player;
}

// Shared, since a player's equipment is held by shared pointer. The inventory id and mId are what
// the request writes as "invid" and "eqid".
EquipmentPtr Item(const std::string& inventoryId, int16_t id) {
    auto item = std::make_shared<EquipmentRecord>();
    item->SetInventoryId(inventoryId.c_str());
    item->mId = id;
    return item;
}

// The layout is part of the expectation: four spaces a level, no space after a colon, and a nested
// object's brace on a line of its own.
constexpr const char* kTactics = "{\n"
                                 "    \"formation\":\"4-4-2\",\n"
                                 "    \"mentality\":\n"
                                 "    {\n"
                                 "        \"id\":3,\n"
                                 "        \"percent\":50\n"
                                 "    }\n"
                                 "}";

class RequestBodyTest : public GameFixture {
protected:
    // Three pitch players p1..p3; mentality 3 at 50 percent in a 4-4-2.
    MyTeamRecord& Team(const std::string& teamId = "team 1", const std::string& formation = "4-4-2") {
        MyTeamRecord& team = *Data().GetMyTeam();
        team.SetTeamId(teamId.c_str());
        team.SetFormation(formation.c_str());
        team.mMentalityId = 3;
        team.mMentalityPercent = 50;
        const char* positions[] = {"GK", "DF", "MF"};
        // Players are added and never cleared here, so a second call on the same team needs a
        // ResetMyTeam first.
        for (int i = 0; i < 3; ++i) team.AddPlayer(Player(i + 1, "p" + std::to_string(i + 1), positions[i], i + 1), false);
        return team;
    }
};

TEST_F(RequestBodyTest, IndentedTacticsAndEmptySubstitution) {
    MyTeamRecord& team = Team();
    EXPECT_EQ(Take(RequestBody::WriteTactics(team)), kTactics);
    SubstitutionQueue queue(team);
    // An empty queue still writes its list with both brackets. The tactics follow in the same
    // object, so the expected text skips the first two characters of kTactics, its opening brace
    // and line break.
    EXPECT_EQ(Take(RequestBody::WriteSubstitution(queue)),
              QZTest::Joined({"{\n    \"substitution\":\n    [\n    ],\n", kTactics + 2}));
}

TEST_F(RequestBodyTest, CompactEquipmentLatticeIdsAndPurchase) {
    // The team id ends in a backslash and contains quotes, so the body is right only if both are
    // escaped.
    MyTeamRecord& team = Team("say \"hi\"\\");
    PlayerRecord* swapped = team.FindPlayer(1);
    PlayerRecord* undressed = team.FindPlayer(2);
    PlayerRecord* dressed = team.FindPlayer(3);
    swapped->SetEquipment(Item("old", 4), 0, false);
    undressed->SetEquipment(Item("gone", 5), 0, false);
    // The request is worked out against this snapshot. Items set before it count as worn already,
    // and those set after it are the changes.
    Data().GetEquipmentEditor()->TakeSnapshot();
    swapped->SetEquipment(Item("new", 6), 0, false);
    undressed->SetEquipment(nullptr, 0, false);
    dressed->SetEquipment(Item("first", 7), 0, false);
    // A removal is written as inventory id "-1" with equipment id 0. The swapped player needs two
    // entries, the removal first and then the new item; the undressed one needs only the removal
    // and the dressed one only the item.
    EXPECT_EQ(Take(RequestBody::WriteEquipment(team.GetTeamId(), {swapped, undressed, dressed})),
              R"({"tid":"say \"hi\"\\","eqlst":[{"plid":"p1","invid":"-1","eqid":0},{"plid":"p1","invid":"new","eqid":6},)"
              R"({"plid":"p2","invid":"-1","eqid":0},{"plid":"p3","invid":"first","eqid":7}]})");
    EXPECT_EQ(Take(RequestBody::WriteEquipment("t", {})), R"({"tid":"t","eqlst":[]})");

    EXPECT_EQ(Take(RequestBody::WriteLatticeIds()), R"({"latticeids":[]})");  // no friends league
    Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
    EXPECT_EQ(Take(RequestBody::WriteLatticeIds()), R"({"latticeids":[]})");
    Data().GetFriendsLeague()->AddOrMarkFriend("f1");
    Data().GetFriendsLeague()->AddOrMarkFriend("f2");
    const std::string ids = Take(RequestBody::WriteLatticeIds());
    // The order in which friends are listed is not fixed, so either one is accepted.
    EXPECT_TRUE(ids == R"({"latticeids":["f1","f2"]})" || ids == R"({"latticeids":["f2","f1"]})") << ids;

    Data().level = 12;
    RequestBody::Purchase purchase;
    purchase.mpTransactionId = "1000000001";
    purchase.mpSellId = "q8";
    purchase.mpReceipt = "secret-receipt";
    EXPECT_EQ(Take(RequestBody::WritePurchase(purchase)),
              R"({"transactionID":"1000000001","sellid":"q8","receipt":"secret-receipt"})");
    // The event names the sell id and the level of 12, and the receipt does not appear in it.
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppTrackEvent(40030,2,q8,21,12)"});
    // A purchase with none of its fields set is still written with its three keys, each holding an
    // empty text.
    EXPECT_EQ(Take(RequestBody::WritePurchase({})), R"({"transactionID":"","sellid":"","receipt":""})");
}

// Texts of every kind of character a server could send: controls, quotes, backslashes, DEL and
// characters of two to four bytes.
std::string RandomText(std::mt19937& random, size_t maxLength) {
    static const std::vector<std::string> pieces = {"\"", "\\", "/", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8f\x86", " "};
    std::string text;
    // The length counts bytes and is a lower bound. A piece of up to four bytes may be added at
    // one byte short, so the text can end up to three bytes longer.
    const size_t length = random() % (maxLength + 1);
    while (text.size() < length) {
        const uint32_t pick = random() % 4;
        // Controls run from 1 to 31. Zero is left out because the texts pass through c_str() and
        // would be cut there.
        if (pick == 0) text += char(1 + random() % 31);
        else if (pick == 1) text += pieces[random() % pieces.size()];
        else text += char(0x20 + random() % 0x5f);
    }
    return text;
}

// Writes five bodies in each of twenty rounds to files and has them judged together, so Python is
// started once for the hundred files.
TEST_F(RequestBodyTest, BodiesOfRandomTextsAreJson) {
    QZTest::TempDir dir;
    // A fixed seed gives the same texts on each run, so a failing body can be produced again.
    std::mt19937 random(20261213);
    std::vector<std::string> files;
    auto keep = [&](char* body) {
        const std::string path = dir / ("body" + std::to_string(files.size()) + ".json");
        // A failed assertion leaves only this lambda. The test then goes on without adding that
        // file to the list.
        ASSERT_TRUE(QZTest::WriteFileText(path, Take(body)));
        files.push_back(path);
    };
    for (int round = 0; round < 20; ++round) {
        // Each round starts with a new team, as Team() would otherwise add its three players to
        // those of the round before.
        Data().ResetMyTeam(true);
        // The formation keeps its random text when it holds exactly three digits.
        MyTeamRecord& team = Team(RandomText(random, 40), "4" + RandomText(random, 6) + "4-2");
        for (PlayerRecord* player : team.GetPlayers()) player->SetId(RandomText(random, 40).c_str());
        // Taken after the ids change and before the items are set, so each player counts as newly
        // dressed and appears in the equipment body.
        Data().GetEquipmentEditor()->TakeSnapshot();
        for (PlayerRecord* player : team.GetPlayers()) player->SetEquipment(Item(RandomText(random, 40), 1), 0, false);
        keep(RequestBody::WriteEquipment(team.GetTeamId(), team.GetPlayers()));
        keep(RequestBody::WriteTactics(team));
        SubstitutionQueue queue(team);
        keep(RequestBody::WriteSubstitution(queue));
        Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
        for (int i = 0; i < 3; ++i) Data().GetFriendsLeague()->AddOrMarkFriend(RandomText(random, 20).c_str());
        keep(RequestBody::WriteLatticeIds());
        // Purchase holds only character pointers, so the strings are named here and stay alive
        // while the body is written.
        const std::string transaction = RandomText(random, 30), sell = RandomText(random, 10), receipt = RandomText(random, 60);
        keep(RequestBody::WritePurchase({transaction.c_str(), sell.c_str(), receipt.c_str()}));
    }
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("json_verdict.py")};
    argv.insert(argv.end(), files.begin(), files.end());
    const QZTest::CommandResult verdict = QZTest::RunCommand(argv);
    ASSERT_EQ(verdict.mExitCode, 0);
    std::string expected;
    // One line is expected for each file, so a single refused body makes the whole output differ.
    for (size_t i = 0; i < files.size(); ++i) expected += "accept\n";
    EXPECT_EQ(verdict.mOutput, expected);
}

}  // namespace
