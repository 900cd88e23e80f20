/*
 * Forwards each call to the MD5, SHA-1 or SHA-256 code picked by a stored tag. Init sets the tag
 * and starts the matching union member. Update and Final read the tag back, so Init must come
 * first and the tag must stay unchanged until the digest is finished.
 */
#include "net/lib/CryptDigest.h"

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
            // A length of 0xffffffff gives three pieces of 0x40000000 and one of 0x3fffffff. Cast
            // whole, it would turn negative, which MD5 takes as a request to measure a string.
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
