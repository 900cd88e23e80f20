/*
 * Checks the '@' escape formatter and the lookup that turns GL enum values into names. The first
 * test pins the text that escapes produce, through a helper that also compares the returned length
 * with the text. The second repeats one long call over a range of buffer sizes. The last runs a
 * script that lists values and names, and compares the lookup with that list in both directions.
 */
#include "graphics/GLDebugFormat.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace QZ::Graphics;

namespace {

// Arguments are taken by value, so arrays reach GLDebugFormat as pointers. The expansion must stay
// under 1024 characters: a longer one is cut while the call still returns its full length, and the
// check against strlen fails.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[1024];
    const int32_t length = GLDebugFormat(buffer, sizeof buffer, format, args...);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
    return buffer;
}

TEST(GLDebugFormat, PartExamples) {
    const float colour[4] = {0, 0, 0, 1};
    const float two[2] = {0, 1};
    const uint8_t mask[4] = {1, 1, 1, 0};
    const int numbers[3] = {-1, 2, 3};
    EXPECT_EQ(Format("GL_CULL_FACE: @en\n", 0x405), "GL_CULL_FACE: GL_BACK\n");
    // A value with no name is written as a cast with at least four hex digits, so 0x12 below
    // becomes 0x0012.
    EXPECT_EQ(Format("GL_CULL_FACE: @en\n", 0x8006), "GL_CULL_FACE: (GLenum)0x8006\n");
    EXPECT_EQ(Format("@en", 0x12), "(GLenum)0x0012");
    EXPECT_EQ(Format("@4cf", colour), "{0f, 0f, 0f, 1f}");
    EXPECT_EQ(Format("@2cf", two), "{0f, 1f}");
    EXPECT_EQ(Format("@4bo", mask), "{GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE}");
    EXPECT_EQ(Format("@en @en", 0, 1), "GL_ZERO GL_ONE");
    // The argument is 16.16 fixed point: 98304 / 65536 = 1.5.
    EXPECT_EQ(Format("@fx", 98304), "FIXED(1.5)=98304");
    EXPECT_EQ(Format("@cf @fl", 1.0, 0.5), "1f 0.5f");
    EXPECT_EQ(Format("@ef", 3553.0), "GL_TEXTURE_2D");
    // The low byte alone decides: 0x100 has a zero low byte and is false, 2 is nonzero and is
    // true.
    EXPECT_EQ(Format("@bo @bo", 0x100, 2), "GL_FALSE GL_TRUE");
    // Each code narrows its argument first: 0x1FF keeps 0xFF and prints 255 unsigned, while 0xFF
    // read as a signed byte is -1.
    EXPECT_EQ(Format("@by @ub @sh @us", 0xFF, 0x1FF, 0xFFFF, 0x1FFFF), "-1 255 -1 65535");
    EXPECT_EQ(Format("@in @li @si @ui", -5, 6, 7, 0xFFFFFFFFu), "-5 6 7 4294967295");
    EXPECT_EQ(Format("@sz!", "text"), "text!");
    EXPECT_EQ(Format("@3in", numbers), "{-1, 2, 3}");
    EXPECT_EQ(Format("@0in", numbers), "{}");
    // A '*' count writes the address itself in hex instead of the elements, so 0x1234 must not be
    // dereferenced.
    EXPECT_EQ(Format("@*in", reinterpret_cast<const void*>(0x1234)), "1234");
    EXPECT_EQ(Format("@pt", reinterpret_cast<const void*>(0xABC)), "abc");

    // Clear masks.
    EXPECT_EQ(Format("@bi", 0x4100), "GL_DEPTH_BUFFER_BIT|GL_COLOR_BUFFER_BIT");
    EXPECT_EQ(Format("@bi", 0), QZTest::Joined({std::string(32, '0'), "b"}));
    // Known bits come off first; 0x4101 without 0x4100 leaves 1, written as 32 binary digits.
    EXPECT_EQ(Format("@bi", 0x4101), QZTest::Joined({"GL_DEPTH_BUFFER_BIT|GL_COLOR_BUFFER_BIT|", std::string(31, '0'), "1b"}));
    EXPECT_EQ(Format("@bi", 0x400), "GL_STENCIL_BUFFER_BIT");

    // Unknown codes are copied and take no argument; so is a string code with a count.
    EXPECT_EQ(Format("@zz @en", 0x405), "@zz GL_BACK");
    EXPECT_EQ(Format("@12qq @en", 0x405), "@12qq GL_BACK");
    EXPECT_EQ(Format("@3sz @en", 0x405), "@3sz GL_BACK");
    // Escapes cut short end the text.
    EXPECT_EQ(Format("value: @"), "value: ");
    EXPECT_EQ(Format("value: @e"), "value: ");
    EXPECT_EQ(Format("value: @4"), "value: ");
    EXPECT_EQ(Format("value: @4c"), "value: ");
}

TEST(GLDebugFormat, CapacityIsNeverPassed) {
    const float many[16] = {1.5f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char* format = "GL_MODELVIEW_MATRIX: @16cf and @en @bi @fx\n";
    const std::string full = Format(format, many, 0x1702, 0x4500, -65536);
    EXPECT_EQ(full, "GL_MODELVIEW_MATRIX: {1.5f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f, 14f, 15f, 16f} "
                    "and GL_TEXTURE GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT|GL_COLOR_BUFFER_BIT FIXED(-1)=-65536\n");
    EXPECT_EQ(GLDebugFormat(nullptr, 0, format, many, 0x1702, 0x4500, -65536), int32_t(full.size()));
    EXPECT_EQ(GLDebugFormat(nullptr, 50, format, many, 0x1702, 0x4500, -65536), int32_t(full.size()));
    // Runs to two past the length, which covers cut text, the exact fit at size + 1 and one spare
    // byte.
    for (size_t capacity = 0; capacity <= full.size() + 2; ++capacity) {
        char buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GLDebugFormat(buffer, capacity, format, many, 0x1702, 0x4500, -65536), int32_t(full.size()));
        // Nothing at or past the capacity may be written; at capacity 0 that includes the
        // terminator.
        for (size_t i = capacity; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << capacity;
        if (capacity == 0) continue;
        // One byte goes to the terminator: capacity 10 keeps 9 characters and puts the zero at
        // index 9.
        const size_t kept = std::min(capacity - 1, full.size());
        ASSERT_EQ(buffer[kept], '\0') << capacity;
        ASSERT_EQ(std::string(buffer, kept), full.substr(0, kept)) << capacity;
    }
    // A count far beyond any scratch buffer goes straight to the output.
    std::vector<int> large(5000, 7);
    std::string text(40000, '#');
    const int32_t length = GLDebugFormat(text.data(), text.size(), "@5000in", large.data());
    // Two braces, 5000 digits and 4999 two-character separators make 15000, which fits in the
    // 40000 bytes.
    EXPECT_EQ(length, 2 + 5000 + 4999 * 2);
    EXPECT_EQ(text.substr(0, 6), "{7, 7,");
}

TEST(GLEnumNames, TableMatchesTheHeaders) {
    const auto listed = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("gles_tables.py"), "values"});
    ASSERT_EQ(listed.mExitCode, 0);
    std::istringstream lines(listed.mOutput);
    std::string value, name;
    uint32_t expected[0x8FFF] = {};
    std::vector<std::string> names(0x8FFF);
    int count = 0;
    while (lines >> value >> name) {
        const uint32_t v = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        // Stops before a value could index past the arrays, whose last slot is 0x8FFE.
        ASSERT_LT(v, 0x8FFFu);
        expected[v] = 1;
        names[v] = name;
        ++count;
    }
    EXPECT_EQ(count, 350);
    for (uint32_t v = 0; v < 0x8FFF; ++v) {
        const char* ours = GetGLEnumName(v);
        if (expected[v]) {
            ASSERT_NE(ours, nullptr) << std::hex << v;
            EXPECT_EQ(names[v], ours);
        } else {
            // A value the script does not list must have no name, so a stray entry in the table
            // fails here.
            ASSERT_EQ(ours, nullptr) << std::hex << v << " " << ours;
        }
    }
    struct Row {
        uint32_t value;
        const char* name;
    };
    const Row rows[] = {{0, "GL_ZERO"}, {1, "GL_ONE"}, {2, "GL_LINE_LOOP"}, {0x84C0, "GL_TEXTURE0"},
                        {0x84DF, "GL_TEXTURE31"}, {0x4007, "GL_LIGHT7"}, {0x3005, "GL_CLIP_PLANE5"},
                        {0x8513, "GL_TEXTURE_CUBE_MAP"}, {0x8B9F, "GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES"}};
    for (const Row& row : rows) EXPECT_STREQ(GetGLEnumName(row.value), row.name);
    EXPECT_EQ(GetGLEnumName(0x8006), nullptr);  // GL_FUNC_ADD is ES 2.0's only
    EXPECT_EQ(GetGLEnumName(0x8FFF), nullptr);
    EXPECT_EQ(GetGLEnumName(0xFFFFFFFFu), nullptr);
}

}  // namespace
