#pragma once
// AES (FIPS-197) with 128- and 256-bit keys in CBC mode, processing whole blocks in place.

#include <cstdint>

struct CryptAesContext {
    uint16_t mRounds = 0;    // 10 or 14; 0 for an empty context
    uint16_t mKeyWords = 0;  // key length in 32-bit words
    uint32_t mKeys[60] = {}; // round keys, big-endian words; decryption keys in equivalent-inverse form
    uint8_t mIv[16] = {};    // CBC chaining value
};

namespace CryptAes {

inline constexpr int32_t kBlockSize = 16;

// Key lengths other than 16 and 32 leave the context cleared. With decrypt set the round keys are
// prepared for the equivalent inverse cipher.
void Init(CryptAesContext* context, const uint8_t* key, int32_t keyLength, bool decrypt, const uint8_t iv[16]);

// CBC in place over length/16 whole blocks (a remainder is left untouched). The last ciphertext
// block becomes the stored chaining value, so consecutive calls continue one chain.
void EncryptCbc(CryptAesContext* context, uint8_t* data, int32_t length);
void DecryptCbc(CryptAesContext* context, uint8_t* data, int32_t length);

}  // namespace CryptAes
