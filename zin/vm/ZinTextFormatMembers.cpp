// The TextFormat object's members over its record: unset fields read undefined; writes follow the
// text forms scripts give ("true", "false", alignment names).

#include <cstring>

#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinToString.h"

namespace {

// Compared with the answer of ZinKeywordId, so the order must stay in step with the lookup's
// numbers. They start at 1 because SetMember takes 0 as an unknown name.
enum : int32_t {
    kAlign = 1, kBlockIndent, kBold, kBullet, kColor, kFont, kIndent, kItalic, kLeading, kLeftMargin, kRightMargin,
    kTabStops, kTarget, kSize, kUnderline, kUrl, kTracking
};
// One past the last index of kAlignNames, which is why GetMember tests for less than 3 before it
// reads the table.
constexpr uint32_t kUnsetAlign = 3;
constexpr int32_t kUnsetWide = 0x7FFFFF;

// The value and set bits of bold, italic and underline.
uint32_t StyleBit(int32_t id) { return id == kBold ? 0x1u : id == kItalic ? 0x10u : 0x100u; }

// Indexed by mAlign: 0 left, 1 right, 2 center. SetMember and Init store the same numbers, so the
// three places must change together.
const char* const kAlignNames[3] = {"left", "right", "center"};

// A stored number equal to the `unset` marker reads as undefined, as with an indent of -1.
ZinValue* Integer(int32_t v, int32_t unset) { return v == unset ? gZinUndefined : ZinIntegerAnswer(v); }

}  // namespace

// The two empty answers differ: gZinUndefined is a known member with no value, nullptr a name that
// is not answered here.
ZinValue* ZinTextFormatObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    const ZinTextFormatRecord& r = mRecord;
    const int32_t id = ZinKeywordId(ZinLookupTextFormatMember(name.CStr(), name.Length()));
    switch (id) {
    case kAlign:
        return r.mAlign < 3 ? ZinStringAnswer(ZinWellKnownName(ZinWellKnownSlot(kAlignNames[r.mAlign]))) : gZinUndefined;
    case kBold:
    case kItalic:
    case kUnderline: {
        // The low half of mBoolean holds the value and the same bit 16 places up says whether it
        // was set. For bold these are 0x1 and 0x10000, so 0x10000 alone reads as false.
        const uint32_t bit = StyleBit(id);
        if (!(r.mBoolean & (bit << 16))) return gZinUndefined;
        return ZinGetBoolean((r.mBoolean & bit) ? 1 : 0);
    }
    case kColor: return r.mColor == -1 ? gZinUndefined : ZinIntegerAnswer(r.mColor & 0xFFFFFF);
    case kFont: return r.mFont.IsEmpty() ? gZinUndefined : ZinStringAnswer(r.mFont);
    case kSize: return r.mSize == -1.0f ? gZinUndefined : ZinFloatAnswer(r.mSize);
    case kIndent: return Integer(r.mWords[0], -1);
    case kLeftMargin: return Integer(r.mWords[1], -1);
    case kRightMargin: return Integer(r.mWords[2], -1);
    case kLeading: return Integer(int32_t(r.mWide[0]), kUnsetWide);
    case kTracking: return Integer(int32_t(r.mWide[1]), kUnsetWide);
    default: return nullptr;  // blockIndent, bullet, tabStops, target, url and other names
    }
}

// Returns 0 for a null receiver or an unknown name and 1 for a known one, even when the value
// given changes nothing.
int ZinTextFormatObject::SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) {
    const int32_t id = receiver ? ZinKeywordId(ZinLookupTextFormatMember(name.CStr(), name.Length())) : 0;
    if (id == 0) return 0;
    // The leading and tracking case calls IsLive on the value, so a null pointer must be replaced
    // first.
    if (!value) value = gZinUndefined;
    ZinTextFormatRecord& r = mRecord;
    ZinString text;
    ZinConvertText::ToString(value, text);
    const char* t = text.CStr();
    const bool isTrue = std::strcmp(t, "true") == 0, isFalse = std::strcmp(t, "false") == 0;
    switch (id) {
    case kAlign:
        // "true" counts as left, "false" and "none" clear the alignment, and other text leaves it
        // as it was.
        if (isTrue || !std::strcmp(t, "left")) r.mAlign = 0;
        else if (!std::strcmp(t, "center")) r.mAlign = 2;
        else if (!std::strcmp(t, "right")) r.mAlign = 1;
        else if (isFalse || !std::strcmp(t, "none")) r.mAlign = kUnsetAlign;
        break;
    case kBold:
    case kItalic:
    case kUnderline: {
        const uint32_t bit = StyleBit(id), set = bit << 16;
        if (isTrue) {
            r.mBoolean |= bit | set;
        } else if (isFalse) {
            r.mBoolean = (r.mBoolean | set) & ~bit;
        } else if (id == kItalic) {
            // Text other than "true" and "false" acts differently by style. Bold keeps its bits;
            // italic loses its value bit but not its set bit, so it reads false if it had been
            // set; underline flips its value and becomes set.
            r.mBoolean &= ~bit;
        } else if (id == kUnderline) {
            r.mBoolean = (r.mBoolean | set) ^ bit;
        }
        break;
    }
    // The mask means that -1, the unset marker, cannot be stored here: a script's -1 becomes
    // 0xFFFFFF.
    case kColor: r.mColor = ZinToInteger(value) & 0xFFFFFF; break;
    case kFont: r.mFont.Assign(text); break;
    case kSize: r.mSize = ZinToNumber(value); break;
    case kIndent: r.mWords[0] = ZinToInteger(value); break;
    case kLeftMargin: r.mWords[1] = ZinToInteger(value); break;
    case kRightMargin: r.mWords[2] = ZinToInteger(value); break;
    case kLeading:
    // An undefined value stores the marker, so the member reads undefined again.
    case kTracking: r.mWide[id == kLeading ? 0 : 1] = uint32_t(value->IsLive() ? ZinToInteger(value) : kUnsetWide); break;
    default: break;  // blockIndent, bullet, tabStops, target and url are accepted and dropped
    }
    return 1;
}

// Fills the record from a constructor-like argument list. The caller passes the markers for what
// is unset: -1 for size, colour, margins and indent, 0x7FFFFF for the two wide fields. A font that
// is null or not live leaves mFont untouched.
void ZinTextFormat::Init(ZinTextFormatRecord* record, ZinValue* font, float size, int32_t colour, int32_t bold,
                         int32_t italic, int32_t underline, ZinValue* alignment, int32_t leftMargin,
                         int32_t rightMargin, int32_t indent, int32_t leading, int32_t last) {
    ZinTextFormatRecord& r = *record;
    if (font && font->IsLive()) ZinConvertText::ToString(font, r.mFont);
    r.mSize = size;
    r.mColor = colour;
    // Bit 1 belongs to none of the three styles, so all of them start out unset.
    r.mBoolean = 2;
    const int32_t styles[3] = {bold, italic, underline};
    const int32_t ids[3] = {kBold, kItalic, kUnderline};
    for (int i = 0; i < 3; ++i) {
        const uint32_t bit = StyleBit(ids[i]);
        // A style of 1 sets value and marker, 0 the marker alone, and other numbers neither: bold
        // 1 gives 0x10003, bold 0 gives 0x10002.
        if (styles[i] == 1) r.mBoolean |= bit | (bit << 16);
        if (styles[i] == 0) r.mBoolean |= bit << 16;
    }
    r.mAlign = kUnsetAlign;
    if (alignment && alignment->IsLive()) {
        ZinString text;
        ZinConvertText::ToString(alignment, text);
        const char* t = text.CStr();
        if (!std::strcmp(t, "left") || !std::strcmp(t, "true")) r.mAlign = 0;
        else if (!std::strcmp(t, "center")) r.mAlign = 2;
        else if (!std::strcmp(t, "right")) r.mAlign = 1;
    }
    r.mWords[0] = indent;
    r.mWords[1] = leftMargin;
    r.mWords[2] = rightMargin;
    r.mWide[0] = uint32_t(leading);
    // GetMember reads this slot as the tracking member.
    r.mWide[1] = uint32_t(last);
}
