#pragma once
// Keyword tables: the built-in member names of each class mapped to small ids. Matching is exact
// and case-sensitive (the member tables fold case; built-in names do not). Each table is hashed at
// compile time on its length and three of its bytes into an open-addressed slot array.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ZinKeyword {
    const char* mName;
    int32_t mId;
};

template <size_t N>
class ZinKeywordTable {
public:
    static constexpr size_t kSlots = [] {
        size_t n = 16;
        while (n < 4 * N) n <<= 1;
        return n;
    }();

    constexpr explicit ZinKeywordTable(const ZinKeyword (&entries)[N]) : mEntries{}, mLengths{}, mSlots{} {
        for (size_t i = 0; i < N; ++i) {
            mEntries[i] = entries[i];
            size_t length = 0;
            while (entries[i].mName[length]) ++length;
            mLengths[i] = uint8_t(length);
            if (i == 0 || length < mMinLength) mMinLength = length;
            if (length > mMaxLength) mMaxLength = length;
        }
        for (size_t i = 0; i < N; ++i) {
            size_t slot = Hash(mEntries[i].mName, mLengths[i]);
            while (mSlots[slot]) slot = (slot + 1) & (kSlots - 1);
            mSlots[slot] = uint8_t(i + 1);
        }
    }

    // The entry of exactly these bytes, or null.
    const ZinKeyword* Find(const char* bytes, size_t length) const {
        if (length < mMinLength || length > mMaxLength) return nullptr;
        for (size_t slot = Hash(bytes, length);; slot = (slot + 1) & (kSlots - 1)) {
            const uint8_t index = mSlots[slot];
            if (!index) return nullptr;
            const ZinKeyword& entry = mEntries[index - 1];
            if (mLengths[index - 1] == length && entry.mName[0] == bytes[0] &&
                std::memcmp(entry.mName, bytes, length) == 0) {
                return &entry;
            }
        }
    }

    static constexpr size_t Size() { return N; }
    constexpr const ZinKeyword& At(size_t i) const { return mEntries[i]; }

private:
    static constexpr size_t Hash(const char* s, size_t length) {
        const auto byte = [s](size_t i) { return size_t(uint8_t(s[i])); };
        return (length * 97 + byte(0) * 31 + byte(length - 1) * 7 + byte(length / 2) * 3) & (kSlots - 1);
    }

    ZinKeyword mEntries[N];
    uint8_t mLengths[N];
    uint8_t mSlots[kSlots];
    size_t mMinLength = 0;
    size_t mMaxLength = 0;
};

// Ids of the reserved identifiers that callers test by name.
namespace ZinReservedId {
inline constexpr int32_t kTarget = 1, kThis = 2, kRoot = 3, kKey = 4, kMath = 5, kLevel0 = 6, kLevel9 = 15,
                         kParent = 16, kExtern = 17, kSuper = 18, kGlobal = 19, kMouse = 20, kLevel10 = 21,
                         kLevel24 = 35, kString = 36, kStage = 37, kAlternateInput = 38, kZinUtil = 39,
                         kSetInterval = 50, kClearInterval = 51;
}

// MovieClip member ids: properties below 100, methods 100-199, events from 200.
namespace ZinClipMemberId {
inline constexpr int32_t kFirstMethod = 100, kFirstEvent = 200, kOnEnterFrame = 203, kOnKillFocus = 206,
                         kOnSetFocus = 216, kLastEvent = 218;
}

const ZinKeyword* ZinLookupStringMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupArrayMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupMathMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupDateMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupKeyMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupStageMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupSoundMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupXmlMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupLoadVarsMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupTextFormatMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupTextFieldMember(const char* bytes, size_t length);
const ZinKeyword* ZinLookupReservedName(const char* bytes, size_t length);
const ZinKeyword* ZinLookupMovieClipMember(const char* bytes, size_t length);

// The id of the entry, or 0.
inline int32_t ZinKeywordId(const ZinKeyword* entry) { return entry ? entry->mId : 0; }

// The clip-event flag of a MovieClip event id (200-218); 0 for onKillFocus, onSetFocus and other ids.
uint32_t ZinClipEventFlag(int32_t eventId);
