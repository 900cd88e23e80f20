#pragma once
// ARC4 (RC4) stream cipher. Kept for completeness: the TLS channel does not offer it (RFC 7465).

#include <cstdint>

struct CryptArc4Context {
    uint8_t mState[256] = {};
    uint8_t mI = 0;
    uint8_t mJ = 0;
};

namespace CryptArc4 {

// The key schedule repeated `passes` times, j carried from one pass to the next; one pass is the
// standard schedule. A key length of 0 or less leaves the identity permutation.
void Init(CryptArc4Context* context, const uint8_t* key, int32_t keyLength, int32_t passes);

// XORs the keystream into the data in place, continuing from the stored indices.
void Apply(CryptArc4Context* context, uint8_t* data, int32_t length);

}  // namespace CryptArc4
