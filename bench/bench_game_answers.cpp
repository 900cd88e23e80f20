// The game's own work on its largest answers against the JSON parse of the same text: the new-user
// answer of a 200-player team, a store answer of about 1 MB and a constants answer of about 1 MB.
// And the session's frame against the 33 ms budget of a frame at 30 frames a second: an idle frame
// over a full state (goal: a ratio of at least 60) and the frame that dispatches the preload's
// answers (goal: at least 2). "Game/" runs the answer parser on a
// tree parsed once, "JsonTree/" parses the text alone; the ratio above 1 says the game's work costs
// less than the parse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <memory>
#include <string>

#include "bench/BenchRatios.h"
#include "core/json/JsonTree.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/LockLevels.h"
#include "game/ResponseDispatcher.h"
#include "net/game/HttpRequest.h"
#include "net/game/HttpMgr.h"
#include "game/ResponseParser.h"

namespace {

// PlayerText deals these out by i % 4, so the 200 players split into four groups of 50.
const char* const kPositions[] = {"GK", "DF", "MF", "ST"};

// Writes one player as a JSON object whose values follow from i, so the text is the same on each
// run. The first eleven get "pf" 1 to 11 and the others 0: player 10 has 11, player 11 has 0. "rt"
// runs from 50 to 89 and then repeats.
std::string PlayerText(int i) {
    const std::string n = std::to_string(i);
    std::string out = "{\"tpi\":\"player-" + n + "\",\"boo\":" + (i % 7 ? "false" : "true") + ",\"pid\":" + n +
                      ",\"fn\":\"First" + n + "\",\"sn\":\"Surname" + n + "\",\"cn\":\"\",\"pic\":\"pic" + n +
                      "\",\"pv\":3,\"pp\":\"" + kPositions[i % 4] + "\",\"pf\":" + std::to_string(i < 11 ? i + 1 : 0) +
                      ",\"rt\":" + std::to_string(50 + i % 40) + ",\"rr\":3,\"ps\":61,\"sp\":62,\"st\":63,\"sh\":64,\"df\":65,"
                      "\"gk\":66,\"spr\":" + std::to_string(100 + i) + ",\"br\":" + std::to_string(50 + i % 40) +
                      ",\"nt\":{\"nm\":\"Nation\",\"pic\":\"flag\",\"id\":\"44\",\"pv\":1},\"tml\":{\"tnm\":\"Club\",\"lg\":\"logo\","
                      "\"lgv\":2},\"lid\":\"L" + std::to_string(i % 9) + "\",\"lname\":\"League\"";
    // The object is still open here, so the optional list can be added before the closing brace in
    // the return. Players 0, 5, 10 and so on carry one item, 40 of the 200.
    if (i % 5 == 0)
        out += ",\"eq\":[{\"id\":7,\"invid\":\"inv-" + n + "\",\"rsw\":40,\"us\":5,\"nm\":\"Boots\",\"pic\":\"eq7\",\"pv\":1,"
               "\"ico\":\"i7\",\"iver\":1,\"type\":\"shoes\",\"tyid\":2,\"lty\":{\"lvid\":1,\"nm\":\"Bronze\"},\"rt\":2,\"sh\":3}]";
    return out + ",\"bch\":false,\"hch\":true,\"lch\":2}";
}

// The text is built on the first call and kept for the life of the process, so the reference stays
// valid and later repetitions do not build it again. The other two large texts work the same way.
const std::string& NewUserText() {
    static const std::string text = [] {
        std::string out = "{\"ServerResponse\":{\"status\":0,\"newUser\":false,\"TeamResponse\":{\"uid\":\"u1\",\"tid\":\"T1\","
                          "\"nm\":\"Team\",\"rt\":70,\"srt\":5,\"tl\":68,\"st\":72,\"md\":69,\"df\":66,\"pic\":\"crest\",\"pv\":3,"
                          "\"tm\":{\"id\":2,\"per\":60},\"tf\":{\"type\":\"442\",\"alv\":1},\"pls\":[";
        for (int i = 0; i < 200; ++i) {
            // JSON allows no trailing comma, so the separator goes before each element except the
            // first. The other list loops follow the same pattern.
            if (i) out += ',';
            out += PlayerText(i);
        }
        return out + "]}}}";
    }();
    return text;
}

// Returns the members without the braces around them, so that a caller can open the object, append
// members of its own and close it. StoreText does this for two lists, with ids from 1000 and from
// 5000 that do not overlap.
std::string CatalogueKeys(const std::string& id) {
    return "\"id\":\"" + id + "\",\"name\":\"Item " + id + "\",\"shortText\":\"Short text of item " + id +
           "\",\"longText\":\"A longer text that describes item " + id + " in the store\",\"smallImage\":\"s" + id +
           "\",\"largeImage\":\"l" + id + "\",\"smallImageVersion\":2,\"largeImageVersion\":3,\"premiumCoins\":5,"
           "\"coins\":900";
}

// About 1 MB: every list of the full store answer.
const std::string& StoreText() {
    // Six lists, from 20 categories up to 1200 "trsdata" entries, written one after another. Each
    // literal between the loops closes one array and opens the next, so a list can only be moved
    // together with its key.
    static const std::string text = [] {
        std::string out = "{\"ServerResponse\":{\"status\":0,\"refresh\":600,\"maincat\":[";
        for (int i = 0; i < 20; ++i) {
            if (i) out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"name\":\"Category\",\"picture\":\"c\",\"pictureversion\":1,"
                   "\"locked\":false,\"promo\":true,\"description\":\"A category of the store\"}";
        }
        out += "],\"trsdata\":[";
        for (int i = 0; i < 1200; ++i) {
            if (i) out += ',';
            out += '{';
            out += CatalogueKeys(std::to_string(1000 + i));
            out += ",\"levelType\":" + std::to_string(i % 5) + "}";
        }
        out += "],\"mclst\":[";
        for (int i = 0; i < 600; ++i) {
            if (i) out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"name\":\"Credits\",\"picture\":\"mc\",\"pictureversion\":1,"
                   "\"premiumCoins\":5,\"coins\":0,\"quantity\":10,\"promo\":false,\"locked\":false,"
                   "\"description\":\"Match credits for the next matches\"}";
        }
        out += "],\"eqlst\":[";
        for (int i = 0; i < 1000; ++i) {
            if (i) out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"rsw\":1,\"us\":8,\"nm\":\"Boots\",\"pic\":\"eq\",\"pv\":1,"
                   "\"ico\":\"i\",\"iver\":1,\"type\":\"shoes\",\"tyid\":2,\"lty\":{\"lvid\":2,\"nm\":\"Silver\"},"
                   "\"rt\":1,\"pc\":3,\"alv\":4,\"prm\":false,\"lkd\":false,\"prc\":0,\"cns\":1200}";
        }
        out += "],\"tctlst\":[";
        for (int i = 0; i < 1000; ++i) {
            if (i) out += ',';
            out += "{\"tcid\":\"" + std::to_string(i) + "\",\"otx\":0,\"nm\":\"Card\",\"tx\":\"A tactic card\",\"ch\":2,"
                   "\"pic\":\"tc\",\"pv\":1,\"q\":5,\"type\":1,\"lv\":2,\"aby\":3,\"abys\":false,\"sch\":\"s\","
                   "\"schv\":1,\"off\":false,\"rsw\":8,\"prm\":false,\"prc\":0,\"cns\":700}";
        }
        out += "],\"eqdata\":[";
        for (int i = 0; i < 600; ++i) {
            if (i) out += ',';
            out += '{';
            out += CatalogueKeys(std::to_string(5000 + i));
            // The nested arrays give the parser a deeper shape than the flat objects of the other
            // lists: three rows of three numbers for each entry.
            out += ",\"content\":[[1,2,3],[4,5,6],[7,8,9]]}";
        }
        out += "]}}";
        return out;
    }();
    return text;
}

// About 1 MB: lock levels, formations, 100 leagues, the settings with their commentary groups, 500
// equipment items and the countries.
const std::string& ConstantsText() {
    static const std::string text = [] {
        std::string out = "{\"ServerResponse\":{\"status\":0,\"lklvl\":[";
        for (int i = 0; i < 60; ++i) {
            if (i) out += ',';
            // Levels run from 2 to 61, each with two locked items: one of type 1 with id i and one
            // of type 6 with id 100 + i.
            out += "{\"level\":" + std::to_string(i + 2) + ",\"lockItems\":[{\"type\":1,\"id\":" + std::to_string(i) +
                   ",\"levelid\":0},{\"type\":6,\"id\":" + std::to_string(100 + i) + ",\"levelid\":0}]}";
        }
        out += "],\"tflist\":[";
        for (int i = 0; i < 12; ++i) {
            if (i) out += ',';
            // Even entries are "442" and odd ones "433", so the twelve formations repeat two types
            // while "tfid" stays unique, from 1 to 12.
            out += "{\"type\":\"" + std::string(i % 2 ? "433" : "442") + "\",\"alv\":" + std::to_string(i) +
                   ",\"tfid\":\"" + std::to_string(i + 1) + "\"}";
        }
        out += "],\"lglst\":[";
        for (int i = 0; i < 100; ++i) {
            if (i) out += ',';
            const std::string n = std::to_string(i + 1);
            out += "{\"leagueid\":" + n + ",\"countryid\":44,\"status\":1,\"name\":\"League " + n +
                   "\",\"description\":\"The league number " + n + "\",\"country\":\"Albion\",\"leaguetype\":\"P\","
                   "\"level\":3,\"logo\":\"l" + n + ".png\",\"logoversion\":2,\"noteams\":12,\"lorewards\":3,"
                   "\"cp\":\"cup.png\",\"cpv\":4,\"bgidx\":2,\"lid\":\"L" + n + "\",\"isnew\":0,\"rn\":\"the league\"}";
        }
        out += "],\"gconst\":{\"leagueCondition\":\"Win #league# of #country#\",\"boostPlayer\":3,\"b_st\":5,"
               "\"b_fr\":12,\"b_lf\":4,\"b_mc\":10,\"b_gc\":250,\"mc_limit\":20,\"maxp\":40,\"maxe\":60,"
               "\"maxt\":30,\"lss\":3,\"lsmc\":2,\"frspthr\":[";
        for (int i = 0; i < 20; ++i) {
            if (i) out += ',';
            out += "{\"mylv\":" + std::to_string(i) + ",\"nbfr\":2,\"frlv\":2,\"nbsp\":1}";
        }
        out += "],\"msgs\":[";
        // 40 groups of 200 lines make 8000 strings of about 70 characters, more than half a
        // megabyte and so the bulk of this answer.
        for (int group = 0; group < 40; ++group) {
            // Each group is an array of its own; the comma belongs to the opening bracket from the
            // second group on.
            out += group ? ",[" : "[";
            for (int line = 0; line < 200; ++line) {
                if (line) out += ',';
                out += "\"#player1# takes the ball past #player2# and the crowd rises, minute " + std::to_string(line) + "\"";
            }
            out += ']';
        }
        // Closes the "msgs" array and then the "gconst" object, so "eqlst" is a sibling of
        // "gconst" and not a member of it.
        out += "]},\"eqlst\":[";
        for (int i = 0; i < 500; ++i) {
            if (i) out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"invid\":\"e-" + std::to_string(i) + "\",\"rsw\":30,\"us\":4,"
                   "\"nm\":\"Gloves\",\"pic\":\"eq\",\"pv\":2,\"ico\":\"i\",\"iver\":1,\"type\":\"gloves\","
                   "\"tyid\":4,\"lty\":{\"lvid\":2,\"nm\":\"Silver\"},\"gk\":3,\"rt\":1,\"pc\":2}";
        }
        out += "],\"natlst\":[";
        for (int i = 0; i < 200; ++i) {
            if (i) out += ',';
            out += "{\"id\":\"" + std::to_string(i) + "\",\"als\":\"Country " + std::to_string(i) + "\"}";
        }
        return out + "]}}";
    }();
    return text;
}

// Takes the function that makes the text and not the text itself, so the string is built when the
// benchmark runs. That call stands before the loop and is not timed.
void BM_JsonTreeParse(benchmark::State& state, const std::string& (*make)()) {
    const std::string& text = make();
    for (auto _ : state) {
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(root);
        // Each pass makes a new tree, so it is released here to keep memory from growing over the
        // iterations. The timing therefore takes in freeing the tree as well as building it.
        JsonTree::Node::Release(&root);
    }
}

// A game data, game constants and the answer's tree, installed for one benchmark.
class InstalledAnswer {
public:
    // The tree is parsed once, before the caller's loop starts, so the benchmarks that use this
    // class do not time the JSON parse. The instances are installed in the body, when both members
    // are already constructed.
    explicit InstalledAnswer(const std::string& text) : mpRoot(JsonTree::Parse(text.data(), uint32_t(text.size()))) {
        GameData::SetInstance(&mData);
        GameConstants::SetInstance(&mConstants);
    }
    // The body of a destructor runs before the members are destroyed, so the global pointers are
    // cleared while mData and mConstants still exist and are not left pointing at dead objects.
    ~InstalledAnswer() {
        JsonTree::Node::Release(&mpRoot);
        GameConstants::SetInstance(nullptr);
        GameData::SetInstance(nullptr);
    }
    // A copy would hold the same root, and both destructors would release it.
    InstalledAnswer(const InstalledAnswer&) = delete;
    InstalledAnswer& operator=(const InstalledAnswer&) = delete;

    GameData& Data() { return mData; }
    const JsonTree::Node* Root() const { return mpRoot; }

private:
    GameData mData;
    GameConstants mConstants;
    JsonTree::Node* mpRoot;
};

// Reads the same tree again on each pass into the same game data, so passes after the first run
// over a state that an earlier one has already filled.
void BM_ParseStore(benchmark::State& state) {
    InstalledAnswer answer(StoreText());
    for (auto _ : state) {
        if (!ResponseParser::ParseStore(answer.Root())) state.SkipWithError("the answer did not read");
    }
}

void BM_ParseNewUser(benchmark::State& state) {
    InstalledAnswer answer(NewUserText());
    for (auto _ : state) {
        // The reset is part of the timed work. It gives each pass a team that does not still hold
        // the players of the pass before, and it comes before GetMyTeam so that the parser gets
        // the team as it stands after the reset.
        answer.Data().ResetMyTeam(true);
        if (!ResponseParser::ParseNewUser(answer.Root(), answer.Data().GetMyTeam()))
            state.SkipWithError("the answer did not read");
    }
}

void BM_ParseConstants(benchmark::State& state) {
    // The session holds the commentary groups; no request goes out.
    GameSession::GetInstance();
    // Comes after GetInstance because creating the session also creates the HTTP manager; in the
    // other order there would be a manager again by the time the loop runs.
    HttpMgr::Destroy();
    {
        // The inner block takes the answer down before the session is destroyed, so the game data
        // and constants are uninstalled while the session still exists.
        InstalledAnswer answer(ConstantsText());
        for (auto _ : state) {
            if (!ResponseParser::ParseConstants(answer.Root())) state.SkipWithError("the answer did not read");
        }
    }
    GameSession::Destroy();
}

// The preload's answers, handed to the dispatcher by the frame's answer step.
class PreloadAnswers final : public IGameFrameSteps {
public:
    // Queues five finished requests, each with a request id and a body, for the next
    // RunDispatcher. Three bodies are the large texts above and two are almost empty. Building
    // them copies over 2 MB of text, so the callers do it outside the timed part of a frame.
    void Fill() {
        const std::pair<int32_t, std::string> answers[] = {
            {35, ConstantsText()},
            {13, NewUserText()},
            {41, StoreText()},
            {51, R"({"ServerResponse":{"status":0,"objectives":[]}})"},
            {75, R"({"ServerResponse":{"status":0}})"},
        };
        for (const auto& [id, text] : answers) {
            auto request = std::make_unique<HttpRequest>(HttpRequest::kKindGet, "/bench", nullptr, id, nullptr, 1, true, 1,
                                                         false, nullptr, 0);
            request->SetBody(text.data(), text.size());
            mPending.push_back(std::move(request));
        }
    }
    // Dispatches the queue in the order Fill built it, with the constants first, and then empties
    // it. A frame without a new Fill finds nothing to do here, which is what makes BM_FrameIdle
    // idle.
    void RunDispatcher() override {
        for (auto& request : mPending) ResponseDispatcher::Dispatch(GameSession::Peek(), request.get());
        mPending.clear();
    }

private:
    std::vector<std::unique_ptr<HttpRequest>> mPending;
};

// A session without an HTTP manager over its own game data and constants.
class BenchSession {
public:
    // The session is fetched in the initializer list, but mSteps is handed to it only in the body,
    // after the members declared later have been constructed. The HTTP manager goes once the
    // session exists, as in BM_ParseConstants.
    BenchSession() : mpSession(GameSession::GetInstance()) {
        HttpMgr::Destroy();
        GameData::SetInstance(&mData);
        GameConstants::SetInstance(&mConstants);
        mpSession->SetFrameSteps(&mSteps);
    }
    ~BenchSession() {
        // Detaches the steps first, since the session holds a pointer to a member of this object;
        // the session itself goes last, after the game data and constants have been uninstalled.
        mpSession->SetFrameSteps(nullptr);
        GameData::SetInstance(nullptr);
        GameConstants::SetInstance(nullptr);
        GameSession::Destroy();
    }
    // Two copies would share one session, and each would destroy it.
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // One frame of 33 ms, timed.
    double Frame() {
        const auto start = std::chrono::steady_clock::now();
        // Only the update lies between the two clock readings, so whatever a benchmark prepares
        // before calling Frame is left out.
        mpSession->Update(33);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    GameData mData;
    GameConstants mConstants;
    GameSession* mpSession;
    PreloadAnswers mSteps;
};

// The first frame, whose time is thrown away, dispatches the queued answers. The timed frames then
// run with an empty queue over the state those answers left.
void BM_FrameIdle(benchmark::State& state) {
    BenchSession bench;
    bench.mSteps.Fill();
    bench.Frame();  // the preload's answers: a full state
    for (auto _ : state) state.SetIterationTime(bench.Frame());
}

void BM_FramePreload(benchmark::State& state) {
    BenchSession bench;
    for (auto _ : state) {
        // Refilled on each pass because RunDispatcher empties the queue. The refill is not part of
        // the reported time, so the benchmark takes longer on the clock than its results add up
        // to.
        bench.mSteps.Fill();
        state.SetIterationTime(bench.Frame());
    }
}

// Reports a constant 1/30 s without doing any work; it is registered twice below, once for each
// frame benchmark.
void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

// Manual time is needed because the loop itself also runs work that must not count, such as Fill.
// The name after "Frame/" has to match the one after "FrameBudget/" for the two to be compared.
BENCHMARK(BM_FrameIdle)->Name("Frame/Idle")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FramePreload)->Name("Frame/Preload")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/Idle")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/Preload")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
// The last macro argument is the function's address, so registering the benchmark does not build
// the text.
BENCHMARK_CAPTURE(BM_JsonTreeParse, NewUser, NewUserText)->Name("JsonTree/NewUser200")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ParseNewUser)->Name("Game/NewUser200")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_JsonTreeParse, Store, StoreText)->Name("JsonTree/Store1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ParseStore)->Name("Game/Store1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_JsonTreeParse, Constants, ConstantsText)->Name("JsonTree/Constants1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ParseConstants)->Name("Game/Constants1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) {
    // Each ratio divides the second prefix's time by the first's: a parse of 6 ms against game
    // work of 2 ms gives 3. For the frames, a ratio of 60 means at most about 0.56 ms of the 33.3
    // ms, and a ratio of 2 about 16.7 ms.
    return QZBench::RunWithRatios(argc, argv, {{"Game/", "JsonTree/", "parse/game"}, {"Frame/", "FrameBudget/", "frame-budget"}});
}
