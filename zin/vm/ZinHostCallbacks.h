/*
 * Fixes the layout through which the host and the runtime meet. The host fills one global table of
 * plain function pointers, and runtime code calls through it by member name, testing the slot
 * first. Memory has small wrappers that do this test; other services are called straight from the
 * table. Position is part of the contract: the number beside each member is its index, and the
 * size check at the end guards the total.
 */
#pragma once
// The host's callback table: every service the runtime needs from its host (memory, trace output,
// movie and texture loading, text, sound, drawing, time, stage size) goes through one of these 64
// slots. The runtime reads the table on every call and treats an empty slot as an absent feature:
// each caller tests its slot and takes the neutral answer when it is empty.

#include <cstddef>
#include <cstdint>

// These types appear here only behind pointers, so naming them is enough and the header needs no
// display or VM headers. Code that looks inside one must include its full definition.
struct ZinValue;
struct ZinMovieContext;
struct ZinMovieHandle;
struct ZinTextRenderRequest;
struct ZinHostText;
struct ZinRenderCommand;
struct ZinRenderTransform;
struct ZinColourTransformRecord;
struct ZinTextureRecord;
struct ZinDateTime;

// Member order is the interface. Inserting, removing or moving a member shifts the index of those
// after it, and a host built against the old order would then have the wrong function called. The
// entries are plain pointers and carry no state of their own, so a host callback has to find its
// state elsewhere.
struct ZinHostCallbacks {
    // ZinHostMalloc passes the result on unchanged, so a null from the host reaches the caller as
    // a failed allocation.
    void* (*Malloc)(size_t size);                                            // 0
    // Through the wrappers below this is never called with a null block.
    void (*Free)(void* block);                                               // 1
    // When this slot is empty, ZinHostSizedFree drops the size and hands Free the block alone.
    void (*SizedFree)(void* block, size_t size);                             // 2: defaults to Free
    // Slots 3 and 4 have no arguments or result, but they must stay to keep SetBackgroundColour at
    // index 5.
    void (*Reserved3)();                                                     // 3
    void (*Reserved4)();                                                     // 4
    void (*SetBackgroundColour)(uint32_t colour);                            // 5
    // Variadic, so the compiler cannot check the extra arguments against this type; the format and
    // the values passed must agree.
    void (*Print)(const char* format, ...);                                  // 6
    void (*RecordWrite)(const void* data, uint32_t length);                  // 7
    void (*RecordFrameMarker)(const char* text);                             // 8
    int (*LoadMovie)(const char* name, ZinMovieHandle* handle);              // 9
    void (*ReleaseMovieContext)(ZinMovieContext* context);                   // 10
    void (*ReleaseMovie)(ZinMovieContext* context, void* zinImage, void* constImage);  // 11
    void (*ReleaseArchive)(ZinMovieContext* context);                        // 12
    void (*DataAttached)(void* constImage);                                  // 13
    void (*MovieLoadedIntoClip)(const char* movieName, const char* clipPath);  // 14
    void (*ExternalCommand)(const char* command, const char* argument);      // 15
    ZinValue* (*LoadTextFile)(const char* path);                             // 16
    ZinValue* (*LoadTextWithoutPath)(void* callback, void* clip, void* request, void* unused);  // 17
    void (*ExternalCommand2)(const char* name, const char* text);            // 18: extern writes
    ZinValue* (*GetHostVariable)(const char* name);                          // 19
    void (*UrlRequest)(const char* url, const char* window, const char* method, const char* data,
                       int kind);                                            // 20
    ZinHostText* (*TextRender)(ZinTextRenderRequest* request);               // 21
    void (*TextRelease)(ZinHostText* text, uint32_t flags);                  // 22
    void (*TextDraw)(ZinHostText* text, ZinRenderCommand* command);          // 23
    void* (*SoundForCharacter)(ZinMovieContext* context, int characterIndex,
                               const char* exportName);                      // 24
    void (*SoundRelease)(void* sound, void* callbacks);                      // 25
    void (*SoundStart)(void* sound, void* unused);                           // 26
    const char* (*StreamSoundName)(ZinMovieContext* context, int stream);    // 27
    ZinTextureRecord* (*LoadTexture)(ZinMovieContext* context, int textureId);  // 28
    void (*ReleaseTexture)(ZinTextureRecord* texture);                       // 29
    void (*BindTexture)(ZinMovieContext* context, int slot, ZinTextureRecord* texture);  // 30
    void* (*GetSlot)(ZinMovieContext* context, int slot, const void* character);  // 31: a shape's geometry
    void (*ReleaseGeometry)(void* geometry);                                 // 32
    void (*SetTransform)(ZinRenderTransform* transform);                     // 33
    void (*SetColourTransform)(ZinColourTransformRecord* transform);         // 34
    void (*DrawShape)(void* geometry, ZinRenderCommand* command);            // 35
    void (*DrawBitmap)(float uExtent, float vExtent, const char* bitmapName, const char* clipPath,
                       void* bitmapCharacter, const char* instanceName,
                       ZinRenderCommand* command);                           // 36
    int (*AcceptCustomControl)(const char* typeName);                        // 37
    void* (*CreateCustomControl)(const char* type, const char* name, void* clip, void* handle,
                                 int unused);                                // 38
    void (*ReleaseCustomControl)(void* handle);                              // 39
    void (*DrawCustomControl)(void* handle, void* character, ZinRenderCommand* command,
                              void* handle2);                                // 40
    void* (*MapValue)(void* pointer);                                        // 41: identity
    int (*ShapeHitTest)(float x, float y, void* clip);                       // 42
    // Returns nothing, so the date can come back only through the record that the caller supplies.
    void (*GetDateTime)(ZinDateTime* record, int local);                 // 43
    int32_t (*BytesTotal)(const char* movieName, int mode);                  // 44
    int32_t (*BytesLoaded)(const char* movieName, int mode);                 // 45
    void (*UnresolvedVariable)(const char* name);                            // 46
    // The Stage object calls this and the width slot on each read of the member instead of keeping
    // a copy, so a new size shows at the next read. An empty slot reads as 0.
    float (*GetStageHeight)();                                               // 47
    float (*GetStageWidth)();                                                // 48
    void (*PlaybackHostData)(const void* data, uint32_t length);             // 49
    void (*PlaybackEnd)(int32_t finished, int32_t reserved);                 // 50: (1, 0)
    void (*ClipRemoved)(int zero1, int zero2, const char* clipName, const char* movieName);  // 51
    void (*PushRenderFlags)(const char* flags);                              // 52
    void (*PopRenderFlags)(const char* flags);                               // 53
    // Slots 54 to 57 hold the places between PopRenderFlags and PrepareCustomControl, which keeps
    // the latter at index 58.
    void (*Unused54)();                                                      // 54
    void (*Unused55)();                                                      // 55
    void (*Unused56)();                                                      // 56
    void (*Unused57)();                                                      // 57
    void* (*PrepareCustomControl)(void* control, void* clip);                // 58
    void (*FinishCustomControl)(void* marker);                               // 59
    void (*BeginCustomControl)(ZinRenderCommand* command);                   // 60
    void (*EndCustomControl)(ZinRenderCommand* command);                     // 61
    void (*RenderFrame)();                                                   // 62
    // The one member that is a data pointer and not a function. It still fills a whole slot and
    // counts towards the 64.
    void* mDeferredTextureReleases;                                          // 63: the runtime's own data
};

// Relies on function pointers being as wide as void*, so that 64 members take 512 bytes with
// 8-byte pointers. It catches a member added or lost, but not two that changed places.
static_assert(sizeof(ZinHostCallbacks) == 64 * sizeof(void*), "the table has 64 slots");

// The one table; zero at process start, filled by the host before the runtime is initialised.
extern ZinHostCallbacks gZinHostCallbacks;

// Host memory through slots 0-2; a sized free with slot 2 empty goes to slot 1. Null when the
// host has no allocator or it fails.
void* ZinHostMalloc(size_t size);
// A null block is ignored, and with slots 1 and 2 both empty the call does nothing.
void ZinHostSizedFree(void* block, size_t size);
// For blocks whose size the caller does not have; it uses slot 1 alone and ignores null.
void ZinHostFree(void* block);
