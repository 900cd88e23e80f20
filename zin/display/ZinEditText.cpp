// Text fields bound to script variables, their layout through the host's text renderer (slot 21),
// and the MovieClip natives getTextFormat and getNewTextFormat.

#include <cstring>
#include <new>

#include "zin/display/ZinCharacterInst.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

// Keeps an edit text's string in step with a script variable, has the host lay it out, and answers
// its format to scripts. UpdateLayout first pulls the variable's text, returns early if the layout
// flag is still set, and otherwise fills one request from the record, calls the host and copies
// the answer back. StoreToVariable goes the other way when the variable has no live value yet.
// What they share is the field's record: its text, its rectangle and mChanges. Both natives build
// a new object from that same record and give undefined when the field is no edit text.
constexpr uint32_t kAutoSizeNone = 3;
constexpr int kMaxDepth = 256;
// Change-flag bit 1: the text came from the bound variable.
constexpr uint32_t kTextFromVariable = 1u << 1;

ZinEditTextInst* TextRecordOf(ZinInstance* field) {
    if (!field || field->Kind() != kZinInstEditText || !field->mData) return nullptr;
    return static_cast<ZinEditTextInst*>(field->Record());
}

// The nearest ancestor that is a sprite or movie, else the topmost clip.
ZinInstance* VariableOwner(ZinInstance* field) {
    // Starts at the field itself, so a field without a parent is its own owner. The depth limit
    // ends the walk even if the parent chain loops.
    ZinInstance* top = field;
    ZinInstance* c = field->mParent;
    for (int depth = 0; c && depth < kMaxDepth; ++depth, c = c->mParent) {
        if (c->Kind() == kZinInstSprite || c->Kind() == kZinInstMovie) return c;
        top = c;
    }
    return top;
}

// The result is never null: a missing variable reads as gZinUndefined, so callers can ask IsLive
// straight away.
ZinValue* ReadVariable(ZinInstance* owner, const ZinString& name) {
    ZinValue* v = ZinVariables::Get(&gZinExecContext, owner, nullptr, name, true, false, false);
    return v ? v : gZinUndefined;
}

const char* InitialText(const ZinEditTextInst* r) { return r->mCharacter.IsSet() ? r->mCharacter.TextAt(60) : ""; }

// The family name of the field's font character, or null.
const char* FontCharacterName(const ZinEditTextInst* r) {
    if (!r->mCharacter.mMovie) return nullptr;
    const ZinCharacter font = ZinCharacter::At(r->mCharacter.mMovie, r->mFontIndex);
    return font.Kind() == kZinCharFont ? font.TextAt(16) : nullptr;
}

// Moves bit 23 into the sign bit and shifts back: 0xFFFFFE becomes 0xFFFFFE00 and then -2, while 5
// stays 5. The top byte is dropped.
int32_t SignExtend24(uint32_t word) { return int32_t(word << 8) >> 8; }

}  // namespace

void ZinEditTextInst::UpdateFromVariable(ZinInstance* field) {
    ZinEditTextInst* r = TextRecordOf(field);
    if (!r || r->mVariable.IsEmpty() || r->mVariable.CStr()[0] == '$') return;
    const ZinString name(r->mVariable);
    ZinValue* value = ReadVariable(VariableOwner(field), name);
    ZinString text;
    if (value->IsLive()) {
        ZinConvertText::ToString(value, text);
    } else {
        text.AssignCString(InitialText(r));
    }
    // Equal text leaves the record untouched, so a layout that is still valid is not sent to the
    // host again.
    if (ZinString::Equals(text, r->mText)) return;
    r->mText.Assign(text);
    r->Relayout();
    // Set after Relayout so it is there when UpdateLayout passes mChanges to the host; the
    // finished layout then overwrites it.
    r->mChanges |= kTextFromVariable;
}

void ZinEditTextInst::StoreToVariable(ZinInstance* field) {
    ZinEditTextInst* r = TextRecordOf(field);
    if (!r || r->mVariable.IsEmpty()) return;
    if (r->mVariable.CStr()[0] == '$') {
        r->mText.Assign(r->mVariable);
        return;
    }
    const ZinString name(r->mVariable);
    ZinInstance* owner = VariableOwner(field);
    ZinValue* value = ReadVariable(owner, name);
    // A live variable wins over the field's initial text; only a missing or dead one is created
    // from it below.
    if (value->IsLive()) {
        ZinConvertText::ToString(value, r->mText);
        return;
    }
    ZinValue* text = ZinStringValue::Create(InitialText(r));
    if (!text) return;
    text->AddRef();
    r->mText.Assign(static_cast<ZinStringValue*>(text)->mString);
    ZinVariables::Set(&gZinExecContext, owner, nullptr, name, text, true, false, false);
    text->Release();
}

void ZinEditTextInst::UpdateLayout(ZinInstance* field) {
    ZinEditTextInst* r = TextRecordOf(field);
    if (!r) return;
    // 1.
    UpdateFromVariable(field);
    // Tested only after the variable was read, since new text there has to be seen before the old
    // layout is accepted as valid.
    if (r->mChanges & ZinTextChange::kLayoutValid) return;
    auto* data = static_cast<ZinEditTextCIHData*>(field->mData);
    // 2.
    if (r->mText.IsEmpty()) {
        // Empty text never reaches the host: the marker takes the handle's place, and an
        // auto-sized box shrinks to 4 units high, and to 4 wide unless words wrap.
        r->SetHostTextHandle(ZinNoTextMarker());
        if (r->AutoSize() != kAutoSizeNone) {
            r->mRect.yMax = r->mRect.yMin + 4;
            if (!r->Bit(r->mWordB, ZinTextWord::kWordWrap)) r->mRect.xMax = r->mRect.xMin + 4;
        }
        data->mMaxScroll = 1;
        data->mTextWidth = 0;
        data->mTextHeight = 0;
        r->mChanges = ZinTextChange::kLayoutValid;
        return;
    }
    // 3.
    const ZinTextFormatRecord* format = r->mFormatRecord;
    ZinTextRenderRequest request;
    request.mFontName = format && !format->mFont.IsEmpty() ? format->mFont.CStr() : FontCharacterName(r);
    request.mText = r->mText.CStr();
    request.mX0 = r->mRect.xMin;
    request.mY0 = r->mRect.yMin;
    request.mX1 = r->mRect.xMax;
    request.mY1 = r->mRect.yMax;
    request.mAlignment = int32_t((r->mWordA >> 25) & 0xF);
    request.mAutoSize = int32_t(r->AutoSize());
    request.mWrap = (r->Bit(r->mWordB, ZinTextWord::kWordWrap) ? ZinTextWrap::kWordWrap : 0u) |
                    (r->Bit(r->mWordB, ZinTextWord::kMultiline) ? ZinTextWrap::kMultiline : 0u);
    // A record colour of -1 means unset. Any other gets its top byte forced on, so 0x00FF00 goes
    // out as 0xFF00FF00.
    request.mColour = format && format->mColor != -1 ? uint32_t(format->mColor) | 0xFF000000u : r->mTextColor;
    request.mBackgroundColour = r->BackgroundColor() | 0xFF000000u;
    request.mBorderColour = r->BorderColor() | 0xFF000000u;
    request.mBackgroundOn = r->Bit(r->mWordA, ZinTextWord::kBackgroundOn);
    request.mBorderOn = r->Bit(r->mWordB, ZinTextWord::kBorderOn);
    request.mSize = r->mFontHeight;
    request.mFirstLine = int32_t(r->mScroll);
    request.mFlags = r->mChanges;
    if (format) {
        request.mStyle = format->mBoolean == 2 ? 0 : format->mBoolean;
        request.mIndent = format->mWords[0];
        request.mLeftMargin = format->mWords[1];
        request.mRightMargin = format->mWords[2];
    } else {
        request.mStyle = 0;
    }
    request.mLeading = int32_t(r->mBlend >> 8);
    request.mLast = SignExtend24(r->mSecond);
    // The previous host text stays held until the host answered: a refresh hands it back.
    ZinTextHandleHolder* previous = r->mTextHolder;
    if (previous) {
        previous->AddRef();
        if (previous->mHandle != ZinNoTextMarker()) request.mHostText = previous->mHandle;
    }
    const float oldWidth = r->mRect.xMax - r->mRect.xMin;
    // The request works both ways: the rectangle, text sizes and render result are read back from
    // it below. Without a callback the rectangle stays as sent, so the width change is 0 and the
    // field does not move.
    ZinHostText* answer = gZinHostCallbacks.TextRender ? gZinHostCallbacks.TextRender(&request) : nullptr;
    r->SetHostTextHandle(answer);
    if (previous) previous->Release();
    // 4. Auto-size keeps the right edge or the centre in place.
    const float newWidth = request.mX1 - request.mX0;
    // From 100 to 140 wide, mode 1 moves x by -40, which holds the right edge, and mode 2 by -20,
    // which holds the centre. Other modes do not move the field.
    if (request.mAutoSize == 1 || request.mAutoSize == 2) {
        const float delta = request.mAutoSize == 1 ? oldWidth - newWidth : (newWidth - oldWidth) * -0.5f;
        field->SetProperty(0, field->GetProperty(0) + delta, (field->mFlags & ZinClipFlags::kScriptOwned) != 0);
    }
    r->mRect = ZinRect{request.mX0, request.mY0, request.mX1, request.mY1};
    // 5. The request carried the change flags; the layout is now valid.
    data->mMaxScroll = uint32_t(request.mRenderResult);
    if (r->mScroll > data->mMaxScroll) r->mScroll = data->mMaxScroll;
    data->mTextWidth = request.mTextWidth;
    data->mTextHeight = request.mTextHeight;
    r->mChanges = ZinTextChange::kLayoutValid;
}

// ---- getTextFormat and getNewTextFormat ----

namespace {

ZinTextFormatObject* NewFormatObject() {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinTextFormatObject)) : nullptr;
    return memory ? ZinConstructAt<ZinTextFormatObject>(memory) : nullptr;
}

// The field's own format record, made (all unset) when missing and kept.
ZinTextFormatRecord* OwnRecord(ZinInstance* field, ZinEditTextInst* r) {
    // Asking for a format has a lasting effect: the first call gives the field a record that later
    // layouts read as well.
    if (r->mFormatRecord) return r->mFormatRecord;
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinTextFormatRecord)) : nullptr;
    if (!memory) return nullptr;
    ZinSetFormatRecord(field, new (memory) ZinTextFormatRecord());
    return r->mFormatRecord;
}

// Alignment, size, leading and last value from the field's record.
void TakeLayout(ZinTextFormatRecord* out, const ZinEditTextInst* r) {
    // Runs after the record was merged or copied, so these values from the field replace whatever
    // the record held.
    out->mAlign = (r->mWordA >> 25) & 0xF;
    out->mSize = r->mFontHeight;
    out->mWide[0] = r->mBlend >> 8;
    out->mWide[1] = uint32_t(SignExtend24(r->mSecond));
}

// With no font character, emptyWithout decides between an empty name and keeping the font already
// in out.
void TakeFontName(ZinTextFormatRecord* out, const ZinEditTextInst* r, bool emptyWithout) {
    if (const char* name = FontCharacterName(r)) {
        out->mFont.AssignCString(name);
    } else if (emptyWithout) {
        out->mFont.AssignCString("");
    }
}

}  // namespace

ZinValue* ZinNativeGetTextFormat(ZinValue* self, int32_t argumentCount) {
    ZinInstance* field = ZinAsClip(self);
    ZinEditTextInst* r = TextRecordOf(field);
    if (!r || argumentCount > 2) return gZinUndefined;
    ZinTextFormatObject* object = NewFormatObject();
    if (!object) return gZinUndefined;
    ZinTextFormatRecord& out = object->mRecord;
    // 1. Everything set.
    out.mSize = 0;
    // The colour starts at -1 so that the fallback to the field's own text colour runs only if the
    // record supplied none.
    out.mColor = -1;
    out.mAlign = 0;
    out.mBoolean = 2;
    for (int32_t& w : out.mWords) w = 0;
    for (uint32_t& w : out.mWide) w = 0;
    // 2.
    if (const ZinTextFormatRecord* own = OwnRecord(field, r)) ZinTextFormatRecord::MergeSetFields(&out, *own);
    out.mBoolean |= 0x1110000u;
    // 3.
    if (out.mColor == -1) out.mColor = int32_t(r->mTextColor & 0xFFFFFF);
    TakeFontName(&out, r, false);
    TakeLayout(&out, r);
    return object;
}

ZinValue* ZinNativeGetNewTextFormat(ZinValue* self, int32_t argumentCount) {
    ZinInstance* field = ZinAsClip(self);
    ZinEditTextInst* r = TextRecordOf(field);
    if (!r || argumentCount > 0) return gZinUndefined;
    ZinTextFormatObject* object = NewFormatObject();
    if (!object) return gZinUndefined;
    ZinTextFormatRecord& out = object->mRecord;
    // Copied whole rather than merged over defaults, so what the record leaves unset stays unset,
    // apart from the colour, font and layout filled in below.
    if (const ZinTextFormatRecord* own = OwnRecord(field, r)) out = *own;
    if (out.mColor == -1) out.mColor = int32_t(r->mTextColor);
    TakeFontName(&out, r, true);
    TakeLayout(&out, r);
    return object;
}
