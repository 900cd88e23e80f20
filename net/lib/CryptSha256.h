#pragma once
// SHA-256 message digest (FIPS 180-4): the TLS 1.2 handshake hash, PRF and certificate signatures.

#include <cstdint>

struct CryptSha256Context {
    uint64_t mCount = 0;    // bytes hashed so far
    uint32_t mPending = 0;  // bytes waiting in mBlock
    uint32_t mState[8] = {};
    uint8_t mBlock[64] = {};
};

namespace CryptSha256 {

inline constexpr int32_t kDigestSize = 32;

void Init(CryptSha256Context* context);
void Update(CryptSha256Context* context, const void* data, uint32_t length);
// Writes the first min(size, 32) bytes of the digest.
void Final(CryptSha256Context* context, void* output, int32_t size);

}  // namespace CryptSha256
