#pragma once
// MD2 message digest (RFC 1319). Kept for reading old certificates; never trusted for signatures.

#include <cstdint>

struct CryptMD2Context {
    uint32_t mPending = 0;  // bytes waiting in mBlock
    uint8_t mState[16] = {};
    uint8_t mChecksum[16] = {};
    uint8_t mBlock[16] = {};
};

namespace CryptMD2 {

inline constexpr int32_t kDigestSize = 16;

void Init(CryptMD2Context* context);
// A negative length takes the data's string length.
void Update(CryptMD2Context* context, const void* data, int32_t length);
// Writes the 16-byte digest; an output size below 16 writes nothing.
void Final(CryptMD2Context* context, void* output, int32_t size);

}  // namespace CryptMD2
