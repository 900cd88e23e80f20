# OpenSSL's libcrypto (Debian libssl-dev) is the reference for the ciphers and digests.
find_package(OpenSSL REQUIRED)
set(BENCH_LINKS OpenSSL::Crypto)
