// Bounded formatting: the framework's Vsnprintf against glibc's vsnprintf on the kind of integer
// and string formats the program builds (paths, URLs, log and ini lines), then the ratio.
#include "core/runtime/Printf.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

using Vformat = int (*)(char*, size_t, const char*, va_list);

int Ours(char* buffer, size_t capacity, const char* format, va_list args) {
    return QZ::StdC::Vsnprintf(buffer, capacity, format, args);
}

int Glibc(char* buffer, size_t capacity, const char* format, va_list args) {
    return std::vsnprintf(buffer, capacity, format, args);
}

// F is a template argument, so each side gets its own instantiation that names its formatter
// directly. Every call starts a fresh va_list, because a formatter leaves the one it was given
// used up.
template <Vformat F>
int Call(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = F(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// One round of the mix.
template <Vformat F>
int Mix(char* b, size_t n, int i) {
    int total = 0;
    total += Call<F>(b, n, "%d", i * 7919);
    total += Call<F>(b, n, "%s/%s.big", "MainBundle/movies", "MainMenu");
    total += Call<F>(b, n, "/tq/games/zorbmarquee/action/load/%s?requestid=%d&ZMVRequestKey=%u", "staff", i, 0xC0FFEEu + i);
    // The unsigned product wraps, giving hex values of varied size. For i = 1 the line is "score",
    // seven spaces, then "=9e3779b1 [   -1] k", 31 characters.
    total += Call<F>(b, n, "%-12s=%08x [%5d] %c", "score", i * 2654435761u, -i, 'k');
    // Variadic arguments are not converted to suit the format, so each has exactly the type its
    // specifier reads: long long, size_t and long.
    total += Call<F>(b, n, "clienttime=%lld bytes=%zu id=%ld", 1700000000123LL + i, size_t{65536}, -42L * i);
    total += Call<F>(b, n, "%s(%d): %s\n", "core/io/FileStream.cpp", 128 + (i & 63), "short read");
    return total;
}

template <Vformat F>
void BM_Mix(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mix<F>(buffer, sizeof buffer, i++));
        // Makes the compiler assume the buffer is read here, so the formatted text counts as used
        // and not only the returned total.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mix<Ours>)->Name("Vsnprintf/mix");
BENCHMARK(BM_Mix<Glibc>)->Name("glibc_vsnprintf/mix");

template <Vformat F>
void BM_Integers(benchmark::State& state) {
    char buffer[128];
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The counter is raised first, so the first text is "1 31 11 -0001 1000003"; the width of
        // %05d includes the sign.
        benchmark::DoNotOptimize(Call<F>(buffer, sizeof buffer, "%d %u %x %05d %lld", i, i * 31u, i * 17, -i, i * 1000003LL));
    }
}
BENCHMARK(BM_Integers<Ours>)->Name("Vsnprintf/integers");
BENCHMARK(BM_Integers<Glibc>)->Name("glibc_vsnprintf/integers");

template <Vformat F>
void BM_Strings(benchmark::State& state) {
    char buffer[256];
    for (auto _ : state) {
        // "application/json" is exactly 16 characters, so %-16s adds no padding, while %.8s cuts
        // its text to "truncate".
        benchmark::DoNotOptimize(Call<F>(buffer, sizeof buffer, "%s: %-16s|%.8s|%s", "Content-Type",
                                         "application/json", "truncated text", "keep-alive"));
    }
}
BENCHMARK(BM_Strings<Ours>)->Name("Vsnprintf/strings");
BENCHMARK(BM_Strings<Glibc>)->Name("glibc_vsnprintf/strings");

}  // namespace

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "Vsnprintf/", "glibc_vsnprintf/", "glibc/ours"); }
