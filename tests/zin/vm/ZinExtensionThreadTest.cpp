// Also built with ThreadSanitizer: extension objects filled from one thread while another reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {
struct Panel final : ZinExtensionObject {
    Panel() : ZinExtensionObject(8) {}
};
}  // namespace

TEST(ZinExtensionThreads, FilledFromAnotherThreadWhileRead) {
    // There is no fixture here, so the test saves the global callbacks itself and restores them
    // last, after the memory shutdown.
    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
    gZinHostCallbacks.Free = [](void* p) { std::free(p); };
    gZinHostCallbacks.SizedFree = nullptr;
    ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
    ASSERT_EQ(ZinInitialize(nullptr, 1), 1);

    Panel* panel = nullptr;
    {
        ZinLockGuard lock;
        panel = ZinConstructExtension<Panel>(ZinAllocateObject(sizeof(Panel)));
        panel->AddRef();
    }
    ASSERT_NE(panel, nullptr);
    constexpr int kMembers = 300;
    std::atomic<bool> done{false};
    std::thread filler([&] {
        for (int i = 0; i < kMembers; ++i) {
            const std::string name = "m" + std::to_string(i);
            panel->AddMember(name.c_str(), ZinCreateInteger(i));
        }
        // Set after the last member, so the reading loop below overlaps with the filling and then
        // ends.
        done = true;
    });
    int seen = 0;
    while (!done.load()) {
        for (int i = 0; i < kMembers; i += 7) {
            // The lock is taken for one lookup at a time, which lets the other thread in between
            // reads.
            ZinLockGuard lock;
            ZinValue* v = panel->GetMember(panel, ZinString(("m" + std::to_string(i)).c_str()));
            // A member may not exist yet, so a missing one is no failure during the race.
            if (v && v->IsLiveType(kZinTypeInteger) && static_cast<ZinIntegerValue*>(v)->mValue == i) ++seen;
        }
    }
    filler.join();
    // Once the filler has been joined, every member must be there with its own value.
    for (int i = 0; i < kMembers; ++i) {
        ZinLockGuard lock;
        ZinValue* v = panel->GetMember(panel, ZinString(("m" + std::to_string(i)).c_str()));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(static_cast<ZinIntegerValue*>(v)->mValue, i);
    }
    // The filler may finish before the first read, so no minimum can be demanded.
    EXPECT_GE(seen, 0);
    {
        ZinLockGuard lock;
        panel->Release();
    }
    ZinShutdown();
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
}
