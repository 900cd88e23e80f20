// Parsing server-style answers into a JsonTree against RapidJSON's DOM parse of the same text, by
// its length and as a C string (whichever of RapidJSON's calls is faster is the one to beat): a
// large records list, a small answer of about 500 bytes, a float-heavy document, one object with
// many keys and long texts with escapes and non-ASCII. Each shape is parsed as a rotation of texts
// whose member names differ from text to text (the shape's line) and as one text again and again
// (its "_same" line). Prints the ratios of the best CPU times of five runs (above 1: the tree is
// faster): the parse is the thread's own work, and CPU time leaves out what other work on the
// machine takes from it.
#include "core/json/JsonTree.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// About 500 bytes: the kind of answer most requests get.
const std::string& SmallText() {
    static const std::string text =
        "{\"ServerResponse\":{\"status\":\"ok\",\"time\":1355313600,\"sessionKey\":\"a81f3c2e9b7d4410\","
        "\"user\":{\"id\":48213,\"name\":\"Manager \\u00e9\",\"level\":12,\"coins\":1520,\"cash\":250.5,"
        "\"premium\":false},\"club\":{\"id\":9021,\"name\":\"Northfield Rovers\",\"rating\":71.25,"
        "\"league\":3,\"position\":5},\"inbox\":[{\"id\":1,\"kind\":\"match\",\"read\":true},"
        "{\"id\":2,\"kind\":\"transfer\",\"read\":false}],\"training\":[12,40,33,15],"
        "\"nextMatch\":{\"opponent\":\"Eastbridge Athletic\",\"home\":true,\"kickoff\":1355400000},"
        "\"news\":\"Your squad trains hard this week.\\nMorale is high.\"}}";
    return text;
}

// About 1 MB of coordinates and ratings: numbers with fractions and exponents.
const std::string& FloatText() {
    static const std::string text = [] {
        std::mt19937 random(11);
        std::string out = "{\"ServerResponse\":{\"heatmap\":[";
        char number[32];
        for (int i = 0; i < 60000; ++i) {
            const double v = (random() % 2000000) / 1000.0 - 1000.0;
            const int style = i % 4;
            if (style == 0) std::snprintf(number, sizeof number, "%.3f", v);
            else if (style == 1) std::snprintf(number, sizeof number, "%.6f", v / 1000);
            else if (style == 2) std::snprintf(number, sizeof number, "%.2f", v / 10);
            else std::snprintf(number, sizeof number, "%.4e", v * 1e-5);
            if (i) out += ',';
            out += number;
        }
        out += "],\"ratings\":[";
        for (int i = 0; i < 5000; ++i) {
            if (i) out += ',';
            std::snprintf(number, sizeof number, "{\"x\":%.2f,\"y\":%.2f,\"r\":%.1f}", (random() % 10000) / 100.0,
                          (random() % 10000) / 100.0, (random() % 100) / 10.0);
            out += number;
        }
        out += "]}}";
        return out;
    }();
    return text;
}

// One object of 20000 distinct keys (an item catalogue by id), each with a small value.
const std::string& ManyKeysText() {
    static const std::string text = [] {
        std::mt19937 random(13);
        std::string out = "{\"ServerResponse\":{\"catalogue\":{";
        for (int i = 0; i < 20000; ++i) {
            if (i) out += ',';
            out += "\"item_" + std::to_string(100000 + random() % 900000) + "_" + std::to_string(i) + "\":";
            out += i % 3 ? std::to_string(random() % 5000) : "\"pack" + std::to_string(i % 17) + "\"";
        }
        out += "}}}";
        return out;
    }();
    return text;
}

// About 1 MB of long texts (news, mails, descriptions): escapes of every kind, \u escapes with
// surrogate pairs, and UTF-8 in place (accents, CJK, emoji) among ASCII.
const std::string& StringsText() {
    static const std::string text = [] {
        std::mt19937 random(17);
        const char* const pieces[] = {"The match ended ", "a \\\"derby\\\" to remember", "\\n", "\\t", "caf\xC3\xA9 ",
                                      "\\u00e9l\\u00e8ve ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ", "\\ud83d\\ude00 ",
                                      "\xF0\x9F\x8F\x86 ", "C:\\\\Games\\/Cup ", "M\xC3\xBCller scored twice, ",
                                      "and the fans sang until late at night. ", "\\r\\n", "\\u0041\\u0042 "};
        std::string out = "{\"ServerResponse\":{\"inbox\":[";
        for (int i = 0; i < 1200; ++i) {
            out += i ? ",{\"id\":" : "{\"id\":";
            out += std::to_string(i);
            out += ",\"subject\":\"Round ";
            out += std::to_string(i % 38);
            out += " \\u2013 r\xC3\xA9sum\xC3\xA9\",\"body\":\"";
            const int length = 200 + int(random() % 1400);
            for (size_t start = out.size(); out.size() - start < size_t(length);) out += pieces[random() % 14];
            out += "\"}";
        }
        out += "]}}";
        return out;
    }();
    return text;
}

using TextMaker = const std::string& (*)();

// The text with every member name given a tag of its own: the `variant`th text of a rotation, so
// that no name is the same from one parse to the next and no cache kept between parses is warm.
std::string WithTaggedNames(const std::string& text, uint32_t variant) {
    // Appended rather than "_" + ...: gcc 12 -O3 warns (-Wrestrict) of an overlap in that insert.
    std::string tag(1, '_');
    tag += std::to_string(variant);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t end = i + 1;
        while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        size_t after = end + 1;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\n')) ++after;
        out.append(text, i, end - i);
        if (after < text.size() && text[after] == ':') out += tag;
        out += '"';
        i = end + 1;
    }
    return out;
}

// The texts of a rotation: 512 of them, or as many as 16 MB hold (a large document names many
// members of its own anyway), at least two.
const std::vector<std::string>& Rotation(TextMaker make) {
    static std::map<TextMaker, std::vector<std::string>> rotations;
    std::vector<std::string>& texts = rotations[make];
    if (texts.empty()) {
        const size_t count = std::clamp<size_t>((16u << 20) / make().size(), 2, 512);
        for (uint32_t i = 0; i < count; ++i) texts.push_back(WithTaggedNames(make(), i));
    }
    return texts;
}

// One text parsed again and again (`rotate` false), or the texts of its rotation in turn.
template <typename ParseOne>
void ParseTexts(benchmark::State& state, TextMaker make, bool rotate, ParseOne parse) {
    const std::vector<std::string> one{make()};
    const std::vector<std::string>& texts = rotate ? Rotation(make) : one;
    size_t next = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string& text = texts[next];
        next = next + 1 == texts.size() ? 0 : next + 1;
        parse(text);
        bytes += int64_t(text.size());
    }
    state.SetBytesProcessed(bytes);
}

void BM_JsonTreeParse(benchmark::State& state, TextMaker make, bool rotate) {
    ParseTexts(state, make, rotate, [](const std::string& text) {
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(root);
        JsonTree::Node::Release(&root);
    });
}

void BM_RapidJsonParse(benchmark::State& state, TextMaker make, bool rotate) {
    ParseTexts(state, make, rotate, [](const std::string& text) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    });
}

void BM_RapidJsonParseCString(benchmark::State& state, TextMaker make, bool rotate) {
    ParseTexts(state, make, rotate, [](const std::string& text) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.HasParseError());
    });
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Each shape's rotation parsed by the three sides one after another, 21 rounds of about 2 MB a side, so that
// all meet the same load on a shared machine: "ratio <reference>/JsonTree paired/<shape>", the
// median of the rounds' ratios of CPU times. The separate runs time each side at other moments.
void PrintPairedRatios() {
    const struct {
        const char* name;
        TextMaker make;
    } shapes[] = {{"records", &AnswerText}, {"small", &SmallText}, {"floats", &FloatText},
                  {"many_keys", &ManyKeysText}, {"strings", &StringsText}};
    for (const auto& shape : shapes) {
        const std::vector<std::string>& texts = Rotation(shape.make);
        const size_t parses = std::max<size_t>(1, (2u << 20) / texts[0].size());
        size_t next[3] = {};
        const auto run = [&](int side) {
            const double start = ThreadSeconds();
            for (size_t i = 0; i < parses; ++i) {
                const std::string& text = texts[next[side]];
                next[side] = (next[side] + 1) % texts.size();
                if (side == 0) {
                    JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
                    benchmark::DoNotOptimize(root);
                    JsonTree::Node::Release(&root);
                } else {
                    rapidjson::Document document;
                    if (side == 1) document.Parse(text.data(), text.size());
                    else document.Parse(text.c_str());
                    benchmark::DoNotOptimize(document.HasParseError());
                }
            }
            return ThreadSeconds() - start;
        };
        std::vector<double> ratios[2];
        // Each side goes first, second and third in turn: the one after another finds the heap
        // and the caches as that one left them.
        for (int round = 0; round < 21; ++round) {
            double seconds[3];
            for (int k = 0; k < 3; ++k) {
                const int side = (round + k) % 3;
                seconds[side] = run(side);
            }
            ratios[0].push_back(seconds[1] / seconds[0]);
            ratios[1].push_back(seconds[2] / seconds[0]);
        }
        const std::string name = std::string("paired/") + shape.name;
        for (int side = 0; side < 2; ++side) {
            std::sort(ratios[side].begin(), ratios[side].end());
            std::printf("ratio %s %-22s %.2f\n", side == 0 ? "RapidJSON/JsonTree" : "RapidJSON_cstring/JsonTree",
                        name.c_str(), ratios[side][ratios[side].size() / 2]);
        }
    }
}

// Each shape in rotation (named by the shape) and as one text parsed over and over ("<shape>_same").
void Register() {
    const struct {
        const char* name;
        TextMaker make;
        benchmark::TimeUnit unit;
    } texts[] = {{"records", &AnswerText, benchmark::kMillisecond},
                 {"small", &SmallText, benchmark::kMicrosecond},
                 {"floats", &FloatText, benchmark::kMillisecond},
                 {"many_keys", &ManyKeysText, benchmark::kMillisecond},
                 {"strings", &StringsText, benchmark::kMillisecond}};
    const struct {
        const char* name;
        void (*run)(benchmark::State&, TextMaker, bool);
    } sides[] = {{"JsonTree/", BM_JsonTreeParse}, {"RapidJSON/", BM_RapidJsonParse}, {"RapidJSONcstr/", BM_RapidJsonParseCString}};
    for (const auto& t : texts) {
        for (const bool rotate : {true, false}) {
            for (const auto& side : sides) {
                const std::string name = std::string(side.name) + t.name + (rotate ? "" : "_same");
                benchmark::RegisterBenchmark(name.c_str(), side.run, t.make, rotate)->Unit(t.unit)->Repetitions(5);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The C library's heap raises its thresholds once the first large blocks are freed; parsing the
    // largest document once on each side first puts every run, filtered or not, in that steady
    // state (a run of the floats alone otherwise timed RapidJSON's heap growing and shrinking on
    // every parse, ten times its time in the full run).
    {
        rapidjson::Document document;
        document.Parse(AnswerText().data(), AnswerText().size());
        JsonTree::Node* root = JsonTree::Parse(AnswerText().data(), uint32_t(AnswerText().size()));
        JsonTree::Node::Release(&root);
    }
    Register();
    const int status = QZBench::RunWithRatios(argc, argv,
                                              {{"JsonTree/", "RapidJSON/", "RapidJSON/JsonTree", true},
                                               {"JsonTree/", "RapidJSONcstr/", "RapidJSON_cstring/JsonTree", true}});
    PrintPairedRatios();
    return status;
}
