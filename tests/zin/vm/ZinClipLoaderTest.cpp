/*
 * Drives the clip loader's native functions directly, without running a movie script, and checks
 * their return values, the loader's pending list and the event its listener hears. The fixture
 * builds one loader with one listener before each test. A successful loadClip shows in three
 * places: an entry in the loader's own pending list, an onLoadStart call, and a queued load in the
 * player's movie loader. No frame is run between calls, so queued loads stay queued while the
 * later checks read them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/vm/ZinClipLoader.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

using QZTest::ZinCallNative;

namespace {

// The listener's lambda captures nothing, so it reaches the fixture's mHeard through this pointer,
// which is set only between SetUp and TearDown.
std::vector<std::string>* gHeard = nullptr;

class ZinClipLoaderTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gHeard = &mHeard;
        // The pool gives raw memory and the loader is constructed in place. The reference taken
        // below is held until TearDown releases it.
        void* memory = gZinObjectPool->AllocObject(sizeof(ZinMovieClipLoader));
        mLoader = ZinConstructAt<ZinMovieClipLoader>(memory);
        ASSERT_TRUE(mLoader->Init());
        mLoader->AddRef();
        // A listener whose onLoadStart records its argument's text.
        ZinScriptObject* listener = ZinCreateObject(4);
        listener->mTable.Set(ZinString("onLoadStart"), ZinCreateNativeFunction([](ZinValue*, int32_t n) -> ZinValue* {
                                 ZinString text;
                                 ZinConvertText::ToString(n > 0 ? ZinGetArgument(0) : gZinUndefined, text);
                                 gHeard->push_back(std::string("onLoadStart ") + text.CStr());
                                 return gZinUndefined;
                             }));
        ZinCallNative(ZinNativeLoaderAddListener, mLoader, {listener});
    }
    void TearDown() override {
        // Queued loads are dropped first, while the loader and the runtime still exist.
        if (ZinMovieLoader* loader = ZinPlayerMovieLoader()) loader->Clear();
        mLoader->Release();
        gHeard = nullptr;
        ZinRuntimeFixture::TearDown();
    }
    std::vector<std::string> Pending() {
        std::vector<std::string> out;
        // Walks every slot up to the capacity and skips null ones, so the result is in slot order
        // without gaps.
        for (uint32_t i = 0; i < mLoader->mPending.mCapacity; ++i) {
            if (ZinValue* v = mLoader->mPending.mItems[i]) out.push_back(ZinStringOf(v)->CStr());
        }
        return out;
    }

    ZinMovieClipLoader* mLoader = nullptr;
    std::vector<std::string> mHeard;
};

TEST_F(ZinClipLoaderTest, MembersLoadClipProgressAndUnload) {
    for (const char* name : {"addListener", "removeListener", "loadClip", "getProgress", "unloadClip"}) {
        EXPECT_NE(mLoader->GetMember(nullptr, ZinString(name)), nullptr) << name;
    }
    // Member names are case-sensitive: "loadclip" does not find loadClip.
    EXPECT_EQ(mLoader->GetMember(mLoader, ZinString("loadclip")), nullptr);
    EXPECT_EQ(mLoader->GetMember(mLoader, ZinString("load")), nullptr);

    ZinInstance* level0 = ZinGetLevel(0);
    ASSERT_NE(level0, nullptr);
    // Three refusals: no target, a target that resolves to no clip, and a receiver that is not a
    // loader. None of them may reach the listener.
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderLoadClip, mLoader, {ZinCreateString("menu.SWF")}), gZinFalse);
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderLoadClip, mLoader, {ZinCreateString("menu.SWF"), ZinCreateString("nowhere")}),
              gZinFalse);
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderLoadClip, gZinUndefined, {ZinCreateString("menu"), level0}), gZinFalse);
    EXPECT_TRUE(mHeard.empty());
    // The level by its number; ".SWF" goes whatever its case.
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderLoadClip, mLoader, {ZinCreateString("menu.SWF"), ZinCreateInteger(0)}), gZinTrue);
    // An entry joins the name without its extension, a '*' and the target's path: "menu.SWF" into
    // level 0 gives "menu*_level0".
    EXPECT_EQ(Pending(), std::vector<std::string>{"menu*_level0"});
    EXPECT_EQ(mHeard, std::vector<std::string>{"onLoadStart _level0"});
    ZinMovieLoader* movies = ZinPlayerMovieLoader();
    ASSERT_NE(movies, nullptr);
    ASSERT_NE(movies->mPending, nullptr);
    EXPECT_STREQ(movies->mPending->mHandle->mName.CStr(), "menu");
    // A name of four characters keeps them.
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderLoadClip, mLoader, {ZinCreateString(".swf"), level0}), gZinTrue);
    // The second load has the same target but is added beside the first instead of replacing it.
    EXPECT_EQ(Pending().size(), 2u);

    ZinValue* progress = ZinCallNative(ZinNativeLoaderGetProgress, mLoader, {level0});
    ASSERT_NE(progress->GetPropertyTable(), nullptr);
    EXPECT_EQ(ZinToInteger(progress->GetPropertyTable()->Get(ZinString("bytesLoaded"))), 0);
    EXPECT_EQ(ZinToInteger(progress->GetPropertyTable()->Get(ZinString("bytesTotal"))), 0);
    // A result of 0 after conversion does not prove that an Integer was stored, so the type is
    // checked too.
    EXPECT_TRUE(progress->GetPropertyTable()->Get(ZinString("bytesTotal"))->IsLiveType(kZinTypeInteger));
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderGetProgress, mLoader, {}), gZinUndefined);
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderGetProgress, mLoader, {ZinCreateString("nowhere")}), gZinUndefined);

    EXPECT_EQ(ZinCallNative(ZinNativeLoaderUnloadClip, mLoader, {}), gZinUndefined);
    EXPECT_EQ(ZinCallNative(ZinNativeLoaderUnloadClip, mLoader, {level0}), gZinUndefined);
}

}  // namespace
