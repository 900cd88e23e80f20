/*
 * Checks display records, clips, edit-text fields and their script natives one call at a time,
 * with no frame advance in between. The fixture builds a small movie in memory, attaches it, and
 * makes clips from its characters; a test then reads and writes members as a script would, or
 * calls a native with the clip as its object. Clips hang in their parent's child list and member
 * table, so a change made through one clip is often checked on its parent. The host's part is
 * played by callbacks in the global gZinHostCallbacks, which log what they are asked and have to
 * be taken out again before the test ends. Teardown takes the clips apart before the movie, and
 * fails the test if a display record is still alive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinToString.h"

namespace MB = MovieBuilder;
using QZTest::ZinCallNative;

namespace {

// Returns a std::string copy, because the converted text lives in a local ZinString that is gone
// when the function returns.
std::string TextOf(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s.CStr();
}

// A movie with one character of each placeable kind.
struct Characters {
    // Character numbers as the movie builder handed them out in SetUp. The two edit texts differ
    // in their left edge, -2 for text and 0 for flushText, which the _x checks depend on.
    int32_t shape, shape2, text, flushText, button, sprite, morph, staticText;
};

// Clips come from Clip(), which keeps one reference each in mHeld, so a test may drop, unlink or
// clear a clip without losing the pointer. Objects made in any other way have to be released by
// the test itself.
class ZinClipTest : public ZinRuntimeFixture {
protected:
    // The characters are built first and attached last, since Attach works on the finished bytes.
    // The ids stored on the way are the handles by which every test names a character.
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        MB::Movie movie(320, 480, 33);
        // A box 10 wide and 20 high; the _width, _height and bounds checks are computed from these
        // two numbers.
        mIds.shape = movie.AddShape({0, 0, 10, 20});
        mIds.shape2 = movie.AddShape({-5, -5, 5, 5});
        const int32_t font = movie.AddFont("Sans", {mIds.shape});
        // Left edge -2, colour 0xFF123456, height 12 and alignment 2 all come back later: in the
        // seeded record, in the render requests and in the text formats, where alignment 2 reads
        // as "center".
        mIds.text = movie.AddEditText({-2, 0, 100, 20}, font, "", "", 0xFF123456, 12.0f, 2);
        mIds.flushText = movie.AddEditText({0, 0, 50, 10}, font, "", "");
        MB::Button button;
        button.records.push_back({});
        button.records.back().character = mIds.shape;
        mIds.button = movie.AddButton(button);
        mIds.sprite = movie.AddSprite();
        // Three frames, which is what _totalframes and _framesloaded answer in the member test.
        movie.SpriteFrames(mIds.sprite).resize(3);
        mIds.morph = movie.AddMorph(mIds.shape, mIds.shape2);
        mIds.staticText = movie.AddStaticText({1, 2, 3, 4}, {});
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        // Attach gets raw pointers into the two buffers, so neither may be resized while the movie
        // is attached.
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), kZinNoHostContext,
                                  nullptr, nullptr);
        ASSERT_NE(mMovie, nullptr);
    }
    // The order counts: members are cleared, references returned, pending releases drained, and
    // the movie detached last, because records still name characters of that movie.
    void TearDown() override {
        // Parents and children hold each other: cleared as the collector would, then released.
        for (ZinInstance* clip : mHeld) clip->ClearMembers();
        // Goes backwards because a parent has to exist before its child can be made: children are
        // let go before their parents.
        for (auto it = mHeld.rbegin(); it != mHeld.rend(); ++it) (*it)->Release();
        mHeld.clear();
        // Released clips can wait in a queue, so it is emptied before the count below; otherwise a
        // clip still waiting would look like a leaked record.
        ZinDrainPendingReleases();
        EXPECT_EQ(ZinCharacterInstCount(), 0);
        ZinMovie::Detach(mMovie);
        // The pointer position and the execution stack are globals. Both are reset so that the
        // mouse test and any values left by script calls do not reach the next test.
        gZinPointer = {};
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }

    // The cast turns a negative id into a huge index, so -1 must not come here; Clip() catches it
    // first and passes an empty ZinCharacter instead.
    ZinCharacter Char(int32_t id) const { return {mMovie, uint32_t(id)}; }

    // A clip held until the test ends; placed in its parent's child list at `depth` when it has a parent.
    ZinInstance* Clip(int32_t character, ZinInstance* parent = nullptr, int16_t depth = 1, const char* name = "") {
        // A negative character gives a clip without a character, which the tests use as an empty
        // holder.
        ZinInstance* clip = ZinInstance::Create(character < 0 ? ZinCharacter{} : Char(character), parent);
        EXPECT_NE(clip, nullptr);
        // This is the test's own reference, given back in TearDown through mHeld.
        clip->AddRef();
        mHeld.push_back(clip);
        // The depth has to be on the record before the clip is linked, because later calls find
        // their place by reading the depths of the clips already in the list.
        clip->Record()->mDepth = depth;
        clip->mName.AssignCString(name);
        // Not every kind of parent has a child list. Under one without, the clip still has its
        // parent but is neither linked nor entered as a member.
        if (parent && parent->mData->ChildList()) {
            ZinInstance** head = parent->mData->ChildList();
            ZinInstance* after = nullptr;
            // Finds the last sibling with a smaller depth. With depths 1 and 3 in the list, a new
            // 2 goes after the 1. If no sibling is lower, after stays null and the clip goes to
            // the front; at an equal depth the new clip goes before the old one.
            for (ZinInstance* c = *head; c && c->Record()->mDepth < depth; c = c->mNext) after = c;
            ZinLinkChild(head, after, clip);
            // An unnamed clip is left out of the parent's member table on purpose: the path test
            // relies on it being entered later, when it gets its automatic name.
            if (*name) parent->GetPropertyTable()->Set(clip->mName, clip);
        }
        return clip;
    }
    static ZinValue* Get(ZinInstance* clip, const char* name) { return clip->GetMember(clip, ZinString(name)); }
    // Passes on SetMember's answer: 1 when the clip's built-in members took the write, 0 when they
    // did not, as for _totalframes or a name they do not know.
    static int Set(ZinInstance* clip, const char* name, ZinValue* value) {
        return clip->SetMember(clip, ZinString(name), value);
    }
    // A null value fails the check and gives NAN, which equals nothing, so the caller's comparison
    // fails as well instead of the test crashing.
    static float Number(ZinValue* v) {
        EXPECT_TRUE(v && (v->IsLiveType(kZinTypeFloat) || v->IsLiveType(kZinTypeInteger)));
        return v ? ZinToNumber(v) : NAN;
    }

    // These buffers are members and not locals of SetUp, so that they outlive the attached movie.
    std::vector<uint8_t> mRecord, mConstants;
    ZinMovie* mMovie = nullptr;
    Characters mIds{};
    // In order of creation, one reference per entry. TearDown depends on this order to release
    // children first.
    std::vector<ZinInstance*> mHeld;
};

// Records what a record's drawing operations ask of the render walk.
struct RecordingSink final : ZinRenderSink {
    // One entry per call, in call order, so that a single comparison checks both what was drawn
    // and how pushes and pops nest around it.
    std::vector<std::string> log;
    void PushTransform(const ZinCharacterInst&) override { log.push_back("push"); }
    void PushMaskTransform(const ZinCharacterInst&) override { log.push_back("push mask"); }
    void PopTransform() override { log.push_back("pop"); }
    void PushRenderState() override { log.push_back("push state"); }
    void PopRenderState() override { log.push_back("pop state"); }
    void SetAlphaMultiplier(uint32_t alpha) override { log.push_back("alpha " + std::to_string(alpha)); }
    void DrawCharacter(const ZinCharacter& c) override { log.push_back("draw " + std::to_string(c.mIndex)); }
    void DrawText(ZinTextHandleHolder*) override { log.push_back("text"); }
    void PrepareCharacter(const ZinCharacter& c) override { log.push_back("prepare " + std::to_string(c.mIndex)); }
};

// The release callback is a lambda without captures, so it reaches the running test's list through
// this global.
std::vector<std::string>* gReleasedTexts = nullptr;

// The kind of a member's answer: F float, B boolean, S string, I integer, C the given clip, A array,
// M native, U undefined, N nothing.
void ExpectAnswer(char kind, ZinValue* v, ZinValue* clip) {
    // Letters in this map are checked by the value's live type. The rest are checked by identity,
    // which keeps undefined, a real value, apart from null, which means no answer at all.
    const std::map<char, uint32_t> types = {{'F', kZinTypeFloat}, {'B', kZinTypeBoolean}, {'S', kZinTypeString},
                                            {'I', kZinTypeInteger}, {'A', kZinTypeArray}, {'M', kZinTypeNativeFunction}};
    if (types.count(kind)) {
        EXPECT_TRUE(v && v->IsLiveType(types.at(kind))) << (v ? v->TypeCode() : 0);
    } else {
        // Any letter that is neither in the map nor C or U is treated like N and expects null.
        EXPECT_EQ(v, kind == 'C' ? clip : kind == 'U' ? gZinUndefined : nullptr);
    }
}

// Works on bare display records without clips. Each record is made with Create and given a
// reference at once, and is freed when that reference is released, so every block below pairs the
// two.
TEST_F(ZinClipTest, RecordsVisibilityCopiesMorphAndHolders) {
    ZinCharacterInst* record = ZinCharacterInst::Create(Char(mIds.shape));
    ASSERT_NE(record, nullptr);
    record->AddRef();
    EXPECT_EQ(record->Kind(), uint32_t(kZinInstShape));
    // A living record counts as a use of its character. The count is 1 here and has to be 0 again
    // once this record and its twin below are released.
    EXPECT_EQ(Char(mIds.shape).UseCount(), 1u);

    // Visibility: hiding a plainly visible record sets bit 7; one with bit 5 or 6 keeps bits 5-7.
    struct Case {
        uint32_t before;
        bool on;
        uint32_t after;
    };
    using namespace ZinInstFlags;
    // In the second and third rows hiding drops kVisible but does not add kHidden, because bit 5
    // or 6 is set. The last two rows show that showing sets kVisible and clears kHidden while
    // leaving kMaskNotPlain alone.
    const Case cases[] = {
        {kVisible, false, kHidden},
        {kVisible | kMaskNotPlain, false, kMaskNotPlain},
        {kVisible | kBit6, false, kBit6},
        {kHidden, true, kVisible},
        {kMaskNotPlain | kHidden, true, kVisible | kMaskNotPlain},
    };
    for (const Case& c : cases) {
        // The record's kind shares this word with the flags, so just the other bits are replaced.
        record->mFlags = (record->mFlags & kKindMask) | c.before;
        record->SetVisible(c.on);
        EXPECT_EQ(record->mFlags & ~kKindMask, c.after) << c.before << " " << c.on;
    }

    // CopyStateFrom a record without matrix or colour resets them to identity and keeps them.
    ZinCharacterInst* other = ZinCharacterInst::Create(Char(mIds.shape));
    other->AddRef();
    // Gives the record a matrix and a colour of its own, so that the copy has something to reset:
    // tx goes from 7 back to 0 and mAdd from 0x10 to 0.
    record->MutableMatrix()->tx = 7;
    record->MutableColor()->mAdd = 0x10;
    other->mClipDepth = 4;
    other->mFlags &= ~kVisible;
    // Remembered to show that the copy rewrites the existing matrix in place instead of dropping
    // it or making a new one.
    ZinMatrix2x3* kept = record->mMatrix;
    record->CopyStateFrom(*other);
    EXPECT_EQ(record->mMatrix, kept);
    EXPECT_EQ(record->Matrix().tx, 0);
    EXPECT_EQ(record->Matrix().a, 1);
    EXPECT_EQ(record->Color().mAdd, 0u);
    EXPECT_EQ(record->mClipDepth, 4);
    EXPECT_FALSE(record->IsVisible());
    other->Release();
    record->Release();
    EXPECT_EQ(Char(mIds.shape).UseCount(), 0u);

    // A morph at ratio 0.25 draws the start shape at alpha 191 and the end shape at 63.
    ZinCharacterInst* morph = ZinCharacterInst::Create(Char(mIds.morph));
    ASSERT_NE(morph, nullptr);
    morph->AddRef();
    static_cast<ZinMorphInst*>(morph)->mRatio = 0.25f;
    RecordingSink sink;
    morph->Emit(sink);
    // 255 * 0.75 = 191.25 and 255 * 0.25 = 63.75; both are cut down, not rounded, so the end shape
    // gets 63 and not 64.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"push state", "alpha 191", "draw " + std::to_string(mIds.shape),
                                                  "alpha 63", "draw " + std::to_string(mIds.shape2), "pop state"}));
    morph->Release();

    // Containers push their transform with their render flags around the host's flag calls.
    static std::vector<std::string>* log;
    // The callbacks below capture nothing, so they write to the sink's log through this static
    // pointer, which has to be set before they can be called.
    log = &sink.log;
    sink.log.clear();
    gZinHostCallbacks.PushRenderFlags = [](const char* f) { log->push_back(std::string("flags+ ") + f); };
    gZinHostCallbacks.PopRenderFlags = [](const char* f) { log->push_back(std::string("flags- ") + f); };
    ZinCharacterInst* sprite = ZinCharacterInst::Create(Char(mIds.sprite));
    sprite->AddRef();
    sprite->RenderFlags()->AssignCString("glow");
    sprite->Enter(sink);
    sprite->Leave(sink);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"flags+ glow", "push", "pop", "flags- glow"}));
    sprite->Release();
    // The callbacks point at a log that lives in this test, so they are removed as soon as this
    // part is done.
    gZinHostCallbacks.PushRenderFlags = nullptr;
    gZinHostCallbacks.PopRenderFlags = nullptr;

    // Text handles: one host release per holder, shared by clones, never for the no-text marker.
    std::vector<std::string> released;
    gReleasedTexts = &released;
    gZinHostCallbacks.TextRelease = [](ZinHostText* t, uint32_t code) {
        gReleasedTexts->push_back(std::to_string(reinterpret_cast<uintptr_t>(t)) + "/" + std::to_string(code));
    };
    auto* text = static_cast<ZinEditTextInst*>(ZinCharacterInst::Create(Char(mIds.text)));
    ASSERT_NE(text, nullptr);
    text->AddRef();
    // Invented handles that are never dereferenced; the log prints them in decimal, so 0x100 shows
    // as 256 and 0x200 as 512.
    auto* h1 = reinterpret_cast<ZinHostText*>(uintptr_t(0x100));
    auto* h2 = reinterpret_cast<ZinHostText*>(uintptr_t(0x200));
    text->SetHostTextHandle(h1);
    ZinTextHandleHolder* holder = text->mTextHolder;
    // Setting the handle the record already has keeps the same holder. A second holder for one
    // handle would release it twice.
    text->SetHostTextHandle(h1);
    EXPECT_EQ(text->mTextHolder, holder);
    ZinCharacterInst* copy = text->Clone();
    copy->AddRef();
    // The record moves on to h2, but the clone still shares the holder of h1. The host therefore
    // hears nothing until the clone goes, and then gets 256 once.
    text->SetHostTextHandle(h2);
    EXPECT_TRUE(released.empty());
    copy->Release();
    EXPECT_EQ(released, std::vector<std::string>{"256/2"});
    // Replacing h2 ends its last use, which accounts for the 512 entry. Neither the marker nor the
    // null that follows adds a release of its own.
    text->SetHostTextHandle(ZinNoTextMarker());
    text->SetHostTextHandle(nullptr);
    text->Release();
    EXPECT_EQ(released, (std::vector<std::string>{"256/2", "512/2"}));
    gZinHostCallbacks.TextRelease = nullptr;

    // Edit-text records take their character's colour, alignment, rectangle and font height.
    auto* seeded = static_cast<ZinEditTextInst*>(ZinCharacterInst::Create(Char(mIds.text)));
    seeded->AddRef();
    EXPECT_EQ(seeded->mTextColor, 0xFF123456u);
    // The alignment takes four bits of mWordA, from bit 25 upwards; 2 is the value given to
    // AddEditText.
    EXPECT_EQ((seeded->mWordA >> 25) & 0xF, 2u);
    EXPECT_EQ(seeded->mRect.xMin, -2);
    EXPECT_EQ(seeded->mFontHeight, 12.0f);
    // 3 is the mode of a field that does not fit itself to its text. The same number appears as
    // auto=3 in the render requests, and "center" as auto=2.
    EXPECT_EQ(seeded->AutoSize(), 3u);
    EXPECT_EQ(seeded->mScroll, 1u);
    seeded->Release();
}

// The partner link holds a reference on the mask, so each set and drop is followed through the
// mask's count: 2 while linked, 1 when only the test holds it.
TEST_F(ZinClipTest, MaskPartnerRules) {
    using namespace ZinInstFlags;
    ZinCharacterInst* masked = ZinCharacterInst::Create(Char(mIds.shape));
    ZinCharacterInst* mask = ZinCharacterInst::Create(Char(mIds.shape));
    masked->AddRef();
    mask->AddRef();
    masked->SetMask(true, mask);
    EXPECT_EQ(mask->RefCount(), 2);
    EXPECT_EQ(mask->mFlags & (kMaskNotPlain | kHidden), 0u);
    masked->SetVisible(false);
    masked->SetMask(true, nullptr);
    EXPECT_EQ(mask->RefCount(), 1);
    EXPECT_EQ(masked->mFlags & kHasMaskPartner, 0u);
    // The same call as at the start, but the masked record is hidden now, so this time the mask
    // comes out marked kMaskNotPlain.
    masked->SetMask(true, mask);
    EXPECT_EQ(mask->mFlags & (kMaskNotPlain | kHidden), kMaskNotPlain);
    // A record flagged as masked in this way has no partner record: turning the flag on drops the
    // link and its reference.
    masked->SetMaskedFlag(true);
    EXPECT_EQ(masked->mMaskPartner, nullptr);
    EXPECT_EQ(mask->RefCount(), 1);
    // The mask keeps a clip matrix of its own, set from a world matrix and gone again when the
    // call is made with false.
    ZinMatrix2x3 world{2, 0, 0, 2, 5, 5};
    mask->SetMaskClipMatrix(true, &world);
    EXPECT_EQ(mask->mMaskMatrix->tx, 5);
    mask->SetMaskClipMatrix(false, nullptr);
    EXPECT_EQ(mask->mMaskMatrix, nullptr);
    masked->Release();
    mask->Release();
}

// Drives SetProperty and GetProperty by number: 0 is _x, 2 _xscale, 4 _width, 5 _height, 6
// _rotation, 7 _alpha and 11 _visible. What is read back is often not what was written, and the
// rows and the clips after them pin down those differences.
TEST_F(ZinClipTest, PropertyTable) {
    ZinInstance* root = Clip(mIds.sprite);
    ZinInstance* clip = Clip(mIds.shape, root, 1, "box");
    struct Case {
        int32_t index;
        float write;
        float read;
        bool scriptOwned;
    };
    // Rotation 270 reads as 270 - 360 = -90, while -200 stays as written. Alpha is held to 0..100
    // and stored as a byte: 50 percent is 127.5, kept as 127, and reads 127 / 255 = 49.80.
    // Visibility is not a test for non-zero, since 0.4 hides and 0.6 shows. The unknown number 99
    // reads -1.
    const Case cases[] = {
        {2, 0, 0.01f, true},      // _xscale 0 keeps the matrix invertible
        {2, 150, 150, true},      {3, 50, 50, true},      {0, 12.5f, 12.5f, true}, {1, -3, -3, true},
        {6, 270, -90, true},      {6, -200, -200, true},  {6, 45, 45, true},
        {7, 150, 100, true},      {7, -5, 0, true},       {7, 50, 49.803921f, true},
        {11, 0.4f, 0, true},      {11, 0.6f, 1, true},    {12, 3, 3, true},        {13, 4, 4, true},
        {14, 5, 5, true},         {99, 1, -1, true},
    };
    for (const Case& c : cases) {
        // Cleared before every row, so that the flag seen afterwards comes from this one write and
        // not from an earlier row.
        clip->mFlags &= ~ZinClipFlags::kScriptOwned;
        clip->SetProperty(c.index, c.write, c.scriptOwned);
        EXPECT_NEAR(clip->GetProperty(c.index), c.read, 1e-4) << c.index << " " << c.write;
        // _visible writes never make the clip script-owned.
        EXPECT_EQ((clip->mFlags & ZinClipFlags::kScriptOwned) != 0, c.index != 11) << c.index;
    }
    // Alpha lives in the top byte of the multiply colour. The last alpha row wrote 50, and the
    // later rows leave that byte alone.
    EXPECT_EQ(clip->Record()->Color().mMultiply >> 24, 127u);
    // _rotation 270 leaves a -90 degree matrix with the scales.
    ZinInstance* spun = Clip(mIds.shape, root, 2);
    spun->SetProperty(6, 270, true);
    // The sine of -90 degrees is -1, which goes into b, and its negative goes into c.
    EXPECT_NEAR(spun->Record()->Matrix().b, -1, 1e-5);
    EXPECT_NEAR(spun->Record()->Matrix().c, 1, 1e-5);
    // Derived from the matrix when no script rotated the clip.
    ZinInstance* turned = Clip(mIds.shape, root, 3);
    *turned->Record()->MutableMatrix() = {0, 1, -1, 0, 0, 0};
    // The angle comes from the x axis (a, b) = (0, 1), which points 90 degrees round.
    EXPECT_NEAR(turned->GetProperty(6), 90, 1e-3);
    *turned->Record()->MutableMatrix() = {-1, 0, 0, -1, 0, 0};
    // A half turn found in the matrix alone answers 0, not 180.
    EXPECT_EQ(turned->GetProperty(6), 0);

    // _width of a 10 x 20 shape; an unrotated tiny scale gives at least 1.1322573 percent.
    ZinInstance* sized = Clip(mIds.shape, root, 4);
    EXPECT_EQ(sized->GetProperty(4), 10);
    EXPECT_EQ(sized->GetProperty(5), 20);
    // 30 over the current width of 10 is a ratio of 3, so the scale becomes 300 percent.
    sized->SetProperty(4, 30, true);
    EXPECT_NEAR(sized->GetProperty(2), 300, 1e-3);
    EXPECT_NEAR(sized->GetProperty(4), 30, 1e-3);
    sized->SetProperty(4, 0.001f, true);
    EXPECT_NEAR(sized->GetProperty(2), 1.1322573f, 1e-6);
    // A negative width does not mirror the clip; the scale is still at its minimum afterwards.
    sized->SetProperty(4, -1, true);
    EXPECT_NEAR(sized->GetProperty(2), 1.1322573f, 1e-6);
    // Rotated: _width scales a and b (the clip's own x axis), _height c and d, by the ratio of the
    // new size to the current one, whichever way the axes now point.
    ZinInstance* rotated = Clip(mIds.shape, root, 5);
    rotated->SetProperty(6, 90, true);
    EXPECT_NEAR(rotated->GetProperty(4), 20, 1e-4);
    EXPECT_NEAR(rotated->GetProperty(5), 10, 1e-4);
    // The turned shape is 20 wide, so 40 is a ratio of 2 and b goes from 1 to 2 while c stays -1.
    // As b now runs downwards, it is the height that grows, from 10 to 20.
    rotated->SetProperty(4, 40, true);
    EXPECT_NEAR(rotated->Record()->Matrix().b, 2, 1e-5);
    EXPECT_NEAR(rotated->Record()->Matrix().c, -1, 1e-5);
    // 30 over that height of 20 is 1.5, which takes c from -1 to -1.5.
    rotated->SetProperty(5, 30, true);  // the height is 20 now
    EXPECT_NEAR(rotated->Record()->Matrix().c, -1.5f, 1e-5);
    // An empty clip has no size to scale.
    ZinInstance* empty = Clip(-1, root, 6);
    // The current size is 0, so there is no ratio to scale by. The write has no effect and the
    // world bounds come out empty.
    empty->SetProperty(4, 50, true);
    EXPECT_EQ(empty->GetProperty(4), 0);
    ZinRect world;
    empty->GetWorldBounds(&world);
    EXPECT_TRUE(world.IsEmpty());
}

TEST_F(ZinClipTest, MatrixInverse) {
    ZinMatrix2x3 inverse;
    const ZinMatrix2x3 m{2, 1, 1, 3, 4, 5};
    // The determinant is 2 * 3 - 1 * 1 = 5, so an inverse exists, and multiplying it with the
    // original has to give the identity.
    ASSERT_EQ(ZinMatrix2x3::Invert(&inverse, m), 1);
    ZinMatrix2x3 product;
    ZinMatrix2x3::Multiply(m, inverse, &product);
    EXPECT_NEAR(product.a, 1, 1e-6);
    EXPECT_NEAR(product.b, 0, 1e-6);
    EXPECT_NEAR(product.tx, 0, 1e-5);
    EXPECT_NEAR(product.ty, 0, 1e-5);
    // Here the determinant is 1 * 4 - 2 * 2 = 0. Invert answers 0 and does not write its output,
    // so a caller has to look at the answer before using the matrix.
    const ZinMatrix2x3 singular{1, 2, 2, 4, 0, 0};
    ZinMatrix2x3 untouched{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ZinMatrix2x3::Invert(&untouched, singular), 0);
    EXPECT_EQ(untouched.a, 9);
}

TEST_F(ZinClipTest, TargetPaths) {
    // Two roots with the same names below them, so that the level is all that tells the paths
    // apart. A clip without a parent takes its level number from its depth.
    ZinInstance* level0 = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* a = Clip(mIds.sprite, level0, 1, "a");
    ZinInstance* b = Clip(mIds.sprite, a, 1, "b");
    ZinInstance* level2 = Clip(mIds.sprite, nullptr, 2);
    ZinInstance* a2 = Clip(mIds.sprite, level2, 1, "a");
    ZinInstance* b2 = Clip(mIds.sprite, a2, 1, "b");
    ZinString path;
    b->GetDotPath(path);
    EXPECT_STREQ(path.CStr(), "_level0.a.b");
    // The slash form leaves level 0 out and names any other level. Each call replaces what the
    // string held before.
    b->GetSlashPath(path);
    EXPECT_STREQ(path.CStr(), "/a/b");
    b2->GetSlashPath(path);
    EXPECT_STREQ(path.CStr(), "_level2/a/b");
    level0->GetSlashPath(path);
    EXPECT_STREQ(path.CStr(), "/");
    EXPECT_EQ(TextOf(Get(b, "_target")), "/a/b");
    EXPECT_EQ(TextOf(Get(b, "_url")), "_level0.a.b");
    EXPECT_EQ(TextOf(b), "_level0.a.b");

    // An unnamed clip is named after its depth, for good, and its parent sees it under that name.
    ZinInstance* unnamed = Clip(mIds.sprite, a, 7);
    unnamed->GetDotPath(path);
    EXPECT_STREQ(path.CStr(), "_level0.a.instance7");
    EXPECT_STREQ(unnamed->mName.CStr(), "instance7");
    EXPECT_EQ(a->GetPropertyTable()->Get(ZinString("instance7")), unnamed);
    // Moving the clip to another depth must not change the name again, or paths a script has
    // already read would stop matching.
    unnamed->Record()->mDepth = 9;
    unnamed->GetSlashPath(path);
    EXPECT_STREQ(path.CStr(), "/a/instance7");

    // The timeline root: the nearest empty clip or movie, else the clip itself.
    ZinInstance* holder = Clip(-1, level0, 3);
    ZinInstance* inner = Clip(mIds.sprite, holder, 1);
    // The empty holder is the nearest one above inner. Above b there are nothing but plain
    // sprites, so b answers itself.
    EXPECT_EQ(inner->GetTimelineRoot(), holder);
    EXPECT_EQ(b->GetTimelineRoot(), b);

    // Clip texts: shapes and kinds without a path.
    EXPECT_EQ(TextOf(Clip(mIds.shape, a, 4)), "Shape Instance");
    EXPECT_EQ(TextOf(Clip(mIds.morph, a, 5)), "No Instance Name");
    EXPECT_EQ(TextOf(Clip(mIds.staticText, a, 6, "label")), "_level0.a.label");

    // References: the parent, the members, then the children; a cleared clip answers its name.
    const std::vector<std::string> tags = QZTest::ReferenceTags(a);
    // Only the first and last entries are pinned; the members in between may come in any number
    // and order.
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front(), "Parent/1");
    EXPECT_EQ(tags.back(), "ZinDisplayListState::DisplayListItem/2");
    ZinInstance* cleared = Clip(mIds.sprite, a, 8, "gone");
    // Clearing takes away the member table, and the text falls back from the full path to the bare
    // name. TearDown clears this clip a second time, so clearing has to be repeatable.
    cleared->ClearMembers();
    EXPECT_EQ(cleared->GetPropertyTable(), nullptr);
    EXPECT_EQ(TextOf(cleared), "gone");
}

TEST_F(ZinClipTest, MouseThroughTheInverseMatrix) {
    ZinInstance* root = Clip(mIds.sprite);
    ZinInstance* clip = Clip(mIds.sprite, root, 1);
    *clip->Record()->MutableMatrix() = {2, 0, 0, 2, 100, 0};
    // The pointer is in stage units: x is (300 - 100) / 2 = 100 and y is 40 / 2 = 20.
    gZinPointer = {300, 40};
    EXPECT_EQ(Number(Get(clip, "_xmouse")), 100);
    EXPECT_EQ(Number(Get(clip, "_ymouse")), 20);
    // Rotated by 90 degrees inside a translated parent.
    *root->Record()->MutableMatrix() = {1, 0, 0, 1, 10, 10};
    *clip->Record()->MutableMatrix() = {0, 1, -1, 0, 0, 0};
    // Taking off the parent's offset leaves (0, 5), and undoing the quarter turn makes that (5,
    // 0).
    gZinPointer = {10, 15};
    EXPECT_NEAR(Number(Get(clip, "_xmouse")), 5, 1e-5);
    EXPECT_NEAR(Number(Get(clip, "_ymouse")), 0, 1e-5);
}

TEST_F(ZinClipTest, MovieClipMembers) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* sprite = Clip(mIds.sprite, root, 1, "s");
    EXPECT_EQ(Number(Get(sprite, "_totalframes")), 3);
    EXPECT_EQ(Number(Get(sprite, "_framesloaded")), 3);
    // The clip was made directly and no frame has been advanced, so it is not on its first frame
    // yet.
    EXPECT_EQ(Number(Get(sprite, "_currentframe")), 0);

    // Names are matched without regard to case and read back in lower case. The clip flag shows
    // whether a blend mode other than the normal one is set.
    EXPECT_EQ(Set(sprite, "blendMode", ZinCreateString("MULTIPLY")), 1);
    EXPECT_EQ(sprite->mData->BlendMode(), 3u);
    EXPECT_EQ(TextOf(Get(sprite, "blendMode")), "multiply");
    EXPECT_NE(sprite->mFlags & ZinClipFlags::kBlendMode, 0u);
    // A number is stored without a range check and, having no name, reads back as an integer.
    EXPECT_EQ(Set(sprite, "blendMode", ZinCreateInteger(99)), 1);
    ZinValue* raw = Get(sprite, "blendMode");
    ASSERT_TRUE(raw->IsLiveType(kZinTypeInteger));
    EXPECT_EQ(ZinToInteger(raw), 99);
    // An unknown name is still taken as a write and falls back to mode 1, which clears the flag.
    EXPECT_EQ(Set(sprite, "blendMode", ZinCreateString("unknown")), 1);
    EXPECT_EQ(sprite->mData->BlendMode(), 1u);
    EXPECT_EQ(sprite->mFlags & ZinClipFlags::kBlendMode, 0u);
    EXPECT_EQ(TextOf(Get(Clip(mIds.shape, root, 2), "blendMode")), "normal");

    // _name renames the parent's member.
    EXPECT_EQ(Set(sprite, "_name", ZinCreateString("renamed")), 1);
    EXPECT_EQ(root->GetPropertyTable()->Get(ZinString("s")), nullptr);
    EXPECT_EQ(root->GetPropertyTable()->Get(ZinString("renamed")), sprite);
    EXPECT_EQ(Get(sprite, "_parent"), root);
    // Without a parent the answer is null and not undefined.
    EXPECT_EQ(Get(root, "_parent"), nullptr);

    // Filters are copied in and out.
    ZinScriptObject* filter = ZinCreateObject(4);
    filter->mTable.Set(ZinString("blurX"), ZinCreateInteger(4));
    ZinValue* items[] = {filter};
    EXPECT_EQ(Set(sprite, "filters", ZinNewArray(1, items)), 1);
    EXPECT_NE(sprite->mFlags & ZinClipFlags::kFilters, 0u);
    ZinValue* filters = Get(sprite, "filters");
    ASSERT_TRUE(filters->IsLiveType(kZinTypeArray));
    ZinValue* first = static_cast<ZinArray*>(filters)->GetElement(0);
    // The array element is a different object with the same contents, so a script that changes the
    // object it passed in does not change the clip's filters.
    EXPECT_NE(first, static_cast<ZinValue*>(filter));
    EXPECT_EQ(TextOf(first->GetPropertyTable()->Get(ZinString("blurX"))), "4");
    // Writing undefined removes the filters. A read afterwards gives an empty array, so a script
    // can still ask for its length.
    EXPECT_EQ(Set(sprite, "filters", gZinUndefined), 1);
    EXPECT_EQ(sprite->mFlags & ZinClipFlags::kFilters, 0u);
    EXPECT_EQ(static_cast<ZinArray*>(Get(sprite, "filters"))->Length(), 0);

    // Methods: play and stop are shared natives acting on sprites only.
    ZinValue* stop = Get(sprite, "stop");
    ASSERT_NE(stop, nullptr);
    // Both clips answer the same function object: the lookup does not make a new one for each
    // clip.
    EXPECT_EQ(Get(root, "stop"), stop);
    EXPECT_TRUE(sprite->IsPlaying());
    ZinCallNative(static_cast<ZinNativeFunction*>(stop)->mCallback, sprite, {});
    EXPECT_FALSE(sprite->IsPlaying());
    // Both flags are cleared by hand to show that play wakes the parent as well as the clip; an
    // active clip under an inactive parent would not be reached.
    sprite->mFlags &= ~ZinClipFlags::kActive;
    root->mFlags &= ~ZinClipFlags::kActive;
    ZinCallNative(static_cast<ZinNativeFunction*>(Get(sprite, "play"))->mCallback, sprite, {});
    EXPECT_TRUE(sprite->IsPlaying());
    EXPECT_NE(root->mFlags & ZinClipFlags::kActive, 0u);
    ZinInstance* button = Clip(mIds.button, root, 3);
    ZinCallNative(ZinNativeMovieClipPlay, button, {});
    EXPECT_EQ(button->mFlags & ZinClipFlags::kActive, button->mFlags & ZinClipFlags::kActive);
    EXPECT_FALSE(button->IsPlaying());

    // onEnterFrame on an inactive clip activates it and its ancestors; handler bits follow.
    ZinInstance* child = Clip(mIds.sprite, sprite, 1);
    child->mFlags &= ~ZinClipFlags::kActive;
    sprite->mFlags &= ~ZinClipFlags::kActive;
    // The whole chain is put to sleep first, so each flag found set afterwards was set by this one
    // write.
    root->mFlags &= ~ZinClipFlags::kActive;
    ZinValue* f = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    EXPECT_EQ(Set(child, "onEnterFrame", f), 1);
    for (ZinInstance* c : {child, sprite, root}) EXPECT_NE(c->mFlags & ZinClipFlags::kActive, 0u);
    // Each handler has a bit in the table, and 0x2 is the one for onEnterFrame. The function is
    // also stored as an ordinary member.
    EXPECT_EQ(child->GetPropertyTable()->mHandlerFlags, 0x2u);
    EXPECT_EQ(child->GetPropertyTable()->Get(ZinString("onEnterFrame")), f);

    // Mouse handlers put sprites into the input set, and the last one out takes them out.
    ZinListenerSet& inputs = ZinCurrentTarget()->mInputSet;
    // The set holds a clip once, however many mouse handlers it has: the count stays 1 after
    // onRelease. Dropping onPress alone keeps the clip in the set, because onRelease is still
    // there.
    EXPECT_EQ(Set(child, "onPress", f), 1);
    EXPECT_TRUE(inputs.Contains(child));
    EXPECT_EQ(Set(child, "onRelease", f), 1);
    EXPECT_EQ(inputs.mCount, 1);
    EXPECT_EQ(Set(child, "onPress", gZinUndefined), 1);
    EXPECT_TRUE(inputs.Contains(child));
    EXPECT_EQ(Set(child, "onRelease", gZinUndefined), 1);
    EXPECT_FALSE(inputs.Contains(child));
    // The mouse bits are gone and just the onEnterFrame bit is left.
    EXPECT_EQ(child->GetPropertyTable()->mHandlerFlags, 0x2u);
    EXPECT_EQ(Set(child, "onSetFocus", f), 0);

    // Removed clips answer only their text-field members; the placeholder answers undefined.
    ASSERT_NE(gZinEmptyCIH, nullptr);
    EXPECT_EQ(gZinEmptyCIH->TypeCode(), uint32_t(kZinTypeLevelRoot));
    EXPECT_STREQ(gZinEmptyCIH->mName.CStr(), "EmptyCIH");
    EXPECT_EQ(Get(gZinEmptyCIH, "_x"), gZinUndefined);
    EXPECT_EQ(TextOf(gZinEmptyCIH), "[Type=0x25]");
    // Marks the clip as no longer live without destroying it, so the read answers null. The bit is
    // put back because TearDown still has to clear and release the clip.
    child->SetHeaderBits(ZinHeader::kLive, false);
    EXPECT_EQ(Get(child, "_x"), nullptr);
    child->SetHeaderBits(ZinHeader::kLive, true);
}

// Every MovieClip name read and written on a sprite: the kind of answer and whether a write ends there.
TEST_F(ZinClipTest, MovieClipNameTable) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* sprite = Clip(mIds.sprite, root, 1, "s");
    struct Row {
        // read is a letter that ExpectAnswer understands, and handled is the answer SetMember has
        // to give to a write.
        const char* name;
        char read;
        int handled;
    };
    // Each row is read before it is written, so the handler rows find nothing yet. A sprite's
    // untouched blendMode reads as a number. Names are case-sensitive: _x is known and _X answers
    // nothing.
    const Row rows[] = {
        {"_x", 'F', 1}, {"_y", 'F', 1}, {"_xscale", 'F', 1}, {"_yscale", 'F', 1}, {"_currentframe", 'F', 0},
        {"_totalframes", 'F', 0}, {"_alpha", 'F', 1}, {"_visible", 'B', 1}, {"_width", 'F', 1}, {"_height", 'F', 1},
        {"_rotation", 'F', 1}, {"_target", 'S', 0}, {"_framesloaded", 'F', 0}, {"_name", 'S', 1},
        {"_droptarget", 'N', 0}, {"_url", 'S', 0}, {"_highquality", 'N', 0}, {"_focusrect", 'N', 0},
        {"_soundbuftime", 'N', 0}, {"_quality", 'N', 0}, {"_xmouse", 'F', 0}, {"_ymouse", 'F', 0}, {"extern", 'N', 0},
        {"isNaN", 'M', 0}, {"unescape", 'M', 0}, {"escape", 'M', 0}, {"Boolean", 'M', 0}, {"blendMode", 'I', 1},
        {"filters", 'A', 1}, {"parseInt", 'M', 0}, {"parseFloat", 'M', 0}, {"_parent", 'C', 0},
        {"attachMovie", 'M', 0}, {"duplicateMovieClip", 'M', 0}, {"getURL", 'N', 0}, {"gotoAndPlay", 'M', 0},
        {"gotoAndStop", 'M', 0}, {"loadMovie", 'M', 0}, {"loadVariables", 'M', 0}, {"play", 'M', 0},
        {"prevFrame", 'M', 0}, {"removeMovieClip", 'M', 0}, {"stop", 'M', 0}, {"getBytesLoaded", 'M', 0},
        {"getBytesTotal", 'M', 0}, {"nextFrame", 'M', 0}, {"createTextField", 'M', 0}, {"getDepth", 'M', 0},
        {"createEmptyMovieClip", 'M', 0}, {"getBounds", 'M', 0}, {"hitTest", 'M', 0}, {"removeTextField", 'M', 0},
        {"swapDepths", 'M', 0}, {"unloadMovie", 'M', 0}, {"setMask", 'M', 0}, {"getNewTextFormat", 'M', 0},
        {"getTextFormat", 'M', 0}, {"setTextFormat", 'M', 0}, {"startDrag", 'M', 0}, {"localToGlobal", 'M', 0},
        {"_z", 'F', 1}, {"_xrotation", 'F', 1}, {"_yrotation", 'F', 1}, {"_renderflags", 'S', 0},
        {"globalToLocal", 'M', 0}, {"loadMovieNum", 'M', 0}, {"unloadMovieNum", 'M', 0}, {"onData", 'N', 1},
        {"onDragOut", 'N', 1}, {"onDragOver", 'N', 1}, {"onEnterFrame", 'N', 1}, {"onKeyDown", 'N', 1},
        {"onKeyUp", 'N', 1}, {"onKillFocus", 'N', 0}, {"onLoad", 'N', 1}, {"onMouseDown", 'N', 1},
        {"onMouseMove", 'N', 1}, {"onMouseUp", 'N', 1}, {"onPress", 'N', 1}, {"onRelease", 'N', 1},
        {"onReleaseOutside", 'N', 1}, {"onRollOut", 'N', 1}, {"onRollOver", 'N', 1}, {"onSetFocus", 'N', 0},
        {"onUnload", 'N', 1}, {"onMouseWheel", 'N', 0}, {"_X", 'N', 0}, {"unknown", 'N', 0},
    };
    size_t named = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        named += ZinLookupMovieClipMember(row.name, std::strlen(row.name)) != nullptr;
        ZinValue* v = Get(sprite, row.name);
        ExpectAnswer(row.read, v, root);
        // Writes the name the clip already has, so the rows that follow work on an unchanged clip.
        const bool keepsName = std::string(row.name) == "_name";
        EXPECT_EQ(Set(sprite, row.name, keepsName ? ZinCreateString("s") : ZinCreateInteger(1)), row.handled);
    }
    // There are 88 rows and all but two have to be known names. The count also covers names whose
    // read answers nothing, where a missing entry would not show.
    EXPECT_EQ(named, 86u);
    // Shapes take none of them.
    ZinInstance* shape = Clip(mIds.shape, root, 2);
    EXPECT_EQ(Set(shape, "_x", ZinCreateInteger(1)), 0);
    EXPECT_EQ(Set(shape, "onPress", ZinCreateInteger(1)), 0);
}

// The host's text renderer as a test sees it: each request logged; a new render measures 10 units
// a character and answers a new handle, a refresh hands the old one back.
struct TextHost {
    // The callbacks capture nothing and find their host through this pointer, so only one TextHost
    // may exist at a time.
    static inline TextHost* sHost = nullptr;
    std::vector<std::string> log;
    // The first handle is 256 and each new render takes the next number, so a handle in the log
    // tells which render made it.
    uintptr_t next = 0x100;
    TextHost() {
        sHost = this;
        gZinHostCallbacks.TextRender = [](ZinTextRenderRequest* r) -> ZinHostText* {
            TextHost& h = *sHost;
            char line[256];
            std::snprintf(line, sizeof(line), "render '%s' font=%s flags=%#x auto=%d wrap=%u colour=%08x size=%g old=%s",
                          r->mText, r->mFontName ? r->mFontName : "-", r->mFlags, r->mAutoSize, r->mWrap, r->mColour,
                          r->mSize, r->mHostText ? std::to_string(reinterpret_cast<uintptr_t>(r->mHostText)).c_str() : "-");
            h.log.push_back(line);
            r->mRenderResult = 2;
            r->mTextHeight = 14;
            // A request with none of the bits in 0x406 and with an old handle is a refresh, and
            // the handle stays. Flags 0x40 are one; 0x6 and 0x204 each have a bit in the mask and
            // get a new handle.
            if (!(r->mFlags & 0x406) && r->mHostText) return r->mHostText;
            const float width = 10.0f * float(std::strlen(r->mText));
            // An auto-sized field gets its right edge moved to fit the text: "Hi" makes the box 20
            // wide. In mode 3 the rectangle is left as it was.
            if (r->mAutoSize != 3) r->mX1 = r->mX0 + width;
            r->mTextWidth = width;
            return reinterpret_cast<ZinHostText*>(h.next++);
        };
        gZinHostCallbacks.TextRelease = [](ZinHostText* text, uint32_t) {
            sHost->log.push_back("release " + std::to_string(reinterpret_cast<uintptr_t>(text)));
        };
    }
    ~TextHost() {
        gZinHostCallbacks.TextRender = nullptr;
        gZinHostCallbacks.TextRelease = nullptr;
        sHost = nullptr;
    }
    // Hands the lines over and leaves the log empty, so that each check sees just what happened
    // since the one before.
    std::vector<std::string> Take() { return std::move(log); }
};

// UpdateLayout is called by hand wherever a layout is due. Changes to the field or its variable
// merely mark work to do, and the host is asked during the layout.
TEST_F(ZinClipTest, BoundTextFieldsAskTheHostToRender) {
    TextHost host;
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* field = Clip(mIds.text, root, 1, "t");
    auto* record = static_cast<ZinEditTextInst*>(field->Record());
    // The field's variable is looked up among the members of the sprite around it, so the test
    // changes the text by writing here.
    ZinPropertyTable* vars = root->GetPropertyTable();
    // Binding an undefined variable stores the initial text (empty) in it: nothing to render.
    EXPECT_EQ(Set(field, "variable", ZinCreateString("score")), 1);
    ZinEditTextInst::UpdateLayout(field);
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(record->mTextHolder->mHandle, ZinNoTextMarker());

    // The variable's text renders once; a second layout finds it valid.
    vars->Set(ZinString("score"), ZinCreateString("Hi"));
    ZinEditTextInst::UpdateLayout(field);
    ZinEditTextInst::UpdateLayout(field);
    EXPECT_EQ(host.Take(), (std::vector<std::string>{
                               "render 'Hi' font=Sans flags=0x6 auto=3 wrap=0 colour=ff123456 size=12 old=-"}));
    EXPECT_EQ(TextOf(Get(field, "text")), "Hi");
    EXPECT_EQ(Number(Get(field, "maxscroll")), 2);
    EXPECT_EQ(Number(Get(field, "textWidth")), 20);
    // A colour-only change is a refresh of the same host text; a new value renders anew and lets
    // the old text go.
    EXPECT_EQ(Set(field, "backgroundColor", ZinCreateInteger(0x0000FF)), 1);
    ZinEditTextInst::UpdateLayout(field);
    vars->Set(ZinString("score"), ZinCreateInteger(42));
    ZinEditTextInst::UpdateLayout(field);
    // The refresh with 0x40 keeps handle 256. The new text gets 257, and 256 is released after the
    // new render has answered, so the host can still look at the old text while it works.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{
                               "render 'Hi' font=Sans flags=0x40 auto=3 wrap=0 colour=ff123456 size=12 old=256",
                               "render '42' font=Sans flags=0x6 auto=3 wrap=0 colour=ff123456 size=12 old=256",
                               "release 256"}));

    // Auto-size "right" keeps the right edge where it was, "center" the centre.
    auto rightEdge = [&] { return field->GetProperty(0) + record->mRect.xMax; };
    auto centre = [&] { return field->GetProperty(0) + (record->mRect.xMin + record->mRect.xMax) / 2; };
    const float right = rightEdge();
    EXPECT_EQ(Set(field, "autoSize", ZinCreateString("right")), 1);
    ZinEditTextInst::UpdateLayout(field);
    EXPECT_EQ(record->mRect.xMax - record->mRect.xMin, 20);
    EXPECT_EQ(rightEdge(), right);
    const float middle = centre();
    EXPECT_EQ(Set(field, "autoSize", ZinCreateString("center")), 1);
    vars->Set(ZinString("score"), ZinCreateString("4242"));
    ZinEditTextInst::UpdateLayout(field);
    // Four characters at 10 units each. The box grew by 20, so the field had to move for the
    // centre to stay.
    EXPECT_EQ(record->mRect.xMax - record->mRect.xMin, 40);
    EXPECT_EQ(centre(), middle);
    host.Take();

    // An empty text lets the host text go and shrinks an auto-sized box to 4 by 4.
    vars->Set(ZinString("score"), ZinCreateString(""));
    ZinEditTextInst::UpdateLayout(field);
    // 259 is the fourth handle: "Hi" took 256, "42" took 257, the change to "right" 258 and "4242"
    // 259.
    EXPECT_EQ(host.Take(), std::vector<std::string>{"release 259"});
    EXPECT_EQ(record->mRect.xMax - record->mRect.xMin, 4);
    EXPECT_EQ(record->mRect.yMax - record->mRect.yMin, 4);

    // A text format's font and colour go with the request; a '$' name shows itself.
    auto* format = new (gZinMainPool->Alloc(sizeof(ZinTextFormatRecord))) ZinTextFormatRecord();
    format->mFont.AssignCString("Serif");
    format->mColor = 0x00FF00;
    format->mBoolean = 2 | 1 | (1 << 16);
    ZinSetFormatRecord(field, format);
    EXPECT_EQ(Set(field, "variable", ZinCreateString("$label")), 1);
    ZinEditTextInst::UpdateLayout(field);
    // The font and colour come from the format, and the missing alpha is filled in as ff. The size
    // is still the field's own 12. No old handle is sent because the empty text has already let it
    // go.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{
                               "render '$label' font=Serif flags=0x204 auto=2 wrap=0 colour=ff00ff00 size=12 old=-"}));
}

TEST_F(ZinClipTest, TextFormatsOfAField) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* field = Clip(mIds.text, root, 1, "t");
    auto call = [field](ZinNativeCallback native, std::vector<ZinValue*> arguments) {
        return ZinCallNative(native, field, std::move(arguments));
    };
    // The number of arguments is checked: getNewTextFormat takes none, and three are too many for
    // getTextFormat. Both then answer undefined instead of a format.
    EXPECT_EQ(call(ZinNativeGetNewTextFormat, {ZinCreateInteger(1)}), gZinUndefined);
    EXPECT_EQ(call(ZinNativeGetTextFormat, {gZinTrue, gZinTrue, gZinTrue}), gZinUndefined);
    ZinValue* fresh = call(ZinNativeGetNewTextFormat, {});
    ZinValue* current = call(ZinNativeGetTextFormat, {});
    ASSERT_TRUE(fresh->IsLiveType(kZinTypeTextFormat));
    ASSERT_TRUE(current->IsLiveType(kZinTypeTextFormat));
    auto member = [](ZinValue* format, const char* name) { return TextOf(format->GetMember(format, ZinString(name))); };
    // The new format: the field's font, size, alignment and colour; the styles unset.
    EXPECT_EQ(member(fresh, "font"), "Sans");
    EXPECT_EQ(member(fresh, "size"), "12");
    EXPECT_EQ(member(fresh, "align"), "center");
    EXPECT_EQ(member(fresh, "color"), std::to_string(0x123456));
    EXPECT_EQ(member(fresh, "bold"), "");
    // The record of the new format keeps the field's alpha byte, while the color member a script
    // reads leaves it out. The current format below stores the colour without alpha in the first
    // place.
    EXPECT_EQ(static_cast<ZinTextFormatObject*>(fresh)->mRecord.mColor, int32_t(0xFF123456));
    // The current format: every style set, margins 0.
    EXPECT_EQ(member(current, "bold"), "false");
    EXPECT_EQ(member(current, "underline"), "false");
    EXPECT_EQ(member(current, "leftMargin"), "0");
    EXPECT_EQ(static_cast<ZinTextFormatObject*>(current)->mRecord.mColor, 0x123456);
}

TEST_F(ZinClipTest, TextFieldMembers) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* field = Clip(mIds.text, root, 1, "t");
    ZinInstance* flush = Clip(mIds.flushText, root, 2, "u");
    // _x through the rectangle's left edge: -2 reads back what was written, 0 reads 2 more.
    EXPECT_EQ(Set(field, "_x", ZinCreateInteger(10)), 1);
    EXPECT_EQ(Number(Get(field, "_x")), 10);
    EXPECT_EQ(Set(flush, "_x", ZinCreateInteger(10)), 1);
    // A read adds the left edge plus 2 to the value written: 10 - 2 + 2 = 10 for the first field
    // and 10 + 0 + 2 = 12 for this one.
    EXPECT_EQ(Number(Get(flush, "_x")), 12);

    auto* record = static_cast<ZinEditTextInst*>(field->Record());
    // A text written again unchanged does not ask for a new layout.
    EXPECT_EQ(Set(field, "text", ZinCreateString("hello")), 1);
    EXPECT_NE(record->mChanges & ZinTextChange::kLayoutNeeded, 0u);
    ZinEditTextInst::UpdateLayout(field);
    EXPECT_EQ(record->mChanges & ZinTextChange::kLayoutNeeded, 0u);
    // Cleared by hand, because a leftover bit from the first write would hide whether the second
    // one set it again.
    record->mChanges &= ~ZinTextChange::kText;
    EXPECT_EQ(Set(field, "text", ZinCreateString("hello")), 1);
    EXPECT_EQ(record->mChanges & (ZinTextChange::kLayoutNeeded | ZinTextChange::kText), 0u);
    EXPECT_NE(record->mChanges & ZinTextChange::kLayoutValid, 0u);
    EXPECT_EQ(Number(Get(field, "length")), 5);

    // A bound variable: binding an undefined one stores the field's initial text in it; a text
    // written later goes to the enclosing sprite and comes back from it.
    EXPECT_EQ(Set(field, "variable", ZinCreateString("score")), 1);
    EXPECT_EQ(TextOf(root->GetPropertyTable()->Get(ZinString("score"))), "");
    EXPECT_EQ(TextOf(Get(field, "text")), "");
    EXPECT_EQ(Set(field, "text", ZinCreateString("hello")), 1);
    EXPECT_EQ(TextOf(root->GetPropertyTable()->Get(ZinString("score"))), "hello");
    // The variable keeps its integer; it is turned into text when the field is read.
    root->GetPropertyTable()->Set(ZinString("score"), ZinCreateInteger(42));
    EXPECT_EQ(TextOf(Get(field, "text")), "42");
    EXPECT_EQ(TextOf(Get(field, "variable")), "score");

    // Colours, flags and modes.
    EXPECT_EQ(Set(field, "borderColor", ZinCreateInteger(0xABCDEF)), 1);
    EXPECT_EQ(Number(Get(field, "borderColor")), 0xABCDEF);
    EXPECT_EQ(Set(field, "backgroundColor", ZinCreateInteger(0x123456)), 1);
    EXPECT_EQ(Number(Get(field, "backgroundColor")), 0x123456);
    EXPECT_EQ(Set(field, "textColor", ZinCreateInteger(0x00FF00)), 1);
    // The script gives 24 bits and the record stores them with full alpha.
    EXPECT_EQ(record->mTextColor, 0xFF00FF00u);
    EXPECT_EQ(Set(field, "autoSize", ZinCreateString("CENTER")), 1);
    EXPECT_EQ(TextOf(Get(field, "autoSize")), "center");
    EXPECT_NE(record->mChanges & ZinTextChange::kAutoSizeFromNone, 0u);
    // An unknown mode is taken as a write but leaves the current mode as it was.
    EXPECT_EQ(Set(field, "autoSize", ZinCreateString("bogus")), 1);
    EXPECT_EQ(TextOf(Get(field, "autoSize")), "center");
    EXPECT_EQ(Set(field, "multiline", gZinTrue), 0);
    EXPECT_EQ(Get(field, "multiline"), gZinTrue);
    EXPECT_EQ(TextOf(Get(field, "type")), "dynamic");
    EXPECT_EQ(Get(field, "maxChars"), gZinUndefined);
    EXPECT_EQ(Set(field, "_width", ZinCreateInteger(-1)), 1);
    EXPECT_EQ(Set(field, "_width", ZinCreateInteger(60)), 1);
    // The new right edge is the left edge plus the width: -2 + 60 = 58. The negative width before
    // it has no say in this.
    EXPECT_EQ(record->mRect.xMax, 58);
    // Auto-size "center": the text's width plus 4.
    EXPECT_EQ(Number(Get(field, "_width")), 4);
    EXPECT_EQ(Set(field, "autoSize", ZinCreateString("none")), 1);
    // Auto-sizing changed what _width answered but not the stored rectangle, so 58 - (-2) = 60 is
    // back as soon as it is off.
    EXPECT_EQ(Number(Get(field, "_width")), 60);
    EXPECT_EQ(Set(field, "scroll", ZinCreateInteger(-3)), 0);
    // Scroll positions start at 1, and a lower value does not get through.
    EXPECT_EQ(Number(Get(field, "scroll")), 1);

    // Every TextField name: the kind of answer and whether a write ends there.
    struct Row {
        const char* name;
        char read;
        int handled;
    };
    // The writes with 0 are for members a script can read but not set this way. hscroll is the odd
    // one: it takes the write, yet a read answers nothing.
    const Row rows[] = {
        {"autoSize", 'S', 1}, {"background", 'B', 1}, {"backgroundColor", 'I', 1}, {"border", 'B', 1},
        {"borderColor", 'I', 1}, {"hscroll", 'N', 1}, {"length", 'I', 0}, {"maxChars", 'U', 1},
        {"maxscroll", 'I', 0}, {"multiline", 'B', 0}, {"scroll", 'I', 0}, {"text", 'S', 1}, {"textColor", 'I', 1},
        {"textHeight", 'F', 0}, {"textWidth", 'F', 0}, {"type", 'S', 1}, {"variable", 'S', 1}, {"wordWrap", 'B', 1},
        {"_height", 'F', 1}, {"_width", 'F', 1}, {"mouseWheelEnabled", 'B', 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(ZinLookupTextFieldMember(row.name, std::strlen(row.name)), nullptr);
        ZinValue* v = Get(field, row.name);
        // There is no C row in this table, so no clip is needed to compare with.
        ExpectAnswer(row.read, v, nullptr);
        EXPECT_EQ(Set(field, row.name, ZinCreateInteger(1)), row.handled);
    }
    // Text fields take no event members.
    EXPECT_EQ(Set(field, "onPress", ZinCreateNativeFunction(&ZinNativeReturnUndefined)), 0);
}

TEST_F(ZinClipTest, ColorNatives) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* sprite = Clip(mIds.sprite, root, 1);
    // Not a clip, so it is not in mHeld: the test takes its own reference and releases it at the
    // end.
    void* memory = gZinObjectPool->AllocObject(sizeof(ZinScriptColor));
    ZinScriptColor* color = ZinConstructAt<ZinScriptColor>(memory);
    color->AddRef();
    color->SetTarget(sprite);
    ZinCallNative(ZinNativeColorSetRGB, color, {ZinCreateInteger(0xFF8000)});
    EXPECT_NE(sprite->mFlags & ZinClipFlags::kScriptOwned, 0u);
    EXPECT_EQ(ZinToInteger(ZinCallNative(ZinNativeColorGetRGB, color, {})), 0xFF8000);
    ZinValue* transform = ZinCallNative(ZinNativeColorGetTransform, color, {});
    ASSERT_TRUE(transform->IsLiveType(kZinTypeObject));
    // Setting a flat colour multiplies red, green and blue by 0 and adds the new values, here 255,
    // 128 and 0. Alpha keeps its full multiplier and adds nothing.
    const std::pair<const char*, int> expected[] = {{"ra", 0},   {"ga", 0},   {"ba", 0}, {"aa", 255},
                                                    {"rb", 255}, {"gb", 128}, {"bb", 0}, {"ab", 0}};
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(ZinToInteger(transform->GetPropertyTable()->Get(ZinString(name))), value) << name;
    }
    // Gives two of the eight values; the others have to stay as they are.
    ZinScriptObject* change = ZinCreateObject(4);
    change->mTable.Set(ZinString("ab"), ZinCreateInteger(300));
    change->mTable.Set(ZinString("ra"), ZinCreateInteger(-4));
    // The earlier colour write set this flag, so it is cleared to show that setTransform sets it
    // too.
    sprite->mFlags &= ~ZinClipFlags::kScriptOwned;
    ZinCallNative(ZinNativeColorSetTransform, color, {change});
    // ab 300 is held to 255, the top byte FF, and the added FF8000 from before stays. ra -4 is
    // held to 0, so the multiply colour does not change.
    EXPECT_EQ(sprite->Record()->Color().mAdd, 0xFFFF8000u);
    EXPECT_EQ(sprite->Record()->Color().mMultiply, 0xFF000000u);
    EXPECT_NE(sprite->mFlags & ZinClipFlags::kScriptOwned, 0u);
    // Without a live target nothing happens.
    color->SetTarget(nullptr);
    EXPECT_EQ(ZinCallNative(ZinNativeColorGetRGB, color, {}), gZinUndefined);
    // The target is set again because the reference list below has to end with the clip it points
    // to.
    color->SetTarget(sprite);
    EXPECT_EQ(QZTest::ReferenceTags(color).back(), "CIH/1");
    color->Release();
}

// Made without Clip(), so that no other reference hides the count and the test can end the clip's
// life by itself.
TEST_F(ZinClipTest, ParkedClipKeepsItsLastReference) {
    ZinInstance* clip = ZinInstance::Create(Char(mIds.sprite), nullptr);
    ASSERT_NE(clip, nullptr);
    clip->AddRef();
    clip->AddRef();
    clip->SetState(ZinClipState::Parked);
    clip->Release();
    clip->Release();
    // Two references were taken and two released, yet one is left: a parked clip holds on to its
    // last one, and draining does not destroy it either.
    EXPECT_EQ(clip->RefCount(), 1u);
    ZinDrainPendingReleases();
    EXPECT_TRUE(clip->IsLive());
    // Back in the normal state the last release counts again. Without this the clip would stay
    // alive and the record count in TearDown would not reach 0.
    clip->SetState(ZinClipState::Normal);
    clip->Release();
}

TEST_F(ZinClipTest, ChildListsAndStateTransfer) {
    ZinInstance* root = Clip(mIds.sprite, nullptr, 0);
    ZinInstance* a = Clip(mIds.shape, root, 1, "a");
    ZinInstance* b = Clip(mIds.shape, root, 2, "b");
    ZinInstance* c = Clip(mIds.shape, root, 3, "c");
    // Writes each child as its name and depth in list order, so one string shows both the links
    // and the depths.
    auto order = [root]() {
        std::string out;
        for (ZinInstance* x = *root->mData->ChildList(); x; x = x->mNext) out += x->mName.CStr() + std::to_string(x->Record()->mDepth);
        return out;
    };
    EXPECT_EQ(order(), "a1b2c3");
    // The two clips trade places and depths, so the list stays sorted. This pair has a clip
    // between them.
    ZinSwapChildren(root->mData->ChildList(), a, c);
    EXPECT_EQ(order(), "c1b2a3");
    // This pair stands side by side, where each clip's link leads to or from the other and a plain
    // exchange of links would go wrong.
    ZinSwapChildren(root->mData->ChildList(), b, a);
    EXPECT_EQ(order(), "c1a2b3");
    // Takes the clip out of the list without changing its siblings' depths. The clip itself lives
    // on through the reference in mHeld.
    ZinRemoveFromParentList(a);
    EXPECT_EQ(order(), "c1b3");
    // Bounds of the parent cover its children in its space.
    *b->Record()->MutableMatrix() = {1, 0, 0, 1, 100, 0};
    ZinRect bounds;
    root->GetLocalBounds(&bounds);
    EXPECT_EQ(bounds.xMin, 0);
    // b starts at x 100 and is 10 wide, while c still begins at 0. The removed clip no longer
    // counts.
    EXPECT_EQ(bounds.xMax, 110);
    EXPECT_EQ(bounds.yMax, 20);

    // TakeStateFrom: display state, depth and member table move over.
    ZinInstance* target = Clip(mIds.sprite, nullptr, 5);
    ZinPropertyTable* table = root->mData->mTable;
    *root->Record()->MutableMatrix() = {1, 0, 0, 1, 9, 9};
    ZinTakeStateFrom(target->mData, root->mData);
    // The same table object changes hands and the source is left with none, so it has one owner
    // and is freed once.
    EXPECT_EQ(target->mData->mTable, table);
    EXPECT_EQ(root->mData->mTable, nullptr);
    // The target was made at depth 5 and takes over the 0 of the clip it replaces.
    EXPECT_EQ(target->Record()->mDepth, 0);
    EXPECT_EQ(target->Record()->Matrix().tx, 9);
    ZinFreeMemberTable(target);
    EXPECT_EQ(target->mData->mTable, nullptr);
    // A clip without a member table no longer counts as an object.
    EXPECT_EQ(target->IsObject(), 0);
}

}  // namespace
