/*
 * Loads a font whose glyphs are polygons from keyed text records and answers queries for metrics,
 * character mapping and geometry. Open reads the records one by one: common keys fill the
 * description and metrics, two list keys fill mGlyphs and mCharMap, and the per-glyph records fill
 * mGeometry. RenderGlyph draws nothing; it hands out the stored geometry through the shared
 * mImage. The font owns the geometry and frees it through mpGeometryAllocator, which can therefore
 * differ from the allocator of the tables.
 */
#include "text/PolygonFont.h"

#include <memory>
#include <string>

#include "core/io/IStream.h"
#include "core/io/QZStreamMemory.h"
#include "core/runtime/Scanf.h"
#include "text/FontFileText.h"

namespace QZText {

namespace {

// Copies the table onto the new allocator, then rebuilds it in place by move construction, which
// always carries the allocator along; assignment does so only if the allocator type asks for it.
// For mGeometry only the pointers are copied, not the glyphs.
template <typename Table, typename Allocator>
void Rebind(Table& table, const Allocator& allocator) {
    Table fresh(table, allocator);
    std::destroy_at(&table);
    std::construct_at(&table, std::move(fresh));
}

bool InRange(long value, long low, long high) { return value >= low && value <= high; }

// Independent of the host's byte order: bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

enum class ListKind { kNone, kGlyphs, kChars };

}  // namespace

PolygonFont::PolygonFont(ICoreAllocator* allocator)
    : Font(allocator),
      mGlyphs(0, std::hash<uint16_t>(), std::equal_to<uint16_t>(), Alloc<std::pair<const uint16_t, GlyphMetrics>>(mpAllocator)),
      mGeometry(0, std::hash<uint16_t>(), std::equal_to<uint16_t>(), Alloc<std::pair<const uint16_t, PolygonGlyph*>>(mpAllocator)),
      mpGeometryAllocator(mpAllocator),
      mCharMap(Alloc<std::pair<const char16_t, uint16_t>>(mpAllocator)) {}

PolygonFont::~PolygonFont() { Close(); }

// While any geometry is held, new glyphs also keep coming from the old allocator, so FreeGeometry
// can release them all through one. To switch the geometry too, call this after Close.
void PolygonFont::SetAllocator(ICoreAllocator* allocator) {
    QZ::Thread::FutexLock lock(mFutex);
    Font::SetAllocator(allocator);
    Rebind(mGlyphs, Alloc<std::pair<const uint16_t, GlyphMetrics>>(allocator));
    Rebind(mGeometry, Alloc<std::pair<const uint16_t, PolygonGlyph*>>(allocator));
    Rebind(mCharMap, Alloc<std::pair<const char16_t, uint16_t>>(allocator));
    // Geometry already held is freed through the allocator that made it.
    if (mGeometry.empty()) mpGeometryAllocator = allocator ? allocator : GetDefaultAllocator();
}

PolygonGlyph* PolygonFont::NewGlyph() {
    return QZ::Allocator::NewObject<PolygonGlyph>(mpGeometryAllocator, "PolygonGlyph");
}

void PolygonFont::DeleteGlyph(PolygonGlyph* glyph) { QZ::Allocator::DeleteObject(mpGeometryAllocator, glyph); }

void PolygonFont::FreeGeometry() {
    // The map holds raw owning pointers, so clearing it alone would leak the glyphs.
    for (auto& [id, glyph] : mGeometry) DeleteGlyph(glyph);
    mGeometry.clear();
}

// Releases only the geometry; metrics, character map and description stay. Pointers obtained
// through RenderGlyph are invalid afterwards.
bool PolygonFont::Close() {
    QZ::Thread::FutexLock lock(mFutex);
    FreeGeometry();
    return true;
}

Font* PolygonFont::SetOption(int id, int32_t value) {
    // Read while Open parses, so it must be set before; geometry already loaded is not dropped.
    if (id == kOptionSkipGeometry) mbSkipGeometry = value != 0;
    return this;
}

bool PolygonFont::GetDescription(FontDescription* description) {
    if (!description) return false;
    *description = mDescription;
    return true;
}

bool PolygonFont::GetMetrics(FontMetrics* metrics) {
    if (!metrics) return false;
    *metrics = mMetrics;
    return true;
}

bool PolygonFont::GetGlyphMetrics(uint16_t glyph, GlyphMetrics* metrics) {
    const auto it = mGlyphs.find(glyph);
    if (it == mGlyphs.end()) return false;
    // A null metrics pointer turns the call into a plain test for the glyph.
    if (metrics) *metrics = it->second;
    return true;
}

bool PolygonFont::LookupChar(uint32_t c, uint16_t* glyph) const { return LookupCharIn(mCharMap, c, glyph); }

uint32_t PolygonFont::CharsToGlyphs(const char16_t* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                    uint32_t stride, bool emitMissing) {
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

uint32_t PolygonFont::CharsToGlyphs8(const char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                     uint32_t stride, bool emitMissing) {
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

bool PolygonFont::HasGlyphForChar(uint32_t c, int script) {
    return HasGlyphForCharRule(c, script, [this](uint32_t ch, uint16_t* g) { return LookupChar(ch, g); });
}

bool PolygonFont::GetKerning(uint16_t, uint16_t, float out[2], uint32_t) {
    if (out) out[0] = out[1] = 0.0f;
    return false;
}

// The one mImage is overwritten by each successful call, and its data pointer remains the font's
// property, valid until Close or until SetGlyphGeometry replaces that glyph. Sizes are cut to
// whole numbers, 12.7 to 12. A glyph with geometry but no metrics entry gets default metrics.
bool PolygonFont::RenderGlyph(GlyphImage** image, uint16_t glyph, float, float) {
    QZ::Thread::FutexLock lock(mFutex);
    const auto it = mGeometry.find(glyph);
    if (it == mGeometry.end()) return false;
    GlyphMetrics metrics;
    GetGlyphMetrics(glyph, &metrics);
    mImage.mMetrics = metrics;
    mImage.mnWidth = static_cast<uint32_t>(metrics.mfWidth);
    mImage.mnHeight = static_cast<uint32_t>(metrics.mfHeight);
    mImage.mpData = it->second;
    mImage.mnBitsPerPixel = 0;
    mImage.mnPitch = 0;
    if (image) *image = &mImage;
    return true;
}

bool PolygonFont::OpenMemory(const void* data, uint32_t length) {
    if (!data) return false;
    auto* stream = new QZStreamMemory(const_cast<void*>(data), length, true, false, mpAllocator);
    // Keeps the stream alive across Open; the result is stored before Release may destroy the
    // stream.
    stream->AddRef();
    const bool opened = Open(stream);
    stream->Release();
    return opened;
}

// On success the font takes ownership, so the geometry must come from the allocator DeleteGlyph
// uses. On false the caller still owns it; only a glyph that already has geometry can be replaced.
// Passing the current pointer again must not delete it, hence the comparison.
bool PolygonFont::SetGlyphGeometry(uint16_t glyph, PolygonGlyph* geometry) {
    QZ::Thread::FutexLock lock(mFutex);
    const auto it = mGeometry.find(glyph);
    if (it == mGeometry.end() || !geometry) return false;
    if (it->second != geometry) DeleteGlyph(it->second);
    it->second = geometry;
    return true;
}

// Succeeds only if both a character map and glyph metrics are present; missing geometry does not
// make it fail. A stream with a known position is put back there in either case.
bool PolygonFont::Open(QZ::IO::IStream* stream) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!stream) return false;
    const int32_t start = stream->GetPosition();
    FontText::ByteReader reader(stream);
    FontText::ListReader list;
    ListKind kind = ListKind::kNone;
    std::string line;
    // Reads kind by reference, so kind must be set before list.Start and stay unchanged while the
    // list runs on.
    auto onEntry = [&](const char* entry) {
        if (kind == ListKind::kGlyphs) AddMetricsEntry(entry);
        if (kind == ListKind::kChars) AddCharEntry(entry);
    };
    // A refused record ends the file: nothing after it can be trusted to start a line.
    while (FontText::ReadPolygonLine(reader, line) == FontText::LineResult::kLine) {
        // A list may span several lines; those go to the list reader before any attempt to split
        // them into key and value.
        if (list.Continues()) {
            list.Feed(line.data(), line.size(), onEntry);
            continue;
        }
        FontText::KeyValue kv;
        if (!FontText::SplitKeyValue(line, &kv)) continue;
        if (FontText::ApplyCommonKey(kv, &mDescription, &mMetrics, "Enabled", "Strikethrough")) continue;
        kind = FontText::KeyIs(kv, "GlyphMetricsMap") ? ListKind::kGlyphs
               : FontText::KeyIs(kv, "CharMapSet")    ? ListKind::kChars
                                                      : ListKind::kNone;
        // The exact list keys are tested first because "GlyphMetricsMap" also begins with "Glyph"
        // and would otherwise be taken for a geometry record.
        if (kind != ListKind::kNone)
            list.Start(kv.mpValue, kv.mnValueLength, onEntry);
        else if (FontText::KeyStartsWith(kv, "Glyph") && !mbSkipGeometry)
            AddGeometry(kv.mpKey, kv.mnKeyLength, kv.mpValue, kv.mnValueLength);
    }
    bool opened = false;
    if (!mCharMap.empty() && !mGlyphs.empty()) {
        UpdateScriptCoverage();
        // The first entry of an unordered map is arbitrary, so this is only a fallback for fonts
        // without an underscore.
        mnDefaultGlyph = mGlyphs.begin()->first;
        uint16_t underscore = 0;
        if (LookupChar(u'_', &underscore)) mnDefaultGlyph = underscore;
        // Added after the emptiness test and the default choice, so this entry can neither make an
        // empty font pass nor become the fallback. It replaces any entry the font gave for that
        // id.
        mGlyphs.insert_or_assign(kGlyphIgnorable, GlyphMetrics{});
        opened = true;
    }
    if (start >= 0) stream->SetPosition(start);
    return opened;
}

// "65 12 16 1 14 13" gives glyph 65 width 12, height 16, left 1, top 14 and advance 13. A bad
// entry is skipped and the rest of the list still loads; of two entries for one id the first
// stays.
void PolygonFont::AddMetricsEntry(const char* entry) {
    long id = 0;
    GlyphMetrics m;
    if (QZ::StdC::Sscanf(entry, "%ld %f %f %f %f %f", &id, &m.mfWidth, &m.mfHeight, &m.mfLeft, &m.mfTop,
                         &m.mfAdvance) != 6)
        return;
    if (!InRange(id, 0, 0xFFFF)) return;
    // Bounded, and below also non-negative for the sizes, so that RenderGlyph can convert width
    // and height to unsigned integers.
    for (float v : {m.mfWidth, m.mfHeight, m.mfLeft, m.mfTop, m.mfAdvance})
        if (!FontText::IsFinite(v) || v < -65536.0f || v > 65536.0f) return;
    if (m.mfWidth < 0.0f || m.mfHeight < 0.0f) return;
    mGlyphs.emplace(static_cast<uint16_t>(id), m);
}

void PolygonFont::AddCharEntry(const char* entry) {
    long c = 0, glyph = 0;
    if (QZ::StdC::Sscanf(entry, "%ld %ld", &c, &glyph) != 2) return;
    // Checked before narrowing, since 65633 would otherwise wrap to 97. A valid "97 5" maps U+0061
    // to glyph 5.
    if (!InRange(c, 0, 0xFFFF) || !InRange(glyph, 0, 0xFFFF)) return;
    mCharMap.emplace(static_cast<char16_t>(c), static_cast<uint16_t>(glyph));
}

void PolygonFont::AddGeometry(const char* key, size_t keyLength, const char* value, size_t valueLength) {
    // "Glyph<id>": the digits right after the five letters, 0 when there are none.
    unsigned long id = 0;
    for (size_t i = 5; i < keyLength && key[i] >= '0' && key[i] <= '9'; ++i) {
        id = id * 10 + static_cast<unsigned long>(key[i] - '0');
        // Tested after each digit, so a long run of digits cannot overflow id; "Glyph65535" is the
        // highest accepted.
        if (id > 0xFFFF) return;
    }
    // Built with an explicit length because the bytes after the comma are binary and may contain
    // zeros.
    const std::string text(value, valueLength);
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return;
    unsigned long vertexCount = 0, indexCount = 0, unused1 = 0, unused2 = 0;
    if (QZ::StdC::Sscanf(text.substr(0, comma).c_str(), "%lu %lu %lu %lu", &vertexCount, &indexCount, &unused1,
                         &unused2) != 4)
        return;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data()) + comma + 1;
    const size_t available = text.size() - comma - 1;
    // The geometry must fit in the record.
    if (vertexCount > available / 24 || indexCount > (available - vertexCount * 24) / 2) return;
    PolygonGlyph* glyph = NewGlyph();
    if (!glyph) return;
    glyph->mVertices.resize(vertexCount);
    for (auto& vertex : glyph->mVertices) {
        for (uint32_t& word : vertex) {
            word = BigEndian32(data);
            data += 4;
        }
    }
    glyph->mIndices.resize(indexCount);
    for (uint16_t& index : glyph->mIndices) {
        // High byte first, as in the vertex words: 01 02 gives 258.
        index = static_cast<uint16_t>(data[0] << 8 | data[1]);
        data += 2;
    }
    auto [it, inserted] = mGeometry.emplace(static_cast<uint16_t>(id), glyph);
    // A repeated id replaces the earlier geometry, unlike the metrics and character lists, and the
    // old glyph must be freed here because the map held its only owning pointer.
    if (!inserted) {
        DeleteGlyph(it->second);
        it->second = glyph;
    }
}

}  // namespace QZText
