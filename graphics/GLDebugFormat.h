#pragma once
// A small formatter for lines of GL state, used by the state dumps of the shadowing contexts. Its
// formats are text with "@" escapes: "@" [count] code, where the count is a number of array
// elements or "*" for the pointer alone, and the two-letter code names the GL value's kind:
//   en enumerant (by name)    ef enumerant held as float   bo boolean    bi clear mask
//   by/ub signed/unsigned byte    sh/us signed/unsigned short    in/li/si/ui integers
//   cf/fl float ("1f")    fx 16.16 fixed ("FIXED(1.5)=98304")    pt pointer    sz string
// An unknown code is copied as it stands and takes no argument; an escape cut short by the end of
// the format ends the output. Single values take an int (double for cf, ef, fl; a pointer for pt,
// sz); counted and pointer forms take a pointer to the first element.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace QZ::Graphics {

// The name of an OpenGL ES 1.1 enumerant (with the OES names of point-size arrays, point sprites,
// paletted textures and read formats, and the cube-map names); null from 0x8FFF on and for values
// without a name.
const char* GetGLEnumName(uint32_t value);

// Formats into destination[0, capacity): never writes past it, terminates any destination of
// capacity 1 or more, and returns the length of the whole text (without its NUL) whether or not it
// fitted. A null destination only measures.
int32_t GLDebugFormat(char* destination, size_t capacity, const char* format, ...);
int32_t GLDebugFormatV(char* destination, size_t capacity, const char* format, va_list args);

}  // namespace QZ::Graphics
