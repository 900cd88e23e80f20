#pragma once
// Timelines: entering a frame (one row applied, or the display list rebuilt and merged after a
// jump), the per-frame step of every clip, gotoAndPlay/gotoAndStop, the first frame of clips made
// during a step, clip events queued by the step, and the run of the action queue.

#include <cstdint>

struct ZinAnimationTarget;
struct ZinInstance;
struct ZinValue;

// Applies one row of the clip's timeline: init actions first, then placements, removals,
// background colour and sounds in record order.
void ZinSpriteApplyFrameControls(ZinInstance* clip, int32_t row);
// Enters the frame (0-based): the next frame applies its row, any other rebuilds; the frame's
// actions are queued.
void ZinSpriteGotoFrame(ZinInstance* clip, int32_t frame);
// One frame step of the clip and its children; whether the clip stays active.
int ZinAdvanceFrame(ZinInstance* clip);
// Steps every sprite, movie and button of the list (by level mask when byMask); the OR of results.
// The list of a clip (`owner`) is walked while the clip holds it: its children's scripts may take
// the clip, and the list with its data, apart.
int ZinAdvanceClipFrames(ZinInstance** list, uint32_t mask, bool byMask, ZinInstance* owner = nullptr);
// gotoAndPlay (play) and gotoAndStop: argument 0 is a label or a 1-based frame.
ZinValue* ZinGotoAndPlayOrStop(ZinInstance* clip, int32_t argumentCount, bool play);
ZinValue* ZinNativeMovieClipGotoAndPlay(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMovieClipGotoAndStop(ZinValue* self, int32_t argumentCount);
// First frames of the clips made since the last call.
void ZinProcessNewInstances();
// Runs every queued entry (entries appended meanwhile too), then empties the queue.
void ZinRunActionPool(ZinAnimationTarget* target);
// Delivers one clip event (a flag of the onClipEvent numbering): static clip actions, then with
// `dynamic` the handler member. 1 when something ran or was queued.
int ZinDispatchEvent(ZinInstance* clip, uint32_t flag, uint32_t word, bool dynamic);
// Registration after placement: a sprite's clip-event flags (input events join the input set), a
// button into the button set, an edit text into the input sets when edit-text input is on. With
// fireLoad, a clip with clip actions runs its initialize and then its construct blocks at once.
void ZinRegisterForEvents(ZinInstance* clip, bool fireLoad);
// Set by ZinLoadMovie: the next background-colour record reaches the host again.
void ZinResetBackgroundColourSent();
