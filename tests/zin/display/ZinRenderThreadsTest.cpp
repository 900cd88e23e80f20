// Also built with ThreadSanitizer: the update writes command lists on one thread while another
// renders them, with clips placed and removed every few frames so that records, render handles and
// lists change hands between the two sides.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinRender.h"

namespace {

using namespace QZTest;

std::atomic<int> gDrawn{0};

class ZinRenderThreadsTest : public ZinRuntimeFixture {
protected:
    Host mMovies;  // outlives the runtime's shutdown, which still reads the images
};

TEST_F(ZinRenderThreadsTest, UpdateAndRenderOnTwoThreads) {
    gDrawn = 0;
    gZinHostCallbacks.GetSlot = [](ZinMovieContext*, int index, const void*) {
        return reinterpret_cast<void*>(uintptr_t(0x100 + index));
    };
    gZinHostCallbacks.DrawShape = [](void*, ZinRenderCommand*) { gDrawn.fetch_add(1); };
    MB::Movie movie = Simple(33, 3);
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(3);
    movie.SpriteFrames(sprite)[0].Place2(Shape(shape, 1));
    movie.SpriteFrames(sprite)[2].Remove(1);
    for (int d = 1; d <= 8; ++d) movie.RootFrames()[0].Place2(Shape(d % 2 ? shape : sprite, d));
    mMovies.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mMovies.Frame();
    mMovies.Frame();
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done.load()) ZinRender(0, ~0u);
    });
    for (int i = 0; i < 1000; ++i) mMovies.Frame(40);
    done = true;
    renderer.join();
    ZinRender(0, ~0u);  // the renderer thread may not have had a turn on a busy machine
    EXPECT_GT(gDrawn.load(), 0);
}

}  // namespace
