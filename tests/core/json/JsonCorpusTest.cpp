// Accept/reject corpus: every document is judged by our reader and by Python's json module, and
// the verdicts agree except where this reader differs on purpose (marked kDiffers, with the reason).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/core/json/JsonTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

// How our reader's verdict must relate to Python's, not whether the document is valid: kSame holds
// when both accept or both reject, kDiffers when exactly one accepts, whichever it is. "42"
// differs because Python alone accepts it, "[1.]" because our reader alone does.
enum Verdict { kSame, kDiffers };

struct Document {
    std::string text;
    Verdict verdict;
};

// The groups below are labels for people: a row records agreement, not the expected verdict, so a
// document that both sides wrongly accepted would still pass as kSame. In new rows, mind that a \x
// escape takes in every hex digit after it; split the literal if the next character is a digit or
// a letter from a to f.
std::vector<Document> Corpus() {
    // The nesting row at the end follows kMaxDepth, but the 500-level row is fixed and stays kSame
    // only while the limit admits that depth.
    std::vector<Document> corpus = {
        // Well-formed documents.
        {"{}", kSame},
        {"[]", kSame},
        {" \n\t\r{ } \n", kSame},
        {"{\"a\":1}", kSame},
        {"{\"a\":-1,\"b\":0,\"c\":-0}", kSame},
        {"[1,2,3]", kSame},
        {"[1.5,-0.25,3e2,4E-2,5e+1,6.0e1]", kSame},
        {"[true,false,null]", kSame},
        {"[\"\"]", kSame},
        {"{\"\":\"\"}", kSame},
        {"[[[[[]]]]]", kSame},
        {"{\"a\":{\"b\":{\"c\":[{},[]]}}}", kSame},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", kSame},
        {"[\"\\u0041\\u00e9\\u00E9\\uFFFF\"]", kSame},
        {"[\"\\ud83d\\ude00\"]", kSame},
        {"[\"\\ud800\"]", kSame},
        {"[\"\\udc00\\ud800\"]", kSame},
        {"[\"\\u0000\"]", kSame},
        {"[\"Z\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"]", kSame},
        {"[\"\xF4\x8F\xBF\xBF\"]", kSame},
        {"[\"\xEF\xBF\xBD\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\"]", kSame},
        {"[\"\x7F\"]", kSame},
        {"[\"/* not a comment */\"]", kSame},
        {"{\"a\":1,\"a\":2}", kSame},
        {"[123456789012345678901234567890]", kSame},
        {"[-9223372036854775808]", kSame},
        {"[1e400]", kSame},
        {"[0.5e-2]", kSame},
        {"[0]", kSame},
        {"[-0.0]", kSame},
        {"{\"list\":[{\"id\":1,\"name\":\"x\"},{\"id\":2,\"name\":\"y\"}],\"ok\":true}", kSame},
        {"[ 1 , 2 ]", kSame},
        {"{ \"a\" : [ ] , \"b\" : { } }", kSame},
        {"[\"a\\/b\"]", kSame},
        {"[\"tab\\there\"]", kSame},
        {"[1,\"a\",true,null,[],{}]", kSame},
        {"{\"ServerResponse\":{\"status\":\"ok\",\"stats\":{\"level\":3}}}", kSame},
        {"[\"" + std::string(5000, 'x') + "\"]", kSame},
        {std::string(500, '[') + std::string(500, ']'), kSame},

        // Malformed documents.
        {"{", kSame},
        {"[", kSame},
        {"}", kSame},
        {"]", kSame},
        {"{]", kSame},
        {"[}", kSame},
        {"[1,]", kSame},
        {"{\"a\":1,}", kSame},
        {"[,1]", kSame},
        {"{,}", kSame},
        {"[1 2]", kSame},
        {"{\"a\" 1}", kSame},
        {"{\"a\":}", kSame},
        {"{\"a\"}", kSame},
        {"{1:2}", kSame},
        {"{a:1}", kSame},
        {"{'a':1}", kSame},
        {"['a']", kSame},
        {"[01]", kSame},
        {"[-01]", kSame},
        {"[+1]", kSame},
        {"[.5]", kSame},
        {"[-]", kSame},
        {"[1e]", kSame},
        {"[1e+]", kSame},
        {"[--1]", kSame},
        {"[0x10]", kSame},
        {"[1.5.2]", kSame},
        {"[tru]", kSame},
        {"[True]", kSame},
        {"[nul]", kSame},
        {"[\"a]", kSame},
        {"[\"a\tb\"]", kSame},
        {"[\"a\nb\"]", kSame},
        {"[\"a\x01\"]", kSame},
        {"[\"\\x41\"]", kSame},
        {"[\"\\u12\"]", kSame},
        {"[\"\\u12G4\"]", kSame},
        {"[\"\\U0041\"]", kSame},
        {"[\"\\\"]", kSame},
        {"{} {}", kSame},
        {"{}x", kSame},
        {"[1]]", kSame},
        {"[\x01]", kSame},
        {"[\f]", kSame},
        {"[\xC2\xA0]", kSame},
        {"\xEF\xBB\xBF{}", kSame},
        {"[1/*c*/]", kSame},
        {"[1//c\n]", kSame},
        {"{\"a\":1 \"b\":2}", kSame},
        {"[\"\xC0\xAF\"]", kSame},
        {"[\"\xC1\xBF\"]", kSame},
        {"[\"\xE0\x80\x80\"]", kSame},
        {"[\"\xF0\x80\x80\x80\"]", kSame},
        {"[\"\xED\xA0\x80\"]", kSame},
        {"[\"\xED\xBF\xBF\"]", kSame},
        {"[\"\xF4\x90\x80\x80\"]", kSame},
        {"[\"\xF5\x80\x80\x80\"]", kSame},
        {"[\"\xFF\"]", kSame},
        {"[\"\x80\"]", kSame},
        {"[\"\xC3\"]", kSame},
        {"[\"\xE4\xB8\"]", kSame},
        {"[\"\xF0\x9F\x98\"]", kSame},
        {"[\"\xC3\xA9\xA9\"]", kSame},
        {"[\xC3\xA9]", kSame},
        {"{\"a\xFF\":1}", kSame},
        {"{\"a\":[1,{\"b\":2]}", kSame},

        // Intended differences.
        // The document must be an object or an array.
        {"42", kDiffers},
        {"\"text\"", kDiffers},
        {"true", kDiffers},
        {"null", kDiffers},
        {"-1.5", kDiffers},
        // An empty text reads as an empty document.
        {"", kDiffers},
        {"  \n ", kDiffers},
        // A number may end at its decimal point or go from there to an exponent.
        {"[1.]", kDiffers},
        {"[-2.]", kDiffers},
        {"[1.e5]", kDiffers},
        {"{\"a\":3.}", kDiffers},
        // A leading zero admits no exponent.
        {"[0e1]", kDiffers},
        {"[-0E+2]", kDiffers},
        // Python's own extension: NaN and the infinities as literals.
        {"[NaN]", kDiffers},
        {"[Infinity]", kDiffers},
        {"[-Infinity]", kDiffers},
        // Nesting deeper than the reader's limit.
        {std::string(QZ::Json::kMaxDepth + 1, '[') + std::string(QZ::Json::kMaxDepth + 1, ']'), kDiffers},
    };
    return corpus;
}

}  // namespace

// Python runs once for the whole corpus, and its output lines are then paired with the documents
// by position alone.
TEST(JsonCorpus, VerdictsAgreeWithPython) {
    const std::vector<Document> corpus = Corpus();
    QZTest::TempDir dir;
    // The interpreter and the script come first, so document i ends up at argv[i + 2].
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("json_verdict.py")};
    for (size_t i = 0; i < corpus.size(); ++i) {
        // The index keeps file names distinct, and the order of these arguments sets the order in
        // which verdicts are expected back.
        argv.push_back(dir / ("doc" + std::to_string(i) + ".json"));
        ASSERT_TRUE(QZTest::WriteFileText(argv.back(), corpus[i].text));
    }
    const QZTest::CommandResult result = QZTest::RunCommand(argv);
    // Rejected documents must not make the script exit with an error: a nonzero code ends the test
    // before any verdict is compared.
    ASSERT_EQ(result.mExitCode, 0);
    std::istringstream lines(result.mOutput);
    for (const Document& doc : corpus) {
        std::string python;
        // One line is consumed per document, whatever its verdict; if the output runs short, the
        // test stops here rather than compare against an empty line.
        ASSERT_TRUE(std::getline(lines, python));
        const bool ours = QZTest::ReaderAccepts(doc.text);
        // The match is exact, so any other text on the line counts as a rejection.
        const bool theirs = python == "accept";
        if (doc.verdict == kSame) {
            // A mismatch doesn't end the loop, so one run reports every disagreement. The cut to
            // 80 bytes keeps the 5000-character string out of the message.
            EXPECT_EQ(ours, theirs) << "document: " << doc.text.substr(0, 80);
        } else {
            // This fails once both sides agree, so a change that removes a difference must also
            // turn its row into kSame.
            EXPECT_NE(ours, theirs) << "intended difference no longer holds: " << doc.text.substr(0, 80);
        }
        // The in-memory fast paths and the byte-at-a-time path agree on every event.
        EXPECT_EQ(QZTest::TraceText(doc.text), QZTest::TraceText(doc.text, true)) << doc.text.substr(0, 80);
    }
}
