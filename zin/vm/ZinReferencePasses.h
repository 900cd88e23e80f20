#pragma once
// How removed clips end: the animation target's delayed-release list, the sever pass that points
// every reference to a marked clip at the placeholder "EmptyCIH" (or undefined), the zombie vector's
// purge, and the reference reports of the target and of display lists that these passes walk.

#include <cstddef>

struct ZinValue;
struct ZinInstance;

// Set when a clip is parked in or purged from the zombie vector: the next frame runs the collector.
extern bool gZinCollectRequested;

// Reports the references of every player's target, then the members of the class registry.
void ZinVisitAllTargets();
// With the sever visitor installed: the target's update references, every target, then each pool
// object of the snapshot. References to values carrying the collector mark are replaced (clips by
// "EmptyCIH" where a clip is expected, else undefined) and released; weak references (kind 2) stay.
void ZinSeverMarkedClips(void* const* objects, size_t count);
// Removes parked clips that no function object keeps any more (every parked clip when forced) from
// the zombie vector, clears them and asks for a collection. Takes the runtime lock.
void ZinPurgeZombies(int force);

namespace ZinDisplayListState {
// Reports every node of a sibling list as a weak reference ("ZinDisplayListState::DisplayListItem").
void VisitReferences(ZinInstance** items, ZinValue* owner);
}  // namespace ZinDisplayListState
