#pragma once
// Buttons' states, the default focus and the clips' handler flags of the input side (the target's
// queue and dispatch are members of ZinAnimationTarget).

#include <cstdint>

struct ZinAnimationTarget;
struct ZinInstance;
struct ZinValue;

namespace ZinButtonInst {
// A different state (1 up, 2 over, 4 down) empties the button's children and places the records of
// its character that show in that state.
void SetState(ZinInstance* button, uint32_t state);
}  // namespace ZinButtonInst

// Re-evaluates the focus button: kept while its name has a grid suffix, else the first grid-named
// button of the button set takes it. Public; takes the runtime lock.
void ZinResetInputFocus();
// The value becomes the target's dragged clip (referenced) with no bounds; unless the centre is
// locked, it keeps its offset from the pointer.
void ZinBeginDrag(ZinAnimationTarget* target, ZinValue* dragged, bool lockCentre);
// Flags in the clip's member table every handler name it can see (members, prototypes, globals);
// true when an input event's flag was newly set.
bool ZinUpdateEventHandlerFlags(ZinInstance* clip);
