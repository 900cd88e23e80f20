#pragma once
// The runtime's core records over a counting host: pools, name tables, pending-release list and
// singletons, torn down in the shutdown's order; every host byte must be back at the end.

#include <gtest/gtest.h>

#include "tests/support/ZinTestHost.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinString.h"
#include "zin/vm/ZinValue.h"

class ZinCoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
        ASSERT_EQ(ZinInitNameTables(1024), 1);
        ASSERT_TRUE(ZinCreatePendingReleaseList(256));
        ASSERT_TRUE(ZinCreateUndefinedValue());
        ASSERT_TRUE(ZinInitBooleanValues());
    }
    void TearDown() override {
        ZinDrainPendingReleases();
        ZinDestroyBooleanValues();
        ZinDestroyUndefinedValue();
        ZinReleaseInternTable();
        ZinDrainPendingReleases();
        ZinFreeIntegerValuePool();
        ZinFreeFloatValuePool();
        ZinFreeStringValuePool();
        ZinDestroyPendingReleaseList();
        ZinShutdownMemory();
        EXPECT_EQ(mHost.BytesInUse(), 0u);
        EXPECT_EQ(mHost.Mismatches(), 0u);
    }

    QZTest::ZinCountingHost mHost{true};
};

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntime.h"

// A whole runtime as the host starts it: memory, then ZinInitialize with the defaults and a player;
// torn down by ZinShutdown, which must give back every block of both pools.
class ZinRuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
        ASSERT_EQ(ZinInitialize(Parms(), 1), 1);
    }
    // The initialisation record: the defaults unless a fixture sizes its tables itself.
    virtual const ZinInitParmsT* Parms() const { return nullptr; }
    void TearDown() override {
        ZinShutdown();
        EXPECT_EQ(gZinObjectPool->LiveCount(), 0u);
        EXPECT_EQ(gZinMainPool->LiveCount(), 0u);
        ZinShutdownMemory();
        EXPECT_EQ(mHost.BytesInUse(), 0u);
        EXPECT_EQ(mHost.Mismatches(), 0u);
    }

    QZTest::ZinCountingHost mHost{true};
};

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace QZTest {
// The native-endian 32-bit word at `at` of a movie's byte image.
inline uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The references a value reports, as "tag/kind" in order.
inline std::vector<std::string> ReferenceTags(ZinValue* value) {
    static std::vector<std::string>* tags;
    std::vector<std::string> out;
    tags = &out;
    ZinReferenceVisitorScope scope([](ZinValue*, ZinValue**, const char* tag, int kind) {
        tags->push_back(std::string(tag) + "/" + std::to_string(kind));
    });
    value->EnumerateReferences();
    return out;
}

// n random UTF-8 texts from Python's codec with Python's character counts (empty when the tool fails).
inline std::vector<std::pair<std::string, size_t>> Utf8ReferenceTexts(int seed, int n) {
    const CommandResult texts =
        RunCommand({Python(), ToolPath("utf8_reference.py"), "random", std::to_string(seed), std::to_string(n)});
    std::vector<std::pair<std::string, size_t>> out;
    if (texts.mExitCode != 0) return out;
    std::istringstream rows(texts.mOutput);
    std::string hex;
    size_t count = 0;
    while (rows >> hex >> count) {
        std::string text;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        out.emplace_back(text, count);
    }
    return out;
}

// Calls a native with arguments as the interpreter passes them (argument 0 on top); the result
// stays valid until the next drain.
inline ZinValue* ZinCallNative(ZinNativeCallback native, ZinValue* self, std::vector<ZinValue*> arguments) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) gZinExecContext.Push(*it);
    ZinValue* result = native(self, int32_t(arguments.size()));
    result->AddRef();
    gZinExecContext.PopN(int32_t(arguments.size()));
    result->Release();
    return result;
}
}  // namespace QZTest
