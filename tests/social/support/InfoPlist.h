#pragma once
// A bundle's Info.plist as Python's plistlib writes it, from the JSON text of its dictionary.

#include <gtest/gtest.h>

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

}  // namespace QZTest
