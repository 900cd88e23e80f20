// Built-in members of clips (the TextField members of text fields first, then the MovieClip
// members), the shared MovieClip method natives and the Color natives.
#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinGlobalNatives.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinInterpreterNatives.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinMovieClipNatives.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilities.h"

namespace {

// Maps numeric member ids to reads, writes and natives. GetMember and SetMember turn a name into
// an id through a keyword lookup and switch on it, trying the text field ids first for text
// fields, so one number can mean different members in the two sets. A text field write sets change
// bits on the record, and a read that depends on measured text runs the pending layout first.
// Method ids 100 to 134 resolve to natives kept in one slot per id. The Color natives go from the
// script object through its counted clip reference to the display record and edit the packed
// colour words there.
constexpr int32_t kFirstMethod = 100, kLastMethod = 134, kGetURL = 102, kGotoAndPlay = 103, kGotoAndStop = 104,
                  kPlay = 107, kStop = 110, kSetMask = 122, kGetNewTextFormat = 123,
                  kGetTextFormat = 124, kStartDrag = 126, kGetDepth = 115, kHitTest = 118;
constexpr size_t kMethodCount = kLastMethod - kFirstMethod + 1;
// Indexed by id minus kFirstMethod, so id 110 uses slot 10. ZinReleaseClipNatives hands the whole
// array back.
ZinNativeFunction* gMethodSlots[kMethodCount] = {};

// Ids without a case of their own are resolved by ZinMovieClipMethodCallback, so an id added to
// the range needs a case here or an answer there.
ZinNativeCallback MethodCallback(int32_t id) {
    switch (id) {
    case kGotoAndPlay: return &ZinNativeMovieClipGotoAndPlay;
    case kGotoAndStop: return &ZinNativeMovieClipGotoAndStop;
    case kPlay: return &ZinNativeMovieClipPlay;
    case kStop: return &ZinNativeMovieClipStop;
    case kStartDrag: return &ZinStartDrag;
    case kGetDepth: return &ZinNativeClipGetDepth;
    case kHitTest: return &ZinNativeClipHitTest;
    case kSetMask: return &ZinNativeSetMask;
    case kGetNewTextFormat: return &ZinNativeGetNewTextFormat;
    case kGetTextFormat: return &ZinNativeGetTextFormat;
    default: return ZinMovieClipMethodCallback(id);
    }
}

// Modes count from 1 while this array counts from 0: "normal" is mode 1 and "hardlight" mode 14.
// The getter subtracts 1 and BlendModeOf adds it, so the order must not change.
const char* const kBlendModes[14] = {"normal", "layer",      "multiply", "screen",   "lighten",  "darken",  "difference",
                                     "add",    "subtract",   "invert",   "alpha",    "erase",    "overlay", "hardlight"};
// The index is the value held in the record's four auto-size bits, so the order must match the
// numbers SetTextFieldMember passes to SetAutoSize.
const char* const kAutoSizeNames[4] = {"left", "right", "center", "none"};
constexpr uint32_t kAutoSizeNone = 3;
// Tested against a table's mHandlerFlags: a sprite leaves the input set once none of these bits
// remains.
constexpr uint32_t kInputHandlerBits = 0xBFCF8;

ZinValue* Text(const ZinString& s) { return ZinStringAnswer(s); }
// A failed creation answers undefined rather than null, because null from a getter means that the
// member is not known.
ZinValue* Text(const char* s) {
    ZinValue* v = ZinStringValue::Create(s);
    return v ? v : gZinUndefined;
}
ZinValue* Boolean(bool b) { return ZinGetBoolean(b ? 1 : 0); }

ZinString StringOf(ZinValue* value) {
    ZinString s;
    ZinConvertText::ToString(value, s);
    return s;
}

// Shapes, morphs, static text, empty clips and custom controls fall outside, so their blend mode
// and filters can be neither read nor written through the members below.
bool HasBlendKind(uint32_t kind) {
    return kind == kZinInstEditText || kind == kZinInstButton || kind == kZinInstSprite || kind == kZinInstMovie;
}

// An unchecked cast: callers must first know that the clip is a text field and has a record, as
// GetMember and SetMember test before they dispatch.
ZinEditTextInst* TextRecord(ZinInstance* clip) { return static_cast<ZinEditTextInst*>(clip->Record()); }
ZinEditTextCIHData* TextData(ZinInstance* clip) { return static_cast<ZinEditTextCIHData*>(clip->mData); }

// The nearest enclosing sprite or movie, whose variables a text field binds.
ZinInstance* VariableHost(ZinInstance* textField) {
    // Starts at the parent and passes over other kinds, so a field inside a button binds to the
    // sprite or movie around that button.
    for (ZinInstance* c = textField->mParent; c; c = c->mParent) {
        if (c->Kind() == kZinInstSprite || c->Kind() == kZinInstMovie) return c;
    }
    return nullptr;
}

// A text written by script goes to the bound variable as a new string.
void AssignTextVariable(ZinInstance* textField) {
    ZinEditTextInst* r = TextRecord(textField);
    if (r->mVariable.IsEmpty()) return;
    ZinInstance* host = VariableHost(textField);
    // With no enclosing sprite or movie, or no table on it, the text stays in the record alone.
    ZinPropertyTable* table = host ? host->GetPropertyTable() : nullptr;
    if (table) table->Set(r->mVariable, Text(r->mText));
}

// Answers a new array on each call, so adding to or removing from the result leaves the stored
// list as it was; a script has to assign the array back to change the clip.
ZinValue* Filters(ZinInstance* clip) {
    // Only a text field gets a table made on demand; other kinds without one answer undefined.
    ZinPropertyTable* table = clip->Kind() == kZinInstEditText ? clip->mData->EnsureTable() : clip->mData->mTable;
    if (!table) return gZinUndefined;
    const ZinString name("filters");
    ZinValue* stored = table->Get(name);
    // The first read stores an empty array, so later reads find a live value.
    if (!stored || !stored->IsLive()) {
        stored = ZinNewArray(0, nullptr);
        if (!stored || !table->Set(name, stored)) return gZinUndefined;
    }
    ZinArray* copy = ZinNewArray(0, nullptr);
    if (!copy) return gZinUndefined;
    if (stored->IsLiveType(kZinTypeArray)) {
        auto* array = static_cast<ZinArray*>(stored);
        for (int32_t i = 0; i < array->Length(); ++i) {
            ZinValue* element = ZinCloneMembers(array->GetElement(i), true);
            // An element that could not be cloned becomes undefined, which keeps the later
            // elements at their own indexes.
            copy->SetAt(i, element ? element : gZinUndefined);
        }
    }
    return copy;
}

// Null means the id has no text field answer here, and GetMember then tries the clip members. A
// member that is known but has no value must answer undefined instead, as id 8 does.
ZinValue* GetTextFieldMember(ZinInstance* clip, int32_t id) {
    ZinEditTextInst* r = TextRecord(clip);
    ZinEditTextCIHData* data = TextData(clip);
    auto laidOut = [clip, r]() {
        // The scroll limit and text sizes come from the last layout, so a pending one has to run
        // before they are read.
        if (r->mChanges & ZinTextChange::kLayoutNeeded) ZinEditTextInst::UpdateLayout(clip);
    };
    switch (id) {
    // The four-bit field can hold up to 15; values above 3 read as "none" and keep the index
    // inside the array.
    case 1: return Text(kAutoSizeNames[r->AutoSize() <= kAutoSizeNone ? r->AutoSize() : kAutoSizeNone]);
    case 2: return Boolean(r->Bit(r->mWordA, ZinTextWord::kBackgroundOn));
    case 3: return ZinIntegerAnswer(int32_t(r->BackgroundColor()));
    case 4: return Boolean(r->Bit(r->mWordB, ZinTextWord::kBorderOn));
    case 5: return ZinIntegerAnswer(int32_t(r->BorderColor()));
    case 7:
        // Pulls in the bound variable first, so the length counts the text that script last put
        // there.
        ZinEditTextInst::UpdateFromVariable(clip);
        return ZinIntegerAnswer(int32_t(r->mText.Length()));
    case 8: return gZinUndefined;
    case 9:
        laidOut();
        return ZinIntegerAnswer(int32_t(data->mMaxScroll));
    case 10: return Boolean(r->Bit(r->mWordB, ZinTextWord::kMultiline));
    case 11:
        laidOut();
        return ZinIntegerAnswer(int32_t(r->mScroll));
    case 12:
        ZinEditTextInst::UpdateFromVariable(clip);
        return Text(r->mText);
    // Drops the alpha byte that the setter forces to 0xFF.
    case 13: return ZinIntegerAnswer(int32_t(r->mTextColor & 0xFFFFFF));
    case 14:
    case 15:
        laidOut();
        // An empty field reports 0 whatever the last layout measured.
        if (r->mText.IsEmpty()) return ZinFloatAnswer(0);
        return ZinFloatAnswer(id == 15 ? data->mTextWidth : data->mTextHeight);
    case 16: return Text("dynamic");
    case 17: return r->mVariable.IsEmpty() ? gZinUndefined : Text(r->mVariable);
    case 18: return Boolean(r->Bit(r->mWordB, ZinTextWord::kWordWrap));
    case 19:
    case 20: {
        // With no auto-size, or with word wrap on, the size comes from the field's bounds.
        // Otherwise it follows the text plus 4: a measured width of 96 answers 100.
        if (r->AutoSize() == kAutoSizeNone || r->Bit(r->mWordB, ZinTextWord::kWordWrap)) {
            ZinRect bounds;
            clip->GetLocalBounds(&bounds);
            const float size = id == 20 ? bounds.xMax - bounds.xMin : bounds.yMax - bounds.yMin;
            return ZinFloatAnswer(size < 0 ? 0 : size);
        }
        laidOut();
        return ZinFloatAnswer((id == 20 ? data->mTextWidth : data->mTextHeight) + 4);
    }
    case 21: return Boolean(r->Bit(r->mWordB, ZinTextWord::kWheel));
    default: return nullptr;
    }
}

// Property index of a MovieClip member id, -1 for other ids.
int32_t PropertyIndex(int32_t id) {
    // The ids do not run in step with the property indexes: 8 maps to 11, 129 to 14 and 130 to 13.
    switch (id) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 7: return 7;
    case 8: return 11;
    case 9: return 4;
    case 10: return 5;
    case 11: return 6;
    case 128: return 12;
    case 129: return 14;
    case 130: return 13;
    default: return -1;
    }
}

// Null means an unknown member. The record can be missing, so each case that uses it tests it
// first.
ZinValue* GetClipMember(ZinInstance* clip, int32_t id) {
    const uint32_t kind = clip->Kind();
    ZinCharacterInst* record = clip->Record();
    switch (id) {
    case 1:
    case 2: {
        float v = clip->GetProperty(id - 1);
        if (kind == kZinInstEditText && record) {
            ZinEditTextInst* r = TextRecord(clip);
            // Only right and centre auto-size move the left edge during layout, so only they need
            // a pending layout done before x is read; left and none keep xMin.
            if (id == 1 && r->AutoSize() != 0 && r->AutoSize() != kAutoSizeNone &&
                (r->mChanges & ZinTextChange::kLayoutNeeded)) {
                ZinEditTextInst::UpdateLayout(clip);
            }
            // Adds the text box's own offset to the clip's position. With an xMin of -2, a
            // property value of 100 answers 98.
            v += id == 1 ? r->mRect.xMin : r->mRect.yMin;
        }
        return ZinFloatAnswer(v);
    }
    case 8: return Boolean(clip->GetProperty(11) == 1.0f);
    case 5: {
        // Frames are stored from 0 and answered from 1. Kinds without a timeline start at -1 and
        // so answer 0.
        const int32_t frame =
            kind == kZinInstSprite || kind == kZinInstMovie ? static_cast<ZinSpriteCIHData*>(clip->mData)->mCurrentFrame : -1;
        return ZinFloatAnswer(float(frame + 1));
    }
    case 6:
    case 13: return ZinFloatAnswer(record ? float(record->mCharacter.FrameCount()) : 0.0f);
    case 12:
    case 16: {
        ZinString path;
        if (id == 12) {
            clip->GetSlashPath(path);
        } else {
            clip->GetDotPath(path);
        }
        return Text(path);
    }
    case 14: return Text(clip->mName);
    // Without a parent this is null, which the caller sees just as it would an unknown member.
    case 34: return clip->mParent;
    case 131: {
        ZinString* flags = record ? record->RenderFlags() : nullptr;
        return flags ? Text(*flags) : gZinUndefined;
    }
    case 21:
    case 22: {
        ZinMatrix2x3 world, inverse;
        // Takes the pointer through the inverse of the clip's combined ancestor matrix, which
        // gives its position in the clip's own coordinates, with scale and rotation undone.
        ZinConcatAncestorMatrices(clip, &world);
        ZinMatrix2x3::Invert(&inverse, world);
        float x = 0, y = 0;
        inverse.Apply(float(gZinPointer.x), float(gZinPointer.y), &x, &y);
        return ZinFloatAnswer(id == 21 ? x : y);
    }
    case 30: {
        if (!HasBlendKind(kind)) return Text("normal");
        const uint32_t mode = clip->mData->BlendMode();
        // Mode 3 answers "multiply" from index 2. A mode outside 1 to 14, such as 0, has no name
        // and comes back as a number.
        return mode >= 1 && mode <= 14 ? Text(kBlendModes[mode - 1]) : ZinIntegerAnswer(int32_t(mode));
    }
    case 31: return HasBlendKind(kind) ? Filters(clip) : gZinUndefined;
    // These global functions can also be reached as members of a clip; the native is found by its
    // global name.
    case 26: return ZinGlobalNative("isNaN");
    case 27: return ZinGlobalNative("unescape");
    case 28: return ZinGlobalNative("escape");
    case 29: return ZinGlobalNative("Boolean");
    case 32: return ZinGlobalNative("parseInt");
    case 33: return ZinGlobalNative("parseFloat");
    default: break;
    }
    const int32_t property = PropertyIndex(id);
    // Must come before the method ranges, because property ids 128 to 130 lie inside 100 to 134.
    if (property >= 0) return ZinFloatAnswer(clip->GetProperty(property));
    // Together with the next test this covers 100 to 127 except 102, and 132 to 134. Id 131 was
    // answered in the switch, and 102 ends as null.
    if (id >= kFirstMethod && id <= kLastMethod && id != kGetURL && id < 128) return ZinClipMethodNative(id);
    if (id >= 132 && id <= kLastMethod) return ZinClipMethodNative(id);
    return nullptr;
}

// The result does not tell whether a value was stored: ids 10, 11 and 21 take effect and answer 0,
// while 6, 8 and 16 are ignored and answer 1.
int SetTextFieldMember(ZinInstance* clip, int32_t id, ZinValue* value) {
    ZinEditTextInst* r = TextRecord(clip);
    // Marks the layout invalid without asking for a new one, unlike Relayout. A colour change
    // therefore does not make the next size read lay out the text; a caller that needs that adds
    // kLayoutNeeded itself.
    auto changed = [r](uint32_t bit) { r->mChanges = (r->mChanges & ~ZinTextChange::kLayoutValid) | bit; };
    auto setBit = [](uint32_t& word, int bit, bool on) { word = on ? (word | (1u << bit)) : (word & ~(1u << bit)); };
    switch (id) {
    case 1: {
        ZinString mode = StringOf(value);
        mode.ToLower();
        // Has to run before SetAutoSize, since the bit chosen depends on whether the old mode was
        // "none".
        r->mChanges |= r->AutoSize() == kAutoSizeNone ? ZinTextChange::kAutoSizeFromNone : ZinTextChange::kAutoSize;
        const char* m = mode.CStr();
        // The boolean words work as modes: "true" is left and "false" is none. An unrecognised
        // word keeps the old mode but still asks for a layout.
        if (!std::strcmp(m, "left") || !std::strcmp(m, "true")) r->SetAutoSize(0);
        else if (!std::strcmp(m, "center")) r->SetAutoSize(2);
        else if (!std::strcmp(m, "right")) r->SetAutoSize(1);
        else if (!std::strcmp(m, "false") || !std::strcmp(m, "none")) r->SetAutoSize(kAutoSizeNone);
        r->Relayout();
        return 1;
    }
    case 2:
        setBit(r->mWordA, ZinTextWord::kBackgroundOn, ZinToBoolean(value));
        changed(ZinTextChange::kBackground);
        return 1;
    case 4:
        setBit(r->mWordB, ZinTextWord::kBorderOn, ZinToBoolean(value));
        changed(ZinTextChange::kBorder);
        return 1;
    case 18:
        setBit(r->mWordB, ZinTextWord::kWordWrap, ZinToBoolean(value));
        // Wrapping moves the line breaks, so the measured sizes are stale and a layout is
        // requested as well.
        changed(ZinTextChange::kWordWrap | ZinTextChange::kLayoutNeeded);
        return 1;
    case 3:
        // The top byte is kept because it holds the background switch, the alignment and the low
        // three bits of the border colour.
        r->mWordA = (r->mWordA & 0xFF000000u) | (uint32_t(ZinToInteger(value)) & 0xFFFFFF);
        changed(ZinTextChange::kBackgroundColor);
        return 1;
    case 5:
        r->SetBorderColor(uint32_t(ZinToInteger(value)));
        changed(ZinTextChange::kBorderColor);
        return 1;
    case 10: setBit(r->mWordB, ZinTextWord::kMultiline, ZinToBoolean(value)); return 0;
    case 11: {
        const uint32_t requested = uint32_t(ZinToInteger(value));
        // mMaxScroll is only current after the pending layout, so this comes before the clamp.
        if (r->mChanges & ZinTextChange::kLayoutNeeded) ZinEditTextInst::UpdateLayout(clip);
        const uint32_t maximum = TextData(clip)->mMaxScroll;
        // The request is unsigned, so -1 becomes a huge number and lands on the maximum. Zero is
        // raised to 1 afterwards, which also covers a maximum of 0.
        uint32_t line = requested > maximum ? maximum : requested;
        if (line == 0) line = 1;
        if (line != r->mScroll) {
            r->mScroll = line;
            r->Relayout();
            r->mChanges |= ZinTextChange::kText;
        }
        return 0;
    }
    case 12: {
        const ZinString text = StringOf(value);
        // Assigning the same text ends here: no layout is requested and the bound variable is not
        // written.
        if (ZinString::Equals(text, r->mText)) return 1;
        r->mText.Assign(text);
        // The variable must get the new text too, or the next UpdateFromVariable would bring its
        // old text back into the field.
        AssignTextVariable(clip);
        r->Relayout();
        r->mChanges |= ZinTextChange::kText;
        return 1;
    }
    case 13:
        // Alpha is forced to opaque; the value from script supplies only the colour.
        r->mTextColor = uint32_t(ZinToInteger(value)) | 0xFF000000u;
        // Drawing prefers the text format's colour: it follows.
        if (r->mFormatRecord && r->mFormatRecord->mColor != -1) r->mFormatRecord->mColor = int32_t(r->mTextColor & 0xFFFFFF);
        changed(ZinTextChange::kTextColor);
        return 1;
    case 17: {
        const ZinString name = StringOf(value);
        if (ZinString::Equals(name, r->mVariable)) return 1;
        r->mVariable.Assign(name);
        ZinEditTextInst::StoreToVariable(clip);
        r->Relayout();
        r->mChanges |= ZinTextChange::kText;
        return 1;
    }
    case 19:
    case 20: {
        // An undefined value is refused with 0, whereas a negative size is ignored but answers 1.
        if (!value->IsLive()) return 0;
        const float size = ZinToNumber(value);
        if (size < 0) return 1;
        if (id == 19) {
            // The top edge stays and the bottom moves, as the right edge does for width: with a
            // minimum of -2, a size of 100 puts the far edge at 98.
            r->mRect.yMax = r->mRect.yMin + size;
        } else {
            r->mRect.xMax = r->mRect.xMin + size;
        }
        r->Relayout();
        r->mChanges |= id == 19 ? ZinTextChange::kHeight : ZinTextChange::kWidth;
        return 1;
    }
    case 21: {
        const bool on = ZinToBoolean(value);
        setBit(r->mWordB, ZinTextWord::kWheel, on);
        ZinAnimationTarget* target = ZinCurrentTarget();
        // Turning the wheel on enlists the field with the current target; turning it off only
        // clears the bit and leaves those sets alone.
        if (on && target) {
            target->mMouseListenerSet.AddOnce(clip);
            target->mInputSet.AddOnce(clip);
        }
        return 0;
    }
    case 6:
    case 8:
    case 16: return 1;
    default: return 0;
    }
}

// Expects a non-null value, which SetMember ensures by passing undefined. Names match in any
// letter case, so "Multiply" at index 2 gives 3. Numbers pass through without a range check, and
// anything else means normal, 1.
uint32_t BlendModeOf(ZinValue* value) {
    if (const ZinString* text = ZinStringOf(value)) {
        for (uint32_t i = 0; i < 14; ++i) {
            if (ZinStrCaseCompare(text->CStr(), kBlendModes[i]) == 0) return i + 1;
        }
        return 1;
    }
    if (value->IsLiveType(kZinTypeInteger) || value->IsLiveType(kZinTypeFloat)) return uint32_t(ZinToInteger(value));
    return 1;
}

int SetEventMember(ZinInstance* clip, int32_t id, const ZinString& name, ZinValue* value) {
    const uint32_t kind = clip->Kind();
    // Nothing is stored for text fields or for these three ids.
    if (kind == kZinInstEditText || id == 206 || id == 216 || id == 218) return 0;
    ZinPropertyTable* table = clip->mData->mTable;
    if (!table) return id == 200 || id == 203 || id == 207 || id == 217 ? 1 : 0;
    const bool live = value && value->IsLive();
    table->Set(name, value);
    const uint32_t flag = ZinClipEventFlag(id);
    // The flag word mirrors which handlers are live, so it has to change together with the table
    // entry.
    table->mHandlerFlags = live ? (table->mHandlerFlags | flag) : (table->mHandlerFlags & ~flag);
    const bool lifecycle = id == 200 || id == 203 || id == 207 || id == 217;
    if (lifecycle) {
        // Ids 200, 203, 207 and 217 never touch the input set; of these only a live 203 also
        // activates the clip.
        if (live && id == 203) clip->SetActive(true, true);
        return 1;
    }
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (target && (kind == kZinInstSprite || kind == kZinInstMovie)) {
        if (live) {
            target->mInputSet.AddOnce(clip);
        } else if (kind == kZinInstSprite && !(table->mHandlerFlags & kInputHandlerBits)) {
            target->mInputSet.Remove(clip);
        }
    }
    return 1;
}

int SetClipMember(ZinInstance* clip, int32_t id, const ZinString& name, ZinValue* value) {
    const uint32_t kind = clip->Kind();
    // Empty clips are let in for position, name and events, though the blend and filter cases
    // below still turn them away.
    if (!HasBlendKind(kind) && kind != kZinInstEmpty) return 0;
    const bool live = value && value->IsLive();
    if (id == 1 || id == 2) {
        if (!live) return 0;
        // Text fields get 2 added, which offsets the xMin or yMin that the getter adds: writing 98
        // stores 100, and a minimum of -2 reads back as 98.
        clip->SetProperty(id - 1, ZinToNumber(value) + (kind == kZinInstEditText ? 2.0f : 0.0f), true);
        return 1;
    }
    const int32_t property = PropertyIndex(id);
    if (property >= 0) {
        if (!live) return 0;
        clip->SetProperty(property, ZinToNumber(value), true);
        return 1;
    }
    switch (id) {
    case 14: {
        if (!live) return 0;
        ZinPropertyTable* parentTable = clip->mParent ? clip->mParent->GetPropertyTable() : nullptr;
        // The old entry must go before mName changes, since the name is its key; otherwise the
        // parent would keep answering to the old name.
        if (parentTable) parentTable->Remove(clip->mName);
        clip->mName.Assign(StringOf(value));
        if (parentTable) parentTable->Set(clip->mName, clip);
        return 1;
    }
    case 30: {
        if (!HasBlendKind(kind)) return 0;
        const uint32_t mode = BlendModeOf(value);
        clip->mData->SetBlendMode(mode);
        // Modes 0 and 1 clear the flag, so it is set only for a mode other than normal.
        clip->mFlags = mode >= 2 ? (clip->mFlags | ZinClipFlags::kBlendMode) : (clip->mFlags & ~ZinClipFlags::kBlendMode);
        return 1;
    }
    case 31: {
        if (!HasBlendKind(kind)) return 0;
        ZinPropertyTable* table = kind == kZinInstEditText ? clip->mData->EnsureTable() : clip->mData->mTable;
        if (!table) return 1;
        if (value && value->IsLiveType(kZinTypeArray)) {
            auto* source = static_cast<ZinArray*>(value);
            // The table gets its own array, so later additions to or removals from the script's
            // array do not reach the clip.
            ZinArray* copy = ZinNewArray(0, nullptr);
            if (!copy) return 1;
            for (int32_t i = 0; i < source->Length(); ++i) {
                ZinValue* element = ZinCloneMembers(source->GetElement(i), false);
                copy->SetAt(i, element ? element : gZinUndefined);
            }
            table->Set(ZinString("filters"), copy);
            // The flag follows the list's length, so assigning an empty array switches filters
            // off.
            clip->mFlags = copy->Length() > 0 ? (clip->mFlags | ZinClipFlags::kFilters) : (clip->mFlags & ~ZinClipFlags::kFilters);
        } else if (!value || value == gZinUndefined) {
            table->Set(ZinString("filters"), gZinUndefined);
            clip->mFlags &= ~ZinClipFlags::kFilters;
        }
        return 1;
    }
    case 131:
        if (const ZinString* text = ZinStringOf(value)) {
            if (ZinString* flags = clip->Record() ? clip->Record()->RenderFlags() : nullptr) flags->Assign(*text);
        }
        return 0;
    default: break;
    }
    if (id >= ZinClipMemberId::kFirstEvent) return SetEventMember(clip, id, name, value);
    return 0;
}

}  // namespace

// Null means not found, while undefined is an answer. Text field members are looked up before the
// liveness test, so a text field that still has its data and record answers them even when it is
// no longer live.
ZinValue* ZinInstance::GetMember(ZinValue*, const ZinString& name) {
    if (TypeCode() == kZinTypeLevelRoot) return gZinUndefined;
    if (!mData) return nullptr;
    if (Kind() == kZinInstEditText && Record()) {
        const int32_t id = ZinKeywordId(ZinLookupTextFieldMember(name.CStr(), name.Length()));
        if (id) {
            if (ZinValue* member = GetTextFieldMember(this, id)) return member;
        }
    }
    if (!IsLive()) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupMovieClipMember(name.CStr(), name.Length()));
    return id ? GetClipMember(this, id) : nullptr;
}

int ZinInstance::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    if (!mData) return 0;
    if (Kind() == kZinInstEditText && Record()) {
        const int32_t id = ZinKeywordId(ZinLookupTextFieldMember(name.CStr(), name.Length()));
        // A name known as a text field member ends here even when the setter answers 0; unlike in
        // GetMember, it is not tried as a clip member. Null becomes undefined because the setters
        // call methods on the value.
        if (id) return SetTextFieldMember(this, id, value ? value : gZinUndefined);
    }
    const int32_t id = ZinKeywordId(ZinLookupMovieClipMember(name.CStr(), name.Length()));
    return id ? SetClipMember(this, id, name, value ? value : gZinUndefined) : 0;
}

ZinValue* ZinClipMethodNative(int32_t id) {
    // Keeps the slot index within 0 to 34.
    if (id < kFirstMethod || id > kLastMethod) return nullptr;
    return ZinCachedNative(&gMethodSlots[id - kFirstMethod], MethodCallback(id));
}

void ZinReleaseClipNatives() { ZinReleaseCachedNatives(gMethodSlots, kMethodCount); }

// ---- Color ----

void ZinScriptColor::ClearReferences() {
    ZinInstance* target = mTarget;
    // The field is cleared before the release, so code run by the release cannot reach the clip
    // through this object.
    mTarget = nullptr;
    if (target) target->Release();
}

void ZinScriptColor::ClearMembers() {
    ClearReferences();
    mTable.Clear();
}

// Reports the table's references and the counted clip. A counted field added to this type has to
// be reported here as well.
void ZinScriptColor::EnumerateReferences() {
    mTable.EnumerateReferences(this);
    ZinVisitReference(this, reinterpret_cast<ZinValue**>(&mTarget), "CIH", 1);
}

void ZinScriptColor::SetTarget(ZinInstance* clip) {
    // The new reference is taken before the old one is dropped; with the same clip on both sides,
    // the reverse order could release its last reference.
    if (clip) clip->AddRef();
    ClearReferences();
    mTarget = clip;
}

namespace {

// The target's display record when this is a Color with a live target.
ZinCharacterInst* ColorTarget(ZinValue* self, ZinInstance** clip) {
    // When this answers a record, clip is set as well, so callers need to test only the record.
    if (!self || !self->IsLiveType(kZinTypeScriptColor)) return nullptr;
    ZinInstance* target = ZinAsClip(static_cast<ZinScriptColor*>(self)->mTarget);
    if (!target || !target->IsLive()) return nullptr;
    *clip = target;
    return target->Record();
}

// The order matters: entries 0 to 3 belong to the multiply word and 4 to 7 to the add word, and
// the index modulo 4 picks the shift.
const char* const kTransformNames[8] = {"ra", "ga", "ba", "aa", "rb", "gb", "bb", "ab"};
constexpr int kShifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha in a packed word

}  // namespace

ZinValue* ZinNativeColorSetRGB(ZinValue* self, int32_t) {
    ZinInstance* clip = nullptr;
    ZinCharacterInst* record = ColorTarget(self, &clip);
    ZinColorPair* color = record ? record->MutableColor() : nullptr;
    if (!color) return gZinUndefined;
    const uint32_t rgb = uint32_t(ZinToInteger(ZinGetArgument(0))) & 0xFFFFFF;
    // Makes the clip one flat colour: the multiplied red, green and blue become 0 and the add word
    // supplies the new ones, with both alpha bytes kept. For 0xFF8000 on a default transform,
    // multiply becomes 0xFF000000 and add 0x00FF8000.
    color->mAdd = (color->mAdd & 0xFF000000u) | rgb;
    color->mMultiply &= 0xFF000000u;
    clip->mFlags |= ZinClipFlags::kScriptOwned;
    return gZinUndefined;
}

ZinValue* ZinNativeColorGetRGB(ZinValue* self, int32_t) {
    ZinInstance* clip = nullptr;
    ZinCharacterInst* record = ColorTarget(self, &clip);
    // Reads only the added colour, so a clip with the default transform answers 0 whatever it
    // draws.
    return record ? ZinIntegerAnswer(int32_t(record->Color().mAdd & 0xFFFFFF)) : gZinUndefined;
}

ZinValue* ZinNativeColorGetTransform(ZinValue* self, int32_t) {
    ZinInstance* clip = nullptr;
    ZinCharacterInst* record = ColorTarget(self, &clip);
    if (!record) return gZinUndefined;
    ZinScriptObject* object = ZinCreateObject(8);
    if (!object) return gZinUndefined;
    const ZinColorPair& color = record->Color();
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = i < 4 ? color.mMultiply : color.mAdd;
        // Values are the raw bytes, 0 to 255, not percentages: an untouched clip gives 255 for the
        // four multipliers and 0 for the rest.
        object->mTable.Set(ZinString(kTransformNames[i]), ZinIntegerAnswer(int32_t((word >> kShifts[i % 4]) & 0xFF)));
    }
    return object;
}

ZinValue* ZinNativeColorSetTransform(ZinValue* self, int32_t) {
    ZinInstance* clip = nullptr;
    ZinCharacterInst* record = ColorTarget(self, &clip);
    ZinValue* source = ZinGetArgument(0);
    // Tested before MutableColor, so an unsuitable argument does not make a colour pair for the
    // record.
    if (!record || !source->IsLiveType(kZinTypeObject)) return gZinUndefined;
    ZinColorPair* color = record->MutableColor();
    if (!color) return gZinUndefined;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        ZinValue* member = static_cast<ZinScriptObject*>(source)->mTable.Get(ZinString(kTransformNames[i]));
        // A member missing from the object's table leaves its byte as it was, so a partial object
        // changes only the channels it names.
        if (!member) continue;
        any = true;
        int32_t v = ZinToInteger(member);
        // Clamps to one byte, so -50 becomes 0 and 300 becomes 255; without it a larger value
        // would spill into the neighbouring channel.
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        uint32_t& word = i < 4 ? color->mMultiply : color->mAdd;
        // Replaces one byte of the word: "aa" set to 128 is index 3 with shift 24 and turns
        // 0xFFFFFFFF into 0x80FFFFFF.
        word = (word & ~(0xFFu << kShifts[i % 4])) | (uint32_t(v) << kShifts[i % 4]);
    }
    // An object with none of the eight names changes nothing, so it does not mark the clip.
    if (any) clip->mFlags |= ZinClipFlags::kScriptOwned;
    return gZinUndefined;
}
