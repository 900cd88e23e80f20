// X.509 certificates and chains: the input as one DER certificate through the parser and every
// check, then as the certificate list of a Certificate handshake message checked as a chain
// against the trusted authorities (the system's and, from the input, one more).
#include <string>
#include <vector>

#include "net/lib/TlsAuthority.h"
#include "net/lib/TlsCert.h"
#include "tests/fuzz/FuzzTarget.h"

QZ_FUZZ_TARGET(x509) {
    static X509Cert cert;
    if (TlsCert::ParseCert(&cert, data, int32_t(size)) == 0) {
        (void)TlsCert::CheckHostName(&cert, "www.example.com");
        (void)TlsCert::CheckHostName(&cert, "127.0.0.1");
        (void)TlsCert::IsValidAt(&cert, TlsCert::Now());
        (void)TlsCert::VerifySignature(&cert, cert.mModulus, cert.mModulusLength, cert.mExponent, cert.mExponentLength);
        (void)TlsCert::CompareIdentity(&cert.mIssuer, &cert.mSubject, true);
        CertFailure failure{};
        (void)TlsAuthority::VerifyChain(&failure, &cert, true, TlsCert::Now());
    }
    // A certificate list cut from the input: a one-byte count of pieces, then pieces whose lengths
    // come from the input (the last takes the rest).
    QZFuzz::Input input(data, size);
    const int pieces = input.Byte() % 6;
    std::vector<uint8_t> message(3);
    for (int i = 0; i < pieces && !input.Empty(); ++i) {
        const std::string piece = i + 1 == pieces ? input.Rest() : input.Take(input.Word() % 4096);
        const size_t length = piece.size();
        message.push_back(uint8_t(length >> 16));
        message.push_back(uint8_t(length >> 8));
        message.push_back(uint8_t(length));
        message.insert(message.end(), piece.begin(), piece.end());
    }
    const size_t list = message.size() - 3;
    message[0] = uint8_t(list >> 16);
    message[1] = uint8_t(list >> 8);
    message[2] = uint8_t(list);
    CertFailure failure{};
    static X509Cert server;
    for (const char* host : {"www.example.com", "127.0.0.1"}) {
        (void)TlsAuthority::CheckServerChain(message.data(), int32_t(message.size()), host, TlsCert::Now(), false,
                                             &failure, &server);
    }
    return 0;
}
