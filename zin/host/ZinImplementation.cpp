/*
 * Connects the script runtime to the host by filling a global callback table. A slot set here gets
 * a host function from the drawing, text, movie or service code, a small function defined here, or
 * a stub that does nothing. Once the table is filled, the drawing and text state are reset, so the
 * runtime begins with a fresh host.
 */
#include "zin/host/ZinImplementation.h"

#include <cstdarg>
#include <cstdio>

#include "core/runtime/Allocator.h"
#include "core/runtime/Printf.h"
#include "zin/host/ZinHostDraw.h"
#include "zin/host/ZinHostServices.h"
#include "zin/host/ZinHostText.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace {

constexpr const char* kMallocName = "QZMZinManager::ZinImplementation::Malloc";

// These stubs fill slots the host has no work for, so that each holds a callable function with the
// matching signature.
void Nothing() {}
void IgnoreColour(uint32_t) {}
void IgnoreRecord(const void*, uint32_t) {}
void IgnoreMarker(const char*) {}
void IgnoreAttached(void*) {}
void IgnoreSoundRelease(void*, void*) {}
void IgnoreSoundStart(void*, void*) {}

}  // namespace

void* QZMZinManager::ZinImplementation::Malloc(size_t size) {
    // The allocator takes a 32-bit size: without this check a request for 0x100000010 bytes would
    // be cut to 0x10 and give a block far too small.
    if (size > UINT32_MAX) return nullptr;
    return QZ::Allocator::GetDefaultAllocator()->Alloc(uint32_t(size), kMallocName, 0);
}

void QZMZinManager::ZinImplementation::Free(void* block) {
    if (block) QZ::Allocator::GetDefaultAllocator()->Free(block);
}

void QZMZinManager::ZinImplementation::Print(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, sizeof(buffer), format, args);
    va_end(args);
}

const char* QZMZinManager::ZinImplementation::StreamSoundName(ZinMovieContext*, int stream) {
    // One static buffer serves every call, so a name is valid only until the next one. Stream 7
    // gives "stream_0007.wav", and even the longest int fits in 32 characters.
    static char name[32];
    std::snprintf(name, sizeof(name), "stream_%04d.wav", stream);
    return name;
}

int32_t QZMZinManager::ZinImplementation::MeasureString(const char* fontName, float size, const char* text,
                                                        int32_t* width, int32_t* height, int32_t wrap, int32_t style,
                                                        float boxWidth, int32_t firstLine) {
    return ZinHostMeasureString(fontName, size, text, width, height, wrap, style, boxWidth, firstLine);
}

// The assignments overwrite whatever the slots held, so a replacement for one of these functions
// has to be installed after this call.
void QZMZinManager::ZinImplementation::InstallCallbacks() {
    ZinHostCallbacks& t = gZinHostCallbacks;
    t.Malloc = Malloc;
    t.Free = Free;
    t.Reserved3 = Nothing;
    t.Reserved4 = Nothing;
    t.SetBackgroundColour = IgnoreColour;
    t.Print = Print;
    t.RecordWrite = IgnoreRecord;
    t.RecordFrameMarker = IgnoreMarker;
    t.LoadMovie = ZinHostLoadMovie;
    t.ReleaseMovieContext = ZinHostReleaseMovieContext;
    t.ReleaseMovie = ZinHostReleaseMovie;
    t.ReleaseArchive = ZinHostReleaseArchive;
    t.DataAttached = IgnoreAttached;
    t.SoundRelease = IgnoreSoundRelease;
    t.SoundStart = IgnoreSoundStart;
    t.StreamSoundName = StreamSoundName;
    t.LoadTexture = ZinHostLoadTexture;
    t.ReleaseTexture = ZinHostReleaseTexture;
    t.BindTexture = ZinHostBindTexture;
    t.GetSlot = ZinHostGetSlot;
    t.ReleaseGeometry = ZinHostReleaseGeometry;
    t.SetTransform = ZinHostSetTransform;
    t.SetColourTransform = ZinHostSetColourTransform;
    t.DrawShape = ZinHostDrawShape;
    t.DrawBitmap = ZinHostDrawBitmap;
    t.GetStageHeight = ZinHostGetStageHeight;
    t.GetStageWidth = ZinHostGetStageWidth;
    t.PushRenderFlags = ZinHostPushRenderFlags;
    t.PopRenderFlags = ZinHostPopRenderFlags;
    t.RenderFrame = ZinHostRenderFrame;
    t.ExternalCommand = ZinHostExternalCommand;
    t.LoadTextFile = ZinHostLoadTextFile;
    t.ExternalCommand2 = ZinHostExternalCommand;
    t.GetHostVariable = ZinHostGetHostVariable;
    t.SoundForCharacter = ZinHostSoundForCharacter;
    t.GetDateTime = ZinHostGetDateTime;
    t.TextRender = ZinHostTextRender;
    t.TextRelease = ZinHostTextRelease;
    t.TextDraw = ZinHostTextDraw;
    ZinHostResetDrawing();
    ZinHostResetTexts();
}
