#pragma once
// RSA public-key operation for the key exchange and signature checks: data^exponent mod modulus
// over big-endian byte strings of up to 512 bytes (4096 bits), and PKCS #1 v1.5 type-2 padding.

#include <cstdint>

struct CryptRsaContext {
    int32_t mModulusLength = 0;   // bytes, at most 512
    int32_t mExponentLength = 0;  // bytes, at most 512
    int32_t mDataLength = 0;      // bytes of input in mData
    uint8_t mData[512] = {};      // input; replaced by the result over the modulus length
    uint8_t mModulus[512] = {};
    uint8_t mExponent[512] = {};
};

namespace CryptRsa {

inline constexpr int32_t kMaxBytes = 512;

// Stores both numbers, each length cut to 512 bytes.
void Init(CryptRsaContext* context, const uint8_t* modulus, int32_t modulusLength, const uint8_t* exponent,
          int32_t exponentLength);

// Copies the input number (big-endian, cut to 512 bytes) into the data block.
void SetData(CryptRsaContext* context, const uint8_t* data, int32_t length);

// Replaces the data block by data^exponent mod modulus, written big-endian over the modulus length.
// The public exponents 3, 17 and 65537 take a short path of squarings.
void ModExp(CryptRsaContext* context);

// Fills the data block over the modulus length as a PKCS #1 v1.5 encryption block of type 2:
// 00 02, non-zero random bytes, 00, the message. 0; -1 when the message leaves fewer than 8
// padding bytes or no random bytes could be had.
int32_t PadPkcs1(CryptRsaContext* context, const uint8_t* message, int32_t messageLength);

}  // namespace CryptRsa
