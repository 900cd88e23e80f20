// The render walk and its command lists: clip layers and setMask masks in the command stream,
// levels, the transform stack, the lists' growth, hint and hand-off, deferred releases, the render
// handles' host slots, hit tests with masks and buttons and allocation-free frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;
using Command = std::tuple<int, int, int>;  // record depth, mask mode, mask level

std::vector<std::string>* gDraws = nullptr;
int gShapes = 0;

// What a command carries, by value.
struct Drawn {
    ZinTransformEntry entry;
    int32_t level, maskLevel, maskMode;
    const ZinCharacterInst* record;
    const void* renderable;
    bool operator==(const Drawn& o) const {
        return std::memcmp(&entry, &o.entry, sizeof(entry)) == 0 && level == o.level && maskLevel == o.maskLevel &&
               maskMode == o.maskMode && record == o.record && renderable == o.renderable;
    }
};

std::vector<Drawn> PublishedCommands() {
    ZinRenderContext* c = gZinRenderContext.load();
    const ZinRenderList& list = c->mLists[c->mCompleteIndex.load() % 3];
    std::vector<Drawn> out;
    for (int32_t i = 0; i < list.mCount.load(); ++i) {
        const ZinRenderCommand& cmd = list.mCommands[i];
        out.push_back({cmd, cmd.mLevel, cmd.mMaskLevel, cmd.mMaskMode, cmd.mRecord, cmd.mRenderable});
    }
    return out;
}

class ZinRenderTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gDraws = &mDraws;
        gShapes = 0;
        gZinHostCallbacks.GetSlot = [](ZinMovieContext*, int index, const void*) {
            return reinterpret_cast<void*>(uintptr_t(0x100 + index));
        };
        gZinHostCallbacks.DrawShape = [](void* geometry, ZinRenderCommand*) {
            ++gShapes;
            gDraws->push_back("shape " + std::to_string(reinterpret_cast<uintptr_t>(geometry) - 0x100));
        };
    }
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        gDraws = nullptr;
        ZinRuntimeFixture::TearDown();
    }
    // The newest published list as (record depth, mode, mask level).
    std::vector<Command> Published() {
        std::vector<Command> out;
        for (const Drawn& d : PublishedCommands()) out.emplace_back(d.record ? d.record->mDepth : -1, d.maskMode, d.maskLevel);
        return out;
    }
    ZinInstance* Child(ZinInstance* parent, int32_t depth) {
        for (ZinInstance* c = *parent->mData->ChildList(); c; c = c->mNext) {
            if (c->Record() && c->Record()->mDepth == depth) return c;
        }
        return nullptr;
    }
    ZinInstance* LoadRoot(const MB::Movie& movie) {
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        mHost.Frame();  // bound
        mHost.Frame();  // a frame with its instance visit
        return ZinGetLevel(0);
    }

    Host mHost;
    std::vector<std::string> mDraws;
};

TEST_F(ZinRenderTest, ClipLayersAndScriptMasksInTheCommandStream) {
    MB::Movie movie = Simple();
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    movie.RootFrames()[0].Place2(Shape(shape, 1, 3)).Place2(Shape(shape, 2)).Place2(Shape(shape, 3)).Place2(Shape(shape, 4));
    ZinInstance* root = LoadRoot(movie);
    EXPECT_EQ(Published(), (std::vector<Command>{{1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {1, -1, 0}, {4, 0, 0}}));

    // An invisible clip emits nothing; an invisible clip layer still goes into the mask.
    Child(root, 4)->Record()->SetVisible(false);
    Child(root, 1)->Record()->SetVisible(false);
    mHost.Frame();
    EXPECT_EQ(Published(), (std::vector<Command>{{1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {1, -1, 0}}));
    Child(root, 4)->Record()->SetVisible(true);

    // A layer whose clip depth is below the next sibling takes the rest of the list into the mask.
    Child(root, 1)->Record()->mClipDepth = 0;
    mHost.Frame();
    EXPECT_EQ(Published(), (std::vector<Command>{{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0},
                                                 {1, -1, 0}, {2, -1, 0}, {3, -1, 0}, {4, -1, 0}}));
    Child(root, 1)->Record()->mClipDepth = -1;
    Child(root, 1)->Record()->SetVisible(true);

    // setMask: the mask into the mask before its clip, out after; never drawn in its own place.
    ZinInstance* mask = Child(root, 2);
    ZinInstance* masked = Child(root, 3);
    ZinCallNative(&ZinNativeSetMask, masked, {mask});
    mHost.Frame();
    EXPECT_EQ(Published(), (std::vector<Command>{{1, 0, 0}, {2, 1, 0}, {3, 0, 1}, {2, -1, 0}, {4, 0, 0}}));
    // Arguments that are not clips leave the mask; a second mask releases the first.
    ZinCallNative(&ZinNativeSetMask, masked, {gZinUndefined});
    ZinCallNative(&ZinNativeSetMask, masked, {ZinCreateInteger(3)});
    EXPECT_EQ(ZinGetMaskMaster(masked), mask);
    ZinCallNative(&ZinNativeSetMask, masked, {Child(root, 4)});
    EXPECT_EQ(ZinGetMaskMaster(masked), Child(root, 4));
    EXPECT_FALSE(mask->Record()->mFlags & ZinInstFlags::kIsMask);
    // One mask clip for a second clip unmasks the first; removing the mask unmasks its clip.
    ZinSetMaskLinks(Child(root, 1), Child(root, 4));
    EXPECT_EQ(ZinGetMaskMaster(masked), nullptr);
    EXPECT_EQ(ZinGetMaskMaster(Child(root, 1)), Child(root, 4));
    ZinDisplayList::RemoveInstance(root->mData->ChildList(), Child(root, 4));
    EXPECT_EQ(ZinGetMaskMaster(Child(root, 1)), nullptr);
}

TEST_F(ZinRenderTest, LevelsMasksAlphaAndTheTransformStack) {
    MB::Movie movie = Simple();
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    movie.RootFrames()[0].Place2(Shape(shape, 1));
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(1);
    mHost.Add("Other", movie);
    ZinInstance* root = LoadRoot(movie);
    ZinLoadMovie("Other", "_level1");
    mHost.Frame();
    EXPECT_EQ(Published().size(), 2u);
    ZinUpdate(33, 1u);  // level 0 only
    EXPECT_EQ(Published().size(), 1u);
    ZinRender(0, ~0u);
    EXPECT_EQ(gShapes, 1);
    gShapes = 0;
    ZinRender(0, 0);  // no level selected: nothing reaches the host
    EXPECT_EQ(gShapes, 0);

    // A mask is never drawn below 20 % alpha.
    ZinInstance* shapeClip = Child(root, 1);
    shapeClip->Record()->MutableColor()->mMultiply = 0x00FFFFFF;
    ZinInstance* other = ZinDisplayList::PlaceObject([&] {
        ZinPlacement r;
        r.list = root->mData->ChildList();
        r.depth = 2;
        r.character = shapeClip->Record()->mCharacter;
        r.parent = root;
        return r;
    }());
    ZinSetMaskLinks(other, shapeClip);
    mHost.Frame();
    EXPECT_EQ(shapeClip->Record()->Color().mMultiply >> 24, 51u);

    // Rotations: whole degrees in the entry, the exact angle in the matrix.
    ZinCharacterInst* record = shapeClip->Record();
    record->Mutable3D()->mXRotation = 30.7f;
    ZinTransformStack& stack = gZinTransformStack;
    ++stack.mIndex;
    stack.ResetTop();
    ASSERT_TRUE(stack.PushRecord(*record));
    EXPECT_FLOAT_EQ(stack.Top().mRotationX, 30.0f);
    EXPECT_NEAR(stack.Top().mMatrix[5], std::cos(30.7f * 0.01745329f), 1e-5);
    stack.mIndex = 0;

    // Deeper than the stack: the deeper subtree is skipped, nothing is written past the entries.
    ZinInstance* parent = root;
    for (int depth = 0; depth < 200; ++depth) {
        ZinPlacement r;
        r.list = parent->mData->ChildList();
        r.depth = 10;
        r.character = ZinCharacter{record->mCharacter.mMovie, uint32_t(sprite)};
        r.parent = parent;
        ZinInstance* sprite = ZinDisplayList::PlaceObject(r);
        ASSERT_NE(sprite, nullptr);
        ZinPlacement leaf = r;
        leaf.list = sprite->mData->ChildList();
        leaf.parent = sprite;
        leaf.depth = 1;
        leaf.character = record->mCharacter;
        ZinDisplayList::PlaceObject(leaf);
        parent = sprite;
    }
    // Each level moved by 1: a refused leaf push must not eat an ancestor's pop, or the shape placed
    // after the chain would draw under the chain's transform.
    for (ZinInstance* p = Child(root, 10); p; p = Child(p, 10)) p->Record()->MutableMatrix()->tx = 1;
    ZinPlacement after;
    after.list = root->mData->ChildList();
    after.depth = 20;
    after.character = record->mCharacter;
    after.parent = root;
    ZinInstance* last = ZinDisplayList::PlaceObject(after);
    ASSERT_NE(last, nullptr);
    last->Record()->MutableMatrix()->tx = 100;
    mHost.Frame();
    EXPECT_GT(gZinTransformOverflows, 0u);
    EXPECT_GT(Published().size(), 100u);
    EXPECT_LT(Published().size(), 200u);
    ZinRenderContext* c = gZinRenderContext.load();
    const ZinRenderList& list = c->mLists[c->mCompleteIndex.load() % 3];
    const ZinRenderCommand* placed = nullptr;
    for (int32_t i = 0; i < list.mCount.load(); ++i) {
        if (list.mCommands[i].mRecord == last->Record()) placed = &list.mCommands[i];
    }
    ASSERT_NE(placed, nullptr);
    EXPECT_FLOAT_EQ(placed->mMatrix[12], 100.0f);
}

TEST_F(ZinRenderTest, BothWalkModesEmitTheSameCommands) {
    // _level0: sprite a (clip layer over b, b, a shape after the layer), a shape; b holds two shapes,
    // the second masked by sprite m, and m a shape.
    MB::Movie movie = Simple();
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t m = movie.AddSprite();
    movie.SpriteFrames(m).resize(1);
    movie.SpriteFrames(m)[0].Place2(Shape(shape, 1));
    const int32_t b = movie.AddSprite();
    movie.SpriteFrames(b).resize(1);
    movie.SpriteFrames(b)[0].Place2(Shape(shape, 1)).Place2(Shape(shape, 2)).Place2(Named(m, 3, "m"));
    const int32_t a = movie.AddSprite();
    movie.SpriteFrames(a).resize(1);
    movie.SpriteFrames(a)[0].Place2(Shape(shape, 1, 2)).Place2(Named(b, 2, "b")).Place2(Shape(shape, 3));
    movie.RootFrames()[0].Place2(Named(a, 1, "a")).Place2(Shape(shape, 2));
    ZinInstance* root = LoadRoot(movie);
    ZinInstance* clipA = Child(root, 1);
    ZinInstance* clipB = Child(clipA, 2);
    ZinInstance* clipM = Child(clipB, 3);
    ASSERT_TRUE(clipA && clipB && clipM);
    ZinSetMaskLinks(Child(clipB, 2), clipM);
    *clipA->Record()->MutableMatrix() = ZinMatrix2x3{2, 0, 0, 2, 5, 7};
    *clipA->Record()->MutableColor() = ZinColorPair{0x80FFC0FFu, 0x00102030u};
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    *clipB->Record()->MutableMatrix() = ZinMatrix2x3{c, s, -s, c, 3, 0};
    *clipB->Record()->MutableColor() = ZinColorPair{0xFF8080FFu, 0x10000000u};
    clipB->Record()->Mutable3D()->mXRotation = 20.5f;
    clipB->Record()->Mutable3D()->mZ = 4;
    *clipM->Record()->MutableMatrix() = ZinMatrix2x3{1, 0, 0, 0.5f, 2, 2};
    Child(clipB, 1)->Record()->MutableMatrix()->tx = 1;

    struct RestoreFlags {
        ~RestoreFlags() { ZinRenderFlags = kZinRenderTransformStack; }
    } restore;
    ASSERT_EQ(ZinRenderFlags, kZinRenderTransformStack);
    mHost.Frame();
    const std::vector<Drawn> stacked = PublishedCommands();
    ZinRenderFlags = 0;
    mHost.Frame();
    const std::vector<Drawn> stated = PublishedCommands();
    // The layer in, b's first shape, the mask in, the masked shape, the mask out, the layer out, the
    // shape after the layer, the root's shape.
    ASSERT_EQ(stacked.size(), 8u);
    ASSERT_EQ(stated.size(), stacked.size());
    for (size_t i = 0; i < stacked.size(); ++i) EXPECT_TRUE(stacked[i] == stated[i]) << "command " << i;
    // The shape inside b went through a's scale and colour and b's turn and colour.
    const Drawn& inner = stacked[1];
    EXPECT_EQ(inner.record, Child(clipB, 1)->Record());
    EXPECT_FLOAT_EQ(inner.entry.mMatrix[12], 5 + 2 * (c * 1 + 3));
    EXPECT_EQ(inner.entry.mMultiply, 0x808060FFu);
    EXPECT_EQ(inner.entry.mAdd, 0x10102030u);
    EXPECT_EQ(stacked[2].maskMode, 1);
    EXPECT_EQ(stacked[2].record, Child(clipM, 1)->Record());
    EXPECT_EQ(gZinTransformStack.mIndex, 0);

    // Deeper than the state's 16 entries: the deeper clips are skipped and the walk stays balanced,
    // the shape after the chain drawn in its own place.
    ZinInstance* parent = root;
    for (int depth = 0; depth < 20; ++depth) {
        ZinPlacement r;
        r.list = parent->mData->ChildList();
        r.depth = 10;
        r.character = ZinCharacter{clipA->Record()->mCharacter.mMovie, uint32_t(m)};
        r.parent = parent;
        parent = ZinDisplayList::PlaceObject(r);
        ASSERT_NE(parent, nullptr);
        parent->Record()->MutableMatrix()->tx = 1;
    }
    ZinPlacement after;
    after.list = root->mData->ChildList();
    after.depth = 30;
    after.character = Child(root, 2)->Record()->mCharacter;
    after.parent = root;
    ZinInstance* last = ZinDisplayList::PlaceObject(after);
    ASSERT_NE(last, nullptr);
    last->Record()->MutableMatrix()->tx = 100;
    mHost.Frame();
    const std::vector<Drawn> deep = PublishedCommands();
    ASSERT_FALSE(deep.empty());
    EXPECT_EQ(deep.back().record, last->Record());
    EXPECT_FLOAT_EQ(deep.back().entry.mMatrix[12], 100.0f);
    EXPECT_GT(gZinTransformOverflows, 0u);
}

TEST_F(ZinRenderTest, RenderStatePopRestoresWhatEachPushReplaced) {
    ZinRenderState& state = gZinRenderState;
    EXPECT_EQ(state.mCurrent.mMultiply, 0xFFFFFFFFu);
    EXPECT_EQ(state.mCurrent.mAdd, 0u);
    EXPECT_EQ(state.mCurrent.mMatrix[0], 1.0f);
    EXPECT_EQ(state.mCurrent.mMatrix[12], 0.0f);

    ZinMatrix2x3 moved;
    moved.tx = 10;
    moved.ty = 20;
    ZinMatrix2x3 scaled;
    scaled.a = scaled.d = 2;
    scaled.tx = 1;
    ASSERT_TRUE(state.Push(moved, ZinColorPair{0x80FFFFFFu, 0x00000010u}));
    ASSERT_TRUE(state.Push(scaled, ZinColorPair{0x80FFFFFFu, 0x000000F8u}));
    // (1, 0) goes through scaled, then moved: (3, 0) + (10, 20).
    EXPECT_EQ(state.mCurrent.mMatrix[0], 2.0f);
    EXPECT_EQ(state.mCurrent.mMatrix[12], 11.0f);
    EXPECT_EQ(state.mCurrent.mMatrix[13], 20.0f);
    EXPECT_EQ(state.mCurrent.mMultiply >> 24, 0x40u);  // alpha multiplied in twice
    EXPECT_EQ(state.mCurrent.mAdd & 0xFF, 0xFFu);      // 0x10 + 0xF8 saturates

    state.Pop();
    EXPECT_EQ(state.mCurrent.mMatrix[0], 1.0f);
    EXPECT_EQ(state.mCurrent.mMatrix[12], 10.0f);
    EXPECT_EQ(state.mCurrent.mMultiply, 0x80FFFFFFu);
    EXPECT_EQ(state.mCurrent.mAdd, 0x10u);
    state.Pop();
    state.Pop();  // nothing open: the created state stays
    EXPECT_EQ(state.mCurrent.mMatrix[12], 0.0f);
    EXPECT_EQ(state.mCurrent.mMultiply, 0xFFFFFFFFu);
    EXPECT_EQ(state.mCurrent.mAdd, 0u);

    // Sixteen pushes fit; the seventeenth is refused and changes nothing.
    for (int i = 0; i < ZinRenderState::kEntries; ++i) ASSERT_TRUE(state.Push(moved, ZinColorPair{})) << i;
    EXPECT_FALSE(state.Push(moved, ZinColorPair{}));
    EXPECT_EQ(state.mCurrent.mMatrix[12], 160.0f);
    for (int i = 0; i < ZinRenderState::kEntries; ++i) state.Pop();
    EXPECT_EQ(state.mCurrent.mMatrix[12], 0.0f);

    // Counting only: the depth counter moves, the matrix and colour stay.
    state.mCountOnly = true;
    ASSERT_TRUE(state.Push(moved, ZinColorPair{0, 0}));
    ASSERT_TRUE(state.Push(moved, ZinColorPair{0, 0}));
    EXPECT_EQ(state.mDepth, 2);
    state.Pop();
    EXPECT_EQ(state.mDepth, 1);
    EXPECT_EQ(state.mCurrent.mMatrix[12], 0.0f);
    EXPECT_EQ(state.mCurrent.mMultiply, 0xFFFFFFFFu);
    state.Pop();
    state.Pop();
    EXPECT_EQ(state.mDepth, 0);
    state.mCountOnly = false;
}

TEST_F(ZinRenderTest, ListsGrowShrinkAndHandOver) {
    ZinRenderList list;
    ASSERT_TRUE(list.Init());
    ZinRenderCommand head{};
    std::vector<int32_t> capacities;
    for (int i = 0; i < 9; ++i) {
        list.Append(head, nullptr, nullptr, nullptr);
        capacities.push_back(list.mCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
    list.Destroy();

    // The hint: a new list starts the ring afresh (hint 4, nine counts of 100 not yet enough); ten
    // lists of 100, then a small list of capacity 256 shrinks to it, a larger one keeps.
    for (int32_t count : {10, 70}) {
        for (int i = 0; i < 9; ++i) ZinUpdateRenderListSizeHint(100);
        ZinRenderList big;
        ASSERT_TRUE(big.Init());
        EXPECT_EQ(gZinRenderListSizeHint, 4);
        for (int i = 0; i < 9; ++i) ZinUpdateRenderListSizeHint(100);
        EXPECT_EQ(gZinRenderListSizeHint, 4);
        ZinUpdateRenderListSizeHint(100);
        EXPECT_EQ(gZinRenderListSizeHint, 100);
        while (big.mCapacity < 256) big.Append(head, nullptr, nullptr, nullptr);
        big.Clear();
        for (int32_t i = 0; i < count; ++i) big.Append(head, nullptr, nullptr, nullptr);
        big.Shrink(gZinRenderListSizeHint);
        EXPECT_EQ(big.mCapacity, count == 10 ? 100 : 256) << count;
        big.Destroy();
    }
    for (int i = 0; i < 20; ++i) ZinUpdateRenderListSizeHint(0);

    // The writer skips a frame while the renderer holds the list it would take.
    ZinRenderContext* c = gZinRenderContext.load();
    const uint32_t before = c->mWriteIndex.load();
    c->mLists[(before + 1) % 3].mInRenderer = 1;
    EXPECT_FALSE(c->BeginList());
    EXPECT_EQ(c->mWriteIndex.load(), before);
    c->mLists[(before + 1) % 3].mInRenderer = 0;
    EXPECT_TRUE(c->BeginList());

    // Textures beyond the list's 1,024 entries are reported and still released.
    ZinCapturingLimitReporter reports;
    static int released;
    released = 0;
    gZinHostCallbacks.ReleaseTexture = [](ZinTextureRecord*) { ++released; };
    for (int i = 0; i < 1025; ++i) gZinTextureReleases->Add(reinterpret_cast<void*>(uintptr_t(i + 1)));
    ASSERT_EQ(reports.mReports.size(), 1u);
    EXPECT_EQ(reports.mReports[0].mId, int32_t(kZinLimitFreeTextures));
    ZinRender(0, ~0u);
    EXPECT_EQ(released, 1025);
}

TEST_F(ZinRenderTest, AMovieStaysWhileAListDrawsIt) {
    MB::Movie movie = Simple();
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    movie.RootFrames()[0].Place2(Shape(shape, 1));
    mHost.Add("Inner", movie);
    LoadRoot(Simple());
    ZinLoadMovie("Inner", "_level1");
    mHost.Frame();
    ASSERT_EQ(Published().size(), 1u);
    ZinLoadMovie("", "_level1");
    ZinUnloadMovie(ZinPlayerMovieList(), "Inner");
    ZinPlayerMovieList()->Unlink(ZinPlayerMovieList()->Find("Inner"));
    mHost.Frame();  // the unload happens; the newest list still draws the movie
    EXPECT_FALSE(mHost.Logged("movie " + std::to_string(mHost.mImages["INNER"].context)));
    for (int i = 0; i < 4; ++i) mHost.Frame();
    EXPECT_TRUE(mHost.Logged("movie " + std::to_string(mHost.mImages["INNER"].context)));
}

TEST_F(ZinRenderTest, EachHandleDrawsThroughItsSlot) {
    static std::vector<std::string>* log;
    log = &mDraws;
    gZinHostCallbacks.TextDraw = [](ZinHostText*, ZinRenderCommand*) { log->push_back("text"); };
    gZinHostCallbacks.DrawBitmap = [](float, float, const char* bitmap, const char*, void*, const char*, ZinRenderCommand*) {
        log->push_back(std::string("bitmap ") + bitmap);
    };
    ZinRenderCommand command{};
    ZinTextHandleHolder* text = ZinTextHandleHolder::Create(reinterpret_cast<ZinHostText*>(&command));
    ASSERT_NE(text, nullptr);
    text->Draw(command, nullptr);
    ZinCustomControlRenderHandle* control = ZinCustomControlRenderHandle::Create(&command);
    ASSERT_NE(control, nullptr);
    control->mBitmap.AssignCString("pic");
    control->Draw(command, nullptr);
    gZinHostCallbacks.DrawCustomControl = [](void*, void*, ZinRenderCommand*, void*) { log->push_back("control"); };
    control->Draw(command, nullptr);
    ZinGeometryHolder* geometry = nullptr;
    {
        MB::Movie movie = Simple();
        movie.AddShape({0, 0, 1, 1});
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        mHost.Frame();
        ZinMovie* m = ZinGetLevel(0)->Record()->mCharacter.mMovie;
        geometry = m->Side(1).mGeometry;
    }
    ASSERT_NE(geometry, nullptr);
    geometry->Draw(command, nullptr);
    EXPECT_EQ(mDraws, (std::vector<std::string>{"text", "bitmap pic", "control", "shape 1"}));
    gZinHostCallbacks.TextRelease = nullptr;
    text->Release();
    control->Release();
}

TEST_F(ZinRenderTest, HitTestsRespectMasksAndButtonsPickTheTopmost) {
    MB::Movie movie = Simple();
    const int32_t wide = movie.AddShape({0, 0, 100, 100});
    const int32_t small = movie.AddShape({0, 0, 10, 10});
    MB::Button button;
    button.hitVertices = {{0, 0}, {50, 0}, {0, 50}};
    button.hitTriangles = {0, 1, 2};
    MB::ButtonRecord hit;
    hit.states = 8;
    hit.character = wide;
    button.records.push_back(hit);
    const int32_t b = movie.AddButton(button);
    movie.RootFrames()[0].Place2(Shape(small, 1, 2)).Place2(Shape(b, 2)).Place2(Shape(b, 3)).Place2(Shape(wide, 4)).Place2(Shape(wide, 5));
    ZinInstance* root = LoadRoot(movie);
    ZinInstance* lower = Child(root, 2);
    ZinInstance* upper = Child(root, 3);
    // Depth 2 lies under the clip-depth mask of depth 1 (0..10); depth 3 does not.
    EXPECT_EQ(ZinFindButtonAt(5, 5), upper);
    EXPECT_EQ(ZinFindButtonAt(40, 40), nullptr);  // outside the triangle
    ZinDisplayList::RemoveInstance(root->mData->ChildList(), upper);
    mHost.Frame();
    EXPECT_EQ(ZinFindButtonAt(5, 5), lower);
    EXPECT_EQ(ZinFindButtonAt(20, 5), nullptr);  // in the triangle, outside the clip-depth mask
    // Bounds are strict; a script mask limits the hit.
    ZinInstance* clip = Child(root, 4);
    EXPECT_TRUE(ZinHitTestMasked(clip, 5, 5));
    EXPECT_FALSE(ZinHitTestMasked(clip, 50, 50));  // outside the clip-depth mask below it
    EXPECT_FALSE(ZinHitTestBounds(clip, 0, 50));
    Child(root, 5)->SetProperty(0, 200, true);
    ZinSetMaskLinks(clip, Child(root, 5));
    EXPECT_FALSE(ZinHitTestMasked(clip, 5, 5));
    EXPECT_TRUE(ZinShapeHitTestTriangles(std::vector<float>{0, 0, 4, 0, 0, 4}.data(), 3,
                                         std::vector<int16_t>{0, 1, 2, 0, 1, 7}.data(), 2, ZinMatrix2x3::kIdentity, 1, 1));
}

TEST_F(ZinRenderTest, FramesAllocateNothingOnceWarm) {
    MB::Movie movie = Simple(33, 2);
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(2);
    movie.SpriteFrames(sprite)[0].Place2(Shape(shape, 1));
    for (int d = 1; d <= 20; ++d) movie.RootFrames()[0].Place2(Shape(d % 2 ? shape : sprite, d, d == 5 ? 6 : -1));
    LoadRoot(movie);
    for (int i = 0; i < 30; ++i) {
        mHost.Frame();
        ZinRender(0, ~0u);
    }
    const size_t allocations = ZinRuntimeFixture::mHost.Allocations();
    for (int i = 0; i < 30; ++i) {
        mHost.Frame();
        ZinRender(0, ~0u);
    }
    EXPECT_EQ(ZinRuntimeFixture::mHost.Allocations(), allocations);
}

}  // namespace
