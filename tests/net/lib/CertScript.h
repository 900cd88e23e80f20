#pragma once
// Certificates for the TLS tests, made by a shell script of the test (openssl calls) in a folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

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

// The folder of a script's certificates, made once a day and shared by this user's test processes:
// every test runs in a process of its own, and making the keys takes seconds. Made in a folder of
// its own and renamed into place, so concurrent tests see it whole or not at all. Empty on failure.
inline std::string CachedCertFolder(const char* script) {
    namespace fs = std::filesystem;
    const std::string whole = std::string(kCertScriptPrelude) + script;
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(day, sizeof day, "%Y%m%d", &utc);
    char name[48];
    std::snprintf(name, sizeof name, "%016zx-%s", std::hash<std::string>{}(whole), day);
    std::error_code error;
    const fs::path root = fs::temp_directory_path(error) / ("qz-test-certs-" + std::to_string(getuid()));
    const fs::path folder = root / name;
    if (fs::exists(folder / "made", error)) return folder.string();
    fs::create_directories(root, error);
    const fs::path making = root / (std::string(name) + ".making." + std::to_string(getpid()));
    fs::remove_all(making, error);
    fs::create_directories(making, error);
    QZTest::WriteFileText((making / "make.sh").string(), whole + "\ntouch made\n");
    const QZTest::CommandResult result = QZTest::RunShell("cd '" + making.string() + "' && sh make.sh 2>&1");
    if (result.mExitCode != 0) {
        std::fprintf(stderr, "%s\n", result.mOutput.c_str());
        fs::remove_all(making, error);
        return std::string();
    }
    // Another process may have put its folder in place first: then that one is used.
    fs::rename(making, folder, error);
    if (error) fs::remove_all(making, error);
    return fs::exists(folder / "made", error) ? folder.string() : std::string();
}

// A fixture whose certificates are made by `Script` in the folder `sDir` (shared, see
// `CachedCertFolder`; tests only read it); `sMade` says whether the script succeeded (each test's
// SetUp asserts it).
template <const char* Script>
class CertScriptTest : public testing::Test {
protected:
    struct Folder {
        std::string mPath;
        std::string operator/(const std::string& name) const { return mPath + "/" + name; }
        const std::string& Path() const { return mPath; }
    };

    static void SetUpTestSuite() {
        sDir = new Folder{CachedCertFolder(Script)};
        sMade = !sDir->mPath.empty();
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    static inline Folder* sDir = nullptr;
    static inline bool sMade = false;
};
