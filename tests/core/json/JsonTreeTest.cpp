#include "core/json/JsonTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/runtime/NameHash.h"

using namespace JsonTree;

namespace {

// Owns a parsed tree for the length of a test.
struct Tree {
    explicit Tree(const std::string& text) { Parse(&mpRoot, text.data(), uint32_t(text.size())); }
    ~Tree() { Node::Release(&mpRoot); }
    Node* mpRoot = nullptr;
};

}  // namespace

TEST(JsonTree, EmptyAndUnparsableTextsGiveAnEmptyRoot) {
    for (const char* text : {"", "   ", "42", "x{\"a\":1}", "\"ServerResponse\"", "<html>"}) {
        Tree tree(text);
        ASSERT_NE(tree.mpRoot, nullptr) << text;
        EXPECT_EQ(Node::GetChild(tree.mpRoot, "ServerResponse"), nullptr);
        EXPECT_EQ(Node::GetValue(tree.mpRoot, "a"), nullptr);
        EXPECT_TRUE(tree.mpRoot->GetChildren().empty());
        EXPECT_STREQ(tree.mpRoot->GetName(), "");
    }
    Node* root = Parse("{}", 2);
    Node::Release(&root);
    EXPECT_EQ(root, nullptr);
    Node::Release(&root);  // a null root is fine
}

// Parses follow one another on a thread with the builder's lists kept in between: each tree has
// its own names (the earlier tree is gone), also after a parse large enough to free the lists, and
// after one the scanner gave up for the reader.
TEST(JsonTree, SuccessiveParsesKeepTheirOwnNames) {
    std::string large = "{\"list\":{";
    for (int i = 0; i < 40000; ++i) large += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    large += "},\"tail\":[1,2,3]}";
    const std::string texts[] = {"{\"alpha\":1,\"beta\":{\"gamma\":\"x\"}}", large,
                                 "{\"alpha\":2,\"beta\":{\"gamma\":\"y\"}}", "{\"alpha\":3,\"beta\":{\"gamma\":\"z\"",
                                 "{\"alpha\":4,\"beta\":{\"gamma\":\"w\"}}"};
    const int alphas[] = {1, 0, 2, 3, 4};
    const char* gammas[] = {"x", nullptr, "y", "z", "w"};
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(texts); ++i) {
            Node* root = Parse(texts[i].data(), uint32_t(texts[i].size()));
            if (gammas[i]) {
                EXPECT_EQ(Value::GetInt(Node::GetValue(root, "alpha")), alphas[i]) << i;
                EXPECT_STREQ(Value::GetString(Node::GetValue(Node::GetChild(root, "beta"), "gamma")), gammas[i]) << i;
            } else {
                // Every name found by its hash, well beyond the builder's caches of names.
                const Node* list = Node::GetChild(root, "list");
                for (int k = 0; k < 40000; ++k) {
                    ASSERT_EQ(Value::GetInt(Node::GetValue(list, ("k" + std::to_string(k)).c_str())), k);
                }
                EXPECT_EQ(Array::GetCount(Node::GetArray(root, "tail")), 3u);
            }
            Node::Release(&root);
        }
    }
}

TEST(JsonTree, ValuesAndTheirConversions) {
    Tree tree(R"({"ServerResponse":{"status":"ok","f":1.5,"g":-2.7,"s":"42","t":true,"no":false,
                  "big":8589934593,"neg":-1,"z":null,"str":"abc","huge":1e30,"long":"99999999999",
                  "e":"\u00e9\ud83d\ude00"}})");
    const Node* response = Node::GetChild(tree.mpRoot, "ServerResponse");
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response->GetName(), "ServerResponse");
    auto value = [&](const char* name) { return Node::GetValue(response, name, 0); };

    EXPECT_STREQ(Value::GetString(value("status")), "ok");
    EXPECT_EQ(value("status")->GetKind(), kValueString);
    EXPECT_EQ(Value::GetInt(value("f")), 1);
    EXPECT_EQ(Value::GetInt64(value("f")), 1);
    EXPECT_EQ(Value::GetInt(value("g")), -2);
    EXPECT_EQ(Value::GetInt(value("s")), 42);
    EXPECT_TRUE(Value::GetBool(value("s")));
    EXPECT_TRUE(Value::HasString(value("s")));
    EXPECT_TRUE(Value::GetBool(value("t")));
    EXPECT_EQ(Value::GetInt(value("t")), 0);
    EXPECT_EQ(Value::GetString(value("t")), nullptr);
    EXPECT_FALSE(Value::GetBool(value("no")));
    EXPECT_FALSE(Value::GetBool(value("f")));
    EXPECT_EQ(Value::GetInt64(value("big")), 8589934593);
    EXPECT_EQ(Value::GetInt(value("big")), 1);  // low 32 bits
    EXPECT_EQ(Value::GetInt64(value("neg")), -1);
    EXPECT_EQ(value("z"), nullptr);  // nulls are absent
    EXPECT_EQ(Value::GetInt(value("str")), 0);
    EXPECT_EQ(Value::GetInt(value("huge")), INT32_MAX);  // saturates
    EXPECT_EQ(Value::GetInt64(value("huge")), INT64_MAX);
    EXPECT_EQ(Value::GetInt64(value("long")), INT32_MAX);  // atol of a 32-bit long
    EXPECT_STREQ(Value::GetString(value("e")), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(value("missing"), nullptr);

    // Getters and lookups take null and give nothing.
    EXPECT_EQ(Value::GetInt(nullptr), 0);
    EXPECT_EQ(Value::GetString(nullptr), nullptr);
    EXPECT_EQ(Node::GetValue(Node::GetChild(response, "nothing"), "x"), nullptr);
    EXPECT_TRUE(Array::GetElements(Node::GetArray(response, "nothing")).empty());
}

TEST(JsonTree, PathsChildrenAndArrays) {
    Tree tree(R"({"a":{"b":{"c":{"v":3},"list":[1,2]}},"a":{"b":{"v":4}},
                  "objs":[{"x":1},{"x":2,"y":"s"}],
                  "mixed":[5,"s",true,1.25,[7],{},null],
                  "ints":[8589934593,-3],"empty":[]})");
    const Node* root = tree.mpRoot;
    const Node* b = Node::GetChild(root, "a/b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetName(), "b");
    // Of two member objects with one name the first is found; both are kept in order.
    EXPECT_EQ(Node::GetChild(root, "a/b/c"), Node::GetChild(b, "c"));
    EXPECT_EQ(Value::GetInt(Node::GetValue(Node::GetChild(root, "a/b/c"), "v")), 3);
    EXPECT_EQ(root->GetChildren().size(), 2u);
    EXPECT_EQ(Node::GetValue(root, "a/b"), nullptr);  // values take plain names
    EXPECT_EQ(Node::GetChild(root, "a/x"), nullptr);
    EXPECT_EQ(Node::GetChild(root, "a/b/c/v"), nullptr);

    const auto list = Array::GetElements(Node::GetArray(root, "a/b/list"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ElementInt(list[1]), 2);
    EXPECT_EQ(Node::GetArray(root, "x/list"), nullptr);

    const Array* objs = Node::GetArray(root, "objs");
    ASSERT_NE(objs, nullptr);
    EXPECT_EQ(objs->GetKind(), kArrayObject);
    const auto nodes = Array::GetElements(objs);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(ElementNode(nodes[0])->GetName(), "");
    EXPECT_EQ(Value::GetInt(Node::GetValue(ElementNode(nodes[1]), "x")), 2);
    EXPECT_STREQ(Value::GetString(Node::GetValue(ElementNode(nodes[1]), "y")), "s");

    // Mixed kinds: each element is kept as what it is; the array's kind is that of the last.
    const Array* mixed = Node::GetArray(root, "mixed");
    const auto items = Array::GetElements(mixed);
    ASSERT_EQ(items.size(), 6u);  // the null adds nothing
    EXPECT_EQ(ElementInt(items[0]), 5);
    EXPECT_STREQ(ElementString(items[1]), "s");
    EXPECT_TRUE(ElementBool(items[2]));
    EXPECT_FLOAT_EQ(ElementFloat(items[3]), 1.25f);
    EXPECT_EQ(ElementInt(Array::GetElements(ElementArray(items[4]))[0]), 7);
    EXPECT_EQ(mixed->GetKind(), kArrayObject);

    // An integer element keeps only its low 32 bits.
    const auto ints = Array::GetElements(Node::GetArray(root, "ints"));
    EXPECT_EQ(ElementInt(ints[0]), 1);
    EXPECT_EQ(ElementInt(ints[1]), -3);
    EXPECT_TRUE(Array::GetElements(Node::GetArray(root, "empty")).empty());
    EXPECT_EQ(Node::GetArray(root, "empty")->GetKind(), kArrayInteger);
}

TEST(JsonTree, DuplicateNamesAndHashCollisions) {
    // These two names share one FNV-1 hash; they stay two members.
    static_assert(QZ::NameHash("vYNhGCdF") == QZ::NameHash("hNICiMwL"));
    std::string many;
    for (int i = 0; i < 40; ++i) many += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    for (const std::string& extra : {std::string(), many}) {  // a small map and an indexed one
        Tree tree(R"({"vYNhGCdF":1,"hNICiMwL":2,"d":1,"d":2,"arr":[1],"arr":[2,3],"d":"last")" + extra +
                  R"(,"vYNhGCdF":[9],"hNICiMwL":[8]})");
        const Node* root = tree.mpRoot;
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, "vYNhGCdF")), 1);
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, "hNICiMwL")), 2);
        EXPECT_STREQ(Value::GetString(Node::GetValue(root, "d")), "last");  // the later wins
        // Keys hashed by the compiler find what the names find.
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("vYNhGCdF"))), 1);
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("hNICiMwL"))), 2);
        EXPECT_EQ(Value::GetText(Node::GetValue(root, Key("d"))), "last");
        EXPECT_EQ(Node::GetValue(root, Key("vYNhGCd")), nullptr);
        EXPECT_EQ(Node::GetValue(root, Key::Of(nullptr)), nullptr);
        EXPECT_EQ(Node::GetValue(nullptr, Key("d")), nullptr);
        // Read from the place after the last found, in document order and out of it: the later of
        // two names still wins.
        uint32_t next = 0;
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("vYNhGCdF"), next)), 1);
        EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("hNICiMwL"), next)), 2);
        EXPECT_EQ(Value::GetText(Node::GetValue(root, Key("d"), next)), "last");
        EXPECT_EQ(Value::GetText(Node::GetValue(root, Key("d"), next)), "last");
        if (!extra.empty()) {
            EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("m0"), next)), 0);
            EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("m2"), next)), 2);
            EXPECT_EQ(Value::GetInt(Node::GetValue(root, Key("m1"), next)), 1);
        }
        EXPECT_EQ(Node::GetValue(root, Key("vYNhGCd"), next), nullptr);
        EXPECT_EQ(Array::GetElements(Node::GetArray(root, "arr")).size(), 2u);
        EXPECT_EQ(ElementInt(Array::GetElements(Node::GetArray(root, "vYNhGCdF"))[0]), 9);
        EXPECT_EQ(ElementInt(Array::GetElements(Node::GetArray(root, "hNICiMwL"))[0]), 8);
        if (!extra.empty()) {
            for (int i = 0; i < 40; ++i) {
                const std::string name = "m" + std::to_string(i);
                EXPECT_EQ(Value::GetInt(Node::GetValue(root, name.c_str())), i);
            }
        }
        EXPECT_EQ(Node::GetValue(root, "vYNhGCd"), nullptr);
    }
    // Names longer than 63 bytes are kept whole.
    const std::string longName(100, 'n');
    Tree tree("{\"" + longName + "\":{\"" + longName + "x\":5}}");
    const Node* child = Node::GetChild(tree.mpRoot, longName.c_str());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Value::GetInt(Node::GetValue(child, (longName + "x").c_str())), 5);
}

// One name read in small objects and in indexed ones (of values and of arrays) is one copy in the
// tree, hashed only when an index needs it: every object finds its own members by name and by
// key, before and after the indexed one, whether the scanner or the reader (after a cut) built it.
TEST(JsonTree, NamesSharedBySmallAndIndexedObjects) {
    std::string big;
    for (int i = 0; i < 12; ++i) {
        big += (i ? ",\"v" : "\"v") + std::to_string(i) + "\":" + std::to_string(i) + ",\"a" + std::to_string(i) +
               "\":[" + std::to_string(i) + "]";
    }
    const std::string whole = R"({"before":{"v1":10,"a1":[10]},"big":{)" + big +
                              R"(},"after":{"v2":20,"a2":[20]},"list":[{"v3":30,"a3":[30]},{"v3":31,"a3":[31]}]})";
    for (const std::string& text : {whole, whole.substr(0, whole.size() - 1)}) {
        Tree tree(text);
        const Node* root = tree.mpRoot;
        const Node* indexed = Node::GetChild(root, "big");
        for (int i = 0; i < 12; ++i) {
            const std::string v = "v" + std::to_string(i), a = "a" + std::to_string(i);
            EXPECT_EQ(Value::GetInt(Node::GetValue(indexed, v.c_str())), i) << v;
            EXPECT_EQ(Value::GetInt(Node::GetValue(indexed, Key::Of(v))), i) << v;
            EXPECT_EQ(Array::GetInt(Node::GetArray(indexed, a.c_str()), 0), i) << a;
        }
        EXPECT_EQ(Node::GetValue(indexed, "v12"), nullptr);
        EXPECT_EQ(Node::GetArray(indexed, "v1"), nullptr);
        const struct {
            const char* path;
            const char* value;
            const char* array;
            int expected;
        } smalls[] = {{"before", "v1", "a1", 10}, {"after", "v2", "a2", 20}};
        for (const auto& small : smalls) {
            const Node* node = Node::GetChild(root, small.path);
            EXPECT_EQ(Value::GetInt(Node::GetValue(node, small.value)), small.expected) << small.path;
            EXPECT_EQ(Value::GetInt(Node::GetValue(node, Key::Of(small.value))), small.expected) << small.path;
            EXPECT_EQ(Array::GetInt(Node::GetArray(node, small.array), 0), small.expected) << small.path;
            EXPECT_EQ(Node::GetValue(node, "v0"), nullptr) << small.path;
            EXPECT_EQ(Node::GetArray(node, "a0"), nullptr) << small.path;
        }
        const Array* list = Node::GetArray(root, "list");
        ASSERT_EQ(Array::GetCount(list), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Value::GetInt(Node::GetValue(Array::GetNode(list, i), Key("v3"))), int(30 + i));
            EXPECT_EQ(Array::GetInt(Node::GetArray(Array::GetNode(list, i), "a3"), 0), int(30 + i));
        }
    }
}

TEST(JsonTree, TextsKnowTheirLengthUpToTheFirstNul) {
    // In place, unescaped, with an escaped NUL, and as read again by the reader after an error.
    for (const char* tail : {"}", ",]"}) {
        Tree tree(std::string(R"({"a":"plain","b":"t\u00e9\n","c":"x\u0000y","d":7,"e":"",)") +
                  R"("list":["plain","t\u00e9\n","x\u0000y",7,""])" + tail);
        const Node* root = tree.mpRoot;
        const Array* list = Node::GetArray(root, "list");
        const std::string_view expected[] = {"plain", "t\xC3\xA9\n", "x", {}, ""};
        const char* keys[] = {"a", "b", "c", "d", "e"};
        for (uint32_t i = 0; i < 5; ++i) {
            const Value* value = Node::GetValue(root, keys[i]);
            EXPECT_EQ(Value::GetText(value), expected[i]) << keys[i] << tail;
            EXPECT_EQ(Array::GetText(list, i), expected[i]) << i << tail;
            if (expected[i].data()) {
                EXPECT_EQ(Value::GetText(value).size(), std::strlen(Value::GetString(value)));
                EXPECT_EQ(Array::GetText(list, i).size(), std::strlen(Array::GetString(list, i)));
            } else {
                EXPECT_EQ(Value::GetText(value).data(), nullptr);
                EXPECT_EQ(Array::GetText(list, i).data(), nullptr);
            }
        }
        EXPECT_EQ(Array::GetText(list, 5).data(), nullptr);
        EXPECT_EQ(Value::GetText(nullptr).data(), nullptr);
    }
}

// The blocks of a released tree serve the next trees, also when the tree was made on another thread
// and when two trees are alive at once.
TEST(JsonTree, LargeTreesOneAfterAnotherAndAcrossThreads) {
    std::string text = "{\"list\":[";
    for (int i = 0; i < 20000; ++i) text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
    text += "]}";
    auto check = [](const Node* root) {
        const Array* list = Node::GetArray(root, "list");
        ASSERT_EQ(Array::GetCount(list), 20000u);
        for (uint32_t i = 0; i < 20000; i += 997) {
            EXPECT_EQ(Value::GetInt(Node::GetValue(Array::GetNode(list, i), Key("id"))), int32_t(i));
            EXPECT_EQ(Value::GetText(Node::GetValue(Array::GetNode(list, i), Key("name"))), "n" + std::to_string(i));
        }
    };
    Node* fromWorker = nullptr;
    std::thread([&] { fromWorker = Parse(text.data(), uint32_t(text.size())); }).join();
    for (int round = 0; round < 3; ++round) {
        Node* root = Parse(text.data(), uint32_t(text.size()));
        check(root);
        if (fromWorker) check(fromWorker);
        Node::Release(&fromWorker);  // its blocks go to this thread's spares
        Node::Release(&root);
    }
    std::thread([&] {
        Node* root = Parse(text.data(), uint32_t(text.size()));
        check(root);
        Node::Release(&root);
    }).join();
}

TEST(JsonTree, PartialTreesAfterErrors) {
    {
        // Cut off: everything before the cut stays; the unfinished scalar is lost.
        Tree tree(R"({"ServerResponse":{"status":"ok","list":[1,2,{"a":1},3)");
        const Node* response = Node::GetChild(tree.mpRoot, "ServerResponse");
        ASSERT_NE(response, nullptr);
        EXPECT_STREQ(Value::GetString(Node::GetValue(response, "status")), "ok");
        EXPECT_EQ(Array::GetElements(Node::GetArray(response, "list")).size(), 3u);
    }
    {
        // A syntax error ends the object being filled (its unfinished value is lost); the parent
        // goes on with the events that follow, up to the next closing brace.
        Tree tree(R"({"a":{"b":1 x,"c":2},"d":3})");
        const Node* a = Node::GetChild(tree.mpRoot, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Node::GetValue(a, "b"), nullptr);
        EXPECT_EQ(Node::GetValue(a, "c"), nullptr);
        EXPECT_EQ(Value::GetInt(Node::GetValue(tree.mpRoot, "c")), 2);
        EXPECT_EQ(Node::GetValue(tree.mpRoot, "d"), nullptr);
    }
    {
        // A bad character in a string: the members before it stay.
        Tree tree("{\"ok\":1,\"bad\":\"\xC0\xAF\",\"after\":2}");
        EXPECT_EQ(Value::GetInt(Node::GetValue(tree.mpRoot, "ok")), 1);
        EXPECT_EQ(Node::GetValue(tree.mpRoot, "after"), nullptr);
    }
    {
        // Hostile nesting ends at the reader's limit without exhausting the stack.
        Tree tree(std::string(100000, '[') + "{\"a\":1}" + std::string(100000, ']'));
        EXPECT_NE(Node::GetArray(tree.mpRoot, ""), nullptr);
    }
}

TEST(JsonTree, TopLevelArrayIsKeptUnderTheEmptyName) {
    Tree tree(R"([{"id":7},{"id":8}])");
    const auto items = Array::GetElements(Node::GetArray(tree.mpRoot, ""));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Value::GetInt(Node::GetValue(ElementNode(items[1]), "id")), 8);
}

namespace {

// One element of each kind, as written and as read back.
struct KindSample {
    ArrayKind mKind;
    const char* mText;
};
constexpr KindSample kKindSamples[] = {
    {kArrayInteger, "1"}, {kArrayBool, "true"},  {kArrayFloat, "2.5"},
    {kArrayString, "\"s\""}, {kArrayArray, "[3]"}, {kArrayObject, "{\"a\":4}"},
};

// Every checked getter on element `index` of a sample of `kind`: only its own kind (and the other
// number kind) reads anything.
void ExpectOnlyKindReads(const Array* array, uint32_t index, ArrayKind kind) {
    EXPECT_EQ(Array::GetElementKind(array, index), uint32_t(kind));
    const Node* node = Array::GetNode(array, index);
    EXPECT_EQ(node != nullptr, kind == kArrayObject);
    if (node) {
        EXPECT_EQ(Value::GetInt(Node::GetValue(node, "a")), 4);
    }
    const Array* nested = Array::GetArray(array, index);
    EXPECT_EQ(nested != nullptr, kind == kArrayArray);
    if (nested) {
        EXPECT_EQ(Array::GetInt(nested, 0), 3);
    }
    EXPECT_STREQ(Array::GetString(array, index), kind == kArrayString ? "s" : nullptr);
    EXPECT_EQ(Array::GetBool(array, index), kind == kArrayBool);
    EXPECT_EQ(Array::GetInt(array, index), kind == kArrayInteger ? 1 : kind == kArrayFloat ? 2 : 0);
    EXPECT_EQ(Array::GetFloat(array, index), kind == kArrayInteger ? 1.0f : kind == kArrayFloat ? 2.5f : 0.0f);
}

}  // namespace

TEST(JsonTree, MixedArraysRecordEachElementsKind) {
    for (const KindSample& first : kKindSamples) {
        for (const KindSample& second : kKindSamples) {
            const std::string array = std::string("[") + first.mText + "," + second.mText + "]";
            // Well-formed, and cut off after the array (which the reader then builds).
            for (const std::string& text : {"{\"x\":" + array + "}", "{\"x\":" + array + ",\"cut\":"}) {
                SCOPED_TRACE(text);
                Tree tree(text);
                const Array* x = Node::GetArray(tree.mpRoot, "x");
                ASSERT_EQ(Array::GetCount(x), 2u);
                EXPECT_EQ(x->GetKind(), uint32_t(second.mKind));  // the last element's
                EXPECT_EQ(Array::IsUniform(x), first.mKind == second.mKind);
                ExpectOnlyKindReads(x, 0, first.mKind);
                ExpectOnlyKindReads(x, 1, second.mKind);
                // Past the end nothing reads.
                EXPECT_EQ(Array::GetElementKind(x, 2), uint32_t(kArrayNoElement));
                EXPECT_EQ(Array::GetNode(x, 2), nullptr);
                EXPECT_EQ(Array::GetInt(x, UINT32_MAX), 0);
            }
        }
    }
    // A null array (a missing member) reads as empty.
    EXPECT_EQ(Array::GetCount(nullptr), 0u);
    EXPECT_TRUE(Array::IsUniform(nullptr));
    EXPECT_EQ(Array::GetElementKind(nullptr, 0), uint32_t(kArrayNoElement));
    EXPECT_EQ(Array::GetNode(nullptr, 0), nullptr);
    EXPECT_EQ(Array::GetArray(nullptr, 0), nullptr);
    EXPECT_EQ(Array::GetString(nullptr, 0), nullptr);
    EXPECT_FALSE(Array::GetBool(nullptr, 0));
    EXPECT_EQ(Array::GetFloat(nullptr, 0), 0.0f);
}

TEST(JsonTree, ObjectsExpectedWhereAnAnswerSendsOtherKinds) {
    // Integers that look like addresses, or any other kind, give null nodes instead of a pointer.
    Tree tree(R"({"players":[140737488355328,{"id":7},"x",[{"id":8}],null,{"id":9},false],"one":[1],
                  "empty":[],"scalar":3})");
    const Array* players = Node::GetArray(tree.mpRoot, "players");
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < Array::GetCount(players); ++i) {
        if (const Node* player = Array::GetNode(players, i)) ids.push_back(Value::GetInt(Node::GetValue(player, "id")));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 9}));
    EXPECT_FALSE(Array::IsUniform(players));
    EXPECT_EQ(Array::GetNode(Node::GetArray(tree.mpRoot, "one"), 0), nullptr);
    EXPECT_EQ(Array::GetNode(Node::GetArray(tree.mpRoot, "empty"), 0), nullptr);
    EXPECT_EQ(Array::GetNode(Node::GetArray(tree.mpRoot, "scalar"), 0), nullptr);
}

TEST(JsonTree, ArraysNestedInArrays) {
    Tree tree(R"({"grid":[[1,[true,"x",[2.5]]],[{"a":4}],[],[[[[5]]]]]})");
    const Array* grid = Node::GetArray(tree.mpRoot, "grid");
    ASSERT_EQ(Array::GetCount(grid), 4u);
    EXPECT_TRUE(Array::IsUniform(grid));
    EXPECT_EQ(grid->GetKind(), kArrayArray);

    const Array* row = Array::GetArray(grid, 0);
    EXPECT_STREQ(row->GetName(), "");
    EXPECT_EQ(Array::GetInt(row, 0), 1);
    const Array* inner = Array::GetArray(row, 1);
    ASSERT_EQ(Array::GetCount(inner), 3u);
    EXPECT_TRUE(Array::GetBool(inner, 0));
    EXPECT_STREQ(Array::GetString(inner, 1), "x");
    EXPECT_EQ(Array::GetFloat(Array::GetArray(inner, 2), 0), 2.5f);
    EXPECT_EQ(inner->GetKind(), kArrayArray);
    EXPECT_FALSE(Array::IsUniform(inner));

    EXPECT_EQ(Value::GetInt(Node::GetValue(Array::GetNode(Array::GetArray(grid, 1), 0), "a")), 4);
    EXPECT_EQ(Array::GetCount(Array::GetArray(grid, 2)), 0u);
    EXPECT_EQ(Array::GetArray(grid, 2)->GetKind(), kArrayInteger);  // empty
    const Array* deep = Array::GetArray(grid, 3);
    for (int level = 0; level < 3; ++level) deep = Array::GetArray(deep, 0);
    EXPECT_EQ(Array::GetInt(deep, 0), 5);
    EXPECT_EQ(Array::GetArray(deep, 0), nullptr);  // the integer is not taken for an array
}
