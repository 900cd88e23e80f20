/*
 * Moves over segmented UTF-16 text and stops at cluster or line-break boundaries. TextCursor keeps
 * segment, pointer and position in step; the derived cursors read the unit at the position, call
 * Step and compare neighbouring units until a boundary lies between them. FollowingWith drives
 * either kind of scan through the virtual NextWith. Init has to come first, and the segments and
 * their text must outlive the cursor's use, as just pointers to them are kept.
 */
#include "text/TextCursor.h"

#include "text/CharProperties.h"

namespace QZText {

namespace {

// Pair table actions.
enum : uint8_t { kDirect, kIndirect, kCombiningIndirect, kCombiningProhibited, kProhibited, kExplicit, kDirect6 };

// [class before, OP..JT][class after, OP..SA].
constexpr uint8_t kPairTable[26][27] = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4},
    {0, 4, 1, 1, 4, 4, 4, 4, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {4, 4, 1, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 2, 4, 1, 1, 1, 1, 1, 1},
    {1, 4, 1, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 2, 4, 1, 1, 1, 1, 1, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 1},
    {1, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 4, 2, 4, 1, 1, 1, 1, 1, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {1, 4, 1, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 2, 4, 1, 1, 1, 1, 1, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, 4, 4, 2, 4, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 0, 1},
    {1, 4, 1, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 2, 4, 1, 1, 1, 1, 1, 1},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 1, 1, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 1, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 1, 1, 1, 1, 0, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 1, 1, 0},
    {0, 4, 1, 1, 1, 4, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 4, 2, 4, 0, 0, 0, 0, 1, 0},
};

bool IsJoiner(char16_t unit) { return unit == 0x200C || unit == 0x200D; }

// Control, format and separator characters stand alone (the joiners excepted).
bool IsControl(char16_t unit) {
    if (unit == 0x000A || unit == 0x000D) return true;
    const uint8_t category = GetCharCategory(unit);
    return (category == kCatCc || category == kCatCf || category == kCatZl || category == kCatZp) && !IsJoiner(unit);
}

// Marks stay with the character before them, except three the engine leaves unattached.
bool IsAttachedMark(char16_t unit) {
    // Attachment rests on the general category alone, so a mark at the very start of the text
    // simply begins a cluster of its own.
    const uint8_t category = GetCharCategory(unit);
    return (category == kCatMn || category == kCatMe || category == kCatMc) && unit != 0x034F && unit != 0x094D &&
           unit != 0x0E3A;
}

// Says whether two neighbouring Hangul units share a syllable. A leading consonant takes anything
// Hangul but a trailing one, a vowel or LV syllable takes a vowel or trailing consonant, and the
// remaining kinds take just a trailing consonant. L, V, T in a row therefore stay one cluster,
// while T followed by L splits.
bool HangulJoins(uint8_t before, uint8_t after) {
    if (before == kHangulNone || after == kHangulNone) return false;
    switch (before) {
        case kHangulL: return after != kHangulT;
        case kHangulV:
        case kHangulLV: return after == kHangulV || after == kHangulT;
        default: return after == kHangulT;
    }
}

}  // namespace

void TextCursor::Init(const TextSegment* first, const TextSegment* end, uint32_t startOffset, uint32_t endOffset) {
    mpFirst = first;
    mpEnd = end;
    mnStartOffset = startOffset;
    // An end before the start becomes an empty range; otherwise the unsigned difference in AtEnd
    // would wrap to a huge length.
    mnEndOffset = endOffset < startOffset ? startOffset : endOffset;
    Seek(0);
}

// The end is defined by the position, which is set to the full range length even when the segments
// run out earlier. AtEnd then holds, and Current returns 0xFFFF without touching the pointer,
// which may be null or one past the last unit.
void TextCursor::PutAtEnd() {
    mpSegment = mpEnd == mpFirst ? mpFirst : mpEnd - 1;
    mpCurrent = mpSegment == mpEnd ? nullptr : mpSegment->mpText + mpSegment->mnLength;
    mnPosition = mnEndOffset - mnStartOffset;
}

void TextCursor::Seek(uint32_t index) {
    // Summed in 64 bits so that a large index cannot wrap back into the text. With segments of 3,
    // 0 and 5 units, start offset 2 and index 2, the remainder 4 drops to 1, passes the empty
    // segment and lands on the second unit of the third.
    uint64_t remaining = uint64_t(mnStartOffset) + index;
    if (remaining >= mnEndOffset) return PutAtEnd();
    for (const TextSegment* segment = mpFirst; segment != mpEnd; ++segment) {
        if (remaining < segment->mnLength) {
            mpSegment = segment;
            mpCurrent = segment->mpText + remaining;
            mnPosition = index;
            return;
        }
        remaining -= segment->mnLength;
    }
    PutAtEnd();
}

void TextCursor::Step() {
    if (AtEnd()) return;
    ++mpCurrent;
    ++mnPosition;
    if (AtEnd()) return PutAtEnd();
    if (mpCurrent != mpSegment->mpText + mpSegment->mnLength) return;
    // Until the end is reached the pointer must rest on a readable unit, so a finished segment is
    // left at once and empty ones are skipped.
    for (const TextSegment* segment = mpSegment + 1; segment != mpEnd; ++segment) {
        if (segment->mnLength != 0) {
            mpSegment = segment;
            mpCurrent = segment->mpText;
            return;
        }
    }
    PutAtEnd();
}

// Whether a boundary falls at some place depends on the units before it, so the scan restarts at 0
// and its cost grows with the position. If boundaries lie at 1, 3 and 4, position 2 gives 3. The
// flags are passed by value and stay the same in each round, although LineBreakCursor::Next
// overwrites mnLastBreakKind on the way.
uint32_t GraphemeCursor::FollowingWith(uint8_t flags) {
    const uint32_t target = mnPosition;
    Seek(0);
    uint32_t position = 0;
    while (!AtEnd()) {
        position = NextWith(flags);
        if (position >= target) break;
    }
    Seek(position);
    return position;
}

uint32_t GraphemeCursor::Following() { return FollowingWith(0); }

uint32_t GraphemeCursor::Next() { return NextWith(0); }

// Extends the cluster one unit at a time, judging just the pair of neighbours. A letter, two
// combining marks and another letter return position 3, since each mark joins whatever precedes
// it.
uint32_t GraphemeCursor::NextWith(uint8_t) {
    if (AtEnd()) return mnPosition;
    char16_t before = Current();
    Step();
    while (!AtEnd()) {
        const char16_t after = Current();
        if (before == 0x000D) {
            // CR LF is one cluster; anything else after a CR starts a new one.
            if (after != 0x000A) break;
        } else {
            if (IsControl(before) || IsControl(after)) break;
            // The two halves of a surrogate pair are one character.
            const bool pair = before >= 0xD800 && before <= 0xDBFF && after >= 0xDC00 && after <= 0xDFFF;
            if (!pair && !IsAttachedMark(after) && !HangulJoins(GetHangulType(before), GetHangulType(after))) break;
        }
        Step();
        before = after;
    }
    return mnPosition;
}

// Reduces raw classes to those the pair loop handles: BK stands for further hard breaks, AL for
// classes from kLbCB up. With mbKoreanAlphabetic set, Hangul syllables and jamo act as letters
// too, so Korean text breaks at spaces and not between syllables.
uint8_t LineBreakCursor::Prepared(uint8_t cls) const {
    if (cls == kLbNone28 || cls == kLbNL) return kLbBK;
    if (cls >= kLbCB) return kLbAL;
    if (mbKoreanAlphabetic && cls >= kLbH2 && cls <= kLbJT) return kLbAL;
    return cls;
}

// Keeps in before the class that governs the next decision; spaces do not replace it but set
// afterSpace. For "a b" with kBreakOpportunity, the space is passed, then the letter pair is
// indirect with a space between, so the result is 2, just ahead of "b". For "( a" the opening
// bracket still governs after the space and forbids the break.
uint32_t LineBreakCursor::Next(uint8_t flags) {
    if (AtEnd()) return mnPosition;
    const uint8_t first = GetLineBreakClass(Current());
    Step();
    if (first == kLbLF) {
        mnLastBreakKind = kBreakMandatory;
        return mnPosition;
    }
    bool afterSpace = false;
    uint8_t before;
    if (first == kLbSP) {
        // A leading space has no class before it, so it counts as a letter already followed by a
        // space; " b" can then break at 1.
        before = kLbAL;
        afterSpace = true;
    } else {
        before = Prepared(first);
    }
    uint8_t after = Prepared(GetLineBreakClass(Current()));
    while (!AtEnd() && before != kLbBK && !(before == kLbCR && after != kLbLF)) {
        bool checkCharacter = true;
        if (after == kLbSP) {
            checkCharacter = false;
        } else if (after == kLbBK || after == kLbLF) {
            // The hard break is still stepped over below before the loop ends, so the boundary
            // falls after it. CR LF passes through here as well and gives one break, at 2.
            before = kLbBK;
            checkCharacter = false;
        } else if (after == kLbCR) {
            before = kLbCR;
            checkCharacter = false;
        } else if ((before == kLbSA || after == kLbSA) && (!(flags & kBreakOpportunity) || before == kLbSA)) {
            // Without dictionary breaking every Thai letter ends a word.
            if (flags & kBreakOpportunity) {
                mnLastBreakKind = AtEnd() ? kBreakMandatory : kBreakOpportunity;
                return mnPosition;
            }
        } else {
            // SA has a column but no row, and the bounds test turns any class outside the table
            // into a prohibited break.
            const uint8_t action = before < 26 && after < 27 ? kPairTable[before][after] : uint8_t(kProhibited);
            switch (action) {
                case kCombiningIndirect:
                    if (!afterSpace) {
                        checkCharacter = false;  // the mark takes the class before it
                        break;
                    }
                    [[fallthrough]];
                case kDirect:
                case kDirect6:
                    if (flags & kBreakOpportunity) {
                        mnLastBreakKind = kBreakOpportunity;
                        return mnPosition;
                    }
                    before = after;
                    break;
                case kIndirect:
                    // An indirect pair breaks only across spaces; "ab" holds together here.
                    if ((flags & kBreakOpportunity) && afterSpace) {
                        mnLastBreakKind = kBreakOpportunity;
                        return mnPosition;
                    }
                    before = after;
                    break;
                case kCombiningProhibited:
                    // No break in either case; after a space the mark has no base to lean on and
                    // becomes the governing class itself.
                    if (afterSpace) {
                        before = after;
                    } else {
                        checkCharacter = false;
                    }
                    break;
                case kExplicit:
                    mnLastBreakKind = kBreakMandatory;
                    return mnPosition;
                default:
                    before = after;
                    break;
            }
        }
        if (checkCharacter && (flags & kBreakCharacter)) {
            mnLastBreakKind = kBreakCharacter;
            return mnPosition;
        }
        // Set after the pair was judged, since the actions above need to know about the unit
        // before this one.
        afterSpace = after == kLbSP;
        Step();
        after = Prepared(GetLineBreakClass(Current()));
    }
    mnLastBreakKind = kBreakMandatory;
    return mnPosition;
}

}  // namespace QZText
