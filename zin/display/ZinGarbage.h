#pragma once
// The collector of cycles and of removed clips that only garbage still refers to, and the pass
// that moves every reference of one value to another.

#include <cstddef>

struct ZinValue;

// Mark and sweep of the object pool, on the update side under the runtime lock. Marking starts at
// the roots (root count, static values, values that are never collected, every player's target and
// the class registry) and runs on an explicit stack, so the depth of a chain costs memory, not
// native stack. An unmarked object that more holders count than the unmarked objects themselves
// account for is held from outside the reported references (a host object, a pending load, a
// display record) and is kept with everything it refers to. The rest is cleared with the sweep
// flag set, then freed.
void ZinCollectGarbage();

// Every reference to `value` reported by the target's update references, every target and then the
// pool objects (those of `objects` when given, else the whole pool) moves to `replacement`, or when
// there is none to "EmptyCIH" or undefined as the sever pass would. Weak references stay. Each
// moved slot takes one reference on the replacement. Stops once only one reference is left.
void ZinReplaceReferences(ZinValue* value, ZinValue* replacement, void** objects, size_t count);
