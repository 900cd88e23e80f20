// Unpacking .big members: LZ throughput against memcpy of the same output, and raw inflate through
// ZipCodex against calling zlib directly. Prints the ratios after the runs.
#include "core/archive/BigFile.h"
#include "core/archive/ZipCodex.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Movie-like data: tagged records with small numbers, repeated names and some noise.
Bytes MakeData(size_t size) {
    std::mt19937 random(42);
    const char* names[] = {"_level0", "MainMenu", "btnPlay", "texdic", "image0.tga", "onRelease",
                           "gotoAndStop", "TeamSheet", "Formation", "PlayerCard", "StaffList"};
    Bytes data;
    while (data.size() < size) {
        const uint32_t kind = random() % 10;
        if (kind < 5) {
            const char* n = names[random() % 11];
            data.insert(data.end(), n, n + std::strlen(n));
            for (int i = 0; i < 6; ++i) data.push_back(uint8_t(random() % 4 == 0 ? random() : i * 3));
        } else if (kind < 8) {
            for (int i = 0; i < 16; ++i) data.push_back(uint8_t((random() % 8) * 16));
        } else if (kind < 9 && data.size() > 4096) {
            const size_t from = data.size() - 1 - random() % 4000;
            const size_t n = 16 + random() % 200;
            for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
        } else {
            for (int i = 0; i < 8; ++i) data.push_back(uint8_t(random()));
        }
    }
    data.resize(size);
    return data;
}

// A greedy LZ packer from the command table, for benchmark input only.
class LzPacker {
public:
    Bytes Pack(const Bytes& in) {
        Bytes out = {0x90, 0xFB};
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(in.size() >> s));
        std::vector<int64_t> table(1 << 16, -1);
        size_t literalStart = 0;
        size_t i = 0;
        while (i + 4 <= in.size()) {
            uint32_t key;
            std::memcpy(&key, &in[i], 4);
            const uint32_t h = (key * 2654435761u) >> 16;
            const int64_t candidate = table[h];
            table[h] = int64_t(i);
            size_t length = 0;
            const size_t distance = i - size_t(candidate);
            if (candidate >= 0 && distance <= 131072) {
                while (i + length < in.size() && length < 1028 && in[size_t(candidate) + length] == in[i + length])
                    ++length;
            }
            if (length < 4 || (length == 4 && distance > 16384)) {
                ++i;
                continue;
            }
            EmitLiteralRuns(out, in, literalStart, i);
            const size_t literals = i - literalStart;
            const size_t d = distance - 1;
            if (length <= 10 && distance <= 1024) {
                out.push_back(uint8_t(((d >> 3) & 0x60) | ((length - 3) << 2) | literals));
                out.push_back(uint8_t(d));
            } else if (length <= 67 && distance <= 16384) {
                out.push_back(uint8_t(0x80 | (length - 4)));
                out.push_back(uint8_t((literals << 6) | (d >> 8)));
                out.push_back(uint8_t(d));
            } else {
                const size_t n = length - 5;
                out.push_back(uint8_t(0xC0 | ((d >> 12) & 0x10) | ((n >> 6) & 0x0C) | literals));
                out.push_back(uint8_t(d >> 8));
                out.push_back(uint8_t(d));
                out.push_back(uint8_t(n));
            }
            out.insert(out.end(), in.begin() + long(literalStart), in.begin() + long(i));
            i += length;
            literalStart = i;
        }
        EmitLiteralRuns(out, in, literalStart, in.size());
        out.push_back(uint8_t(0xFC | (in.size() - literalStart)));
        out.insert(out.end(), in.begin() + long(literalStart), in.end());
        return out;
    }

private:
    // Literal-only commands for all but the last 0 to 3 literals before `end`.
    static void EmitLiteralRuns(Bytes& out, const Bytes& in, size_t& start, size_t end) {
        while (end - start >= 4) {
            const size_t n = std::min<size_t>(112, (end - start) / 4 * 4);
            out.push_back(uint8_t(0xE0 | ((n - 4) >> 2)));
            out.insert(out.end(), in.begin() + long(start), in.begin() + long(start + n));
            start += n;
        }
    }
};

Bytes DeflateMember(const Bytes& in) {
    Bytes out = {0x92, 0xFB};
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(in.size() >> s));
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes body(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = body.data();
    z.avail_out = uInt(body.size());
    deflate(&z, Z_FINISH);
    body.resize(z.total_out);
    deflateEnd(&z);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Fixture {
    Bytes data = MakeData(4 << 20);
    Bytes lz = LzPacker().Pack(data);
    Bytes deflated = DeflateMember(data);
    Bytes out = Bytes(data.size());
};

Fixture& Get() {
    static Fixture f;
    return f;
}

// Unpacks one member of the fixture through BigFile.
void BM_Unpack(benchmark::State& state, const Bytes Fixture::*member) {
    Fixture& f = Get();
    const Bytes& packed = f.*member;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BigFile::Unpack(packed.data(), packed.size(), f.out.data(), f.out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK_CAPTURE(BM_Unpack, lz, &Fixture::lz)->Name("ours/lz_unpack");
BENCHMARK_CAPTURE(BM_Unpack, deflate, &Fixture::deflated)->Name("ours/inflate");

void BM_Memcpy(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        std::memcpy(f.out.data(), f.data.data(), f.data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_Memcpy)->Name("memcpy/lz_unpack");

void BM_ZlibInflate(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = f.deflated.data() + 6;
        z.avail_in = uInt(f.deflated.size() - 6);
        z.next_out = f.out.data();
        z.avail_out = uInt(f.out.size());
        benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
        inflateEnd(&z);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_ZlibInflate)->Name("zlib/inflate");

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = Get();
    // The benchmark is only meaningful if both members unpack to the data.
    for (const Bytes* member : {&f.lz, &f.deflated}) {
        std::fill(f.out.begin(), f.out.end(), 0);
        if (BigFile::Unpack(member->data(), member->size(), f.out.data(), f.out.size()) != f.data.size() ||
            f.out != f.data) {
            std::fprintf(stderr, "bench_archive: a member does not unpack to its data\n");
            return 1;
        }
    }
    const int status =
        QZBench::RunWithRatios(argc, argv, {{"ours/", "memcpy/", "memcpy/ours"}, {"ours/", "zlib/", "zlib/ours"}});
    std::printf("LZ member: %zu -> %zu bytes; deflate member: %zu bytes\n", f.lz.size(), f.data.size(),
                f.deflated.size());
    return status;
}
