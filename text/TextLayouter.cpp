/*
 * Breaks text into lines and appends each finished line to a caller's layout. LayoutText loops
 * over LayoutLine and NewLine until no input is left. A line either continues the paragraph that
 * was already gathered and shaped in mPara, or gathers and shapes the rest of the input again.
 * While FitLine looks for the break, glyphs move from mPara to mLine on demand and get their pen
 * positions there. The line is then cut, aligned and put in visual order, steps that must keep
 * this sequence because the later ones use the positions the earlier ones set.
 */
#include "text/TextLayouter.h"

#include <algorithm>
#include <cmath>

#include "text/BidiLevels.h"
#include "text/CharProperties.h"
#include "text/Font.h"
#include "text/FontServer.h"
#include "text/TextCursor.h"

namespace QZText {

namespace {

// A gather stops near this size. The cut falls on a cluster boundary at or after the limit, so the
// gathered text can be slightly longer.
constexpr uint32_t kMaxGatheredUnits = 0x4000;
// Units a line start may resolve its levels over before they meet the paragraph's.
constexpr uint32_t kResumeWindow = 256;

// Not the same set as TextLayout::IsBlank: this one takes tab, CR and LF but leaves out 160 and
// 0x3000. It decides which units at the end of a line fall back to the paragraph direction.
bool IsTrailingSpace(char16_t unit) { return unit == 32 || unit == 13 || unit == 10 || unit == 9; }
bool IsJoiner(char16_t unit) { return unit == 0x200C || unit == 0x200D; }
bool EndsParagraph(char16_t unit) { return unit == 10 || unit == 0x85 || unit == 0x2028 || unit == 0x2029; }

// One unit with such a script sets mbParaComplex, which makes BuildRuns shape segment by segment
// and lets ReorderLine work. Without one, the whole paragraph is shaped as a single Latin run.
bool IsComplexScript(uint32_t script) {
    switch (script) {
        case 2: case 4: case 6: case 14: case 22: case 24: case 29: case 50: return true;
        default: return false;
    }
}

}  // namespace

// A null allocator selects the default one. The other members are built from mpAllocator, and
// members initialise in declaration order, so it has to be declared ahead of them.
TextLayouter::TextLayouter(ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : GetDefaultAllocator()),
      mSettings(mpAllocator),
      mpStyle(&mSettings.mStyle),
      mItems(CoreAllocatorAdapter<Item>(mpAllocator)),
      mLine(mpAllocator),
      mRuns(CoreAllocatorAdapter<Run>(mpAllocator)),
      mPara(mpAllocator),
      mParaSegmentStart(CoreAllocatorAdapter<uint8_t>(mpAllocator)),
      mWeakState(CoreAllocatorAdapter<uint8_t>(mpAllocator)),
      mWeakClass(CoreAllocatorAdapter<uint8_t>(mpAllocator)),
      mNeutralState(CoreAllocatorAdapter<uint8_t>(mpAllocator)),
      mWeakPending(CoreAllocatorAdapter<uint32_t>(mpAllocator)),
      mNeutralPending(CoreAllocatorAdapter<uint32_t>(mpAllocator)),
      mOwnRecords(CoreAllocatorAdapter<CharRecord>(mpAllocator)),
      mMetricsSlots(CoreAllocatorAdapter<MetricsSlot>(mpAllocator)),
      mKerningSlots(CoreAllocatorAdapter<KerningSlot>(mpAllocator)) {
    mRuns.reserve(4);
}

namespace {

template <typename T>
void MoveTo(ICoreAllocator* allocator, CoreVector<T>& vector) {
    CoreVector<T> moved(vector.begin(), vector.end(), CoreAllocatorAdapter<T>(allocator));
    vector.swap(moved);
}

}  // namespace

TextLayouter::~TextLayouter() = default;

void TextLayouter::SetAllocator(ICoreAllocator* allocator) {
    mpAllocator = allocator ? allocator : GetDefaultAllocator();
    mLine.SetAllocator(mpAllocator);
    mPara.SetAllocator(mpAllocator);
    MoveTo(mpAllocator, mSettings.mFonts);
    MoveTo(mpAllocator, mItems);
    MoveTo(mpAllocator, mRuns);
    MoveTo(mpAllocator, mParaSegmentStart);
    MoveTo(mpAllocator, mWeakState);
    MoveTo(mpAllocator, mWeakClass);
    MoveTo(mpAllocator, mNeutralState);
    MoveTo(mpAllocator, mWeakPending);
    MoveTo(mpAllocator, mNeutralPending);
    MoveTo(mpAllocator, mOwnRecords);
    MoveTo(mpAllocator, mMetricsSlots);
    MoveTo(mpAllocator, mKerningSlots);
}

// Forgets the line, its runs and the gathered paragraph, so the next line has to gather again.
// With `full` it also drops the input items and the positions in them.
void TextLayouter::Reset(bool full) {
    mpStyle = &mSettings.mStyle;
    mLine.Clear();
    mRuns.clear();
    mState = kIdle;
    mbParaValid = false;
    // A cache slot counts only while its stored number equals mnLayout, so raising the number
    // empties both caches without touching a slot.
    if (++mnLayout == 0) {  // wrapped: no slot may pass for this layout's
        mMetricsSlots.clear();
        mKerningSlots.clear();
        mnLayout = 1;
    }
    if (full) {
        mItems.clear();
        mnLineStart = mnNextStart = mnTotalUnits = 0;
        mnConsumed = 0;
    }
}

// One style serves the whole call, so the index is ignored. Callers do not agree on its base:
// ContinueParagraph passes a paragraph index, PlaceGlyphs an index within the line.
const TextStyle& TextLayouter::StyleOf(uint32_t) const { return *mpStyle; }

// Appends to `output` without clearing it and returns its total glyph count, including glyphs that
// were there before. Null text counts as empty and a null output returns 0. A style passed in
// replaces the stored one and stays for later calls.
uint32_t TextLayouter::LayoutText(const char16_t* text, uint32_t length, float left, float top, float right,
                                  float bottom, const TextStyle* style, TextLayout* output, uint32_t flags) {
    if (!output) return 0;
    TextLayout temporary(mpAllocator);
    // mLine is cleared for each line, so a caller that passes it as the output gets its result
    // through a temporary.
    TextLayout* target = output == &mLine ? &temporary : output;
    const uint8_t savedRound = mSettings.mbRoundBaselines;
    mSettings.mbRoundBaselines = 1;
    mLine.Clear();
    Reset(true);
    mfWidth = right - left;
    mfLeft = left;
    mfPenY = 0.0f;
    if (style) mSettings.mStyle = *style;
    mpStyle = &mSettings.mStyle;
    if (!text) length = 0;

    if (length > 0) {
        mItems.push_back({0, 0, length, 0, text});
        mnTotalUnits = length;
        // FinishLine leaves a line unstretched when it ends a paragraph. Justified text without a
        // final line feed therefore gets one extra unit, which GatherText turns into 0x2029: five
        // units of text give a total of six.
        if (mSettings.mStyle.mnHAlign == 3 && text[length - 1] != 10) {
            mItems.push_back({3, length, 1, 0, nullptr});
            mnTotalUnits += 1;
        }
        mState = kMoreInput;
    }
    const int32_t alignment = mSettings.mStyle.mnHAlign;
    const uint32_t firstGlyph = uint32_t(target->mGlyphs.size());
    float total = 0.0f;
    const float yDirection = mSettings.mfYDirection;
    while (mState != kIdle) {
        LayoutLine();
        const float ascent = mLine.mfAscent;
        const float descent = mLine.mfDescent;
        // The height is rounded up and the descent derived from the rounded ascent, so the two
        // differ by exactly the height. Ascent 11.4 and descent -3.2 give height 15, ascent 11 and
        // descent -4.
        const float height = std::ceil(ascent - descent);
        mLine.mfAscent = std::floor(ascent + 0.5f);
        mLine.mfDescent = mLine.mfAscent - height;
        total += height;
        // This is where the next line starts; its FinishLine reads it. The current line was placed
        // with the previous value. `top` is not included, as it is added to all the new glyphs
        // after the loop.
        mfPenY = total * yDirection;
        target->Append(mLine, flags);
        target->mnLineCount += 1;
        NewLine();
    }
    // Vertical alignment of what this call appended.
    const float slack = bottom - top - total;
    // With top 10, bottom 110, 60 units of lines and a y direction of 1, the slack is 40:
    // alignment 1 moves the glyphs by 30 and alignment 2 by 50. Text taller than the box has
    // negative slack and moves the other way.
    float dy = top;
    if (mpStyle->mnVAlign == 1) dy = top + std::floor(slack * 0.5f * yDirection);
    if (mpStyle->mnVAlign == 2) dy = top + std::floor(slack * yDirection);
    target->OffsetGlyphs(0.0f, dy, firstGlyph, uint32_t(target->mGlyphs.size()));
    mSettings.mbRoundBaselines = savedRound;
    mSettings.mStyle.mnHAlign = alignment;  // justification may have turned it off for this call
    if (target != output) {
        output->Append(*target, kLayoutAll);
        output->mnLineCount += target->mnLineCount;
    }
    return uint32_t(output->mGlyphIds.size());
}

// Rebuilds mPara from the units at mnLineStart onwards and resolves their levels. Index 0 of the
// paragraph is then the line start, which is why LayoutLine sets mnParaStart to 0 afterwards.
void TextLayouter::GatherText() {
    mPara.Clear();
    mbParaComplex = false;
    mnLastComplex = 0;
    for (const Item& item : mItems) {
        if (item.mnStart + item.mnLength <= mnLineStart) continue;
        if (mPara.mText.size() >= kMaxGatheredUnits) break;
        const uint32_t offset = mnLineStart > item.mnStart ? mnLineStart - item.mnStart : 0;
        switch (item.mnKind) {
            case 0: {
                uint32_t take = item.mnLength - offset;
                const uint32_t room = kMaxGatheredUnits - uint32_t(mPara.mText.size());
                if (take > room) {
                    // Cut at the first cluster boundary at or after the limit.
                    const TextSegment segment{item.mpText + offset, take};
                    GraphemeCursor cursor;
                    cursor.Init(&segment, &segment + 1, 0, take);
                    cursor.Seek(room);
                    take = cursor.Following();
                }
                for (uint32_t i = 0; i < take; ++i) AppendChar(item.mpText[offset + i], item.mnStyle);
                break;
            }
            // A break item has no text of its own and stands in the paragraph as one separator
            // unit.
            case 2: AppendChar(0x2028, item.mnStyle); break;
            case 3: AppendChar(0x2029, item.mnStyle); break;
            default: break;
        }
    }
    const uint32_t count = uint32_t(mPara.mText.size());
    mbParaValid = true;
    // Set when the size limit stopped the gather before the end of the input. ContinueParagraph
    // then refuses, since the text it would shape against is incomplete, and the next line gathers
    // again.
    mbParaCut = count < mnTotalUnits - mnLineStart;
    mbParaEmbeddings = false;
    // One past the last strong right-to-left unit, or 0 when there is none: a single one at index
    // 7 gives 8. ContinueParagraph compares it with the line start to see whether one is left.
    mnLastStrongRight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t cls = GetBidiClass(mPara.mText[i]);
        mbParaEmbeddings |= cls == kBidiRLE || cls == kBidiRLO || cls == kBidiLRE || cls == kBidiLRO || cls == kBidiPDF;
        if (cls == kBidiR || cls == kBidiAL) mnLastStrongRight = i + 1;
    }
    const uint32_t base = uint32_t(mSettings.mnDirection & 1);
    // No trace is recorded here because ContinueParagraph resumes levels only when there is a
    // strong right-to-left unit and no explicit embedding.
    if (mbParaEmbeddings || mnLastStrongRight == 0) {
        ResolveBidiLevels(base, mPara.mText.data(), mPara.mChars.data(), count);
        return;
    }
    // The trace holds one entry per unit and must stay unchanged until the next gather, since
    // ResumeBidiLevels reads it when a later line starts inside this paragraph.
    mWeakState.resize(count);
    mWeakClass.resize(count);
    mNeutralState.resize(count);
    mWeakPending.resize(count);
    mNeutralPending.resize(count);
    const BidiTrace trace{mWeakState.data(), mWeakPending.data(), mWeakClass.data(), mNeutralState.data(), mNeutralPending.data()};
    TraceBidiLevels(base, mPara.mText.data(), mPara.mChars.data(), count, trace);
}

// Adds one unit and its record, so mText and mChars stay the same length. The level starts as the
// paragraph direction and the font as null; ResolveBidiLevels or TraceBidiLevels and AssignFonts
// run later.
void TextLayouter::AppendChar(char16_t unit, int32_t style) {
    if (unit == 0xFFFC) unit = 0xFFFD;  // only inline objects stand as the object character
    uint32_t script = GetScriptCode(unit);
    uint32_t packed = script | (uint32_t(mSettings.mnDirection & 1) << kRecordLevelShift);
    // Both neighbours of a joiner get a flag. This has to happen before the push, while back() is
    // still the previous unit in both containers.
    if (!mPara.mText.empty()) {
        if (IsJoiner(mPara.mText.back())) packed |= kRecordJoinerBefore;
        if (IsJoiner(unit)) mPara.mChars.back().mnPacked |= kRecordJoinerAfter;
    }
    mPara.mText.push_back(unit);
    mPara.mChars.push_back({style, nullptr, packed});
    if (IsComplexScript(script)) {
        mbParaComplex = true;
        mnLastComplex = uint32_t(mPara.mText.size());
    }
}

// Finds the end of a stretch with one level and one script and stores that script; `start` must be
// below `count`. Inherited, 4, inherited, 4, 2 at one level gives script 4 and end 4. `records` is
// a callable so that ContinueParagraph can copy units as they are asked for, and it is also called
// for the unit that ends the stretch.
template <typename Records>
uint32_t TextLayouter::SegmentEnd(Records&& records, uint32_t start, uint32_t count, uint32_t* script) {
    const uint32_t level = RecordLevel(records(start));
    *script = records(start).mnPacked & kRecordScriptMask;
    uint32_t end = start + 1;
    for (; end < count; ++end) {
        const uint32_t next = records(end).mnPacked & kRecordScriptMask;
        if (RecordLevel(records(end)) != level) break;
        if (next == kScriptInherited || next == *script) continue;
        if (*script == kScriptInherited) {
            *script = next;  // marks at the start take the script that follows
            continue;
        }
        break;
    }
    return end;
}

// Gives the units their fonts in stretches of one style, then shapes the whole paragraph into
// mPara. Fonts come first because shaping works on the records they are stored in.
void TextLayouter::BuildRuns() {
    mPara.mGlyphIds.clear();
    mPara.mGlyphFlags.clear();
    mPara.mGlyphs.clear();
    mPara.mCharToGlyph.clear();
    mPara.mGlyphToChar.clear();
    const uint32_t count = uint32_t(mPara.mText.size());
    for (uint32_t first = 0; first < count;) {
        uint32_t end = first + 1;
        while (end < count && mPara.mChars[end].mnStyle == mPara.mChars[first].mnStyle) ++end;
        AssignFonts(first, end);
        first = end;
    }
    // Shaped without positions: each line places its own glyphs.
    mpShape = &mPara;
    // Marks the units where a shaping segment began. ContinueParagraph may switch from its own
    // shaping to the paragraph's glyphs only at such a unit.
    mParaSegmentStart.assign(count, 0);
    if (!mbParaComplex) {
        ShapeRun(kScriptLatin, 0, count);
    } else {
        const auto records = [this](uint32_t i) -> const CharRecord& { return mPara.mChars[i]; };
        for (uint32_t start = 0; start < count;) {
            uint32_t script = 0;
            const uint32_t end = SegmentEnd(records, start, count, &script);
            mParaSegmentStart[start] = 1;
            ShapeRun(int(script), start, end);
            start = end;
        }
    }
    // Shaping must point at the line again from here on, because PlaceGlyphs does nothing while
    // mpShape is another layout.
    mpShape = &mLine;
}

// Runs of the line (script, level, start, end), split where the level changes.
void TextLayouter::BuildLineRuns(uint32_t breakIndex) {
    mRuns.clear();
    // Without complex scripts the line is one run at level 0, whatever its records hold, and
    // ReorderLine leaves it alone.
    if (!mbComplex) {
        mRuns.push_back({kScriptLatin, 0, 0, breakIndex});
        return;
    }
    for (uint32_t start = 0; start < breakIndex;) {
        const uint32_t level = RecordLevel(mLine.mChars[start]);
        uint32_t end = start + 1;
        while (end < breakIndex && RecordLevel(mLine.mChars[end]) == level) ++end;
        // Runs split on level alone, so one can cover several scripts; it carries the script of
        // its last unit.
        mRuns.push_back({int32_t(mLine.mChars[end - 1].mnPacked & kRecordScriptMask), level, start, end});
        start = end;
    }
}

// Appends units up to `end`, starting after those the line already has, so asking again for a
// smaller end does nothing. The first mnOwnRecords units take the levels resolved for this line
// start, the others the paragraph's records.
void TextLayouter::CopyLineUnits(uint32_t end) {
    end = std::min(end, mnLineUnits);
    for (uint32_t i = uint32_t(mLine.mText.size()); i < end; ++i) {
        CharRecord record = i < mnOwnRecords ? mOwnRecords[i] : mPara.mChars[mnParaStart + i];
        if (i == 0) record.mnPacked &= ~kRecordJoinerBefore;  // nothing comes before the line here
        mLine.mText.push_back(mpLineText[i]);
        mLine.mChars.push_back(record);
    }
}

// Tries to start the line inside the gathered paragraph, which saves a new gather and shaping.
// False means the result could differ from laying out the rest alone, and LayoutLine then starts
// over. The refusals all come before the first copy into mLine, so the line is still empty at that
// point.
bool TextLayouter::ContinueParagraph() {
    const uint32_t start = mnParaStart;
    const uint32_t count = uint32_t(mPara.mText.size());
    if (!mbParaValid || mbParaCut || mbParaEmbeddings || start >= count) return false;
    // The complex-script flag, the levels and the first unit's face as the rest alone gives them.
    if ((mnLastComplex > start) != mbParaComplex) return false;
    mnOwnRecords = 0;
    if (mnLastStrongRight > 0) {
        if (mnLastStrongRight <= start) return false;
        mOwnRecords.resize(kResumeWindow);
        const BidiTrace trace{mWeakState.data(), mWeakPending.data(), mWeakClass.data(), mNeutralState.data(), mNeutralPending.data()};
        // Resolves levels as if the text began at `start`, until they agree with the paragraph's.
        // The result is the number of leading units that need their own records; a negative one
        // makes the line gather again.
        const int32_t own = ResumeBidiLevels(uint32_t(mSettings.mnDirection & 1), mPara.mText.data(), mPara.mChars.data(),
                                             trace, start, count, mOwnRecords.data(), kResumeWindow);
        if (own < 0) return false;
        mnOwnRecords = uint32_t(own);
    }
    const TextStyle& style = StyleOf(start);
    // AssignFonts lets a unit keep the face of the unit before it, and a line start has none
    // before it. If the server would now pick another face than the one recorded, the paragraph's
    // glyphs cannot be reused. Masked text has one face throughout, and the font list is searched
    // for each unit separately, so neither needs this test.
    if (mSettings.mbUseFontServer && mpServer && style.mnMask != 1) {
        const CharRecord& record = mPara.mChars[start];
        Font* face = mpServer->FindFont(&style, nullptr, 0, mPara.mText[start], int(record.mnPacked & kRecordScriptMask), true);
        if (face) face->Release();  // the server keeps the face
        if (face != record.mpFont) return false;
    }
    mpLineText = mPara.mText.data() + start;
    mnLineUnits = count - start;
    // Shape again what begins differently at the line start: up to the first of the paragraph's
    // segments at or after the own records (every unit, without complex scripts).
    if (!mbParaComplex) {
        CopyLineUnits(mnOwnRecords);
        ShapeRun(kScriptLatin, 0, mnOwnRecords);
        return true;
    }
    // Copies units into the line as SegmentEnd asks for them. The returned reference holds only
    // until the next call, which may grow mChars.
    const auto records = [this](uint32_t i) -> const CharRecord& {
        CopyLineUnits(i + 1);
        return mLine.mChars[i];
    };
    // With 3 own records and paragraph segments starting at line units 0 and 5, a first segment
    // that ends at 5 stops the loop. One that ends at 4 would not, as no paragraph segment starts
    // there.
    for (uint32_t first = 0; first < mnLineUnits && (first < mnOwnRecords || !mParaSegmentStart[start + first]);) {
        uint32_t script = 0;
        const uint32_t end = SegmentEnd(records, first, mnLineUnits, &script);
        ShapeRun(int(script), first, end);
        first = end;
    }
    return true;
}

// Makes sure unit `index` has its glyphs in the line, copying them from the paragraph and placing
// them after those already there. Whole clusters are copied, so a cluster is not split between two
// calls.
void TextLayouter::ExtendLine(uint32_t index) {
    // The map's size tells how far the glyphs have come. mText cannot, because SegmentEnd may have
    // copied a unit beyond the last shaped one.
    const uint32_t from = uint32_t(mLine.mCharToGlyph.size());
    if (from > index || from >= mnLineUnits) return;
    const uint32_t start = mnParaStart;
    const uint32_t paraGlyphs = uint32_t(mPara.mGlyphIds.size());
    // A unit starts a cluster when its glyph maps back to it. If units 7 and 8 share a glyph that
    // maps to 7, only 7 is a start.
    const auto clusterStart = [&](uint32_t unit) {
        const uint32_t glyph = mPara.mCharToGlyph[start + unit];
        return glyph < paraGlyphs && mPara.mGlyphToChar[glyph] == start + unit;
    };
    uint32_t to = std::min(index + 1, mnLineUnits);
    while (to < mnLineUnits && !clusterStart(to)) ++to;
    CopyLineUnits(to);
    const uint32_t first = mPara.mCharToGlyph[start + from];
    const uint32_t end = to < mnLineUnits ? mPara.mCharToGlyph[start + to] : paraGlyphs;
    const uint32_t base = uint32_t(mLine.mGlyphIds.size());
    // Paragraph glyph numbers become line glyph numbers: with 4 glyphs in the line and `first` 30,
    // paragraph glyph 32 becomes 6.
    for (uint32_t i = from; i < to; ++i) mLine.mCharToGlyph.push_back(base + mPara.mCharToGlyph[start + i] - first);
    for (uint32_t g = first; g < end; ++g) {
        mLine.mGlyphIds.push_back(mPara.mGlyphIds[g]);
        mLine.mGlyphFlags.push_back(mPara.mGlyphFlags[g]);
        mLine.mGlyphs.push_back({mPara.mGlyphs[g].mpFont, 0, 0, 0, 0, 0, 0, 0});
        mLine.mGlyphToChar.push_back(mPara.mGlyphToChar[g] - start);
    }
    PlaceGlyphs(base, uint32_t(mLine.mGlyphIds.size()));
}

// Sets the face of the units [first, end), which must share one style. Without a font server
// available the records keep their null face.
void TextLayouter::AssignFonts(uint32_t first, uint32_t end) {
    const TextStyle& style = StyleOf(first);
    if (mSettings.mbUseFontServer) {
        if (!mpServer) mpServer = GetFontServer(true);
        if (!mpServer) return;
        // Masked text takes a single face, the one found for the mask character. If that face has
        // no glyph for it, '*' replaces the mask character, and the replacement stays in the
        // member afterwards.
        if (style.mnMask == 1) {
            Font* face = mpServer->FindFont(&style, nullptr, 0, mnMaskChar, kScriptAny, true);
            if (face) {
                uint16_t glyph = 0;
                if (face->CharsToGlyphs(&mnMaskChar, 1, &glyph, false, 2, false) == 0) mnMaskChar = '*';
                face->Release();  // the server keeps the face
            }
            for (uint32_t i = first; i < end; ++i) mPara.mChars[i].mpFont = face;
            return;
        }
        Font* previous = nullptr;
        for (uint32_t i = first; i < end; ++i) {
            const char16_t c = mPara.mText[i];
            const int script = int(mPara.mChars[i].mnPacked & kRecordScriptMask);
            // Staying with the previous face while it has the glyph avoids a server lookup and
            // keeps neighbouring units in one font. This makes the choice depend on what comes
            // before, which ContinueParagraph has to check.
            if (previous && previous->HasGlyphForChar(c, script)) {
                mPara.mChars[i].mpFont = previous;
                continue;
            }
            Font* face = mpServer->FindFont(&style, nullptr, 0, c, script, true);
            if (face) face->Release();  // the server keeps the face
            mPara.mChars[i].mpFont = face;
            previous = face;
        }
        return;
    }
    const CoreVector<Font*>& fonts = mSettings.mFonts;
    for (uint32_t i = first; i < end; ++i) {
        const char16_t c = mPara.mText[i];
        Font* face = fonts.empty() ? nullptr : fonts[0];
        // Units below 128 take the first font without a check. Others take the first font in the
        // list that has the glyph, or the first font when none does.
        if (c >= 128 && fonts.size() > 1) {
            const int script = int(mPara.mChars[i].mnPacked & kRecordScriptMask);
            for (Font* candidate : fonts) {
                if (candidate && candidate->HasGlyphForChar(c, script)) {
                    face = candidate;
                    break;
                }
            }
        }
        mPara.mChars[i].mpFont = face;
    }
}

// Turns glyph ids into pen positions and boxes, continuing from mfPenX. Glyphs must therefore
// arrive in line order and be placed once. Boxes are relative to a baseline at 0 until FinishLine
// moves them.
void TextLayouter::PlaceGlyphs(uint32_t first, uint32_t end) {
    if (mpShape != &mLine) return;  // the paragraph's glyphs are placed line by line
    const float yDirection = mSettings.mfYDirection;
    for (uint32_t g = first; g < end; ++g) {
        GlyphRecord& record = mLine.mGlyphs[g];
        const uint32_t flags = mLine.mGlyphFlags[g];
        const uint16_t id = mLine.mGlyphIds[g];
        const bool inlineObject = (flags & kGlyphInline) != 0;
        Font* face = inlineObject ? nullptr : record.mpFont;
        // Kerning with the glyph before in the line, whichever cluster it belongs to.
        if (g > 0 && face && mLine.mGlyphs[g - 1].mpFont == face && !(mLine.mGlyphFlags[g - 1] & kGlyphInline)) {
            float dx = 0.0f;
            if (KerningOf(face, mLine.mGlyphIds[g - 1], id, (flags >> 14) & 1, &dx)) mfPenX += dx;
        }
        GlyphMetrics metrics;
        if (face && id != kGlyphNone) GlyphMetricsOf(face, id, &metrics);
        record.mfX = mfPenX;
        record.mfY = 0.0f;
        record.mfLeft = mfPenX + metrics.mfLeft;
        // With a y direction of 1, a glyph top of 9 and a height of 12 give a box from -9 to 3, so
        // y grows downwards.
        record.mfTop = -metrics.mfTop * yDirection;
        record.mfRight = mfPenX + metrics.mfLeft + metrics.mfWidth;
        record.mfBottom = -(metrics.mfTop - metrics.mfHeight) * yDirection;
        record.mfAdvance = metrics.mfAdvance;
        float step = metrics.mfAdvance;
        // Bits 5-7 hold the glyph's index in its cluster, so a low byte under 32 means the first
        // glyph: a cluster of three gets the spacing once. It moves the pen but is not part of
        // mfAdvance, so WidthAt does not count it after the last glyph.
        if ((flags & 0xFF) < 32) step += StyleOf(g < mLine.mGlyphToChar.size() ? mLine.mGlyphToChar[g] : 0).mfLetterSpacing;
        // The pen does not fall behind its furthest point. From 50, kerning of -2 puts a glyph
        // without advance at 48, and the pen returns to 50.
        mfPenX = std::max(mfPenX + step, mfMaxPenX);
        mfMaxPenX = mfPenX;
    }
}

namespace {

// Multiplies the mixed key and keeps the top `bits` bits, so the result is below 1 << bits, the
// size of the table. `bits` must be between 1 and 32, since a shift by 32 is undefined.
uint32_t SlotOf(const void* face, uint32_t key, uint32_t bits) {
    const auto mixed = uint32_t(reinterpret_cast<uintptr_t>(face) >> 4) ^ key;
    return (mixed * 0x9E3779B1u) >> (32 - bits);
}

constexpr uint32_t kMetricsSlotBits = 8;
constexpr uint32_t kKerningSlotBits = 10;

}  // namespace

// Each key has one possible slot, and the whole key is compared. Two keys that meet in a slot
// replace each other and cost another question to the face, but do not get each other's metrics.
void TextLayouter::GlyphMetricsOf(Font* face, uint16_t glyph, GlyphMetrics* metrics) {
    if (mMetricsSlots.empty()) mMetricsSlots.resize(size_t{1} << kMetricsSlotBits);
    MetricsSlot& slot = mMetricsSlots[SlotOf(face, glyph, kMetricsSlotBits)];
    if (slot.mnLayout != mnLayout || slot.mpFace != face || slot.mnGlyph != glyph) {
        GlyphMetrics asked = *metrics;
        face->GetGlyphMetrics(glyph, &asked);
        slot = MetricsSlot{face, mnLayout, glyph, asked};
    }
    *metrics = slot.mMetrics;
}

// A pair without kerning is cached as well, so it is not asked for again in this layout. The
// direction is part of the key, and only the first of the two kerning values is kept.
bool TextLayouter::KerningOf(Font* face, uint16_t first, uint16_t second, uint32_t reversed, float* dx) {
    if (mKerningSlots.empty()) mKerningSlots.resize(size_t{1} << kKerningSlotBits);
    const uint32_t pair = uint32_t{first} << 16 | second;
    KerningSlot& slot = mKerningSlots[SlotOf(face, pair ^ reversed << 31, kKerningSlotBits)];
    if (slot.mnLayout != mnLayout || slot.mpFace != face || slot.mnPair != pair || slot.mnReversed != reversed) {
        float kerning[2] = {0.0f, 0.0f};
        const bool found = face->GetKerning(first, second, kerning, reversed);
        slot = KerningSlot{face, mnLayout, pair, reversed, found, kerning[0]};
    }
    *dx = slot.mfDx;
    return slot.mbFound;
}

// Width of the units before `index`, blanks included, measured to the pen end of the glyph in
// front of it. It extends the line first, so asking for a far unit copies and places the glyphs up
// to there.
float TextLayouter::WidthAt(uint32_t index) {
    ExtendLine(index);
    const uint32_t glyph = mLine.GlyphOfUnit(index);
    if (glyph == 0) return 0.0f;
    const GlyphRecord& before = mLine.mGlyphs[glyph - 1];
    return before.mfX + before.mfAdvance;
}

// The last cluster boundary after `from` whose width fits; `overflow` when none does.
uint32_t TextLayouter::FitClusters(uint32_t from, uint32_t overflow, float width) {
    const uint32_t count = mnLineUnits;
    const TextSegment segment{mpLineText, count};
    GraphemeCursor cursor;
    cursor.Init(&segment, &segment + 1, 0, count);
    cursor.Seek(from);
    // With a width of 50 and clusters that end at 18, 36 and 54, the result is the boundary at 36.
    // The search stops at the first one too wide.
    uint32_t best = from;
    while (!cursor.AtEnd()) {
        const uint32_t boundary = cursor.Next();
        if (WidthAt(boundary) > width) break;
        best = boundary;
    }
    // Not one cluster fits: the line ends at the overflowing break.
    return best == from ? overflow : best;
}

// Chooses where the line ends by walking the break opportunities and remembering the last one that
// fits. Wrap mode 1 acts as 4.
void TextLayouter::FitLine() {
    const uint32_t count = mnLineUnits;
    const TextStyle& style = *mpStyle;
    int32_t mode = style.mnWrapMode == 1 ? 4 : style.mnWrapMode;
    const TextSegment segment{mpLineText, count};
    LineBreakCursor cursor;
    cursor.mbKoreanAlphabetic = style.mnHAlign != 3;
    cursor.Init(&segment, &segment + 1, 0, count);
    uint32_t fitted = 0;
    uint32_t breakIndex = count;
    while (true) {
        const uint32_t position = cursor.Next(14);
        const bool mandatory = cursor.mnLastBreakKind == kBreakMandatory;
        // Mode 0 ignores the width, so its lines end at mandatory breaks or at the end of the
        // text.
        if (mode == 0 || WidthAt(position) <= mfWidth) {
            fitted = position;
            if (mandatory || cursor.AtEnd()) {
                breakIndex = position;
                break;
            }
            continue;
        }
        // The break overflows.
        if (mode == 3) {
            // Mode 3 takes the first break that overflows, so the line may be wider than mfWidth.
            breakIndex = position;
        } else if (mode == 2) {
            // Mode 2 fills the line with clusters from the word that overflows, even when whole
            // words already fit before it.
            breakIndex = FitClusters(fitted, position, mfWidth);
        } else if (fitted > 0) {
            // The remaining modes go back to the last break that fits and move the whole
            // overflowing word to the next line.
            breakIndex = fitted;
        } else if (mode == 4) {
            breakIndex = FitClusters(0, position, mfWidth);
        } else {
            // Other modes take no part of a word that fits nowhere, but every line takes a cluster.
            GraphemeCursor clusters;
            clusters.Init(&segment, &segment + 1, 0, count);
            breakIndex = clusters.Next();
        }
        break;
    }
    // A line has to take at least one unit, or mnLineStart would not move and the loop in
    // LayoutText would not end.
    if (breakIndex == 0) breakIndex = std::min<uint32_t>(1, count);
    mLine.mnCharCount = breakIndex;
    // In mode 0 this is the first call that copies paragraph glyphs up to the break. LayoutLine
    // needs the units and glyphs in place before it builds runs, trims and cuts.
    mLine.mfLogicalWidth = WidthAt(breakIndex);
}

// Builds one complete line in mLine and leaves the state at kLineComplete; NewLine must follow
// before the next one.
void TextLayouter::LayoutLine() {
    if (mState == kMoreInput && mnLineStart < mnTotalUnits) {
        mfPenX = mfMaxPenX = 0.0f;
        mLine.Clear();
        if (!ContinueParagraph()) {
            GatherText();
            BuildRuns();
            mnParaStart = 0;
            mnOwnRecords = 0;
            // Gathering may have moved the paragraph's text to new storage, so the pointer is
            // taken again.
            mpLineText = mPara.mText.data();
            mnLineUnits = uint32_t(mPara.mText.size());
        }
        mbComplex = mbParaComplex;
        FitLine();
        BuildLineRuns(mLine.mnCharCount);
    }
    const uint32_t breakIndex = mLine.mnCharCount;
    // Trailing blanks count in the logical width only.
    uint32_t trimmed = breakIndex;
    while (trimmed > 0 && TextLayout::IsBlank(mLine.mText[trimmed - 1])) --trimmed;
    mLine.mnTrimmedCount = trimmed;
    const uint32_t lastKept = mLine.GlyphOfUnit(trimmed);
    // Runs from the first glyph to the pen end of the last one kept, and is 0 for a line of
    // blanks. It is measured while the glyphs are still in logical order and unaligned.
    mLine.mfInkWidth = lastKept > 0 ? TextLayout::GlyphEnd(mLine.mGlyphs[lastKept - 1]) - mLine.mGlyphs[0].mfX : 0.0f;

    // Cut the line at its break.
    const uint32_t glyphEnd = mLine.GlyphOfUnit(breakIndex);
    mLine.mText.resize(breakIndex);
    mLine.mChars.resize(breakIndex);
    if (mLine.mCharToGlyph.size() > breakIndex) mLine.mCharToGlyph.resize(breakIndex);
    mLine.mGlyphIds.resize(glyphEnd);
    mLine.mGlyphFlags.resize(glyphEnd);
    mLine.mGlyphs.resize(glyphEnd);
    if (mLine.mGlyphToChar.size() > glyphEnd) mLine.mGlyphToChar.resize(glyphEnd);
    for (size_t r = 0; r < mRuns.size(); ++r) {
        if (mRuns[r].mnEnd >= breakIndex) {
            mRuns[r].mnEnd = breakIndex;
            mRuns.resize(r + 1);
            break;
        }
    }
    while (!mRuns.empty() && mRuns.back().mnStart >= mRuns.back().mnEnd && mRuns.size() > 1) mRuns.pop_back();

    // mnNextStart counts in the whole input, mnParaStart in the gathered text, and both must keep
    // naming the same unit. After a gather at 300, lines of 40 and 35 units leave them at 375 and
    // 75.
    mnNextStart = mnLineStart + breakIndex;
    mnParaStart += breakIndex;
    mnConsumed += breakIndex;
    // The blanks need their own run before ReorderLine sorts the runs. FinishLine comes before
    // reordering because Justify shifts the glyphs that follow a gap, which requires logical
    // order.
    AddTrailingWhitespaceRun();
    FinishLine();
    ReorderLine();
    mState = kLineComplete;
}

// Gives blanks at the end of the line the paragraph's direction, so that they land at its visual
// end and not inside a run of the opposite direction.
void TextLayouter::AddTrailingWhitespaceRun() {
    if (mRuns.empty()) return;
    const uint32_t direction = uint32_t(mSettings.mnDirection & 1);
    Run& last = mRuns.back();
    if ((last.mnLevel & 1) == direction) return;
    uint32_t start = last.mnEnd;
    while (start > last.mnStart && IsTrailingSpace(mLine.mText[start - 1])) --start;
    if (start == last.mnEnd) return;
    const Run blanks{-1, direction, start, last.mnEnd};
    // In a left-to-right paragraph, a last run at level 1 over units 10 to 20 with two blanks
    // becomes 10 to 18, plus a blank run at level 0 over 18 to 20. A run of nothing but blanks is
    // replaced, which avoids an empty one.
    if (start == last.mnStart) {
        last = blanks;
    } else {
        // Shortened before the push, because push_back may move the runs and leave `last`
        // dangling.
        last.mnEnd = start;
        mRuns.push_back(blanks);
    }
}

// Finds the line's ascent and descent, then moves its glyphs to their aligned place. The measuring
// comes first, as it needs boxes still relative to the baseline.
void TextLayouter::FinishLine() {
    const float yDirection = mSettings.mfYDirection;
    float ascent = 0.0f, descent = 0.0f;
    bool any = false;
    // A face's metrics, asked once for each run of its glyphs.
    Font* metricsFace = nullptr;
    FontMetrics metrics;
    bool hasMetrics = false;
    for (size_t g = 0; g < mLine.mGlyphs.size(); ++g) {
        const GlyphRecord& glyph = mLine.mGlyphs[g];
        // Turns the box back into heights above the baseline: with a y direction of 1, an mfTop of
        // -9 gives 9.
        float top = -glyph.mfTop * yDirection;
        float bottom = -glyph.mfBottom * yDirection;
        if (!(mLine.mGlyphFlags[g] & kGlyphInline) && glyph.mpFont) {
            if (glyph.mpFont != metricsFace) {
                metricsFace = glyph.mpFont;
                hasMetrics = metricsFace->GetMetrics(&metrics);
            }
            if (hasMetrics) {
                top = std::max(top, metrics.mfAscent);
                bottom = std::min(bottom, metrics.mfDescent);
            }
        }
        // The first glyph sets both values, so the initial zeros do not take part in the
        // comparison. A line without glyphs keeps them.
        ascent = any ? std::max(ascent, top) : top;
        descent = any ? std::min(descent, bottom) : bottom;
        any = true;
    }
    mLine.mfAscent = ascent;
    mLine.mfDescent = std::min(descent, 0.0f);

    const bool rightToLeft = (mSettings.mnDirection & 1) != 0;
    const float spare = mfWidth - mLine.mfLogicalWidth;
    float x = mfLeft;
    bool justify = false;
    // Alignments 0 and 4 follow the text direction, 2 is the opposite side and 1 the centre. With
    // width 200 and a line of 150, centring adds 25 and a right-to-left line start adds 50. An
    // overflowing line has negative spare.
    switch (mSettings.mStyle.mnHAlign) {
        case 0:
        case 4: if (rightToLeft) x += spare; break;
        case 1: x += std::floor(spare * 0.5f); break;
        case 2: if (!rightToLeft) x += spare; break;
        case 3:
            if (mLine.mText.empty() || !EndsParagraph(mLine.mText.back())) {
                justify = true;
            } else {
                mSettings.mStyle.mnHAlign = 0;  // the rest of the call is placed as line start
                if (rightToLeft) x += spare;
            }
            break;
        default: break;
    }
    // With a y direction of 1, a pen at 15 and an ascent of 11.4 put the baseline at 26, matching
    // the ascent that LayoutText rounds for the same line.
    const float y = mSettings.mbRoundBaselines ? mfPenY + std::floor((ascent + 0.5f) * yDirection) : mfPenY;
    mLine.OffsetGlyphs(x, y, 0, uint32_t(mLine.mGlyphs.size()));
    if (justify) Justify();
}

// Spreads the space left beside the ink width over the gaps. Trailing blanks are not gaps, and a
// line without gaps stays as it is.
void TextLayouter::Justify() {
    const uint32_t trimmed = std::min<uint32_t>(mLine.mnTrimmedCount, uint32_t(mLine.mText.size()));
    uint32_t gaps = 0;
    const auto isGap = [this](uint32_t i) {
        const char16_t unit = mLine.mText[i];
        // A zero width space counts as a gap after a character of the Thai block, where words are
        // written without blanks.
        return TextLayout::IsBlank(unit) || (unit == 0x200B && i > 0 && mLine.mText[i - 1] >= 0x0E00 && mLine.mText[i - 1] <= 0x0E7F);
    };
    for (uint32_t i = 0; i < trimmed; ++i) gaps += isGap(i);
    if (gaps == 0) return;
    // With width 200, ink width 170 and 3 gaps, each gap gets 10. Every gap shifts all the glyphs
    // after it, so those behind the third move by 30 in total.
    const float share = (mfWidth - mLine.mfInkWidth) / float(gaps);
    for (uint32_t i = 0; i < trimmed; ++i) {
        if (!isGap(i)) continue;
        mLine.OffsetGlyphs(share, 0.0f, mLine.GlyphOfUnit(i + 1), uint32_t(mLine.mGlyphs.size()));
    }
}

// Puts the runs in visual order and mirrors those with an odd level. Only x values change; glyphs,
// units and maps stay in logical order.
void TextLayouter::ReorderLine() {
    if (!mbComplex || mRuns.empty() || mLine.mGlyphs.empty()) return;
    uint32_t highest = 0, lowestOdd = 0xFF;
    for (const Run& run : mRuns) {
        highest = std::max(highest, run.mnLevel);
        if (run.mnLevel & 1) lowestOdd = std::min(lowestOdd, run.mnLevel);
    }
    if (lowestOdd == 0xFF) return;
    // Rule L2 over the runs.
    CoreVector<uint32_t> order{CoreAllocatorAdapter<uint32_t>(mpAllocator)};
    for (uint32_t r = 0; r < mRuns.size(); ++r) order.push_back(r);
    // Runs at levels 0, 1 and 2 show the effect: level 2 reverses the third alone, level 1
    // reverses the last two, and the order becomes first, third, second.
    for (uint32_t level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t r = 0; r < order.size();) {
            if (mRuns[order[r]].mnLevel < level) {
                ++r;
                continue;
            }
            size_t end = r;
            while (end < order.size() && mRuns[order[end]].mnLevel >= level) ++end;
            std::reverse(order.begin() + ptrdiff_t(r), order.begin() + ptrdiff_t(end));
            r = end;
        }
    }
    // Glyphs were placed from left to right in logical order, so the first one marks the left
    // edge. It is read before anything moves.
    float pen = mLine.mGlyphs[0].mfX;
    for (uint32_t r : order) {
        const Run& run = mRuns[r];
        const uint32_t first = mLine.GlyphOfUnit(run.mnStart), last = mLine.GlyphOfUnit(run.mnEnd);
        if (first >= last) continue;
        const float start = mLine.mGlyphs[first].mfX;
        float end = start;
        for (uint32_t g = first; g < last; ++g) end = std::max(end, mLine.mGlyphs[g].mfX + mLine.mGlyphs[g].mfAdvance);
        const float shift = pen - start;
        for (uint32_t g = first; g < last; ++g) {
            GlyphRecord& glyph = mLine.mGlyphs[g];
            float dx = shift;
            if (run.mnLevel & 1) {
                // Reflects the glyph within its run and makes its advance negative, so its origin
                // is now its right edge. In a run from 0 to 30 with no shift, a glyph at 0 with
                // advance 10 gets x 30 and advance -10, and its box moves by 20.
                const float mirrored = start + end - glyph.mfX;
                const float move = mirrored - glyph.mfX;
                glyph.mfX = mirrored + shift;
                glyph.mfLeft += move - glyph.mfAdvance + shift;
                glyph.mfRight += move - glyph.mfAdvance + shift;
                glyph.mfAdvance = -glyph.mfAdvance;
                continue;
            }
            glyph.mfX += dx;
            glyph.mfLeft += dx;
            glyph.mfRight += dx;
        }
        pen += end - start;
    }
}

// Moves on to the units after the break and goes idle when none are left. It clears mLine, so the
// line must have been appended by then, but keeps mPara for ContinueParagraph.
void TextLayouter::NewLine() {
    mnLineStart = mnNextStart;
    mState = mnLineStart >= mnTotalUnits ? kIdle : kMoreInput;
    mfPenX = mfMaxPenX = 0.0f;
    mRuns.clear();
    mLine.Clear();
}

}  // namespace QZText
