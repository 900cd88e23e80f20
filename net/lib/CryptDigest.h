#pragma once
// One running digest whose algorithm is chosen at run time: MD5, SHA-1 or SHA-256.

#include <cstdint>

#include "net/lib/CryptMD5.h"
#include "net/lib/CryptSha1.h"
#include "net/lib/CryptSha256.h"

enum class CryptHash : uint8_t { kMd5, kSha1, kSha256 };

struct CryptDigest {
    CryptHash mHash = CryptHash::kSha256;
    union {
        CryptMD5Context mMd5;
        CryptSha1Context mSha1;
        CryptSha256Context mSha256;
    };
    CryptDigest() : mSha256() {}
};

namespace CryptDigests {

int32_t Size(CryptHash hash);  // 16, 20 or 32
void Init(CryptDigest* digest, CryptHash hash);
void Update(CryptDigest* digest, const void* data, uint32_t length);
void Final(CryptDigest* digest, uint8_t* output);  // Size(hash) bytes

}  // namespace CryptDigests
