// The game's own work on its largest answers against the JSON parse of the same text: the new-user
// answer of a 200-player team and a store answer of about 1 MB. "Game/" runs the answer parser on a
// tree parsed once, "JsonTree/" parses the text alone; the ratio above 1 says the game's work costs
// less than the parse.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchRatios.h"
#include "core/json/JsonTree.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/ResponseParser.h"

namespace {

const char* const kPositions[] = {"GK", "DF", "MF", "ST"};

std::string PlayerText(int i) {
    const std::string n = std::to_string(i);
    std::string out = "{\"tpi\":\"player-" + n + "\",\"boo\":" + (i % 7 ? "false" : "true") + ",\"pid\":" + n +
                      ",\"fn\":\"First" + n + "\",\"sn\":\"Surname" + n + "\",\"cn\":\"\",\"pic\":\"pic" + n +
                      "\",\"pv\":3,\"pp\":\"" + kPositions[i % 4] + "\",\"pf\":" + std::to_string(i < 11 ? i + 1 : 0) +
                      ",\"rt\":" + std::to_string(50 + i % 40) + ",\"rr\":3,\"ps\":61,\"sp\":62,\"st\":63,\"sh\":64,\"df\":65,"
                      "\"gk\":66,\"spr\":" + std::to_string(100 + i) + ",\"br\":" + std::to_string(50 + i % 40) +
                      ",\"nt\":{\"nm\":\"Nation\",\"pic\":\"flag\",\"id\":\"44\",\"pv\":1},\"tml\":{\"tnm\":\"Club\",\"lg\":\"logo\","
                      "\"lgv\":2},\"lid\":\"L" + std::to_string(i % 9) + "\",\"lname\":\"League\"";
    if (i % 5 == 0)
        out += ",\"eq\":[{\"id\":7,\"invid\":\"inv-" + n + "\",\"rsw\":40,\"us\":5,\"nm\":\"Boots\",\"pic\":\"eq7\",\"pv\":1,"
               "\"ico\":\"i7\",\"iver\":1,\"type\":\"shoes\",\"tyid\":2,\"lty\":{\"lvid\":1,\"nm\":\"Bronze\"},\"rt\":2,\"sh\":3}]";
    return out + ",\"bch\":false,\"hch\":true,\"lch\":2}";
}

const std::string& NewUserText() {
    static const std::string text = [] {
        std::string out = "{\"ServerResponse\":{\"status\":0,\"newUser\":false,\"TeamResponse\":{\"uid\":\"u1\",\"tid\":\"T1\","
                          "\"nm\":\"Team\",\"rt\":70,\"srt\":5,\"tl\":68,\"st\":72,\"md\":69,\"df\":66,\"pic\":\"crest\",\"pv\":3,"
                          "\"tm\":{\"id\":2,\"per\":60},\"tf\":{\"type\":\"442\",\"alv\":1},\"pls\":[";
        for (int i = 0; i < 200; ++i) {
            if (i) out += ',';
            out += PlayerText(i);
        }
        return out + "]}}}";
    }();
    return text;
}

std::string CatalogueKeys(const std::string& id) {
    return "\"id\":\"" + id + "\",\"name\":\"Item " + id + "\",\"shortText\":\"Short text of item " + id +
           "\",\"longText\":\"A longer text that describes item " + id + " in the store\",\"smallImage\":\"s" + id +
           "\",\"largeImage\":\"l" + id + "\",\"smallImageVersion\":2,\"largeImageVersion\":3,\"premiumCoins\":5,"
           "\"coins\":900";
}

// About 1 MB: every list of the full store answer.
const std::string& StoreText() {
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
            out += ",\"content\":[[1,2,3],[4,5,6],[7,8,9]]}";
        }
        out += "]}}";
        return out;
    }();
    return text;
}

void BM_JsonTreeParse(benchmark::State& state, const std::string& (*make)()) {
    const std::string& text = make();
    for (auto _ : state) {
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(root);
        JsonTree::Node::Release(&root);
    }
}

void BM_ParseStore(benchmark::State& state) {
    const std::string& text = StoreText();
    GameData data;
    GameData::SetInstance(&data);
    JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
    for (auto _ : state) {
        if (!ResponseParser::ParseStore(root)) state.SkipWithError("the answer did not read");
    }
    JsonTree::Node::Release(&root);
    GameData::SetInstance(nullptr);
}

void BM_ParseNewUser(benchmark::State& state) {
    const std::string& text = NewUserText();
    GameData data;
    GameData::SetInstance(&data);
    GameConstants constants;
    GameConstants::SetInstance(&constants);
    JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
    for (auto _ : state) {
        data.ResetMyTeam(true);
        if (!ResponseParser::ParseNewUser(root, data.GetMyTeam())) state.SkipWithError("the answer did not read");
    }
    JsonTree::Node::Release(&root);
    GameConstants::SetInstance(nullptr);
    GameData::SetInstance(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(BM_JsonTreeParse, NewUser, NewUserText)->Name("JsonTree/NewUser200")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ParseNewUser)->Name("Game/NewUser200")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_JsonTreeParse, Store, StoreText)->Name("JsonTree/Store1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ParseStore)->Name("Game/Store1MB")->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "Game/", "JsonTree/", "parse/game"); }
