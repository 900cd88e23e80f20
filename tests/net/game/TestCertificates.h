#pragma once
// Certificates for the game's TLS tests, made by openssl once per test suite: a test authority,
// server certificates for localhost ("local.pem") and for another host ("elsewhere.pem") over
// "server.key", and a bundle folder ("bundle") whose "MainBundle/cert.pem" trusts the authority.

#include <gtest/gtest.h>

#include "tests/net/lib/CertScript.h"

inline constexpr char kGameCertScript[] = R"(cat >> cfg <<'END'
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

using GameCertTest = CertScriptTest<kGameCertScript>;
