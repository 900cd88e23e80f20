#pragma once
// MD5 message digest (RFC 1321).

#include <cstdint>

struct CryptMD5Context {
    uint8_t mBlock[64] = {};
    uint64_t mCount = 0;  // bytes hashed so far
    uint32_t mState[4] = {};
};

namespace CryptMD5 {

inline constexpr int32_t kDigestSize = 16;

void Init(CryptMD5Context* context);
// A negative length takes the data's string length.
void Update(CryptMD5Context* context, const void* data, int32_t length);
// A size above 32 receives the digest as 32 lower-case hexadecimal digits and a terminator;
// otherwise the first min(size, 16) bytes of the binary digest.
void Final(CryptMD5Context* context, void* output, int32_t size);

}  // namespace CryptMD5
