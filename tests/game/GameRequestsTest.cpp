// Every game-server request at tools/fake_game_server.py over TLS: method, path, query, headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/SubstitutionQueue.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameRecorders.h"
#include "tests/game/support/GameServer.h"
#include "tests/net/game/TestCertificates.h"

namespace {

// The query's parameters, percent-decoded.
std::multimap<std::string, std::string> Query(const std::string& path) {
    // Turns "%2F" into "/" and copies everything else, including "+", unchanged. A '%' with fewer
    // than two characters after it is kept as it is.
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                // Skips the two hex digits; the loop's own increment then passes the '%'.
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::multimap<std::string, std::string> params;
    const size_t question = path.find('?');
    if (question == std::string::npos) return params;
    size_t start = question + 1;
    // With no further '&', end becomes the path's size and start moves one past it, which ends the
    // loop. Because of <=, a path that ends in '?' or '&' still yields one parameter with an empty
    // name.
    while (start <= path.size()) {
        size_t end = path.find('&', start);
        if (end == std::string::npos) end = path.size();
        const std::string pair = path.substr(start, end - start);
        const size_t equals = pair.find('=');
        // The text is split at '&' and '=' before it is decoded, so an encoded %26 or %3D inside a
        // value cannot act as a separator. The first '=' divides the pair, and a name without one
        // gets an empty value.
        params.emplace(decode(pair.substr(0, equals)), equals == std::string::npos ? "" : decode(pair.substr(equals + 1)));
        start = end + 1;
    }
    return params;
}

// The path as the game built it: without the request id the transport appends.
std::string WithoutRequestId(const std::string& path) {
    const size_t at = path.find("requestid=");
    // Cuts one character earlier than the match to drop the separator too: "/x?ver=1&requestid=7"
    // becomes "/x?ver=1", and "/x/?requestid=7" becomes "/x/".
    return at == std::string::npos ? path : path.substr(0, at - 1);
}

// Gives each test its own server process state, folders and logged-in GameData. Requests leave
// through the real HTTP manager, so a test must poll before it can see what the server received or
// answered.
class GameRequestsTest : public GameCertTest {
protected:
    void SetUp() override {
        // These checks are fatal: when one fails, the rest of SetUp and the test body are skipped.
        // TearDown still runs, so it has to cope with a server that was never made.
        ASSERT_TRUE(sMade);
        ASSERT_TRUE(QZ::IO::SetResourceFolder((*sDir / "bundle").c_str()));
        ASSERT_TRUE(QZ::IO::SetDocumentsFolder((mDir / "Documents").c_str()));
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "Caches").c_str()));
        mServer = std::make_unique<QZTest::GameServer>(mDir, *sDir / "local.pem", *sDir / "server.key");
        ASSERT_NE(mServer->Port(), 0);
        HttpMgr::Create();
        // The server's address is known only once it has a port, so the request manager gets it
        // here, before a test sends its first request.
        ServerRequestManager::Instance()->SetServer(mServer->Base().c_str());
        GameData::SetInstance(&mData);
        // The id holds a space and the key is plain text. With the login flag they make up the
        // session whose headers the request table test looks for.
        mData.SetUserId("user 1");
        mData.SetSessionKey("session-key");
        mData.SetLoggedIn(true);
    }
    void TearDown() override {
        // The instance points at a member of this fixture, so it is withdrawn before that member
        // dies. The managers go next, while the server they talk to still exists, and the server
        // after them.
        GameData::SetInstance(nullptr);
        ServerRequestManager::Destroy();
        DownloadTracker::Destroy();
        HttpMgr::Destroy();
        mServer.reset();
        QZ::IO::SetResourceFolder(nullptr);
        QZ::IO::SetDocumentsFolder(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
    }
    template <typename Pred>
    static bool PollUntil(Pred done) {
        // Transfers advance only as Poll is called from this loop, so waiting and driving the
        // network are the same thing. The condition is tested before the deadline, and the limit
        // of 20 seconds turns a lost answer into a failed test instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HttpMgr::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Members are destroyed in reverse order, so the folder the server works in is declared before
    // it and outlives it.
    QZTest::TempDir mDir;
    QZTest::AppGlueRecorder mGlue;
    GameData mData;
    std::unique_ptr<QZTest::GameServer> mServer;
};

// Sends each listed request with recognisable parameters, then matches what the server received to
// the table entry by path. Matching by path, not by position, leaves the arrival order free.
TEST_F(GameRequestsTest, EveryRequestGoesAsItsTableSays) {
    // The ids are written out instead of being read from the table, so an entry that disappears
    // from the table fails the lookup below.
    std::vector<int32_t> ids = {11, 13, 14, 16, 18, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 35, 36, 37,
                                39, 40, 41, 42, 43, 44, 45, 47, 48, 49, 51, 52, 53, 54, 55, 56, 59, 60, 62, 63, 64,
                                65, 66, 67, 68, 69, 70, 72, 73, 74, 75, 76, 77, 78, 79, 83, 84, 85, 86, 87, 88, 89, 90, 255};
    // The developer-only requests exist only in trees that build them.
#ifdef QZ_DEVELOPER_REQUESTS
    ids.insert(ids.end(), {19, 61});
#else
    EXPECT_EQ(GameRequests::Find(19), nullptr);
    EXPECT_EQ(GameRequests::Find(61), nullptr);
#endif
    struct Sent {
        const GameRequests::Spec* mpSpec;
        std::string mPath;
    };
    std::map<std::string, Sent> sent;  // by path
    for (int32_t id : ids) {
        const GameRequests::Spec* spec = GameRequests::Find(id);
        ASSERT_NE(spec, nullptr) << id;
        // Parameters that tell the requests apart: texts "s<id>", numbers the id (categories too).
        std::vector<std::string> texts;
        std::vector<GameRequests::Arg> args;
        const std::string format = spec->mpPath;
        size_t count = 0;
        for (size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) ++count;
        // The arguments are built from c_str() of these strings. Without the reserve, a growing
        // vector would move its strings and could invalidate pointers taken earlier. The number of
        // '%' signs is enough room, as each adds one text at most.
        texts.reserve(count);
        for (size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) {
            if (format[at + 1] == 's') {
                // The first text of request 56 becomes "s56_0". The id keeps requests apart and
                // the index keeps the texts within one request apart.
                texts.push_back("s" + std::to_string(id) + "_" + std::to_string(texts.size()));
                args.emplace_back(texts.back().c_str());
            } else if (format[at + 1] == 'd') {
                args.emplace_back(int32_t(id));
            } else {
                // Any other conversion is treated as a 64-bit number, and this value does not fit
                // into 32 bits.
                args.emplace_back(int64_t(8000000000LL));
            }
        }
        std::string path;
        // An initializer list has a length fixed at compile time, so each parameter count needs
        // its own call. The default reads args[7] and therefore suits only formats with eight
        // parameters; another count above four needs a case of its own.
        switch (args.size()) {
            case 0: path = GameRequests::PathOf(id); break;
            case 1: path = GameRequests::PathOf(id, {args[0]}); break;
            case 2: path = GameRequests::PathOf(id, {args[0], args[1]}); break;
            case 3: path = GameRequests::PathOf(id, {args[0], args[1], args[2]}); break;
            case 4: path = GameRequests::PathOf(id, {args[0], args[1], args[2], args[3]}); break;
            default:
                path = GameRequests::PathOf(id, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]});
                break;
        }
        ASSERT_FALSE(path.empty()) << id;
        // The path is the key that leads back to the table entry, so two requests with the same
        // path could not be told apart later.
        ASSERT_EQ(sent.count(path), 0u) << id << " " << path;
        sent[path] = {spec, path};
        char* body = nullptr;
        if (spec->mbPost) {
            // The longest body here, {"id":255}, takes 10 characters and a terminator, so 16 bytes
            // are enough. The array is handed to SendAs and not freed here; a GET passes null.
            body = new char[16];
            snprintf(body, 16, "{\"id\":%d}", int(id));
        }
        GameRequests::SendAs(*spec, path, body);
    }
    // Waiting for at least the expected number lets the exact comparison below report surplus
    // requests that have already arrived.
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() >= sent.size(); }));
    const auto requests = mServer->Requests();
    ASSERT_EQ(requests.size(), sent.size());
    for (const QZTest::RecordedRequest& request : requests) {
        const std::string path = WithoutRequestId(request.mPath);
        ASSERT_EQ(sent.count(path), 1u) << path;
        const GameRequests::Spec& spec = *sent[path].mpSpec;
        SCOPED_TRACE("request " + std::to_string(spec.mId) + " " + path);
        EXPECT_EQ(request.mMethod, spec.mbPost ? "POST" : "GET");
        // Comparing presence with the flag checks both directions: a session header that is
        // missing, and one sent with a request that should go without it.
        EXPECT_EQ(request.Header("tq_uid") != nullptr, spec.mbSession);
        EXPECT_EQ(request.Header("tq_session_key") != nullptr, spec.mbSession);
        EXPECT_EQ(request.Header("Content-Type") != nullptr, spec.mbPost);
        if (spec.mbPost) {
            EXPECT_EQ(request.mBody, "{\"id\":" + std::to_string(spec.mId) + "}");
        }
        const auto query = Query(request.mPath);
        // The transport adds the id once to the query and repeats it in the ZMVRequestKey header;
        // the two must agree.
        ASSERT_EQ(query.count("requestid"), 1u);
        const std::string requestId = query.find("requestid")->second;
        EXPECT_EQ(requestId.find_first_not_of("0123456789"), std::string::npos) << requestId;
        ASSERT_NE(request.Header("ZMVRequestKey"), nullptr);
        EXPECT_EQ(*request.Header("ZMVRequestKey"), requestId);
    }
}

TEST_F(GameRequestsTest, TextParametersArriveAsOneDecodedValue) {
    // The text contains the query's own separators, a slash, a space and a two-byte character, all
    // of which must be encoded to arrive as one value.
    GameRequests::SendClearTactic("a&b=c/d \xC3\xA9");
    GameRequests::SendStoreCategory(12);
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 2; }));
    HttpRequest* finished[2] = {};
    ASSERT_TRUE(PollUntil([&] {
        for (HttpRequest*& slot : finished)
            if (!slot) slot = ServerRequestManager::Instance()->PopResponse();
        return finished[1] != nullptr;
    }));
    for (const auto& request : mServer->Requests()) {
        const auto query = Query(request.mPath);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (request.mPath.rfind("/tq/games/zorbmarquee/action/clear/tactics?", 0) == 0) {
            ASSERT_EQ(query.count("teamid"), 1u);
            EXPECT_EQ(query.find("teamid")->second, "a&b=c/d \xC3\xA9");
            // An unencoded '&' would have split the value into "a" and a further parameter "b",
            // giving three entries instead of two.
            EXPECT_EQ(query.size(), 2u);  // teamid and requestid
        } else {
            EXPECT_EQ(WithoutRequestId(request.mPath), "/tq/games/store/game/100/action/3/store?category=12&screen=-1");
        }
    }
    std::vector<int32_t> types;
    for (HttpRequest* request : finished) {
        types.push_back(request->GetType());
        delete request;
    }
    // Answers may finish in either order, so the types are sorted before the comparison. 56 is the
    // cleared tactic and 255 the store category.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int32_t>{56, 255}));
}

// The server answers by route: a fixture, a status, an HTML body, a dropped connection, a header,
// and an answer held until the test releases it.
TEST_F(GameRequestsTest, RoutesChooseTheAnswers) {
    // The raw string is closed around HoldFile so that the path of the hold file becomes part of
    // the JSON. Each request sent below meets a different route.
    mServer->SetRoutes(R"({
        "/tq/games/zorbmarquee/leagues/": {"fixture": "envelope_ok.json"},
        "/tq/games/zorbmarquee/action/get/roulette": {"status": 503},
        "/tq/games/zorbmarquee/dailyreward?use=1": {"html": true},
        "/tq/games/zorbmarquee/action/addfriend/nimbus/": {"drop": true},
        "/tq/games/zorbmarquee/action/mcupdate/users": {"headers": {"Hud_update": "1"}, "hold": ")" +
                       mServer->HoldFile("hud") + R"("},
        "/tq/games/zorbmarquee/action/get/marquee?seasonid=*": {"body": "{\"ServerResponse\":{\"status\":0}}"}
    })");
    GameRequests::SendLeagues();
    GameRequests::SendRoulette();
    GameRequests::SendUseDailyBonus();
    GameRequests::SendFriendAdded();
    GameRequests::SendRefreshUserStats();
    GameRequests::SendMarqueeSeason(4);
    std::map<int32_t, std::unique_ptr<HttpRequest>> answers;
    // Takes every answer that is ready until PopResponse returns null. The map owns the requests
    // by type, and a second answer of the same type would replace and free the first.
    auto collect = [&] {
        while (HttpRequest* request = ServerRequestManager::Instance()->PopResponse())
            answers[request->GetType()].reset(request);
    };
    // Only five of the six can finish now, because the stats request is held. Waiting for six at
    // this point would run into the time limit.
    ASSERT_TRUE(PollUntil([&] {
        collect();
        return answers.size() == 5;
    }));
    EXPECT_EQ(answers.count(39), 0u);  // held
    // Released only after the absence check above; the sixth answer cannot arrive before this.
    mServer->Release("hud");
    ASSERT_TRUE(PollUntil([&] {
        collect();
        return answers.size() == 6;
    }));
    EXPECT_EQ(answers[11]->GetStatus(), 200);
    // The body keeps the newline at the end of the fixture, so it is passed on byte for byte.
    EXPECT_STREQ(answers[11]->GetBody(), "{\"ServerResponse\":{\"status\":0,\"LeaguesList\":[]}}\n");
    EXPECT_EQ(answers[87]->GetStatus(), 503);
    EXPECT_EQ(answers[29]->GetStatus(), 200);
    // Building a std::string from null is undefined, so a missing body is replaced by an empty one
    // and shows up as a failed comparison.
    EXPECT_EQ(std::string(answers[29]->GetBody() ? answers[29]->GetBody() : "").rfind("<html>", 0), 0u);
    // An HTTP error still delivers its own status, as the 503 above does, while a dropped
    // connection has none and reports 0. The request is handed back in both cases.
    EXPECT_EQ(answers[53]->GetStatus(), 0);  // a transport failure
    EXPECT_STREQ(answers[39]->GetResponseHeader("Hud_update"), "1");
    EXPECT_STREQ(answers[67]->GetBody(), "{\"ServerResponse\":{\"status\":0}}");
}

// The equipment editor's commit: the pending sale as 73 when nothing changed, the changes as 37.
TEST_F(GameRequestsTest, EquipmentCommitSendsTheSaleOrTheChanges) {
    MyTeamRecord& team = *mData.GetMyTeam();
    team.SetTeamId("team 1");
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(5);
    player->SetId("p5");
    player->SetSlot(2);
    team.AddPlayer(std::move(player), false);
    auto item = std::make_shared<EquipmentRecord>();
    item->SetInventoryId("inv 9");
    item->mId = 33;
    team.AddInventoryEquipment(item);
    EquipmentEditor& editor = *mData.GetEquipmentEditor();
    // The snapshot is the state a commit compares with, so team and inventory must be complete
    // before it is taken; an item added later could count as a change.
    editor.TakeSnapshot();
    mData.GetSellData()->SelectEquipment("inv 9");
    mData.sellingEquipment = true;
    editor.CommitChanges();
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 1; }));
    // The space of "inv 9" is percent-encoded in the query. In the JSON body of the second commit
    // the same id appears with a plain space.
    EXPECT_EQ(WithoutRequestId(mServer->Requests()[0].mPath), "/tq/games/store/game/100/action/4/store?type=3&inventory=inv%209");

    // With the sale switched off, the next commit has only the assignment to report. The editor
    // needs a selected player before an item can be assigned.
    mData.sellingEquipment = false;
    editor.SelectPlayer(5);
    editor.AssignToPlayer("inv 9");
    editor.CommitChanges();
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 2; }));
    const QZTest::RecordedRequest post = mServer->Requests()[1];
    EXPECT_EQ(post.mMethod, "POST");
    EXPECT_EQ(WithoutRequestId(post.mPath), "/tq/games/zorbmarquee/action/add/equipment/");
    EXPECT_EQ(post.mBody, R"({"tid":"team 1","eqlst":[{"plid":"p5","invid":"inv 9","eqid":33}]})");
}

// Substitutions: the first change goes out at once as a POST 14; one made before its answer waits
// for it, so that the server hears them in order; the end of the last finds nothing left to send.
TEST_F(GameRequestsTest, SubstitutionsPostOneEntryEach) {
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/subst/manage*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    MyTeamRecord& team = *mData.GetMyTeam();
    team.SetTeamId("team 1");
    team.SetFormation("4-4-2");
    team.mMentalityId = 3;
    team.mMentalityPercent = 50;
    // The id contains a control character, a quote and a backslash, the kinds of character that
    // JSON text must escape.
    const std::string oddId = "p\x01\"7\\";
    const struct {
        int32_t mId;
        std::string mTextId;
        const char* mPosition;
        int32_t mSlot;
    } players[] = {{1, "p1", "GK", 1}, {2, "p2", "DF", 2}, {7, oddId, "DF", 0}, {8, "p8", "MF", 0}};
    for (const auto& p : players) {
        auto player = std::make_unique<PlayerRecord>();
        player->SetNumericId(p.mId);
        player->SetId(p.mTextId.c_str());
        player->SetPosition(p.mPosition);
        player->SetSlot(p.mSlot);
        team.AddPlayer(std::move(player), false);
    }
    // Set to a value other than 0 so that the check after the substitutions can show that they
    // reset it.
    mData.bestTeamNation = 7;
    SubstitutionQueue& queue = team.EnsureSubstitutionQueue();
    queue.AddSubstitution("p2", oddId.c_str(), -1);  // p2 leaves the pitch for the odd id
    queue.AddSubstitution(nullptr, "p8", 0);           // p8 fills the free reserve slot 0
    queue.AddSubstitution("p8", "p1", -1);             // refused (the pitch player comes first): not sent
    // The first change is already on its way and the third was refused, so the count of 1 is the
    // second one, still waiting.
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_EQ(mData.bestTeamNation, 0);
    // Takes one answer from the network and then tells the queue about it. That call lets the
    // queue send the next change, so without it the second POST would never leave.
    const auto answered = [&] {
        HttpRequest* popped = nullptr;
        if (!PollUntil([&] { return (popped = ServerRequestManager::Instance()->PopResponse()) != nullptr; })) return false;
        const std::unique_ptr<HttpRequest> answer(popped);
        EXPECT_EQ(answer->GetType(), 14);
        queue.Answered();
        return true;
    };
    ASSERT_TRUE(answered());
    // The first answer released the waiting change, so the queue is empty although that change has
    // yet to be answered.
    EXPECT_TRUE(queue.IsEmpty());
    ASSERT_TRUE(answered());
    // Absence cannot be waited for, so these extra polls give an unwanted third request a chance
    // to show before the count is checked.
    for (int i = 0; i < 50; ++i) HttpMgr::Poll();
    ASSERT_EQ(mServer->Requests().size(), 2u);

    const std::string tactics = ",\n    \"formation\":\"4-4-2\",\n    \"mentality\":\n    {\n        \"id\":3,\n"
                                "        \"percent\":50\n    }\n}";
    std::vector<std::string> bodies;
    for (const auto& request : mServer->Requests()) {
        EXPECT_EQ(request.mMethod, "POST");
        EXPECT_EQ(WithoutRequestId(request.mPath), "/tq/games/zorbmarquee/action/subst/manage?teamid=team%201");
        bodies.push_back(request.mBody);
    }
    // In the first body the incoming player takes position 2, which p2 held, and p2 gets the
    // incoming player's 0. In the second nobody is replaced: reserve slot 0 is written as position
    // 12, player2id is left out and position2 is -1.
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "{\n    \"substitution\":\n    [\n        {\n            \"player1id\":\"p\\u0001\\\"7\\\\\",\n"
                          "            \"position1\":2,\n            \"player2id\":\"p2\",\n            \"position2\":0\n"
                          "        }\n    ]" + tactics,
                          "{\n    \"substitution\":\n    [\n        {\n            \"player1id\":\"p8\",\n"
                          "            \"position1\":12,\n            \"position2\":-1\n        }\n    ]" + tactics}));

    // The bodies are JSON for Python too.
    QZTest::TempDir files;
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("json_verdict.py")};
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Each body goes into a file of its own whose path is an argument of the script, which
        // prints one verdict line per file.
        argv.push_back(files / ("body" + std::to_string(i)));
        ASSERT_TRUE(QZTest::WriteFileText(argv.back(), bodies[i]));
    }
    EXPECT_EQ(QZTest::RunCommand(argv).mOutput, "accept\naccept\n");
    // Clearing the players destroys the queue.
    team.ClearPlayers();
    // The reference named queue refers to the destroyed object from here on and must not be used
    // again.
    EXPECT_EQ(team.GetSubstitutionQueue(), nullptr);
}

// The editor's commit after three items tried on a player who wore one: one POST 37 with the item
// taken off, then the last one tried.
TEST_F(GameRequestsTest, EquipmentCommitAfterThreeTries) {
    MyTeamRecord& team = *mData.GetMyTeam();
    // The quotes in the team id have to come out escaped in the JSON body.
    team.SetTeamId("team \"q\"");
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(5);
    player->SetId("p5");
    player->SetSlot(2);
    team.AddPlayer(std::move(player), false);
    auto item = [](const char* inventoryId, int16_t id) {
        auto made = std::make_shared<EquipmentRecord>();
        made->SetInventoryId(inventoryId);
        made->mId = id;
        return made;
    };
    // The worn item is put on before the snapshot, so it belongs to the starting state and taking
    // it off counts as a change.
    team.FindPlayer(5)->SetEquipment(item("worn", 9), 0, false);
    for (int16_t id = 1; id <= 3; ++id) team.AddInventoryEquipment(item(("inv " + std::to_string(id)).c_str(), id));
    EquipmentEditor& editor = *mData.GetEquipmentEditor();
    editor.TakeSnapshot();
    editor.SelectPlayer(5);
    // Each assignment replaces the one before. Only the difference between snapshot and final
    // state is sent, so "inv 1" and "inv 2" do not appear in the body.
    for (const char* id : {"inv 1", "inv 2", "inv 3"}) editor.AssignToPlayer(id);
    editor.CommitChanges();
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 1; }));
    for (int i = 0; i < 50; ++i) HttpMgr::Poll();
    ASSERT_EQ(mServer->Requests().size(), 1u);
    const QZTest::RecordedRequest post = mServer->Requests()[0];
    EXPECT_EQ(WithoutRequestId(post.mPath), "/tq/games/zorbmarquee/action/add/equipment/");
    // Taking an item off is written as inventory id "-1" with equipment id 0. That entry comes
    // before the new item, for the same player.
    EXPECT_EQ(post.mBody, R"({"tid":"team \"q\"","eqlst":[{"plid":"p5","invid":"-1","eqid":0},)"
                          R"({"plid":"p5","invid":"inv 3","eqid":3}]})");
}

TEST(GameRequestsTableTest, PathsChoicesAndLimits) {
    EXPECT_EQ(GameRequests::CategoryRequest(3), 45);
    EXPECT_EQ(GameRequests::CategoryRequest(4), 43);
    EXPECT_EQ(GameRequests::CategoryRequest(8), 47);
    EXPECT_EQ(GameRequests::CategoryRequest(9), 42);
    EXPECT_EQ(GameRequests::CategoryRequest(13), 44);
    EXPECT_EQ(GameRequests::CategoryRequest(12), 255);
    // Equal inventory ids select request 56, the one that clears a tactic. Different ids select
    // 55, and so does a null second id.
    EXPECT_EQ(GameRequests::AssignTacticRequest("inv1", "inv1"), 56);
    EXPECT_EQ(GameRequests::AssignTacticRequest("inv1", "inv2"), 55);
    EXPECT_EQ(GameRequests::AssignTacticRequest("inv1", nullptr), 55);
    EXPECT_EQ(GameRequests::PathOf(35, {"1.0 beta"}), "/tq/games/zorbmarquee/action/static/constants?ver=1.0%20beta");
    EXPECT_EQ(GameRequests::CategoryPath(12), "/tq/games/store/game/100/action/3/store?category=12&screen=-1");
    // Parameters that do not fit the format give no path.
    EXPECT_EQ(GameRequests::PathOf(20, {"text"}), "");
    // Request 20 takes exactly one number, so no argument at all and two arguments are both
    // refused with an empty path, like the text above.
    EXPECT_EQ(GameRequests::PathOf(20), "");
    EXPECT_EQ(GameRequests::PathOf(20, {1, 2}), "");
    // 12 is a valid store category but not a request id: as a category it leads to request 255, as
    // an id it finds nothing.
    EXPECT_EQ(GameRequests::PathOf(12), "");
    // The text is of the right kind but makes the path too long. The result is an empty path, not
    // one cut short.
    EXPECT_EQ(GameRequests::PathOf(52, {std::string(800, 'x')}), "");
    EXPECT_EQ(GameRequests::Send(12), nullptr);
    // Transport settings of the exceptions.
    EXPECT_FALSE(GameRequests::Find(35)->mbSession);
    EXPECT_EQ(GameRequests::Find(35)->mRetries, 2);
    EXPECT_TRUE(GameRequests::Find(60)->mbPassSuspended);
    EXPECT_FALSE(GameRequests::Find(60)->mbSession);
    EXPECT_TRUE(GameRequests::Find(16)->mbTracker);
    EXPECT_EQ(GameRequests::Find(16)->mRetries, 1);
    EXPECT_EQ(GameRequests::Find(66)->mRetries, 2);
    EXPECT_EQ(GameRequests::Find(63)->mRetries, 2);
}

TEST(GameRequestsTableTest, SimulatedMatchesMarkTheirRequests) {
    GameData data;
    GameData::SetInstance(&data);
    // The pending mark is set even though nothing can be sent, so it does not depend on a transfer
    // starting.
    GameRequests::SendProLeagueMatch(3, "t", 1);  // no HTTP manager: marked, not sent
    GameRequests::SendMarqueeMatch("o", 3, "t", 0);
    GameRequests::SendFriendMatch("t", "o", "f");
    for (int32_t id : {31, 68, 84}) EXPECT_FALSE(data.IsRequestDone(id)) << id;
    // The data is a local object, so the instance is withdrawn while it still exists.
    GameData::SetInstance(nullptr);
}

}  // namespace
