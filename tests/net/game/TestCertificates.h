#pragma once
// A test authority and server certificates for localhost and for another host, made once per test
// process by openssl, and a bundle folder whose "MainBundle/cert.pem" trusts the authority.

#include <memory>
#include <string>

#include "core/io/Volume.h"
#include "tests/net/lib/CertScript.h"

namespace QZTest {

class TestCertificates {
public:
    // Null when openssl failed.
    static const TestCertificates* Get() {
        static std::unique_ptr<TestCertificates> made = Make();
        return made.get();
    }
    std::string Path(const char* name) const { return mDir / name; }
    // The bundle folder holding "MainBundle/cert.pem".
    std::string Bundle() const { return mDir / "bundle"; }

private:
    static std::unique_ptr<TestCertificates> Make() {
        std::unique_ptr<TestCertificates> certs(new TestCertificates);
        static const char kScript[] = R"(cat >> cfg <<'END'
[local]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost
[elsewhere]
basicConstraints = CA:FALSE
subjectAltName = DNS:elsewhere.example
END
key root; key server
openssl req -x509 -config cfg -extensions root -key root.key -out root.pem -days 30 \
  -subj "/O=Qz Game Test/CN=Qz Game Root"
openssl req -new -config cfg -key server.key -out server.csr -subj "/O=Qz Game Test/CN=localhost"
leaf() { openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -out $1.pem -days 30 -sha256 \
  -extfile cfg -extensions $1 -set_serial $2 2>/dev/null; }
leaf local 3
leaf elsewhere 4
mkdir -p bundle/MainBundle && cp root.pem bundle/MainBundle/cert.pem
)";
        if (!RunCertScript(certs->mDir, kScript)) return nullptr;
        return certs;
    }
    TestCertificates() = default;
    TempDir mDir;
};

}  // namespace QZTest
