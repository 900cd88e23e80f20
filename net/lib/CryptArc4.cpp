/*
 * Init permutes the 256-byte state under the key and Apply walks that state to make keystream, so
 * Init must run first and the same Apply call both encrypts and decrypts.
 */
#include "net/lib/CryptArc4.h"

#include <utility>

namespace CryptArc4 {

void Init(CryptArc4Context* context, const uint8_t* key, int32_t keyLength, int32_t passes) {
    for (int i = 0; i < 256; ++i) context->mState[i] = uint8_t(i);
    context->mI = context->mJ = 0;
    if (keyLength <= 0) return;
    uint8_t j = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < 256; ++i) {
            j = uint8_t(j + context->mState[i] + key[i % keyLength]);
            std::swap(context->mState[i], context->mState[j]);
        }
    }
}

void Apply(CryptArc4Context* context, uint8_t* data, int32_t length) {
    uint8_t i = context->mI, j = context->mJ;
    uint8_t* s = context->mState;
    for (int32_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        std::swap(s[i], s[j]);
        data[n] ^= s[uint8_t(s[i] + s[j])];
    }
    // Saving the indices lets a message split over several calls get the keystream of one call.
    context->mI = i;
    context->mJ = j;
}

}  // namespace CryptArc4
