// The MovieClip keyword lookup over its 86 names and as many misses (case variants, prefixes and
// other member names) against std::unordered_map<std::string_view, int>; then the ratio.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatios.h"
#include "zin/vm/ZinKeywords.h"

namespace {

// The order matters only to BM_Map, which stores position plus one: "_x" gets 1 and "onMouseWheel"
// 86.
const char* const kNames[] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible", "_width", "_height",
    "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url", "_highquality", "_focusrect",
    "_soundbuftime", "_quality", "_xmouse", "_ymouse", "extern", "isNaN", "unescape", "escape", "Boolean",
    "blendMode", "filters", "parseInt", "parseFloat", "_parent", "attachMovie", "duplicateMovieClip", "getURL",
    "gotoAndPlay", "gotoAndStop", "loadMovie", "loadVariables", "play", "prevFrame", "removeMovieClip", "stop",
    "getBytesLoaded", "getBytesTotal", "nextFrame", "createTextField", "getDepth", "createEmptyMovieClip",
    "getBounds", "hitTest", "removeTextField", "swapDepths", "unloadMovie", "setMask", "getNewTextFormat",
    "getTextFormat", "setTextFormat", "startDrag", "localToGlobal", "_z", "_xrotation", "_yrotation",
    "_renderflags", "globalToLocal", "loadMovieNum", "unloadMovieNum", "onData", "onDragOut", "onDragOver",
    "onEnterFrame", "onKeyDown", "onKeyUp", "onKillFocus", "onLoad", "onMouseDown", "onMouseMove", "onMouseUp",
    "onPress", "onRelease", "onReleaseOutside", "onRollOut", "onRollOver", "onSetFocus", "onUnload",
    "onMouseWheel",
};

// The 86 names followed by 86 misses: alternately the name in upper case and the name less its last byte.
const std::vector<std::string>& Lookups() {
    // Built once, on the first call, which both benchmarks make before their timed loops. The
    // strings then live until the program ends, so the views BM_Map takes of them stay valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out(std::begin(kNames), std::end(kNames));
        bool upper = true;
        for (const char* name : kNames) {
            std::string miss = name;
            if (upper) {
                // toupper is undefined for negative values other than EOF, hence the cast to an
                // unsigned byte.
                for (char& c : miss) c = char(std::toupper(uint8_t(c)));
            } else {
                miss.pop_back();
            }
            // An altered name may still be one the lookup accepts; a Q is then appended to turn it
            // into a miss. The first two names start out as "_X" and "_".
            if (ZinLookupMovieClipMember(miss.data(), miss.size())) miss.push_back('Q');
            out.push_back(miss);
            upper = !upper;
        }
        return out;
    }();
    return names;
}

void BM_Keyword(benchmark::State& state) {
    const std::vector<std::string>& names = Lookups();
    // One iteration is a pass over all 172 strings, here and in BM_Map, so the reported time is
    // per pass and not per lookup.
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(ZinLookupMovieClipMember(name.data(), name.size()));
    }
}
BENCHMARK(BM_Keyword)->Name("zin/movieclip")->Repetitions(3);

void BM_Map(benchmark::State& state) {
    // The keys are views of the literals in kNames, so the map owns no text and hashes the
    // characters at each find.
    std::unordered_map<std::string_view, int> map;
    for (int i = 0; i < int(std::size(kNames)); ++i) map.emplace(kNames[i], i + 1);
    const std::vector<std::string>& owned = Lookups();
    // Converted ahead of the loop, so that the timing covers find alone and not the making of
    // views.
    const std::vector<std::string_view> names(owned.begin(), owned.end());
    for (auto _ : state) {
        for (std::string_view name : names) benchmark::DoNotOptimize(map.find(name));
    }
}
BENCHMARK(BM_Map)->Name("map/movieclip")->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "zin/", "map/", "map/zin"); }
