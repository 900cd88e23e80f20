#pragma once
// The host's small services in the runtime's callback table: text files of the movie folder
// (slot 16), host variables (slot 19), external commands (slots 15 and 18), the date and time
// (slot 43) and movie sounds (slot 24).

#include <cstddef>
#include <cstdint>
#include <string>

struct ZinValue;
struct ZinDateTime;
struct ZinMovieContext;

// "MainBundle/flash/<path>" as a string value: UTF-16LE after FF FE becomes UTF-8, a UTF-8
// byte-order mark is dropped; a name outside the folder or a file that cannot be read gives "".
ZinValue* ZinHostLoadTextFile(const char* path);
// "in_zin" is "1", "gPlatform" empty, any other name "<value of 'name'>".
ZinValue* ZinHostGetHostVariable(const char* name);
// "setinputroot" sets the input root ("void": none); every command is traced through Print.
void ZinHostExternalCommand(const char* command, const char* argument);
// The current local or UTC time; months 0-11, day of week 1-7, milliseconds of the host clock.
void ZinHostGetDateTime(ZinDateTime* record, int local);
// The archive member "<index>.wav" as stored, or null.
void* ZinHostSoundForCharacter(ZinMovieContext* context, int characterIndex, const char* exportName);

// A text file's bytes as UTF-8 text: after FF FE UTF-16LE units, after EF BB BF the rest, else
// the bytes as they are.
std::string ZinDecodeTextFile(const uint8_t* bytes, size_t size);
// UTF-16LE units as UTF-8: surrogate pairs joined, a lone surrogate U+FFFD.
std::string ZinUtf16LeToUtf8(const uint8_t* bytes, size_t count);
