#pragma once
// One loaded language: the id map read from "string.idx" and the whole ".loc" text file in memory.
// Every read of the text file is checked against its size, so a damaged file gives no text for the
// ids it damages, never bytes from outside it.

#include <cstdint>
#include <unordered_map>

#include "core/runtime/Allocator.h"


namespace QZ::Locale {

// The hash of a text id: from 0xFFFFFFFF, hash = hash * 33 + byte (unsigned), modulo 2^32.
constexpr uint32_t HashTextId(const char* id) {
    uint32_t hash = 0xFFFFFFFFu;
    for (; id && *id; ++id) hash = hash * 33u + uint8_t(*id);
    return hash;
}

class LanguageSlot {
public:
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    LanguageSlot() = default;
    LanguageSlot(const LanguageSlot&) = delete;
    LanguageSlot& operator=(const LanguageSlot&) = delete;

    // Index and text file of `languageName` from `directory` (which ends in '/'): 0, or -1 when the
    // slot was loaded already. Texts come from `allocator` and are kept until Unload.
    int32_t Load(const char* directory, const char* languageName, ICoreAllocator* allocator);
    // Adds the pairs of the index file to the id map, a later pair replacing an earlier one with the
    // same hash. A file cut short keeps the pairs read whole before the cut.
    void LoadIndex(const char* directory, const char* file);
    // Null before Load, without texts, or for an id without a text.
    const char* GetString(const char* id) const;
    uint32_t LookupIndex(uint32_t hash) const;
    const char* GetStringByIndex(uint32_t number) const;

    bool IsLoaded() const { return mbLoaded; }
    // Frees the texts and empties the map (the process-wide slot never does: its texts live on).
    void Unload();

private:
    // The 16-bit to-number of the remap table, or kNotFound.
    uint32_t Remap(uint32_t number) const;

    using IdMap = std::unordered_map<uint32_t, uint32_t>;

    bool mbLoaded = false;
    const uint8_t* mpTexts = nullptr;  // the file, after its 4-byte size word
    uint32_t mnTextSize = 0;
    ICoreAllocator* mpTextAllocator = nullptr;
    IdMap mIdMap;
};

// Reads folder + "/" + name into a block of `allocator`: the size in the first 4 bytes, the file
// after them. Returns the address after the size word, or null when the file cannot be opened or
// read whole or the block cannot be had. The caller frees the block (4 bytes before the result)
// through the same allocator.
void* LoadFileToMemory(const char* folder, const char* name, ICoreAllocator* allocator);

}  // namespace QZ::Locale
