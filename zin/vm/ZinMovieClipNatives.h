#pragma once
// The MovieClip natives: attaching, duplicating, creating and removing clips, frame steps, movie and
// variable loads, depth swaps, bounds and coordinate conversions, byte counts; with the built-in
// characters that createEmptyMovieClip and createTextField place, and the variable loading that
// GetURL2 shares.

#include <cstdint>

#include "zin/display/ZinCharacter.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinString.h"

struct ZinValue;
struct ZinInstance;

// The callback of a MovieClip method id (100-134) built here, or null.
ZinNativeCallback ZinMovieClipMethodCallback(int32_t id);

// The runtime's own characters: a sprite of no frames (empty clips) and an edit text of bounds
// -2..2 and size 12 without text (createTextField), from a small image attached on first use; an
// unset character without memory.
ZinCharacter ZinEmptyClipCharacter();
ZinCharacter ZinDefaultEditTextCharacter();
// Detaches that image; every clip showing its characters must be gone.
void ZinReleaseBuiltinCharacters();

// The movie a url names: the url without its ".swf" (any case); an empty url names none (an
// unload). False when a non-empty url lacks the suffix.
bool ZinMovieNameFromUrl(const ZinString& url, ZinString* name);

// A script depth as a display-list depth (+16384); false outside -16384..16383.
bool ZinScriptDepth(ZinValue* value, int32_t* depth);

// The character a linkage name exports, looked up from the clip's movie (exports, then imports)
// and then each ancestor's; false when none has it.
bool ZinFindExportByName(ZinInstance* clip, const char* name, ZinCharacter* out);

// The host's text for the url (names it may see only, slot 16) read as name=value pairs separated
// by '&' (the last '=' of a pair separates them, both URL-decoded; a pair without '=' ends the
// text, an empty name is skipped), each set as a variable of the object with a new String.
void ZinLoadUrlVariables(ZinValue* object, const char* url);

ZinValue* ZinNativeAttachMovie(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeDuplicateMovieClip(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeNextFrame(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativePrevFrame(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadMovie(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeUnloadMovie(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadMovieNum(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeUnloadMovieNum(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoadVariables(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeRemoveMovieClip(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeCreateEmptyMovieClip(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeCreateTextField(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeSwapDepths(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGetBounds(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLocalToGlobal(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGlobalToLocal(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGetBytesLoaded(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeGetBytesTotal(ZinValue* self, int32_t argumentCount);
