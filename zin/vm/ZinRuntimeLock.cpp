#include "zin/vm/ZinRuntimeLock.h"

QZ::Thread::Futex gZinRuntimeLock;

// The futex does exactly what the runtime lock needs: an atomic use count, the owner and recursion
// depth written only by the owner, the semaphore slow path for a contended lock and one wake-up per
// outer unlock while others wait.
void ZinLock() { gZinRuntimeLock.Lock(); }
void ZinUnlock() { gZinRuntimeLock.Unlock(); }
