#include "net/lib/NetMem.h"

#include <new>

// The tag and group are carried for diagnostics; every block comes from the global heap.
void* NetMemAlloc(int32_t size, int32_t, void*) {
    if (size < 0) return nullptr;
    return new (std::nothrow) uint8_t[size > 0 ? size : 1];
}

void NetMemFree(void* block, int32_t, void*) {
    delete[] static_cast<uint8_t*>(block);
}
