#pragma once
// The runtime's one recursive lock, taken by every public entry point.

#include "core/runtime/Futex.h"

extern QZ::Thread::Futex gZinRuntimeLock;

class ZinLockGuard {
public:
    ZinLockGuard() { gZinRuntimeLock.Lock(); }
    ~ZinLockGuard() { gZinRuntimeLock.Unlock(); }
    ZinLockGuard(const ZinLockGuard&) = delete;
    ZinLockGuard& operator=(const ZinLockGuard&) = delete;
};
