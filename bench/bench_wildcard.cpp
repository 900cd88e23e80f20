// Wildcard matching with the path-name flag against glibc's fnmatch with FNM_PATHNAME: many stars
// against an 8,000-unit name that almost matches (every split of the first segment fails), and a
// pattern that matches a path of several segments.
#include "core/io/Wildcard.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <array>
#include <string>

namespace {

struct Pair {
    std::string pattern, name;
    std::u16string pattern16, name16;
};

const Pair& Case(int which) {
    static const std::array<Pair, 2> pairs = [] {
        const std::string a(8000, 'a');
        std::array<Pair, 2> p = {Pair{"*a*a*a*a*a*a*a*a*b", a + "/b", {}, {}},
                                 Pair{"*/*a*a*/*.png", "images/" + a + "/x.png", {}, {}}};
        for (Pair& pair : p) {
            pair.pattern16.assign(pair.pattern.begin(), pair.pattern.end());
            pair.name16.assign(pair.name.begin(), pair.name.end());
        }
        return p;
    }();
    return pairs[which];
}

template <int Which>
void BM_Ours(benchmark::State& state) {
    const Pair& pair = Case(Which);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZ::IO::WildcardMatch16(pair.pattern16.c_str(), pair.name16.c_str(), QZ::IO::kWildcardPathName));
    }
}
BENCHMARK(BM_Ours<0>)->Name("wildcard_pathname")->Repetitions(5);
BENCHMARK(BM_Ours<1>)->Name("wildcard_pathname_match")->Repetitions(5);

template <int Which>
void BM_Fnmatch(benchmark::State& state) {
    const Pair& pair = Case(Which);
    for (auto _ : state) benchmark::DoNotOptimize(fnmatch(pair.pattern.c_str(), pair.name.c_str(), FNM_PATHNAME));
}
BENCHMARK(BM_Fnmatch<0>)->Name("fnmatch/wildcard_pathname")->Repetitions(5);
BENCHMARK(BM_Fnmatch<1>)->Name("fnmatch/wildcard_pathname_match")->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // One thread's work: its CPU time, which other work on the machine disturbs least.
    return QZBench::RunWithRatios(argc, argv, {{"wildcard_pathname", "fnmatch/wildcard_pathname", "fnmatch/ours", true}});
}
