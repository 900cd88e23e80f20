// Member-table lookups (hits and misses, names in mixed case) on tables of 8, 32 and 128 members
// against std::unordered_map with a case-folding hash and equality; then the ratios.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatios.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinValue.h"

namespace {

// The allocation callbacks are installed before the memory, name-table and release-list set-up
// calls. There is no destructor, so the set-up lasts for the rest of the process.
struct Runtime {
    Runtime() {
        gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
        gZinHostCallbacks.Free = [](void* p) { std::free(p); };
        ZinInitMemory(65536, 16384, 65536, 16384);
        ZinInitNameTables(1024);
        ZinCreatePendingReleaseList(256);
    }
};

std::string Member(int i) { return "member" + std::to_string(i) + "Name"; }

// Half the lookups hit (in another case than stored), half miss.
std::vector<std::string> Lookups(int members) {
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        // Odd turns hit, even turns miss. As the table sizes are even, only odd-numbered members
        // are asked for: with 8 members, turns 1 and 9 both give MEMBER1NAME, and four members
        // share the 32 hits.
        std::string n = i % 2 ? Member(i % members) : "absent" + std::to_string(i);
        for (char& c : n) c = char(std::toupper(c));
        names.push_back(n);
    }
    return names;
}

// Each byte is lowered before it is mixed in, so "member1Name" and "MEMBER1NAME" hash alike. The
// map needs this of any two keys that FoldEqual calls equal.
struct FoldHash {
    size_t operator()(const std::string& s) const {
        size_t h = 14695981039346656037ull;
        for (char c : s) h = (h ^ size_t(std::tolower(uint8_t(c)))) * 1099511628211ull;
        return h;
    }
};
struct FoldEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        // Besides being quick, this keeps the index into b within its length.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
        }
        return true;
    }
};

}  // namespace

static void BM_ZinGet(benchmark::State& state) {
    // Static, so repetitions and the other table sizes reuse one set-up; it must come before the
    // table and the strings below.
    static Runtime runtime;
    const int members = int(state.range(0));
    ZinPropertyTable table;
    table.Init(8);
    // One value serves every member, since only finding it is timed.
    ZinValue* value = ZinCreateInteger(1);
    for (int i = 0; i < members; ++i) table.Set(ZinString(Member(i).c_str()), value);
    // Script names are strings of the movie's constant pool: their hashes are cached after first use.
    std::vector<ZinString> names;
    for (const std::string& n : Lookups(members)) names.emplace_back(n.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Get(names[i]));
        // The mask wraps 63 to 0 and relies on Lookups returning exactly 64 names, a power of two;
        // BM_MapGet does the same.
        i = (i + 1) & 63;
    }
    table.Clear();
}
BENCHMARK(BM_ZinGet)->Name("zin/get")->Arg(8)->Arg(32)->Arg(128)->Repetitions(3);

static void BM_MapGet(benchmark::State& state) {
    const int members = int(state.range(0));
    std::unordered_map<std::string, int, FoldHash, FoldEqual> map;
    for (int i = 0; i < members; ++i) map.emplace(Member(i), 1);
    // The same names in the same order as BM_ZinGet, so both sides meet equal hits and misses.
    const std::vector<std::string> names = Lookups(members);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        i = (i + 1) & 63;
    }
}
BENCHMARK(BM_MapGet)->Name("map/get")->Arg(8)->Arg(32)->Arg(128)->Repetitions(3);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "zin/", "map/", "map/zin"); }
