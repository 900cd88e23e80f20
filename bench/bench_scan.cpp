// Number parsing: ScanDouble against glibc's strtod, StrtoI64Core against strtoll and strtoull,
// ScanInteger through the string reader, through a callback that offers its text in place and
// through one that hands over one unit per call against strtoll (and against the bare cost of its
// calls), and the "%d", "%s" and "%[" scans of settings values against sscanf; then the ratios of
// each side's best of five runs.
#include "core/runtime/Scanf.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Texts of the kinds the program reads: fixed decimals (kind 0), short general renderings (1),
// 17 significant digits (2) and small exponents (3).
const std::vector<std::string>& Doubles(int kind) {
    static const std::array<std::vector<std::string>, 4> texts = [] {
        std::array<std::vector<std::string>, 4> t;
        char buffer[64];
        for (int i = 0; i < 256; ++i) {
            const double v = (i * 2654435761u % 100000) / 7.0 - 5000.0;
            std::snprintf(buffer, sizeof buffer, "%.2f", v);
            t[0].emplace_back(buffer);
            std::snprintf(buffer, sizeof buffer, "%.6g", v);
            t[1].emplace_back(buffer);
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            t[2].emplace_back(buffer);
            std::snprintf(buffer, sizeof buffer, "%.3e", v * 1e-30);
            t[3].emplace_back(buffer);
        }
        return t;
    }();
    return texts[kind];
}

const std::vector<std::string>& Integers() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < 256; ++i) {
            const long long v = static_cast<long long>(i * 2654435761u) * (i % 3 ? 1 : 1000003) - 1000;
            t.push_back(std::to_string(i % 5 ? v % 100000 : v));
        }
        return t;
    }();
    return texts;
}

template <int Kind>
void BM_ScanDouble(benchmark::State& state) {
    const auto& texts = Doubles(Kind);
    size_t i = 0;
    for (auto _ : state) {
        QZ::StdC::StringReader reader(texts[i++ & 255].c_str());
        benchmark::DoNotOptimize(QZ::StdC::ScanDouble(&QZ::StdC::StringReader::Read, &reader, INT32_MAX));
    }
}

template <int Kind>
void BM_Strtod(benchmark::State& state) {
    const auto& texts = Doubles(Kind);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::strtod(texts[i++ & 255].c_str(), nullptr));
}
BENCHMARK(BM_ScanDouble<0>)->Name("ours/double_fixed")->Repetitions(5);
BENCHMARK(BM_Strtod<0>)->Name("glibc/double_fixed")->Repetitions(5);
BENCHMARK(BM_ScanDouble<1>)->Name("ours/double_short")->Repetitions(5);
BENCHMARK(BM_Strtod<1>)->Name("glibc/double_short")->Repetitions(5);
BENCHMARK(BM_ScanDouble<2>)->Name("ours/double_17digits")->Repetitions(5);
BENCHMARK(BM_Strtod<2>)->Name("glibc/double_17digits")->Repetitions(5);
BENCHMARK(BM_ScanDouble<3>)->Name("ours/double_exponent")->Repetitions(5);
BENCHMARK(BM_Strtod<3>)->Name("glibc/double_exponent")->Repetitions(5);

void BM_StrtoI64(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        const char* end;
        benchmark::DoNotOptimize(QZ::StdC::StrtoI64Core(texts[i++ & 255].c_str(), &end, 10, false));
    }
}
BENCHMARK(BM_StrtoI64)->Name("ours/int64")->Repetitions(5);

void BM_Strtoll(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(std::strtoll(texts[i++ & 255].c_str(), &end, 10));
    }
}
BENCHMARK(BM_Strtoll)->Name("glibc/int64")->Repetitions(5);

void BM_StrtoU64Hex(benchmark::State& state) {
    const char* texts[] = {"0x7fffffffffff", "ff00ff", "0XDEADBEEF", "1"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(QZ::StdC::StrtoU64(texts[i++ & 3], nullptr, 16));
}
BENCHMARK(BM_StrtoU64Hex)->Name("ours/uint64hex")->Repetitions(5);

void BM_StrtoullHex(benchmark::State& state) {
    const char* texts[] = {"0x7fffffffffff", "ff00ff", "0XDEADBEEF", "1"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::strtoull(texts[i++ & 3], nullptr, 16));
}
BENCHMARK(BM_StrtoullHex)->Name("glibc/uint64hex")->Repetitions(5);

void BM_ScanInteger(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        QZ::StdC::StringReader reader(texts[i++ & 255].c_str());
        benchmark::DoNotOptimize(QZ::StdC::ScanInteger(&QZ::StdC::StringReader::Read, &reader, 10, INT32_MAX));
    }
}
BENCHMARK(BM_ScanInteger)->Name("ours/scaninteger")->Repetitions(5);

// The reference for reading through a source is strtoll as well.
BENCHMARK(BM_Strtoll)->Name("glibc/scaninteger")->Repetitions(5);

// Sources other than the string reader, as a stream or a wide string would be: a bounded buffer
// read one unit per call, and the same buffer offered in place (ReadSpan) when the reader can take it.
template <bool kOffersSpan>
struct MemoryReader {
    QZ::StdC::ReadSpan mSpan;
    bool mEnded = false;

    explicit MemoryReader(const std::string& text) {
        mSpan.mpUnits = text.data();
        mSpan.mCount = text.size();
    }

    static int32_t Read(int32_t operation, int32_t /*argument*/, void* context) {
        auto* self = static_cast<MemoryReader*>(context);
        QZ::StdC::ReadSpan& span = self->mSpan;
        const auto* units = static_cast<const unsigned char*>(span.mpUnits);
        switch (operation) {
        case QZ::StdC::kReadNext:
            if (span.mCount == 0) {
                self->mEnded = true;
                return QZ::StdC::kEndOfInput;
            }
            span.mpUnits = units + 1;
            --span.mCount;
            return *units;
        case QZ::StdC::kReadGiveBack:
            if (self->mEnded) {
                self->mEnded = false;
            } else {
                span.mpUnits = units - 1;
                ++span.mCount;
            }
            return 0;
        case QZ::StdC::kReadAtEnd: return self->mEnded ? 1 : 0;
        case QZ::StdC::kReadSpan:
            if (!kOffersSpan) return 0;
            self->mEnded = false;
            return QZ::StdC::kSpanOffered;
        default: return 0;
        }
    }
};

template <bool kOffersSpan>
void BM_ScanIntegerCallback(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        MemoryReader<kOffersSpan> reader(texts[i++ & 255]);
        benchmark::DoNotOptimize(
            QZ::StdC::ScanInteger(&MemoryReader<kOffersSpan>::Read, &reader, 10, INT32_MAX));
    }
}
BENCHMARK(BM_ScanIntegerCallback<true>)->Name("ours/scaninteger_callback")->Repetitions(5);
BENCHMARK(BM_Strtoll)->Name("glibc/scaninteger_callback")->Repetitions(5);
BENCHMARK(BM_ScanIntegerCallback<false>)->Name("ours/scaninteger_unit_callback")->Repetitions(5);
BENCHMARK(BM_Strtoll)->Name("glibc/scaninteger_unit_callback")->Repetitions(5);

// The least any reader of a one-unit-per-call source pays: the same units read through the same
// callback, the digits summed and the unit after them given back, with no other checks. Printed as
// floor/ours beside the strtoll ratio: what the scan itself adds to the calls it cannot avoid.
[[gnu::noinline]] uint64_t ReadDigitsOnly(QZ::StdC::ReadCallback read, void* context) {
    uint64_t value = 0;
    int32_t u = read(QZ::StdC::kReadNext, 0, context);
    if (u == '-') u = read(QZ::StdC::kReadNext, 0, context);
    for (; static_cast<uint32_t>(u - '0') < 10; u = read(QZ::StdC::kReadNext, 0, context))
        value = value * 10 + static_cast<uint32_t>(u - '0');
    read(QZ::StdC::kReadGiveBack, u, context);
    return value;
}

void BM_UnitCallbackFloor(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    QZ::StdC::ReadCallback read = &MemoryReader<false>::Read;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read);  // called through an unknown pointer, as ScanInteger must
        MemoryReader<false> reader(texts[i++ & 255]);
        benchmark::DoNotOptimize(ReadDigitsOnly(read, &reader));
    }
}
BENCHMARK(BM_UnitCallbackFloor)->Name("floor/scaninteger_unit_callback")->Repetitions(5);

// Words of settings values and names: "key value" lines and identifiers of 3 to 24 letters.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        uint32_t seed = 12345;
        for (int i = 0; i < 256; ++i) {
            std::string w;
            seed = seed * 1103515245 + 12345;
            const int length = 3 + static_cast<int>(seed >> 16) % 22;
            for (int k = 0; k < length; ++k) {
                seed = seed * 1103515245 + 12345;
                w += static_cast<char>((k % 7 == 6) ? '_' : 'a' + (seed >> 16) % 26);
            }
            t.push_back("  " + w + " = value" + std::to_string(i));
        }
        return t;
    }();
    return texts;
}

void BM_SscanfS(benchmark::State& state) {
    const auto& texts = Words();
    size_t i = 0;
    char word[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(QZ::StdC::Sscanf(texts[i++ & 255].c_str(), "%63s", word));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SscanfS)->Name("ours/sscanf_s")->Repetitions(5);

void BM_GlibcSscanfS(benchmark::State& state) {
    const auto& texts = Words();
    size_t i = 0;
    char word[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(texts[i++ & 255].c_str(), "%63s", word));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlibcSscanfS)->Name("glibc/sscanf_s")->Repetitions(5);

void BM_SscanfSet(benchmark::State& state) {
    const auto& texts = Words();
    size_t i = 0;
    char key[64], value[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZ::StdC::Sscanf(texts[i++ & 255].c_str(), " %63[a-z_] = %63[^\n]", key, value));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SscanfSet)->Name("ours/sscanf_set")->Repetitions(5);

void BM_GlibcSscanfSet(benchmark::State& state) {
    const auto& texts = Words();
    size_t i = 0;
    char key[64], value[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(texts[i++ & 255].c_str(), " %63[a-z_] = %63[^\n]", key, value));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlibcSscanfSet)->Name("glibc/sscanf_set")->Repetitions(5);

void BM_SscanfD(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    int v;
    for (auto _ : state) benchmark::DoNotOptimize(QZ::StdC::Sscanf(texts[i++ & 255].c_str(), "%d", &v));
}
BENCHMARK(BM_SscanfD)->Name("ours/sscanf_d")->Repetitions(5);

void BM_GlibcSscanfD(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    int v;
    for (auto _ : state) benchmark::DoNotOptimize(std::sscanf(texts[i++ & 255].c_str(), "%d", &v));
}
BENCHMARK(BM_GlibcSscanfD)->Name("glibc/sscanf_d")->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, {{"ours/", "glibc/", "glibc/ours"}, {"ours/", "floor/", "floor/ours"}});
}
