/*
 * Runs the clip and movie actions of the script interpreter. A handler takes its inputs from the
 * action code (ReadWord, ReadText) or from the operand stack (Operand, with 0 on top), finds its
 * clip through the action frame's base and current targets, and hands the work to the display
 * side. Stack handlers consume a fixed number of operands on both success and refusal, because
 * later actions rely on the stack height. Clips and operands needed after Consume, or across calls
 * that may drop them, are held by a reference. Dragging keeps its state in the player's animation
 * target between StartDrag and EndDrag.
 */
#include "zin/vm/ZinClipOpcodes.h"

#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMovieClipNatives.h"
#include "zin/vm/ZinOpcodeSupport.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

using namespace ZinOpcodeSupport;

namespace {

constexpr char kHostCommand[] = "FSCommand:";
// The terminating zero is left out, so strncmp compares the prefix alone and url + length points
// at the command text.
constexpr size_t kHostCommandLength = sizeof(kHostCommand) - 1;

ZinString TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s;
}

// Guards the frame label lookups; null answers false, so callers need no check of their own.
bool IsTimelineClip(ZinInstance* clip) {
    return clip && (clip->Kind() == kZinInstSprite || clip->Kind() == kZinInstMovie);
}

// Sprites, movies and custom controls keep the text of the clip they were dropped on.
ZinContainerInst* DropRecord(ZinInstance* clip) {
    // Null reads as kind 0, which must match none of the three kinds, since the clip is
    // dereferenced below. The cast to a container record holds for these kinds alone.
    const uint32_t kind = clip ? clip->Kind() : 0;
    if (kind != kZinInstSprite && kind != kZinInstMovie && kind != kZinInstCustomControl) return nullptr;
    return static_cast<ZinContainerInst*>(clip->Record());
}

// The clip frame opcodes act on: the SetTarget target when it is a clip, else the running clip.
ZinInstance* FrameClip(ZinActionFrame* f) {
    // A current target that is not a clip is passed over in favour of the base target; the result
    // is null when neither is one.
    if (ZinInstance* current = ZinAsClip(f->mCurrentTarget)) return current;
    return ZinAsClip(f->mBaseTarget);
}

// Takes a zero-based frame; a negative one means no frame and leaves the clip as it is. The
// reference keeps the clip valid for SetPlaying, should the jump drop the last other one.
void GoAndHold(ZinInstance* clip, int32_t frame, bool play) {
    if (!clip || frame < 0) return;
    clip->AddRef();
    ZinSpriteGotoFrame(clip, frame);
    clip->SetPlaying(play);
    clip->Release();
}

// The frame an operand names: a label (after an optional path, looked up in the clip the path
// reaches) or a 1-based Integer; -1 for none. False for any other value.
bool FrameOperand(ZinActionFrame* f, ZinValue* v, int32_t* frame) {
    *frame = -1;
    if (const ZinString* text = v->IsString() ? ZinStringOf(v) : nullptr) {
        ZinValue* reached = nullptr;
        ZinString label;
        // Text is taken as a label even when it is all digits. If the path reaches no sprite or
        // movie, the frame stays -1 and the answer is still true.
        ZinSplitPath(f->mBaseTarget, f->mCurrentTarget, *text, &reached, &label);
        ZinInstance* clip = ZinAsClip(reached);
        if (IsTimelineClip(clip)) *frame = ZinFindFrameLabel(clip, label.CStr());
        return true;
    }
    if (v->IsLiveType(kZinTypeInteger)) {
        // Scripts count frames from 1 and the timeline from 0, so 5 becomes 4, while 0 and
        // negative numbers become -1.
        const int32_t n = ZinToInteger(v);
        *frame = n > 0 ? n - 1 : -1;
        return true;
    }
    return false;
}

// A host command's text, or a movie load when the url is empty or names a ".swf".
bool HostCommand(const char* url, const char* argument) {
    // The prefix is matched in exact case, and "FSCommand:quit" hands "quit" to the host. The
    // answer is true even when no callback is set, so the caller does not go on to treat the text
    // as a url to load.
    if (std::strncmp(url, kHostCommand, kHostCommandLength) != 0) return false;
    if (gZinHostCallbacks.ExternalCommand) gZinHostCallbacks.ExternalCommand(url + kHostCommandLength, argument);
    return true;
}

bool LoadMovieUrl(const ZinString& url, const char* target) {
    ZinString name;
    if (!ZinMovieNameFromUrl(url, &name)) return false;
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), name.CStr(), target, nullptr);
    return true;
}

// The first child of a level root, lowest depth first, whose bounds hold the point.
ZinInstance* ChildAt(ZinInstance* root, ZinInstance* skip, float x, float y) {
    const uint32_t kind = root->Kind();
    if (kind != kZinInstButton && kind != kZinInstSprite && kind != kZinInstMovie) return nullptr;
    ZinInstance** list = root->mData ? root->mData->ChildList() : nullptr;
    for (ZinInstance* c = list ? *list : nullptr; c; c = c->mNext) {
        // The dragged clip lies under its own position and would be found first, so it is skipped
        // along with dead children and shapes.
        if (c == skip || !c->IsLive() || c->Kind() == kZinInstShape) continue;
        ZinRect r;
        c->GetLocalBounds(&r);
        // Edges count as inside: with bounds 0 to 100, x = 100 is a hit.
        if (x >= r.xMin && x <= r.xMax && y >= r.yMin && y <= r.yMax) return c;
    }
    return nullptr;
}

}  // namespace

const char* ZinDropTarget(ZinInstance* clip) {
    ZinContainerInst* record = DropRecord(clip);
    // The pointer leads into the record's own text, which StartDrag and EndDrag rewrite, so a
    // caller that keeps it across a drag needs a copy.
    return record ? record->mDropTarget.CStr() : nullptr;
}

namespace ZinOp {

void NextFrame(ZinExecContext*, ZinActionFrame* f) { ZinNativeNextFrame(f->mBaseTarget, 0); }

void PreviousFrame(ZinExecContext*, ZinActionFrame* f) { ZinNativePrevFrame(f->mBaseTarget, 0); }

void GotoFrame(ZinExecContext* c, ZinActionFrame* f) {
    const uint32_t frame = ReadWord(f);
    // A value above 0x7FFFFFFF does not fit int32_t and is turned into -1, which GoAndHold
    // ignores.
    GoAndHold(FrameClip(f), frame > 0x7FFFFFFF ? -1 : int32_t(frame), false);
    // Parked releases are drained here only while the operand stack is empty.
    if (c->mStack.mCount == 0 && gZinPendingReleaseList && gZinPendingReleaseList->Count() != 0) ZinDrainPendingReleases();
}

void GoToLabel(ZinExecContext*, ZinActionFrame* f) {
    const char* label = ReadText(f);
    ZinInstance* clip = FrameClip(f);
    if (IsTimelineClip(clip)) GoAndHold(clip, ZinFindFrameLabel(clip, label), false);
}

void GotoFrame2(ZinExecContext* c, ZinActionFrame* f) {
    const uint32_t play = ReadWord(f);
    int32_t frame = -1;
    // The operand is turned into a plain number before Consume, which may free it.
    const bool known = FrameOperand(f, Operand(c, 0), &frame);
    Consume(c, 1);
    if (known) GoAndHold(FrameClip(f), frame, play != 0);
}

void Call(ZinExecContext* c, ZinActionFrame* f) {
    int32_t frame = -1;
    const bool known = FrameOperand(f, Operand(c, 0), &frame);
    Consume(c, 1);
    ZinInstance* base = ZinAsClip(f->mBaseTarget);
    if (!known || frame < 0 || !base) return;
    // The frame's actions are script and may remove this clip; the reference keeps it valid until
    // they return.
    base->AddRef();
    ZinRunFrameActions(base, frame);
    base->Release();
}

void GetURL(ZinExecContext*, ZinActionFrame* f) {
    // The two texts follow one another in the action code, so url has to be read before target.
    const char* url = ReadText(f);
    const char* target = ReadText(f);
    if (!HostCommand(url, target)) LoadMovieUrl(ZinString(url), target);
}

void GetURL2(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* targetOperand = Operand(c, 0);
    const ZinString url = TextOf(Operand(c, 1));
    ZinString target = TextOf(targetOperand);
    // url and target are copies, but the operand itself may still be needed as the object that
    // receives variables, so it is held past Consume.
    targetOperand->AddRef();
    Consume(c, 2);
    if (!HostCommand(url.CStr(), target.CStr())) {
        ZinString name;
        if (ZinMovieNameFromUrl(url, &name)) {
            // A target that reads as a clip is named by its dot path.
            ZinValue* named = ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, target, false, true, false);
            if (ZinInstance* clip = ZinAsClip(named)) clip->GetDotPath(target);
            ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), name.CStr(), target.CStr(), nullptr);
        } else {
            // Text is looked up as a variable to find the receiver; another value, such as an
            // object, receives the variables itself.
            ZinValue* object = targetOperand->IsString()
                                   ? ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, target, false, true, false)
                                   : targetOperand;
            ZinLoadUrlVariables(object, url.CStr());
        }
    }
    targetOperand->Release();
}

void CloneSprite(ZinExecContext* c, ZinActionFrame* f) {
    const int32_t depth = ZinToInteger(Operand(c, 0));
    const ZinString name = TextOf(Operand(c, 1));
    ZinInstance* source = ZinAsClip(ZinVariables::ResolveTarget(f->mBaseTarget, f->mCurrentTarget, Operand(c, 2)));
    // The depth is taken as it is; one the display record cannot hold is refused.
    if (source && depth >= INT16_MIN && depth <= INT16_MAX) {
        source->AddRef();
        ZinDuplicateClip(source, depth, name.CStr(), nullptr);
        source->Release();
    }
    // Consumed last because the source was resolved from an operand, and in full even when the
    // clone was refused.
    Consume(c, 3);
}

void RemoveSprite(ZinExecContext* c, ZinActionFrame* f) {
    ZinValue* operand = Operand(c, 0);
    ZinValue* resolved = operand->IsLive() ? ZinVariables::ResolveTarget(f->mBaseTarget, f->mCurrentTarget, operand) : nullptr;
    ZinInstance* clip = ZinAsClip(resolved);
    // The operand may hold the last reference to the clip, so the clip is held before Consume and
    // released after the removal.
    if (clip) clip->AddRef();
    Consume(c, 1);
    if (!clip) return;
    ZinNativeRemoveMovieClip(clip, 0);
    clip->Release();
}

void StartDrag(ZinExecContext* c, ZinActionFrame* f) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinValue* operand = Operand(c, 0);
    ZinValue* dragged = operand;
    if (const ZinString* path = operand->IsString() ? ZinStringOf(operand) : nullptr) {
        dragged = ZinVariables::Get(c, f->mBaseTarget, f->mCurrentTarget, *path, false, false, false);
    }
    const bool locked = Operand(c, 1)->IsLiveType(kZinTypeInteger);
    const bool constrained = Operand(c, 2)->IsLiveType(kZinTypeInteger);
    if (target) {
        ZinBeginDrag(target, dragged, locked);
        if (ZinContainerInst* record = DropRecord(ZinAsClip(dragged))) record->mDropTarget.AssignCString("");
        if (constrained) {
            // left, top, right, bottom from the deepest up.
            for (int32_t side = 0; side < 4; ++side) target->mDragBounds[side] = ZinToNumber(Operand(c, 6 - side));
        }
    }
    // The four bounds are on the stack only for a constrained drag: 3 + 4 = 7. They are consumed
    // even when there is no animation target.
    Consume(c, constrained ? 7 : 3);
}

void EndDrag(ZinExecContext*, ZinActionFrame*) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target || !target->mDragged) return;
    ZinValue* dragged = target->mDragged;
    // The field's reference passes to the local and is released at the end. Undefined gains one
    // because the field now holds it; if nothing was being dragged, the two counts cancel out.
    target->mDragged = gZinUndefined;
    gZinUndefined->AddRef();
    // The drop: the first child of a level, level by level, under the dragged clip's position.
    if (ZinContainerInst* record = DropRecord(ZinAsClip(dragged))) {
        ZinInstance* clip = ZinAsClip(dragged);
        const float x = clip->GetProperty(0), y = clip->GetProperty(1);
        for (ZinInstance* level = target->mLevels; level; level = level->mNext) {
            // The first level with a hit ends the search. Without a hit the record's text stays as
            // it was.
            if (ZinInstance* under = ChildAt(level, clip, x, y)) {
                under->GetSlashPath(record->mDropTarget);
                break;
            }
        }
    }
    dragged->Release();
}

}  // namespace ZinOp
