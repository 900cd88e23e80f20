/*
 * Computes keyed MACs from two digest states that have already absorbed the key block, and
 * stretches a secret into output of a chosen length with them. Init prepares both keyed states,
 * Update feeds the running inner digest, and Final passes the inner result through the outer state
 * and rewinds the inner one. One Init therefore serves many messages, which the PRF relies on to
 * avoid rekeying for each block.
 */
#include "net/lib/CryptHmac.h"

#include <cstring>

#include "net/lib/CryptWipe.h"

namespace CryptHmac {

void Init(CryptHmacContext* context, CryptHash hash, const uint8_t* key, int32_t keyLength) {
    // The zero fill pads a key shorter than the block, or the digest of a long key, up to 64
    // bytes.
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
    CryptWipe(block, sizeof block);
    CryptWipe(pad, sizeof pad);
}

void Update(CryptHmacContext* context, const void* data, uint32_t length) {
    CryptDigests::Update(&context->mInner, data, length);
}

void Final(CryptHmacContext* context, uint8_t* output, int32_t size) {
    const int32_t digestSize = CryptDigests::Size(context->mInner.mHash);
    uint8_t inner[kMaxSize];
    CryptDigests::Final(&context->mInner, inner);
    // Working on a copy keeps mOuterKeyed at its state just after the key block, ready for the
    // next message.
    CryptDigest outer = context->mOuterKeyed;
    CryptDigests::Update(&outer, inner, uint32_t(digestSize));
    uint8_t mac[kMaxSize];
    CryptDigests::Final(&outer, mac);
    if (size > 0) std::memcpy(output, mac, size_t(size < digestSize ? size : digestSize));
    context->mInner = context->mInnerKeyed;
    CryptWipe(inner, sizeof inner);
    CryptWipe(&outer, sizeof outer);
    CryptWipe(mac, sizeof mac);
}

void Compute(CryptHash hash, const uint8_t* key, int32_t keyLength, const void* data, uint32_t length,
             uint8_t* output, int32_t size) {
    CryptHmacContext context;
    Init(&context, hash, key, keyLength);
    Update(&context, data, length);
    Final(&context, output, size);
    CryptWipe(&context, sizeof context);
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
        // For a length of 48 the first pass copies 32 bytes and the second copies 16, dropping the
        // rest of its block.
        const int32_t take = length - done < 32 ? length - done : 32;
        std::memcpy(output + done, block, size_t(take));
        done += take;
        // The previous Final rewound hmac to its keyed state, so this hashes the old a alone and
        // yields the next A value.
        CryptHmac::Update(&hmac, a, 32);
        CryptHmac::Final(&hmac, a, 32);
        CryptWipe(block, sizeof block);
    }
    CryptWipe(a, sizeof a);
    CryptWipe(&hmac, sizeof hmac);
}

}  // namespace CryptPrf
