#pragma once
// A face's OpenType layout tables as the shapers read them: the sfnt records of 'head', 'name',
// 'GDEF', 'GPOS' and 'GSUB', GDEF's glyph classes and attachment points, and GSUB's script,
// feature and lookup lists with their subtables. Everything lives in one stack allocator and is
// read once; every offset and count is checked against its table and the file.

#include <cstdint>

#include "text/StackAllocator.h"

class ICoreAllocator;

namespace QZ::IO {
class IStream;
}

namespace QZText {

constexpr uint32_t OTTag(const char (&tag)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 8 | static_cast<uint8_t>(tag[3]);
}

struct OTTableRecord {
    uint32_t mnTag = 0;
    uint32_t mnChecksum = 0;
    uint32_t mnOffset = 0;
    uint32_t mnLength = 0;  // 0: the table is absent
};

struct OTRange {
    uint16_t mnStart;
    uint16_t mnEnd;
    uint16_t mnValue;  // coverage: index of the first glyph; class definition: the class
};

// Format 1: a sorted glyph array; format 2: ranges.
struct OTCoverage {
    uint16_t mnFormat = 0;
    uint16_t mnCount = 0;
    bool mbOrdered = false;  // glyphs in order, or ranges in order without overlap: a search decides
    const uint16_t* mpGlyphs = nullptr;
    const OTRange* mpRanges = nullptr;
    // The glyph's coverage index, or -1.
    int32_t Find(uint16_t glyph) const;
};

// Format 1: classes of glyphs from a start glyph; format 2: ranges.
struct OTClassDef {
    uint16_t mnFormat = 0;
    uint16_t mnStartGlyph = 0;
    uint16_t mnCount = 0;
    bool mbOrdered = false;  // format 2: ranges in order without overlap
    const uint16_t* mpClasses = nullptr;
    const OTRange* mpRanges = nullptr;
    uint16_t Find(uint16_t glyph) const;  // 0 when outside
};

struct OTGlyphList {
    uint16_t mnCount = 0;
    const uint16_t* mpGlyphs = nullptr;
};

struct OTLigature {
    uint16_t mnGlyph = 0;
    OTGlyphList mComponents;  // the components after the first, which the coverage gives
};

struct OTLigatureSet {
    uint16_t mnCount = 0;
    const OTLigature* mpLigatures = nullptr;
};

struct OTSubtable {
    uint16_t mnType = 0;  // the lookup type; an extension subtable takes its target's
    uint16_t mnFormat = 0;
    const OTCoverage* mpCoverage = nullptr;
    int16_t mnDelta = 0;             // single format 1
    OTGlyphList mSubstitutes;        // single format 2
    uint16_t mnSequenceCount = 0;    // multiple (type 2) and alternate (type 3) sets
    const OTGlyphList* mpSequences = nullptr;
    uint16_t mnLigatureSetCount = 0;  // ligature (type 4)
    const OTLigatureSet* mpLigatureSets = nullptr;
    const OTClassDef* mpClassDefs[3] = {};  // context format 2: input; chained format 2: backtrack, input, lookahead
};

struct OTLookup {
    uint16_t mnType = 0;
    uint16_t mnFlag = 0;
    uint16_t mnSubtableCount = 0;
    const OTSubtable* mpSubtables = nullptr;
};

struct OTLangSys {
    uint32_t mnTag = 0;
    uint16_t mnRequiredFeature = 0xFFFF;
    OTGlyphList mFeatures;  // feature indices
};

struct OTScript {
    uint32_t mnTag = 0;
    const OTLangSys* mpDefault = nullptr;
    uint16_t mnLangSysCount = 0;
    const OTLangSys* mpLangSys = nullptr;
};

struct OTFeature {
    uint32_t mnTag = 0;
    OTGlyphList mLookups;  // lookup indices
};

struct OTAttachPoints {
    const OTCoverage* mpCoverage = nullptr;
    uint16_t mnCount = 0;
    const OTGlyphList* mpPoints = nullptr;
};

struct OTGsub {
    uint16_t mnScriptCount = 0;
    const OTScript* mpScripts = nullptr;
    uint16_t mnFeatureCount = 0;
    const OTFeature* mpFeatures = nullptr;
    uint16_t mnLookupCount = 0;
    const OTLookup* mpLookups = nullptr;
};

class OTLayout {
public:
    // The stack's blocks come from `allocator` under "QZText/Stack".
    explicit OTLayout(ICoreAllocator* allocator = nullptr);
    ~OTLayout();
    OTLayout(const OTLayout&) = delete;
    OTLayout& operator=(const OTLayout&) = delete;

    // Reads the tables from the stream (its position is kept) once; a second call does nothing.
    // False when the file has no usable layout data.
    bool Load(QZ::IO::IStream* stream);
    void Unload();
    bool IsLoaded() const { return mbLoaded; }

    // Every tag but 'arab' and 'deva' is supported; those only when GSUB lists them.
    bool HasScript(uint32_t tag) const;
    const OTScript* FindScript(uint32_t tag) const;

    const OTTableRecord& GetTable(int index) const { return mTables[index]; }
    const OTGsub& GetGsub() const { return mGsub; }
    const OTClassDef* GetGlyphClasses() const { return mpGlyphClasses; }
    const OTAttachPoints* GetAttachPoints() const { return mpAttachPoints; }
    uint16_t GetGlyphClass(uint16_t glyph) const { return mpGlyphClasses ? mpGlyphClasses->Find(glyph) : 0; }

    enum TableIndex { kHead, kName, kGdef, kGpos, kGsub, kTableCount };

private:
    static void* AllocateBlock(uint32_t size, uint32_t* actualSize, void* user);
    static void FreeBlock(void* memory, void* user);

    bool mbLoaded = false;
    bool mbTried = false;
    QZ::IO::IStream* mpStream = nullptr;
    StackAllocator mStack;
    ICoreAllocator* mpAllocator;
    OTTableRecord mTables[kTableCount];
    uint8_t mHead[54] = {};
    OTGsub mGsub;
    const OTClassDef* mpGlyphClasses = nullptr;
    const OTAttachPoints* mpAttachPoints = nullptr;
};

}  // namespace QZText
