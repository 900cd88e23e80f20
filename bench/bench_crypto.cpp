// AES-128-CBC, SHA-1 and SHA-256 throughput against OpenSSL's libcrypto on the same buffers, with
// and without the processor's AES and SHA instructions on our side ("ours" and "portable"), and the
// RSA public operation of a TLS handshake (2048 bits, exponent 65537); prints the ratios (above 1:
// ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include "bench/BenchRatios.h"
#include "net/lib/CryptAes.h"
#include "net/lib/CryptCpu.h"
#include "net/lib/CryptRsa.h"
#include "net/lib/CryptSha1.h"
#include "net/lib/CryptSha256.h"

namespace {

// One TLS record's worth of data, the size the channel works with.
constexpr size_t kSize = 16384;

// Built on the first call and then shared by the benchmarks here that read or overwrite it. The
// AES runs work in place, so one pass's output is the next pass's input, and the contents drift
// while the size stays at kSize.
std::vector<uint8_t>& Buffer() {
    static std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(kSize);
        // The factor 131 is odd, so the low byte takes 256 different values before it repeats: 7,
        // 138, 13 (269 - 256) and so on.
        for (size_t i = 0; i < kSize; ++i) b[i] = uint8_t(i * 131 + 7);
        return b;
    }();
    return buffer;
}

// Sixteen bytes select AES-128. Both our code and libcrypto get this key and the IV below, so the
// two sides do the same work.
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {};

// Times one body per iteration with the hardware paths switched on or off. The body is a template
// parameter, so the lambda can be inlined rather than reached through an indirect call.
template <typename Body>
void Run(benchmark::State& state, bool hardware, Body body) {
    CryptCpu::AllowHardware(hardware);
    for (auto _ : state) {
        body();
        // Nothing reads the buffer afterwards; the clobber makes the compiler treat its writes as
        // observed, so they are not dropped.
        benchmark::ClobberMemory();
    }
    // The switch outlives this call, so it goes back to true; otherwise a portable run would leave
    // the setting behind for the benchmarks after it.
    CryptCpu::AllowHardware(true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void AesEncrypt(benchmark::State& state, bool hardware) {
    CryptAesContext c;
    // Init stands before Run, which keeps the key setup out of the timing and ahead of the
    // hardware switch. The context lives across iterations.
    CryptAes::Init(&c, kKey, 16, false, kIv);
    Run(state, hardware, [&] { CryptAes::EncryptCbc(&c, Buffer().data(), int32_t(kSize)); });
}
void AesDecrypt(benchmark::State& state, bool hardware) {
    CryptAesContext c;
    CryptAes::Init(&c, kKey, 16, true, kIv);
    Run(state, hardware, [&] { CryptAes::DecryptCbc(&c, Buffer().data(), int32_t(kSize)); });
}
// A digest ends with Final, so each iteration starts a new context. The 16384 bytes make 256
// blocks of 64, and the padding adds one more.
void Sha1(benchmark::State& state, bool hardware) {
    Run(state, hardware, [] {
        CryptSha1Context c;
        CryptSha1::Init(&c);
        CryptSha1::Update(&c, Buffer().data(), uint32_t(kSize));
        uint8_t out[20];
        CryptSha1::Final(&c, out, 20);
        benchmark::DoNotOptimize(out);
    });
}
void Sha256(benchmark::State& state, bool hardware) {
    Run(state, hardware, [] {
        CryptSha256Context c;
        CryptSha256::Init(&c);
        CryptSha256::Update(&c, Buffer().data(), uint32_t(kSize));
        uint8_t out[32];
        CryptSha256::Final(&c, out, 32);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK_CAPTURE(AesEncrypt, Ours, true)->Name("ours/aes128cbc_encrypt");
BENCHMARK_CAPTURE(AesEncrypt, Portable, false)->Name("portable/aes128cbc_encrypt");
BENCHMARK_CAPTURE(AesDecrypt, Ours, true)->Name("ours/aes128cbc_decrypt");
BENCHMARK_CAPTURE(AesDecrypt, Portable, false)->Name("portable/aes128cbc_decrypt");
BENCHMARK_CAPTURE(Sha1, Ours, true)->Name("ours/sha1");
BENCHMARK_CAPTURE(Sha1, Portable, false)->Name("portable/sha1");
BENCHMARK_CAPTURE(Sha256, Ours, true)->Name("ours/sha256");
BENCHMARK_CAPTURE(Sha256, Portable, false)->Name("portable/sha256");

void OpensslAes(benchmark::State& state, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv, encrypt ? 1 : 0);
    // 16384 is a multiple of the 16-byte block, so no padding is needed. With padding on,
    // decryption would hold back the last block of an update while it waits for a final call,
    // which this loop never makes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outLength = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, Buffer().data(), &outLength, Buffer().data(), int(kSize));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
void OpensslDigest(benchmark::State& state, const EVP_MD* md) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        uint8_t out[EVP_MAX_MD_SIZE];
        unsigned outLength = 0;
        // The context is allocated once, and this call resets it for a new digest on each pass.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, Buffer().data(), kSize);
        EVP_DigestFinal_ex(ctx, out, &outLength);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
// A 2048-bit key of OpenSSL's making: its modulus and exponent (big-endian bytes), and a message
// below the modulus.
struct RsaKey {
    // Sized with BN_num_bytes, so the first two carry no leading zero bytes: 256 bytes for the
    // modulus and three (01 00 01) for the exponent 65537.
    std::vector<uint8_t> mModulus, mExponent, mMessage;
};
// The key is generated once per process and shared by both RSA benchmarks, so they work on the
// same numbers. Both call this before their loops, which keeps the slow generation out of the
// timing.
const RsaKey& Key() {
    static const RsaKey key = [] {
        RsaKey k;
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        // These start as null so that EVP_PKEY_get_bn_param allocates the numbers; they then
        // belong to this function, which frees them once their bytes are copied out.
        BIGNUM *n = nullptr, *e = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
        k.mModulus.resize(size_t(BN_num_bytes(n)));
        BN_bn2bin(n, k.mModulus.data());
        k.mExponent.resize(size_t(BN_num_bytes(e)));
        BN_bn2bin(e, k.mExponent.data());
        k.mMessage.assign(k.mModulus.size(), 0x5A);
        // A 2048-bit modulus has its top bit set, so its first byte is at least 0x80. A zero first
        // byte keeps the message below it at the same length.
        k.mMessage[0] = 0;
        BN_free(n);
        BN_free(e);
        EVP_PKEY_free(pkey);
        return k;
    }();
    return key;
}
void RsaPublic(benchmark::State& state) {
    const RsaKey& key = Key();
    CryptRsaContext c;
    CryptRsa::Init(&c, key.mModulus.data(), int32_t(key.mModulus.size()), key.mExponent.data(),
                   int32_t(key.mExponent.size()));
    for (auto _ : state) {
        // Loaded again on each pass, so each ModExp starts from the same message.
        CryptRsa::SetData(&c, key.mMessage.data(), int32_t(key.mMessage.size()));
        CryptRsa::ModExp(&c);
        benchmark::DoNotOptimize(c.mData);
    }
}
BENCHMARK(RsaPublic)->Name("ours/rsa2048_public");

void OpensslRsaPublic(benchmark::State& state) {
    const RsaKey& key = Key();
    BIGNUM* n = BN_bin2bn(key.mModulus.data(), int(key.mModulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(key.mExponent.data(), int(key.mExponent.size()), nullptr);
    BIGNUM* message = BN_bin2bn(key.mMessage.data(), int(key.mMessage.size()), nullptr);
    BIGNUM* out = BN_new();
    // Scratch space for the temporaries of BN_mod_exp, reused across iterations.
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        BN_mod_exp(out, message, e, n, ctx);
        benchmark::DoNotOptimize(out);
    }
    BN_CTX_free(ctx);
    BN_free(out);
    BN_free(message);
    BN_free(e);
    BN_free(n);
}
BENCHMARK(OpensslRsaPublic)->Name("libcrypto/rsa2048_public");

BENCHMARK_CAPTURE(OpensslAes, Encrypt, true)->Name("libcrypto/aes128cbc_encrypt");
BENCHMARK_CAPTURE(OpensslAes, Decrypt, false)->Name("libcrypto/aes128cbc_decrypt");
BENCHMARK_CAPTURE(OpensslDigest, Sha1, EVP_sha1())->Name("libcrypto/sha1");
BENCHMARK_CAPTURE(OpensslDigest, Sha256, EVP_sha256())->Name("libcrypto/sha256");

}  // namespace

int main(int argc, char** argv) {
    // The libcrypto results serve as the baseline twice. If libcrypto takes 20 us and ours 10 us,
    // the first ratio is 2.
    return QZBench::RunWithRatios(argc, argv, {{"ours/", "libcrypto/", "libcrypto/ours"},
                                               {"portable/", "libcrypto/", "libcrypto/portable"}});
}
