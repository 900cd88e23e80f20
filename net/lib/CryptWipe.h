#pragma once
// Clearing of key material once it is no longer needed, with stores the compiler may not drop.

#include <cstddef>
#include <cstdint>

inline void CryptWipe(void* data, size_t size) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size--) *p++ = 0;
}
