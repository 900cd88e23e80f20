#include "core/archive/BigFile.h"

#include "core/archive/PackedHeader.h"
#include "core/archive/ZipCodex.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace BigFile {
namespace {

using QZ::Archive::PackedHeader;
using QZ::Archive::ReadPackedHeader;

constexpr uint32_t kTagSize = 8;

// Where the directory lies and how wide its number fields are.
struct Layout {
    uint32_t mDirectoryStart = 0;
    uint32_t mHeaderSize = 0;
    int mOffsetWidth = 0;
    int mSizeWidth = 0;
};

uint32_t Read32(const uint8_t* p) { return uint32_t(ReadBigEndian(p, 4)); }

bool ReadLayout(const void* archive, size_t archiveSize, Layout& layout) {
    const auto* p = static_cast<const uint8_t*>(archive);
    switch (GetHeaderType(archive, archiveSize)) {
        case 1:
            if (archiveSize < 6) return false;
            layout = {6, uint32_t(ReadBigEndian(p + 2, 2)) + 4, 3, 3};
            break;
        case 2:
            if (archiveSize < 16) return false;
            layout = {16, Read32(p + 12), 4, 4};
            break;
        case 3: {
            if (archiveSize < 16) return false;
            const int digit = p[3] - '0';
            layout = {16, Read32(p + 12), digit, digit < 5 ? digit : 4};
            break;
        }
        default:
            return false;
    }
    return layout.mHeaderSize >= layout.mDirectoryStart && layout.mHeaderSize <= archiveSize;
}

bool HasVersionTag(const uint8_t* archive, const Layout& layout, uint32_t* version) {
    if (layout.mHeaderSize - layout.mDirectoryStart < kTagSize) return false;
    const uint8_t* tag = archive + layout.mHeaderSize - kTagSize;
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    const bool letter = (tag[0] >= 'A' && tag[0] <= 'Z') || (tag[0] >= 'a' && tag[0] <= 'z');
    if (!letter || !isDigit(tag[1]) || !isDigit(tag[2]) || !isDigit(tag[3])) return false;
    if (version) *version = uint32_t((tag[1] - '0') * 100 + (tag[2] - '0') * 10 + (tag[3] - '0'));
    return true;
}

bool NamesEqualIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        if (ca != std::tolower(static_cast<unsigned char>(*b))) return false;
        if (ca == 0) return true;
    }
}

// One decoded LZ command: literals to copy from the input, then a match from the output.
struct LzCommand {
    size_t mLiterals = 0;
    size_t mLength = 0;  // 0 for literal-only commands
    size_t mDistance = 0;
    bool mLast = false;  // the end command
};

// Bytes of the command starting with b0 (literals not counted).
inline size_t LzCommandSize(uint8_t b0) {
    return b0 < 0x80 ? 2 : b0 < 0xC0 ? 3 : b0 < 0xE0 ? 4 : 1;
}

// Decodes the command at `in` (its bytes must be readable) and returns its size.
inline size_t DecodeLzCommand(const uint8_t* in, LzCommand& c) {
    const uint32_t b0 = in[0];
    if (b0 < 0x80) {
        c.mLiterals = b0 & 3;
        c.mLength = ((b0 >> 2) & 7) + 3;
        c.mDistance = (((b0 & 0x60) << 3) | in[1]) + 1;
        return 2;
    }
    if (b0 < 0xC0) {
        const uint32_t b1 = in[1];
        c.mLiterals = b1 >> 6;
        c.mLength = (b0 & 0x3F) + 4;
        c.mDistance = (((b1 & 0x3F) << 8) | in[2]) + 1;
        return 3;
    }
    if (b0 < 0xE0) {
        c.mLiterals = b0 & 3;
        c.mLength = (((b0 & 0x0C) << 6) | in[3]) + 5;
        c.mDistance = (((b0 & 0x10) << 12) | (uint32_t(in[1]) << 8) | in[2]) + 1;
        return 4;
    }
    c.mLast = b0 >= 0xFC;
    c.mLiterals = c.mLast ? (b0 & 3) : ((b0 & 0x1F) << 2) + 4;
    c.mLength = 0;
    return 1;
}

// The fast loop decodes a command from its first four bytes (big-endian) through a table of its
// first byte: every field is base + ((word >> shift) & mask), so the four command forms decode
// without a branch. 16 bytes an entry, so one scaled index reaches it.
struct LzEntry {
    uint8_t mSize = 1;  // command bytes
    uint8_t mLiteralBase = 0;
    uint8_t mLiteralShift = 0;
    uint8_t mLiteralMask = 0;
    uint8_t mLengthMask = 0;  // over the word's low byte
    uint8_t mDistanceShift = 0;
    uint16_t mLengthBase = 0;
    uint32_t mDistanceMask = 0;
    uint32_t mDistanceBase = 0;  // the first byte's bits, plus 1
};
static_assert(sizeof(LzEntry) == 16);

// The longest match distance a command can give.
constexpr size_t kMaxDistance = 131072;

// The end command's distance: beyond any output, so the fast loop's distance check, which it needs
// anyway, is the one test that also finds the end.
constexpr uint32_t kEndDistance = 0xFFFFFFFF;

struct LzTable {
    LzEntry mEntries[256];
    constexpr LzTable() : mEntries() {
        for (uint32_t b0 = 0; b0 < 256; ++b0) {
            LzEntry& e = mEntries[b0];
            if (b0 < 0x80) {
                e.mSize = 2;
                e.mLiteralBase = uint8_t(b0 & 3);
                e.mLengthBase = uint16_t(((b0 >> 2) & 7) + 3);
                e.mDistanceShift = 16;
                e.mDistanceMask = 0xFF;
                e.mDistanceBase = ((b0 & 0x60) << 3) + 1;
            } else if (b0 < 0xC0) {
                e.mSize = 3;
                e.mLiteralShift = 22;
                e.mLiteralMask = 3;
                e.mLengthBase = uint16_t((b0 & 0x3F) + 4);
                e.mDistanceShift = 8;
                e.mDistanceMask = 0x3FFF;
                e.mDistanceBase = 1;
            } else if (b0 < 0xE0) {
                e.mSize = 4;
                e.mLiteralBase = uint8_t(b0 & 3);
                e.mLengthBase = uint16_t(((b0 & 0x0C) << 6) + 5);
                e.mLengthMask = 0xFF;
                e.mDistanceShift = 8;
                e.mDistanceMask = 0xFFFF;
                e.mDistanceBase = ((b0 & 0x10) << 12) + 1;
            } else if (b0 < 0xFC) {
                e.mLiteralBase = uint8_t(((b0 & 0x1F) << 2) + 4);
                e.mDistanceBase = 16;  // an empty match (see the fast loop)
            } else {
                e.mLiteralBase = uint8_t(b0 & 3);
                e.mDistanceBase = kEndDistance;
            }
        }
    }
};

// A command's bytes with its literals, by its first 10 bits: the step from one command to the
// next, the loop's one serial dependency, is a single look-up. Kept beside the command table, so
// that one base register reaches both.
constexpr struct LzTables {
    LzTable mTable;
    uint8_t mAdvance[1024];
    constexpr LzTables() : mTable(), mAdvance() {
        for (uint32_t i = 0; i < 1024; ++i) {
            const LzEntry& e = mTable.mEntries[i >> 2];
            const uint32_t word = i << 22;
            mAdvance[i] = uint8_t(e.mSize + e.mLiteralBase + ((word >> e.mLiteralShift) & e.mLiteralMask));
        }
    }
} kLz;

// The four bytes at p, big-endian: a command's first byte on top.
inline uint32_t BigEndianWord(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Bytes a match copy may write past the match's end.
constexpr size_t kMatchOverrun = 128;
// A command's bytes with its literals, and its output, at most.
constexpr size_t kMaxCommandInput = 1 + 112;
constexpr size_t kMaxCommandOutput = 3 + 1028;
// Room the fast loop needs for a command: its bytes and literal copy with the two command heads
// read ahead, and its output with the match copy's overrun.
constexpr size_t kFastInputSlack = 2 * kMaxCommandInput + 4;
constexpr size_t kFastOutputSlack = kMaxCommandOutput + kMatchOverrun;

// The first 8 bytes of a match at a distance below 8: its source repeated. The source is read in
// loads that lie inside it, so they can take their bytes from the stores that just wrote them.
inline uint64_t RepeatedPattern(const uint8_t* from, size_t distance) {
    uint64_t v;
    if (distance >= 4) {
        uint32_t first, last;  // overlapping for 5 to 7
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + distance - 4, 4);
        v = first | uint64_t{last} << (8 * (distance - 4));
    } else if (distance >= 2) {
        uint16_t first, last;
        std::memcpy(&first, from, 2);
        std::memcpy(&last, from + distance - 2, 2);
        v = first | uint64_t{last} << (8 * (distance - 2));
    } else {
        v = from[0];
    }
    // Doubled until it fills 8 bytes.
    v |= v << (8 * distance);
    if (distance < 4) v |= v << (16 * distance);
    if (distance < 2) v |= v << (32 * distance);
    return v;
}

// The 8 bytes that follow `shift` bytes into a pattern of period `distance` (below 8) whose first
// 8 bytes are `v`.
inline uint64_t AdvancePattern(uint64_t v, uint32_t shift, size_t distance) {
    return v >> (8 * shift) | v << (8 * (distance - shift));
}

// Copies a match at least 16 back; the caller leaves kMatchOverrun bytes of room past it. Most
// matches fit the first 32 bytes, taken before anything else is tested (the second 16 may read
// bytes the first just wrote); longer ones go on 128 at a time when the source is at least 32
// back, in stores aligned to 16 bytes so that none straddles two cache lines.
inline void CopyFarMatch(uint8_t* out, size_t distance, size_t length) {
    const uint8_t* from = out - distance;
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    if (length <= 32) return;
    if (distance >= 32) {
        for (size_t i = 32 - (uintptr_t(out) & 15); i < length; i += 128) {
            for (size_t k = 0; k < 128; k += 16) std::memcpy(out + i + k, from + i + k, 16);
        }
    } else {
        for (size_t i = 32; i < length; i += 16) std::memcpy(out + i, from + i, 16);
    }
}

// Copies a match that may overlap its own output; the caller leaves kMatchOverrun bytes of room
// past it.
inline void CopyMatch(uint8_t* out, size_t distance, size_t length) {
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        CopyFarMatch(out, distance, length);
    } else if (distance >= 8) {
        // Each step reads only bytes already written.
        for (size_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else if constexpr (std::endian::native == std::endian::little) {
        // Short distances (runs of a byte, a pixel) repeat their pattern from a register, so no
        // step waits on bytes just stored.
        const uint64_t pattern = RepeatedPattern(from, distance);
        if ((distance & (distance - 1)) == 0) {
            uint8_t block[16];
            std::memcpy(block, &pattern, 8);
            std::memcpy(block + 8, &pattern, 8);
            std::memcpy(out, block, 16);
            if (length <= 16) return;
            // The rest in aligned stores, of the pattern turned to where they start.
            const size_t skip = 16 - (uintptr_t(out) & 15);
            const uint64_t phased = std::rotr(pattern, int(8 * (skip & (distance - 1))));
            std::memcpy(block, &phased, 8);
            std::memcpy(block + 8, &phased, 8);
            for (size_t i = skip; i < length; i += 128) {
                for (size_t k = 0; k < 128; k += 16) std::memcpy(out + i + k, block, 16);
            }
            return;
        }
        // Other periods move on by 16 mod the distance bytes every 16 bytes.
        static constexpr uint8_t kEight[8] = {0, 0, 0, 2, 0, 3, 2, 1};    // 8 mod distance
        static constexpr uint8_t kSixteen[8] = {0, 0, 0, 1, 0, 1, 4, 2};  // 16 mod distance
        uint64_t low = pattern;
        uint64_t high = AdvancePattern(pattern, kEight[distance], distance);
        const uint32_t step = kSixteen[distance];
        for (size_t i = 0; i < length; i += 16) {
            std::memcpy(out + i, &low, 8);
            std::memcpy(out + i + 8, &high, 8);
            low = AdvancePattern(low, step, distance);
            high = AdvancePattern(high, step, distance);
        }
    } else {
        for (size_t i = 0; i < length; ++i) out[i] = from[i];
    }
}

}  // namespace

int GetHeaderType(const void* archive, size_t archiveSize) {
    const auto* p = static_cast<const uint8_t*>(archive);
    if (!p || archiveSize < 2) return 0;
    if (p[0] == 0xC0 && p[1] == 0xFB) return 1;
    if (archiveSize < 4 || std::memcmp(p, "BIG", 3) != 0) return 0;
    if (p[3] == 'F') return 2;
    return (p[3] >= '0' && p[3] <= '9') ? 3 : 0;
}

uint32_t GetHeaderSize(const void* archive, size_t archiveSize) {
    Layout layout;
    return ReadLayout(archive, archiveSize, layout) ? layout.mHeaderSize : 0;
}

uint32_t GetVersionTag(const void* archive, size_t archiveSize, uint32_t* version) {
    Layout layout;
    if (!ReadLayout(archive, archiveSize, layout)) return 0;
    return HasVersionTag(static_cast<const uint8_t*>(archive), layout, version) ? kTagSize : 0;
}

uint64_t ReadBigEndian(const void* bytes, int width) {
    if (!bytes || width < 1 || width > 8) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

const char* LookupEntry(const void* archive, size_t archiveSize, const char* name, uint32_t index,
                        uint32_t* offset, uint32_t* size) {
    if (offset) *offset = 0;
    if (size) *size = 0;
    Layout layout;
    if (!ReadLayout(archive, archiveSize, layout)) return nullptr;
    const auto* base = static_cast<const uint8_t*>(archive);
    const uint8_t* entry = base + layout.mDirectoryStart;
    const uint8_t* end = base + layout.mHeaderSize;
    if (HasVersionTag(base, layout, nullptr)) end -= kTagSize;
    const size_t fieldsSize = size_t(layout.mOffsetWidth) + size_t(layout.mSizeWidth);

    for (uint32_t i = 0; size_t(end - entry) > fieldsSize; ++i) {
        const auto* entryName = reinterpret_cast<const char*>(entry + fieldsSize);
        const auto* terminator =
            static_cast<const uint8_t*>(std::memchr(entryName, 0, size_t(end - entry) - fieldsSize));
        if (!terminator) return nullptr;  // a name running off the directory ends the walk
        if (name ? NamesEqualIgnoringCase(entryName, name) : i == index) {
            // Fields wider than 4 bytes keep their low 32 bits.
            const int offsetWidth = layout.mOffsetWidth > 4 ? 4 : layout.mOffsetWidth;
            const uint32_t memberOffset = uint32_t(
                ReadBigEndian(entry + layout.mOffsetWidth - offsetWidth, offsetWidth));
            const uint32_t memberSize =
                uint32_t(ReadBigEndian(entry + layout.mOffsetWidth, layout.mSizeWidth));
            if (memberOffset > archiveSize || memberSize > archiveSize - memberOffset) return nullptr;
            if (offset) *offset = memberOffset;
            if (size) *size = memberSize;
            return entryName;
        }
        entry = terminator + 1;
    }
    return nullptr;
}

uint32_t GetEntryOffset(const void* archive, size_t archiveSize, const char* name) {
    if (!name) return 0;
    uint32_t offset = 0;
    LookupEntry(archive, archiveSize, name, 0, &offset, nullptr);
    return offset;
}

const uint8_t* GetEntryAddress(const void* archive, size_t archiveSize, const char* name) {
    uint32_t size = 0;
    return GetEntryAddressAndSize(archive, archiveSize, name, &size);
}

const uint8_t* GetEntryAddressAndSize(const void* archive, size_t archiveSize, const char* name,
                                      uint32_t* size) {
    uint32_t offset = 0;
    uint32_t memberSize = 0;
    if (name) LookupEntry(archive, archiveSize, name, 0, &offset, &memberSize);
    if (size) *size = offset ? memberSize : 0;
    return offset ? static_cast<const uint8_t*>(archive) + offset : nullptr;
}

uint32_t GetUnpackedSize(const void* member, size_t memberSize) {
    PackedHeader header;
    return ReadPackedHeader(member, memberSize, header) ? header.mUnpackedSize : 0;
}

uint32_t Unpack(const void* member, size_t memberSize, void* destination, size_t destinationSize) {
    PackedHeader header;
    if (!ReadPackedHeader(member, memberSize, header)) return 0;
    if (header.mFamily == QZ::Archive::kFamilyLZ)
        return UnpackLZ(destination, destinationSize, member, memberSize, nullptr);
    if (header.mFamily == QZ::Archive::kFamilyDeflate)
        return ZipCodex::Unpack(destination, destinationSize, member, memberSize, nullptr);
    return 0;
}

uint32_t UnpackLZ(void* destination, size_t destinationSize, const void* member, size_t memberSize,
                  uint32_t* consumed) {
    if (consumed) *consumed = 0;
    PackedHeader header;
    if (!ReadPackedHeader(member, memberSize, header) || header.mFamily != QZ::Archive::kFamilyLZ ||
        header.mUnpackedSize > destinationSize || (header.mUnpackedSize && !destination))
        return 0;

    const auto* in = static_cast<const uint8_t*>(member) + header.mHeaderSize;
    const uint8_t* const inEnd = static_cast<const uint8_t*>(member) + memberSize;
    auto* const outStart = static_cast<uint8_t*>(destination);
    uint8_t* out = outStart;
    uint8_t* const outEnd = outStart + header.mUnpackedSize;
    LzCommand command;

    // Fast loop: far enough from both ends that no command can reach them, so copies go in whole
    // 16-byte steps and only the match distance needs a check. It runs in rounds of as many
    // commands as fit in the room left at the round's start however long each is, so that each
    // command tests only a count.
    //
    // Each command's head (its word and size with literals) is read two commands ahead, before
    // the current match is copied: the step from command to command, the loop's one serial
    // dependency, then runs beside the copies instead of after them, and a copy loop's
    // mispredicted exit does not throw it away.
    while (!command.mLast && size_t(inEnd - in) >= kFastInputSlack && size_t(outEnd - out) >= kFastOutputSlack) {
        size_t commands = std::min((size_t(inEnd - in) - kFastInputSlack) / kMaxCommandInput,
                                   (size_t(outEnd - out) - kFastOutputSlack) / kMaxCommandOutput) + 1;
        // Matches from 16 back to what was written at the round's start (at most the longest
        // distance) are copied without another test: distance - 16 below farSpan. Others, and the
        // end command, take the exact check.
        const size_t written = size_t(out - outStart);
        const size_t farSpan = written >= 16 ? std::min(written, kMaxDistance) - 15 : 0;
        uint32_t word = BigEndianWord(in);
        size_t advance = kLz.mAdvance[word >> 22];
        uint32_t nextWord = BigEndianWord(in + advance);
        size_t nextAdvance = kLz.mAdvance[nextWord >> 22];
        do {
            const LzEntry* const entry = &kLz.mTable.mEntries[word >> 24];
            const uint8_t* const next = in + advance;
            const uint8_t* const afterNext = next + nextAdvance;
            const uint32_t word2 = BigEndianWord(afterNext);
            const size_t advance2 = kLz.mAdvance[word2 >> 22];
            in += entry->mSize;
            const size_t literals = size_t(next - in);
            // Literals first: the first 32 bytes without a test (a match command has at most 3); a
            // longer run (up to 112) takes the other 80 in one go, without a loop to leave.
            std::memcpy(out, in, 16);
            std::memcpy(out + 16, in + 16, 16);
            if (literals > 32) {
                for (size_t i = 32; i < 112; i += 16) std::memcpy(out + i, in + i, 16);
            }
            in = next;
            out += literals;
            // A literal-only command is an empty match 16 back, which takes the common path below
            // instead of a branch of its own.
            const size_t length = entry->mLengthBase + (word & entry->mLengthMask);
            const size_t distance = entry->mDistanceBase + ((word >> entry->mDistanceShift) & entry->mDistanceMask);
            word = nextWord;
            advance = nextAdvance;
            nextWord = word2;
            nextAdvance = advance2;
            if (distance - 16 < farSpan) {
                CopyFarMatch(out, distance, length);
                out += length;
            } else if (distance <= size_t(out - outStart)) {
                CopyMatch(out, distance, length);
                out += length;
            } else {
                if (distance == kEndDistance) {
                    command.mLast = true;
                    break;
                }
                if (length != 0) return 0;
                // literals within the first 16 bytes
            }
        } while (--commands != 0);
    }

    // Checked loop for the rest of the stream.
    while (!command.mLast) {
        if (in >= inEnd) return 0;
        const size_t need = LzCommandSize(*in);
        if (size_t(inEnd - in) < need) return 0;
        in += DecodeLzCommand(in, command);
        if (size_t(inEnd - in) < command.mLiterals || size_t(outEnd - out) < command.mLiterals) return 0;
        if (command.mLiterals) std::memcpy(out, in, command.mLiterals);  // an empty output may have no address
        in += command.mLiterals;
        out += command.mLiterals;
        if (command.mLength == 0) continue;
        if (command.mDistance > size_t(out - outStart) || command.mLength > size_t(outEnd - out)) return 0;
        // A stream that packs well can leave much output to this loop: copy wide while the
        // overrun fits.
        if (size_t(outEnd - out) - command.mLength >= kMatchOverrun) {
            CopyMatch(out, command.mDistance, command.mLength);
        } else {
            const uint8_t* from = out - command.mDistance;
            for (size_t i = 0; i < command.mLength; ++i) out[i] = from[i];
        }
        out += command.mLength;
    }

    if (out != outEnd) return 0;
    if (consumed) *consumed = uint32_t(in - static_cast<const uint8_t*>(member));
    return header.mUnpackedSize;
}

}  // namespace BigFile
