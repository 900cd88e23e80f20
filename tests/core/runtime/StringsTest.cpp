/*
 * Pins down the exact results of the 8-bit and 16-bit string functions, including the cases where
 * the buffer is too small. Destinations are often filled with 'x' first, so a unit that still
 * holds 'x' proves the function stopped writing where it should. Searches are checked by pointer
 * offset into the source, and comparisons often by their exact difference, which also shows
 * whether letters were folded.
 */
#include "core/runtime/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QZ::StdC;

namespace {

TEST(Strings, CopiesRespectCapacityAndReturnTheSourceLength) {
    char b[8];
    std::memset(b, 'x', sizeof b);
    // The result is the full source length whatever was copied, so a result not below the capacity
    // tells the caller the text was cut: 5 against a capacity of 4 leaves "hel".
    EXPECT_EQ(Strlcpy(b, "hello", 0), 5u);
    EXPECT_EQ(b[0], 'x');  // capacity 0 writes nothing
    EXPECT_EQ(Strlcpy(b, "hello", 1), 5u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 'x');
    EXPECT_EQ(Strlcpy(b, "hello", 4), 5u);
    EXPECT_STREQ(b, "hel");
    EXPECT_EQ(Strlcpy(b, "hello", 8), 5u);
    EXPECT_STREQ(b, "hello");

    char16_t w[6];
    std::fill(std::begin(w), std::end(w), u'x');
    EXPECT_EQ(Strlcpy16(w, u"abcdef", 0), 6u);
    EXPECT_EQ(w[0], u'x');
    EXPECT_EQ(Strlcpy16(w, u"abcdef", 1), 6u);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], u'x');
    EXPECT_EQ(Strlcpy16(w, u"abcdef", 6), 6u);
    EXPECT_EQ(std::u16string(w), u"abcde");

    char n[8];
    std::memset(n, 'x', sizeof n);
    Strncpy(n, "ab", 5);
    // The count is filled up with zeros, here three after "ab", and the sixth unit stays
    // untouched. The strings are built with explicit lengths so that the zeros take part in the
    // comparison.
    EXPECT_EQ(std::string(n, 6), std::string("ab\0\0\0x", 6));
    std::memset(n, 'x', sizeof n);
    Strncpy(n, "abcdef", 3);
    EXPECT_EQ(std::string(n, 4), "abcx");  // no terminator
    char16_t n16[6];
    std::fill(std::begin(n16), std::end(n16), u'x');
    Strncpy16(n16, u"ab", 4);
    EXPECT_EQ(std::u16string(n16, 5), std::u16string(u"ab\0\0x", 5));

    char c[16] = "abc";
    EXPECT_EQ(Strcat(c, "def"), c);
    EXPECT_STREQ(c, "abcdef");
    EXPECT_EQ(Strcpy(c, "xy"), c);
    EXPECT_STREQ(c, "xy");
    char16_t c16[4];
    EXPECT_EQ(std::u16string(Strcpy16(c16, u"xyz")), u"xyz");
}

TEST(Strings, Strlcat16AppendsWhatFitsAndAlwaysTerminates) {
    struct Case {
        const char16_t* start;
        const char16_t* add;
        size_t capacity;
        size_t expectedResult;
        const char16_t* expectedText;
    } cases[] = {
        {u"ab", u"cd", 8, 4, u"abcd"},
        {u"ab", u"cd", 5, 4, u"abcd"},   // exactly fits with the terminator
        {u"ab", u"cd", 4, 4, u"abc"},    // cut, terminator at capacity - 1
        {u"ab", u"cdef", 3, 6, u"ab"},   // no room for any of the source
        {u"", u"cdef", 1, 4, u""},
    };
    for (const auto& k : cases) {
        char16_t b[8];
        std::fill(std::begin(b), std::end(b), u'x');
        Strcpy16(b, k.start);
        // The result is the length the joined text would need, not the length stored: at capacity
        // 3, "ab" and "cdef" give 2 + 4 = 6 although nothing is appended.
        EXPECT_EQ(Strlcat16(b, k.add, k.capacity), k.expectedResult);
        EXPECT_EQ(std::u16string(b), k.expectedText);
    }
    // Capacity 0 leaves the destination untouched and counts it as empty; a destination with no
    // terminator inside the capacity is not read or written beyond it.
    char16_t b[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(Strlcat16(b, u"xy", 0), 2u);
    // No terminator lies within the first 3 units, so the destination counts as 3 long and the
    // result is 3 + 2 = 5. The array has no terminator at all, so an unbounded scan would run off
    // its end.
    EXPECT_EQ(Strlcat16(b, u"xy", 3), 5u);
    EXPECT_EQ(std::u16string(b, 4), u"abcd");
}

TEST(Strings, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(Stricmp("ABC", "abc"), 0);
    EXPECT_NE(Stricmp("\xC3\x89", "\xC3\xA9"), 0);  // É and é stay different
    EXPECT_GT(Stricmp("abd", "ABC"), 0);
    // The shorter string's terminator takes part in the comparison, giving 0 - 'b'.
    EXPECT_EQ(Stricmp("a", "ab"), -'b');
    EXPECT_EQ(Stricmp16(u"HeLLo", u"hello"), 0);
    // Folding would make this 0; the raw difference of -32 shows that both units were compared as
    // they stand.
    EXPECT_EQ(Stricmp16(u"\u00C9", u"\u00E9"), 0xC9 - 0xE9);
    EXPECT_EQ(Stricmp16(u"\u0410", u"\u0430"), 0x410 - 0x430);  // Cyrillic is not folded
    EXPECT_EQ(Strnicmp("ABCx", "abcy", 3), 0);
    EXPECT_LT(Strnicmp("ABCx", "abcy", 4), 0);
    EXPECT_EQ(Strnicmp("a", "b", 0), 0);
    // Equal strings end the comparison at their terminator, well before the count of 10.
    EXPECT_EQ(Strnicmp("ab", "AB", 10), 0);

    char s[] = "MiXeD \xC3\x89T\xC3\x89";
    EXPECT_STREQ(Strlwr(s), "mixed \xC3\x89t\xC3\x89");
    char16_t w[] = u"ÀBÇ\u0410Z";
    EXPECT_EQ(std::u16string(Strlwr16(w)), u"ÀbÇ\u0410z");
}

TEST(Strings, CompareTakesBytesAsUnsigned) {
    EXPECT_EQ(Strcmp("abc", "abc"), 0);
    // 255 - 97 = 158. With signed bytes 0xFF would be -1, and the order would be reversed.
    EXPECT_EQ(Strcmp("\xFF", "a"), 0xFF - 'a');
    EXPECT_EQ(Strcmp("ab", "abc"), -'c');
    EXPECT_EQ(Strlen(""), 0u);
    EXPECT_EQ(Strlen("abcdefghi"), 9u);
    EXPECT_EQ(Strlen16(u"abcdefghi"), 9u);
}

TEST(Strings, SearchFindsFirstOccurrences) {
    const char* s = "Hello World hello";
    EXPECT_EQ(Strchr(s, 'o'), s + 4);
    // Searching for 0 finds the terminator, which sits at index 17, the length of the text.
    EXPECT_EQ(Strchr(s, 0), s + 17);
    EXPECT_EQ(Strchr(s, 'z'), nullptr);
    // The exact search passes over "Hello" at index 0 because of its capital and finds the
    // lower-case word at 12.
    EXPECT_EQ(Strstr(s, "hello"), s + 12);
    EXPECT_EQ(Strstr(s, ""), s);
    EXPECT_EQ(Stristr(s, "WORLD"), s + 6);
    EXPECT_EQ(Stristr(s, "O w"), s + 4);
    EXPECT_EQ(Stristr(s, "worlds"), nullptr);
    EXPECT_EQ(Stristr(s, ""), s);
    const char16_t* w = u"Grüße GRÜSSE";
    EXPECT_EQ(Strchr16(w, u'ü'), w + 2);
    EXPECT_EQ(Strchr16(w, 0), w + 12);
    EXPECT_EQ(Strchr16(w, u'z'), nullptr);
    EXPECT_EQ(Stristr16(w, u"grü"), w);
    EXPECT_EQ(Stristr16(w, u"SSE"), w + 9);
    // At index 0 the first two letters match when folded but ü does not equal Ü, so the search
    // goes on to the second word.
    EXPECT_EQ(Stristr16(w, u"grÜ"), w + 6);  // Ü and ü stay different
    EXPECT_EQ(Stristr16(w, u"gx"), nullptr);
}

TEST(Strings, StrtokSkipsEmptyFieldsAndKeepsItsStateInTheContext) {
    char a[] = ",,a,,b,";
    char b[] = "x;y";
    char* ca = nullptr;
    char* cb = nullptr;
    EXPECT_STREQ(Strtok(a, ",", &ca), "a");
    EXPECT_STREQ(Strtok(b, ";", &cb), "x");  // a second tokeniser does not disturb the first
    EXPECT_STREQ(Strtok(nullptr, ",", &ca), "b");
    // Only the trailing comma is left, so there is no further token; the context becomes null, and
    // later calls keep returning null.
    EXPECT_EQ(Strtok(nullptr, ",", &ca), nullptr);
    EXPECT_EQ(ca, nullptr);
    EXPECT_EQ(Strtok(nullptr, ",", &ca), nullptr);
    EXPECT_STREQ(Strtok(nullptr, ";", &cb), "y");
    // "y" runs to the end of its string, so the context is already null after the call that
    // returns it.
    EXPECT_EQ(cb, nullptr);

    // Delimiters that share a mask bit ('!' and 'A' are 33 and 65) are told apart by the list.
    char c[] = "xAy!z";
    char* cc = nullptr;
    EXPECT_STREQ(Strtok(c, "!", &cc), "xAy");
    EXPECT_STREQ(Strtok(nullptr, "!", &cc), "z");
    char d[] = "  ";
    char* cd = nullptr;
    // Text made up only of delimiters holds no token, so even the first call returns null.
    EXPECT_EQ(Strtok(d, " ", &cd), nullptr);
}

TEST(Strings, StrdupCopiesIntoAnArrayBlock) {
    EXPECT_EQ(Strdup(nullptr), nullptr);
    char* copy = Strdup("copy me");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "copy me");
    // The caller owns the copy and must free it with delete[], not free or plain delete.
    delete[] copy;
}

TEST(Strings, ReadToken16ConsumesTheDelimiterAndCutsTheOutput) {
    const char16_t* text = u"alpha,beta";
    const char16_t* cursor = text;
    char16_t out[8];
    // The cursor is both the start and the place where the next position is stored, so repeated
    // calls walk the text. The count must shrink with it: 10 units at first, then 4 once "alpha,"
    // has been consumed.
    ASSERT_TRUE(ReadToken16(cursor, 10, u',', out, 8, &cursor));
    EXPECT_EQ(std::u16string(out), u"alpha");
    EXPECT_EQ(cursor, text + 6);  // past the comma
    ASSERT_TRUE(ReadToken16(cursor, 4, u',', out, 3, &cursor));
    EXPECT_EQ(std::u16string(out), u"be");  // capacity 3 keeps two, the token is still read whole
    EXPECT_EQ(cursor, text + 10);
    // The cursor now stands on the terminator, so the call fails and empties the output instead of
    // leaving the previous token in it.
    EXPECT_FALSE(ReadToken16(cursor, 4, u',', out, 8, &cursor));
    EXPECT_EQ(out[0], 0);

    EXPECT_FALSE(ReadToken16(nullptr, 4, u',', out, 8, nullptr));
    EXPECT_FALSE(ReadToken16(text, 0, u',', out, 8, nullptr));
    // The output is optional: with no buffer and capacity 0 the call still reports that a token
    // was found.
    EXPECT_TRUE(ReadToken16(text, 3, u',', nullptr, 0, nullptr));
    EXPECT_TRUE(ReadToken16(text, 3, u',', out, 8, nullptr));
    EXPECT_EQ(std::u16string(out), u"alp");  // the count ends the token
}

}  // namespace
