// The render walk: the display tree in depth order into render commands, with clip-depth masks
// and setMask masks drawn into and out of the mask around what they mask; the per-frame instance
// visit before it; the script masks' links and the hit tests that respect both kinds of mask.
#include <cmath>
#include <cstring>
#include <vector>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinCustomControl.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinRuntime.h"

namespace {

// The two property names that tie a script mask together: the masked clip holds its mask under the
// first, the mask holds the masked clip under the second. ZinSetMaskLinks keeps both sides in
// step.
const char* const kMaskMaster = "#!MASKMASTER!#";
const char* const kMaskSlave = "#!MASKSLAVE!#";
// Out of 255, so a fifth of full alpha.
constexpr uint32_t kMinimumMaskAlpha = 51;

// A clip without a record counts as depth -1 and clip depth -1. Its low byte is then 255, which
// the level tests refuse, and a negative clip depth means that it opens no clip layer.
int32_t DepthOf(ZinInstance* clip) { return clip->Record() ? clip->Record()->mDepth : -1; }
int32_t ClipDepthOf(ZinInstance* clip) { return clip->Record() ? clip->Record()->mClipDepth : -1; }

ZinInstance* FirstChild(ZinInstance* clip) {
    const uint32_t kind = clip->Kind();
    if (kind != kZinInstButton && kind != kZinInstSprite && kind != kZinInstMovie) return nullptr;
    ZinInstance** list = clip->mData->ChildList();
    return list ? *list : nullptr;
}

// The clip itself is tested too. A clip or ancestor without a record hides nothing.
bool VisibleWithAncestors(ZinInstance* clip) {
    for (ZinInstance* c = clip; c; c = c->mParent) {
        if (c->Record() && !c->Record()->IsVisible()) return false;
    }
    return true;
}

// The sink that turns the records' drawing operations into commands of the list being written.
class Walk final : public ZinRenderSink {
public:
    ZinRenderContext* mContext = nullptr;
    int32_t mLevel = 0;
    // The mask mode and the mask level are stamped on the commands the leaves emit. Whoever
    // changes the mode for a mask must put it back before content is drawn again.
    int32_t mMode = 0;
    int32_t mMaskLevel = 0;
    ZinCharacterInst* mRecord = nullptr;  // the record whose Emit runs
    ZinInstance* mClip = nullptr;         // its clip, when drawn as a leaf
    int32_t mSkipped = 0;                 // refused pushes still to be popped
    int32_t mAlpha = -1;                  // the morph's alpha multiplier, -1 none
    int32_t mSavedAlpha[8] = {};
    int32_t mSaved = 0;
    bool mStateMode = false;  // containers update the render state, not the transform stack

    // For pushes the visitor pairs with PopTransform: a refused one is counted so that its pop pops
    // nothing. Pushes popped within one call check PushRecord themselves.
    bool Push(bool pushed) {
        // The count works because nothing is pushed above a refused push: Draw and DrawMask
        // compare mSkipped before and after entering and leave the contents out when it grew.
        if (!pushed) ++mSkipped;
        return pushed;
    }
    // In state mode the stack's top (the walk's base entry while no leaf is drawing) follows the
    // state, so that the leaves' pushes and the markers start from it.
    void Mirror() { gZinTransformStack.MutableTop() = gZinRenderState.mCurrent; }
    void PushTransform(const ZinCharacterInst& record) override {
        if (!mStateMode) {
            Push(gZinTransformStack.PushRecord(record));
        } else if (Push(gZinRenderState.PushRecord(record))) {
            Mirror();
        }
    }
    void PushMaskTransform(const ZinCharacterInst& record) override {
        if (!mStateMode) {
            Push(gZinTransformStack.PushMaskMatrix(record));
        } else if (Push(gZinRenderState.PushMaskMatrix(record))) {
            Mirror();
        }
    }
    void PopTransform() override {
        // Refused pushes are the innermost ones, so they are paid off first. After one refusal,
        // the first pop only brings the count from 1 to 0, and the next one really pops.
        if (mSkipped > 0) {
            --mSkipped;
        } else if (mStateMode) {
            gZinRenderState.Pop();
            Mirror();
        } else {
            gZinTransformStack.Pop();
        }
    }
    void PushRenderState() override {
        // Depth is counted past the eight slots so that pops stay paired. The ninth push stores
        // nothing, its pop (9 to 8) restores nothing, and the pop after it (8 to 7) restores slot
        // 7.
        if (mSaved < 8) mSavedAlpha[mSaved] = mAlpha;
        ++mSaved;
    }
    void PopRenderState() override {
        if (mSaved > 0 && --mSaved < 8) mAlpha = mSavedAlpha[mSaved];
    }
    // The mask keeps the value within 0 to 255, so it can't be taken for the -1 that means no
    // multiplier.
    void SetAlphaMultiplier(uint32_t alpha) override { mAlpha = int32_t(alpha & 0xFF); }
    void DrawCharacter(const ZinCharacter& character) override;
    void DrawText(ZinTextHandleHolder* text) override;
    void DrawCustomControl(ZinCustomControlInst& record) override;
    void PrepareCharacter(const ZinCharacter&) override {}

    void Emit(ZinRenderHandle* renderable, ZinRenderHandle* source, ZinCharacterInst* record, int32_t maskMode,
              int32_t maskLevel, void* control) {
        // Without a context the walk still runs with all its pushes and pops, but records nothing.
        if (!mContext) return;
        const ZinTransformEntry& top = gZinTransformStack.Top();
        ZinRenderCommand head;
        static_cast<ZinTransformEntry&>(head) = top;
        if (mAlpha >= 0) {
            // Only the top byte, the alpha, is scaled: 128 under a multiplier of 128 gives 128 *
            // 128 / 255 = 64.25, cut to 64. The stack's entry stays as it is, so the multiplier
            // does not build up over nested leaves.
            const uint32_t alpha = uint32_t(double(top.mMultiply >> 24) * double(mAlpha) / 255.0);
            head.mMultiply = (top.mMultiply & 0xFFFFFFu) | (alpha << 24);
        }
        head.mLevel = mLevel;
        head.mMaskLevel = maskLevel;
        head.mMaskMode = maskMode;
        head.mCustomControl = control;
        // The head carries no references of its own. The record, renderable and source go in as
        // separate arguments, and the list takes its references when it stores the copy.
        head.mSource = head.mRenderable = nullptr;
        head.mRecord = nullptr;
        mContext->AppendCommand(head, record, renderable, source);
    }

    void* BeginCustomControl(ZinInstance* clip, ZinCharacterInst* record);
    void EndCustomControl(ZinCharacterInst* record, void* handle) {
        // An end marker is written only for a handle that BeginCustomControl returned, so begin
        // and end markers come in pairs.
        if (handle) Emit(nullptr, nullptr, record, -1, 0, handle);
    }

    void Draw(ZinInstance* clip, bool inList, uint32_t levelMask);
    void List(ZinInstance* first, uint32_t levelMask, bool levels);
    // The level mask has no effect on this path, since Draw only hands it on to List, and only
    // when drawing in a list.
    void MaskClip(ZinInstance* clip) { Draw(clip, false, ~0u); }
    // The last clip is included; with a null last the range runs to the end of the list.
    void MaskRange(ZinInstance* first, ZinInstance* last) {
        for (ZinInstance* p = first; p; p = p->mNext) {
            MaskClip(p);
            if (p == last) break;
        }
    }
    // Draws the layer's mask with the current mode and returns the last sibling that belongs to
    // it. List goes on after that sibling and later draws the same range out of the mask. With a
    // clip depth of 5 and a next sibling at depth 3, the range is the layer alone.
    ZinInstance* ClipLayer(ZinInstance* p) {
        MaskClip(p);
        ZinInstance* last = p;
        while (last->mNext && ClipDepthOf(p) < DepthOf(last->mNext)) {
            last = last->mNext;
            MaskClip(last);
        }
        return last;
    }
    void MaskRangeIn(int32_t mode, ZinInstance* first, ZinInstance* last) {
        const int32_t saved = mMode;
        mMode = mode;
        MaskRange(first, last);
        mMode = saved;
    }
    // A setMask mask drawn into (1) or out of (-1) the mask at the current mask level.
    void DrawMask(ZinInstance* mask, ZinCharacterInst* maskRecord, int32_t mode) {
        // The skip count is noted before entering. If the mask's push is refused its contents are
        // left out, as they would land under the wrong matrix, but Leave still runs because the
        // refused push has its pop to come.
        const int32_t saved = mMode, skipped = mSkipped;
        mMode = mode;
        maskRecord->EnterAsMask(*this);
        if (mSkipped == skipped) {
            void* handle = BeginCustomControl(mask, maskRecord);
            MaskClip(mask);
            EndCustomControl(maskRecord, handle);
        }
        maskRecord->Leave(*this);
        mMode = saved;
    }
};

Walk gWalk;

void Walk::DrawCharacter(const ZinCharacter& character) {
    // Drawing needs a record, which Draw sets just around the record's Emit.
    if (!mRecord || !character.IsSet()) return;
    const uint32_t kind = character.Kind();
    if (kind == kZinCharShape) {
        ZinGeometryHolder* geometry = character.mMovie->Side(character.mIndex).mGeometry;
        if (!geometry) return;
        // A refused push returns at once with nothing to pop. It must not go through Push, whose
        // count would swallow a later pop belonging to a container.
        if (!gZinTransformStack.PushRecord(*mRecord)) return;
        Emit(geometry, nullptr, mRecord, mMode, mMaskLevel, nullptr);
        gZinTransformStack.Pop();
    } else if (kind == kZinCharStaticText) {
        // Each run: its matrix and colour over the record's, each glyph's shape at its pen position.
        if (!gZinTransformStack.PushRecord(*mRecord)) return;
        ZinMovie* m = character.mMovie;
        // Word 56 is the number of runs and word 60 the offset of their array, 56 bytes each. In a
        // run, offset 0 names the font, 4 to 16 hold the multiply floats, 20 to 32 the add floats,
        // 36 and 40 the origin, 44 the scale, 48 the glyph count and 52 the offset of the glyph
        // entries.
        const uint32_t runs = character.Word(56), array = character.Word(60);
        float lastX = 0, lastY = 0, pen = 0;
        // The caps of 4096 runs and 65536 glyphs per run bound the loops whatever counts the data
        // holds.
        for (uint32_t r = 0; r < runs && r < 4096; ++r) {
            const uint32_t run = array + 56 * r;
            auto f = [&](uint32_t at) {
                const uint32_t w = m->Word(run + at);
                float v;
                std::memcpy(&v, &w, 4);
                return v;
            };
            const float x = f(36), y = f(40), scale = f(44);
            // The pen carries over between neighbouring runs with the same origin, so a font or
            // colour change continues the line where the last run ended. A new origin starts again
            // at 0.
            if (r == 0 || x != lastX || y != lastY) pen = 0;
            lastX = x;
            lastY = y;
            const ZinCharacter font = ZinCharacter::At(m, m->Word(run));
            const uint32_t glyphs = m->Word(run + 48), entries = m->Word(run + 52);
            ZinColorPair color;
            color.mMultiply = 0;
            color.mAdd = 0;
            for (int c = 0; c < 4; ++c) {
                const float mul = f(4 + 4 * uint32_t(c)), add = f(20 + 4 * uint32_t(c));
                // The first float goes to the top byte (shift 24), the other three to shifts 16, 8
                // and 0, the layout of the packed colour words. Values are clamped to 0 to 255 and
                // cut, so 0.5 becomes 127.
                const int shift = c == 0 ? 24 : 24 - 8 * c;
                auto clamp = [](float v) { return uint32_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f); };
                color.mMultiply |= clamp(mul) << shift;
                color.mAdd |= clamp(add) << shift;
            }
            for (uint32_t g = 0; g < glyphs && g < 65536; ++g) {
                uint32_t pair = m->Word(entries + 4 * g);
                // The low half is the glyph's index in the font, the high half its signed advance
                // in twentieths of a unit: 240 moves the pen by 12.
                const int16_t index = int16_t(pair & 0xFFFF), advance = int16_t(pair >> 16);
                const ZinMatrix2x3 place{scale, 0, 0, scale, x + pen, y};
                // The pen moves before the glyph is checked, so a glyph that can't be drawn still
                // takes up its width and the ones after it stay in place.
                pen += float(advance) / 20.0f;
                // The font's word 20 is its glyph count, which bounds the index into the table of
                // character numbers at word 24.
                if (font.Kind() != kZinCharFont || index < 0 || uint32_t(index) >= font.Word(20)) continue;
                const ZinCharacter shape = ZinCharacter::At(font.mMovie, font.mMovie->Word(font.Word(24) + 4 * uint32_t(index)));
                ZinGeometryHolder* geometry = shape.Kind() == kZinCharShape ? shape.mMovie->Side(shape.mIndex).mGeometry : nullptr;
                // The glyph's matrix and colour go on top of the record's entry. A refused push
                // leaves nothing on the stack, so skipping the pop is right here.
                if (!geometry || !gZinTransformStack.Push(place, color)) continue;
                Emit(geometry, nullptr, mRecord, mMode, mMaskLevel, nullptr);
                gZinTransformStack.Pop();
            }
        }
        gZinTransformStack.Pop();
    }
}

void Walk::DrawText(ZinTextHandleHolder* text) {
    if (!mRecord || !text) return;
    if (!gZinTransformStack.PushRecord(*mRecord)) return;
    Emit(text, nullptr, mRecord, mMode, mMaskLevel, nullptr);
    gZinTransformStack.Pop();
}

// The renderable, its texts refreshed from the record, under the record's transform and its first
// child's, with that child's geometry as its source.
void Walk::DrawCustomControl(ZinCustomControlInst& record) {
    ZinCustomControlRenderHandle* renderable = record.mRenderable;
    // Only a leaf drawn by Draw sets mClip. The check keeps the child and its geometry from being
    // taken from a clip other than the record's own.
    if (!renderable || !mClip || mClip->Record() != &record) return;
    renderable->mBitmap = record.mTypeName;
    renderable->mClipPath = record.mTargetPath;
    renderable->mInstance = record.mParameters;
    ZinInstance* child = mClip->mData->ChildList() ? *mClip->mData->ChildList() : nullptr;
    ZinCharacterInst* childRecord = child ? child->Record() : nullptr;
    ZinRenderHandle* source = nullptr;
    // Only a shape as first child gives a source; otherwise the source stays null.
    if (childRecord && childRecord->mCharacter.Kind() == kZinCharShape) {
        source = childRecord->mCharacter.mMovie->Side(childRecord->mCharacter.mIndex).mGeometry;
    }
    if (!gZinTransformStack.PushRecord(record)) return;
    const bool childPushed = childRecord && gZinTransformStack.PushRecord(*childRecord);
    // With no child record the control is drawn under its own transform alone. If there is one and
    // its push was refused, nothing is emitted, since the transform would lack the child's part.
    if (!childRecord || childPushed) Emit(renderable, source, &record, mMode, mMaskLevel, nullptr);
    if (childPushed) gZinTransformStack.Pop();
    gZinTransformStack.Pop();
}

void* Walk::BeginCustomControl(ZinInstance* clip, ZinCharacterInst* record) {
    // Only a clip flagged for a blend mode or filters is bracketed by markers, and only when the
    // host has the callback. Null tells the caller that no group was opened.
    if (!(clip->mFlags & (ZinClipFlags::kBlendMode | ZinClipFlags::kFilters)) || !gZinHostCallbacks.PrepareCustomControl) {
        return nullptr;
    }
    ZinPropertyTable* table = clip->GetPropertyTable();
    // The host gets a pair of pointers: the blend mode carried as a pointer-sized number, 0
    // without clip data, and the clip's filters member, null without a property table.
    void* pair[2] = {reinterpret_cast<void*>(uintptr_t(clip->mData ? clip->mData->BlendMode() : 0)),
                     table ? table->Get(ZinString("filters")) : nullptr};
    void* handle = gZinHostCallbacks.PrepareCustomControl(pair, clip);
    // The begin marker has no renderable, mask mode 1 and mask level 0. It goes into the list
    // before the contents, and EndCustomControl adds its partner after them.
    if (handle) Emit(nullptr, nullptr, record, 1, 0, handle);
    return handle;
}

void Walk::Draw(ZinInstance* clip, bool inList, uint32_t levelMask) {
    ZinCharacterInst* record = clip->Record();
    if (!record || !clip->mData) return;
    ZinInstance* first = FirstChild(clip);
    // In a list a custom control is a leaf even with children, because DrawCustomControl takes its
    // first child as the source. In a mask its children are drawn instead. A clip without children
    // is a leaf too, and gets no Enter or Leave.
    const bool container = first && !(inList && record->Kind() == kZinInstCustomControl);
    if (!container) {
        // The record and clip are saved and put back because Draw is re-entered through List for
        // nested clips.
        ZinCharacterInst* saved = mRecord;
        ZinInstance* savedClip = mClip;
        mRecord = record;
        mClip = clip;
        record->Emit(*this);
        mRecord = saved;
        mClip = savedClip;
        return;
    }
    // If entering was refused, the whole subtree is left out but Leave still runs, which brings
    // the skip count back to where it was.
    const int32_t skipped = mSkipped;
    record->Enter(*this);
    if (mSkipped == skipped) {
        // Children are held: scripts never run during the walk, but the list is walked by links.
        void* handle = BeginCustomControl(clip, record);
        if (inList) {
            ZinCharacterInst* saved = mRecord;
            mRecord = record;
            // The container's own drawing comes before its children, so it lies beneath them.
            // mClip is not set for it, as it is not drawn as a leaf.
            record->Emit(*this);
            mRecord = saved;
            List(first, levelMask, false);
        } else {
            // Inside a mask the children are drawn in plain list order: this path looks at no
            // visibility, nested clip layers or setMask links.
            for (ZinInstance* p = first; p; p = p->mNext) MaskClip(p);
        }
        EndCustomControl(record, handle);
    }
    record->Leave(*this);
}

void Walk::List(ZinInstance* first, uint32_t levelMask, bool levels) {
    ZinInstance* layer = nullptr;
    ZinInstance* layerEnd = nullptr;
    for (ZinInstance* p = first; p; p = p->mNext) {
        if (levels) {
            // The level number is the low byte of the depth and picks one bit of the mask: level 3
            // is drawn when bit 0x8 is set. Numbers from 32 up have no bit and are skipped. The
            // level then goes into each command emitted beneath it.
            const int32_t level = DepthOf(p) & 0xFF;
            if (level >= 32 || !((levelMask >> level) & 1u)) continue;
            mLevel = level;
        }
        bool inLayer = false;
        if (layer) {
            // A layer with clip depth 5 covers the siblings that follow it up to depth 5. The
            // first one at depth 6 closes it, and is then handled like any other clip.
            if (ClipDepthOf(layer) >= DepthOf(p)) {
                inLayer = true;  // drawn as content, even a clip layer itself
            } else {
                // The level goes down before the mask is drawn out, so these commands carry the
                // same mask level as those that drew it in. List's end and the setMask case below
                // keep the same order.
                --mMaskLevel;
                MaskRangeIn(-1, layer, layerEnd);
                layer = layerEnd = nullptr;
            }
        }
        // This comes before the visibility test, so the walk does not pass over a clip layer for
        // being hidden.
        if (!inLayer && ClipDepthOf(p) >= 0) {
            const int32_t saved = mMode;
            mMode = 1;
            layerEnd = ClipLayer(p);
            mMode = saved;
            layer = p;
            ++mMaskLevel;
            // Continue after the layer's last clip, so that the mask's own clips are not drawn
            // again as content.
            p = layerEnd;
            continue;
        }
        if (!VisibleWithAncestors(p)) continue;
        ZinCharacterInst* record = p->Record();
        ZinInstance* mask = nullptr;
        // The flag and partner are tested first, so the lookup by name is made only for clips that
        // have a mask.
        if (record && (record->mFlags & ZinInstFlags::kHasMaskPartner) && record->mMaskPartner) mask = ZinGetMaskMaster(p);
        ZinCharacterInst* maskRecord = mask ? mask->Record() : nullptr;
        if (maskRecord) {
            DrawMask(mask, maskRecord, 1);
            ++mMaskLevel;
        }
        // A clip that serves as a mask is not drawn as content; it appears only through DrawMask,
        // around the clip it masks.
        if (record && !(record->mFlags & ZinInstFlags::kIsMask)) Draw(p, true, levelMask);
        if (maskRecord) {
            --mMaskLevel;
            DrawMask(mask, maskRecord, -1);
        }
    }
    // A layer still open when the list ends is closed here. Without this the mask and the mask
    // level would carry over into whatever the parent draws next.
    if (layer) {
        --mMaskLevel;
        MaskRangeIn(-1, layer, layerEnd);
    }
}

}  // namespace

// Walks one list of instances into the list being written. The walk's counters are reset first, so
// nothing carries over from an earlier walk.
void ZinRenderDisplayList(ZinInstance* first, int32_t mode, int32_t maskLevel, uint32_t levelMask, bool levels) {
    Walk& walk = gWalk;
    walk.mContext = gZinRenderContext.load();
    walk.mMode = mode;
    walk.mMaskLevel = maskLevel;
    walk.mSkipped = 0;
    walk.mAlpha = -1;
    walk.mSaved = 0;
    walk.mRecord = nullptr;
    // Without levels the level number of the previous walk stays in force for the commands.
    if (levels) walk.mLevel = 0;
    // The state mode needs the stack's entries as well, since Mirror writes its top and Emit reads
    // it.
    walk.mStateMode = !(ZinRenderFlags & kZinRenderTransformStack) && gZinTransformStack.mEntries;
    if (!walk.mStateMode) return walk.List(first, levelMask, levels);
    // The state mode overwrites the stack's top entry throughout the walk. The copy seeds the
    // state and is written back at the end, so the caller finds its entry unchanged.
    const ZinTransformEntry base = gZinTransformStack.Top();
    gZinRenderState.Begin(base);
    walk.List(first, levelMask, levels);
    gZinTransformStack.MutableTop() = base;
}

namespace {

// Depth-first over the selected levels, parent before children, by links (no recursion).
template <class F>
void ForEachVisibleClip(ZinInstance* levels, uint32_t levelMask, F visit) {
    for (ZinInstance* level = levels; level; level = level->mNext) {
        const int32_t number = DepthOf(level) & 0xFF;
        if (number >= 32 || !((levelMask >> number) & 1u)) continue;
        ZinInstance* clip = level;
        while (clip) {
            ZinCharacterInst* record = clip->Record();
            // A skipped clip takes its whole subtree with it: its children are not looked at.
            const bool skip = !clip->IsLive() || clip->State() == ZinClipState::LoadPending || !record || !record->IsVisible();
            ZinInstance* child = skip ? nullptr : FirstChild(clip);
            if (!skip) visit(clip);
            if (child) {
                clip = child;
                continue;
            }
            // Next sibling, else up until an ancestor below the level has one.
            while (clip && clip != level && !clip->mNext) clip = clip->mParent;
            // Climbing stops at the level, which ends the inner loop. The level's own siblings are
            // left to the outer loop, so that each is checked against the level mask first.
            clip = clip && clip != level ? clip->mNext : nullptr;
        }
    }
}

// A null clip, such as the parent of a clip that has none, gives the identity matrix.
ZinMatrix2x3 WorldOf(ZinInstance* clip) {
    ZinMatrix2x3 m = ZinMatrix2x3::kIdentity;
    if (clip) ZinConcatAncestorMatrices(clip, &m);
    return m;
}

}  // namespace

void ZinVisitInstances(ZinInstance* levels, uint32_t levelMask) {
    // The button list may be null; the rest of the visit then runs without it.
    ZinButtonInstanceList* buttons = gZinButtonInstances;
    ForEachVisibleClip(levels, levelMask, [&](ZinInstance* clip) {
        ZinCustomControl::Update(clip);
        ZinCharacterInst* record = clip->Record();
        // A text field shows its bound variable and lays out before it is drawn.
        if (clip->Kind() == kZinInstEditText) ZinEditTextInst::UpdateLayout(clip);
        if (record->mFlags & ZinInstFlags::kIsMask) {
            // A mask with alpha 10 is raised to 51 and one with 200 is left alone. The other three
            // colour bytes are kept, and a record that offers no colour to change is skipped.
            if ((record->Color().mMultiply >> 24) < kMinimumMaskAlpha) {
                if (ZinColorPair* c = record->MutableColor()) c->mMultiply = (c->mMultiply & 0xFFFFFFu) | (kMinimumMaskAlpha << 24);
            }
            // The matrix is taken anew on each visit, since an ancestor may have moved since the
            // last one.
            const ZinMatrix2x3 parent = WorldOf(clip->mParent);
            record->SetMaskClipMatrix(true, &parent);
        }
        if (clip->Kind() == kZinInstButton && buttons) {
            if (buttons->mCount >= buttons->mCapacity) {
                // The return leaves only the visitor, not the traversal: this button is missing
                // from the list, but the clips after it are still visited.
                ZinReportLimit(kZinLimitButtonInstances, buttons, clip);
                return;
            }
            const ZinMatrix2x3 world = WorldOf(clip);
            ZinButtonInstanceEntry& e = buttons->mEntries[buttons->mCount++];
            // The entry holds a counted reference, so whoever empties the list has to release it.
            clip->AddRef();
            e.mClip = clip;
            // The order a, b, c, d, tx, ty is the one in which ZinFindButtonAt reads the matrix
            // back.
            const float m[6] = {world.a, world.b, world.c, world.d, world.tx, world.ty};
            std::memcpy(e.mMatrix, m, sizeof(m));
            ZinLimitDescriptor& limit = gZinLimitDescriptors[kZinLimitButtonInstances];
            if (limit.mUsed < buttons->mCount) limit.mUsed = buttons->mCount;  // the high-water mark
        }
    });
}

// ---- script masks ----

namespace {

ZinInstance* MemberClip(ZinInstance* clip, const char* name) {
    ZinPropertyTable* table = clip ? clip->GetPropertyTable() : nullptr;
    return table ? ZinAsClip(table->Get(ZinString(name))) : nullptr;
}

void RemoveMember(ZinInstance* clip, const char* name) {
    if (ZinPropertyTable* table = clip->GetPropertyTable()) table->Remove(ZinString(name));
}

}  // namespace

ZinInstance* ZinGetMaskMaster(ZinInstance* clip) {
    ZinCharacterInst* record = clip ? clip->Record() : nullptr;
    // Both the record's flag and partner and the named member must be there; either one missing
    // means no mask.
    if (!record || !(record->mFlags & ZinInstFlags::kHasMaskPartner) || !record->mMaskPartner) return nullptr;
    return MemberClip(clip, kMaskMaster);
}

void ZinSetMaskLinks(ZinInstance* masked, ZinInstance* mask) {
    if (!masked || !mask || masked == mask || !masked->Record() || !mask->Record()) return;
    // A clip has one mask and a mask one clip, so both old links go first. With A masked by M1 and
    // B by M2, masking A with M2 frees M1, takes the mask off B, then links A and M2. The masked
    // clip's own record needs no reset here, as the last line of the function sets it anew.
    if (ZinInstance* old = MemberClip(masked, kMaskMaster)) {
        if (old->Record()) old->Record()->SetMaskClipMatrix(false, nullptr);
        RemoveMember(old, kMaskSlave);
        RemoveMember(masked, kMaskMaster);
    }
    // When the same pair is linked again, the block above has already removed this member, so
    // nothing is undone twice.
    if (ZinInstance* other = MemberClip(mask, kMaskSlave)) {
        mask->Record()->SetMaskClipMatrix(false, nullptr);
        if (other->Record()) other->Record()->SetMask(false, nullptr);
        RemoveMember(other, kMaskMaster);
        RemoveMember(mask, kMaskSlave);
    }
    const ZinMatrix2x3 world = WorldOf(masked->mParent);
    mask->Record()->SetMaskClipMatrix(true, &world);
    if (ZinPropertyTable* table = mask->mData->EnsureTable()) table->Set(ZinString(kMaskSlave), masked);
    // Clips without members of their own (shapes, text) take a table for the link.
    if (ZinPropertyTable* table = masked->mData->EnsureTable()) table->Set(ZinString(kMaskMaster), mask);
    masked->Record()->SetMask(true, mask->Record());
}

ZinValue* ZinNativeSetMask(ZinValue* self, int32_t argumentCount) {
    // Only with one argument and a live clip or level as this (the condition the original reads inverted).
    ZinInstance* clip = ZinAsClip(self);
    if (argumentCount != 1 || !clip || clip == gZinEmptyCIH) return gZinUndefined;
    ZinInstance* mask = ZinAsClip(ZinGetArgument(0));
    if (mask && mask != gZinEmptyCIH) ZinSetMaskLinks(clip, mask);
    return gZinUndefined;
}

// ---- hit tests ----

bool ZinHitTestBounds(ZinInstance* clip, float x, float y) {
    ZinRect r = ZinRect::Empty();
    clip->GetWorldBounds(&r);
    // The edges don't count: for a box from 0 to 100, x = 100 misses. A box of no width or height
    // can't be hit.
    return x > r.xMin && x < r.xMax && y > r.yMin && y < r.yMax;
}

namespace {

// Every clip-depth mask below the clip in its list must contain the point.
bool InsideClipLayers(ZinInstance* clip, float x, float y) {
    for (ZinInstance* s = clip->mPrevious; s; s = s->mPrevious) {
        if (ClipDepthOf(s) >= 0 && !ZinHitTestBounds(s, x, y)) return false;
    }
    return true;
}

bool ButtonRecordHit(const ZinCharacter& button, uint32_t record, const ZinMatrix2x3& world, float x, float y) {
    ZinMovie* m = button.mMovie;
    const ZinCharacter character = ZinCharacter::At(m, m->Word(record + 4));
    ZinMatrix2x3 matrix;
    // The button record's matrix applies first, then the button's world matrix, which takes the
    // character's points straight to the coordinates of x and y.
    ZinMatrix2x3::Multiply(m->MatrixAt(record + 12), world, &matrix);
    if (character.Kind() == kZinCharEditText) {
        const ZinRect r = character.Bounds16();
        const float x0 = matrix.a * r.xMin + matrix.c * r.yMin + matrix.tx, y0 = matrix.b * r.xMin + matrix.d * r.yMin + matrix.ty;
        const float x1 = matrix.a * r.xMax + matrix.c * r.yMax + matrix.tx, y1 = matrix.b * r.xMax + matrix.d * r.yMax + matrix.ty;
        return x > x0 && x < x1 && y > y0 && y < y1;
    }
    if (character.Kind() != kZinCharShape) return false;
    // The triangles belong to the button character itself, so its shape records are all tested
    // against the same ones, each through its own matrix. A zero count or offset means no hit.
    const uint32_t triangles = button.Word(36), vertices = button.Word(44), indexes = button.Word(48);
    if (!triangles || !vertices || !indexes) return false;
    // The vertex count is what the indexes reach; the image was validated against it at attach.
    uint32_t vertexCount = 0;
    for (uint32_t i = 0; i < 3 * triangles; ++i) {
        // The 16-bit indexes are read through aligned 32-bit words, with bit 2 of the byte offset
        // choosing the half. For an array at 100, index 1 lies at 102, so the word at 100 is read
        // and its high half taken.
        uint32_t word = m->Word((indexes + 2 * i) & ~3u);
        const int16_t v = int16_t(((indexes + 2 * i) & 2) ? word >> 16 : word & 0xFFFF);
        // A highest index of 5 gives 6 vertices. Negative indexes don't count here, and the
        // triangle test skips the triangles that use them.
        if (v >= 0 && uint32_t(v) + 1 > vertexCount) vertexCount = uint32_t(v) + 1;
    }
    return ZinShapeHitTestTriangles(reinterpret_cast<const float*>(m->Record() + vertices), vertexCount,
                                    reinterpret_cast<const int16_t*>(m->Record() + indexes), triangles, matrix, x, y);
}

}  // namespace

bool ZinHitTestMasked(ZinInstance* clip, float x, float y) {
    if (!clip || !ZinHitTestBounds(clip, x, y)) return false;
    // Only the clip's own mask is looked at here, by its bounds; ZinFindButtonAt also searches the
    // ancestors for one.
    if (ZinInstance* mask = ZinGetMaskMaster(clip)) {
        if (!ZinHitTestBounds(mask, x, y)) return false;
    }
    return InsideClipLayers(clip, x, y);
}

ZinInstance* ZinFindButtonAt(float x, float y) {
    ZinButtonInstanceList* buttons = gZinButtonInstances;
    // Entries stand in visit order, parents before children and siblings in list order, so going
    // backwards finds the button drawn last, on top, first. A null list gives -1 and the loop does
    // not run.
    for (int32_t i = buttons ? buttons->mCount - 1 : -1; i >= 0; --i) {
        ZinInstance* clip = ZinAsClip(buttons->mEntries[i].mClip);
        // The list was filled during the visit, so an entry's clip may have died since.
        if (!clip || !clip->IsLive() || clip->Kind() != kZinInstButton || !clip->Record()) continue;
        // The matrix kept at the visit is used, not the clip's present one.
        const float* w = buttons->mEntries[i].mMatrix;
        const ZinMatrix2x3 world{w[0], w[1], w[2], w[3], w[4], w[5]};
        const ZinCharacter& button = clip->Record()->mCharacter;
        if (button.Kind() != kZinCharButton) continue;
        // Word 52 is the number of button records and word 56 their offset, 68 bytes each. Only
        // records with the value 8 set in their first word take part, and the first hit ends the
        // search.
        const uint32_t count = button.Word(52), records = button.Word(56);
        bool hit = false;
        for (uint32_t r = 0; r < count && !hit; ++r) {
            const uint32_t record = records + 68 * r;
            if (button.mMovie->Word(record) & 8) hit = ButtonRecordHit(button, record, world, x, y);
        }
        if (!hit) continue;
        // The nearest mask decides, starting from the button itself and going up; masks further
        // out are not looked at. With no mask on the way the button passes.
        bool masked = true;
        for (ZinInstance* c = clip; c; c = c->mParent) {
            if (ZinInstance* mask = ZinGetMaskMaster(c)) {
                masked = ZinHitTestBounds(mask, x, y);
                break;
            }
        }
        // A button that is masked out at this point does not block the ones beneath it: the loop
        // goes on to the next entry.
        if (masked && InsideClipLayers(clip, x, y)) return clip;
    }
    return nullptr;
}

bool ZinShapeHitTestTriangles(const float* vertices, uint32_t vertexCount, const int16_t* triangles,
                              uint32_t triangleCount, const ZinMatrix2x3& m, float x, float y) {
    for (uint32_t t = 0; t < triangleCount; ++t) {
        float px[3], py[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            int16_t index;
            // Copied byte by byte, as the pointers come from casts into the movie's data.
            std::memcpy(&index, triangles + 3 * t + uint32_t(k), sizeof(index));
            // A triangle with an index out of range is skipped as a whole, so no vertex is read
            // past the count.
            if (index < 0 || uint32_t(index) >= vertexCount) {
                valid = false;
                break;
            }
            float vx, vy;
            std::memcpy(&vx, vertices + 2 * index, sizeof(float));
            std::memcpy(&vy, vertices + 2 * index + 1, sizeof(float));
            px[k] = m.a * vx + m.c * vy + m.tx;
            py[k] = m.b * vx + m.d * vy + m.ty;
        }
        if (!valid) continue;
        bool inside = false;
        for (int i = 0, j = 2; i < 3; j = i++) {
            // The division is reached only when the edge's ends lie on different sides of y, so it
            // can't be by zero. For the triangle (0,0), (10,0), (0,10) and the point (2,2), the
            // left edge crosses at x = 0, which is not to the right, and the slanted one at x = 8,
            // which is: one crossing, so inside.
            if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
        }
        if (inside) return true;
    }
    return false;
}
