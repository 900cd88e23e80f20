// The UI runtime's pools against malloc/free and the standard pool resource (8-64-byte mixes), and
// intern-table lookups against std::unordered_map; then the ratios.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatios.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinString.h"
#include "zin/vm/ZinValue.h"

namespace {

// Times three allocators on one list of block sizes and two name tables on one list of names, so
// that each pair differs only in the code under test. Inputs are built before the timed loops and
// come out the same on every call. The zin benchmarks call TheRuntime() before touching the global
// pool or intern table; the others need no set-up. main runs them and asks for the ratios.
constexpr int kBlocks = 256;

std::vector<size_t> Sizes() {
    std::mt19937 rng(1);
    std::vector<size_t> sizes(kBlocks);
    // The remainder is 0 to 56, so sizes run from 8 to 64. The fixed seed gives every allocator
    // the same sequence.
    for (size_t& s : sizes) s = 8 + rng() % 57;
    return sizes;
}

struct Runtime {
    Runtime() {
        // The callbacks go in before the Init calls, so memory requested through them during
        // set-up already has a source.
        gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
        gZinHostCallbacks.Free = [](void* p) { std::free(p); };
        ZinInitMemory(65536, 16384, 65536, 16384);
        ZinInitNameTables(1024);
        ZinCreatePendingReleaseList(256);
    }
};
Runtime& TheRuntime() {
    // Built on the first call only: repetitions and both zin benchmarks share one initialised
    // runtime.
    static Runtime runtime;
    return runtime;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Names are distinct, from member_0 to member_3951581 (499 * 7919).
    for (int i = 0; i < 500; ++i) names.push_back("member_" + std::to_string(i * 7919));
    return names;
}

}  // namespace

static void BM_ZinPoolMix(benchmark::State& state) {
    TheRuntime();
    const std::vector<size_t> sizes = Sizes();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[size_t(i)] = gZinMainPool->Alloc(sizes[size_t(i)]);
        // All 256 blocks are live before the first is freed, in allocation order. Free is given
        // the size passed to Alloc.
        for (int i = 0; i < kBlocks; ++i) gZinMainPool->Free(blocks[size_t(i)], sizes[size_t(i)]);
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_ZinPoolMix)->Name("zin/alloc_free_8_64")->Repetitions(3);

static void BM_MallocMix(benchmark::State& state) {
    const std::vector<size_t> sizes = Sizes();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[size_t(i)] = std::malloc(sizes[size_t(i)]);
        for (int i = 0; i < kBlocks; ++i) std::free(blocks[size_t(i)]);
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_MallocMix)->Name("malloc/alloc_free_8_64")->Repetitions(3);

static void BM_PmrMix(benchmark::State& state) {
    const std::vector<size_t> sizes = Sizes();
    std::vector<void*> blocks(kBlocks);
    // Outside the timed loop, so the pool keeps its chunks between iterations.
    std::pmr::unsynchronized_pool_resource pool;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[size_t(i)] = pool.allocate(sizes[size_t(i)], 8);
        for (int i = 0; i < kBlocks; ++i) pool.deallocate(blocks[size_t(i)], sizes[size_t(i)], 8);
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_PmrMix)->Name("pmr/alloc_free_8_64")->Repetitions(3);

static void BM_ZinIntern(benchmark::State& state) {
    TheRuntime();
    const std::vector<std::string> names = Names();
    // Interns every name first, so the timed calls look up names already present.
    for (const std::string& n : names) ZinInternString(n.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZinInternString(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_ZinIntern)->Name("zin/intern_lookup")->Repetitions(3);

static void BM_MapLookup(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    // Keyed by C strings as the intern table is (a transparent lookup, no string built).
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The transparent hash and std::equal_to<> are both needed for find to accept a string_view.
    std::unordered_map<std::string, int, Hash, std::equal_to<>> map;
    for (const std::string& n : names) map.emplace(n, 1);
    size_t i = 0;
    for (auto _ : state) {
        // Going through c_str() makes each look-up measure the string's length, as a C-string key
        // requires.
        benchmark::DoNotOptimize(map.find(std::string_view(names[i].c_str())));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_MapLookup)->Name("map/intern_lookup")->Repetitions(3);

int main(int argc, char** argv) {
    // Compared benchmarks share the name after the prefix, such as alloc_free_8_64, so rename both
    // sides together.
    return QZBench::RunWithRatios(argc, argv,
                                  {{"zin/", "malloc/", "malloc/zin"}, {"zin/", "pmr/", "pmr/zin"}, {"zin/", "map/", "map/zin"}});
}
