#pragma once
// Script code the runtime and the host start without an action block: named calls with an argument
// array and a text result, listener broadcasts and loader events, the registration of extension
// objects under their (dotted) class names, the script comparator of sorts and the element search
// of the utility object's natives.

#include <cstddef>
#include <cstdint>

struct ZinValue;
struct ZinListenerSet;
struct ZinMovieClipLoader;
struct ZinMovieHandle;
struct ZinExtensionObject;
struct ZinInstance;
class ZinMovie;

// Calls the function the name (or path) reads as from target (null: _level0's root) with target as
// this; with a buffer, its result's text (cut at a character boundary to the capacity).
void ZinCallNamedFunction(const char* name, char* buffer, size_t capacity, ZinValue* target, int32_t count,
                          ZinValue* const* arguments);
// The same under the runtime lock, with the arguments as ZinValue* varargs; more than 32 are refused.
void ZinCallNamedFunctionV(const char* name, char* buffer, size_t capacity, ZinValue* target, int32_t count, ...);

// The method of that name on every listener of the set, in slot order.
void ZinBroadcastToListeners(ZinListenerSet* listeners, const char* method, int32_t count, ZinValue* const* values);
// Load events 1 (complete), 2 (init) and 3 (error) to the loader's pending loads of the movie.
void ZinSendLoaderEvent(ZinMovieClipLoader* loader, const char* movieName, int32_t event);
// The handle's loader listener gets the event; events 2 and 3 detach it.
void ZinSendMovieHandleLoadEvent(ZinMovieHandle* handle, int32_t event);

// Registers the object's natives and sets it under its class name (packages made in _global for a
// dotted name; a plain name, or a failed walk, on the global extension object).
void ZinRegisterExtensionObject(ZinExtensionObject* object);

// The compare function (none: every pair is equal) and this of the running sort.
extern ZinValue* gZinSortFunction;
extern ZinValue* gZinSortThis;
int32_t ZinSortCompareWithFunction(ZinValue* x, ZinValue* y);
// sortOn's comparator: Array elements by their element at the index the name writes, Objects by
// their member of that name, compared as strings; other pairs are equal.
int32_t ZinSortOnCompare(ZinValue* a, ZinValue* b, const char* member);

// The first element from start (forwards or backwards) matching the value (through its member
// when a name is given): -1 when none.
int32_t ZinArrayFind(ZinValue* array, int32_t start, ZinValue* value, ZinValue* member, bool backward);
// searchArray, reverseSearchArray and countArray (array, start, value[, member]).
ZinValue* ZinNativeSearchArray(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeReverseSearchArray(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeCountArray(ZinValue* self, int32_t argumentCount);

// The run bracket of every run the runtime starts: a fresh register window, closed (and a throw
// dropped) when the run ends.
struct ZinRunBracket {
    ZinRunBracket();
    ~ZinRunBracket();
    ZinRunBracket(const ZinRunBracket&) = delete;
    ZinRunBracket& operator=(const ZinRunBracket&) = delete;
    ZinValue** mBase;
};

// Runs the block at the offset of the movie's image with the clip as target, in the bracket.
void ZinRunMovieBlock(ZinMovie* movie, uint32_t offset, ZinInstance* clip);
// Calls the function with the clip as this and no arguments, in the bracket; its result is dropped.
void ZinCallOnClip(ZinInstance* clip, ZinValue* function);
// The action blocks of one frame of the clip's sprite, each in the bracket.
void ZinRunFrameActions(ZinInstance* clip, int32_t frame);
// The focus button's neighbour in a direction (1 left, 2 right, 14 up, 15 down) from its parent's
// "_left"/"_right"/"_up"/"_down" member; 1 when a function member handled the move itself.
int ZinFindFocusNeighbour(int32_t direction, bool skip, ZinInstance** out);
// The init actions of the character (and of the characters its timeline places), each once.
void ZinRunInitActions(ZinMovie* movie, ZinInstance* clip, int32_t characterIndex);
