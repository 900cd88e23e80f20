#pragma once
// What the runtime core asks of clips; the display side defines these.

#include "zin/vm/ZinString.h"

struct ZinValue;

// A parked clip keeps its last reference until the zombie purge.
bool ZinClipKeepsLastReference(ZinValue* clip);
// The text of a clip handle (type 12).
bool ZinClipToString(ZinValue* clip, ZinString& out);
// The placeholder clip of set-up step 4.
bool ZinCreateEmptyCIH();
void ZinDestroyEmptyCIH();
// The player's animation target: made with the player, its references dropped before the objects
// are swept, freed with the player.
bool ZinCreateAnimationTarget();
void ZinShutdownAnimationTarget();
void ZinDestroyAnimationTarget();
// Render buffers: the transform stack, the deferred release lists and the render context, made by
// ZinInitRenderBuffers; the renderer is quiesced (its lists cleared) before the player goes, and
// everything freed after the objects.
bool ZinCreateRenderBuffers();
void ZinQuiesceRenderer();
void ZinShutdownRenderBuffers();
// The cached MovieClip method natives (part of ZinReleaseGlobalCaches).
void ZinReleaseClipNatives();
