#pragma once
// The built social bundle for tests on the real core: its nibs, images and texts.

#include <gtest/gtest.h>

#include <string>

#include "tests/social/support/InfoPlist.h"

namespace QZTest {

// A copy of the built social bundle at `bundle` that trusts the test certificate authority
// (cert.pem, a copy of rootPem), with the given Info.plist.
inline bool MakeTrustingSocialBundle(const std::string& bundle, const std::string& rootPem, const std::string& infoJson) {
    const auto copied = QZTest::RunCommand({"cp", "-r", QZ_SOCIAL_BUNDLE_DIR, bundle});
    EXPECT_EQ(copied.mExitCode, 0) << copied.mOutput;
    const auto root = QZTest::ReadFileBytes(rootPem);
    if (copied.mExitCode != 0 || root.empty()) return false;
    if (!QZTest::WriteFileBytes(bundle + "/cert.pem", root.data(), root.size())) return false;
    WriteInfoPlist(bundle, infoJson);
    return true;
}

}  // namespace QZTest
