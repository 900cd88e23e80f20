/*
 * Parses a font file's OpenType tables into linked structs and answers glyph and script lookups on
 * them. Load reads the sfnt header and table directory, checks 'head', then hands the bytes of
 * GDEF and GSUB in turn to a TableParser, which decodes the big-endian data into arrays on the
 * layout's stack allocator. The results point into that stack and not into the file bytes, so they
 * last until Unload frees it. Malformed parts are mostly dropped one by one, while running out of
 * memory or budget discards the whole load. The Find methods then search the decoded arrays
 * without touching the stream.
 */
#include "text/OTLayout.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/io/IStream.h"
#include "core/runtime/Allocator.h"
#include "text/Font.h"

namespace QZText {

namespace {

// The range holding the glyph among ranges in order without overlap, or null.
const OTRange* FindOrderedRange(const OTRange* ranges, uint32_t count, uint16_t glyph) {
    // upper_bound gives the first range starting after the glyph, so only the range before it can
    // hold the glyph. With ranges 5-8 and 12-20, glyph 10 lands on the second; the one before ends
    // at 8, so the result is null. An empty array gives after == ranges, and after[-1] is not
    // read.
    const OTRange* after = std::upper_bound(ranges, ranges + count, glyph,
                                            [](uint16_t g, const OTRange& range) { return g < range.mnStart; });
    return after != ranges && glyph <= after[-1].mnEnd ? after - 1 : nullptr;
}

// Ranges each in order (start at most end) and after the one before.
bool RangesOrdered(const OTRange* ranges, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Using <= also rejects ranges that share a glyph: 5-8 followed by 8-10 is not ordered,
        // because both hold glyph 8. A zero count passes, so null ranges are accepted with it.
        if (ranges[i].mnStart > ranges[i].mnEnd || (i > 0 && ranges[i].mnStart <= ranges[i - 1].mnEnd)) return false;
    }
    return true;
}

}  // namespace

// Gives the glyph's position in the coverage, which is the index into the subtable's parallel
// arrays, so callers must check for -1 before indexing.
int32_t OTCoverage::Find(uint16_t glyph) const {
    if (mnFormat == 1) {
        uint32_t low = 0, high = mnCount;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            if (mpGlyphs[mid] == glyph) return static_cast<int32_t>(mid);
            if (mpGlyphs[mid] < glyph)
                low = mid + 1;
            else
                high = mid;
        }
        // A miss in the binary search is final only if the array was found sorted at parse time;
        // otherwise the glyph may still be somewhere the search skipped.
        if (mbOrdered) return -1;
        // Unsorted arrays in damaged files are still searched correctly, if slowly.
        for (uint32_t i = 0; i < mnCount; ++i)
            if (mpGlyphs[i] == glyph) return static_cast<int32_t>(i);
        return -1;
    }
    if (mbOrdered) {
        const OTRange* range = FindOrderedRange(mpRanges, mnCount, glyph);
        // Indices run on through a range: with start 20, end 25 and value 7, glyph 22 gives 7 + 2
        // = 9.
        return range ? range->mnValue + (glyph - range->mnStart) : -1;
    }
    // Ranges out of order or overlapping are scanned in file order, so the first one holding the
    // glyph wins.
    for (uint32_t i = 0; i < mnCount; ++i)
        if (glyph >= mpRanges[i].mnStart && glyph <= mpRanges[i].mnEnd)
            return mpRanges[i].mnValue + (glyph - mpRanges[i].mnStart);
    return -1;
}

// Class 0 is both a stored value and the answer for glyphs that no entry lists, so a caller cannot
// tell the two apart.
uint16_t OTClassDef::Find(uint16_t glyph) const {
    if (mnFormat == 1) {
        // The first test keeps the subtraction from going negative. With start glyph 10 and count
        // 3, glyph 12 reads entry 2 and glyph 13 is outside.
        if (glyph < mnStartGlyph || glyph - mnStartGlyph >= mnCount) return 0;
        return mpClasses[glyph - mnStartGlyph];
    }
    if (mbOrdered) {
        const OTRange* range = FindOrderedRange(mpRanges, mnCount, glyph);
        return range ? range->mnValue : 0;
    }
    for (uint32_t i = 0; i < mnCount; ++i)
        if (glyph >= mpRanges[i].mnStart && glyph <= mpRanges[i].mnEnd) return mpRanges[i].mnValue;
    return 0;
}

namespace {

// Reads one table held in memory; every read is checked against its size.
class TableParser {
public:
    // Keeps a bare pointer into the vector, so the vector must not be resized while the parser is
    // in use. The budget caps the bytes this parser may take from the stack.
    TableParser(const std::vector<uint8_t>& bytes, StackAllocator& stack, uint64_t budget)
        : mData(bytes.data()), mnSize(bytes.size()), mStack(stack), mnBudget(budget) {}

    // Set when the budget or the stack allocation runs out, not by bad offsets; those only make
    // the part concerned come back null or empty.
    bool Failed() const { return mbOutOfBudget; }
    // The sum is made in 64 bits, so offsets built from the file's 16- and 32-bit fields cannot
    // wrap round and pass the test.
    bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= mnSize; }
    // Reading past the end yields 0, so a count read there describes an empty list. Code that must
    // tell a real 0 from a missing one calls Has as well.
    uint16_t U16(uint64_t offset) const {
        return Has(offset, 2) ? static_cast<uint16_t>(mData[offset] << 8 | mData[offset + 1]) : 0;
    }
    uint32_t U32(uint64_t offset) const {
        return Has(offset, 4) ? static_cast<uint32_t>(U16(offset)) << 16 | U16(offset + 2) : 0;
    }

    template <typename T>
    T* New(uint32_t count) {
        // Null here means an empty array, not a failure, so callers that care test the count along
        // with the pointer.
        if (count == 0) return nullptr;
        const uint64_t bytes = uint64_t{count} * sizeof(T);
        // Offsets in a table may point at the same data many times, so a small file could unfold
        // into a huge structure; charging each array against the budget bounds that.
        if (bytes > mnBudget) {
            mbOutOfBudget = true;
            return nullptr;
        }
        mnBudget -= bytes;
        T* items = mStack.AllocArray<T>(count);
        if (!items) {
            mbOutOfBudget = true;
            return nullptr;
        }
        // The stack hands out raw memory. Constructing each element gives it its default values,
        // which is what entries skipped later by the parser are left with.
        for (uint32_t i = 0; i < count; ++i) new (items + i) T();
        return items;
    }

    // count 16-bit values at offset; false when they run past the table.
    bool Glyphs(uint64_t offset, uint16_t count, OTGlyphList* out) {
        if (!Has(offset, uint64_t{count} * 2)) return false;
        uint16_t* values = New<uint16_t>(count);
        if (count && !values) return false;
        for (uint32_t i = 0; i < count; ++i) values[i] = U16(offset + 2 * i);
        out->mnCount = count;
        out->mpGlyphs = values;
        return true;
    }
    // A count word at offset followed by its values.
    bool CountedList(uint64_t offset, OTGlyphList* out) { return Has(offset, 2) && Glyphs(offset + 2, U16(offset), out); }

    const OTRange* Ranges(uint64_t offset, uint16_t count) {
        if (!Has(offset, uint64_t{count} * 6)) return nullptr;
        OTRange* ranges = New<OTRange>(count);
        for (uint32_t i = 0; ranges && i < count; ++i)
            ranges[i] = {U16(offset + 6 * i), U16(offset + 6 * i + 2), U16(offset + 6 * i + 4)};
        return ranges;
    }

    // Builds the coverage in a local and copies it to the stack only when complete, so a returned
    // pointer refers to a fully parsed table. Null stands for an absent, cut-off or unknown-format
    // table.
    const OTCoverage* Coverage(uint64_t offset) {
        if (offset == 0 || !Has(offset, 4)) return nullptr;
        OTCoverage coverage;
        coverage.mnFormat = U16(offset);
        coverage.mnCount = U16(offset + 2);
        if (coverage.mnFormat == 1) {
            OTGlyphList glyphs;
            if (!Glyphs(offset + 4, coverage.mnCount, &glyphs)) return nullptr;
            coverage.mpGlyphs = glyphs.mpGlyphs;
            // The order is tested once here so that Find can choose its search without testing
            // again. Equal neighbours count as sorted.
            coverage.mbOrdered = std::is_sorted(glyphs.mpGlyphs, glyphs.mpGlyphs + glyphs.mnCount);
        } else if (coverage.mnFormat == 2) {
            coverage.mpRanges = Ranges(offset + 4, coverage.mnCount);
            // Ranges also returns null for a count of 0, which is a valid empty coverage, so only
            // a nonzero count makes null an error.
            if (coverage.mnCount && !coverage.mpRanges) return nullptr;
            coverage.mbOrdered = RangesOrdered(coverage.mpRanges, coverage.mnCount);
        } else {
            return nullptr;
        }
        OTCoverage* out = New<OTCoverage>(1);
        if (out) *out = coverage;
        return out;
    }

    // Follows the same pattern as Coverage. Format 1 needs no order flag because Find indexes its
    // array directly.
    const OTClassDef* ClassDef(uint64_t offset) {
        if (offset == 0 || !Has(offset, 4)) return nullptr;
        OTClassDef classes;
        classes.mnFormat = U16(offset);
        if (classes.mnFormat == 1) {
            classes.mnStartGlyph = U16(offset + 2);
            classes.mnCount = U16(offset + 4);
            OTGlyphList values;
            if (!Glyphs(offset + 6, classes.mnCount, &values)) return nullptr;
            classes.mpClasses = values.mpGlyphs;
        } else if (classes.mnFormat == 2) {
            classes.mnCount = U16(offset + 2);
            classes.mpRanges = Ranges(offset + 4, classes.mnCount);
            if (classes.mnCount && !classes.mpRanges) return nullptr;
            classes.mbOrdered = RangesOrdered(classes.mpRanges, classes.mnCount);
        } else {
            return nullptr;
        }
        OTClassDef* out = New<OTClassDef>(1);
        if (out) *out = classes;
        return out;
    }

    // The word at offset is skipped; the required feature index follows it, then the counted
    // feature list. On a false return the entry may be partly filled, with an empty feature list.
    bool LangSys(uint64_t offset, uint32_t tag, OTLangSys* out) {
        if (!Has(offset, 6)) return false;
        out->mnTag = tag;
        out->mnRequiredFeature = U16(offset + 2);
        return CountedList(offset + 4, &out->mFeatures);
    }

    void ScriptList(uint64_t base, OTGsub* gsub) {
        if (base == 0 || !Has(base, 2)) return;
        const uint16_t count = U16(base);
        if (!Has(base + 2, uint64_t{count} * 6)) return;
        OTScript* scripts = New<OTScript>(count);
        if (!scripts) return;
        for (uint32_t i = 0; i < count; ++i) {
            OTScript& script = scripts[i];
            // A record is a 4-byte tag and a 2-byte offset from the list's start. For i = 2 the
            // tag is at base + 14 and the offset at base + 18.
            script.mnTag = U32(base + 2 + 6 * i);
            const uint64_t at = base + U16(base + 2 + 6 * i + 4);
            // A bad script keeps its slot with its tag and no language systems, so the other
            // scripts are unaffected.
            if (!Has(at, 4)) continue;
            // An offset of 0 means the script has no default language system. The pointer is set
            // only after LangSys succeeds, so a non-null default is fully read.
            if (const uint16_t defaultOffset = U16(at)) {
                OTLangSys* langSys = New<OTLangSys>(1);
                if (langSys && LangSys(at + defaultOffset, 0, langSys)) script.mpDefault = langSys;
            }
            const uint16_t langCount = U16(at + 2);
            if (!Has(at + 4, uint64_t{langCount} * 6)) continue;
            OTLangSys* langSys = New<OTLangSys>(langCount);
            if (!langSys) continue;
            for (uint32_t k = 0; k < langCount; ++k)
                LangSys(at + U16(at + 4 + 6 * k + 4), U32(at + 4 + 6 * k), &langSys[k]);
            // Count and array are set together after the loop; the earlier exits leave both at
            // zero and null, so the count never promises entries that are not there.
            script.mnLangSysCount = langCount;
            script.mpLangSys = langSys;
        }
        gsub->mpScripts = scripts;
        gsub->mnScriptCount = count;
    }

    void FeatureList(uint64_t base, OTGsub* gsub) {
        if (base == 0 || !Has(base, 2)) return;
        const uint16_t count = U16(base);
        if (!Has(base + 2, uint64_t{count} * 6)) return;
        OTFeature* features = New<OTFeature>(count);
        if (!features) return;
        for (uint32_t i = 0; i < count; ++i) {
            features[i].mnTag = U32(base + 2 + 6 * i);
            // Lookups refer to features by index, not by pointer, so a feature with an unreadable
            // list keeps its place with no lookups.
            const uint64_t at = base + U16(base + 2 + 6 * i + 4);
            CountedList(at + 2, &features[i].mLookups);
        }
        gsub->mpFeatures = features;
        gsub->mnFeatureCount = count;
    }

    // Decodes one GSUB subtable into out, whose default state (type 0, no coverage) remains if the
    // header is rejected. Offsets inside are relative to the subtable's own start, at.
    void Subtable(uint64_t at, uint16_t type, OTSubtable* out) {
        if (type == 7) {
            // An extension holds a 32-bit offset to a subtable of another type.
            const uint16_t target = U16(at + 2);
            // Refusing an extension that targets another extension limits the recursion to one
            // level, so a file cannot chain them in a loop.
            if (U16(at) != 1 || target == 7 || !Has(at, 8)) return;
            Subtable(at + U32(at + 4), target, out);
            return;
        }
        if (!Has(at, 4)) return;
        out->mnType = type;
        out->mnFormat = U16(at);
        const uint16_t format = out->mnFormat;
        switch (type) {
            case 1:
                out->mpCoverage = Coverage(at + U16(at + 2));
                if (format == 1) out->mnDelta = static_cast<int16_t>(U16(at + 4));
                // Without its substitute list the subtable is useless, so the coverage is removed
                // and no glyph matches it.
                if (format == 2 && !CountedList(at + 4, &out->mSubstitutes)) out->mpCoverage = nullptr;
                break;
            case 2:
            // Multiple and alternate substitution share one layout: an array of offsets to counted
            // glyph lists, one for each coverage index.
            case 3: {
                out->mpCoverage = Coverage(at + U16(at + 2));
                const uint16_t count = U16(at + 4);
                if (format != 1 || !Has(at + 6, uint64_t{count} * 2)) break;
                OTGlyphList* sequences = New<OTGlyphList>(count);
                if (!sequences) break;
                // A list that cannot be read stays empty but keeps its slot, since the position in
                // the array has to match the coverage index.
                for (uint32_t i = 0; i < count; ++i) CountedList(at + U16(at + 6 + 2 * i), &sequences[i]);
                out->mnSequenceCount = count;
                out->mpSequences = sequences;
                break;
            }
            case 4: {
                out->mpCoverage = Coverage(at + U16(at + 2));
                const uint16_t count = U16(at + 4);
                if (format != 1 || !Has(at + 6, uint64_t{count} * 2)) break;
                OTLigatureSet* sets = New<OTLigatureSet>(count);
                if (!sets) break;
                // Three levels are followed: the set for a coverage index, the ligatures in it,
                // and each ligature's components. A set's offsets count from the set, not from the
                // subtable.
                for (uint32_t i = 0; i < count; ++i) {
                    const uint64_t set = at + U16(at + 6 + 2 * i);
                    const uint16_t ligatures = U16(set);
                    if (!Has(set, 2) || !Has(set + 2, uint64_t{ligatures} * 2)) continue;
                    OTLigature* list = New<OTLigature>(ligatures);
                    if (!list) continue;
                    for (uint32_t k = 0; k < ligatures; ++k) {
                        const uint64_t ligature = set + U16(set + 2 + 2 * k);
                        if (!Has(ligature, 4)) continue;
                        list[k].mnGlyph = U16(ligature);
                        const uint16_t components = U16(ligature + 2);
                        // The file's count includes the first glyph, which is not stored: a count
                        // of 3 is followed by 2 glyph ids. The test for 0 keeps the subtraction
                        // from wrapping to 65535.
                        Glyphs(ligature + 4, components ? components - 1 : 0, &list[k].mComponents);
                    }
                    sets[i].mnCount = ligatures;
                    sets[i].mpLigatures = list;
                }
                out->mnLigatureSetCount = count;
                out->mpLigatureSets = sets;
                break;
            }
            case 5:
            case 6:
                if (format == 1 || format == 2) out->mpCoverage = Coverage(at + U16(at + 2));
                // The input classes go to slot 1 so that they sit in the same place as in the
                // chained form, where slots 0 and 2 hold backtrack and lookahead.
                if (type == 5 && format == 2) out->mpClassDefs[1] = ClassDef(at + U16(at + 4));
                if (type == 6 && format == 2)
                    for (int k = 0; k < 3; ++k) out->mpClassDefs[k] = ClassDef(at + U16(at + 4 + 2 * k));
                // Format 3 has one coverage per input position. Only the first is kept, and only
                // if the glyph count is nonzero, as otherwise there is no offset to read.
                if (type == 5 && format == 3 && U16(at + 2)) out->mpCoverage = Coverage(at + U16(at + 6));
                if (type == 6 && format == 3) {
                    // The input count comes after the variable-length backtrack array. With 2
                    // backtrack glyphs it is at at + 8, and the first input coverage offset at at
                    // + 10.
                    const uint64_t input = at + 4 + 2 * uint64_t{U16(at + 2)};
                    if (U16(input)) out->mpCoverage = Coverage(at + U16(input + 2));
                }
                break;
            case 8:
                if (format == 1) out->mpCoverage = Coverage(at + U16(at + 2));
                break;
            default:
                break;
        }
    }

    void LookupList(uint64_t base, OTGsub* gsub) {
        if (base == 0 || !Has(base, 2)) return;
        const uint16_t count = U16(base);
        if (!Has(base + 2, uint64_t{count} * 2)) return;
        OTLookup* lookups = New<OTLookup>(count);
        if (!lookups) return;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = base + U16(base + 2 + 2 * i);
            // A lookup that cannot be read keeps its slot with no subtables, because features name
            // lookups by index and later ones must not shift.
            if (!Has(at, 6)) continue;
            OTLookup& lookup = lookups[i];
            lookup.mnType = U16(at);
            lookup.mnFlag = U16(at + 2);
            const uint16_t subtables = U16(at + 4);
            if (!Has(at + 6, uint64_t{subtables} * 2)) continue;
            OTSubtable* list = New<OTSubtable>(subtables);
            if (!list) continue;
            for (uint32_t k = 0; k < subtables; ++k) Subtable(at + U16(at + 6 + 2 * k), lookup.mnType, &list[k]);
            // Extension lookups report the type of their subtables.
            if (lookup.mnType == 7 && subtables) lookup.mnType = list[0].mnType;
            lookup.mnSubtableCount = subtables;
            lookup.mpSubtables = list;
        }
        gsub->mpLookups = lookups;
        gsub->mnLookupCount = count;
    }

private:
    const uint8_t* mData;
    uint64_t mnSize;
    StackAllocator& mStack;
    uint64_t mnBudget;
    bool mbOutOfBudget = false;
};

// Replaces the contents of out, so anything parsed from the previous bytes must already be copied.
// A short read counts as failure.
bool ReadAt(QZ::IO::IStream* stream, uint32_t offset, uint32_t length, std::vector<uint8_t>* out) {
    out->resize(length);
    return stream->SetPosition(static_cast<int32_t>(offset)) &&
           stream->Read(out->data(), length) == static_cast<int32_t>(length);
}

}  // namespace

OTLayout::OTLayout(ICoreAllocator* allocator) : mpAllocator(allocator ? allocator : GetDefaultAllocator()) {}

OTLayout::~OTLayout() { Unload(); }

// Stack callback; user is the allocator that Load gave to Init. Reporting a size of 0 along with
// null tells the stack that it got nothing.
void* OTLayout::AllocateBlock(uint32_t size, uint32_t* actualSize, void* user) {
    void* block = static_cast<ICoreAllocator*>(user)->Alloc(size, "QZText/Stack", 0, 8, 0);
    *actualSize = block ? size : 0;
    return block;
}

void OTLayout::FreeBlock(void* memory, void* user) { static_cast<ICoreAllocator*>(user)->Free(memory, 0); }

// Frees the stack and clears the pointers into it together, so none is left dangling. Pointers
// handed out earlier, such as those from FindScript, become invalid. Clearing mbTried lets a later
// Load read again.
void OTLayout::Unload() {
    mStack.FreeAll();
    mbLoaded = false;
    mbTried = false;
    mpStream = nullptr;
    mGsub = OTGsub();
    mpGlyphClasses = nullptr;
    mpAttachPoints = nullptr;
    for (auto& table : mTables) table = OTTableRecord();
}

bool OTLayout::Load(QZ::IO::IStream* stream) {
    // A failed attempt is remembered too, so a face without usable tables is not parsed again at
    // each request; even a null stream counts as the attempt until Unload.
    if (mbTried) return mbLoaded;
    mbTried = true;
    if (!stream) return false;
    mpStream = stream;
    const int32_t position = stream->GetPosition();
    const int32_t fileSize = stream->GetSize();
    std::vector<uint8_t> bytes;
    bool ok = fileSize >= 12 && ReadAt(stream, 0, 12, &bytes);
    // The lambdas read whatever bytes holds at the time: first the file header, then the table
    // directory, then 'head'.
    const auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); };
    const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) << 16 | u16(at + 2); };
    // Only sfnt version 1.0 is accepted. Files that start with another tag, such as 'OTTO' or a
    // collection's 'ttcf', give no layout data.
    if (ok && u32(0) == 0x00010000) {
        const uint16_t count = u16(4);
        ok = ReadAt(stream, 12, uint32_t{count} * 16, &bytes);
        // The order must match TableIndex, since the position of a tag here is the index into
        // mTables.
        static constexpr uint32_t kTags[kTableCount] = {OTTag("head"), OTTag("name"), OTTag("GDEF"), OTTag("GPOS"),
                                                        OTTag("GSUB")};
        for (uint32_t i = 0; ok && i < count; ++i) {
            const OTTableRecord record{u32(16 * i), u32(16 * i + 4), u32(16 * i + 8), u32(16 * i + 12)};
            // A table must lie inside the file.
            if (uint64_t{record.mnOffset} + record.mnLength > static_cast<uint64_t>(fileSize)) continue;
            for (int t = 0; t < kTableCount; ++t)
                if (record.mnTag == kTags[t] && mTables[t].mnLength == 0) mTables[t] = record;
        }
    } else {
        ok = false;
    }
    if (ok) {
        const OTTableRecord& head = mTables[kHead];
        // 'head' is required, and its magic number at byte 12 confirms that the directory led to a
        // real table.
        ok = head.mnLength >= sizeof(mHead) && ReadAt(stream, head.mnOffset, sizeof(mHead), &bytes) &&
             u32(12) == 0x5F0F3CF5;
        if (ok) std::copy(bytes.begin(), bytes.end(), mHead);
    }
    if (ok) mStack.Init(nullptr, 512, AllocateBlock, FreeBlock, mpAllocator);
    // GDEF is optional: if it is absent, too short or unreadable, the load goes on without glyph
    // classes or attachment points.
    if (ok && mTables[kGdef].mnLength >= 8 && ReadAt(stream, mTables[kGdef].mnOffset, mTables[kGdef].mnLength, &bytes)) {
        // The budget grows with the table: 1000 bytes allow 16 * 1000 + 65536 = 81536 bytes of
        // decoded data.
        TableParser gdef(bytes, mStack, 16 * uint64_t{bytes.size()} + 65536);
        mpGlyphClasses = gdef.ClassDef(gdef.U16(4));
        if (const uint16_t attach = gdef.U16(6)) {
            auto* points = gdef.New<OTAttachPoints>(1);
            if (points) {
                // Offsets in the attachment list count from its own start, so attach is added to
                // each before it is used against the whole table.
                points->mpCoverage = gdef.Coverage(attach + uint64_t{gdef.U16(attach)});
                const uint16_t n = gdef.U16(attach + 2);
                if (gdef.Has(attach + 4, uint64_t{n} * 2)) {
                    auto* lists = gdef.New<OTGlyphList>(n);
                    for (uint32_t i = 0; lists && i < n; ++i)
                        gdef.CountedList(attach + uint64_t{gdef.U16(attach + 4 + 2 * i)}, &lists[i]);
                    points->mnCount = lists ? n : 0;
                    points->mpPoints = lists;
                }
                mpAttachPoints = points;
            }
        }
        ok = !gdef.Failed();
    }
    if (ok && mTables[kGsub].mnLength >= 10 && ReadAt(stream, mTables[kGsub].mnOffset, mTables[kGsub].mnLength, &bytes)) {
        TableParser gsub(bytes, mStack, 16 * uint64_t{bytes.size()} + 65536);
        if (gsub.U16(0) == 1) {
            gsub.ScriptList(gsub.U16(4), &mGsub);
            gsub.FeatureList(gsub.U16(6), &mGsub);
            gsub.LookupList(gsub.U16(8), &mGsub);
        }
        ok = !gsub.Failed();
    }
    // The stream is shared with its owner, so its position is put back whether or not parsing
    // succeeded.
    if (position >= 0) stream->SetPosition(position);
    if (!ok) {
        Unload();
        // Unload has just cleared the flag; setting it again stops the next Load from repeating
        // the failed work.
        mbTried = true;
        return false;
    }
    mbLoaded = true;
    return true;
}

// Returns the first match in file order, and null when nothing is loaded, as the script count is
// then 0.
const OTScript* OTLayout::FindScript(uint32_t tag) const {
    for (uint32_t i = 0; i < mGsub.mnScriptCount; ++i)
        if (mGsub.mpScripts[i].mnTag == tag) return &mGsub.mpScripts[i];
    return nullptr;
}

bool OTLayout::HasScript(uint32_t tag) const {
    // Other tags are reported as supported without looking at GSUB, even before Load; only these
    // two depend on what the font lists.
    if (tag != OTTag("arab") && tag != OTTag("deva")) return true;
    return FindScript(tag) != nullptr;
}

}  // namespace QZText
