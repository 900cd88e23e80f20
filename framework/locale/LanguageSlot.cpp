/*
 * Finds a language's strings by text id. Load fills the id map from the index, then reads the
 * whole text file into one block. GetString hashes the id, takes a number from the map and follows
 * the file's tables to a pointer into that block, so the pointers it returns end with Unload.
 * Offsets taken from the file are added in 64 bits, because a 32-bit sum could wrap and pass the
 * size check.
 */
#include "framework/locale/LanguageSlot.h"

#include <cstring>

#include "core/io/FileStream.h"
#include "core/io/PathString.h"
#include "core/runtime/Printf.h"

namespace QZ::Locale {

namespace {

constexpr char kTextsOwner[] = "Localization::mpTexts";
constexpr uint32_t kIndexHeader = 8;       // 4 bytes not read, then the entry count
constexpr uint32_t kIndexEntry = 8;        // hash, string number
// A block of 512 pairs is 4096 bytes, held on the stack by LoadIndex.
constexpr uint32_t kIndexBlockEntries = 512;
constexpr size_t kLanguageFileNameSize = 64;

// Text file layout.
constexpr uint64_t kRemapOffsetAt = 4;
constexpr uint64_t kFlagsAt = 8;
constexpr uint8_t kFlagRemap = 0x01;
constexpr uint64_t kSectionNumberAt = 14;
constexpr uint64_t kSectionTableAt = 16;
constexpr uint64_t kStringCountAt = 12;   // from the string section
constexpr uint64_t kStringOffsetsAt = 16; // from the string section
constexpr uint64_t kRemapCountAt = 8;     // from the remap table
constexpr uint64_t kRemapEntriesAt = 16;  // from the remap table

// Built byte by byte, so the address needs no alignment and the host's byte order does not matter.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

QZ::IO::PathString JoinPath(const char* folder, const char* name) {
    // The folder keeps its own trailing '/': the doubled separator reads as one.
    QZ::IO::PathString path(folder);
    path += '/';
    path += name;
    return path;
}

}  // namespace

void* LoadFileToMemory(const char* folder, const char* name, ICoreAllocator* allocator) {
    if (!folder || !name || !allocator) return nullptr;
    QZ::IO::FileStream file(JoinPath(folder, name).c_str());
    if (!file.Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0)) return nullptr;
    const int32_t size = file.GetSize();
    // A negative size must stop here: cast to unsigned, -1 plus 4 would wrap to a block of 3
    // bytes.
    if (size < 0 || uint32_t(size) > UINT32_MAX - 4) return nullptr;
    auto* block = static_cast<uint8_t*>(allocator->Alloc(uint32_t(size) + 4, kTextsOwner, 0));
    if (!block) return nullptr;
    // Written in the host's byte order and read back the same way by Load. The caller needs it to
    // tell Free the block's full size.
    std::memcpy(block, &size, 4);
    int32_t have = 0;
    // One read may give fewer bytes than asked for, so reading goes on until the size is reached
    // or a read gives nothing.
    while (have < size) {
        const int32_t got = file.Read(block + 4 + have, uint32_t(size - have));
        if (got <= 0) break;
        have += got;
    }
    file.Close();
    // An empty file passes this check with 0 on both sides and yields a block holding just the
    // size word.
    if (have != size) {
        allocator->Free(block, uint32_t(size) + 4);
        return nullptr;
    }
    return block + 4;
}

// Missing files do not make this fail: the slot still counts as loaded, lookups give null, and
// another Load is refused until Unload.
int32_t LanguageSlot::Load(const char* directory, const char* languageName, ICoreAllocator* allocator) {
    if (mbLoaded) return -1;
    LoadIndex(directory, "string.idx");
    char fileName[kLanguageFileNameSize];
    QZ::StdC::Snprintf(fileName, sizeof fileName, "%s.loc", languageName ? languageName : "");
    void* texts = LoadFileToMemory(directory, fileName, allocator);
    if (texts) {
        mpTexts = static_cast<const uint8_t*>(texts);
        std::memcpy(&mnTextSize, mpTexts - 4, 4);
        // Kept because Unload has to return the block to the allocator it came from.
        mpTextAllocator = allocator;
    }
    mbLoaded = true;
    return 0;
}

void LanguageSlot::LoadIndex(const char* directory, const char* file) {
    if (!directory || !file) return;
    QZ::IO::FileStream stream(JoinPath(directory, file).c_str());
    if (!stream.Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0)) return;
    uint32_t count = 0;
    // Position 4 skips the unread word. After the count the stream stands at byte 8, on the first
    // pair.
    if (stream.SetPosition(4) && QZ::IO::ReadUint32(&stream, &count, QZ::IO::kEndianLittle)) {
        // The count is not trusted: no more pairs than the file can hold are awaited.
        const int32_t size = stream.GetSize();
        // In a file of 808 bytes there is room for (808 - 8) / 8 = 100 pairs, whatever count it
        // claims.
        const uint32_t room = size > int32_t(kIndexHeader) ? uint32_t(size - kIndexHeader) / kIndexEntry : 0;
        mIdMap.reserve(mIdMap.size() + (count < room ? count : room));
        uint8_t block[kIndexBlockEntries * kIndexEntry];
        while (count > 0) {
            // The last block may be smaller: 1000 pairs are read as 512 and then 488.
            const uint32_t want = count < kIndexBlockEntries ? count : kIndexBlockEntries;
            const int32_t got = stream.Read(block, want * kIndexEntry);
            // If 4090 bytes arrive for a full block, 511 whole pairs are stored and the loop ends.
            // A failed read counts as 0 pairs.
            const uint32_t whole = got > 0 ? uint32_t(got) / kIndexEntry : 0;
            for (uint32_t i = 0; i < whole; ++i)
                mIdMap[Le32(block + i * kIndexEntry)] = Le32(block + i * kIndexEntry + 4);
            if (whole < want) break;  // cut short: the partial pair is dropped
            count -= want;
        }
    }
    stream.Close();
}

const char* LanguageSlot::GetString(const char* id) const {
    if (!mbLoaded || !mpTexts || !id) return nullptr;
    return GetStringByIndex(LookupIndex(HashTextId(id)));
}

uint32_t LanguageSlot::LookupIndex(uint32_t hash) const {
    const auto found = mIdMap.find(hash);
    return found == mIdMap.end() ? kNotFound : found->second;
}

// Binary search over 4-byte entries, a 16-bit from-number followed by its to-number. The entries
// must be in ascending order of from-number, or existing ones can be missed.
uint32_t LanguageSlot::Remap(uint32_t number) const {
    const uint64_t size = mnTextSize;
    if (size < kRemapOffsetAt + 4) return kNotFound;
    const uint64_t table = Le32(mpTexts + kRemapOffsetAt);
    // In 32 bits a table offset of 0xFFFFFFF8 plus 16 would wrap to 8 and pass.
    if (table + kRemapEntriesAt > size) return kNotFound;
    // Entries past the end of the file are not searched.
    uint64_t count = Le32(mpTexts + table + kRemapCountAt);
    // The check above keeps this subtraction from going below 0. With size 1000 and table 900,
    // (1000 - 900 - 16) / 4 gives 21 entries.
    const uint64_t fit = (size - table - kRemapEntriesAt) / 4;
    if (count > fit) count = fit;
    const uint8_t* entries = mpTexts + table + kRemapEntriesAt;
    const uint16_t from = uint16_t(number);
    // The range includes low and excludes high, so an empty table ends the search at once.
    uint64_t low = 0, high = count;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        const uint16_t key = Le16(entries + 4 * middle);
        if (key == from) return Le16(entries + 4 * middle + 2);
        if (key < from) low = middle + 1;
        else high = middle;
    }
    return kNotFound;
}

const char* LanguageSlot::GetStringByIndex(uint32_t number) const {
    if (!mpTexts) return nullptr;
    const uint64_t size = mnTextSize;
    // These 16 bytes cover the flag byte and the section number, which are read below without
    // checks of their own.
    if (size < kSectionTableAt) return nullptr;
    if (mpTexts[kFlagsAt] & kFlagRemap) number = Remap(number);

    // Section number 2 puts the entry at 16 + 4 * 2 = 24, so the file must have at least 28 bytes.
    const uint64_t entry = kSectionTableAt + 4ull * Le16(mpTexts + kSectionNumberAt);
    if (entry + 4 > size) return nullptr;
    const uint64_t section = Le32(mpTexts + entry);
    if (section + kStringOffsetsAt > size) return nullptr;
    const uint32_t count = Le32(mpTexts + section + kStringCountAt);
    // This also stops a failed Remap, since kNotFound is not below any 32-bit count.
    if (number >= count) return nullptr;
    // For a section at 100, number 5 has its offset at 100 + 16 + 20 = 136. If 60 is stored there,
    // the text starts at 160, as offsets count from the section.
    const uint64_t offsetAt = section + kStringOffsetsAt + 4ull * number;
    if (offsetAt + 4 > size) return nullptr;
    const uint64_t text = section + Le32(mpTexts + offsetAt);
    if (text >= size) return nullptr;
    // The text must end inside the file.
    if (!std::memchr(mpTexts + text, 0, size_t(size - text))) return nullptr;
    return reinterpret_cast<const char*>(mpTexts + text);
}

void LanguageSlot::Unload() {
    // The block starts at the size word, 4 bytes before mpTexts, and is freed with that word
    // counted in.
    if (mpTexts && mpTextAllocator) mpTextAllocator->Free(const_cast<uint8_t*>(mpTexts) - 4, mnTextSize + 4);
    mpTexts = nullptr;
    mnTextSize = 0;
    mpTextAllocator = nullptr;
    mIdMap.clear();
    mbLoaded = false;
}

}  // namespace QZ::Locale
