#pragma once
// Allocation hooks of the network library. Every module allocates its records through them with
// its memory tag and the memory group it read when it was created.

#include <cstdint>

void* NetMemAlloc(int32_t size, int32_t tag, void* groupData);
void NetMemFree(void* block, int32_t tag, void* groupData);
