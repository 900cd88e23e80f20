/*
 * Turns a text layout into vertex arrays for drawing, and converts UTF-8 text to length-prefixed
 * UTF-16 blocks. Build empties the arrays, adds two textured triangles per glyph and commits the
 * cache page. AddGlyphs takes texture boxes from the glyph cache and renders the glyphs it lacks
 * into it. Positions, texels and colours grow in step, six vertices a glyph, so one index serves
 * all three.
 */
#include "zin/host/ZinGlyphBatch.h"

#include <cmath>
#include <cstring>
#include <string>

#include "text/Font.h"
#include "text/TextLayout.h"
#include "text/TextStyle.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinHostText.h"

namespace {

IZinGlyphCache* gGlyphCache = nullptr;

// Widened strings are allocated and freed through this lookup, so the host allocator must not
// change while one is alive.
ICoreAllocator* HostAllocator() {
    return gZinHostAllocator ? gZinHostAllocator : QZ::Allocator::GetDefaultAllocator();
}

// The array's bytes: the count word (kept 8 bytes wide so the units stay aligned) and the units.
constexpr size_t kCountBytes = 8;

}  // namespace

IZinGlyphCache* GetGlyphCache() { return gGlyphCache; }
void SetGlyphCache(IZinGlyphCache* cache) { gGlyphCache = cache; }

void WidenString(const char* text, char16_t** out) {
    *out = nullptr;
    const std::u16string units = ZinUtf8ToUtf16(text ? text : "");
    // The terminator is counted, so "ab" has a count of 3 and takes 8 + 6 = 14 bytes. Null text is
    // treated as empty and still gives a one-unit array.
    const size_t count = units.size() + 1;
    const size_t bytes = kCountBytes + count * sizeof(char16_t);
    // The allocator takes a 32-bit size, and a larger one would be cut short by the cast. Here, as
    // without memory, the caller gets null.
    if (bytes > UINT32_MAX) return;
    ICoreAllocator* allocator = HostAllocator();
    auto* block = static_cast<uint8_t*>(allocator->Alloc(uint32_t(bytes), nullptr, 0));
    if (!block) return;
    const uint32_t word = uint32_t(count);
    std::memcpy(block, &word, sizeof(word));
    auto* first = reinterpret_cast<char16_t*>(block + kCountBytes);
    std::memcpy(first, units.c_str(), count * sizeof(char16_t));
    *out = first;
}

void FreeWidenedString(char16_t* units) {
    if (!units) return;
    // The caller holds a pointer past the count, so the block starts 8 bytes earlier. The stored
    // count rebuilds the size Free is given, so this accepts nothing but pointers from
    // WidenString.
    uint8_t* block = reinterpret_cast<uint8_t*>(units) - kCountBytes;
    uint32_t count = 0;
    std::memcpy(&count, block, sizeof(count));
    HostAllocator()->Free(block, uint32_t(kCountBytes + count * sizeof(char16_t)));
}

ZinGlyphBatch::ZinGlyphBatch() = default;

ZinGlyphBatch::~ZinGlyphBatch() = default;

bool ZinGlyphBatch::Init(ICoreAllocator* allocator, QZ::Graphics::IOpenGLES11* graphics, IZinGlyphCache* cache) {
    mAllocator = allocator;
    mGraphics = graphics;
    mCache = cache;
    // The arrays take the batch's allocator (they are empty until a build).
    const QZ::Allocator::CoreStdAllocator<float> floats(allocator);
    mPositions = decltype(mPositions)(floats);
    mTexels = decltype(mTexels)(floats);
    mColours = decltype(mColours)(QZ::Allocator::CoreStdAllocator<uint32_t>(allocator));
    return true;
}

void ZinGlyphBatch::SetStyleColours(uint8_t flag, const QZText::TextStyle* styles, uint32_t styleCount) {
    mStyleColours = flag;
    // AddGlyphs reads the table through this pointer later, so it must stay alive until the batch
    // is built.
    mStyles = styles;
    mStyleCount = styleCount;
}

void ZinGlyphBatch::SetColour(uint32_t rgba) {
    // Memory holds the bytes from the most significant down: R, G, B, A.
    const uint8_t bytes[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
    // Copying bytes instead of the number gives the same order on any processor: 0x11223344 is
    // stored as 11 22 33 44.
    std::memcpy(&mColour, bytes, sizeof(mColour));
}

bool ZinGlyphBatch::Reserve(uint32_t glyphs) {
    const size_t n = glyphs;
    if (mPositions.capacity() < 6 * n) mPositions.reserve(6 * n);
    if (mTexels.capacity() < 4 * n) mTexels.reserve(4 * n);
    if (mColours.capacity() < 6 * n) mColours.reserve(6 * n);
    return true;
}

bool ZinGlyphBatch::Reset(int32_t glyphs) {
    // Clearing keeps the capacity, so rebuilding a text of similar size need not allocate again.
    mPositions.clear();
    mTexels.clear();
    mColours.clear();
    if (mLayout) Reserve(glyphs < 0 ? uint32_t(mLayout->mGlyphs.size()) : uint32_t(glyphs));
    return true;
}

bool ZinGlyphBatch::AddGlyphs(int32_t first, int32_t end) {
    if (!mLayout) return true;
    // The range is half open and a negative end means all glyphs. Records and ids are read in
    // parallel, so the shorter array sets the limit.
    const uint32_t count = uint32_t(std::min(mLayout->mGlyphs.size(), mLayout->mGlyphIds.size()));
    const uint32_t last = end < 0 ? count : std::min(uint32_t(end), count);
    if (first < 0 || uint32_t(first) >= last || !mCache) return true;
    mPage = mCache->GetPage(0);
    // A glyph the cache neither holds nor takes carries the last box taken (none yet: empty).
    float box[4] = {0, 0, 0, 0};
    for (uint32_t i = uint32_t(first); i < last; ++i) {
        const QZText::GlyphRecord& record = mLayout->mGlyphs[i];
        QZText::Font* face = record.mpFont;
        const uint16_t glyph = mLayout->mGlyphIds[i];
        ZinGlyphCacheEntry entry{};
        if (face && mCache->FindGlyph(face, glyph, &entry)) {
            box[0] = entry.mU0, box[1] = entry.mV0, box[2] = entry.mU1, box[3] = entry.mV1;
        } else {
            QZText::GlyphImage* image = nullptr;
            if (!face || !face->RenderGlyph(&image, glyph, 0.0f, 0.0f) || !image) return true;
            // The page update opens at a glyph the cache lacks, if none is open yet, so text found
            // wholly in the cache does not start one.
            if (!mCacheOpen) mCacheOpen = mCache->BeginUpdate(mPage) != 0 ? 1 : 0;
            if (mCacheOpen) {
                const int ok = mCache->AddGlyph(face, glyph, image->mpData, image->mnWidth, image->mnHeight, image->mnPitch,
                                                image->mnBitsPerPixel, &entry);
                // The image may be released only after AddGlyph has read its pixels; the other
                // branch releases it unused.
                face->ReleaseGlyphImage();
                if (ok) box[0] = entry.mU0, box[1] = entry.mV0, box[2] = entry.mU1, box[3] = entry.mV1;
            } else {
                face->ReleaseGlyphImage();
            }
        }
        // Rounding down puts the corners on whole pixels: 10.7 becomes 10 and -0.3 becomes -1.
        const float l = std::floor(record.mfLeft), t = std::floor(record.mfTop);
        const float r = std::floor(record.mfRight), b = std::floor(record.mfBottom);
        // Two triangles share the diagonal from bottom left to top right. The texels below follow
        // the same corner order, or the glyph would appear twisted.
        const float positions[12] = {l, t, l, b, r, t, l, b, r, b, r, t};
        const float texels[12] = {box[0], box[1], box[0], box[3], box[2], box[1],
                                  box[0], box[3], box[2], box[3], box[2], box[1]};
        mPositions.insert(mPositions.end(), positions, positions + 12);
        mTexels.insert(mTexels.end(), texels, texels + 12);
        if (mStyleColours && mStyles) {
            // Styles belong to characters, so the glyph is mapped back to its character first. The
            // colour stays set, and later glyphs without a valid style keep using it.
            const uint32_t character = mLayout->GetCharIndex(i);
            if (character < mLayout->mChars.size()) {
                const int32_t style = mLayout->mChars[character].mnStyle;
                if (style >= 0 && uint32_t(style) < mStyleCount) mColour = mStyles[style].mnColor;
            }
        }
        // One colour for each of the six vertices, to match the positions.
        mColours.insert(mColours.end(), 6, mColour);
    }
    return true;
}

void ZinGlyphBatch::Build() {
    Reset(-1);
    AddGlyphs(0, -1);
    Commit();
}

void ZinGlyphBatch::Commit() {
    if (mCacheOpen && mCache) mCache->EndUpdate(mPage);
}

bool ZinGlyphBatch::ReleaseMemory() {
    // Clearing would keep the memory. Swapping with an empty array frees it when the temporary
    // dies, and passing the allocator on keeps later growth in the same place.
    decltype(mPositions)(mPositions.get_allocator()).swap(mPositions);
    decltype(mTexels)(mTexels.get_allocator()).swap(mTexels);
    decltype(mColours)(mColours.get_allocator()).swap(mColours);
    return true;
}
