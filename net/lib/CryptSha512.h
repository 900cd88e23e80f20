#pragma once
// SHA-512 and SHA-384 message digests (FIPS 180-4), for certificate signatures made with them.

#include <cstdint>

struct CryptSha512Context {
    uint64_t mCount = 0;    // bytes hashed so far (certificates stay far below 2^64 bits)
    uint32_t mPending = 0;  // bytes waiting in mBlock
    int32_t mDigestSize = 64;
    uint64_t mState[8] = {};
    uint8_t mBlock[128] = {};
};

namespace CryptSha512 {

inline constexpr int32_t kDigestSize = 64;
inline constexpr int32_t kDigestSize384 = 48;

void Init(CryptSha512Context* context);
void Init384(CryptSha512Context* context);
void Update(CryptSha512Context* context, const void* data, uint32_t length);
// Writes the first min(size, digest size) bytes of the digest.
void Final(CryptSha512Context* context, void* output, int32_t size);

}  // namespace CryptSha512
