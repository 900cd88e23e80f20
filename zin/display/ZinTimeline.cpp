/*
 * Plays the frames of sprite and movie clips by turning a timeline row's control records into
 * placements, removals, sounds and queued action blocks. Stepping to the next frame applies that
 * row directly, while a jump builds the wanted display state from the rows and merges it into the
 * children present. Frame actions, and handlers other than static unload, construct and initialize
 * blocks, wait in the current target's pool until ZinRunActionPool works through it. Scripts can
 * run in the middle of this work and take a clip apart, so functions here hold the clip and fetch
 * its data and child list again afterwards.
 */
#include "zin/display/ZinTimeline.h"

#include <cstring>
#include <vector>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinVariables.h"

namespace {

// MergeInto stops at the first child of this depth or above, so a rebuild leaves such children as
// they are.
constexpr int32_t kScriptDepthBase = 16384;
// Event bits as they stand in clip action records, in a record's mEventFlags and in kHandlerNames,
// so the values must agree in all three places.
constexpr uint32_t kEnterFrame = 0x2, kLoad = 0x1, kUnload = 0x4, kInitialize = 0x200, kKeyPress = 0x20000,
                   kConstruct = 0x40000, kRollOver = 0x2000, kRollOut = 0x4000;
// kAllEvents leaves out 0x200 and 0x40000, which are initialize and construct. kInputEvents also
// leaves out load, enterFrame, unload and 0x100, so a clip with just those does not join the input
// set.
constexpr uint32_t kAllEvents = 0xBFDFF, kInputEvents = 0xBFCF8;

// Once set, later background controls are ignored, so the first one met decides the colour until
// ZinResetBackgroundColourSent.
bool gBackgroundSent = false;

bool IsTimeline(ZinInstance* clip) {
    const uint32_t kind = clip ? clip->Kind() : 0;
    return kind == kZinInstSprite || kind == kZinInstMovie;
}

// An unchecked cast: call it after IsTimeline or a test of the kind. Fetch the pointer again after
// scripts may have run, because the clip's mData can change.
ZinSpriteCIHData* Sprite(ZinInstance* clip) { return static_cast<ZinSpriteCIHData*>(clip->mData); }

// A clip without a record reads as -1, which is a negative depth and not an error to the callers.
int32_t DepthOf(ZinInstance* clip) { return clip->Record() ? clip->Record()->mDepth : -1; }

// The six floats lie as raw bits in the words at 16 to 36 of a place record, hence the memcpy
// rather than a numeric conversion.
ZinMatrix2x3 MatrixAt(ZinMovie* m, uint32_t control) {
    float f[6];
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t w = m->ControlWord(control, 16 + 4 * i);
        std::memcpy(&f[i], &w, 4);
    }
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

ZinColorPair ColorAt(ZinMovie* m, uint32_t control) { return {m->ControlWord(control, 40), m->ControlWord(control, 44)}; }

// The low 16 bits are a fraction of 65535, so 0xFFFF gives 1.0 and 0x8000 about 0.5; the upper
// half of the word is dropped.
float RatioAt(ZinMovie* m, uint32_t control) { return float(m->ControlWord(control, 48) & 0xFFFF) / 65535.0f; }

// One row of a timeline: the count and the array of control-record offsets.
struct Row {
    uint32_t count = 0;
    uint32_t array = 0;
    uint32_t Control(ZinMovie* m, uint32_t i) const { return m->Word(array + 4 * i); }
};

// A row takes two words in the list, so row 3 is read at list + 24 (count) and list + 28 (array).
// A row out of range gives count 0, and the loops over it then do nothing.
Row RowOf(const ZinCharacter& c, int32_t row) {
    if (row < 0 || row >= c.FrameCount()) return {};
    const uint32_t list = c.Word(20);
    return {c.mMovie->Word(list + 8 * uint32_t(row)), c.mMovie->Word(list + 8 * uint32_t(row) + 4)};
}

// The pointer leads into the clip's record, which a script may replace; callers that go on to run
// scripts copy the character first.
const ZinCharacter* TimelineOf(ZinInstance* clip) {
    ZinCharacterInst* record = IsTimeline(clip) ? clip->Record() : nullptr;
    return record && record->mCharacter.IsSet() ? &record->mCharacter : nullptr;
}

// The character found may belong to another movie than the one holding the control, so the handle
// is looked up through sound.mMovie and sound.mIndex. Without a sound character, a callback or a
// handle nothing happens.
void StartSound(ZinMovie* m, uint32_t control) {
    const ZinCharacter sound = ZinCharacter::At(m, m->ControlWord(control, 4));
    if (sound.Kind() != kZinCharSound || !gZinHostCallbacks.SoundStart) return;
    if (void* handle = sound.mMovie->Side(sound.mIndex).mSound) gZinHostCallbacks.SoundStart(handle, nullptr);
}

// Kind 1 controls hold the offset of an action block, with 0 for none. The block is queued as a
// pointer into the movie's image, and MovieOfBlock later finds the movie again from that pointer.
void QueueFrameActions(ZinInstance* clip, const ZinCharacter& c, int32_t frame) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    const Row row = RowOf(c, frame);
    for (uint32_t i = 0; target && i < row.count; ++i) {
        const uint32_t control = row.Control(c.mMovie, i);
        if (c.mMovie->ControlKind(control) != 1 || c.mMovie->ControlWord(control, 4) == 0) continue;
        target->mActions.PushAction(c.mMovie->Record() + c.mMovie->ControlWord(control, 4), clip, 0);
    }
}

// The request for a place record's character and what it sets.
ZinPlacement PlacementOf(ZinInstance* clip, ZinMovie* m, uint32_t control, ZinMatrix2x3* matrix, ZinColorPair* color) {
    // The bits tell which parts of the record count: 4 matrix, 8 colour, 0x20 name, 0x80 clip
    // actions. Bits 1 and 2 choose between update and new placement in PlaceRecord.
    const uint32_t flags = m->ControlWord(control, 4);
    ZinPlacement r;
    r.list = clip->mData->ChildList();
    r.parent = clip;
    r.depth = int32_t(m->ControlWord(control, 8));
    if (flags & 0x20) r.name = m->Text(m->ControlWord(control, 52));
    r.clipDepth = int32_t(m->ControlWord(control, 56));
    // The request keeps a pointer to the caller's color, and below to its matrix, so both must
    // live until PlaceObject has returned.
    if (flags & 8) r.color = &(*color = ColorAt(m, control));
    if (flags & 4) r.matrix = &(*matrix = MatrixAt(m, control));
    if ((flags & 0x80) && m->ControlWord(control, 60)) {
        r.clipActions = const_cast<uint8_t*>(m->Record() + m->ControlWord(control, 60));
        r.actionMovie = m;
    }
    r.ratio = RatioAt(m, control);
    // The blend word belongs to kind 9 records; reading it from a kind 3 record would go past the
    // fields that kind is read for here.
    if (m->ControlKind(control) == 9) r.blendMode = int32_t(m->ControlWord(control, 64));
    return r;
}

// The sign is tested before the unsigned comparison, so -1, which stands for no character, is
// refused.
bool ValidIndex(ZinMovie* m, int32_t index) { return index >= 0 && uint32_t(index) < m->CharacterCount(); }

// Bit 2 places a character anew. Bit 1 alone updates the child at the depth, or places the
// record's character when no child is there. With neither bit the record does nothing.
void PlaceRecord(ZinInstance* clip, ZinMovie* m, uint32_t control) {
    const uint32_t flags = m->ControlWord(control, 4);
    const int32_t index = int32_t(m->ControlWord(control, 12));
    ZinMatrix2x3 matrix;
    ZinColorPair color;
    ZinPlacement r = PlacementOf(clip, m, control, &matrix, &color);
    // Shared by both placing paths. It completes the request r with the character, so r must be
    // filled by PlacementOf before it is called.
    auto place = [&]() {
        if (!ValidIndex(m, index)) return;
        r.character = ZinCharacter::At(m, uint32_t(index));
        if (!r.character.IsSet()) return;  // a missing export places nothing
        if (ZinInstance* placed = ZinDisplayList::PlaceObject(r)) ZinRegisterForEvents(placed, false);
    };
    if (flags & 2) {
        place();
        return;
    }
    if (!(flags & 1)) return;
    ZinInstance* predecessor = nullptr;
    ZinInstance* found = ZinDisplayList::Find(r.list, r.depth, nullptr, &predecessor);
    if (!found) {
        place();
        return;
    }
    // A child a script has taken over no longer follows the timeline, so later updates at its
    // depth pass it by.
    if (found->mFlags & ZinClipFlags::kScriptOwned) return;
    // With existing set the request changes this child instead of making one, and without a name
    // it asks for no renaming.
    r.existing = found;
    r.name = nullptr;
    ZinDisplayList::PlaceObject(r);
    // An update without clip actions brings no new events, so the child keeps the registration it
    // has.
    if (r.clipActions) ZinRegisterForEvents(found, false);
}

// ---- rebuilds ----

struct Item {
    // The wanted content of one depth, summed up from the rows replayed by BuildState. The offsets
    // below name place records, and 0 in matrix, color or actions means that none set that part.
    int32_t depth = 0;
    bool remove = false;
    int32_t character = -1;  // -1: names none
    uint32_t flags = 0;
    uint32_t base = 0;    // the place record that made the item (name, clip depth)
    uint32_t matrix = 0;  // place records whose matrix, colour, actions and ratio apply
    uint32_t color = 0;
    uint32_t actions = 0;
    uint32_t ratio = 0;
    // -1 means that no blend mode was given.
    int32_t blend = -1;
    // The row that made the item. MergeInto compares it with the child's PlacementFrame to tell
    // whether both come from the same placement.
    int32_t row = 0;
};

// Rebuild states by nesting depth: scripts run while one merges may rebuild other clips.
std::vector<std::vector<Item>> gStates;
size_t gStateDepth = 0;

// Keeps the items in ascending depth with one item for each depth, a later one replacing the
// earlier. MergeInto depends on this order to walk items and children side by side.
void Insert(std::vector<Item>& items, const Item& item) {
    auto it = items.begin();
    while (it != items.end() && it->depth < item.depth) ++it;
    if (it != items.end() && it->depth == item.depth) {
        *it = item;
    } else {
        items.insert(it, item);
    }
}

Item* ItemAt(std::vector<Item>& items, int32_t depth) {
    for (Item& item : items) {
        if (item.depth == depth) return &item;
    }
    return nullptr;
}

// Replays the rows from start to frame, both included, without touching the display list, and
// leaves in items the net result for each depth met.
void BuildState(std::vector<Item>& items, const ZinCharacter& c, int32_t start, int32_t frame) {
    ZinMovie* m = c.mMovie;
    for (int32_t row = start; row <= frame && row < c.FrameCount(); ++row) {
        const Row controls = RowOf(c, row);
        for (uint32_t i = 0; i < controls.count; ++i) {
            const uint32_t control = controls.Control(m, i);
            const uint32_t kind = m->ControlKind(control);
            if (kind == 3 || kind == 9) {
                const uint32_t flags = m->ControlWord(control, 4);
                const int32_t depth = int32_t(m->ControlWord(control, 8));
                const int32_t index = int32_t(m->ControlWord(control, 12));
                // A record that names a character starts its item afresh, dropping what earlier
                // rows set at that depth. Other records add to the item already there.
                const bool named = (flags & 2) && index != -1;
                Item* item = named ? nullptr : ItemAt(items, depth);
                // An update that follows a removal has nothing to add to and falls through to a
                // fresh item without a character.
                if (item && !item->remove) {
                    if (flags & 4) item->matrix = control;
                    if (flags & 8) item->color = control;
                    if (flags & 0x80) item->actions = control;
                    if (flags & 0x10) item->ratio = control;
                    // A blend word of -1 leaves the mode set by an earlier record in place.
                    if (kind == 9 && int32_t(m->ControlWord(control, 64)) != -1) item->blend = int32_t(m->ControlWord(control, 64));
                    item->flags |= flags;
                    continue;
                }
                Item fresh;
                fresh.depth = depth;
                // With -1 the item can still change the look of a child already on the list, but
                // CreateFromItem places nothing for it.
                fresh.character = named ? index : -1;
                fresh.flags = flags;
                fresh.base = control;
                fresh.matrix = (flags & 4) ? control : 0;
                fresh.color = (flags & 8) ? control : 0;
                fresh.actions = (flags & 0x80) ? control : 0;
                // Set whether or not bit 0x10 is there, so CreateFromItem has a record to read the
                // ratio from; later updates need the bit to replace it.
                fresh.ratio = control;
                fresh.blend = kind == 9 ? int32_t(m->ControlWord(control, 64)) : -1;
                fresh.row = row;
                Insert(items, fresh);
            } else if (kind == 4) {
                // The removal is stored as an item rather than erasing one. If rows 2 and 4 place
                // and remove depth 5, the item left still tells MergeInto to take a child off
                // depth 5.
                Item gone;
                gone.depth = int32_t(m->ControlWord(control, 4));
                gone.remove = true;
                gone.row = row;
                Insert(items, gone);
            } else if (kind == 6 && row == 0) {
                // Sounds of the other rows are passed over while replaying, so a jump from row 3
                // to row 7 starts none, and one that replays row 0 starts those of row 0.
                StartSound(m, control);
            }
        }
    }
}

// The frame is split over two fields, nine bits in mPlacement above the low part in mFlags. Frame
// 70, for example, is 2 * 32 + 6, so 2 comes from mPlacement and 6 from mFlags.
uint32_t PlacementFrame(ZinInstance* clip) {
    return ((clip->mPlacement & 0x1FFu) << 5) | ((clip->mFlags & ZinClipFlags::kFrameLowMask) >> ZinClipFlags::kFrameLowShift);
}

// Copies the item's colour and matrix into an existing child. With identityWithoutColour a missing
// colour resets the child's to the default pair, wiping what a later frame had set; a missing
// matrix leaves the old one.
void ApplyItemLook(ZinInstance* child, ZinMovie* m, const Item& item, bool identityWithoutColour) {
    ZinCharacterInst* record = child->Record();
    if (!record) return;
    if (item.color) {
        if (ZinColorPair* c = record->MutableColor()) *c = ColorAt(m, item.color);
    } else if (identityWithoutColour && record->mColor) {
        *record->mColor = ZinColorPair{};
    }
    if (item.matrix) {
        if (ZinMatrix2x3* mx = record->MutableMatrix()) *mx = MatrixAt(m, item.matrix);
    }
}

// Places a new child for an item that names a usable character, with the character's init actions
// run first. Removal items and items without a character give nothing.
void CreateFromItem(ZinInstance* clip, ZinMovie* m, const Item& item) {
    if (item.remove || !ValidIndex(m, item.character)) return;
    const ZinCharacter character = ZinCharacter::At(m, uint32_t(item.character));
    if (!character.IsSet()) return;
    ZinRunInitActions(character.mMovie, clip, int32_t(character.mIndex));
    // Tested before ChildList is stored in the request, since a list pointer taken earlier could
    // belong to data that is gone.
    if (!clip->mData || !clip->mData->ChildList()) return;  // the init actions took the clip apart
    ZinPlacement r;
    r.list = clip->mData->ChildList();
    r.parent = clip;
    r.depth = item.depth;
    r.character = character;
    r.replace = true;
    if (item.flags & 0x20) r.name = m->Text(m->Word(item.base + 52));
    r.clipDepth = int32_t(m->Word(item.base + 56));
    ZinColorPair color;
    ZinMatrix2x3 matrix;
    if (item.color) r.color = &(color = ColorAt(m, item.color));
    if (item.matrix) r.matrix = &(matrix = MatrixAt(m, item.matrix));
    if (item.actions && m->Word(item.actions + 60)) {
        r.clipActions = const_cast<uint8_t*>(m->Record() + m->Word(item.actions + 60));
        r.actionMovie = m;
    }
    r.ratio = RatioAt(m, item.ratio);
    r.blendMode = item.blend;
    ZinInstance* placed = ZinDisplayList::PlaceObject(r);
    if (!placed) return;
    ZinRegisterForEvents(placed, false);
    // A named child is also entered in the parent's property table, under the name the placed
    // instance ended up with.
    if (r.name && *r.name) {
        if (ZinPropertyTable* table = clip->GetPropertyTable()) table->Set(placed->mName, placed);
    }
}

// The first child above the depth, or null.
ZinInstance* ChildAbove(ZinInstance** list, int32_t depth) {
    // Relies on the list being in ascending depth order, so that the first child above the depth
    // is also the nearest.
    for (ZinInstance* c = *list; c; c = c->mNext) {
        if (DepthOf(c) > depth) return c;
    }
    return nullptr;
}

// Walks children and items together by rising depth: an item without a child is created, a child
// with an item is updated, replaced or removed, and a child without an item stays or goes by
// forward.
void MergeInto(ZinInstance* clip, ZinMovie* m, std::vector<Item>& items, bool forward) {
    size_t next = 0;
    // Creates the items below the depth and returns false once the clip has lost its child list,
    // when the whole merge must end.
    auto createBelow = [&](int32_t depth) {
        while (next < items.size() && items[next].depth < depth) {
            const Item item = items[next++];
            if (!item.remove) CreateFromItem(clip, m, item);
            if (!clip->mData || !clip->mData->ChildList()) return false;
        }
        return true;
    };
    // The depth handled last. The next child is searched from the head by depth, not through a
    // kept pointer, because removals and scripts may change the list between turns.
    int32_t done = -0x8000;
    for (;;) {
        if (!clip->mData || !clip->mData->ChildList()) return;
        ZinInstance** list = clip->mData->ChildList();
        ZinInstance* child = ChildAbove(list, done);
        if (!child || DepthOf(child) >= kScriptDepthBase) break;
        const int32_t depth = DepthOf(child);
        // Items below the child go first. With items at 1, 3 and 7 and a child at 5, this creates
        // 1 and 3 and sets done to 3; the next turn finds the child at 5 again and meets item 7.
        if (next < items.size() && depth > items[next].depth) {
            if (!createBelow(depth)) return;
            done = items[next - 1].depth;  // what was just created is not compared
            continue;                      // the child is compared again
        }
        done = depth;
        // No item has the child's depth. Going forward, the replay starts at the current row, so
        // silence means unchanged and the child stays. Going back, it starts at row 0, so silence
        // means the child is not on the target frame.
        if (next >= items.size() || depth < items[next].depth) {
            if (!forward) ZinDisplayList::RemoveInstance(list, child);
            continue;
        }
        const Item item = items[next++];
        const uint32_t kind = child->Kind();
        ZinCharacterInst* record = child->Record();
        const bool scriptOwned = (child->mFlags & ZinClipFlags::kScriptOwned) != 0;
        // An empty clip has no timeline look to restore; its item is used up and the clip left
        // alone.
        if ((kind == kZinInstSprite || kind == kZinInstMovie) && record && (record->mFlags & ZinInstFlags::kEmptyClip)) {
            continue;
        }
        if (item.remove) {
            ZinDisplayList::RemoveInstance(list, child);
            continue;
        }
        // The same row means that the item and the child come from the same placement, so the
        // child can be kept with its state and just have its look set.
        const bool samePlacement = PlacementFrame(child) == uint32_t(item.row);
        bool otherCharacter = false;
        if (item.character != -1 && ValidIndex(m, item.character)) {
            const ZinCharacter wanted = ZinCharacter::At(m, uint32_t(item.character));
            // Movie and index must both match, since ZinCharacter::At can lead to another movie
            // and an index alone does not identify a character.
            otherCharacter = !record || record->mCharacter.mMovie != wanted.mMovie || record->mCharacter.mIndex != wanted.mIndex;
        }
        // A child of the movie kind is not replaced here, even when row or character differ; it
        // goes on to the look update below.
        if (kind != kZinInstMovie && (!samePlacement || otherCharacter)) {
            // Updated from the item: a named character replaces the child, else its look changes.
            if (item.character != -1) {
                ZinDisplayList::RemoveInstance(list, child);
                CreateFromItem(clip, m, item);
            } else if (!scriptOwned) {
                ApplyItemLook(child, m, item, false);
            }
            continue;
        }
        // An item naming a character describes the whole look, so a missing colour resets the
        // child's; a mere update leaves it.
        if (!scriptOwned) ApplyItemLook(child, m, item, item.character != -1);
    }
    // What remains lies above the last child compared, so nothing stands in its way in the merge
    // order.
    while (next < items.size()) {
        const Item item = items[next++];
        if (!item.remove) CreateFromItem(clip, m, item);
        if (!clip->mData || !clip->mData->ChildList()) return;
    }
}

// From frame 3 to 7 the rows 3 to 7 are replayed and the merge runs forward; from 7 to 3 rows 0 to
// 3 are replayed and children without an item are removed.
void Rebuild(ZinInstance* clip, const ZinCharacter& c, int32_t frame) {
    ZinSpriteCIHData* data = Sprite(clip);
    // Must be read before the next lines, which may set mCurrentFrame to 0 for a new clip.
    const bool forward = data->mCurrentFrame < frame;
    int32_t start = data->mCurrentFrame;
    if (data->mFlags & ZinSpriteFlags::kNew) start = data->mCurrentFrame = 0;
    if (start >= frame || start < 0) start = 0;
    if (gStates.size() <= gStateDepth) gStates.resize(gStateDepth + 1);
    std::vector<Item>& items = gStates[gStateDepth++];
    items.clear();
    BuildState(items, c, start, frame);
    // Stored before the merge, so scripts started by it already see the clip on the target frame.
    data->mCurrentFrame = frame;
    ZinMovie* movie = c.mMovie;
    clip->AddRef();
    MergeInto(clip, movie, items, forward);
    clip->Release();
    --gStateDepth;
}

// The action block and the movie whose image holds it.
ZinMovie* MovieOfBlock(ZinInstance* clip, const uint8_t* block) {
    // A queued block may lie in the movie of the clip's character (frame actions) or in the one
    // that placed the clip (clip actions). The image range holding the pointer decides; with
    // neither, the answer is null and the pool skips the entry.
    ZinMovie* candidates[2] = {clip->Record() ? clip->Record()->mCharacter.mMovie : nullptr,
                               IsTimeline(clip) ? Sprite(clip)->mActionMovie : nullptr};
    for (ZinMovie* m : candidates) {
        if (m && block >= m->Record() && block < m->Record() + m->RecordSize()) return m;
    }
    return nullptr;
}

// Pairs an event bit with the member called for it. Initialize, key press and construct have no
// entry, so those events reach static blocks alone.
struct HandlerName {
    const char* name;
    uint32_t flag;
};
// Dynamic dispatch takes the first entry whose flag is in the event.
const HandlerName kHandlerNames[] = {
    {"onEnterFrame", 0x2},     {"onPress", 0x400},    {"onRelease", 0x800},     {"onReleaseOutside", 0x1000},
    {"onMouseDown", 0x10},     {"onMouseUp", 0x20},   {"onMouseMove", 0x8},     {"onKeyUp", 0x80},
    {"onKeyDown", 0x40},       {"onLoad", 0x1},       {"onUnload", 0x4},        {"onData", 0x100},
    {"onRollOver", 0x2000},    {"onRollOut", 0x4000}, {"onDragOver", 0x8000},   {"onDragOut", 0x10000},
    {"onMouseWheel", 0x80000},
};

}  // namespace

// Lets the next background control reach the host again.
void ZinResetBackgroundColourSent() { gBackgroundSent = false; }

// Applies one row to the clip as it stands, in two passes: the init blocks of the row, then its
// placements, removals, background and sounds in record order. It neither changes mCurrentFrame
// nor queues frame actions; that is left to the callers.
void ZinSpriteApplyFrameControls(ZinInstance* clip, int32_t frame) {
    const ZinCharacter* timeline = TimelineOf(clip);
    if (!timeline) return;
    const ZinCharacter c = *timeline;
    ZinMovie* m = c.mMovie;
    const Row row = RowOf(c, frame);
    if (row.count == 0) return;
    clip->AddRef();
    // Init actions first, each once while the movie stays attached.
    for (uint32_t i = 0; i < row.count; ++i) {
        const uint32_t control = row.Control(m, i);
        if (m->ControlKind(control) != 8) continue;
        const int32_t id = int32_t(m->ControlWord(control, 4));
        if (id < 0) continue;
        // The mark is kept in the movie's own image: id 12 becomes -12 and the test above then
        // skips it. Writing it before the run keeps the block from starting again if its script
        // leads back to this row.
        m->WriteControlWord(control, 4, uint32_t(-id));
        ZinRunMovieBlock(m, m->ControlWord(control, 8), clip);
    }
    // The child list is tested on each turn because a placement or an init action may have taken
    // the clip apart.
    for (uint32_t i = 0; i < row.count && clip->mData && clip->mData->ChildList(); ++i) {
        const uint32_t control = row.Control(m, i);
        switch (m->ControlKind(control)) {
        case 3:
        case 9: {
            const int32_t index = int32_t(m->ControlWord(control, 12));
            if (index != -1 && ValidIndex(m, index)) {
                // An imported character's init actions run in the movie that exports it.
                const ZinCharacter character = ZinCharacter::At(m, uint32_t(index));
                if (character.IsSet()) ZinRunInitActions(character.mMovie, clip, int32_t(character.mIndex));
            }
            // Tested again, since the init actions just above ran script.
            if (clip->mData && clip->mData->ChildList()) PlaceRecord(clip, m, control);
            break;
        }
        case 4: {
            ZinInstance** list = clip->mData->ChildList();
            ZinInstance* predecessor = nullptr;
            ZinInstance* found = ZinDisplayList::Find(list, int32_t(m->ControlWord(control, 4)), nullptr, &predecessor);
            if (found) ZinDisplayList::RemoveInstance(list, found);
            break;
        }
        case 5:
            if (!gBackgroundSent) {
                gBackgroundSent = true;
                if (gZinHostCallbacks.SetBackgroundColour) gZinHostCallbacks.SetBackgroundColour(m->ControlWord(control, 4));
            }
            break;
        case 6: StartSound(m, control); break;
        default: break;
        }
    }
    clip->Release();
}

// The frame counts from 0. A level clip, a frame out of range and the frame the clip is already on
// are ignored, so a jump to the current frame does not queue its actions again.
void ZinSpriteGotoFrame(ZinInstance* clip, int32_t frame) {
    if (!clip || clip->IsLevelClip() || !IsTimeline(clip)) return;
    const ZinCharacter* timeline = TimelineOf(clip);
    if (!timeline) return;
    const ZinCharacter c = *timeline;
    ZinSpriteCIHData* data = Sprite(clip);
    if (frame < 0 || frame >= c.FrameCount() || frame == data->mCurrentFrame) return;
    clip->AddRef();
    // The next frame needs no replay, since its row holds just the changes from this one. A clip
    // still at -1 takes this path to frame 0.
    if (frame == data->mCurrentFrame + 1) {
        data->mCurrentFrame = frame;
        ZinSpriteApplyFrameControls(clip, frame);
    } else {
        Rebuild(clip, c, frame);
    }
    if (IsTimeline(clip)) {
        // Fetched again because the scripts run above may have given the clip other data.
        data = Sprite(clip);
        data->mEnteringFrame = false;
        QueueFrameActions(clip, c, data->mCurrentFrame);
    }
    clip->Release();
}

// Returns 1 when the clip must be advanced again next time, else 0. The order is: step the frame,
// send enterFrame, send load to a new clip, then advance the children, which include those just
// placed.
int ZinAdvanceFrame(ZinInstance* clip) {
    if (!clip || !(clip->mFlags & ZinClipFlags::kActive)) return 0;
    const uint32_t kind = clip->Kind();
    if (kind == kZinInstButton) {
        // A button has no frames of its own and stays active as long as one of its children does.
        const int stays = ZinAdvanceClipFrames(clip->mData->ChildList(), ~0u, false, clip);
        clip->SetActive(stays != 0, false);
        return stays;
    }
    if (kind != kZinInstSprite && kind != kZinInstMovie) return (clip->mFlags & ZinClipFlags::kActive) ? 1 : 0;
    clip->AddRef();
    ZinSpriteCIHData* data = Sprite(clip);
    data->mEnteringFrame = false;
    const bool isNew = (data->mFlags & ZinSpriteFlags::kNew) != 0;
    const bool playing = (data->mFlags & ZinSpriteFlags::kPlaying) != 0;
    ZinCharacterInst* record = clip->Record();
    if (playing || (isNew && gZinInitParms.bClipOptionB)) {
        const ZinCharacter* timeline = TimelineOf(clip);
        if (record && (record->mFlags & ZinInstFlags::kEmptyClip)) {
            ZinSpriteGotoFrame(clip, 0);
        } else if (timeline) {
            const ZinCharacter c = *timeline;
            const int32_t previous = data->mCurrentFrame;
            const int32_t frames = c.FrameCount();
            // A one-frame clip on its frame has nowhere to go; without this test it would wrap and
            // queue its actions on every advance.
            if (!(previous == 0 && frames == 1)) {
                data->mCurrentFrame = previous + 1;
                // Past the end the clip loops. With 10 frames, 9 becomes 10 and the jump to 0 runs
                // as a backward rebuild, which removes children that row 0 does not place.
                if (data->mCurrentFrame >= frames) {
                    ZinSpriteGotoFrame(clip, 0);
                } else {
                    ZinSpriteApplyFrameControls(clip, data->mCurrentFrame);
                    if (IsTimeline(clip)) {
                        data = Sprite(clip);
                        // Raised just while this frame's blocks are queued; a jump through
                        // ZinSpriteGotoFrame queues with the flag down.
                        data->mEnteringFrame = true;
                        QueueFrameActions(clip, c, data->mCurrentFrame);
                        data->mEnteringFrame = false;
                    }
                }
            }
        }
    }
    int stays = 0;
    if (IsTimeline(clip)) {
        data = Sprite(clip);
        // A new sprite gets no enterFrame on its first advance, while a clip of the movie kind
        // does.
        if ((!isNew || clip->Kind() == kZinInstMovie) && ZinHasEventHandler(clip, kEnterFrame)) {
            ZinDispatchEvent(clip, kEnterFrame, 0, true);
        }
        if (isNew) {
            if (ZinHasEventHandler(clip, kLoad)) ZinDispatchEvent(clip, kLoad, 0, true);
            // Cleared after load has been sent, so later advances do not send load again.
            if (IsTimeline(clip)) Sprite(clip)->mFlags &= ~ZinSpriteFlags::kNew;
        }
        const int children = IsTimeline(clip) ? ZinAdvanceClipFrames(clip->mData->ChildList(), ~0u, false, clip) : 0;
        const ZinCharacter* timeline = TimelineOf(clip);
        // An enterFrame handler, or a playing timeline of several frames, keeps the clip active.
        // Otherwise its children decide, and with none active the clip is switched off and later
        // calls return at once.
        if (ZinHasEventHandler(clip, kEnterFrame)) {
            stays = 1;
        } else if (clip->IsPlaying() && timeline && timeline->FrameCount() > 1) {
            stays = 1;
        } else {
            stays = children;
            clip->SetActive(children != 0, false);
        }
    }
    clip->Release();
    return stays;
}

// Advances the buttons, sprites and movies of a list and returns 1 if one of them stays active.
// The child and its successor are both held, because scripts may remove either while the child
// advances.
int ZinAdvanceClipFrames(ZinInstance** list, uint32_t mask, bool byMask, ZinInstance* owner) {
    int result = 0;
    ZinInstance* child = list ? *list : nullptr;
    if (child) child->AddRef();
    while (child) {
        ZinInstance* next = child->mNext;
        if (next) next->AddRef();
        bool selected = true;
        if (byMask) {
            // The level is the low byte of the depth: -16384 gives 0 and -16383 gives 1. Levels of
            // 32 and above have no bit in the mask and are left out.
            const int32_t level = DepthOf(child) & 0xFF;
            selected = level < 32 && ((mask >> level) & 1u);
        }
        const uint32_t kind = child->Kind();
        if (!byMask && child->State() == ZinClipState::LoadPending) selected = false;
        if (selected && child->IsLive() && (kind == kZinInstButton || kind == kZinInstSprite || kind == kZinInstMovie)) {
            result |= ZinAdvanceFrame(child);
        }
        // The list head lies in the owner's data. When that is gone or changed, list must not be
        // read again, so the walk ends after giving back both references.
        if (owner && !(owner->mData && owner->mData->ChildList() == list)) {
            if (next) next->Release();
            child->Release();
            break;
        }
        // A sibling a script took off the list: the walk goes on with what now follows this child,
        // while this child is still in the list.
        if (next && !ZinIsLinkedIn(list, next)) {
            // With A, B and C in the list and B removed while A advanced, the walk goes on with C.
            // If A has gone too, it ends here.
            next->Release();
            next = ZinIsLinkedIn(list, child) ? child->mNext : nullptr;
            if (next) next->AddRef();
        }
        child->Release();
        child = next;
    }
    return result;
}

// Script frames count from 1 and the timeline's from 0, so frame 1 is row 0. A frame of 0 or less
// changes nothing, not even the play state; one past the end does not move the clip but still sets
// it.
ZinValue* ZinGotoAndPlayOrStop(ZinInstance* clip, int32_t argumentCount, bool play) {
    if (!clip || argumentCount < 1 || clip->Kind() == kZinInstEmpty || !IsTimeline(clip)) return gZinUndefined;
    ZinValue* argument = ZinGetArgument(0);
    int32_t frame;
    // A string is looked up as a label and not converted, so "5" does not mean frame 5. The 1
    // added puts the label's row on the script's count, and a label at row 4 becomes frame 5.
    if (argument->IsLiveType(kZinTypeString) || ZinStringOf(argument)) {
        const ZinString* label = ZinStringOf(argument);
        frame = label ? ZinFindFrameLabel(clip, label->CStr()) + 1 : 0;
    } else {
        frame = ZinToInteger(argument);
    }
    if (frame > 0) {
        ZinSpriteGotoFrame(clip, frame - 1);
        clip->SetPlaying(play);
    }
    return gZinUndefined;
}

ZinValue* ZinNativeMovieClipGotoAndPlay(ZinValue* self, int32_t argumentCount) {
    return ZinGotoAndPlayOrStop(ZinAsClip(self), argumentCount, true);
}

ZinValue* ZinNativeMovieClipGotoAndStop(ZinValue* self, int32_t argumentCount) {
    return ZinGotoAndPlayOrStop(ZinAsClip(self), argumentCount, false);
}

// Gives newly made instances their first step. The count is read on each turn, so instances added
// while another advances are handled in the same pass, and access goes by index rather than by a
// kept pointer.
void ZinProcessNewInstances() {
    for (int32_t i = 0; gZinNewInstances && i < gZinNewInstanceCount; ++i) {
        ZinValue* value = gZinNewInstances[i];
        if (!value) continue;
        auto* clip = static_cast<ZinInstance*>(value);
        const uint32_t kind = clip->Kind();
        if ((kind == kZinInstSprite || kind == kZinInstCustomControl) && clip->IsLive() &&
            (kind != kZinInstSprite || Sprite(clip)->mCurrentFrame == -1)) {
            // A sprite qualifies while its current frame is still -1, which means that it has not
            // entered a frame yet; this keeps it from being stepped twice.
            ZinAdvanceFrame(clip);
        } else if (kind == kZinInstButton) {
            auto* button = static_cast<ZinButtonCIHData*>(clip->mData);
            if (button->mState == 0) ZinButtonInst::SetState(clip, 1);
        }
        // The slot may have been cleared while the clip advanced.
        if (gZinNewInstances[i] == value) {
            // The slot owns a reference. It is emptied before the release, so code run by the
            // release does not find the old pointer there.
            gZinNewInstances[i] = nullptr;
            value->Release();
        }
    }
    gZinNewInstanceCount = 0;
}

// Runs the queued entries in ring order, then clears the pool. Objects waiting for a delayed
// release are let go before the first entry and after the last.
void ZinRunActionPool(ZinAnimationTarget* target) {
    if (!target) return;
    target->ProcessDelayedReleaseList();
    ZinAnimationPoolData& pool = target->mActions;
    // Also keeps the modulo below from dividing by zero.
    if (pool.mCapacity == 0) return;
    const int32_t base = gZinExecContext.mStack.mCount;
    // The ring wraps, so with capacity 8 position 7 is followed by 0. The tail is read on each
    // turn, so entries that a script appends are run in this same pass.
    for (int32_t at = pool.mHead; at != pool.mTail; at = (at + 1) % pool.mCapacity) {
        pool.mCursor = at;
        ZinActionEntry& entry = pool.mEntries[at];
        if (entry.mKind == ZinActionEntry::kFunctionCall) {
            ZinValue* self = entry.mThis ? entry.mThis : gZinUndefined;
            ZinValue* function = entry.mFunction;
            if (function && function->IsLive()) {
                // Both are held for the length of the call, since the script may drop the last
                // other reference to either.
                self->AddRef();
                function->AddRef();
                ZinPushCallName("<movieclipevent>", "");
                {
                    ZinRunBracket bracket;
                    const int32_t depth = gZinExecContext.mStack.mCount;
                    // The event word is the one being run; a wheel word gives its signed step (and,
                    // for two parameters, the clip under the pointer) as the arguments.
                    const int32_t savedEvent = gZinExecContext.mKeyEvent;
                    // Bits 10 to 16 hold the event and those from 17 up its value. For event 4
                    // with step 3 the word is 3 * 131072 + 4 * 1024 + 1 = 397313, and the handler
                    // gets -3.
                    const uint32_t word = entry.mEvent, event = (word >> 10) & 0x7F;
                    gZinExecContext.mKeyEvent = int32_t(word);
                    int32_t count = 0;
                    if (entry.mArgumentCount > 0 && (word & 1) && (event == 3 || event == 4)) {
                        // Arguments are pushed last first: the clip goes below and the step, being
                        // the first argument, ends on top.
                        if (entry.mArgumentCount >= 2) {
                            gZinExecContext.Push(target->mUnderPointer ? target->mUnderPointer : gZinUndefined);
                            ++count;
                        }
                        const int32_t step = int32_t(word >> 17);
                        gZinExecContext.Push(ZinIntegerAnswer(event == 4 ? -step : step));
                        ++count;
                    }
                    const int32_t savedBase = gZinExecContext.mBlockBase;
                    // The call's block base lies just under its arguments: with 12 values before
                    // and 2 pushed it is 12. It is put back after the call, as is the event word.
                    gZinExecContext.mBlockBase = gZinExecContext.mStack.mCount - count;
                    gZinExecContext.CallFunction(self, function, count, nullptr, nullptr, false);
                    gZinExecContext.mBlockBase = savedBase;
                    gZinExecContext.mKeyEvent = savedEvent;
                    if (gZinExecContext.mStack.mCount > depth) gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
                }
                ZinPopCallName();
                function->Release();
                self->Release();
            }
            // Instances made by this entry take their first frame before the next entry runs, so
            // that entry finds them set up.
            ZinProcessNewInstances();
        } else if (entry.mKind == ZinActionEntry::kClipAction) {
            ZinInstance* clip = entry.mClip;
            ZinMovie* movie = clip ? MovieOfBlock(clip, entry.mBlock) : nullptr;
            // These tests belong here and not where the entry was queued, because an earlier entry
            // may have removed the clip or started a load into it.
            if (movie && clip->IsLive() && clip->Kind() != kZinInstEmpty && clip->Kind() != 0 &&
                clip->State() != ZinClipState::LoadPending && ZinAnimationPoolData::IsDue(entry)) {
                ZinRunMovieBlock(movie, uint32_t(entry.mBlock - movie->Record()), clip);
            }
            ZinProcessNewInstances();
        }
        // Brings the stack back to its height at the start, so values left by one entry do not
        // pile up for the next.
        if (gZinExecContext.mStack.mCount > base) gZinExecContext.PopN(gZinExecContext.mStack.mCount - base);
    }
    ZinProcessNewInstances();
    pool.Clear();
    target->ProcessDelayedReleaseList();
}

namespace {

// A static block that runs at once runs as a function of the clip: its own activation, the clip
// as this, the running constant pool.
void RunAsClipEventFunction(ZinMovie* m, const uint8_t* code, ZinInstance* clip, const char* name) {
    // The function is built around the block's code and then given the image, constants and pool
    // it needs to run outside the pool's usual path.
    ZinFunction* function = ZinCreateFunction(kZinTypeFunction3, clip, nullptr, nullptr, code);
    if (!function) return;
    function->mImage = m->Record();
    function->mMovieValues = m->Constants();
    function->mMovieValueCount = m->ConstantCount();
    function->mPoolCount = gZinExecContext.mConstantCount;
    function->mPool = gZinExecContext.mConstants;
    function->mEventName = name;
    // The reference taken here covers the call, and the Release after it gives the function up.
    function->AddRef();
    ZinCallOnClip(clip, function);
    function->Release();
}

}  // namespace

// Queues or runs the clip's handlers for one event bit, the static blocks first and then, if
// dynamic is set, a member function. Returns 1 when something was queued or run.
int ZinDispatchEvent(ZinInstance* clip, uint32_t flag, uint32_t word, bool dynamic) {
    if (!clip || clip->Kind() == kZinInstEditText || !ZinHasEventHandler(clip, flag)) return 0;
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return 0;
    int result = 0;
    if (IsTimeline(clip) && Sprite(clip)->mClipActions && Sprite(clip)->mActionMovie) {
        ZinMovie* m = Sprite(clip)->mActionMovie;
        // The image is read by offset, so the pointer is turned back into one. The list is a count
        // and the offset of 12-byte records, each holding events, key and block.
        const uint32_t list = uint32_t(static_cast<const uint8_t*>(Sprite(clip)->mClipActions) - m->Record());
        const uint32_t count = m->Word(list), records = m->Word(list + 4);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t events = m->Word(records + 12 * k), key = m->Word(records + 12 * k + 4);
            const uint32_t block = m->Word(records + 12 * k + 8);
            if (!(events & flag) || !block) continue;
            const uint8_t* code = m->Record() + block;
            if (flag == kEnterFrame) {
                // Put in front, so enterFrame blocks run ahead of the frame actions
                // ZinAdvanceFrame has just queued.
                target->mActions.PushActionFront(code, clip, 0);
            } else if (flag == kKeyPress) {
                // The key condition must equal the value in the bits of word from 17 up; other
                // records of the list are still tried.
                if (key != (word >> 17)) continue;
                target->mActions.PushActionFront(code, clip, word);
            } else if (flag == kUnload || flag == kConstruct || flag == kInitialize) {
                // Run at once, since the pool skips entries whose clip is no longer live. The
                // first matching block ends the dispatch, and neither further records nor a member
                // function are tried.
                RunAsClipEventFunction(m, code, clip, flag == kInitialize ? "onLoad" : "onUnload");
                return 1;
            } else {
                target->mActions.PushAction(code, clip, word);
            }
            result = 1;
        }
    }
    if (!dynamic || !ZinHasInheritedEventHandler(clip, flag)) return result;
    const char* name = nullptr;
    for (const HandlerName& entry : kHandlerNames) {
        if (entry.flag & flag) {
            name = entry.name;
            break;
        }
    }
    if (!name) return result;
    const ZinString member(name);
    ZinPropertyTable* own = clip->GetPropertyTable();
    // Roll-over and roll-out functions go to the back, so they run in the order they were sent;
    // functions put in front run in the reverse order.
    const bool tail = flag == kRollOver || flag == kRollOut;
    if (ZinValue* function = own ? own->Get(member) : nullptr) {
        tail ? target->mActions.PushFunction(clip, function, 0, word) : target->mActions.PushFunctionFront(clip, function, 0, word);
        return 1;
    }
    // Reached when the clip has no such member of its own. A function found this way for load goes
    // to the back of the pool, while an own one goes to the front.
    ZinValue* function = ZinResolveName(clip, member, nullptr, false);
    if (!function || !function->IsLive()) return result;
    // A handler of another clip (a prototype's, say) runs bound to this one, keeping the timeline
    // root of the clip that defined it.
    if (ZinIsScriptFunction(function) && static_cast<ZinFunction*>(function)->mDefiningClip != clip) {
        auto* f = static_cast<ZinFunction*>(function);
        ZinInstance* own = ZinAsClip(f->mDefiningClip);
        // If Bind gives nothing, the function is queued as it was found.
        if (ZinFunction* bound = f->Bind(clip, own && own->IsLive() ? own->GetTimelineRoot() : nullptr)) {
            bound->SetRootCount(1);
            function = bound;
        }
    }
    (tail || flag == kLoad) ? target->mActions.PushFunction(clip, function, 0, word)
                            : target->mActions.PushFunctionFront(clip, function, 0, word);
    return 1;
}

// Enters the clip in the target's sets for the input it can take and collects the events of its
// static blocks in the record's mEventFlags. With fireLoad it also sends initialize and construct.
void ZinRegisterForEvents(ZinInstance* clip, bool fireLoad) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    // Buttons take key-press conditions and focus; text fields input when the host asks for it.
    if (clip && target && clip->IsLive() && clip->Kind() == kZinInstButton) target->mButtonSet.AddOnce(clip);
    if (clip && target && clip->IsLive() && clip->Kind() == kZinInstEditText && gZinEditTextInput) {
        target->mMouseListenerSet.AddOnce(clip);
        target->mInputSet.AddOnce(clip);
    }
    if (!IsTimeline(clip) || !clip->Record()) return;
    ZinSpriteCIHData* data = Sprite(clip);
    ZinMovie* m = data->mActionMovie;
    if (!data->mClipActions || !m) return;
    const uint32_t list = uint32_t(static_cast<const uint8_t*>(data->mClipActions) - m->Record());
    const uint32_t count = m->Word(list), records = m->Word(list + 4);
    bool input = false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t events = m->Word(records + 12 * k);
        // A block for initialize or construct alone adds nothing: 0x200 & 0xBFDFF is 0. Those two
        // bits are raised further down, when the events are sent.
        if (events & kAllEvents) clip->Record()->mEventFlags |= events & 0xFFFFFF;
        input = input || (events & kInputEvents);
    }
    if (input && target) target->mInputSet.AddOnce(clip);
    if (!fireLoad || count == 0) return;
    // initialize, then construct: only static blocks answer them, and only for this moment.
    ZinCharacterInst* record = clip->Record();
    if (!record) return;
    // Record and clip are held apart, because the initialize script may replace the record or drop
    // the clip, and the bits must still be cleared on this record.
    record->AddRef();
    clip->AddRef();
    // Without these bits ZinDispatchEvent would find no handler and return before it looks at the
    // blocks.
    record->mEventFlags |= kInitialize | kConstruct;
    ZinDispatchEvent(clip, kInitialize, 0, true);
    // Construct is sent just when the clip still has the same record after initialize.
    if (clip->Record() == record) ZinDispatchEvent(clip, kConstruct, 0, true);
    record->mEventFlags &= ~(kInitialize | kConstruct);
    clip->Release();
    record->Release();
}
