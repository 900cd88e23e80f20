/*
 * Holds the host table and wraps its memory slots so that callers need no test of their own.
 */
#include "zin/vm/ZinHostCallbacks.h"

ZinHostCallbacks gZinHostCallbacks{};

void* ZinHostMalloc(size_t size) {
    return gZinHostCallbacks.Malloc ? gZinHostCallbacks.Malloc(size) : nullptr;
}

void ZinHostSizedFree(void* block, size_t size) {
    if (!block) return;
    if (gZinHostCallbacks.SizedFree) {
        gZinHostCallbacks.SizedFree(block, size);
    } else if (gZinHostCallbacks.Free) {
        gZinHostCallbacks.Free(block);
    }
}

void ZinHostFree(void* block) {
    // No size is known here, so SizedFree cannot stand in.
    if (block && gZinHostCallbacks.Free) gZinHostCallbacks.Free(block);
}
