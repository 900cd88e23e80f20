/*
 * Serves a bitmap font from a text description and texture pages: character mapping, metrics,
 * kerning, glyph pixels and texture coordinates. Open reads the description from the first stream
 * into the glyph, kerning, character and page tables, loads each further stream into the page of
 * the same order, and then announces every placed glyph to the listener. A glyph finds its pixels
 * through a packed place word holding page, x and y, which PageOf turns into a page for both
 * rendering and coordinates. Listener and options take part in loading, so they have to be set
 * before Open.
 */
#include "text/BmpFont.h"

#include <cstdlib>
#include <memory>

#include "core/io/IStream.h"
#include "core/runtime/Scanf.h"
#include "text/FontFileText.h"

namespace QZText {

namespace {

// Rebuilds a table over another allocator, keeping its entries.
template <typename Table, typename Allocator>
void Rebind(Table& table, const Allocator& allocator) {
    // Assignment may leave a container with its old allocator, depending on the allocator's
    // traits, so the table is destroyed and built again in place. The entries are already in fresh
    // by then, and move construction takes its allocator along.
    Table fresh(table, allocator);
    std::destroy_at(&table);
    std::construct_at(&table, std::move(fresh));
}

// Both bounds are inclusive.
bool InRange(long value, long low, long high) { return value >= low && value <= high; }

// A whole token of decimal digits with an optional sign.
bool ParseLong(const char* text, size_t length, long* out) {
    // Eighteen characters cannot overflow a 64-bit long.
    if (length == 0 || length > 18) return false;
    // The text is a slice of a longer line, and strtol needs a terminator.
    const std::string token(text, length);
    char* end = nullptr;
    *out = std::strtol(token.c_str(), &end, 10);
    // The end test refuses trailing characters, as in "12x", and a lone sign. The test of the
    // first character is needed because strtol skips leading white space. *out is written even
    // when the result is false.
    return end == token.c_str() + length && (token[0] == '-' || token[0] == '+' || (token[0] >= '0' && token[0] <= '9'));
}

// Which table the entries of the list being read belong to.
enum class ListKind { kNone, kGlyphs, kKerning, kChars };

}  // namespace

BmpFont::BmpFont(ICoreAllocator* allocator)
    : Font(allocator),
      mGlyphs(0, std::hash<uint16_t>(), std::equal_to<uint16_t>(), Alloc<std::pair<const uint16_t, GlyphEntry>>(mpAllocator)),
      mKerning(Alloc<std::pair<const uint32_t, float>>(mpAllocator)),
      mPages(Alloc<FontTexture*>(mpAllocator)),
      mCharMap(Alloc<std::pair<const char16_t, uint16_t>>(mpAllocator)) {
    mPages.reserve(4);
}

BmpFont::~BmpFont() { Close(); }

void BmpFont::SetAllocator(ICoreAllocator* allocator) {
    QZ::Thread::FutexLock lock(mFutex);
    Font::SetAllocator(allocator);
    Rebind(mGlyphs, Alloc<std::pair<const uint16_t, GlyphEntry>>(allocator));
    Rebind(mKerning, Alloc<std::pair<const uint32_t, float>>(allocator));
    // Only the pointers move to the new vector. The old one is destroyed without Release, so each
    // page keeps exactly the reference it had.
    Rebind(mPages, Alloc<FontTexture*>(allocator));
    Rebind(mCharMap, Alloc<std::pair<const char16_t, uint16_t>>(allocator));
}

void BmpFont::ReleasePages() {
    // Slots can be null, because SetTexturePage fills the gap up to its index with null pages.
    for (FontTexture* page : mPages)
        if (page) page->Release();
    mPages.clear();
}

bool BmpFont::Close() {
    // Open calls this with mFutex already held, so the lock has to be one that its owner can take
    // again.
    QZ::Thread::FutexLock lock(mFutex);
    // An empty family name marks the font as having no description: GetDescription and GetMetrics
    // then fail, so the old values in mMetrics are not handed out.
    mDescription.mFamily[0] = 0;
    mGlyphs.clear();
    mKerning.clear();
    mCharMap.clear();
    ReleasePages();
    return true;
}

Font* BmpFont::SetOption(int id, int32_t value) {
    // LoadTexturePage reads this flag, so a change made after Open does not affect pages already
    // handled. Other ids are ignored.
    if (id == kOptionLoadTextures) mbLoadTextures = value != 0;
    if (id == kOptionBitmapFlag7) mbFlag7 = value != 0;
    return this;
}

uint32_t BmpFont::GetGlyphImageFormat() {
    // The first page speaks for the whole font; without one the answer is 32.
    if (mPages.empty() || !mPages[0]) return 32;
    return mPages[0]->GetBitsPerPixel();
}

bool BmpFont::GetDescription(FontDescription* description) {
    if (!description || mDescription.mFamily[0] == 0) return false;
    *description = mDescription;
    return true;
}

bool BmpFont::GetMetrics(FontMetrics* metrics) {
    if (!metrics || mDescription.mFamily[0] == 0) return false;
    *metrics = mMetrics;
    return true;
}

bool BmpFont::GetGlyphMetrics(uint16_t glyph, GlyphMetrics* metrics) {
    const auto it = mGlyphs.find(glyph);
    if (it == mGlyphs.end()) return false;
    // metrics may be null, which makes the call a mere test for the glyph.
    if (metrics) *metrics = it->second.mMetrics;
    return true;
}

bool BmpFont::LookupChar(uint32_t c, uint16_t* glyph) const { return LookupCharIn(mCharMap, c, glyph); }

uint32_t BmpFont::CharsToGlyphs(const char16_t* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                uint32_t stride, bool emitMissing) {
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

uint32_t BmpFont::CharsToGlyphs8(const char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                 uint32_t stride, bool emitMissing) {
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

bool BmpFont::HasGlyphForChar(uint32_t c, int script) {
    return HasGlyphForCharRule(c, script, [this](uint32_t ch, uint16_t* g) { return LookupChar(ch, g); });
}

bool BmpFont::GetKerning(uint16_t first, uint16_t second, float out[2], uint32_t flags) {
    if (flags & kKerningReversed) std::swap(first, second);
    // The first glyph fills the low 16 bits of the key and the second the high ones, as in
    // AddKerningEntry: the pair 5, 7 has the key 7 * 65536 + 5 = 458757.
    const auto it = mKerning.find(first | static_cast<uint32_t>(second) << 16);
    const bool found = it != mKerning.end();
    if (out) {
        // An unknown pair still writes zeros, so out can be used whatever the result.
        out[0] = found ? it->second : 0.0f;
        out[1] = 0.0f;
    }
    return found;
}

FontTexture* BmpFont::PageOf(const GlyphEntry& entry) const {
    const int index = PlacePage(entry.mnPlace);
    // The page number in the place word is signed, and a glyph may name a page that the
    // description never listed. A page without a size counts as missing too, so callers can divide
    // the page by its size.
    if (index < 0 || static_cast<size_t>(index) >= mPages.size()) return nullptr;
    FontTexture* page = mPages[static_cast<size_t>(index)];
    return page && page->GetSize() > 0 ? page : nullptr;
}

bool BmpFont::RenderGlyph(GlyphImage** image, uint16_t glyph, float, float) {
    QZ::Thread::FutexLock lock(mFutex);
    const auto it = mGlyphs.find(glyph);
    if (it == mGlyphs.end()) return false;
    const GlyphEntry& entry = it->second;
    FontTexture* page = PageOf(entry);
    const auto width = static_cast<uint32_t>(entry.mMetrics.mfWidth);
    const auto height = static_cast<uint32_t>(entry.mMetrics.mfHeight);
    // Left is added to the place and top subtracted from it: a place of (10, 40) with left 2 and
    // top 12 starts at column 12, row 28. Both can turn negative, hence the signed 64-bit values.
    const int64_t column = PlaceX(entry.mnPlace) + static_cast<int64_t>(entry.mMetrics.mfLeft);
    const int64_t row = PlaceY(entry.mnPlace) - static_cast<int64_t>(entry.mMetrics.mfTop);
    const int64_t size = page ? page->GetSize() : 0;
    const bool inside = page && page->HasPixels() && column >= 0 && row >= 0 && column + width <= size &&
                        row + height <= size;
    // An empty glyph needs no pixels; any other must lie wholly inside a loaded page.
    if (!inside && width != 0 && height != 0) return false;
    // The result lives in the font's single mImage, so the next RenderGlyph overwrites it.
    mImage.mMetrics = entry.mMetrics;
    mImage.mnWidth = width;
    mImage.mnHeight = height;
    mImage.mnBitsPerPixel = page ? page->GetBitsPerPixel() : 0;
    // Rows are as long as the page's, not the glyph's, because the data pointer leads into the
    // page itself.
    mImage.mnPitch = static_cast<int32_t>(size * 4);
    // In a page of size 256, row 28 and column 12 give (28 * 256 + 12) * 4 = 28720.
    mImage.mpData = inside ? page->Pixels().data() + (row * size + column) * 4 : nullptr;
    if (image) *image = &mImage;
    return true;
}

// There is nothing to free, as RenderGlyph only lends out page pixels; the call just waits until
// no other thread holds the lock.
void BmpFont::ReleaseGlyphImage() { QZ::Thread::FutexLock lock(mFutex); }

bool BmpFont::Open(QZ::IO::IStream** streams, uint32_t count) {
    QZ::Thread::FutexLock lock(mFutex);
    // A filled glyph table means the font is open, and the streams are then not read at all.
    if (!mGlyphs.empty()) return true;
    if (!streams || count == 0 || !streams[0]) {
        Close();
        return false;
    }
    // Has to come before the loop: it creates the pages that the further streams are loaded into,
    // stream 1 into page 0 and so on.
    ReadDescription(streams[0]);
    for (uint32_t i = 1; i < count; ++i) {
        if (!LoadTexturePage(streams[i], i - 1)) {
            Close();
            return false;
        }
    }
    // Replaces an entry of the same id from the description with one of zero size. It also keeps
    // the table from being empty, so a font without glyph entries still counts as open.
    mGlyphs.insert_or_assign(kGlyphIgnorable, GlyphEntry{GlyphMetrics{}, 0});
    UpdateScriptCoverage();
    if (mpListener) {
        for (const auto& [glyph, entry] : mGlyphs) {
            FontTexture* page = PageOf(entry);
            if (!page) continue;
            const float s = page->GetReciprocalSize();
            const float x = static_cast<float>(PlaceX(entry.mnPlace));
            const float y = static_cast<float>(PlaceY(entry.mnPlace));
            const GlyphMetrics& m = entry.mMetrics;
            // The coordinates are a local of the loop, so the listener may use the pointer only
            // during the call. With x 64, left 0, width 32 and s = 1/256 they run from 0.25 to
            // 0.375.
            GlyphTexCoords coords{page, (x + m.mfLeft) * s, (y - m.mfTop) * s, (x + m.mfLeft + m.mfWidth) * s,
                                  (y - m.mfTop + m.mfHeight) * s};
            mpListener->GlyphPlaced(this, glyph, &coords);
        }
    }
    return true;
}

void BmpFont::ReadDescription(QZ::IO::IStream* stream) {
    const int32_t start = stream->GetPosition();
    FontText::ByteReader reader(stream);
    FontText::ListReader list;
    // Outlives the single line, because a list can go on over several of them.
    ListKind kind = ListKind::kNone;
    std::string line;
    auto onEntry = [&](const char* entry) {
        if (kind == ListKind::kGlyphs) AddGlyphEntry(entry);
        if (kind == ListKind::kKerning) AddKerningEntry(entry);
        if (kind == ListKind::kChars) AddCharEntry(entry);
    };
    while (FontText::ReadBmpLine(reader, line, 511)) {
        // While a list is open its lines are entries and must not be taken for keys.
        if (list.Continues()) {
            list.Feed(line.data(), line.size(), onEntry);
            continue;
        }
        FontText::KeyValue kv;
        if (!FontText::SplitKeyValue(line, &kv)) continue;
        if (FontText::ApplyCommonKey(kv, &mDescription, &mMetrics, "Yes", "Linethrough")) continue;
        // Set before the list starts, since onEntry chooses the table by it and entries can stand
        // on the key's own line.
        kind = FontText::KeyIs(kv, "GlyphMetricsMap") ? ListKind::kGlyphs
               : FontText::KeyIs(kv, "KerningMap")    ? ListKind::kKerning
               : FontText::KeyIs(kv, "CharMapSet")    ? ListKind::kChars
                                                      : ListKind::kNone;
        if (kind != ListKind::kNone)
            list.Start(kv.mpValue, kv.mnValueLength, onEntry);
        else if (FontText::KeyStartsWith(kv, "Texture"))
            AddPage(kv.mpValue, kv.mnValueLength);
    }
    // The stream is left where it was found, unless its position could not be told.
    if (start >= 0) stream->SetPosition(start);
}

void BmpFont::AddGlyphEntry(const char* entry) {
    long id = 0, page = 0, x = 0, y = 0;
    GlyphMetrics m;
    if (QZ::StdC::Sscanf(entry, "%ld %ld %ld %ld %f %f %f %f %f", &id, &page, &x, &y, &m.mfWidth, &m.mfHeight,
                         &m.mfLeft, &m.mfTop, &m.mfAdvance) != 9)
        return;
    // The place word holds a signed 8-bit page and 12-bit coordinates.
    if (!InRange(id, 0, 0xFFFF) || !InRange(page, 0, kMaxPages - 1) || !InRange(x, 0, 2047) || !InRange(y, 0, 2047))
        return;
    // The bound keeps the later conversions of these values to integers defined.
    for (float v : {m.mfWidth, m.mfHeight, m.mfLeft, m.mfTop, m.mfAdvance})
        if (!FontText::IsFinite(v) || v < -65536.0f || v > 65536.0f) return;
    // RenderGlyph converts both to unsigned, which a negative size would not survive.
    if (m.mfWidth < 0.0f || m.mfHeight < 0.0f) return;
    // Page 1, x 64 and y 32 pack into 0x02004001: the page in bits 0-7, x from bit 8 and y from
    // bit 20.
    const uint32_t place = static_cast<uint32_t>(page) | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y) << 20;
    // With a repeated id the first entry stays, as emplace does not overwrite.
    mGlyphs.emplace(static_cast<uint16_t>(id), GlyphEntry{m, place});
}

void BmpFont::AddKerningEntry(const char* entry) {
    long first = 0, second = 0;
    float adjustment = 0.0f;
    if (QZ::StdC::Sscanf(entry, "%ld %ld %f", &first, &second, &adjustment) != 3) return;
    if (!InRange(first, 0, 0xFFFF) || !InRange(second, 0, 0xFFFF) || !FontText::IsFinite(adjustment)) return;
    mKerning.emplace(static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16, adjustment);
}

void BmpFont::AddCharEntry(const char* entry) {
    long c = 0, glyph = 0;
    if (QZ::StdC::Sscanf(entry, "%ld %ld", &c, &glyph) != 2) return;
    // The table is keyed by one char16_t, so characters above 0xFFFF are dropped here.
    if (!InRange(c, 0, 0xFFFF) || !InRange(glyph, 0, 0xFFFF)) return;
    mCharMap.emplace(static_cast<char16_t>(c), static_cast<uint16_t>(glyph));
}

void BmpFont::AddPage(const char* value, size_t length) {
    // "id width height name", single blanks between them.
    size_t blanks[3];
    size_t found = 0;
    // Only the first three blanks split the value, so the name may contain blanks itself. In "0
    // 256 256 a b" they are at 1, 5 and 9, and the name starts at 10. Two blanks in a row give an
    // empty number, which ParseLong refuses.
    for (size_t i = 0; i < length && found < 3; ++i)
        if (value[i] == ' ') blanks[found++] = i;
    if (found < 3 || mPages.size() >= kMaxPages) return;
    long id = 0, width = 0, size = 0;
    if (!ParseLong(value, blanks[0], &id) || !ParseLong(value + blanks[0] + 1, blanks[1] - blanks[0] - 1, &width) ||
        !ParseLong(value + blanks[1] + 1, blanks[2] - blanks[1] - 1, &size))
        return;
    if (!InRange(size, 1, kMaxPageSize) || !InRange(id, INT32_MIN, INT32_MAX)) return;
    auto* page = QZ::Allocator::NewObject<BmpFontTexture>(mpAllocator ? mpAllocator : GetDefaultAllocator(),
                                                          "QZText/BmpFontTexture", mpAllocator,
                                                          value + blanks[2] + 1, length - blanks[2] - 1,
                                                          static_cast<int32_t>(id));
    if (!page) return;
    // Pages are square: the third field becomes the side, while the second only has to be a
    // number.
    page->SetSize(static_cast<uint32_t>(size));
    // This is the reference that ReleasePages or SetTexturePage gives back.
    page->AddRef();
    // Glyph entries refer to this position, that is, to the order of the texture lines, and not to
    // the id read above.
    mPages.push_back(page);
}

TextureListener* BmpFont::GetTextureListener() const { return mpListener; }

void BmpFont::SetTextureListener(TextureListener* listener) { mpListener = listener; }

uint32_t BmpFont::GetTexturePageCount() const { return static_cast<uint32_t>(mPages.size()); }

FontTexture* BmpFont::GetTexturePage(uint32_t index) const {
    return index < mPages.size() ? mPages[index] : nullptr;
}

void BmpFont::SetTexturePage(uint32_t index, FontTexture* page) {
    QZ::Thread::FutexLock lock(mFutex);
    if (index >= kMaxPages) return;
    if (mPages.size() <= index) mPages.resize(index + 1, nullptr);
    // Taken before the old page is released, so that setting the same page again cannot destroy it
    // in between. A null page empties the slot.
    if (page) page->AddRef();
    if (mPages[index]) mPages[index]->Release();
    mPages[index] = page;
    if (mpListener) mpListener->TextureChanged(page, 1, 0);
}

void BmpFont::SetTexturePageHandle(uint32_t index, uint32_t handle, uint32_t bitsPerPixel) {
    QZ::Thread::FutexLock lock(mFutex);
    if (index >= mPages.size() || !mPages[index]) return;
    mPages[index]->SetHandle(handle);
    mPages[index]->SetBitsPerPixel(bitsPerPixel);
    if (mpListener) mpListener->TextureChanged(mPages[index], 1, 0);
}

bool BmpFont::LoadTexturePage(QZ::IO::IStream* stream, uint32_t index) {
    QZ::Thread::FutexLock lock(mFutex);
    if (index >= mPages.size() || !mPages[index]) return false;
    FontTexture* page = mPages[index];
    page->SetBitsPerPixel(32);
    page->SetHandle(0);
    // Without a listener, or with loading switched off, the page counts as loaded with handle 0; a
    // handle can be given later through SetTexturePageHandle.
    if (!mbLoadTextures || !mpListener) return true;
    page->SetSourceStream(stream);
    const uint32_t handle = mpListener->LoadTexture(page);
    // The stream is lent only for the duration of LoadTexture, so the page must not keep it.
    page->SetSourceStream(nullptr);
    page->SetHandle(handle);
    // Handle 0 means failure, and Open then closes the whole font.
    if (handle == 0) return false;
    return mpListener->TextureChanged(page, 1, 1);
}

bool BmpFont::GetGlyphTexCoords(uint16_t glyph, GlyphTexCoords* coords) {
    QZ::Thread::FutexLock lock(mFutex);
    const auto it = mGlyphs.find(glyph);
    if (it == mGlyphs.end()) return false;
    FontTexture* page = PageOf(it->second);
    if (!page) return false;
    const GlyphMetrics& m = it->second.mMetrics;
    const float s = page->GetReciprocalSize();
    // Unlike the announcement, left and top count in whole pixels here.
    const float umin = static_cast<float>(PlaceX(it->second.mnPlace) + static_cast<int>(m.mfLeft)) * s;
    // With y 40 and top 12.5 this starts at row 28, the row RenderGlyph also takes, where the
    // announcement has 27.5.
    const float vmin = static_cast<float>(PlaceY(it->second.mnPlace) - static_cast<int>(m.mfTop)) * s;
    // coords may be null; the result then only tells whether the glyph has a usable page.
    if (coords) *coords = GlyphTexCoords{page, umin, vmin, umin + m.mfWidth * s, vmin + m.mfHeight * s};
    return true;
}

}  // namespace QZText
