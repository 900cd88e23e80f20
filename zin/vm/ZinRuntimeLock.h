#pragma once
// The runtime's one recursive lock, taken by every public entry point (re-entrant on one thread).

#include "core/runtime/Futex.h"

extern QZ::Thread::Futex gZinRuntimeLock;

void ZinLock();
void ZinUnlock();

// Takes the lock unless this thread holds it already (the interpreter's hot paths, which run under
// the lock, then skip the two atomic operations of a recursive lock).
class ZinLockIfNotHeld {
public:
    ZinLockIfNotHeld() : mTaken(!gZinRuntimeLock.HasLock()) {
        if (mTaken) ZinLock();
    }
    ~ZinLockIfNotHeld() {
        if (mTaken) ZinUnlock();
    }
    ZinLockIfNotHeld(const ZinLockIfNotHeld&) = delete;
    ZinLockIfNotHeld& operator=(const ZinLockIfNotHeld&) = delete;

private:
    bool mTaken;
};

class ZinLockGuard {
public:
    ZinLockGuard() { ZinLock(); }
    ~ZinLockGuard() { ZinUnlock(); }
    ZinLockGuard(const ZinLockGuard&) = delete;
    ZinLockGuard& operator=(const ZinLockGuard&) = delete;
};
