#pragma once
// Certificates for the TLS tests, made by a shell script of the test (openssl calls) in a folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

// Run before each script: "cfg" with the request defaults, the extensions "root" (a CA) and the
// settings of `openssl ca` (its database in the folder), and key NAME, which writes NAME.key.
inline constexpr const char kCertScriptPrelude[] = R"(set -e
cat > cfg <<'END'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = keyCertSign, cRLSign
[ca]
default_ca = ca_default
[ca_default]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = policy_any
unique_subject = no
[policy_any]
commonName = supplied
END
touch index.txt
echo 1000 > serial
key() { openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $1.key; }
)";

// Runs the prelude and the script in the folder; false, with the output on stderr, when it fails.
inline bool RunCertScript(const QZTest::TempDir& dir, const char* script) {
    QZTest::WriteFileText(dir / "make.sh", std::string(kCertScriptPrelude) + script);
    const QZTest::CommandResult result = QZTest::RunShell("cd '" + dir.Path() + "' && sh make.sh 2>&1");
    if (result.mExitCode != 0) std::fprintf(stderr, "%s\n", result.mOutput.c_str());
    return result.mExitCode == 0;
}

// A fixture whose certificates are made once per test suite by `Script` in the folder `sDir`;
// `sMade` says whether the script succeeded (each test's SetUp asserts it).
template <const char* Script>
class CertScriptTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new QZTest::TempDir;
        sMade = RunCertScript(*sDir, Script);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    static inline QZTest::TempDir* sDir = nullptr;
    static inline bool sMade = false;
};
