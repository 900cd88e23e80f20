// Damaged documents: the reader's in-memory path (with its runs and shortcuts) and its byte-at-a-time
// path report the same events, at the same positions, with the same values; the tree builds
// something from each without faults.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/JsonTree.h"
#include "tests/core/json/JsonTestUtil.h"

TEST(JsonDifferential, DamagedDocumentsReadAlikeOnBothPaths) {
    const std::vector<std::string> seeds = {
        "{\"ServerResponse\":{\"status\":\"ok\",\"n\":-12,\"f\":1.5e3,\"t\":true,\"x\":null,"
        "\"list\":[1,2.,3e-1,{\"a\":[]},\"s\\u00e9\\ud83d\\ude00\\n\"],\"e\":{}}}",
        "[ \"Z\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\" , 0 , -0.0 , false , [ [ ] ] ,\n { \"k\" : \"v\" } ]",
        "{\n  \"a\" : 1 ,\n  \"b\" : [ true , false , null ] ,\n  \"c\" : \"\\\"q\\\\\" \n}",
        "/* c */ {\"a\":1/* x */,\"b\":tru/**/,\"c\":[2/**/]}",
    };
    const std::string fragments[] = {"\"", "\\", "/", "*", "{", "}", "[", "]", ":", ",", " ", "\n", "\t",
                                  "0", "7", "-", "+", ".", "e", "E", "t", "f", "n", "u", "\\u", "\x01",
                                  "\x80", "\xC3", "\xED\xA0\x80", "\xF0\x9F", "true", "null"};
    std::mt19937 random(20121212);
    for (int round = 0; round < 600; ++round) {
        std::string text = seeds[round % seeds.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text.insert(at, fragments[random() % std::size(fragments)]); break;
            case 1: text.erase(at, 1 + random() % 3); break;
            case 2: text[at] = fragments[random() % std::size(fragments)][0]; break;
            default: text.resize(at); break;
            }
        }
        for (bool comments : {false, true}) {
            const auto fast = QZTest::TraceText(text, false, comments);
            const auto slow = QZTest::TraceText(text, true, comments);
            ASSERT_TRUE(QZTest::SameTrace(fast, slow)) << "text: " << text;
        }
        JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
        ASSERT_NE(root, nullptr);
        JsonTree::Node::Release(&root);
    }
}
