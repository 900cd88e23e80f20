#pragma once
// Display lists: a clip's children in ascending depth, and every operation that changes them —
// placement (create, modify in place, revive, replace), removal with zombie parking, depth swaps
// and moves, attach, duplicate and teardown. Script depths arrive offset by 16384.

#include <cstdint>

#include "zin/display/ZinInstance.h"

struct ZinPlacement {
    ZinInstance** list = nullptr;
    ZinInstance* existing = nullptr;
    int32_t depth = 0;
    ZinCharacter character;  // unset: modify only
    const char* name = nullptr;
    ZinInstance* parent = nullptr;
    bool replace = false;
    int32_t clipDepth = -1;
    const ZinColorPair* color = nullptr;
    const ZinMatrix2x3* matrix = nullptr;
    void* clipActions = nullptr;
    ZinMovie* actionMovie = nullptr;  // the image the clip actions lie in
    float ratio = 0;
    ZinValue* initObject = nullptr;
    int32_t blendMode = -1;
};

namespace ZinDisplayList {
// With a name, the first removed (not live) child of that name; else the child at the depth. The
// predecessor is the last child of lower depth.
ZinInstance* Find(ZinInstance** list, int32_t depth, const char* name, ZinInstance** predecessor);
void InsertAtDepth(ZinInstance** list, int32_t depth, ZinInstance* clip);
ZinInstance* CreateEmptyClipAtDepth(ZinInstance** list, int32_t depth, const ZinCharacter& character,
                                    ZinInstance* parent);
// The placed clip, or null when none could be made.
ZinInstance* PlaceObject(const ZinPlacement& request);
void SwapDepths(ZinInstance** list, ZinInstance* a, ZinInstance* b);
void MoveToDepth(ZinInstance** list, int32_t depth, ZinInstance* clip);
void RemoveChild(ZinInstance** list, ZinInstance* clip);
void RemoveInstance(ZinInstance** list, ZinInstance* clip);
void RemoveAndRelease(ZinInstance** list, ZinInstance* clip, bool keep);
void RemoveAll(ZinInstance** list, bool recursive);
void Destroy(ZinInstance** list);
}  // namespace ZinDisplayList

// Takes the clip off stage (see the display list's removal); nothing for a parked or removed clip,
// nor for one whose removal is under way (a script it runs removing the clip again).
void ZinRemoveInstance(ZinInstance* clip, bool keep);
// A movie load asked for a clip whose removal is running its handlers: the clip waits for it once
// they have run (its movie's functions must still run meanwhile). False when no removal runs.
bool ZinDeferLoadPending(const ZinInstance* clip);
// Removes the clip's children one at a time, its list read afresh for each (their unload handlers
// may give the clip other data), until none is left or *going turns false.
void ZinRemoveChildren(ZinInstance* clip, const bool* going);
// A new child of parent showing the character at the depth, replacing what was there.
ZinInstance* ZinAttachChild(ZinInstance* parent, ZinInstance* actionSource, const ZinCharacter& character,
                            int32_t depth, const char* name, ZinValue* initObject);
// A copy of the clip beside it; null for a clip without parent.
ZinInstance* ZinDuplicateClip(ZinInstance* source, int32_t depth, const char* name, ZinValue* initObject);
// The clip takes new instance data (empty data for null), optionally with the old display state.
void ZinReplaceInstanceData(ZinInstance* clip, ZinCIHData* data, bool keepState);
// Set while the runtime shuts down: removals then skip unload handlers and zombie parking.
void ZinSetShuttingDown(bool on);
bool ZinIsShuttingDown();
// The prototype links of a registered class for a new sprite or movie.
void ZinAttachRegisteredClass(ZinInstance* clip);
