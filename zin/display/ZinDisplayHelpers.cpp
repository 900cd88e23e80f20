/*
 * Supports the display tree with event-handler lookup, stacking order, button events, focus
 * movement, depth-ordered display lists, text formats and the script members of colors and sounds.
 * Button events are translated into clip event flags, which select the script handlers to queue on
 * the animation target. Focus search reads grid positions out of clip names and climbs through the
 * parents when a container offers no match. Display-list items, their copies and text format
 * records come from the main pool and must go back to it with the size they were allocated with.
 * The render-list size hint is shared global state, refreshed from a ring of recent counts.
 */
#include "zin/display/ZinDisplayHelpers.h"

#include <cstring>
#include <new>
#include <vector>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilities.h"

int32_t gZinRenderListSizeHint = 4;

namespace {

// The flag uses the same bit layout as a property table's handler flags and the result of
// ZinButtonCondToClipEventFlags; the argument ends up in the flags of the queued call.
struct HandlerRow {
    uint32_t flag;
    const char* name;
    uint32_t argument;
};
constexpr HandlerRow kButtonHandlers[7] = {
    {0x800, "onRelease", 1},  {0x400, "onPress", 0},    {0x1000, "onReleaseOutside", 1}, {0x2000, "onRollOver", 1},
    {0x4000, "onRollOut", 1}, {0x8000, "onDragOver", 0}, {0x10000, "onDragOut", 0},
};

// Builds the path from the root down to the clip, so an index in it is a level: 0 is the root and
// the last entry is the clip itself. A null clip gives an empty path.
std::vector<ZinInstance*> Ancestry(ZinInstance* clip) {
    std::vector<ZinInstance*> chain;
    for (ZinInstance* c = clip; c; c = c->mParent) chain.insert(chain.begin(), c);
    return chain;
}

}  // namespace

// Bit k of the condition selects entry k of the table. For example, 0x0C has bits 2 and 3 set and
// gives 0x400 | 0x800 = 0xC00; bits above 6 are ignored.
uint32_t ZinButtonCondToClipEventFlags(uint32_t c) {
    constexpr uint32_t kFlags[7] = {0x2000, 0x4000, 0x400, 0x800, 0x10000, 0x8000, 0x1000};
    uint32_t flags = 0;
    for (int bit = 0; bit < 7; ++bit) {
        if (c & (1u << bit)) flags |= kFlags[bit];
    }
    return flags;
}

// The result is the set of matching bits, not a plain yes or no. The record's own flags, limited
// to their low 24 bits, are tried first, and one match there hides whatever the prototype chain
// would add.
uint32_t ZinHasEventHandler(ZinInstance* clip, uint32_t mask) {
    ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    if (record && (mask & record->mEventFlags & 0xFFFFFF)) return mask & record->mEventFlags & 0xFFFFFF;
    return ZinHasInheritedEventHandler(clip, mask);
}

// Starts at the clip's own table and follows the prototypes. The first table with a match supplies
// the whole answer, so bits from deeper prototypes are not merged in. The step limit ends the walk
// if the chain loops.
uint32_t ZinHasInheritedEventHandler(ZinInstance* clip, uint32_t mask) {
    ZinValue* link = clip;
    for (int steps = 0; link && steps < 256; ++steps) {
        ZinPropertyTable* table = link->GetPropertyTable();
        if (!table) return 0;
        if (const uint32_t hit = mask & table->mHandlerFlags) return hit;
        link = table->Proto();
    }
    return 0;
}

// A null clip has -1 ancestors here, so it fails the range check for level 0 and upwards. The
// result -1 therefore stands for a missing level as well as a missing record.
int32_t ZinAncestorDepth(ZinInstance* clip, int32_t level) {
    const std::vector<ZinInstance*> chain = Ancestry(clip);
    const int32_t ancestors = int32_t(chain.size()) - 1;
    if (level < 0 || ancestors < level) return -1;
    ZinCharacterInst* record = chain[size_t(level)]->Record();
    return record ? record->mDepth : -1;
}

// Compares depths from the root down, and the first level that differs decides. With depths 0, 5,
// 2 against 0, 3, 9 the answer is true, because 5 exceeds 3 at level 1 and the deeper levels no
// longer matter. A level that b lacks reads as -1, so a clip at a nonnegative depth is above its
// own ancestor.
bool ZinIsAbove(ZinInstance* a, ZinInstance* b) {
    if (!a || !a->mParent || a == b) return false;
    const int32_t ancestors = int32_t(Ancestry(a).size()) - 1;
    for (int32_t level = 0; level <= ancestors; ++level) {
        const int32_t da = ZinAncestorDepth(a, level), db = ZinAncestorDepth(b, level);
        if (da != db) return db < da;
    }
    return false;
}

void ZinButtonOnButtonEvent(ZinAnimationTarget* target, ZinInstance* button, uint32_t event) {
    ZinCharacterInst* record = button ? button->Record() : nullptr;
    if (!target || !record || button->Kind() != kZinInstButton) return;
    const ZinCharacter& c = record->mCharacter;
    if (!c.IsSet()) return;
    ZinMovie* movie = c.mMovie;
    const uint32_t conditions = c.Word(60), array = c.Word(64);
    for (uint32_t k = 0; k < conditions; ++k) {
        // Each entry is 8 bytes: a condition mask, then the offset of its actions in the movie
        // data. The actions are queued against the button's parent, while the script handlers
        // below are queued on the button itself.
        if (movie->Word(array + 8 * k) & event) {
            target->mActions.PushAction(movie->Record() + movie->Word(array + 8 * k + 4), button->mParent, 0);
        }
    }
    const uint32_t flags = ZinButtonCondToClipEventFlags(event);
    ZinPropertyTable* table = button->GetPropertyTable();
    if (table && (table->mHandlerFlags & flags)) {
        // Handlers are queued in table order. The flag test alone is not enough, since the member
        // lookup may still find nothing. An argument of 1 gives call flags (1 << 10) | 5 = 1029,
        // and 0 gives 5.
        for (const HandlerRow& row : kButtonHandlers) {
            if (!(row.flag & flags)) continue;
            if (ZinValue* handler = table->Get(ZinString(row.name))) {
                target->mActions.PushFunction(button, handler, 0, (row.argument << 10) | 5);
            }
        }
    }
    // The sound record holds roll-out, roll-over, press and release.
    int slot = -1;
    // The event is compared as a whole value, so a combination of several bits selects no sound
    // even though it can still queue actions and handlers.
    switch (event) {
    case 2: slot = 0; break;
    case 1: slot = 1; break;
    case 4: slot = 2; break;
    case 8: slot = 3; break;
    default: break;
    }
    const uint32_t sounds = c.Word(68);
    if (slot < 0 || !sounds || !gZinHostCallbacks.SoundStart) return;
    const uint32_t index = movie->Word(sounds + 4 * uint32_t(slot));
    // Index 0 means no sound for this transition; the upper bound keeps the side-table access
    // inside the movie's characters.
    if (index && index < movie->CharacterCount()) {
        if (void* sound = movie->Side(index).mSound) gZinHostCallbacks.SoundStart(sound, nullptr);
    }
}

// Reads two numbers from the end of a name: cell_3_12 gives 3 and 12, and so does cell3_12, as
// only the underscore between the numbers is required. A name such as _12 fails because no digits
// precede the underscore. The outputs are written only on success.
bool ZinParseNameGridSuffix(const char* name, int32_t* first, int32_t* second) {
    if (!name || !*name) return false;
    const char* end = name + std::strlen(name);
    const char* p = end;
    while (p > name && p[-1] >= '0' && p[-1] <= '9') --p;
    if (p == end || p == name || p[-1] != '_') return false;
    const char* underscore = p - 1;
    const char* q = underscore;
    while (q > name && q[-1] >= '0' && q[-1] <= '9') --q;
    if (q == underscore) return false;
    *first = int32_t(std::strtol(q, nullptr, 10));
    *second = int32_t(std::strtol(p, nullptr, 10));
    return true;
}

// Directions 1 and 2 lower and raise the first number, 14 and 15 the second. Distance across the
// direction of travel costs ten times as much as distance along it. From 2_2 in direction 2, a
// clip at 5_2 scores 3 and beats one at 3_3, which scores 1 + 10 = 11.
ZinInstance* ZinFindNearestFocusTarget(int32_t direction, ZinInstance* container, ZinInstance* current) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    // Containers and levels are data: bounded rather than recursive.
    for (int hops = 0; container && hops < 64; ++hops) {
        int32_t a0 = 0, b0 = 0;
        const bool hasCurrent = current && ZinParseNameGridSuffix(current->mName.CStr(), &a0, &b0);
        ZinInstance* winner = nullptr;
        float best = 1e9f;
        if (ZinPropertyTable* table = container->GetPropertyTable()) {
            for (ZinPropertySlot* slot = table->First(); slot; slot = table->Next(slot)) {
                ZinInstance* clip = ZinAsClip(slot->mValue);
                const uint32_t kind = clip ? clip->Kind() : 0;
                if (!clip || clip == current || (kind != kZinInstButton && kind != kZinInstSprite && kind != kZinInstMovie)) {
                    continue;
                }
                int32_t a = 0, b = 0;
                if (!ZinParseNameGridSuffix(slot->Name().CStr(), &a, &b)) continue;
                // With an input mask set, only the mask clip itself and clips below it may take
                // the focus.
                if (target && target->mInputMask) {
                    bool inside = false;
                    for (ZinInstance* c = clip; c && !inside; c = c->mParent) inside = c == target->mInputMask;
                    if (!inside) continue;
                }
                // Without a current clip there is nothing to measure from, so the first acceptable
                // slot in table order wins, whatever the direction.
                if (!current) {
                    winner = clip;
                    break;
                }
                const int32_t da = a > a0 ? a - a0 : a0 - a, db = b > b0 ? b - b0 : b0 - b;
                bool fits = false;
                float score = 0;
                switch (direction) {
                case 1: fits = a < a0; score = float(da + 10 * db); break;
                case 2: fits = a > a0; score = float(da + 10 * db); break;
                case 14: fits = b < b0; score = float(db + 10 * da); break;
                case 15: fits = b > b0; score = float(db + 10 * da); break;
                default: break;
                }
                // The strict comparison keeps the earlier slot on a tie. When the current clip's
                // name has no grid position, no candidate fits and the search moves on to the
                // parent.
                if (!hasCurrent || !fits || !(score < best)) continue;
                best = score;
                winner = clip;
            }
        }
        if (winner) {
            const uint32_t kind = winner->Kind();
            if (kind == kZinInstSprite || kind == kZinInstCustomControl) {
                if (ZinInstance* inner = ZinFindNearestFocusTarget(direction, winner, nullptr)) return inner;
            }
            return winner;
        }
        // Nothing fitted at this level, so the container itself becomes the starting point and its
        // own name is measured against its siblings.
        current = container;
        container = container->mParent;
    }
    return nullptr;
}

// ---- display-list states ----

ZinDisplayListItem* ZinDisplayListState::NewItem(const uint8_t* placement, uint32_t kind, int32_t depth) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinDisplayListItem)) : nullptr;
    if (!memory) return nullptr;
    auto* item = new (memory) ZinDisplayListItem();
    // Only the pointer is kept, so the placement bytes must outlive the item; ClearItem drops the
    // pointer without freeing it.
    item->mPlacement = placement;
    item->mPlacementKind = kind;
    item->mDepth = depth;
    return item;
}

// Keeps the list in ascending depth with one item per depth. Inserting depth 4 into 1, 4, 7 steps
// past 1, removes the old 4 and stops at 7, so the new item is linked between 1 and 7.
void ZinDisplayListState::InsertItem(ZinDisplayListItem* item) {
    ZinDisplayListItem* before = &mSentinel;
    for (ZinDisplayListItem* c = mSentinel.mNext; c;) {
        // The successor is read first because RemoveItem clears the links and frees the item.
        ZinDisplayListItem* next = c->mNext;
        if (c->mDepth == item->mDepth) {
            RemoveItem(c);
        } else if (c->mDepth < item->mDepth) {
            before = c;
        } else {
            break;
        }
        c = next;
    }
    item->mPrevious = before;
    item->mNext = before->mNext;
    if (item->mNext) item->mNext->mPrevious = item;
    before->mNext = item;
}

// The neighbours are joined before ClearItem wipes the links they are found through. Clear depends
// on this too: its loop ends only because each removal advances the sentinel's next pointer.
void ZinDisplayListState::RemoveItem(ZinDisplayListItem* item) {
    if (item->mPrevious) item->mPrevious->mNext = item->mNext;
    if (item->mNext) item->mNext->mPrevious = item->mPrevious;
    ClearItem(item);
    if (gZinMainPool) gZinMainPool->Free(item, sizeof(ZinDisplayListItem));
}

void ZinDisplayListState::ClearItem(ZinDisplayListItem* item) {
    item->mNext = item->mPrevious = nullptr;
    // Items of kinds 9 and 3 own their three-word copy, which is wiped and returned to the pool.
    // For other kinds the pointer is merely dropped.
    if ((item->mPlacementKind == 9 || item->mPlacementKind == 3) && item->mCopy) {
        std::memset(item->mCopy, 0, 3 * sizeof(uint32_t));
        if (gZinMainPool) gZinMainPool->Free(item->mCopy, 3 * sizeof(uint32_t));
    }
    item->mCopy = nullptr;
    item->mPlacement = nullptr;
}

void ZinDisplayListState::Clear() {
    while (ZinDisplayListItem* item = mSentinel.mNext) RemoveItem(item);
}

// ---- render-list size hint ----

namespace {
int32_t gSizeRing[10] = {};
int32_t gSizeRingCalls = 0;
}  // namespace

// The hint changes on each tenth call only, to the largest of the last ten counts but at least 4.
// Ten counts peaking at 7 give 7, and ten later counts of 3 bring it back to 4.
void ZinUpdateRenderListSizeHint(int32_t count) {
    gSizeRing[gSizeRingCalls % 10] = count;
    if (++gSizeRingCalls % 10 != 0) return;
    int32_t best = 4;
    for (int32_t v : gSizeRing) best = v > best ? v : best;
    gZinRenderListSizeHint = best;
}

void ZinResetRenderListSizeHint() {
    for (int32_t& v : gSizeRing) v = 0;
    gSizeRingCalls = 0;
    gZinRenderListSizeHint = 4;
}

// ---- init actions and labels ----

void ZinResetInitActions(ZinInstance* clip) {
    ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    ZinMovie* movie = record ? record->mCharacter.mMovie : nullptr;
    if (!movie) return;
    const uint32_t root = movie->RootOffset();
    if (movie->Word(root + 16) == 0) return;
    const uint32_t frames = movie->Word(root + 20);
    // Only the first entry of the frame table is read: its control count, then the offset of its
    // control list.
    const uint32_t count = movie->Word(frames), controls = movie->Word(frames + 4);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t control = movie->Word(controls + 4 * k);
        if (movie->ControlKind(control) != kZinControlInitAction) continue;
        const int32_t id = int32_t(movie->ControlWord(control, 4));
        // A negative id is turned back to its positive form, for example -12 to 12. Positive ids
        // are left alone, so repeating the reset changes nothing. The write goes into the movie's
        // own data, so it affects whatever else uses that movie.
        if (id < 0) movie->WriteControlWord(control, 4, uint32_t(-id));
    }
}

int32_t ZinFindFrameLabel(ZinInstance* sprite, const char* name) {
    ZinCharacterInst* record = sprite ? sprite->Record() : nullptr;
    if (!name || !record || !record->mCharacter.IsSet()) return -1;
    // Labels belong to the character in the movie, not to the instance, so sprites made from the
    // same character share them.
    ZinPropertyTable* labels = record->mCharacter.mMovie->Side(record->mCharacter.mIndex).mLabels;
    ZinValue* frame = labels ? labels->Get(ZinString(name)) : nullptr;
    return frame ? ZinToInteger(frame) : -1;
}

// ---- text formats ----

void ZinTextFormatRecord::InitFrom(ZinTextFormatRecord* record, const ZinTextFormatRecord& source) {
    *record = ZinTextFormatRecord{};
    MergeSetFields(record, source);
}

// Each field has its own unset value: an empty font, -1 for size, color and words, 3 for
// alignment, 2 for the boolean and 0x7FFFFF for the wide pair. Such a field leaves the destination
// alone, so a merge can replace a setting but not clear it.
void ZinTextFormatRecord::MergeSetFields(ZinTextFormatRecord* d, const ZinTextFormatRecord& s) {
    if (!s.mFont.IsEmpty()) d->mFont.Assign(s.mFont);
    if (s.mSize != -1.0f) d->mSize = s.mSize;
    if (s.mColor != -1) d->mColor = s.mColor;
    if (s.mAlign != 3) d->mAlign = s.mAlign;
    if (s.mBoolean != 2) d->mBoolean = s.mBoolean;
    for (int i = 0; i < 3; ++i) {
        if (s.mWords[i] != -1) d->mWords[i] = s.mWords[i];
    }
    for (int i = 0; i < 2; ++i) {
        if (s.mWide[i] != 0x7FFFFF) d->mWide[i] = s.mWide[i];
    }
}

// The text field takes over the record, which must come from the main pool because the next
// replacement destroys and frees it there. Passing the record already held would leave the field
// pointing at freed memory. The caller must make sure that the clip is an edit text with a record.
void ZinSetFormatRecord(ZinInstance* textField, ZinTextFormatRecord* record) {
    auto* text = static_cast<ZinEditTextInst*>(textField->Record());
    if (ZinTextFormatRecord* old = text->mFormatRecord) {
        old->~ZinTextFormatRecord();
        if (gZinMainPool) gZinMainPool->Free(old, sizeof(ZinTextFormatRecord));
    }
    text->mFormatRecord = record;
}

ZinValue* ZinNativeSetTextFormat(ZinValue* self, int32_t argumentCount) {
    ZinInstance* field = ZinAsClip(self);
    ZinValue* argument = ZinGetArgument(0, argumentCount);
    if (argumentCount > 3 || !argument->IsLiveType(kZinTypeTextFormat) || !field || field->Kind() != kZinInstEditText ||
        !field->Record()) {
        return gZinUndefined;
    }
    const ZinTextFormatRecord& source = static_cast<ZinTextFormatObject*>(argument)->mRecord;
    auto* text = static_cast<ZinEditTextInst*>(field->Record());
    ZinTextFormatRecord* own = text->mFormatRecord;
    if (own) {
        // Worked out before the merge, which would overwrite the old boolean. With 1 in the
        // field's record and 0 in the source, a plain merge would give 0, but the value stays 1.
        const uint32_t either = (own->mBoolean == 1 || source.mBoolean == 1) ? 1u : own->mBoolean;
        ZinTextFormatRecord::MergeSetFields(own, source);
        own->mBoolean = either;
    } else {
        void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinTextFormatRecord)) : nullptr;
        if (!memory) return gZinUndefined;
        own = new (memory) ZinTextFormatRecord();
        ZinTextFormatRecord::InitFrom(own, source);
        ZinSetFormatRecord(field, own);
    }
    // Each set field reaches the text field and asks for a new layout and rendering.
    if (source.mSize != -1.0f) {
        // A size of zero or less becomes a height of 1.
        text->mFontHeight = source.mSize <= 0 ? 1.0f : source.mSize;
        text->Relayout();
    }
    if (source.mAlign != 3) {
        // Alignment occupies bits 25 to 28 of the word, so the old value is masked out first;
        // alignment 2 is stored as 0x04000000.
        text->mWordA = (text->mWordA & ~(0xFu << 25)) | ((source.mAlign & 0xF) << 25);
        text->Relayout();
    }
    if (source.mColor != -1) {
        // The top byte is forced to full alpha, so 0x336699 is stored as 0xFF336699.
        text->mTextColor = uint32_t(source.mColor) | 0xFF000000u;
        text->mChanges |= ZinTextChange::kTextColor;
        text->Relayout();
    }
    if (source.mWide[0] != 0x7FFFFF) {
        text->mBlend = (text->mBlend & 0xFFu) | (source.mWide[0] << 8);
        text->Relayout();
    }
    if (source.mWide[1] != 0x7FFFFF) {
        text->mSecond = source.mWide[1];
        text->Relayout();
    }
    return gZinUndefined;
}

// ---- Color and Sound ----

void ZinInitScriptColor(ZinScriptColor* color, ZinValue* target) {
    ZinInstance* clip = ZinAsClip(target);
    const uint32_t kind = clip ? clip->Kind() : 0;
    // Clips of other kinds, and values that are not clips, leave the color without a target.
    color->SetTarget(kind == kZinInstEditText || kind == kZinInstSprite || kind == kZinInstCustomControl ? clip : nullptr);
}

ZinValue* ZinScriptColor::GetMember(ZinValue*, const ZinString& name) {
    static const char* const kNames[4] = {"setRGB", "getRGB", "setTransform", "getTransform"};
    for (int i = 0; i < 4; ++i) {
        if (ZinStrCaseCompare(name.CStr(), kNames[i]) == 0) {
            // The names must stay in the same order as the native slots from ColorSetRGB on, since
            // the index is added to that slot: getTransform is index 3 and takes the third slot
            // after it.
            return ZinMemberNative(ZinNativeSlot(int32_t(ZinNativeSlot::ColorSetRGB) + i));
        }
    }
    return nullptr;
}

ZinValue* ZinSound::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupSoundMember(name.CStr(), name.Length()));
    // Keyword ids start at 1 for the first sound method, hence the minus one; id 0 means the name
    // is not a sound member.
    return id ? ZinMemberNative(ZinNativeSlot(int32_t(ZinNativeSlot::SoundAttachSound) + id - 1)) : nullptr;
}

ZinValue* ZinNativeSoundAttachSound(ZinValue* self, int32_t argumentCount) {
    if (!self || !self->IsLiveType(kZinTypeSound) || argumentCount < 1) return gZinUndefined;
    auto* sound = static_cast<ZinSound*>(self);
    ZinMovie* movie = sound->mMovie;
    if (!movie) return gZinUndefined;
    ZinString wanted;
    ZinConvertText::ToString(ZinGetArgument(0), wanted);
    for (uint32_t k = 0, n = movie->ExportCount(); k < n; ++k) {
        if (ZinStrCaseCompare(movie->ExportName(k), wanted.CStr()) != 0) continue;
        const ZinCharacter character{movie, movie->ExportCharacter(k)};
        if (character.Kind() == kZinCharSound) {
            sound->mSoundHandle = movie->Side(character.mIndex).mSound;
            sound->mLinkage = movie->ExportName(k);
        }
        // The first export with a matching name ends the search even if it is not a sound, in
        // which case the handle and linkage keep their old values.
        break;
    }
    return gZinUndefined;
}
