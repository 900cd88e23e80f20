// OpenType layout tables of a font file from memory: the loader, then every array it made is read
// and every coverage and class table searched, so that a count larger than its table is caught; a
// second load must do nothing.
#include <cstdint>

#include "core/io/QZStreamMemory.h"
#include "tests/fuzz/FuzzTarget.h"
#include "text/OTLayout.h"

namespace {

// Loads the input as a font and adds what it reads to one running sum, so that each array entry is
// really touched and a memory checker can see a read out of bounds. The sum itself is not compared
// with anything. Walk goes from scripts and features to lookups and their subtables, handing the
// leaves to List, Coverage and Classes. It runs only after a successful load and before Unload,
// while the layout still holds its arrays.
uint64_t gOtLayoutSum;

void List(const QZText::OTGlyphList& list) {
    for (uint32_t i = 0; i < list.mnCount; ++i) gOtLayoutSum += list.mpGlyphs[i];
}

void Coverage(const QZText::OTCoverage* coverage) {
    if (!coverage) return;
    // mnCount counts glyphs in format 1 and ranges otherwise, so the format decides which array
    // may be indexed.
    for (uint32_t i = 0; i < coverage->mnCount; ++i)
        gOtLayoutSum += coverage->mnFormat == 1 ? coverage->mpGlyphs[i] : coverage->mpRanges[i].mnEnd;
    // The probes include both ends of the 16-bit glyph range, 0 and 0xFFFF.
    for (uint32_t glyph : {0u, 1u, 3u, 1000u, 0xFFFFu}) gOtLayoutSum += uint32_t(coverage->Find(uint16_t(glyph)));
}

void Classes(const QZText::OTClassDef* classes) {
    if (!classes) return;
    for (uint32_t i = 0; i < classes->mnCount; ++i)
        gOtLayoutSum += classes->mnFormat == 1 ? classes->mpClasses[i] : classes->mpRanges[i].mnValue;
    for (uint32_t glyph : {0u, 1u, 3u, 1000u, 0xFFFFu}) gOtLayoutSum += classes->Find(uint16_t(glyph));
}

void Walk(const QZText::OTLayout& layout) {
    const QZText::OTGsub& gsub = layout.GetGsub();
    for (uint32_t s = 0; s < gsub.mnScriptCount; ++s) {
        const QZText::OTScript& script = gsub.mpScripts[s];
        // Looks the script up by its own tag, so the search runs with tags the font really holds.
        gOtLayoutSum += script.mnTag + (layout.FindScript(script.mnTag) != nullptr) + layout.HasScript(script.mnTag);
        // The default language system is optional and kept apart from the mpLangSys array.
        if (script.mpDefault) List(script.mpDefault->mFeatures);
        for (uint32_t i = 0; i < script.mnLangSysCount; ++i) {
            gOtLayoutSum += script.mpLangSys[i].mnRequiredFeature;
            List(script.mpLangSys[i].mFeatures);
        }
    }
    for (uint32_t f = 0; f < gsub.mnFeatureCount; ++f) List(gsub.mpFeatures[f].mLookups);
    for (uint32_t l = 0; l < gsub.mnLookupCount; ++l) {
        const QZText::OTLookup& lookup = gsub.mpLookups[l];
        for (uint32_t s = 0; s < lookup.mnSubtableCount; ++s) {
            const QZText::OTSubtable& sub = lookup.mpSubtables[s];
            // The cast keeps a negative delta within 16 bits: -1 adds 65535.
            gOtLayoutSum += sub.mnType + sub.mnFormat + uint16_t(sub.mnDelta);
            Coverage(sub.mpCoverage);
            List(sub.mSubstitutes);
            // The sequence and ligature loops run whatever the subtable's type, so a kind it does
            // not use must have a count of zero.
            for (uint32_t i = 0; i < sub.mnSequenceCount; ++i) List(sub.mpSequences[i]);
            for (uint32_t i = 0; i < sub.mnLigatureSetCount; ++i) {
                for (uint32_t k = 0; k < sub.mpLigatureSets[i].mnCount; ++k) {
                    gOtLayoutSum += sub.mpLigatureSets[i].mpLigatures[k].mnGlyph;
                    List(sub.mpLigatureSets[i].mpLigatures[k].mComponents);
                }
            }
            // Slots without a class table are null, which Classes skips.
            for (const QZText::OTClassDef* classes : sub.mpClassDefs) Classes(classes);
        }
    }
    Classes(layout.GetGlyphClasses());
    if (const QZText::OTAttachPoints* points = layout.GetAttachPoints()) {
        Coverage(points->mpCoverage);
        for (uint32_t i = 0; i < points->mnCount; ++i) List(points->mpPoints[i]);
    }
    for (int t = 0; t < QZText::OTLayout::kTableCount; ++t) gOtLayoutSum += layout.GetTable(t).mnLength;
    for (const char* tag : {"latn", "arab", "deva", "DFLT", "cyrl"}) {
        // Packs the tag with its first letter in the top byte: "latn" becomes 0x6C61746E. The
        // uint8_t casts stop a signed char from spreading into the higher bits.
        const uint32_t code = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                              uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
        gOtLayoutSum += layout.HasScript(code) + (layout.FindScript(code) != nullptr);
    }
}

}  // namespace

QZ_FUZZ_TARGET(otlayout) {
    // The stream takes a 32-bit length, so larger inputs are turned away before the cast.
    if (size > INT32_MAX) return 0;
    QZ::IO::QZStreamMemory stream(const_cast<uint8_t*>(data), uint32_t(size), true, false);
    QZText::OTLayout layout;
    const bool loaded = layout.Load(&stream);
    if (loaded != layout.IsLoaded()) __builtin_trap();
    if (loaded) Walk(layout);
    // The stream is not rewound here, and the answer must match the first one, after a failed load
    // too.
    if (layout.Load(&stream) != loaded) __builtin_trap();  // once only
    layout.Unload();
    return 0;
}
