/*
 * Checks how server answers in JSON are judged and read: which shapes count as errors, how values
 * of one kind turn into another, and what happens at the limits of integers and text fields. Each
 * test parses a literal into a tree, hands its root to the parser and compares what was written to
 * local variables or a record. The tree is released when its wrapper leaves scope, so the results
 * are compared while it is still alive.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "game/EquipmentRecord.h"
#include "game/ResponseParser.h"

namespace {

// Owns the parsed root for one scope. Copying is deleted because two owners would release the same
// root twice.
class Tree {
public:
    explicit Tree(const char* text) { JsonTree::Parse(&mpRoot, text, uint32_t(strlen(text))); }
    ~Tree() { JsonTree::Node::Release(&mpRoot); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    const JsonTree::Node* Root() const { return mpRoot; }

private:
    JsonTree::Node* mpRoot = nullptr;
};

TEST(ResponseParserTest, CheckErrorFollowsTheEnvelope) {
    struct Case {
        const char* json;
        bool error;
        int32_t status;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {R"({"ServerResponse":{"status":0}})", false, 0, nullptr},
        {R"({"ServerResponse":{}})", true, 0, nullptr},
        {R"({"ServerResponse":{"status":"510","message":"busy"}})", true, 510, "busy"},
        {R"({"ServerResponse":{"status":401.9}})", true, 401, nullptr},
        {R"({"ServerResponse":{"status":4294967297,"message":"m"}})", true, 1, "m"},
        {R"({"ServerResponse":{"status":0},"com.qzmobile.tempest.util.TempestPluginException":{}})", true, 0, nullptr},
        {R"({"com.qzmobile.tempest.util.TempestPluginException":{"tempestErrorCode":7}})", true, 0, nullptr},
        {R"({"com.qzmobile.tempest.util.TempestPluginJSONException":{"status":503,"message":"down"}})", true, 503, "down"},
        {R"({"com.qzmobile.tempest.util.TempestPluginJSONException":{}})", true, 0, nullptr},
        {R"({"com.qzmobile.tempest.util.TempestPluginJSONException":{"status":0}})", false, 0, nullptr},
        {R"({"status":700,"message":"maintenance"})", true, 700, "maintenance"},
        {R"({"status":0,"error code":5,"type":"bad"})", true, 5, "bad"},
        {R"({"error code":5,"type":"bad"})", true, 5, "bad"},
        {R"({"error code":0})", false, 0, nullptr},
        {R"({"other":1})", false, 0, nullptr},
        {R"({"ServerResponse":{"status":800,"message":7}})", true, 800, nullptr},
    };
    // The table fixes how numbers are taken: "510" as text gives 510, 401.9 loses its fraction,
    // and 4294967297 (2^32 + 1) keeps its low 32 bits and gives 1. A plugin exception is an error
    // even beside a ServerResponse with status 0.
    for (const Case& c : cases) {
        Tree tree(c.json);
        // A new status for each case, so that an expected 0 or null cannot be left over from the
        // case before.
        ResponseStatus status;
        EXPECT_EQ(ResponseParser::CheckError(tree.Root(), &status), c.error) << c.json;
        EXPECT_EQ(status.mStatus, c.status) << c.json;
        if (c.message) {
            EXPECT_STREQ(status.mpMessage, c.message) << c.json;
        } else {
            EXPECT_EQ(status.mpMessage, nullptr) << c.json;
        }
    }
    ResponseStatus status;
    EXPECT_TRUE(ResponseParser::CheckError(nullptr, &status));
    EXPECT_EQ(status.mStatus, 0);
}

TEST(ResponseParserTest, ReadersFollowTheConventions) {
    Tree tree(R"({"t":true,"f":false,"s":"12abc","n":-7,"x":2.9,"big":9223372036854775807,
                  "small":-9223372036854775808,"huge":1e300,"long":"99999999999999999999","wide":4294967301,
                  "text":"h\u00e9llo world","obj":{"k":1},"arr":[1,"two",{"k":3},2.5,true,[4]],"nul":null})");
    ResponseParser::Reader reader(tree.Root());
    // Starts at 99 so that the 0 read from true is seen to be written.
    int32_t number = 99;
    bool flag = false;
    EXPECT_TRUE(reader.Int("t", number));
    EXPECT_EQ(number, 0);  // true read as a number
    EXPECT_TRUE(reader.Truth("t", flag));
    EXPECT_TRUE(flag);
    // Flag and Truth differ on the same value: JSON true gives false through Flag, in line with
    // Int reading it as 0, but true through Truth.
    EXPECT_TRUE(reader.Flag("t", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(reader.Truth("s", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(reader.Truth("n", flag));
    EXPECT_FALSE(flag);
    reader.Int("s", number);
    EXPECT_EQ(number, 12);
    reader.Int("x", number);
    EXPECT_EQ(number, 2);
    // 4294967301 is 2^32 + 5.
    reader.Int("wide", number);
    EXPECT_EQ(number, 5);  // the low 32 bits
    int16_t narrow = 0;
    reader.Int("wide", narrow);
    EXPECT_EQ(narrow, 5);
    int8_t tiny = 0;
    reader.Int("n", tiny);
    EXPECT_EQ(tiny, -7);
    int64_t wide = 0;
    reader.Int64("big", wide);
    EXPECT_EQ(wide, INT64_MAX);
    reader.Int64("small", wide);
    EXPECT_EQ(wide, INT64_MIN);
    // Extremes and other kinds never trap.
    static constexpr JsonTree::Key kKeys[] = {"big", "small", "huge", "long", "obj", "arr", "text"};
    // No value is checked in this loop: it is enough that each conversion returns and that Ok
    // still holds further down.
    for (const JsonTree::Key& key : kKeys) {
        reader.Int(key, number);
        reader.Int32(key, number);
        reader.Int64(key, wide);
        reader.Flag(key, flag);
    }
    reader.Int32("wide", number);
    char text[8];
    // The é takes two bytes, so "héllo " is 7 bytes and the terminator fills the eighth.
    reader.Text("text", text);
    EXPECT_STREQ(text, "h\xC3\xA9llo ");
    reader.Text("n", text);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(reader.Ok());

    number = 42;
    EXPECT_FALSE(reader.Int("absent", number));
    EXPECT_EQ(number, 42);  // optional: unchanged
    EXPECT_FALSE(reader.Int("nul", number));  // null is absent
    EXPECT_TRUE(reader.Ok());
    // The third argument makes the key required: its absence now clears Ok, which the optional
    // reads above left set.
    reader.Int("absent", number, true);
    EXPECT_FALSE(reader.Ok());

    // The reader is a temporary, gone after this line, while the array is used below: the pointer
    // has to rest on the tree.
    const JsonTree::Array* array = ResponseParser::Reader(tree.Root()).Array("arr");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(ResponseParser::Objects(array).size(), 1u);
    // 2.5 is cut to 2; the text, the object, true and the nested array are left out rather than
    // read as 0.
    EXPECT_EQ(ResponseParser::Integers(array), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(ResponseParser::Objects(nullptr).empty());
    ResponseParser::Reader missing(nullptr);
    EXPECT_EQ(missing.Child("x", true), nullptr);
    EXPECT_FALSE(missing.Ok());
}

TEST(ResponseParserTest, ServerArithmeticSaturates) {
    EXPECT_EQ(ResponseParser::SecondsToMs(90), 90000);
    EXPECT_EQ(ResponseParser::SecondsToMs(3000000), INT32_MAX);
    EXPECT_EQ(ResponseParser::SecondsToMs(-3000000), INT32_MIN);
    // The product would overflow even 64 bits, so the limit has to be applied without relying on a
    // plain 64-bit multiplication.
    EXPECT_EQ(ResponseParser::SecondsToMs(INT64_MAX), INT32_MAX);
    EXPECT_EQ(ResponseParser::Multiply(INT64_MIN, 3), INT32_MIN);
    EXPECT_EQ(ResponseParser::Multiply(-5, 3), -15);
}

// An equipment name fills its whole field: 63 bytes and the terminator; longer is cut there.
TEST(ResponseParserTest, EquipmentNamesFillTheirField) {
    // 47 fits with room to spare, 63 fits exactly, and 70 loses its last 7 characters.
    for (const size_t length : {47u, 63u, 70u}) {
        const std::string name(length, 'n');
        const std::string json = R"({"id":1,"rsw":1,"us":1,"nm":")" + name +
                                 R"(","pic":"p","pv":1,"ico":"i","iver":1,"type":"t","tyid":3,"lty":{"lvid":1,"nm":"B"}})";
        const Tree tree(json.c_str());
        EquipmentRecord item;
        ASSERT_TRUE(ResponseParser::ReadEquipment(tree.Root(), &item)) << length;
        EXPECT_EQ(std::string(item.GetName()), name.substr(0, 63)) << length;
    }
}

}  // namespace
