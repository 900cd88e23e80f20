/*
 * Checks the layout tables that QZText::OTLayout loads from a font, in two ways. One test writes
 * the loaded structures out as text and compares them byte for byte with what a fontTools script
 * prints for the same file. The other loads copies of the font with random damage in GSUB and
 * GDEF, reads everything the loader built and checks that all memory is given back. Both also
 * compare the tables' Find methods with plain scans from the first entry.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>

#include "core/io/FileStream.h"
#include "tests/text/TextTestSupport.h"
#include "text/OTFFont.h"
#include "text/OTLayout.h"

using QZTextTest::FaceRef;

namespace {

const char* const kOTLayoutDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Takes the bytes from the top down, so 0x61726162 gives "arab".
std::string TagText(uint32_t tag) {
    return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8), static_cast<char>(tag)};
}

// A glyph's position in the result serves as its coverage index. Ranges 5-7 and 10-10 give 5 6 7
// 10, so glyph 10 has index 3. A null coverage gives an empty list.
std::vector<uint16_t> Covered(const QZText::OTCoverage* coverage) {
    std::vector<uint16_t> glyphs;
    if (!coverage) return glyphs;
    if (coverage->mnFormat == 1) return {coverage->mpGlyphs, coverage->mpGlyphs + coverage->mnCount};
    // The inner counter is wider than a glyph on purpose: 16 bits would wrap to 0 after a range
    // ending at 0xFFFF and never stop.
    for (uint32_t i = 0; i < coverage->mnCount; ++i)
        for (uint32_t g = coverage->mpRanges[i].mnStart; g <= coverage->mpRanges[i].mnEnd; ++g)
            glyphs.push_back(static_cast<uint16_t>(g));
    return glyphs;
}

// Also used for feature and lookup indices, which are held in the same list type. An empty list
// gives an empty string.
std::string List(const QZText::OTGlyphList& list) {
    std::string text;
    for (uint32_t i = 0; i < list.mnCount; ++i) text += (i ? " " : "") + std::to_string(list.mpGlyphs[i]);
    return text;
}

// The words, spacing and line order must stay in step with the script's output, because the two
// texts are compared whole.
void DumpLookup(std::ostringstream& out, const QZText::OTLookup& lookup, uint32_t index) {
    out << "lookup " << index << " type " << lookup.mnType << " flag " << lookup.mnFlag << " subtables "
        << lookup.mnSubtableCount << "\n";
    for (uint32_t s = 0; s < lookup.mnSubtableCount; ++s) {
        const QZText::OTSubtable& sub = lookup.mpSubtables[s];
        const std::vector<uint16_t> covered = Covered(sub.mpCoverage);
        out << "sub " << sub.mnType << " cov";
        for (uint16_t g : covered) out << " " << g;
        out << "\n";
        // The position i in the coverage picks the matching substitute, sequence or ligature set.
        for (size_t i = 0; i < covered.size(); ++i) {
            const uint16_t g = covered[i];
            // The sum is kept to 16 bits, so glyph 65535 with a delta of 2 maps to 1.
            if (sub.mnType == 1 && sub.mnFormat == 1) out << "map " << g << " " << ((g + sub.mnDelta) & 0xFFFF) << "\n";
            // A coverage may list more glyphs than the array has entries. The bounds on i, here
            // and below, leave out lines for the surplus and keep the read inside the array.
            if (sub.mnType == 1 && sub.mnFormat == 2 && i < sub.mSubstitutes.mnCount)
                out << "map " << g << " " << sub.mSubstitutes.mpGlyphs[i] << "\n";
            if ((sub.mnType == 2 || sub.mnType == 3) && i < sub.mnSequenceCount)
                out << "seq " << g << " : " << List(sub.mpSequences[i]) << "\n";
            if (sub.mnType == 4 && i < sub.mnLigatureSetCount)
                for (uint32_t k = 0; k < sub.mpLigatureSets[i].mnCount; ++k) {
                    const QZText::OTLigature& lig = sub.mpLigatureSets[i].mpLigatures[k];
                    out << "lig " << g << " : " << List(lig.mComponents) << " -> " << lig.mnGlyph << "\n";
                }
        }
    }
}

// The same lines as tools/otlayout_dump.py prints from fontTools' reading.
std::string Dump(const QZText::OTLayout& layout, uint32_t scriptTag) {
    std::ostringstream out;
    const QZText::OTGsub& gsub = layout.GetGsub();
    // Sets, so a feature or lookup that is named several times prints once, and in ascending order
    // whatever order it was met in.
    std::set<uint32_t> features, lookups;
    // If no script is found both sets stay empty, and only the class lines are printed.
    if (const QZText::OTScript* script = layout.FindScript(scriptTag)) {
        auto system = [&](const QZText::OTLangSys& ls, const std::string& name) {
            // The required feature's index is printed but not added to the set that selects
            // lookups.
            out << "langsys " << name << " req " << ls.mnRequiredFeature << " features " << List(ls.mFeatures) << "\n";
            for (uint32_t i = 0; i < ls.mFeatures.mnCount; ++i) features.insert(ls.mFeatures.mpGlyphs[i]);
        };
        if (script->mpDefault) system(*script->mpDefault, "dflt");
        for (uint32_t i = 0; i < script->mnLangSysCount; ++i) system(script->mpLangSys[i], TagText(script->mpLangSys[i].mnTag));
    }
    for (uint32_t f : features) {
        // A language system may name an index past the feature list; it is skipped, as lookups are
        // below.
        if (f >= gsub.mnFeatureCount) continue;
        out << "feature " << f << " " << TagText(gsub.mpFeatures[f].mnTag) << " lookups " << List(gsub.mpFeatures[f].mLookups) << "\n";
        for (uint32_t i = 0; i < gsub.mpFeatures[f].mLookups.mnCount; ++i) lookups.insert(gsub.mpFeatures[f].mLookups.mpGlyphs[i]);
    }
    for (uint32_t l : lookups)
        if (l < gsub.mnLookupCount) DumpLookup(out, gsub.mpLookups[l], l);
    // The counter has to be wider than 16 bits to reach 0x10000 and end the loop. Class 0 is the
    // default for unlisted glyphs and prints nothing.
    for (uint32_t g = 0; g < 0x10000; ++g)
        if (const uint16_t c = layout.GetGlyphClass(static_cast<uint16_t>(g))) out << "class " << g << " " << c << "\n";
    return out.str();
}

// Touches every array the loader made, and searches each coverage and class table.
uint64_t WalkAll(const QZText::OTLayout& layout) {
    // The total has no meaning of its own. Adding to it makes each element be read, so a count
    // larger than its array leads to a read past the end.
    uint64_t sum = 0;
    auto list = [&](const QZText::OTGlyphList& l) {
        for (uint32_t i = 0; i < l.mnCount; ++i) sum += l.mpGlyphs[i];
    };
    auto coverage = [&](const QZText::OTCoverage* c) {
        if (!c) return;
        for (uint32_t i = 0; i < c->mnCount; ++i) sum += c->mnFormat == 1 ? c->mpGlyphs[i] : c->mpRanges[i].mnEnd;
        // Find gives -1 for a glyph that isn't covered; the casts keep the arithmetic unsigned,
        // where wrapping is well defined.
        sum += static_cast<uint32_t>(c->Find(1000)) + static_cast<uint32_t>(c->Find(0xFFFF));
    };
    auto classes = [&](const QZText::OTClassDef* c) {
        if (!c) return;
        for (uint32_t i = 0; i < c->mnCount; ++i) sum += c->mnFormat == 1 ? c->mpClasses[i] : c->mpRanges[i].mnValue;
        sum += c->Find(1000) + c->Find(0xFFFF);
    };
    const QZText::OTGsub& gsub = layout.GetGsub();
    // Unlike Dump, this goes through all scripts, features and lookups, not just those reached
    // from one script.
    for (uint32_t s = 0; s < gsub.mnScriptCount; ++s) {
        const QZText::OTScript& script = gsub.mpScripts[s];
        if (script.mpDefault) list(script.mpDefault->mFeatures);
        for (uint32_t i = 0; i < script.mnLangSysCount; ++i) list(script.mpLangSys[i].mFeatures);
    }
    for (uint32_t f = 0; f < gsub.mnFeatureCount; ++f) list(gsub.mpFeatures[f].mLookups);
    for (uint32_t l = 0; l < gsub.mnLookupCount; ++l) {
        for (uint32_t s = 0; s < gsub.mpLookups[l].mnSubtableCount; ++s) {
            const QZText::OTSubtable& sub = gsub.mpLookups[l].mpSubtables[s];
            coverage(sub.mpCoverage);
            list(sub.mSubstitutes);
            for (uint32_t i = 0; i < sub.mnSequenceCount; ++i) list(sub.mpSequences[i]);
            for (uint32_t i = 0; i < sub.mnLigatureSetCount; ++i)
                for (uint32_t k = 0; k < sub.mpLigatureSets[i].mnCount; ++k) {
                    sum += sub.mpLigatureSets[i].mpLigatures[k].mnGlyph;
                    list(sub.mpLigatureSets[i].mpLigatures[k].mComponents);
                }
            // Entries may be null, which the lambda accepts.
            for (const QZText::OTClassDef* c : sub.mpClassDefs) classes(c);
        }
    }
    classes(layout.GetGlyphClasses());
    if (const QZText::OTAttachPoints* points = layout.GetAttachPoints()) {
        coverage(points->mpCoverage);
        for (uint32_t i = 0; i < points->mnCount; ++i) list(points->mpPoints[i]);
    }
    return sum;
}

// Every coverage and class table answers as a scan of its entries from the first would, whether
// the loader found it ordered (searched) or not (scanned), at each entry's edges and around them.
// Returns the tables checked.
int ExpectSearchesMatchScans(const QZText::OTLayout& layout) {
    int checked = 0;
    // Calls edges with a function that adds a glyph and both its neighbours. A range 5-7 gives 4
    // to 8, besides 0 and 65535, which are always tried. Neighbours wrap at 16 bits, so edge 0
    // adds 65535.
    const auto probes = [](auto&& edges) {
        std::set<uint16_t> glyphs{0, 0xFFFF};
        edges([&](uint16_t g) {
            for (int d = -1; d <= 1; ++d) glyphs.insert(static_cast<uint16_t>(g + d));
        });
        return glyphs;
    };
    auto coverage = [&](const QZText::OTCoverage* c) {
        if (!c) return;
        ++checked;
        const auto glyphs = probes([&](auto&& add) {
            for (uint32_t i = 0; i < c->mnCount; ++i) {
                if (c->mnFormat == 1) add(c->mpGlyphs[i]);
                if (c->mnFormat == 2) add(c->mpRanges[i].mnStart), add(c->mpRanges[i].mnEnd);
            }
        });
        for (const uint16_t g : glyphs) {
            int32_t scanned = -1;
            // The scan stops at the first match, so where entries overlap the earlier one decides.
            for (uint32_t i = 0; i < c->mnCount && scanned < 0; ++i) {
                if (c->mnFormat == 1 && c->mpGlyphs[i] == g) scanned = static_cast<int32_t>(i);
                // The index is the range's start value plus the distance into it: a range 20-25
                // with value 4 gives glyph 22 index 6.
                if (c->mnFormat == 2 && g >= c->mpRanges[i].mnStart && g <= c->mpRanges[i].mnEnd)
                    scanned = c->mpRanges[i].mnValue + static_cast<int32_t>(g - c->mpRanges[i].mnStart);
            }
            const int32_t found = c->Find(g);
            // Taken only when both sides found the glyph. If just one did, the comparison below
            // fails as it should.
            if (c->mnFormat == 1 && scanned >= 0 && found >= 0) {
                EXPECT_EQ(c->mpGlyphs[found], g);  // a search may meet another of equal glyphs
            } else {
                EXPECT_EQ(found, scanned) << "glyph " << g << " format " << c->mnFormat;
            }
        }
    };
    auto classes = [&](const QZText::OTClassDef* c) {
        // Format 1 is a plain array of classes with no ranges to search, so it is neither checked
        // nor counted.
        if (!c || c->mnFormat != 2) return;
        ++checked;
        const auto glyphs = probes([&](auto&& add) {
            for (uint32_t i = 0; i < c->mnCount; ++i) add(c->mpRanges[i].mnStart), add(c->mpRanges[i].mnEnd);
        });
        for (const uint16_t g : glyphs) {
            // A glyph in no range has class 0. With ranges 5-9 of class 1 and 8-12 of class 2,
            // glyph 8 gets 1, from the earlier range.
            uint16_t scanned = 0;
            for (uint32_t i = 0; i < c->mnCount; ++i) {
                if (g >= c->mpRanges[i].mnStart && g <= c->mpRanges[i].mnEnd) {
                    scanned = c->mpRanges[i].mnValue;
                    break;
                }
            }
            EXPECT_EQ(c->Find(g), scanned) << "glyph " << g;
        }
    };
    const QZText::OTGsub& gsub = layout.GetGsub();
    for (uint32_t l = 0; l < gsub.mnLookupCount; ++l) {
        for (uint32_t s = 0; s < gsub.mpLookups[l].mnSubtableCount; ++s) {
            coverage(gsub.mpLookups[l].mpSubtables[s].mpCoverage);
            for (const QZText::OTClassDef* c : gsub.mpLookups[l].mpSubtables[s].mpClassDefs) classes(c);
        }
    }
    classes(layout.GetGlyphClasses());
    if (const QZText::OTAttachPoints* points = layout.GetAttachPoints()) coverage(points->mpCoverage);
    return checked;
}

}  // namespace

TEST(OTLayout, ArabicListsEqualFontToolsReading) {
    FaceRef<QZText::OTFFont> face;
    // Set before the face opens; the plain face at the end shows that the tables stay unread
    // without it.
    face->SetOption(QZText::kOptionLoadLayoutTables, 1);
    auto* file = new QZ::IO::FileStream(kOTLayoutDejaVu);
    file->AddRef();
    ASSERT_TRUE(file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0));
    ASSERT_TRUE(face->Open(file, 0));
    // The test's own reference ends here, so nothing after this can lean on it.
    file->Release();
    QZText::OTLayout* layout = face->GetLayoutTables();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->HasScript(QZText::OTTag("arab")));
    EXPECT_FALSE(layout->HasScript(QZText::OTTag("deva")));
    EXPECT_TRUE(layout->HasScript(QZText::OTTag("latn")));
    // A tag that names no real script answers true while "deva" answers false, so a true answer
    // doesn't prove that the font lists the script.
    EXPECT_TRUE(layout->HasScript(QZText::OTTag("zzzz")));
    EXPECT_NE(layout->GetTable(QZText::OTLayout::kGpos).mnLength, 0u);

    const auto reference = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("otlayout_dump.py"), kOTLayoutDejaVu, "arab"});
    ASSERT_EQ(reference.mExitCode, 0);
    const std::string ours = Dump(*layout, QZText::OTTag("arab"));
    // Guards against both texts being nearly empty and agreeing for that reason.
    EXPECT_GT(ours.size(), 10000u);
    EXPECT_GT(ExpectSearchesMatchScans(*layout), 20);
    // A plain comparison keeps a failure from printing two very long texts; the offset of the
    // first difference is shown instead.
    EXPECT_TRUE(ours == reference.mOutput) << "first difference at byte "
                                           << std::mismatch(ours.begin(), ours.end(), reference.mOutput.begin(),
                                                            reference.mOutput.end()).first - ours.begin();

    // Without the option, or from memory, no tables are read.
    FaceRef<QZText::OTFFont> plain;
    const auto bytes = QZTest::ReadFileBytes(kOTLayoutDejaVu);
    ASSERT_TRUE(plain->OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), 0));
    EXPECT_EQ(plain->GetLayoutTables(), nullptr);
}

TEST(OTLayout, MutatedGsubAndGdefLoadCleanly) {
    const auto original = QZTest::ReadFileBytes(kOTLayoutDejaVu);
    ASSERT_GT(original.size(), 1000u);
    // The two tables' places, from the file's directory.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(original[at] << 8 | original[at + 1]); };
    // Numbers in a font file are big-endian, so the high half comes first.
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::vector<std::pair<uint32_t, uint32_t>> tables;
    // The table count is at byte 4, and the 16-byte records start at byte 12, each with its tag
    // first, the offset at 8 and the length at 12. Record 2 starts at 44, with its offset at 52
    // and length at 56.
    for (uint32_t i = 0; i < u16(4); ++i) {
        const uint32_t tag = u32(12 + 16 * i);
        if (tag == QZText::OTTag("GSUB") || tag == QZText::OTTag("GDEF"))
            tables.emplace_back(u32(12 + 16 * i + 8), u32(12 + 16 * i + 12));
    }
    // The loop below picks one of exactly two entries by random() % 2.
    ASSERT_EQ(tables.size(), 2u);

    QZTextTest::CountingAllocator allocator;
    // The fixed seed gives the same files on each run. Adding, removing or reordering a draw
    // changes everything that follows it.
    std::mt19937 random(3338);
    int loaded = 0;
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> bytes = original;
        const int changes = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < changes; ++k) {
            const auto& [offset, length] = tables[random() % 2];
            // Mostly near the headers and lists, where offsets and counts live.
            const uint32_t span = random() % 3 ? std::min<uint32_t>(length, 2048) : length;
            // The remainder is taken first and then made even, so 7 becomes 6 and the write lines
            // up with the tables' 16-bit fields.
            const uint32_t at = offset + (random() % span & ~1u);
            // Values at the edges of the signed and unsigned ranges, plus one random value that is
            // drawn whether or not it gets picked.
            const uint16_t values[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000, static_cast<uint16_t>(random())};
            const uint16_t value = values[random() % 6];
            bytes[at] = static_cast<uint8_t>(value >> 8);
            bytes[at + 1] = static_cast<uint8_t>(value);
        }
        if (round % 10 == 9) {  // a table record that lies about its length
            // Byte 14 of a record is the third byte of its length, so a length of 0x1234 becomes
            // 0xFF34. This hits any table's record, not just the two above.
            bytes[12 + 16 * (random() % u16(4)) + 14] = 0xFF;
        }
        QZTextTest::Stream stream(bytes);
        {
            // The inner scope destroys the layout before the allocator's live count is checked.
            QZText::OTLayout layout(&allocator);
            if (layout.Load(stream.get())) {
                ++loaded;
                WalkAll(layout);
                if (round % 5 == 0) ExpectSearchesMatchScans(layout);  // mutated tables may be out of order
            }
            // A second Load must repeat the outcome of the first, which is false if that one
            // failed.
            EXPECT_EQ(layout.Load(stream.get()), layout.IsLoaded());  // once only
        }
        ASSERT_EQ(allocator.mnLive.load(), 0);
    }
    std::printf("layout mutations: 50 files, %d loaded\n", loaded);
    // If all the damaged files were refused, the walks above would never have run.
    EXPECT_GT(loaded, 0);
}
