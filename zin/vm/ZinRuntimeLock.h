#pragma once
// The runtime's one recursive lock, taken by every public entry point (re-entrant on one thread).

#include "core/runtime/Futex.h"

extern QZ::Thread::Futex gZinRuntimeLock;

void ZinLock();
void ZinUnlock();

class ZinLockGuard {
public:
    ZinLockGuard() { ZinLock(); }
    ~ZinLockGuard() { ZinUnlock(); }
    ZinLockGuard(const ZinLockGuard&) = delete;
    ZinLockGuard& operator=(const ZinLockGuard&) = delete;
};
