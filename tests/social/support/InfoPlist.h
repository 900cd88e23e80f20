#pragma once
// A bundle's Info.plist as Python's plistlib writes it, from the JSON text of its dictionary.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace QZTest {

inline void WriteInfoPlist(const std::string& bundle, const std::string& json) {
    const auto made = QZTest::RunCommand({QZTest::Python(), "-c",
                                          "import json, plistlib, sys\n"
                                          "plistlib.dump(json.loads(sys.argv[2]), open(sys.argv[1], 'wb'))",
                                          bundle + "/Info.plist", json});
    EXPECT_EQ(made.mExitCode, 0) << made.mOutput;
}

// A new bundle folder that trusts the test certificate authority (cert.pem, a copy of rootPem) with
// the given Info.plist.
inline bool MakeTrustingBundle(const std::string& bundle, const std::string& rootPem, const std::string& infoJson) {
    const auto root = QZTest::ReadFileBytes(rootPem);
    if (root.empty() || mkdir(bundle.c_str(), 0700) != 0) return false;
    if (!QZTest::WriteFileBytes(bundle + "/cert.pem", root.data(), root.size())) return false;
    WriteInfoPlist(bundle, infoJson);
    return true;
}

// A trusting bundle of a whole social module at one server `base` (it directs and serves the
// friends; the director's answer names the rest), with the platform store's prices of the
// catalogue's paid items com.qz.mtx.1, 3, 4 and 5.
inline bool MakeModuleBundle(const std::string& bundle, const std::string& rootPem, const std::string& base) {
    if (!MakeTrustingBundle(bundle, rootPem,
                            R"({"CFBundleVersion": "1.2.0", "SocialDeployment": {"director": {"live": ")" + base +
                                R"("}, "friends": {"live": ")" + base + "\"}}}"))
        return false;
    std::string plist = R"(<?xml version="1.0"?><plist version="1.0"><dict>)";
    for (int id : {1, 3, 4, 5})
        plist += "<key>com.qz.mtx." + std::to_string(id) + "</key><dict><key>title</key><string>Item " + std::to_string(id) +
                 "</string><key>price</key><real>1.99</real><key>currency</key><string>USD</string></dict>";
    return QZTest::WriteFileText(bundle + "/StoreProducts.plist", plist + "</dict></plist>");
}

}  // namespace QZTest
