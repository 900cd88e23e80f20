#pragma once
// Small operations the display side builds on: event-handler tests, stacking order, button events,
// focus navigation by grid names, display-list states, the render lists' size hint, init-action
// re-arming, frame labels, text-format records and the Color and Sound objects.

#include <cstdint>

#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinObject.h"

struct ZinAnimationTarget;

// Clip-event flags of button-condition bits (rollOver ... releaseOutside).
uint32_t ZinButtonCondToClipEventFlags(uint32_t conditions);

// mask AND the placement's event flags, else the first non-zero mask AND handler flags along the
// member table's __proto__ chain.
uint32_t ZinHasEventHandler(ZinInstance* clip, uint32_t mask);
uint32_t ZinHasInheritedEventHandler(ZinInstance* clip, uint32_t mask);
// The depth of the ancestor `level` steps below the root (level = ancestors: the clip itself); -1
// when the clip has fewer ancestors.
int32_t ZinAncestorDepth(ZinInstance* clip, int32_t level);
// Whether a is drawn above b.
bool ZinIsAbove(ZinInstance* a, ZinInstance* b);
// Queues the button's condition actions matching the state event, then its handler calls, then
// plays the state's sound (events 1, 2, 4, 8).
void ZinButtonOnButtonEvent(ZinAnimationTarget* target, ZinInstance* button, uint32_t event);

// "name<a>_<b>": the two numbers of a grid name.
bool ZinParseNameGridSuffix(const char* name, int32_t* first, int32_t* second);
// Directions: 1 left, 2 right, 14 up, 15 down.
ZinInstance* ZinFindNearestFocusTarget(int32_t direction, ZinInstance* container, ZinInstance* current);

// A frame rebuild's depth-sorted items after a sentinel.
struct ZinDisplayListItem {
    const uint8_t* mPlacement = nullptr;  // the placement record
    void* mCopy = nullptr;                // an owned copy of what the placement modifies
    int32_t mDepth = 0;
    ZinDisplayListItem* mNext = nullptr;
    ZinDisplayListItem* mPrevious = nullptr;
    uint32_t mPlacementKind = 0;
};
struct ZinDisplayListState {
    ZinDisplayListItem mSentinel;
    // An item at a taken depth replaces the one there.
    void InsertItem(ZinDisplayListItem* item);
    void RemoveItem(ZinDisplayListItem* item);
    static void ClearItem(ZinDisplayListItem* item);
    void Clear();
    static ZinDisplayListItem* NewItem(const uint8_t* placement, uint32_t kind, int32_t depth);
};

// The size new render lists are cut down to: the largest of the last ten, at least 4.
extern int32_t gZinRenderListSizeHint;
void ZinUpdateRenderListSizeHint(int32_t count);
// A new list starts the ring afresh: no counts, hint 4.
void ZinResetRenderListSizeHint();

// Run init actions of the clip's movie (marked negative) run again.
void ZinResetInitActions(ZinInstance* clip);
// The frame of a label of the sprite, -1 when absent.
int32_t ZinFindFrameLabel(ZinInstance* sprite, const char* name);

// A text format: unset fields keep their unset values.
struct ZinTextFormatRecord {
    ZinString mFont;
    float mSize = -1.0f;
    int32_t mColor = -1;
    uint32_t mAlign = 3;
    uint32_t mBoolean = 2;
    int32_t mWords[3] = {-1, -1, -1};
    uint32_t mWide[2] = {0x7FFFFF, 0x7FFFFF};

    static void InitFrom(ZinTextFormatRecord* record, const ZinTextFormatRecord& source);
    static void MergeSetFields(ZinTextFormatRecord* destination, const ZinTextFormatRecord& source);
};
namespace ZinTextFormat {
// A record from the constructor's values: the font text only from a live value; bold, italic and
// underline 1 on, 0 off, anything else unset; the alignment from its text ("left" or "true" 0,
// "right" 1, "center" 2, else unset).
void Init(ZinTextFormatRecord* record, ZinValue* font, float size, int32_t colour, int32_t bold, int32_t italic,
          int32_t underline, ZinValue* alignment, int32_t leftMargin, int32_t rightMargin, int32_t indent,
          int32_t leading, int32_t last);
}  // namespace ZinTextFormat
// The TextFormat object (type 28) with its record.
struct ZinTextFormatObject final : ZinScriptObject {
    ZinTextFormatObject() : ZinScriptObject(kZinTypeTextFormat, 8) {}
    // The record's fields by the TextFormat keyword table; unset fields read undefined.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinTextFormatRecord mRecord;
};
// The text field's format record (main pool) replaced, the old one freed.
void ZinSetFormatRecord(ZinInstance* textField, ZinTextFormatRecord* record);
ZinValue* ZinNativeSetTextFormat(ZinValue* self, int32_t argumentCount);

// Color: a target only for text fields, sprites and custom controls.
void ZinInitScriptColor(ZinScriptColor* color, ZinValue* target);

// Sound (type 13): the movie whose exports it searches and the attached sound.
struct ZinSound final : ZinScriptObject {
    explicit ZinSound(ZinMovie* movie) : ZinScriptObject(kZinTypeSound, 8), mMovie(movie) {}
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinMovie* mMovie;
    void* mSoundHandle = nullptr;
    const char* mLinkage = nullptr;  // inside the movie image
};
ZinValue* ZinNativeSoundAttachSound(ZinValue* self, int32_t argumentCount);
