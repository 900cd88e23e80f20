/*
 * Implements the script string functions on top of ZinString. Calls that work on the receiver
 * convert it to text, while the trim calls take their text from the first argument instead.
 * Arguments are then read by index, positions are brought into range, and the result goes back
 * through ZinStringAnswer, ZinIntegerAnswer or a new array. Missing required arguments yield
 * gZinUndefined, and changes are made to local handles, so copy on write leaves the script's own
 * strings as they were.
 */
#include "zin/vm/ZinStringNatives.h"

#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinValue.h"

namespace {

// Stands in for an omitted end or count. A text holds at most 65,535 bytes, so this lies past the
// end of any text and the range checks cut it back.
constexpr int32_t kDefaultEnd = 9999999;
constexpr int32_t kDefaultSplitLimit = 999999;

ZinString ThisText(ZinValue* self) {
    ZinString text;
    ZinConvertText::ToString(self, text);
    return text;
}

// Does not check i against the argument count, so callers test argumentCount first.
ZinString ArgumentText(int32_t i) {
    ZinString text;
    ZinConvertText::ToString(ZinGetArgument(i), text);
    return text;
}

int32_t ArgumentInteger(int32_t i) { return ZinToInteger(ZinGetArgument(i)); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A zero or negative count gives the empty text, so callers can pass end - start without first
// checking that the range is the right way round.
ZinValue* Characters(const ZinString& text, int32_t start, int32_t count) {
    ZinString out;
    if (count > 0) ZinString::SubstringChars(out, text, start, count);
    return ZinStringAnswer(out);
}

// Requires one or two arguments, and the first must already be a string: it is not converted, and
// anything else answers undefined.
ZinValue* Trim(ZinValue* self, int32_t argumentCount, bool left, bool right) {
    (void)self;
    if (argumentCount < 1 || argumentCount > 2) return gZinUndefined;
    ZinValue* first = ZinGetArgument(0);
    const ZinString* source = ZinStringOf(first);
    if (!source) return gZinUndefined;
    ZinString set(" \t\r\n\f");
    if (argumentCount == 2) ZinConvertText::ToString(ZinGetArgument(1), set);
    // Shares the source's buffer until a trim changes it, at which point the copy gets its own and
    // the argument keeps its text.
    ZinString text(*source);
    if (left) text.TrimLeft(set.CStr());
    if (right) text.TrimRight(set.CStr());
    return ZinStringAnswer(text);
}

}  // namespace

ZinValue* ZinNativeStringConcat(ZinValue* self, int32_t argumentCount) {
    ZinString text = ThisText(self);
    for (int32_t i = 0; i < argumentCount; ++i) ZinConvertText::AppendString(ZinGetArgument(i), text);
    return ZinStringAnswer(text);
}

ZinValue* ZinNativeStringIndexOf(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    const ZinString text = ThisText(self);
    const ZinString search = ArgumentText(0);
    int32_t start = argumentCount == 2 ? ArgumentInteger(1) : 0;
    if (start < 0) start = 0;
    return ZinIntegerAnswer(text.IndexOf(search.CStr(), start));
}

ZinValue* ZinNativeStringLastIndexOf(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    const ZinString text = ThisText(self);
    const ZinString search = ArgumentText(0);
    // Unlike indexOf, the position and the answer are byte offsets of the UTF-8 text.
    int32_t from = int32_t(text.Length());
    // An argument that is not live counts as omitted, so the search still starts from the end of
    // the text.
    if (argumentCount >= 2 && ZinGetArgument(1)->IsLive()) from = ArgumentInteger(1);
    return ZinIntegerAnswer(text.LastIndexOf(search.CStr(), from));
}

// Negative positions count from the end: slice(-3, -1) on "hello" becomes 2 to 4 and gives "ll".
// An end before the start is not swapped as in substring but gives the empty text.
ZinValue* ZinNativeStringSlice(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    const ZinString text = ThisText(self);
    const int32_t n = int32_t(ZinUtf8::CharCount(text.CStr()));
    int32_t start = ArgumentInteger(0);
    int32_t end = argumentCount >= 2 ? ArgumentInteger(1) : kDefaultEnd;
    if (start < 0) start += n;
    if (end < 0) end += n;
    start = Clamp(start, 0, n);
    end = Clamp(end, 0, n);
    return Characters(text, start, end - start);
}

ZinValue* ZinNativeStringSubstr(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    const ZinString text = ThisText(self);
    const int32_t n = int32_t(ZinUtf8::CharCount(text.CStr()));
    int32_t start = ArgumentInteger(0);
    int64_t count = argumentCount >= 2 ? ArgumentInteger(1) : kDefaultEnd;
    if (start < 0) start += n;
    if (start < 0) {
        count += -int64_t(start);
        start = 0;
    }
    if (count <= 0 || start > n) return Characters(text, 0, 0);
    // Capping count at n first keeps the narrowing to 32 bits lossless.
    return Characters(text, start, int32_t(count > n ? n : count));
}

ZinValue* ZinNativeStringSubstring(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    const ZinString text = ThisText(self);
    const int32_t n = int32_t(ZinUtf8::CharCount(text.CStr()));
    int32_t start = ArgumentInteger(0);
    int32_t end = argumentCount >= 2 ? ArgumentInteger(1) : kDefaultEnd;
    // Reversed positions are swapped before clamping. Only b is held to n: for substring(9, 12) on
    // five characters a is 9 and b is 5, and the negative count gives the empty text.
    int32_t a = start < end ? start : end, b = start < end ? end : start;
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    if (b > n) b = n;
    return Characters(text, a, b - a);
}

ZinValue* ZinNativeStringSplit(ZinValue* self, int32_t argumentCount) {
    if (argumentCount < 1) {
        // Without a separator the receiver itself, not its text, becomes the single element.
        ZinValue* one[] = {self ? self : gZinUndefined};
        ZinArray* array = ZinNewArray(1, one);
        return array ? static_cast<ZinValue*>(array) : gZinUndefined;
    }
    const ZinString separator = ArgumentText(0);
    const int32_t limit = argumentCount >= 2 ? ArgumentInteger(1) : kDefaultSplitLimit;
    ZinString scratch;
    const ZinString& text = ZinConvertText::GetStringRef(self, scratch);
    ZinArray* array = ZinNewArray(0, nullptr);
    if (!array) return gZinUndefined;
    int32_t count = 0;
    if (limit <= 0) return array;
    // An empty separator gives one element per character, and an empty text gives an empty array.
    // It needs its own loop because the one below moves forward by the separator's length.
    if (separator.IsEmpty()) {
        for (const char* p = text.CStr(); *p && count < limit;) {
            uint32_t c;
            const char* next = ZinUtf8::Decode(p, &c);
            ZinString piece;
            piece.AssignBytes(p, size_t(next - p));
            if (!array->SetAt(count++, ZinStringAnswer(piece))) break;
            p = next;
        }
        return array;
    }
    // Here pos and k are byte offsets, matching Find and Substr. "a,b," gives "a", "b" and a last
    // empty piece. Reaching the limit drops the rest of the text: "a,b,c" with limit 2 gives "a"
    // and "b".
    int32_t pos = 0;
    while (count < limit) {
        const int32_t k = text.Find(separator.CStr(), pos, false);
        ZinString piece;
        if (k >= 0) {
            ZinString::Substr(piece, text, pos, k - pos);
            if (!array->SetAt(count++, ZinStringAnswer(piece))) break;
            pos = k + int32_t(separator.Length());
        } else {
            ZinString::SubstrFrom(piece, text, pos);
            // True when the text is empty or ends with the separator; the last piece must then be
            // empty.
            if (pos >= int32_t(text.Length())) piece.ResetToEmpty();
            array->SetAt(count++, ZinStringAnswer(piece));
            break;
        }
    }
    return array;
}

// The mapping keeps each character's encoded length, so the byte length never changes.
ZinValue* ZinNativeStringToLowerCase(ZinValue* self, int32_t) {
    ZinString text = ThisText(self);
    text.ToLowerCase();
    return ZinStringAnswer(text);
}

ZinValue* ZinNativeStringToUpperCase(ZinValue* self, int32_t) {
    ZinString text = ThisText(self);
    text.ToUpperCase();
    return ZinStringAnswer(text);
}

ZinValue* ZinNativeTrimString(ZinValue* self, int32_t argumentCount) { return Trim(self, argumentCount, true, true); }
ZinValue* ZinNativeTrimLeftString(ZinValue* self, int32_t argumentCount) { return Trim(self, argumentCount, true, false); }
ZinValue* ZinNativeTrimRightString(ZinValue* self, int32_t argumentCount) { return Trim(self, argumentCount, false, true); }
