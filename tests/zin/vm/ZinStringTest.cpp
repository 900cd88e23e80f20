/*
 * Exercises the string type from the bottom up: byte and character ranges, editing, searching,
 * name hashing, UTF-8 coding, size limits and the intern table. Many checks compare buffer
 * pointers, because strings share a counted buffer and an edit must copy it first when someone
 * else holds it. Hashing is compared with a second, independent 16-bit form, and UTF-8 coding with
 * output from a Python script. The random inputs made here use fixed seeds, so a failure repeats.
 * The last test takes down the name tables and must build them again before the fixture tears
 * down.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"

using ZinStringTest = ZinCoreFixture;

namespace {

// Turns bytes into lowercase hexadecimal, two digits per byte, so C3 A9 reads "c3a9". The loop
// variable is unsigned because a negative char shifted right would index before the digit table.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The 16-bit form of the member hash: start 40389, xor then multiply by 403, 0 -> 17767.
uint16_t SixteenBitHash(const std::string& name) {
    uint32_t h = 40389;
    for (char c : name) {
        // Folds ASCII capitals to lowercase first, so names that differ in letter case hash alike.
        const uint32_t b = c >= 'A' && c <= 'Z' ? uint32_t(c + 32) : uint8_t(c);
        // Masking at every step is enough because the low 16 bits of a product depend on the low
        // 16 bits of its factors. 40389 and 403 are the low halves of 0x811C9DC5 and 16777619, the
        // 32-bit FNV constants.
        h = ((h ^ b) * 403) & 0xFFFF;
    }
    return h ? uint16_t(h) : 17767;
}

}  // namespace

TEST_F(ZinStringTest, ByteAndCharacterRanges) {
    const ZinString hello("hello"), accented("\xC3\xA9!"), path("./path");
    enum Op { Substr, SubstrFrom, Chars, FromChar, Left, Right };
    // A negative start in Substr uses up part of the count: -2 with 4 covers -2 to 1 and leaves
    // "he". SubstringChars differs: from -1 it returns the whole text even with a count of 1.
    // Counts that run past the end are cut, and a start at or beyond the end gives an empty text.
    const struct {
        Op op;
        const ZinString* src;
        int a, b;
        const char* expected;
    } cases[] = {
        {Substr, &hello, -2, 4, "he"},       {Substr, &hello, 5, 1, ""},         {Substr, &hello, 1, 3, "ell"},
        {Substr, &hello, 3, 99, "lo"},       {Substr, &hello, 0, 0, ""},         {SubstrFrom, &hello, 2, 0, "llo"},
        {SubstrFrom, &hello, -1, 0, "hello"}, {SubstrFrom, &hello, 5, 0, ""},    {Chars, &accented, 1, 1, "!"},
        {Chars, &accented, 0, 1, "\xC3\xA9"}, {Chars, &accented, -1, 1, "\xC3\xA9!"}, {Chars, &accented, 2, 1, ""},
        {Chars, &accented, 1, 9, "!"},       {FromChar, &accented, 1, 0, "!"},   {FromChar, &accented, -3, 0, "\xC3\xA9!"},
        {FromChar, &accented, 5, 0, ""},     {Left, &hello, 2, 0, "he"},         {Left, &hello, 0, 0, ""},
        {Left, &hello, 9, 0, "hello"},       {Right, &hello, 2, 0, "lo"},        {Right, &hello, -1, 0, ""},
        {Right, &hello, 5, 0, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.op) << " " << c.src->CStr() << " " << c.a << " " << c.b);
        // The target starts with old content, so an operation that returns early without writing
        // its result fails.
        ZinString out("previous");
        switch (c.op) {
        case Substr: ZinString::Substr(out, *c.src, c.a, c.b); break;
        case SubstrFrom: ZinString::SubstrFrom(out, *c.src, c.a); break;
        case Chars: ZinString::SubstringChars(out, *c.src, c.a, c.b); break;
        case FromChar: ZinString::SubstringFromChar(out, *c.src, c.a); break;
        case Left: ZinString::Left(out, *c.src, c.a); break;
        case Right: ZinString::Right(out, *c.src, c.a); break;
        }
        EXPECT_STREQ(out.CStr(), c.expected);
        // An empty result has to be the shared empty buffer, not a fresh buffer of length zero.
        if (!*c.expected) {
            EXPECT_TRUE(out.IsSharedEmpty());
        }
    }
    // Whole-text results share the source's buffer.
    ZinString whole;
    ZinString::Right(whole, hello, 5);
    EXPECT_EQ(whole.Buffer(), hello.Buffer());
}

TEST_F(ZinStringTest, EditingOperations) {
    // A negative start eats into the count: -1 with 3 removes two characters and leaves "cdef".
    // When no count remains, as with 0 or with -5 and 2, these rows end up empty. A count past the
    // end removes just what is there.
    const struct {
        const char* text;
        int start, count;
        const char* expected;
        int length;
    } erases[] = {{"./path", 0, 2, "path", 4}, {"./path", 0, 0, "", 0},   {"abcdef", 2, 2, "abef", 4},
                  {"abcdef", 4, 9, "abcd", 4}, {"abcdef", -1, 3, "cdef", 4}, {"abc", -5, 2, "", 0}};
    for (const auto& e : erases) {
        SCOPED_TRACE(e.text);
        ZinString s(e.text);
        ZinString other(s);  // shared: the erase must copy
        EXPECT_EQ(s.Erase(e.start, e.count), e.length);
        EXPECT_STREQ(s.CStr(), e.expected);
        EXPECT_STREQ(other.CStr(), e.text);
    }

    // Appending nothing to nothing keeps the shared empty buffer; appending to a shared buffer copies.
    ZinString empty;
    empty.AppendCString("");
    EXPECT_TRUE(empty.IsSharedEmpty());
    ZinString a("abc"), b(a);
    a.AppendCString("d");
    EXPECT_STREQ(a.CStr(), "abcd");
    EXPECT_STREQ(b.CStr(), "abc");
    ZinString shared;
    // Appending to an empty string takes over the source's buffer instead of copying the bytes.
    shared.Append(b);
    EXPECT_EQ(shared.Buffer(), b.Buffer());
    // Source and target are one buffer here, so the append must not lose the source bytes when it
    // grows the target.
    a.Append(a);
    EXPECT_STREQ(a.CStr(), "abcdabcd");
    // The count is in bytes and stops the copy after "xy", before the embedded zero.
    a.AppendBytes("xyz\0ignored", 2);
    EXPECT_STREQ(a.CStr(), "abcdabcdxy");
    // The count is in characters: two of them are five bytes, and the exclamation mark stays
    // behind.
    a.AppendChars("\xC3\xA9\xE2\x82\xAC!", 2);
    EXPECT_STREQ(a.CStr(), "abcdabcdxy\xC3\xA9\xE2\x82\xAC");
    // Growth by about an eighth: capacity with its two low bits set, at least the length.
    EXPECT_EQ(a.Buffer()->mCapacity & 3, 3);
    EXPECT_GE(a.Buffer()->mCapacity, a.Length());

    ZinString concat;
    ZinString::Concat(concat, "pre", b);
    EXPECT_STREQ(concat.CStr(), "preabc");
    // With an empty prefix nothing has to be joined, so the result shares b's buffer.
    ZinString::Concat(concat, "", b);
    EXPECT_EQ(concat.Buffer(), b.Buffer());
    ZinString::Concat(concat, "only", ZinString());
    EXPECT_STREQ(concat.CStr(), "only");

    ZinString movie("Menu.SWF");
    EXPECT_EQ(movie.RemoveSuffixNoCase(".swf"), 1);
    EXPECT_STREQ(movie.CStr(), "Menu");
    EXPECT_EQ(movie.RemoveSuffixNoCase(".swf"), 0);

    ZinString copy;
    // Computes the hash first so that it is stored in b's buffer; Copy then has to carry it into
    // the new buffer. Unlike the copy constructor, Copy does not share.
    b.Hash();
    ZinString::Copy(copy, b);
    EXPECT_NE(copy.Buffer(), b.Buffer());
    EXPECT_STREQ(copy.CStr(), "abc");
    EXPECT_EQ(copy.Buffer()->mHash, b.Buffer()->mHash);

    ZinString cp;
    // This code point takes four UTF-8 bytes, the longest form.
    cp.AssignCodePoint(0x1F600);
    EXPECT_EQ(std::string(cp.CStr()), "\xF0\x9F\x98\x80");
    cp.AssignCodePointBytes('z');
    EXPECT_STREQ(cp.CStr(), "z");
}

TEST_F(ZinStringTest, SearchesAndCodes) {
    const ZinString abc("abcabc"), mixed("a\xC3\xA9z");
    // The second number is the highest position where a match may begin: from 3, the "bc" at 4 is
    // out of reach and the one at 1 is found. An empty pattern matches at that position, cut to
    // the length, so 99 gives 6.
    const struct {
        const char* text;
        int from, expected;
    } last[] = {{"bc", 10, 4}, {"bc", 3, 1}, {"bc", 0, -1}, {"bc", -1, -1}, {"", 2, 2}, {"", 99, 6}, {"zz", 9, -1}};
    for (const auto& l : last) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(abc.LastIndexOf(l.text, l.from), l.expected);
    }
    // Indexes count characters, so z is 2 although it is byte 3. The index equal to the length
    // gives 0, and anything beyond it or below zero gives -1.
    const struct {
        int index;
        int32_t code;
    } codes[] = {{0, 'a'}, {1, 0xE9}, {2, 'z'}, {3, 0}, {4, -1}, {-1, -1}};
    for (const auto& c : codes) EXPECT_EQ(mixed.CharCodeAt(c.index), c.code) << c.index;
}

TEST_F(ZinStringTest, NameHashAndComparison) {
    EXPECT_EQ(ZinHashName(""), 0x9DC5);
    EXPECT_EQ(ZinHashName("__proto__"), 27581);
    EXPECT_EQ(ZinHashName("prototype"), 1689);
    EXPECT_EQ(ZinHashName("ABC"), ZinHashName("abc"));
    // Bytes from 0x80 enter sign-extended, which differs from the plain 16-bit form.
    uint32_t h = 0x811C9DC5u;
    // 0xE9 widened as a signed char becomes 0xFFFFFFE9, so the xor also flips the bits of the
    // second byte, which the plain form leaves alone.
    h = (h ^ 0xFFFFFFE9u) * 16777619u;
    // A zero result is replaced by 0x4567, the same value as the 17767 above.
    EXPECT_EQ(ZinHashName("\xE9"), uint16_t(h) ? uint16_t(h) : 0x4567);
    EXPECT_NE(ZinHashName("\xE9"), SixteenBitHash("\xE9"));

    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        // Names are 0 to 23 characters long, drawn from 1 to 127. That leaves out the terminator
        // and also the bytes from 0x80, where the two hash forms differ.
        for (size_t n = rng() % 24; n > 0; --n) name += char(1 + rng() % 127);
        ASSERT_EQ(ZinHashName(name.c_str()), SixteenBitHash(name)) << name;
    }

    // The bracket rows pin the direction of the folding: letters are compared in lowercase, so Z
    // counts as z (122) and sorts after '[' (91). Folded to capitals, it would be 90 and sort
    // before.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } compares[] = {{"onLoad", "ONLOAD", 0}, {"a", "b", -1}, {"[", "a", -1}, {"Z", "[", 1}, {"ab", "a", 1}, {"", "", 0}};
    for (const auto& c : compares) {
        const int r = ZinStrCaseCompare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
    ZinString x("onEnterFrame"), y("ONENTERFRAME"), z("onEnterFram");
    EXPECT_TRUE(ZinString::NamesEqual(x, y));
    EXPECT_FALSE(ZinString::NamesEqual(x, z));
    // Both hashes are computed before the hashed comparison, which is meant for strings whose hash
    // is already stored.
    x.Hash();
    y.Hash();
    EXPECT_TRUE(ZinString::NamesEqualHashed(x, y));
}

TEST_F(ZinStringTest, Utf8AgainstPythonsCodec) {
    // Holds the values on both sides of each change in encoded length, such as 0x7F and 0x80, and
    // both ends of the surrogate range, which is encoded like any other value.
    std::vector<uint32_t> points = {0, 1, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDFFF, 0xFFFF, 0x10000, 0x10FFFF};
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) points.push_back(rng() % 0x110000);
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("utf8_reference.py"), "encode"};
    for (uint32_t p : points) argv.push_back(std::to_string(p));
    const QZTest::CommandResult encoded = QZTest::RunCommand(argv);
    ASSERT_EQ(encoded.mExitCode, 0);
    std::istringstream lines(encoded.mOutput);
    for (uint32_t p : points) {
        std::string expected;
        // The script answers with one line per code point in argument order, so the loop must read
        // a line for every point, including 0, to stay in step.
        ASSERT_TRUE(std::getline(lines, expected));
        char bytes[5] = {};
        const size_t n = ZinUtf8::Encode(p, bytes);
        ASSERT_EQ(Hex(std::string(bytes, n)), expected) << p;
        ASSERT_EQ(n, ZinUtf8::EncodedLength(p));
        // Zero encodes to the terminator byte, so it cannot be read back from a zero-terminated
        // text.
        if (p == 0) continue;
        uint32_t back = 0;
        EXPECT_EQ(ZinUtf8::Decode(bytes, &back), bytes + n);
        EXPECT_EQ(back, p);
    }

    const auto texts = QZTest::Utf8ReferenceTexts(5, 300);
    EXPECT_EQ(texts.size(), 300u);
    for (const auto& [text, count] : texts) {
        EXPECT_EQ(ZinUtf8::CharCount(text.c_str()), count) << Hex(text);
        // Skipping exactly the counted characters reaches the end and still gives a pointer; one
        // more gives null.
        EXPECT_NE(ZinUtf8::SkipChars(text.c_str(), count), nullptr);
        EXPECT_EQ(ZinUtf8::SkipChars(text.c_str(), count + 1), nullptr);
    }
}

TEST_F(ZinStringTest, Utf8NeverReadsPastTheEnd) {
    // Truncated sequences and stray continuation bytes, each in a buffer of exactly its size.
    const std::vector<std::string> cut = {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\x80", "\xBF\xBF", "a\xF4"};
    for (const std::string& s : cut) {
        // The copy holds the bytes and one terminator and nothing else, so a memory checker can
        // notice a read beyond them.
        std::vector<char> exact(s.begin(), s.end());
        exact.push_back(0);
        EXPECT_GE(ZinUtf8::CharCount(exact.data()), 1u);
        uint32_t cp;
        const char* after = ZinUtf8::Decode(exact.data(), &cp);
        // Decoding a cut sequence may stop at the terminator but must not step over it, even when
        // the lead byte promises more bytes.
        EXPECT_LE(after, exact.data() + s.size());
        ZinString z(exact.data());
        // A broken character still has a code; -1 is kept for an index outside the text.
        EXPECT_GE(z.CharCodeAt(0), 0);
    }
    // A stray continuation byte is a character of its own value.
    uint32_t cp;
    ZinUtf8::Decode("\x85", &cp);
    EXPECT_EQ(cp, 0x85u);

    // ReplaceAt writes only a code point of the same byte count.
    char text[] = "\xC3\xA9x\xC3\xA9";
    char* p = ZinUtf8::ReplaceAt(text, 0xC9);  // two bytes over two bytes
    EXPECT_EQ(p, text + 2);
    p = ZinUtf8::ReplaceAt(p, 'X');
    // The bytes stay as they are, but the returned pointer still moves past the two-byte
    // character: 2 + 1 + 2 gives 5.
    p = ZinUtf8::ReplaceAt(p, 'E');  // one byte over two: left alone
    EXPECT_EQ(p, text + 5);
    EXPECT_EQ(std::string(text), "\xC3\x89X\xC3\xA9");
}

TEST_F(ZinStringTest, TextLimits) {
    // A text over 65,535 bytes ends at the last whole character within the limit.
    std::string big;
    while (big.size() < 65540) big += "\xE2\x82\xAC";  // three-byte characters
    ZinString s(big.c_str());
    // 65535 divides by 3 without remainder, so exactly 21845 characters fit and the text reaches
    // the full limit.
    EXPECT_EQ(s.Length(), 65535u - 65535u % 3);
    EXPECT_EQ(ZinUtf8::CharCount(s.CStr()), s.Length() / 3);
    // The two leading bytes shift the character boundary: 2 + 3 * 21844 is 65534, and one more
    // character would pass the limit. Later appends must therefore add nothing.
    ZinString t("ab");
    for (int i = 0; i < 3; ++i) t.AppendCString(big.c_str());
    EXPECT_LE(t.Length(), 65535u);
    EXPECT_GT(t.Length(), 65530u);
    // A byte with both top bits set is a lead byte; ending on one would mean its continuation
    // bytes were cut off.
    EXPECT_NE(t.CStr()[t.Length() - 1] & 0xC0, 0xC0);  // does not end inside a character

    // A buffer shared 65,535 times is copied for the next sharer.
    ZinString original("shared");
    // With the original that makes 65535 holders, the highest count a buffer takes before the next
    // copy gets a buffer of its own.
    std::vector<ZinString> sharers(65534, original);
    EXPECT_EQ(original.Buffer()->mCount, 65535);
    ZinString next(original);
    EXPECT_NE(next.Buffer(), original.Buffer());
    EXPECT_STREQ(next.CStr(), "shared");
    sharers.clear();
    EXPECT_EQ(original.Buffer()->mCount, 1);
}

TEST_F(ZinStringTest, InternTableAndWellKnownNames) {
    ZinStringValue* first = ZinInternString("gotoAndPlay");
    ZinStringValue* second = ZinInternString("gotoAndPlay");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Interning the same text twice adds a root each time and leaves the ordinary reference count
    // at 1, so each call needs its own Unintern.
    EXPECT_EQ(first->RootCount(), 2u);
    EXPECT_EQ(first->RefCount(), 1u);
    EXPECT_EQ(first->mString.Buffer()->mHash, ZinHashName("gotoAndPlay"));
    // Case-sensitive: another value.
    ZinStringValue* other = ZinInternString("GOTOANDPLAY");
    EXPECT_NE(other, first);
    ZinDrainPendingReleases();
    // The roots keep the value alive through a drain, although no script refers to it.
    EXPECT_TRUE(first->IsLiveType(kZinTypeString));
    first->Unintern();
    EXPECT_EQ(first->RootCount(), 1u);
    // Taken before the last root goes, so the rise by one after the drain shows that the value
    // went back to the pool.
    const size_t pooled = ZinPooledValueCount(kZinTypeString);
    first->Unintern();
    ZinDrainPendingReleases();
    EXPECT_EQ(ZinPooledValueCount(kZinTypeString), pooled + 1);
    EXPECT_NE(ZinInternString("gotoAndPlay"), nullptr);  // made again

    // 63 makes the count permanent.
    ZinStringValue* hot = ZinInternString("hot");
    // 81 calls in total, yet the count stops at 63, and from there Unintern no longer lowers it.
    for (int i = 0; i < 80; ++i) ZinInternString("hot");
    EXPECT_EQ(hot->RootCount(), 63u);
    hot->Unintern();
    EXPECT_EQ(hot->RootCount(), 63u);

    // The slot lookup and the name lookup are inverse steps. The slot numbers below are pinned, so
    // inserting a name earlier in the list would fail here.
    EXPECT_STREQ(ZinWellKnownName(ZinWellKnownSlot("__proto__")).CStr(), "__proto__");
    EXPECT_EQ(ZinWellKnownSlot("__proto__"), 0);
    EXPECT_EQ(ZinWellKnownSlot("prototype"), 71);
    EXPECT_EQ(ZinWellKnownSlot("type"), 142);
    EXPECT_EQ(ZinWellKnownName(71).Hash(), 1689);
    EXPECT_EQ(ZinWellKnownName(71).Buffer()->mCapacity, 1);

    ZinReleaseInternTable();
    EXPECT_EQ(ZinInternTableSize(), 0u);
    // Releasing the table clears the well-known names too; they must not be used again until the
    // tables are rebuilt below.
    for (int i = 0; i < kZinWellKnownNameCount; ++i) EXPECT_TRUE(ZinWellKnownName(i).IsSharedEmpty()) << i;
    ASSERT_EQ(ZinInitNameTables(1024), 1);  // the fixture's tear-down releases it again
}
