/*
 * Supplies the locking, timing and background work that the rest of the library builds on.
 * StartIdleThread chooses the mode, creates the two shared sections and starts a thread that calls
 * RunIdleList, sleeping 50 ms between passes; StopIdleThread ends that thread before it destroys
 * the sections. The idle list is guarded by gIdleSection, which a pass holds while its functions
 * run, so SyncIdle can wait for a pass by taking and releasing it. In single-threaded mode the
 * lock calls do nothing and RunIdleList has to be called from outside.
 */
#include "net/lib/NetPlatform.h"

#include <cstring>
#include <ctime>

#include "net/lib/NetPlatformInternal.h"

namespace NetPlatform {
namespace Detail {

std::atomic<bool> gSingleThreaded{false};

void SleepMicros(long micros) {
    // Splits the time into whole seconds and nanoseconds: 50000 becomes 0 s and 50,000,000 ns.
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

bool StartDetachedThread(void* (*main)(void*), void* argument) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, main, argument) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

}  // namespace Detail

namespace {

NetCritSect gGlobalSection;
NetCritSect gIdleSection;

struct IdleEntry {
    IdleFunction mpFunction;
    void* mpContext;
};
IdleEntry gIdleList[kIdleListSize];
int32_t gIdleCount = 0;

std::atomic<int32_t> gIdleRun{0};         // the idle thread runs while it is non-zero
std::atomic<int32_t> gIdleThreadState{-1};  // -1 starting, 1 running, 0 stopped

NetCritSect* Resolve(NetCritSect* section) { return section ? section : &gGlobalSection; }

void* IdleThreadMain(void*) {
    pthread_setname_np(pthread_self(), "net-idle");
    // Leaving -1 releases StartIdleThread, which waits for this value to change.
    gIdleThreadState = 1;
    while (gIdleRun.load() != 0) {
        RunIdleList();
        Detail::SleepMicros(50000);
    }
    gIdleThreadState = 0;
    return nullptr;
}

}  // namespace

void InitCritSect(NetCritSect* section, const char* name) {
    section = Resolve(section);
    // Initialising a section again replaces its mutex, so no thread may hold or wait for it at
    // that moment.
    if (section->mbCreated) pthread_mutex_destroy(&section->mMutex);
    std::memset(section->mName, 0, sizeof section->mName);
    if (name) std::strncpy(section->mName, name, sizeof section->mName - 1);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Idle functions run with gIdleSection held; a recursive mutex lets them add or remove entries
    // from the same thread without blocking on themselves.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    section->mbCreated = pthread_mutex_init(&section->mMutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
}

void DestroyCritSect(NetCritSect* section) {
    section = Resolve(section);
    if (section->mbCreated) pthread_mutex_destroy(&section->mMutex);
    section->mbCreated = false;
}

void Lock(NetCritSect* section) {
    section = Resolve(section);
    if (!Detail::gSingleThreaded && section->mbCreated) pthread_mutex_lock(&section->mMutex);
}

void Unlock(NetCritSect* section) {
    section = Resolve(section);
    if (!Detail::gSingleThreaded && section->mbCreated) pthread_mutex_unlock(&section->mMutex);
}

bool TryLock(NetCritSect* section) {
    section = Resolve(section);
    // Success is reported although nothing was taken; the matching Unlock does nothing under the
    // same conditions, so the pair stays balanced.
    if (Detail::gSingleThreaded || !section->mbCreated) return true;
    return pthread_mutex_trylock(&section->mMutex) == 0;
}

bool StartIdleThread(int32_t priority) {
    // The mode is set first because the Lock and Unlock calls inside ResetIdleList already depend
    // on it.
    Detail::gSingleThreaded = priority < 0;
    ResetIdleList();
    gIdleThreadState = -1;
    InitCritSect(&gGlobalSection, "lib-global");
    InitCritSect(&gIdleSection, "lib-idle");
    gIdleRun = 1;
    if (Detail::gSingleThreaded) return true;
    if (!Detail::StartDetachedThread(IdleThreadMain, nullptr)) {
        gIdleRun = 0;
        gIdleThreadState = 0;
        return false;
    }
    while (gIdleThreadState.load() == -1) Detail::SleepMicros(100);
    return true;
}

void StopIdleThread() {
    if (!Detail::gSingleThreaded) {
        // The thread must be out of its loop before the sections go, since its last pass may still
        // hold gIdleSection.
        gIdleRun = 0;
        while (gIdleThreadState.load() > 0) Detail::SleepMicros(1);
    }
    DestroyCritSect(&gGlobalSection);
    DestroyCritSect(&gIdleSection);
    Detail::gSingleThreaded = false;
}

void ResetIdleList() {
    Lock(&gIdleSection);
    std::memset(gIdleList, 0, sizeof gIdleList);
    gIdleCount = 0;
    Unlock(&gIdleSection);
}

int32_t AddIdleFunction(IdleFunction function, void* context) {
    if (!function) return 0;
    Lock(&gIdleSection);
    int32_t result = -1;
    if (gIdleCount < kIdleListSize) {
        gIdleList[gIdleCount++] = {function, context};
        result = 0;
    }
    Unlock(&gIdleSection);
    return result;
}

void RemoveIdleFunction(IdleFunction function, void* context) {
    Lock(&gIdleSection);
    for (int32_t i = 0; i < gIdleCount; ++i) {
        if (gIdleList[i].mpFunction == function && gIdleList[i].mpContext == context) {
            // The slot is cleared rather than closed up, so a pass that is calling this very
            // function keeps a valid index.
            gIdleList[i].mpFunction = nullptr;  // compacted by the next pass
            break;
        }
    }
    Unlock(&gIdleSection);
}

void RunIdleList() {
    if (!TryLock(&gIdleSection)) return;  // a pass is running elsewhere: skip this one
    for (int32_t i = 0; i < gIdleCount;) {
        if (gIdleList[i].mpFunction) {
            gIdleList[i].mpFunction(gIdleList[i].mpContext);
            ++i;
        } else {
            // The last entry fills the gap and i stays put, so the moved entry is still run in
            // this pass. With A, empty, C and a count of 3, C moves to slot 1, the count drops to
            // 2 and C runs next.
            gIdleList[i] = gIdleList[gIdleCount - 1];
            gIdleList[gIdleCount - 1] = {};
            --gIdleCount;
        }
    }
    Unlock(&gIdleSection);
}

void SyncIdle() {
    Lock(&gIdleSection);
    Unlock(&gIdleSection);
}

uint32_t GetTickMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is made in 64 bits and then cut to 32: 5 s and 250,000,000 ns give 5250.
    return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void GetMemGroup(int32_t* groupId, void** userData) {
    // One group exists; the current index never moves.
    if (groupId) *groupId = NetCode("dflt");
    if (userData) *userData = nullptr;
}

}  // namespace NetPlatform
