/*
 * Tests two helpers: one looks for a name in a space-separated extension string, the other fills a
 * table of entry points for the extensions that string names. The loader runs against a fake
 * lookup that records each request.
 */
#include "graphics/GLPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QZ::Graphics;

TEST(GLPlatform, ExtensionsMatchWholeWordsOnly) {
    struct Case {
        const char* extensions;
        const char* name;
        bool found;
    };
    // "GL_OES_a_ext GL_OES_a" needs the search to go on after a partial hit. The empty name is
    // refused although it is a substring of every string.
    const Case cases[] = {
        {"GL_OES_a GL_OES_b", "GL_OES_a", true},
        {"GL_OES_a GL_OES_b", "GL_OES_b", true},
        {"  GL_OES_a   GL_OES_b ", "GL_OES_b", true},
        {"GL_OES_ab", "GL_OES_a", false},       // a longer name that starts with it
        {"GL_XGL_OES_a", "GL_OES_a", false},    // a longer name that ends with it
        {"GL_OES_a_ext GL_OES_a", "GL_OES_a", true},
        {"gl_oes_a", "GL_OES_a", false},
        {"", "GL_OES_a", false},
        {nullptr, "GL_OES_a", false},
        {"GL_OES_a", "", false},
        {"GL_OES_a", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasGLExtension(c.extensions, c.name), c.found)
            << (c.extensions ? c.extensions : "(null)") << " / " << (c.name ? c.name : "(null)");
    }
}

namespace {

// Shared by the fake lookup and the test, which clears it before each load so that it holds the
// requests of one call.
std::vector<std::string> gLookedUp;

void FakeEntry() {}

// Answers every name with an entry, so a null in the table can only come from the loader.
GLProc FakeLookUp(const char* name) {
    gLookedUp.push_back(name);
    return FakeEntry;
}

}  // namespace

TEST(GLPlatform, OnlyNamedExtensionsGetEntryPoints) {
    const GLExtensionFunction functions[] = {
        {"glOne", "GL_OES_one"},
        {"glTwo", "GL_OES_two"},
        {"glOneMore", "GL_OES_one"},
        {"glThree", "GL_OES_three"},
    };
    // Starts non-null, so the null expected at index 1 proves the loader writes unnamed entries
    // too.
    GLProc table[4] = {FakeEntry, FakeEntry, FakeEntry, FakeEntry};
    gLookedUp.clear();
    LoadGLExtensionFunctions(functions, 4, "GL_OES_three GL_OES_one", FakeLookUp, table);
    // Requests follow the function list, not the extension string, which names GL_OES_three first.
    EXPECT_EQ(gLookedUp, (std::vector<std::string>{"glOne", "glOneMore", "glThree"}));
    EXPECT_EQ(table[0], FakeEntry);
    EXPECT_EQ(table[1], nullptr);
    EXPECT_EQ(table[2], FakeEntry);
    EXPECT_EQ(table[3], FakeEntry);

    gLookedUp.clear();
    LoadGLExtensionFunctions(functions, 4, nullptr, FakeLookUp, table);
    EXPECT_TRUE(gLookedUp.empty());
    for (GLProc entry : table) EXPECT_EQ(entry, nullptr);
}
