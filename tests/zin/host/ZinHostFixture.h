/*
 * Gives each test a live manager: SetUp builds the GL context, a small target and a resource
 * folder, then hands the manager a recorder that stands in front of the real GL. A test writes
 * archives into the folder, calls Start, and uses LoadAndRun to drive frames until the movie runs.
 * Handle and ContextOf then reach into the player's own movie list. The callback table and the
 * manager are shared by the whole process, so TearDown has to undo what SetUp changed, and a
 * subclass that overrides either one must call it here too.
 */
#pragma once
// The UI manager over a real OpenGL ES 1.1 context (Mesa's surfaceless EGL) seen through a recording
// interface, with a bundle in a temporary folder that tests fill with movie archives and fonts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/Volume.h"
#include "graphics/GraphicsContextFactory.h"
#include "tests/support/EglTestContext.h"
#include "tests/support/RecordingGles11.h"
#include "tests/support/TestSupport.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tools/moviebuilder/ArchiveBuilder.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/host/QZMZinManager.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace QZTest {

class ZinHostFixture : public testing::Test {
protected:
    void SetUp() override {
        mSaved = gZinHostCallbacks;
        gZinHostCallbacks = ZinHostCallbacks{};
        ASSERT_EQ(mEgl.Error(), "");
        mContext = QZ::Graphics::CreateGraphicsContext(QZ::Graphics::kContextOpenGLES11, 5, mAllocator);
        ASSERT_NE(mContext, nullptr);
        mReal = static_cast<QZ::Graphics::IOpenGLES11*>(mContext->AsInterface(QZ::Graphics::kIOpenGLES11Name));
        ASSERT_NE(mReal, nullptr);
        mGl = std::make_unique<RecordingGles11>(mReal);
        // The target works on mReal directly, so its own GL calls do not show up in the counts a
        // test reads from the recorder.
        mTarget = std::make_unique<Gles11TestTarget>(*mReal, kTargetWidth, kTargetHeight, true);
        ASSERT_TRUE(mTarget->Complete());
        ASSERT_TRUE(QZ::IO::SetResourceFolder(mBundle.Path().c_str()));
        MakeFolder("MainBundle");
        MakeFolder("MainBundle/flash");
        mManager = QZMZinManager::GetInstance();
        mManager->SetGraphics(mGl.get());
        mManager->SetAllocator(mAllocator);
    }
    void TearDown() override {
        // Shutdown runs while graphics and allocator are still set. They are cleared afterwards
        // because the recorder dies with this fixture and the manager does not.
        mManager->Shutdown();
        mManager->SetGraphics(nullptr);
        mManager->SetAllocator(nullptr);
        QZ::IO::SetResourceFolder(nullptr);
        // The target was built on mReal, which comes from mContext, so it has to go before the
        // context is destroyed.
        mTarget.reset();
        QZ::Graphics::DestroyGraphicsContext(mContext, mAllocator);
        gZinHostCallbacks = mSaved;
    }

    // Makes one level per call and ignores the result, so parents must be made first; a missing
    // parent shows up later as a failed write.
    void MakeFolder(const std::string& relative) { ::mkdir((mBundle / relative).c_str(), 0755); }
    void WriteBundleFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteFileBytes(mBundle / relative, bytes.data(), bytes.size())) << relative;
    }

    // A movie archive: base.zin and base.const of `movie` plus the extra members; the images packed
    // or stored plain.
    static std::vector<uint8_t> Archive(const std::string& base, const MB::Movie& movie,
                                        std::vector<MovieBuilder::ArchiveMember> extra = {}, bool packImages = false) {
        std::vector<uint8_t> record, constants;
        EXPECT_TRUE(movie.Build(&record, &constants));
        extra.push_back({base + ".zin", record, packImages});
        extra.push_back({base + ".const", constants, packImages});
        return MovieBuilder::BuildArchive(extra);
    }
    void WriteMovie(const std::string& name, const std::vector<uint8_t>& archive) {
        WriteBundleFile("MainBundle/flash/" + name + ".big", archive);
    }

    bool Start(int32_t width = 960, int32_t height = 640) { return mManager->Init(width, height); }
    // Loads the movie into _level0 and runs frames until the manager runs (at most `frames`).
    void LoadAndRun(const char* name, int frames = 3) {
        mManager->LoadMovie(name);
        // Running out of frames is not reported here, so callers check the state themselves.
        for (int i = 0; i < frames && mManager->GetState() != QZMZinManager::kStateRunning; ++i) mManager->Update(33);
    }
    ZinMovieHandle* Handle(const char* name) {
        ZinMovieList* list = ZinPlayerMovieList();
        return list ? list->Find(name) : nullptr;
    }
    ZinMovieContext* ContextOf(const char* name) {
        // mUserData is read as a context only from state 3 on; before that the answer is null.
        ZinMovieHandle* handle = Handle(name);
        return handle && handle->mState >= 3 ? reinterpret_cast<ZinMovieContext*>(handle->mUserData) : nullptr;
    }

    static constexpr int kTargetWidth = 64, kTargetHeight = 64;
    ICoreAllocator* const mAllocator = QZ::Allocator::GetDefaultAllocator();
    EglTestContext mEgl{1};
    QZ::Graphics::IGraphicsContext* mContext = nullptr;
    QZ::Graphics::IOpenGLES11* mReal = nullptr;
    std::unique_ptr<RecordingGles11> mGl;
    std::unique_ptr<Gles11TestTarget> mTarget;
    TempDir mBundle;
    QZMZinManager* mManager = nullptr;
    ZinHostCallbacks mSaved{};
};

}  // namespace QZTest
