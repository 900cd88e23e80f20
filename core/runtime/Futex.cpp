/*
 * Puts contending threads to sleep and wakes one per hand-over.
 */
#include "core/runtime/Futex.h"

namespace QZ::Thread {

void Futex::WaitForUnlock() {
    mSemaphore.Wait(kTimeoutNone);
}

void Futex::WakeOneWaiter() {
    mSemaphore.Post(1);
}

}  // namespace QZ::Thread
