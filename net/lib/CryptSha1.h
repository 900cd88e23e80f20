#pragma once
// SHA-1 message digest (FIPS 180-4).

#include <cstdint>

struct CryptSha1Context {
    uint64_t mCount = 0;    // bytes hashed so far
    uint32_t mPending = 0;  // bytes waiting in mBlock
    uint32_t mState[5] = {};
    uint8_t mBlock[64] = {};
};

namespace CryptSha1 {

inline constexpr int32_t kDigestSize = 20;

void Init(CryptSha1Context* context);
void Update(CryptSha1Context* context, const void* data, uint32_t length);
// Writes the first min(size, 20) bytes of the digest.
void Final(CryptSha1Context* context, void* output, int32_t size);

}  // namespace CryptSha1
