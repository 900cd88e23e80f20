// Parsing a large server-style answer into a JsonTree against RapidJSON's DOM parse of the same
// text; prints the ratio of the best times of five runs (above 1: the tree is faster).
#include "core/json/JsonTree.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <random>
#include <string>

namespace {

// About 4 MB: players with numbers, names, flags, nested arrays and objects, and texts that hold
// escapes and non-ASCII characters.
const std::string& AnswerText() {
    static const std::string text = [] {
        std::mt19937 random(7);
        std::string out = "{\"ServerResponse\":{\"status\":\"ok\",\"time\":1355313600,\"players\":[";
        auto number = [&](uint32_t value) { out.append(std::to_string(value)); };
        for (uint32_t i = 0; i < 9000; ++i) {
            out.append(i ? ",{\"id\":" : "{\"id\":");
            number(100000 + i);
            out.append(",\"name\":\"Player ");
            number(i);
            out.append(" \\u00e9\xC3\xA9\",\"rating\":");
            number(random() % 100);
            out.append(".");
            number(random() % 100);
            out.append(",\"age\":");
            number(17 + random() % 20);
            out.append(random() % 2 ? ",\"active\":true" : ",\"active\":false");
            out.append(",\"position\":\"MF\",\"skills\":[");
            for (int s = 0; s < 8; ++s) {
                if (s) out.append(",");
                number(random() % 100);
            }
            out.append("],\"history\":[");
            for (uint32_t h = 0; h < 3; ++h) {
                out.append(h ? ",{\"season\":" : "{\"season\":");
                number(2010 + h);
                out.append(",\"goals\":");
                number(random() % 30);
                out.append(",\"avg\":6.");
                number(random() % 10);
                out.append(",\"club\":null}");
            }
            out.append("],\"bio\":\"Joined the club in the summer window; \\\"a safe pair of hands\\\" "
                       "according to the coach.\\nPrefers the left flank.\",\"avatar\":"
                       "\"http://cache.example/avatars/");
            number(i);
            out.append(".png\"}");
        }
        out.append("]}}");
        return out;
    }();
    return text;
}

void BM_JsonTreeParse(benchmark::State& state) {
    const std::string& text = AnswerText();
    for (auto _ : state) {
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(root);
        JsonTree::Node::Release(&root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonTreeParse)->Name("JsonTree/parse")->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& text = AnswerText();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RapidJsonParse)->Name("RapidJSON/parse")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, "JsonTree/", "RapidJSON/", "RapidJSON/JsonTree");
}
