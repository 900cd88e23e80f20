/*
 * Absorbs input in 16-byte blocks, mixing each into a 16-byte state and a running checksum. Update
 * gathers bytes in mBlock and runs Transform whenever it fills, so fewer than 16 are pending on
 * return. Final pads the last block, then feeds the checksum through as one more block before
 * copying out the state. It does not reset the context, so Init has to run before another message.
 */
#include "net/lib/CryptMD2.h"

#include <cstring>

namespace CryptMD2 {

namespace {

// The permutation of 0..255 built from the digits of pi.
constexpr uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243,
    192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,
    103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142,
    187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179,
    72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184, 56,  210, 150, 164, 125, 182,
    118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101,
    230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,  44,  83,  13,  110,
    133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193, 171, 250,
    36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};

void Transform(CryptMD2Context* c, const uint8_t block[16]) {
    uint8_t x[48];
    std::memcpy(x, c->mState, 16);
    std::memcpy(x + 16, block, 16);
    for (int i = 0; i < 16; ++i) x[32 + i] = uint8_t(c->mState[i] ^ block[i]);
    uint32_t t = 0;
    for (int round = 0; round < 18; ++round) {
        // Each substituted byte becomes the table index for the next one, so a change early in x
        // spreads through all the bytes after it.
        for (int k = 0; k < 48; ++k) t = x[k] ^= kPiSubst[t];
        // The mask keeps t inside the 256-entry table: 250 in round 17 gives 267, which wraps to
        // 11.
        t = (t + uint32_t(round)) & 0xff;
    }
    std::memcpy(c->mState, x, 16);
    // Starting from the last checksum byte chains this block's checksum to that of the blocks
    // before it.
    uint8_t l = c->mChecksum[15];
    for (int i = 0; i < 16; ++i) l = c->mChecksum[i] ^= kPiSubst[block[i] ^ l];
}

}  // namespace

void Init(CryptMD2Context* context) { *context = CryptMD2Context{}; }

void Update(CryptMD2Context* context, const void* data, int32_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t left = length < 0 ? std::strlen(static_cast<const char*>(data)) : size_t(length);
    while (left > 0) {
        const size_t take = 16 - context->mPending < left ? 16 - context->mPending : left;
        std::memcpy(context->mBlock + context->mPending, in, take);
        context->mPending += uint32_t(take);
        in += take;
        left -= take;
        if (context->mPending == 16) {
            Transform(context, context->mBlock);
            context->mPending = 0;
        }
    }
}

void Final(CryptMD2Context* context, void* output, int32_t size) {
    if (size < kDigestSize) return;
    // At most 15 bytes are pending, so the pad is 1 to 16: 13 pending bytes get three bytes of
    // value 3, and an empty block gets sixteen of value 16.
    const uint8_t pad = uint8_t(16 - context->mPending);
    std::memset(context->mBlock + context->mPending, pad, pad);
    Transform(context, context->mBlock);
    uint8_t checksum[16];
    std::memcpy(checksum, context->mChecksum, 16);
    Transform(context, checksum);
    std::memcpy(output, context->mState, 16);
}

}  // namespace CryptMD2
