// Queued input: words queued by the host (or replayed), consumed a pointer-and-key pair per frame
// step; clip events for the clips that take input, key-press button conditions, the pointer's
// press, release, roll and drag events, touch focus and key navigation over grid-named buttons,
// and the Key and Mouse listener broadcasts.

#include <cstdio>
#include <cstring>
#include <utility>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"

namespace {

// Takes queued input words and turns them into clip events, button states, focus changes and
// listener calls. ProcessQueuedInput first moves a dragged clip, then removes two words and gives
// each to ProcessInputWord, which decodes it and runs clip and button dispatch, then listeners,
// then focus keys. Two trackers work side by side: mUnderPointer, mHovered and mPressed drive clip
// events, while mFocusButton and mFocusPressed drive button states for both pointer and keys. Only
// the first word of a pair can pick a new mUnderPointer.
constexpr uint32_t kPointerEvents = 0x9FC38;
constexpr float kUnbounded = -9999.0f;

// kPointerEvents is all of these except the three key events, so clips with only key handlers are
// not hit-tested.
enum : uint32_t {
    kMouseMove = 0x8, kMouseDown = 0x10, kMouseUp = 0x20, kKeyDown = 0x40, kKeyUp = 0x80, kPress = 0x400,
    kRelease = 0x800, kReleaseOutside = 0x1000, kRollOver = 0x2000, kRollOut = 0x4000, kDragOver = 0x8000,
    kDragOut = 0x10000, kKeyPress = 0x20000, kMouseWheel = 0x80000
};
// Button state events (condition bits) and states.
enum : uint32_t { kEvRollOver = 1, kEvRollOut = 2, kEvPress = 4, kEvRelease = 8, kEvDragOut = 16, kEvDragOver = 32,
                  kEvReleaseOutside = 64 };
// Each state is one bit because a button record's first word is masked with it: a record with 3
// there shows in both up and over.
enum : uint32_t { kUp = 1, kOver = 2, kDown = 4 };

// Bit 14 is the sign: 0x7FFF gives -1, and the range is -16384 to 16383.
int32_t SignExtend15(uint32_t v) { return int32_t(v << 17) >> 17; }

ZinInstance* LiveClip(ZinValue* v) {
    ZinInstance* clip = v ? ZinAsClip(v) : nullptr;
    return clip && clip->IsLive() ? clip : nullptr;
}

// A counted pointer field of the target: the new value referenced, the old released.
void Assign(ZinValue** field, ZinValue* value) {
    // An empty field holds gZinUndefined, not null, and LiveClip turns that into null for readers.
    // The new value is in place before the old one is released, so code run by the release never
    // finds the old pointer.
    if (!value) value = gZinUndefined;
    if (*field == value) return;
    value->AddRef();
    ZinValue* old = *field;
    *field = value;
    if (old) old->Release();
}

bool Inside(ZinInstance* clip, ZinInstance* mask) {
    // No mask means no limit. The mask clip itself counts as inside, whereas IsAncestor does not
    // count a clip as its own ancestor.
    if (!mask) return true;
    for (ZinInstance* c = clip; c; c = c->mParent) {
        if (c == mask) return true;
    }
    return false;
}

bool VisibleWithAncestors(ZinInstance* clip) {
    for (ZinInstance* c = clip; c; c = c->mParent) {
        if (c->Record() && !c->Record()->IsVisible()) return false;
    }
    return true;
}

bool IsAncestor(ZinInstance* ancestor, ZinInstance* clip) {
    for (ZinInstance* c = clip ? clip->mParent : nullptr; c; c = c->mParent) {
        if (c == ancestor) return true;
    }
    return false;
}

bool HitsPointer(ZinInstance* clip) { return clip && ZinHitTestMasked(clip, float(gZinPointer.x), float(gZinPointer.y)); }

// Every clip of a set (slot order, count clips at most), held while visited.
template <class F>
void ForEachInSet(ZinListenerSet& set, F visit) {
    // The count is taken once, so clips added by a visit do not extend the walk, while capacity
    // and items are read again each turn in case the set was moved. Empty slots are skipped
    // without counting.
    const int32_t count = set.mCount;
    int32_t seen = 0;
    for (int32_t i = 0; i < set.mCapacity && seen < count; ++i) {
        ZinValue* v = set.mItems ? set.mItems[i] : nullptr;
        if (!v) continue;
        ++seen;
        v->AddRef();
        const bool more = visit(v);
        v->Release();
        if (!more) return;
    }
}

uint32_t ButtonState(ZinInstance* button) {
    return button && button->Kind() == kZinInstButton ? static_cast<ZinButtonCIHData*>(button->mData)->mState : 0;
}

// The button goes to the state and gets the state event (condition actions and handlers).
void Move(ZinAnimationTarget* target, ZinInstance* button, uint32_t state, uint32_t event) {
    ZinButtonInst::SetState(button, state);
    ZinButtonOnButtonEvent(target, button, event);
}

bool HasGridName(ZinInstance* clip) {
    int32_t row = 0, column = 0;
    return clip && !clip->mName.IsEmpty() && ZinParseNameGridSuffix(clip->mName.CStr(), &row, &column);
}

// Whether the button still shows its data: a script may have removed it or given it other data.
bool ButtonShowsData(ZinInstance* button, const ZinButtonCIHData* data) {
    return button->Kind() == kZinInstButton && button->mData == data && button->Record();
}

// The children of the button's records for the state.
void PlaceButtonStateChildren(ZinInstance* button, ZinButtonCIHData* data, uint32_t state) {
    if (!ButtonShowsData(button, data)) return;
    const ZinCharacter c = button->Record()->mCharacter;
    if (!c.IsSet() || c.Kind() != kZinCharButton) return;
    ZinMovie* m = c.mMovie;
    const uint32_t count = c.Word(52), records = c.Word(56);
    for (uint32_t i = 0; i < count && ButtonShowsData(button, data); ++i) {
        const uint32_t record = records + 68 * i;
        // Records are 68 bytes apart, so record 2 starts 136 bytes after the first. Those without
        // the state's bit are passed over, but the rest keep their index as depth: matches 0 and 2
        // go to depths 0 and 2.
        if (!(m->Word(record) & state)) continue;
        const ZinMatrix2x3 matrix = m->MatrixAt(record + 12);
        float colour[8];
        for (int k = 0; k < 8; ++k) {
            const uint32_t bits = m->Word(record + 36 + 4 * uint32_t(k));
            std::memcpy(&colour[k], &bits, 4);
        }
        ZinColorTransform packed{};
        ZinColorTransform::SetFromFloats(&packed, colour);
        const ZinColorPair pair{packed.mMultiply, packed.mAdd};
        ZinPlacement p;
        p.list = data->ChildList();
        p.depth = int32_t(i);
        p.character = ZinCharacter::At(m, m->Word(record + 4));
        p.parent = button;
        p.matrix = &matrix;
        p.color = &pair;
        ZinDisplayList::PlaceObject(p);
    }
}

}  // namespace

// ---- buttons ----

void ZinButtonInst::SetState(ZinInstance* button, uint32_t state) {
    if (!button || button->Kind() != kZinInstButton || !button->Record() || !button->mData) return;
    auto* data = static_cast<ZinButtonCIHData*>(button->mData);
    if (data->mState == state) return;
    // Stored before any child changes, so a nested call for the same state returns at the test
    // above.
    data->mState = state;
    // The old state's children leave from a list of their own: their unload handlers (and the
    // new children's construct events) may take the button, and its data, apart.
    ZinInstance* leaving = nullptr;
    std::swap(leaving, *data->ChildList());
    button->AddRef();
    ZinDisplayList::RemoveAll(&leaving, false);
    PlaceButtonStateChildren(button, data, state);
    button->Release();
}

// ---- queueing ----

int ZinAnimationTarget::QueueInput(uint32_t word) {
    if (mQueuedInputCount >= mQueuedInputCapacity) {
        gZinLimitDescriptors[kZinLimitQueuedInputs].mUsed = kZinLimitExceeded;
        ZinReportLimit(kZinLimitQueuedInputs, mQueuedInputs, nullptr);
        return 0;
    }
    // An exact repeat of the last word is dropped.
    if (mQueuedInputCount >= 1 && mQueuedInputs[mQueuedInputCount - 1] == word) return 0;
    mQueuedInputs[mQueuedInputCount++] = word;
    if (gZinInputRecorder && gZinHostCallbacks.RecordWrite) {
        uint32_t record[2] = {uint32_t(gZinRecordedFrame), word};
        gZinHostCallbacks.RecordWrite(record, sizeof(record));
    }
    return 1;
}

int ZinAnimationTarget::QueueExtendedInput(uint32_t xValue, uint32_t yValue, int32_t state, int32_t code) {
    ZinExtendedInputEntry* table = code == 501 ? mExtendedInput501 : code == 502 ? mExtendedInput502 : nullptr;
    const int32_t size = code == 501 ? kStickEntries : kTriggerEntries;
    // Only a state byte inside its code's table.
    if (!table || state < 0 || state >= size) return 0;
    // Stored before queueing, as the word carries only the state and code. State 3 with code 501
    // gives 0x3EA000D, which ProcessInputWord splits back into code 501, event 0 and state 3.
    table[state] = ZinExtendedInputEntry{{xValue, yValue}, state, code};
    if (!QueueInput((uint32_t(state) & 0xFF) << 2 | uint32_t(code) << 17 | 1u)) return 0;
    // The word's record goes on with the four values, as playback reads it back.
    if (gZinInputRecorder && gZinHostCallbacks.RecordWrite) {
        uint32_t values[4] = {xValue, yValue, uint32_t(state), uint32_t(code)};
        gZinHostCallbacks.RecordWrite(values, sizeof(values));
    }
    return 1;
}

void ZinAnimationTarget::ProcessQueuedInput() {
    // 1. A dragged clip follows the pointer inside its bounds.
    if (ZinInstance* dragged = LiveClip(mDragged)) {
        const float position[2] = {float(gZinPointer.x) - mDragOffset[0], float(gZinPointer.y) - mDragOffset[1]};
        const char* names[2] = {"_x", "_y"};
        for (int axis = 0; axis < 2; ++axis) {
            float v = position[axis];
            const float low = mDragBounds[axis], high = mDragBounds[axis + 2];
            // With bounds 0 to 100, pointer 130 and offset 10, the position 120 becomes 100. A
            // side at kUnbounded is not tested; the high side is tested last, so it wins if the
            // two cross.
            if (low != kUnbounded && v < low) v = low;
            if (high != kUnbounded && v > high) v = high;
            if (ZinValue* value = ZinCreateFloat(v)) {
                ZinVariables::Set(&gZinExecContext, dragged, nullptr, ZinString(names[axis]), value, true, false, true);
            }
        }
    }
    // 2-3. One pair a step.
    if (mQueuedInputCount >= 2) {
        std::printf("ZIN - number of queued inputs = %d\n", int(mQueuedInputCount));
        // Both words leave the queue before either runs, so input queued by a handler lands behind
        // what is left and is not overwritten by the move.
        const uint32_t first = mQueuedInputs[0], second = mQueuedInputs[1];
        std::memmove(mQueuedInputs, mQueuedInputs + 2, sizeof(uint32_t) * size_t(mQueuedInputCount - 2));
        mQueuedInputCount -= 2;
        mTakenInputCount += 2;
        mInputStep = mSteps;
        ProcessInputWord(first, true);
        ProcessInputWord(second, false);
    } else if (mQueuedInputCount == 1) {
        std::printf("ZIN - only 1 queued input!!! (this should not happen on iOS)");
        mQueuedInputCount = 0;
        ++mTakenInputCount;
    }
}

void ZinAnimationTarget::ProcessInputWord(uint32_t word, bool first) {
    uint32_t code = word >> 17, event = (word >> 10) & 0x7F, state = (word >> 2) & 0xFF;
    // Bit 0 clear marks a pointer position: x in the top 15 bits, y in bits 2 to 16, so 0xC800C8
    // is (100, 50). It goes on as code 200, event 5, state 1, the values the later steps treat as
    // a move.
    if (!(word & 1)) {
        gZinPointer.x = SignExtend15(word >> 17);
        gZinPointer.y = SignExtend15((word >> 2) & 0x7FFF);
        code = 200;
        event = 5;
        state = 1;
    }
    // The event being run: Key's natives read it.
    const int32_t savedEvent = gZinExecContext.mKeyEvent;
    gZinExecContext.mKeyEvent = int32_t(word);
    DispatchInput(code, event, word, state, first);
    NotifyListeners(code, event, word, state);
    if (code == 1 || code == 2 || code == 14 || code == 15 || code == 0) {
        ZinInstance* candidate = nullptr;
        // The neighbour search runs only on a press of a navigation code. If it handles the key,
        // HandleFocusKey is skipped; if not, its candidate narrows the search there. Code 0 always
        // goes there, with no candidate.
        const bool handled = event == 0 && code != 0 && ZinFindFocusNeighbour(int32_t(code), false, &candidate) != 0;
        if (!handled) HandleFocusKey(candidate, code, event);
    }
    // Restored rather than cleared, so a word processed from inside another leaves the outer one
    // its event.
    gZinExecContext.mKeyEvent = savedEvent;
}

void ZinAnimationTarget::DispatchInput(uint32_t code, uint32_t event, uint32_t word, uint32_t state, bool first) {
    ZinInstance* candidate = nullptr;
    bool keyPressHandled = false, sentDown = false, sentUp = false;
    // 1.
    ForEachInSet(mInputSet, [&](ZinValue* v) {
        ZinInstance* c = LiveClip(v);
        if (!c || !Inside(c, mInputMask)) return true;
        // Only the first word of a pair looks for a clip under the pointer; the second works with
        // the mUnderPointer it left behind.
        if (first && VisibleWithAncestors(c) && ZinHasEventHandler(c, kPointerEvents) && HitsPointer(c)) {
            // An ancestor with handlers takes the pointer from its descendants; between unrelated
            // clips the one drawn above wins.
            if (!candidate || (!IsAncestor(candidate, c) && (IsAncestor(c, candidate) || ZinIsAbove(c, candidate)))) {
                candidate = c;
            }
        }
        if (state == 1) {
            if (event == 5 && c->Kind() != kZinInstEditText) ZinDispatchEvent(c, kMouseMove, word, true);
            if (event == 1) {
                ZinDispatchEvent(c, kMouseUp, word, true);
                sentUp = true;
            }
            if (event == 0) {
                ZinDispatchEvent(c, kMouseDown, word, true);
                sentDown = true;
            }
        } else if (word & 1) {
            if (event == 1) ZinDispatchEvent(c, kKeyUp, word, true);
            if (event == 0) {
                ZinDispatchEvent(c, kKeyDown, word, true);
                // The first clip that handles the key press ends it for the others and for the
                // button conditions below, but the others still get key down. Codes 501 and 502
                // give key down only.
                if (code != 501 && code != 502 && !keyPressHandled) keyPressHandled = ZinDispatchEvent(c, kKeyPress, word, true) != 0;
            }
        }
        return true;
    });
    // 2. Key-press conditions of buttons end the dispatch.
    if (event == 0 && !keyPressHandled && code != 501 && code != 502) {
        bool ran = false;
        ForEachInSet(mButtonSet, [&](ZinValue* v) {
            ZinInstance* b = LiveClip(v);
            if (!b || !Inside(b, mInputMask) || !b->Record()) return true;
            const ZinCharacter& ch = b->Record()->mCharacter;
            if (!ch.IsSet() || ch.Kind() != kZinCharButton) return true;
            ZinMovie* m = ch.mMovie;
            const uint32_t conditions = ch.Word(60), array = ch.Word(64);
            for (uint32_t k = 0; k < conditions; ++k) {
                // The key sits in bits 9 to 15 of the condition word: 0x1A00 gives 13. Zero is
                // refused, so a pointer press, whose code is 0, matches no condition.
                const uint32_t keyCode = (m->Word(array + 8 * k) >> 9) & 0x7F;
                if (keyCode != 0 && keyCode == code) {
                    mActions.PushAction(m->Record() + m->Word(array + 8 * k + 4), b->mParent, 0);
                    ran = true;
                    return false;
                }
            }
            return true;
        });
        // After a match neither mUnderPointer nor the pointer and focus states are updated for
        // this word.
        if (ran) return;
    }
    // 3.
    if (first) Assign(&mUnderPointer, candidate);
    // 4. The pointer's button state machine runs for the pointer device.
    if (state == 1) UpdateButtonStates(sentDown, sentUp, word);
    // 5.
    if (state == 1) UpdateFocusFromPointer();
}

void ZinAnimationTarget::UpdateButtonStates(bool pressedNow, bool releasedNow, uint32_t word) {
    ZinInstance* pressed = LiveClip(mPressed);
    ZinInstance* hit = LiveClip(mUnderPointer);
    ZinInstance* hovered = LiveClip(mHovered);
    if (releasedNow) {
        if (!pressed) return;
        ZinInstance* dragged = LiveClip(mDragged);
        // A dragged clip that is also the pressed one counts as released on itself wherever the
        // pointer is. If another clip is dragged it is a release outside; with no drag, the
        // pointer must hit the pressed clip and that clip must be mUnderPointer.
        const bool release = dragged ? dragged == pressed : (HitsPointer(pressed) && hit == pressed);
        // The field may hold the last reference, and it is cleared before the event so that a
        // handler finds no press under way.
        pressed->AddRef();
        Assign(&mPressed, nullptr);
        ZinDispatchEvent(pressed, release ? kRelease : kReleaseOutside, word, true);
        pressed->Release();
        return;
    }
    if (pressedNow) {
        if (!hit) return;
        Assign(&mPressed, hit);
        ZinDispatchEvent(hit, kPress, word, true);
        return;
    }
    // While a clip is pressed, mHovered only records whether the pointer is over that clip, and
    // other clips get no roll events until the release.
    if (pressed) {
        if (hovered && !HitsPointer(pressed)) {
            Assign(&mHovered, nullptr);
            ZinDispatchEvent(pressed, kDragOut, word, true);
        } else if (!hovered && HitsPointer(pressed)) {
            Assign(&mHovered, pressed);
            ZinDispatchEvent(pressed, kDragOver, word, true);
        }
        return;
    }
    if (hit && hit != hovered) {
        if (hovered) ZinDispatchEvent(hovered, kRollOut, word, true);
        Assign(&mHovered, hit);
        ZinDispatchEvent(hit, kRollOver, word, true);
    } else if (hovered && hovered != hit && !HitsPointer(hovered)) {
        // Reached without a new hit clip, so the hover ends only when the pointer has left the
        // hovered clip itself.
        Assign(&mHovered, nullptr);
        ZinDispatchEvent(hovered, kRollOut, word, true);
    }
}

void ZinAnimationTarget::UpdateFocusFromPointer() {
    ZinInstance* p = ZinFindButtonAt(float(gZinPointer.x), float(gZinPointer.y));
    if (p && !Inside(p, mInputMask)) p = nullptr;
    ZinInstance* focus = mFocusButton;
    const bool focusLive = focus && focus->IsLive();
    // While pressed, focus stays with its button and the pointer only switches it between down and
    // over. HandleFocusKey later reads that over state as a release outside.
    if (mFocusPressed) {
        if (focusLive) {
            if (p == focus && ButtonState(focus) == kOver) Move(this, focus, kDown, kEvDragOver);
            if (p != focus && ButtonState(focus) == kDown) Move(this, focus, kOver, kEvDragOut);
        } else if (p && p->IsLive()) {
            ZinButtonOnButtonEvent(this, p, kEvDragOver);
        }
        return;
    }
    if (p == focus) return;
    if (focusLive && ButtonState(focus) != kUp) Move(this, focus, kUp, kEvRollOut);
    if (p) p->AddRef();
    // Empty focus is null here, unlike the fields set through Assign. The new button is referenced
    // before it is stored and the old one released after.
    mFocusButton = p;
    if (focus) focus->Release();
    if (p && p->IsLive()) Move(this, p, kOver, kEvRollOver);
}

void ZinAnimationTarget::SetFocus(ZinInstance* button) {
    ZinInstance* old = mFocusButton;
    if (button == old) return;
    if (old && old->IsLive()) Move(this, old, kUp, kEvRollOut);
    if (button) button->AddRef();
    mFocusButton = button;
    if (old) old->Release();
    if (button && button->IsLive()) Move(this, button, kOver, kEvRollOver);
}

void ZinAnimationTarget::ResetFocus() {
    // A grid-named button keeps the focus; any other, such as one the pointer chose, gives way to
    // the first live grid-named button inside the mask, or to none.
    if (HasGridName(mFocusButton)) return;
    if (mFocusButton) SetFocus(nullptr);
    ZinInstance* first = nullptr;
    ForEachInSet(mButtonSet, [&](ZinValue* v) {
        ZinInstance* b = LiveClip(v);
        if (b && HasGridName(b) && Inside(b, mInputMask)) {
            first = b;
            return false;
        }
        return true;
    });
    if (first) SetFocus(first);
}

void ZinAnimationTarget::HandleFocusKey(ZinInstance* candidate, uint32_t code, uint32_t event) {
    if (code > 15) return;
    if (code == 1 || code == 2 || code == 14 || code == 15) {
        // Navigation works on key presses only and is refused while a button is held down, since
        // the release must reach the same button.
        if (event != 0 || mFocusPressed) return;
        ResetFocus();
        if (!mFocusButton) return;
        // A button candidate is taken as it is, a sprite or movie becomes the place to search, and
        // no candidate means searching the focused button's parent. Other kinds leave the focus
        // where it is.
        ZinInstance* next = nullptr;
        if (candidate && candidate->Kind() == kZinInstButton) {
            next = candidate;
        } else if (candidate && (candidate->Kind() == kZinInstSprite || candidate->Kind() == kZinInstMovie)) {
            next = ZinFindNearestFocusTarget(int32_t(code), candidate, mFocusButton);
        } else if (!candidate) {
            next = ZinFindNearestFocusTarget(int32_t(code), mFocusButton->mParent, mFocusButton);
        }
        if (next && Inside(next, mInputMask)) SetFocus(next);
        return;
    }
    if (code != 0) return;
    ZinInstance* focus = mFocusButton;
    if (!focus) {
        // With nothing focused the press is still remembered, which keeps UpdateFocusFromPointer
        // from focusing a button until the release.
        mFocusPressed = event != 1;
        return;
    }
    if (event == 0 && !mFocusPressed) {
        mFocusPressed = 1;
        Move(this, focus, kDown, kEvPress);
    } else if (event == 1 && mFocusPressed) {
        mFocusPressed = 0;
        if (ButtonState(focus) == kOver) {
            // The pointer left the button while it was down.
            Move(this, focus, kUp, kEvReleaseOutside);
            if (LiveClip(mDragged) == focus->mParent) Move(this, focus, kOver, kEvRelease);
        } else {
            Move(this, focus, kOver, kEvRelease);
        }
    }
}

// ---- listeners ----

namespace {

struct ListenerHandler {
    uint32_t bit;
    const char* name;
};
constexpr ListenerHandler kListenerHandlers[] = {{0x80, "onKeyUp"},     {0x40, "onKeyDown"}, {0x10, "onMouseDown"},
                                                 {0x20, "onMouseUp"},   {0x8, "onMouseMove"}, {0x80000, "onMouseWheel"}};

bool FlagsMeet(ZinValue* value, uint32_t mask) {
    ZinPropertyTable* table = value ? value->GetPropertyTable() : nullptr;
    return table && (table->mHandlerFlags & mask) != 0;
}

}  // namespace

void ZinAnimationTarget::NotifyListener(ZinValue* listener, uint32_t mask, uint32_t word) {
    ZinInstance* clip = ZinAsClip(listener);
    if (clip) {
        if (!ZinHasEventHandler(clip, mask)) return;
    } else {
        ZinPropertyTable* own = listener->GetPropertyTable();
        ZinValue* proto = own ? own->Proto() : nullptr;
        // The flags are only a quick filter on the object and its prototype. Without a prototype
        // the object goes on, and the name lookup below decides.
        if (!FlagsMeet(listener, mask) && proto && !FlagsMeet(proto, mask)) return;
    }
    for (const ListenerHandler& h : kListenerHandlers) {
        if (!(h.bit & mask)) continue;
        ZinValue* function = ZinResolveName(listener, ZinString(h.name), nullptr, false);
        if (!ZinIsScriptFunction(function)) continue;
        auto* f = static_cast<ZinFunction*>(function);
        ZinValue* call = f;
        if (f->mDefiningClip != listener) {
            // Runs with the listener as base target, the clip that defined it as level root.
            ZinInstance* own = ZinAsClip(f->mDefiningClip);
            // If binding gives nothing, the function is queued unbound. A defining clip that is no
            // longer live is passed as a null level root.
            if (ZinFunction* bound = f->Bind(listener, own && own->IsLive() ? own : nullptr)) {
                // The collector treats a nonzero root count as a root, which keeps the bound
                // function while it waits in the queue.
                bound->SetRootCount(1);
                call = bound;
            }
        }
        mActions.PushFunction(listener, call, int32_t(f->ParameterCount()), word);
    }
}

void ZinAnimationTarget::NotifyListeners(uint32_t code, uint32_t event, uint32_t word, uint32_t state) {
    const bool wheel = event == 3 || event == 4;
    if ((state == 1 && (event == 0 || event == 1) && code == 0) || wheel) {
        ForEachInSet(mMouseListenerSet, [&](ZinValue* listener) {
            ZinInstance* clip = ZinAsClip(listener);
            if (wheel) {
                // An edit text scrolls instead of getting a handler call, and only when it is
                // under the pointer. The code is the step: code 3 gives 3 for event 3 and -3 for
                // event 4.
                if (clip && clip->Kind() == kZinInstEditText) {
                    if (clip == LiveClip(mUnderPointer)) {
                        const int32_t step = event == 4 ? -int32_t(code) : int32_t(code);
                        if (ZinValue* v = ZinCreateInteger(step)) clip->SetMember(clip, ZinString("scroll"), v);
                    }
                } else {
                    NotifyListener(listener, kMouseWheel, word);
                }
            } else {
                NotifyListener(listener, event == 0 ? kMouseDown : kMouseUp, word);
            }
            return true;
        });
        return;
    }
    if (event != 0 && event != 1) return;
    ForEachInSet(mListenerSet, [&](ZinValue* listener) {
        NotifyListener(listener, event == 0 ? kKeyDown : kKeyUp, word);
        return true;
    });
}

// ---- public entries ----

void ZinBeginDrag(ZinAnimationTarget* target, ZinValue* dragged, bool lockCentre) {
    Assign(&target->mDragged, dragged);
    target->mDragOffset[0] = target->mDragOffset[1] = 0;
    // All bounds are reset, so a caller that wants limits must write them after this call.
    for (float& side : target->mDragBounds) side = kUnbounded;
    ZinInstance* clip = ZinAsClip(dragged);
    if (!lockCentre && clip) {
        const ZinCharacterInst* record = clip->Record();
        // Remembers where the clip was grabbed: pointer 150 and clip at 120 give 30, so a pointer
        // at 160 later puts the clip at 130. With lockCentre the offset stays 0 and the clip's
        // origin follows the pointer.
        target->mDragOffset[0] = float(gZinPointer.x) - (record ? record->Matrix().tx : 0.0f);
        target->mDragOffset[1] = float(gZinPointer.y) - (record ? record->Matrix().ty : 0.0f);
    }
}

void ZinResetInputFocus() {
    ZinLockGuard lock;
    if (ZinAnimationTarget* target = ZinCurrentTarget()) target->ResetFocus();
}

// Flags are only added here, never cleared, and the result is true only if this call found a new
// input handler; a second call right after gives false.
bool ZinUpdateEventHandlerFlags(ZinInstance* clip) {
    ZinPropertyTable* table = clip ? clip->GetPropertyTable() : nullptr;
    if (!table) return false;
    static constexpr ListenerHandler kScan[] = {
        {0x2, "onEnterFrame"}, {0x400, "onPress"},     {0x800, "onRelease"},    {0x1000, "onReleaseOutside"},
        {0x10, "onMouseDown"}, {0x20, "onMouseUp"},    {0x8, "onMouseMove"},    {0x80, "onKeyUp"},
        {0x40, "onKeyDown"},   {0x1, "onLoad"},        {0x4, "onUnload"},       {0x100, "onData"},
        {0x2000, "onRollOver"}, {0x4000, "onRollOut"}, {0x8000, "onDragOver"},  {0x10000, "onDragOut"},
        {0x80000, "onMouseWheel"}};
    bool input = false;
    for (const ListenerHandler& h : kScan) {
        if (table->mHandlerFlags & h.bit) continue;
        if (!ZinResolveName(clip, ZinString(h.name), nullptr, false)) continue;
        table->mHandlerFlags |= h.bit;
        // The mask covers pointer and key events and leaves out load, unload, enter-frame and
        // data.
        if (h.bit & 0xBFCF8) input = true;
    }
    return input;
}
