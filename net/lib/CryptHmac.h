#pragma once
// HMAC (RFC 2104) over MD5, SHA-1 and SHA-256, and the TLS 1.2 pseudo-random function P_SHA256
// (RFC 5246 section 5).

#include <cstdint>

#include "net/lib/CryptDigest.h"

struct CryptHmacContext {
    CryptDigest mInner;      // running inner digest
    CryptDigest mInnerKeyed; // inner digest after the key block, kept for the next message
    CryptDigest mOuterKeyed; // outer digest after the key block
};

namespace CryptHmac {

inline constexpr int32_t kMaxSize = 32;

// A key longer than the 64-byte block is hashed first.
void Init(CryptHmacContext* context, CryptHash hash, const uint8_t* key, int32_t keyLength);
void Update(CryptHmacContext* context, const void* data, uint32_t length);
// Writes the first min(size, digest size) bytes of the MAC and makes the context ready for the
// next message under the same key.
void Final(CryptHmacContext* context, uint8_t* output, int32_t size);

void Compute(CryptHash hash, const uint8_t* key, int32_t keyLength, const void* data, uint32_t length,
             uint8_t* output, int32_t size);

}  // namespace CryptHmac

namespace CryptPrf {

// TLS 1.2 PRF: P_SHA256(secret, label + seed), `length` bytes into output.
void Tls12(const uint8_t* secret, int32_t secretLength, const char* label, const uint8_t* seed,
           int32_t seedLength, uint8_t* output, int32_t length);

}  // namespace CryptPrf
