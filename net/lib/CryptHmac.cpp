#include "net/lib/CryptHmac.h"

#include <cstring>

namespace CryptDigests {

int32_t Size(CryptHash hash) {
    switch (hash) {
    case CryptHash::kMd5: return CryptMD5::kDigestSize;
    case CryptHash::kSha1: return CryptSha1::kDigestSize;
    default: return CryptSha256::kDigestSize;
    }
}

void Init(CryptDigest* digest, CryptHash hash) {
    digest->mHash = hash;
    switch (hash) {
    case CryptHash::kMd5: CryptMD5::Init(&digest->mMd5); break;
    case CryptHash::kSha1: CryptSha1::Init(&digest->mSha1); break;
    default: CryptSha256::Init(&digest->mSha256); break;
    }
}

void Update(CryptDigest* digest, const void* data, uint32_t length) {
    switch (digest->mHash) {
    case CryptHash::kMd5:
        // MD5's own interface takes a signed length; feed it in pieces it accepts.
        for (const uint8_t* in = static_cast<const uint8_t*>(data); length > 0;) {
            const uint32_t piece = length > 0x40000000u ? 0x40000000u : length;
            CryptMD5::Update(&digest->mMd5, in, int32_t(piece));
            in += piece;
            length -= piece;
        }
        break;
    case CryptHash::kSha1: CryptSha1::Update(&digest->mSha1, data, length); break;
    default: CryptSha256::Update(&digest->mSha256, data, length); break;
    }
}

void Final(CryptDigest* digest, uint8_t* output) {
    switch (digest->mHash) {
    case CryptHash::kMd5: CryptMD5::Final(&digest->mMd5, output, CryptMD5::kDigestSize); break;
    case CryptHash::kSha1: CryptSha1::Final(&digest->mSha1, output, CryptSha1::kDigestSize); break;
    default: CryptSha256::Final(&digest->mSha256, output, CryptSha256::kDigestSize); break;
    }
}

}  // namespace CryptDigests

namespace CryptHmac {

void Init(CryptHmacContext* context, CryptHash hash, const uint8_t* key, int32_t keyLength) {
    uint8_t block[64] = {};
    if (keyLength > 64) {
        CryptDigest digest;
        CryptDigests::Init(&digest, hash);
        CryptDigests::Update(&digest, key, uint32_t(keyLength));
        CryptDigests::Final(&digest, block);
    } else if (keyLength > 0) {
        std::memcpy(block, key, size_t(keyLength));
    }
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    CryptDigests::Init(&context->mInnerKeyed, hash);
    CryptDigests::Update(&context->mInnerKeyed, pad, 64);
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    CryptDigests::Init(&context->mOuterKeyed, hash);
    CryptDigests::Update(&context->mOuterKeyed, pad, 64);
    context->mInner = context->mInnerKeyed;
}

void Update(CryptHmacContext* context, const void* data, uint32_t length) {
    CryptDigests::Update(&context->mInner, data, length);
}

void Final(CryptHmacContext* context, uint8_t* output, int32_t size) {
    const int32_t digestSize = CryptDigests::Size(context->mInner.mHash);
    uint8_t inner[kMaxSize];
    CryptDigests::Final(&context->mInner, inner);
    CryptDigest outer = context->mOuterKeyed;
    CryptDigests::Update(&outer, inner, uint32_t(digestSize));
    uint8_t mac[kMaxSize];
    CryptDigests::Final(&outer, mac);
    if (size > 0) std::memcpy(output, mac, size_t(size < digestSize ? size : digestSize));
    context->mInner = context->mInnerKeyed;
}

void Compute(CryptHash hash, const uint8_t* key, int32_t keyLength, const void* data, uint32_t length,
             uint8_t* output, int32_t size) {
    CryptHmacContext context;
    Init(&context, hash, key, keyLength);
    Update(&context, data, length);
    Final(&context, output, size);
}

}  // namespace CryptHmac

namespace CryptPrf {

void Tls12(const uint8_t* secret, int32_t secretLength, const char* label, const uint8_t* seed,
           int32_t seedLength, uint8_t* output, int32_t length) {
    CryptHmacContext hmac;
    CryptHmac::Init(&hmac, CryptHash::kSha256, secret, secretLength);
    const uint32_t labelLength = uint32_t(std::strlen(label));
    // A(1) = HMAC(secret, label + seed); A(i) = HMAC(secret, A(i-1)).
    uint8_t a[32];
    CryptHmac::Update(&hmac, label, labelLength);
    CryptHmac::Update(&hmac, seed, uint32_t(seedLength));
    CryptHmac::Final(&hmac, a, 32);
    for (int32_t done = 0; done < length;) {
        uint8_t block[32];
        CryptHmac::Update(&hmac, a, 32);
        CryptHmac::Update(&hmac, label, labelLength);
        CryptHmac::Update(&hmac, seed, uint32_t(seedLength));
        CryptHmac::Final(&hmac, block, 32);
        const int32_t take = length - done < 32 ? length - done : 32;
        std::memcpy(output + done, block, size_t(take));
        done += take;
        CryptHmac::Update(&hmac, a, 32);
        CryptHmac::Final(&hmac, a, 32);
    }
}

}  // namespace CryptPrf
