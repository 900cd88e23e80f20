// Unpacking .big members: LZ members against LZ4 decompressing the same content (and memcpy of the
// output), on movie-like records, RGBA images, source text and x86 machine code; raw inflate through
// ZipCodex against calling zlib directly. Prints the ratios after the runs, with absolute rates.
#include "core/archive/BigFile.h"
#include "core/archive/ZipCodex.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Movie-like data: tagged records with small numbers, repeated names and some noise.
Bytes MakeData(size_t size) {
    // The fixed seed gives the same bytes on each run, so packed sizes and timings from different
    // runs describe the same input.
    std::mt19937 random(42);
    const char* names[] = {"_level0", "MainMenu", "btnPlay", "texdic", "image0.tga", "onRelease",
                           "gotoAndStop", "TeamSheet", "Formation", "PlayerCard", "StaffList"};
    Bytes data;
    while (data.size() < size) {
        // Of ten kinds, 0 to 4 write a name and six bytes, 5 to 7 write sixteen multiples of 16 up
        // to 112, 8 repeats earlier output and 9 writes noise. Until 4096 bytes have been passed,
        // kind 8 falls through to noise as well.
        const uint32_t kind = random() % 10;
        if (kind < 5) {
            const char* n = names[random() % 11];
            data.insert(data.end(), n, n + std::strlen(n));
            for (int i = 0; i < 6; ++i) data.push_back(uint8_t(random() % 4 == 0 ? random() : i * 3));
        } else if (kind < 8) {
            for (int i = 0; i < 16; ++i) data.push_back(uint8_t((random() % 8) * 16));
        } else if (kind < 9 && data.size() > 4096) {
            // The source starts 1 to 4000 bytes back, which the size test above keeps inside the
            // data. With a distance shorter than n the loop reads bytes it has just appended, so a
            // distance of 1 becomes a run of one value.
            const size_t from = data.size() - 1 - random() % 4000;
            const size_t n = 16 + random() % 200;
            for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
        } else {
            for (int i = 0; i < 8; ++i) data.push_back(uint8_t(random()));
        }
    }
    // The last record may overshoot the size asked for; the excess is cut here.
    data.resize(size);
    return data;
}

// A greedy LZ packer from the command table, for benchmark input only. Like the packers such
// members come from (and LZ4's own on the other side), it remembers every position, not only where
// commands start, and of a few earlier places with the same four bytes takes the longest match: a
// packer that looked only at the latest place would cut images into runs of a pixel or two, a
// stream of five times LZ4's commands that no real member has.
class LzPacker {
public:
    // Writes a six-byte header (two fixed bytes, then the unpacked size, high byte first) and a
    // stream of commands. A match command carries 0 to 3 literals, a length and a distance; longer
    // literal stretches go out first as commands of their own, and a closing command holds the
    // last 0 to 3 bytes. `literalStart` marks the first byte not yet written and `i` the position
    // being matched. Empty input gives the header and the closing command alone.
    Bytes Pack(const Bytes& in) {
        Bytes out = {0x90, 0xFB};
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(in.size() >> s));
        // `head` holds the latest position for each hash and `previous` links each position to the
        // one before it with the same hash; -1 ends a chain.
        std::vector<int64_t> head(1 << 16, -1);
        std::vector<int64_t> previous(in.size(), -1);
        // Reads four bytes, so callers must keep at + 4 within the input. The top 16 bits of the
        // 32-bit product index the 65536 entries of `head`. Different keys may share an entry,
        // which costs a wasted try but no wrong match, since candidates are compared byte by byte.
        const auto hash = [&](size_t at) {
            uint32_t key;
            std::memcpy(&key, &in[at], 4);
            return (key * 2654435761u) >> 16;
        };
        const auto insert = [&](size_t at) {
            previous[at] = head[hash(at)];
            head[hash(at)] = int64_t(at);
        };
        size_t literalStart = 0;
        size_t i = 0;
        while (i + 4 <= in.size()) {
            size_t length = 0;
            size_t distance = 0;
            // A chain runs from the nearest position to farther ones, so the first candidate
            // beyond 131072 ends the search. That limit is the largest distance whose value less
            // one fits the 17 bits of the longest command.
            int64_t candidate = head[hash(i)];
            for (int tries = 0; tries < kCandidates && candidate >= 0 && i - size_t(candidate) <= 131072;
                 ++tries, candidate = previous[size_t(candidate)]) {
                // The candidate's bytes may run on past i: such an overlapping match repeats its
                // own output when unpacked. The cap of 1028 is the longest length a command can
                // hold.
                size_t n = 0;
                while (i + n < in.size() && n < 1028 && in[size_t(candidate) + n] == in[i + n]) ++n;
                // Strictly greater, so of equally long matches the nearest one stays, which may
                // allow a shorter command.
                if (n > length) {
                    length = n;
                    distance = i - size_t(candidate);
                }
            }
            // Entered only after the search; before it, the position would find itself as a
            // candidate at distance 0.
            insert(i);
            // A length of 4 beyond 16384 has no encoding: only the four-byte command reaches that
            // far, and it stores the length less 5. Rejected positions stay literals.
            if (length < 4 || (length == 4 && distance > 16384)) {
                ++i;
                continue;
            }
            // Moves `literalStart` forward until at most 3 literals are left, which is what the
            // two-bit count in each match command can hold.
            EmitLiteralRuns(out, in, literalStart, i);
            const size_t literals = i - literalStart;
            const size_t d = distance - 1;
            if (length <= 10 && distance <= 1024) {
                // Two bytes: bits 8 and 9 of d, three bits of length less 3, two of literal count,
                // then the low byte of d. Length 6 at distance 300 with 2 literals has d = 299 and
                // gives 0x2E 0x2B.
                out.push_back(uint8_t(((d >> 3) & 0x60) | ((length - 3) << 2) | literals));
                out.push_back(uint8_t(d));
            } else if (length <= 67 && distance <= 16384) {
                // Three bytes: six bits of length less 4, then the literal count above 14 bits of
                // d. Length 20 at distance 5000 with 1 literal has d = 4999 and gives 0x90 0x53
                // 0x87.
                out.push_back(uint8_t(0x80 | (length - 4)));
                out.push_back(uint8_t((literals << 6) | (d >> 8)));
                out.push_back(uint8_t(d));
            } else {
                const size_t n = length - 5;
                // Four bytes: bit 16 of d goes to bit 4 and the top two bits of n to bits 2 and 3.
                // Length 300 at distance 70000 with 3 literals has d = 69999 and n = 295 and gives
                // 0xD7 0x11 0x6F 0x27.
                out.push_back(uint8_t(0xC0 | ((d >> 12) & 0x10) | ((n >> 6) & 0x0C) | literals));
                out.push_back(uint8_t(d >> 8));
                out.push_back(uint8_t(d));
                out.push_back(uint8_t(n));
            }
            // The literals follow their command's bytes, though they come before the match in the
            // unpacked data.
            out.insert(out.end(), in.begin() + long(literalStart), in.begin() + long(i));
            // Positions inside the match are entered too, so later matches can start there. It
            // begins at i + 1 because i is already in; entering it twice would link it to itself.
            for (size_t k = i + 1; k < i + length && k + 4 <= in.size(); ++k) insert(k);
            i += length;
            literalStart = i;
        }
        // The loop stops with fewer than four bytes to match, and unmatched bytes before them may
        // still be waiting. Runs take the bulk, and the closing command stores the remaining 0 to
        // 3 in its low two bits.
        EmitLiteralRuns(out, in, literalStart, in.size());
        out.push_back(uint8_t(0xFC | (in.size() - literalStart)));
        out.insert(out.end(), in.begin() + long(literalStart), in.end());
        return out;
    }

private:
    static constexpr int kCandidates = 4;

    // Literal-only commands for all but the last 0 to 3 literals before `end`.
    static void EmitLiteralRuns(Bytes& out, const Bytes& in, size_t& start, size_t end) {
        while (end - start >= 4) {
            // Runs are multiples of 4 up to 112, so the command byte stays within 0xE0 to 0xFB,
            // below the closing command's 0xFC. With 118 literals waiting, 112 go out under 0xFB,
            // 4 under 0xE0, and 2 are left for the caller.
            const size_t n = std::min<size_t>(112, (end - start) / 4 * 4);
            out.push_back(uint8_t(0xE0 | ((n - 4) >> 2)));
            out.insert(out.end(), in.begin() + long(start), in.begin() + long(start + n));
            start += n;
        }
    }
};

// The same six-byte header layout as the LZ members with another first byte, followed by a raw
// deflate stream: the negative window bits leave out zlib's own header and checksum.
Bytes DeflateMember(const Bytes& in) {
    Bytes out = {0x92, 0xFB};
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(in.size() >> s));
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single call with Z_FINISH can write the whole stream; the
    // buffer is then cut to what was written.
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

// Interface images as the game ships them: flat and transparent areas, gradients, rounded panels
// with anti-aliased edges, and noisy photographic patches; 8 bits per channel, RGBA.
Bytes MakeImages(size_t size) {
    std::mt19937 random(7);
    Bytes data;
    // One image is 256 x 256 pixels of 4 bytes, 256 KiB, so 4 MiB holds sixteen of them.
    constexpr int kSide = 256;
    while (data.size() < size) {
        const uint8_t base[4] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 255};
        const int radius = 40 + int(random() % 60);
        const int noisyFrom = int(random() % kSide);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const int dx = x - kSide / 2, dy = y - kSide / 2;
                const int d2 = dx * dx + dy * dy;
                uint8_t px[4] = {0, 0, 0, 0};
                // The first shape that covers a pixel wins: disc, rim, noisy patch in the left
                // half, then title bar. A pixel none of them covers stays fully transparent.
                if (d2 < radius * radius) {
                    // A diagonal gradient: short runs of equal pixels, rows alike but shifted.
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(base[c] + x / 3 + y / 5);
                    px[3] = 255;
                } else if (d2 < (radius + 2) * (radius + 2)) {
                    for (int c = 0; c < 3; ++c) px[c] = base[c];
                    px[3] = uint8_t(128 + (d2 & 63));  // anti-aliased rim
                } else if (y > noisyFrom && y < noisyFrom + 64 && x < kSide / 2) {
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(base[c] / 2 + random() % 40);
                    px[3] = 255;
                } else if (y < 16) {
                    px[0] = px[1] = px[2] = uint8_t(200 + x / 32);  // title bar
                    px[3] = 255;
                }
                data.insert(data.end(), px, px + 4);
            }
        }
    }
    data.resize(size);
    return data;
}

// Text: the project's own sources and notes, each file once, in path order.
Bytes MakeText(size_t size) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"core", "framework", "net", "graphics", "platform"}) {
        std::error_code error;
        // With the error code, a folder that cannot be opened yields no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(QZ_SOURCE_DIR) / folder, error)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) files.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting the whole list keeps the text the same for the
    // same tree.
    std::sort(files.begin(), files.end());
    Bytes data;
    for (const auto& path : files) {
        if (data.size() >= size) break;
        std::ifstream file(path, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Sources shorter than the size asked for give a shorter set; it is not padded.
    data.resize(std::min(size, data.size()));
    return data;
}

// x86-64 machine code: the C library's own file.
Bytes MakeMachineCode(size_t size) {
    Dl_info info{};
    // Looks up which loaded file holds abort(). If that fails the set stays empty, which main
    // rejects before timing.
    if (!dladdr(reinterpret_cast<void*>(&::abort), &info) || !info.dli_fname) return {};
    std::ifstream file(info.dli_fname, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    data.resize(std::min(size, data.size()));
    return data;
}

Bytes Lz4Pack(const Bytes& in) {
    Bytes out(size_t(LZ4_compressBound(int(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       int(in.size()), int(out.size()));
    // A failed compression leaves an empty block, which cannot pass main's check against the data.
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

struct DataSet {
    Bytes data;
    Bytes lz;
    Bytes lz4;
    Bytes out;
    // Members are initialised in the order they are declared, so `data` must stay ahead of the two
    // packed forms made from it. `out` has exactly the unpacked size and is shared by the
    // benchmarks of the set.
    explicit DataSet(Bytes d) : data(std::move(d)), lz(LzPacker().Pack(data)), lz4(Lz4Pack(data)), out(data.size()) {}
};

// The values index both kKindNames and Fixture::sets, so the three lists must keep one order.
enum Kind { kMovie, kImages, kText, kMachineCode, kKinds };
const char* const kKindNames[kKinds] = {"movie", "images", "text", "x86"};

struct Fixture {
    DataSet sets[kKinds] = {DataSet(MakeData(4 << 20)), DataSet(MakeImages(4 << 20)), DataSet(MakeText(2 << 20)),
                            DataSet(MakeMachineCode(2 << 20))};
    // Must stay below `sets`, whose movie data it packs.
    Bytes deflated = DeflateMember(sets[kMovie].data);
};

// Built at the first call, which main makes before any benchmark runs, so generating and packing
// stay out of the timings.
Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_LzUnpack(benchmark::State& state, Kind kind) {
    DataSet& set = Get().sets[kind];
    for (auto _ : state) {
        benchmark::DoNotOptimize(BigFile::Unpack(set.lz.data(), set.lz.size(), set.out.data(), set.out.size()));
        benchmark::ClobberMemory();
    }
    // Counts unpacked bytes, not packed ones, so the rates of LZ, LZ4 and memcpy on one set
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.data.size()));
}

void BM_Lz4Decompress(benchmark::State& state, Kind kind) {
    DataSet& set = Get().sets[kind];
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(set.lz4.data()),
                                                     reinterpret_cast<char*>(set.out.data()), int(set.lz4.size()),
                                                     int(set.out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.data.size()));
}

void BM_Memcpy(benchmark::State& state, Kind kind) {
    DataSet& set = Get().sets[kind];
    for (auto _ : state) {
        std::memcpy(set.out.data(), set.data.data(), set.data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.data.size()));
}

// Goes through the same BigFile::Unpack call as the LZ members, into the movie set's buffer
// because the member was made from that data.
void BM_Inflate(benchmark::State& state) {
    Fixture& f = Get();
    Bytes& out = f.sets[kMovie].out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BigFile::Unpack(f.deflated.data(), f.deflated.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_Inflate)->Name("ours/inflate");

void BM_ZlibInflate(benchmark::State& state) {
    Fixture& f = Get();
    Bytes& out = f.sets[kMovie].out;
    for (auto _ : state) {
        z_stream z{};
        // Setting up and releasing the inflate state is inside the timed loop, so it counts
        // towards zlib's time.
        inflateInit2(&z, -15);
        // Skips the member's six header bytes to reach the raw stream, which zlib reads with the
        // same negative window bits.
        z.next_in = f.deflated.data() + 6;
        z.avail_in = uInt(f.deflated.size() - 6);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
        inflateEnd(&z);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZlibInflate)->Name("zlib/inflate");

void RegisterLz() {
    for (int k = 0; k < kKinds; ++k) {
        // The three names of a kind differ only in their prefix, since the ratio reporter finds a
        // partner by swapping the prefix and keeping the rest.
        const std::string suffix = std::string("lz_unpack_") + kKindNames[k];
        benchmark::RegisterBenchmark(("ours/" + suffix).c_str(), BM_LzUnpack, Kind(k));
        benchmark::RegisterBenchmark(("lz4/" + suffix).c_str(), BM_Lz4Decompress, Kind(k));
        benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), BM_Memcpy, Kind(k));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = Get();
    // The benchmark is only meaningful if every member unpacks to its data.
    for (DataSet& set : f.sets) {
        // Cleared before each unpacker, so bytes left by the one before cannot make the comparison
        // pass.
        std::fill(set.out.begin(), set.out.end(), 0);
        // An empty set would unpack to its zero bytes and pass, so it is refused explicitly.
        const bool lzOk = !set.data.empty() &&
                          BigFile::Unpack(set.lz.data(), set.lz.size(), set.out.data(), set.out.size()) == set.data.size() &&
                          set.out == set.data;
        std::fill(set.out.begin(), set.out.end(), 0);
        const bool lz4Ok = LZ4_decompress_safe(reinterpret_cast<const char*>(set.lz4.data()),
                                               reinterpret_cast<char*>(set.out.data()), int(set.lz4.size()),
                                               int(set.out.size())) == int(set.data.size()) &&
                           set.out == set.data;
        if (!lzOk || !lz4Ok) {
            std::fprintf(stderr, "bench_archive: a member does not unpack to its data\n");
            return 1;
        }
    }
    Bytes& out = f.sets[kMovie].out;
    if (BigFile::Unpack(f.deflated.data(), f.deflated.size(), out.data(), out.size()) != out.size() ||
        out != f.sets[kMovie].data) {
        std::fprintf(stderr, "bench_archive: the deflate member does not unpack to its data\n");
        return 1;
    }
    // The LZ benchmarks have to be registered before the run starts; the two inflate ones register
    // themselves before main.
    RegisterLz();
    // "ours/" appears in all three pairings, and a name without a partner is skipped: ours/inflate
    // is matched only with zlib/inflate, and the unpack names only with lz4/ and memcpy/.
    const int status = QZBench::RunWithRatios(
        argc, argv, {{"ours/", "lz4/", "lz4/ours"}, {"ours/", "memcpy/", "memcpy/ours"}, {"ours/", "zlib/", "zlib/ours"}});
    for (int k = 0; k < kKinds; ++k) {
        const DataSet& set = f.sets[k];
        // The LZ size includes its six-byte header, while the LZ4 block has no header.
        std::printf("%-6s %8zu bytes: LZ member %8zu, LZ4 %8zu\n", kKindNames[k], set.data.size(), set.lz.size(),
                    set.lz4.size());
    }
    std::printf("deflate member: %zu bytes\n", f.deflated.size());
    return status;
}
