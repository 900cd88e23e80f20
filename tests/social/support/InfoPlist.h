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

}  // namespace QZTest
