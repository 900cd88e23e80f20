#pragma once
// Path-string helpers of the file layer. Paths are '/'-separated; a path that begins with two
// backslashes names a server ("\\server/share/..."), whose name is never taken for a file name.
// The UTF-16 helpers take [path, end); a null end means the terminator ends the path.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/io/PathString.h"

namespace QZ::IO {

// Units of the fixed buffers paths are converted into; a path whose UTF-8 form needs this many
// bytes or more (with the terminator) is treated as missing.
inline constexpr size_t kMaxPathBytes = 1024;
// Units of the fixed UTF-16 path buffers of the directory search.
inline constexpr size_t kMaxPath16 = 1024;

// The file layer's growable UTF-16 string.
using String16 = std::u16string;

// Start of the file name: just after the last '/', the end when the path ends in '/', the start
// when the path has no '/'.
const char16_t* GetFileName16(const char16_t* path, const char16_t* end = nullptr);

// The last '.' of the file name, or the end when the name has none or the path ends in '/'.
const char16_t* GetFileExtension16(const char16_t* path, const char16_t* end = nullptr);

// Past a leading "\\", the position after the next '/', or the end.
const char16_t* FindComponentFwd16(const char16_t* path, const char16_t* end = nullptr);

// Start of the last component (one trailing '/' ignored); the start of the path for "//name".
const char16_t* FindComponentRvs16(const char16_t* path, const char16_t* end = nullptr);

// count > 0: skips `count` pieces (each up to and including its '/', even when empty) and returns
// the end of the following piece, before its '/'; the end of the path when it ends first.
// count < 0: the start of the -count-th component from the end (one trailing '/' ignored), never
// before `position`. count 0 returns `position`.
const char16_t* FindComponent16(const char16_t* position, int count);

// True for an empty path or one that does not begin with '/'.
bool IsRelative16(const char16_t* path, const char16_t* end = nullptr);

// The last character is '/'; a length of -1 measures up to the terminator.
bool HasTrailingSeparator16(const char16_t* path, int32_t length = -1);

// Appends '/' when the non-empty string lacks one and the buffer holds it and the terminator.
// Returns whether it appended. An empty path stays empty: it means "here", never the root.
bool EnsureTrailingSeparator16(char16_t* buffer, size_t capacity);

// The same on the growable strings (an empty string stays empty).
void EnsureTrailingSeparator(String16& path);
void EnsureTrailingSeparator(PathString& path);

// Removes one trailing '/'; the root "/" stays as it is.
void RemoveTrailingSeparator(PathString& path);

// An empty path changes nothing; a relative one is appended after a '/' (added only when the
// string is non-empty and lacks one); an absolute one replaces the string.
void Join16(String16& string, const char16_t* path);

// Normalises a UTF-8 path in place: "./" components dropped, runs of '/' collapsed, a "../"
// component cancels the one before it (kept when there is none, when that one is "../" too, or
// when it names the server of a "\\server" path). A leading run of backslashes is kept, turned into
// '/' when `convertBackslashes` is set. Returns the new length.
size_t NormalizePath(char* path, bool convertBackslashes);
void NormalizePath(PathString& path, bool convertBackslashes);

}  // namespace QZ::IO
