#pragma once
// The one conversion from a script value to text, its thin wrappers, the numeric-string test and the
// string-order comparator.

#include <cstddef>

#include "zin/vm/ZinString.h"
#include "zin/vm/ZinValue.h"

namespace ZinConvertText {
// Replaces the handle's text with the value's. False without memory (the handle is then unchanged).
bool ToString(ZinValue* value, ZinString& out);
// Copies the text into a buffer of `capacity` bytes, cut at a character boundary, NUL-terminated.
// Returns the bytes written without the NUL.
size_t ToCString(ZinValue* value, char* buffer, size_t capacity);
// The value's own string for a string or string reference, else the text converted into `scratch`.
const ZinString& GetStringRefSlow(ZinValue* value, ZinString& scratch);
// Inline for the commonest case, a plain string value (every member name takes this path).
inline const ZinString& GetStringRef(ZinValue* value, ZinString& scratch) {
    if (value && value->IsLiveType(kZinTypeString)) return static_cast<ZinStringValue*>(value)->mString;
    return GetStringRefSlow(value, scratch);
}
// Appends the value's text (assigned when the target is still empty).
bool AppendString(ZinValue* value, ZinString& target);
// 1 when the value does not denote a number.
int IsNaN(ZinValue* value);
// Arrays joined with a separator; slots and undefined elements follow the script version.
bool JoinArray(ZinValue* array, const char* separator, ZinString& out);
}  // namespace ZinConvertText

// strcmp of the two values' texts.
int ZinCompareValuesAsStrings(ZinValue* const* a, ZinValue* const* b);
