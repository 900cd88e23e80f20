/*
 * Supplies the parts of a face that do not depend on its kind: reference counting that ends in
 * destruction, the allocator, and defaults for derived faces to override. It also records script
 * coverage as bits by probing the derived face's character lookup. The shared coverage rule later
 * answers from those bits, so they need computing once the face can map characters.
 */
#include "text/Font.h"

#include "core/io/PathUtil.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/Strings.h"

namespace QZText {

ICoreAllocator* GetDefaultAllocator() {
    static ICoreAllocator* const allocator = QZ::Allocator::GetDefaultAllocator();
    return allocator;
}

bool IsIgnorable(uint32_t c) {
    return c == 0x00AD || c == 0x034F || (c >= 0x200B && c <= 0x200F) || c == 0x2028 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2063) || c == 0xFEFF;
}

// The extension comparison ignores case, and a null path counts as an outline face.
int GetFontTypeFromPath(const char16_t* path) {
    if (!path) return kFontTypeOutline;
    const char16_t* extension = QZ::IO::GetFileExtension16(QZ::IO::GetFileName16(path));
    if (QZ::StdC::Stricmp16(extension, u".bmpFont") == 0) return kFontTypeBitmap;
    if (QZ::StdC::Stricmp16(extension, u".polygonFont") == 0) return kFontTypePolygon;
    return kFontTypeOutline;
}

Font::Font(ICoreAllocator* allocator) : mpAllocator(allocator ? allocator : GetDefaultAllocator()) {}

Font::~Font() = default;

void Font::SetAllocator(ICoreAllocator* allocator) { mpAllocator = allocator; }

int Font::AddRef() { return mnRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The count starts at 0, so a face needs an AddRef before its first Release; without one the count
// goes to -1 and nothing is freed.
int Font::Release() {
    const int32_t count = mnRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0 && mpAllocator) {
        // Copied first, because the member is gone once the destructor has run.
        ICoreAllocator* allocator = mpAllocator;
        this->~Font();
        allocator->Free(this, 0);
    }
    return count;
}

uint32_t Font::GetUserData() const { return mnUserData; }

void Font::SetUserData(uint32_t data) { mnUserData = data; }

QZ::IO::IStream* Font::GetStream() const { return mpStream; }

Font* Font::SetOption(int, int32_t) { return this; }

OTLayout* Font::GetLayoutTables() { return nullptr; }

void Font::UpdateScriptCoverage() {
    struct Probe {
        int mScript;
        char16_t mFirst;
        char16_t mSecond;
    };
    static constexpr Probe kProbes[] = {
        {kScriptArabic, 0x0621, 0x0641},   {kScriptCyrillic, 0x0401, 0x0414},
        {kScriptDevanagari, 0x0909, 0x092A}, {kScriptGreek, 0x0391, 0x03B8},
        {kScriptHan, 0x70A7, 0x7535},      {kScriptHangul, 0xC2B9, 0xC9D1},
        {kScriptHebrew, 0x05D0, 0x05E2},   {kScriptHiragana, 0x3061, 0x3078},
        {kScriptKatakana, 0x30A4, 0x30EE}, {kScriptLatin, 0x0041, 0x007A},
        {kScriptThai, 0x0E01, 0x0E2C},
    };
    uint32_t coverage[2] = {1, 0};
    for (const Probe& probe : kProbes) {
        // Asking with kScriptAny keeps the shared rule from consulting the bits being computed
        // here. Thai, code 50, lands in word 1, bit 18.
        if (HasGlyphForChar(probe.mFirst, kScriptAny) && HasGlyphForChar(probe.mSecond, kScriptAny))
            coverage[probe.mScript / 32] |= 1u << (probe.mScript % 32);
    }
    mCoverage[0] = coverage[0];
    mCoverage[1] = coverage[1];
}

}  // namespace QZText
