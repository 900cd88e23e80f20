#pragma once
// Text toolkit of the network library: bounded copies, case-insensitive comparison and search, and
// a bounded printf with conversions of its own:
//   %C  a four-character code (int): four bytes, most significant first, '*' for unprintable ones
//   %a  an IPv4 address (int, host order) as dotted decimal
//   %p  '$' and the pointer in lower-case hexadecimal, at least 8 digits; "(null)" for null
//   %e %f %g (any case)  fixed-point with precision (default 6) rounded half up from the exact
//       binary value; "(BIG)" for magnitudes of 2^64 or more, infinities and NaNs
// Integers take 32 bits unless the size is ll, q or I64, or a host type of 64 bits (l, j, z, t).
// %s ignores the precision; unknown conversions print nothing.

#include <cstdarg>
#include <cstdint>

namespace NetText {

enum class Overflow { Truncate, Empty };

int32_t CompareNoCase(const char* a, const char* b);
int32_t CompareNoCaseN(const char* a, const char* b, int32_t count);
int32_t CopyN(char* destination, int32_t size, const char* source, int32_t sourceLength);
int32_t Append(char* destination, const char* source, int32_t size);
char* CopyZ(char* destination, const char* source, int32_t size);
const char* FindNoCase(const char* text, const char* pattern);

// Output beyond size-1 characters is cut; the result is the length of the whole output.
int32_t Printf(char* buffer, int32_t size, const char* format, ...);
// Output that does not fit leaves the buffer empty and gives 0.
int32_t PrintfOrEmpty(char* buffer, int32_t size, const char* format, ...);
int32_t FormatV(char* buffer, int32_t size, const char* format, va_list args, Overflow mode);

// Writes the digits right-aligned at the end of the buffer (terminated) and returns the first;
// null when they do not fit or the base is not 2 to 16.
char* FormatUnsigned(char* buffer, int32_t size, uint64_t value, int32_t base, const char* digits);

inline constexpr const char kLowerDigits[] = "0123456789abcdef";
inline constexpr const char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace NetText
