// The JSON pull reader under every option, from memory (in place and copied) and from a source
// that gives one byte per read, then the tree over the same text, asked for every member name the
// reader saw.
#include <set>
#include <string>

#include "core/json/JsonReader.h"
#include "core/json/JsonTree.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// Runs one input through the reader twice and then through the tree. The first byte sets the
// options and the rest is the text. ReadAll drains the reader over the buffer, putting member
// names in gNames, then drains the same reader again over a ByteAtATime source. WalkNode and
// WalkArray then call each other down the parsed tree, looking up those names, so gNames must be
// cleared and filled before the walk.
class ByteAtATime final : public QZ::Json::IByteSource {
public:
    explicit ByteAtATime(const std::string& text) : mText(text) {}
    int32_t Read(void* buffer, uint32_t count) override {
        if (count == 0 || mAt >= mText.size()) return 0;
        *static_cast<char*>(buffer) = mText[mAt++];
        return 1;
    }

private:
    // Held by reference, so the text must outlive the source.
    const std::string& mText;
    size_t mAt = 0;
};

void ReadAll(QZ::Json::JsonReader& reader, std::set<std::string>* names) {
    // The cap ends the loop even if the reader never reports an end or an error.
    for (int events = 0; events < 100000; ++events) {
        const uint32_t event = reader.Read();
        // Every accessor is valid after every event, whatever it carries.
        const char* text = reader.GetTokenText();
        const uint32_t length = reader.GetTokenLength();
        size_t sum = size_t(reader.GetInteger()) + size_t(reader.GetBool());
        for (uint32_t i = 0; i < length; ++i) sum += uint8_t(text[i]);
        // The volatile store keeps the compiler from dropping the reads of the token text.
        volatile size_t sink = sum;
        (void)sink;
        (void)reader.GetDouble();
        // Each node is asked for each name, so 64 names bound the cost of the walk.
        if (event == QZ::Json::kEventMemberName && names && names->size() < 64) names->insert(std::string(text, length));
        if (event == QZ::Json::kEventError || event == QZ::Json::kEventEndDocument || event == 0) return;
    }
}

void WalkArray(const JsonTree::Array* array, int depth);

void WalkNode(const JsonTree::Node* node, const std::set<std::string>& names, int depth) {
    // Both walkers count in the same depth, so mixed nesting of nodes and arrays stops past 600
    // before the stack runs out. Null covers a missing node as well as a failed parse.
    if (!node || depth > 600) return;
    (void)node->GetName();
    for (const std::string& name : names) {
        const JsonTree::Value* value = JsonTree::Node::GetValue(node, name.c_str());
        (void)JsonTree::Value::GetBool(value);
        (void)JsonTree::Value::GetInt(value);
        (void)JsonTree::Value::GetInt64(value);
        if (const char* text = JsonTree::Value::GetString(value)) (void)std::strlen(text);
        WalkArray(JsonTree::Node::GetArray(node, name.c_str()), depth + 1);
        (void)JsonTree::Node::GetChild(node, name.c_str());
    }
    for (const JsonTree::Node* child : node->GetChildren()) WalkNode(child, names, depth + 1);
}

// WalkArray takes no name set, so it passes this one on to the nodes it finds.
std::set<std::string> gNames;

void WalkArray(const JsonTree::Array* array, int depth) {
    if (!array || depth > 600) return;
    (void)JsonTree::Array::IsUniform(array);
    const uint32_t count = JsonTree::Array::GetCount(array);
    // Goes one index past the end on purpose: a count of 3 asks for 0 to 3, and an empty array is
    // still asked for 0.
    for (uint32_t i = 0; i <= count && i < 4096; ++i) {
        (void)JsonTree::Array::GetElementKind(array, i);
        (void)JsonTree::Array::GetInt(array, i);
        (void)JsonTree::Array::GetBool(array, i);
        (void)JsonTree::Array::GetFloat(array, i);
        if (const char* text = JsonTree::Array::GetString(array, i)) (void)std::strlen(text);
        WalkNode(JsonTree::Array::GetNode(array, i), gNames, depth + 1);
        WalkArray(JsonTree::Array::GetArray(array, i), depth + 1);
    }
}

}  // namespace

QZ_FUZZ_TARGET(json) {
    QZFuzz::Input input(data, size);
    // One bit per choice: 0x25 turns on kIntegerBase (1) and kComments (4) and passes true as the
    // last argument of SetBuffer (0x20).
    const uint8_t options = input.Byte();
    const std::string text = input.Rest();
    QZ::Json::JsonReader reader;
    if (!reader.Init(nullptr, options & 0x10 ? 1 : 0)) return 0;
    reader.SetOption(QZ::Json::ReaderOption::kIntegerBase, options & 1);
    reader.SetOption(QZ::Json::ReaderOption::kControlAsSpace, options & 2);
    reader.SetOption(QZ::Json::ReaderOption::kComments, options & 4);
    reader.SetOption(QZ::Json::ReaderOption::kNoUtf8Check, options & 8);
    gNames.clear();
    if (reader.SetBuffer(text.data(), uint32_t(text.size()), (options & 0x20) != 0)) ReadAll(reader, &gNames);
    ByteAtATime source(text);
    reader.SetSource(&source);
    ReadAll(reader, nullptr);

    std::string copy = text;  // the tree reads its text in place
    JsonTree::Node* root = JsonTree::Parse(copy.data(), uint32_t(copy.size()));
    WalkNode(root, gNames, 0);
    // Released while copy is still alive, since the nodes may point into it.
    JsonTree::Node::Release(&root);
    return 0;
}
