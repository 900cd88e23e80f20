/*
 * Decides whether a server answer is an error and reads typed members out of its JSON objects. An
 * answer goes through CheckError first; a parser then wraps an object in a Reader and pulls
 * members into its own fields. A Reader's reads share one lookup position and one success flag,
 * which a missing required member clears and no read sets again, so a parser can read a whole
 * object and ask Ok once at the end. Array helpers and saturating arithmetic complete the set.
 */
#include "game/ResponseParser.h"

#include <limits>

#include "game/GameText.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;
using JsonTree::Value;

int32_t Clamp32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// One step of the check on an object carrying "status" and a message member: decided (true) with
// the answer in `error`, or undecided (false) for a zero status.
bool CheckStatus(const Node* node, const char* messageKey, bool absentIsError, ResponseStatus* status, bool* error) {
    const Value* value = Node::GetValue(node, "status");
    if (!value) {
        // An envelope object without a status counts as an error, while a bare root without one is
        // left for the later checks.
        if (!absentIsError) return false;
        *error = true;
        return true;
    }
    // The zero test sees just the low 32 bits, so 4294967296 counts as status 0 and stays
    // undecided.
    status->mStatus = int32_t(uint32_t(uint64_t(Value::GetInt64(value))));
    if (status->mStatus == 0) return false;
    status->mpMessage = Value::GetString(Node::GetValue(node, messageKey));
    *error = true;
    return true;
}

}  // namespace

// The checks run from the most specific envelope to the plain root, and the first that decides
// wins; a zero status falls through to the next. A null root is an error that leaves the status as
// the caller passed it.
bool CheckError(const JsonTree::Node* root, ResponseStatus* status) {
    ResponseStatus ignored;
    if (!status) status = &ignored;
    if (!root) return true;
    bool error = false;
    if (const Node* response = Node::GetChild(root, "ServerResponse")) {
        if (CheckStatus(response, "message", true, status, &error)) return error;
    }
    if (const Node* exception = Node::GetChild(root, kJsonExceptionKey)) {
        if (CheckStatus(exception, "message", true, status, &error)) return error;
    }
    // The presence of this key is enough, so an error can come back with status 0 and no message:
    // callers must go by the return value.
    if (Node::GetChild(root, kPluginExceptionKey)) {
        status->mStatus = 0;
        status->mpMessage = nullptr;
        return true;
    }
    if (CheckStatus(root, "message", false, status, &error)) return error;
    if (const Value* code = Node::GetValue(root, "error code")) {
        status->mStatus = int32_t(uint32_t(uint64_t(Value::GetInt64(code))));
        if (status->mStatus != 0) {
            status->mpMessage = Value::GetString(Node::GetValue(root, "type"));
            return true;
        }
    }
    return false;
}

const JsonTree::Value* Reader::Find(JsonTree::Key key, bool required) {
    const Value* value = Node::GetValue(mpNode, key, mNext);
    if (!value && required) mbOk = false;
    return value;
}

bool Reader::Int(JsonTree::Key key, int32_t& field, bool required) {
    const Value* value = Find(key, required);
    // Going through unsigned keeps the low bits: 4294967297 is stored as 1, not clamped.
    if (value) field = int32_t(uint32_t(uint64_t(Value::GetInt64(value))));
    return value != nullptr;
}

bool Reader::Int(JsonTree::Key key, int16_t& field, bool required) {
    const Value* value = Find(key, required);
    // 70000 is stored as 4464 (70000 - 65536).
    if (value) field = int16_t(uint16_t(uint64_t(Value::GetInt64(value))));
    return value != nullptr;
}

bool Reader::Int(JsonTree::Key key, int8_t& field, bool required) {
    const Value* value = Find(key, required);
    // 200 is stored as -56.
    if (value) field = int8_t(uint8_t(uint64_t(Value::GetInt64(value))));
    return value != nullptr;
}

bool Reader::Int64(JsonTree::Key key, int64_t& field, bool required) {
    const Value* value = Find(key, required);
    if (value) field = Value::GetInt64(value);
    return value != nullptr;
}

bool Reader::Int32(JsonTree::Key key, int32_t& field, bool required) {
    const Value* value = Find(key, required);
    if (value) field = Value::GetInt(value);
    return value != nullptr;
}

bool Reader::Flag(JsonTree::Key key, bool& field, bool required) {
    const Value* value = Find(key, required);
    if (value) field = Value::GetInt64(value) != 0;
    return value != nullptr;
}

bool Reader::Truth(JsonTree::Key key, bool& field, bool required) {
    const Value* value = Find(key, required);
    if (value) field = Value::HasString(value);
    return value != nullptr;
}

bool Reader::Text(JsonTree::Key key, char* field, size_t capacity, bool required) {
    const Value* value = Find(key, required);
    // Runs even when the member is absent, so a reused field does not keep its earlier text.
    GameText::Copy(field, capacity, Value::GetText(value));
    return value != nullptr;
}

const JsonTree::Node* Reader::Child(const char* path, bool required) {
    // Path lookups leave mNext alone, so they do not disturb the order of member reads.
    const Node* child = Node::GetChild(mpNode, path);
    if (!child && required) mbOk = false;
    return child;
}

const JsonTree::Array* Reader::Array(const char* path, bool required) {
    const JsonTree::Array* array = Node::GetArray(mpNode, path);
    if (!array && required) mbOk = false;
    return array;
}

// The pointers are borrowed from the tree and must not outlive it.
std::vector<const JsonTree::Node*> Objects(const JsonTree::Array* array) {
    std::vector<const Node*> nodes;
    const uint32_t count = JsonTree::Array::GetCount(array);
    for (uint32_t i = 0; i < count; ++i) {
        if (const Node* node = JsonTree::Array::GetNode(array, i)) nodes.push_back(node);
    }
    return nodes;
}

// Skipped elements leave no gap, so a result's index can differ from its position in the array.
std::vector<int32_t> Integers(const JsonTree::Array* array) {
    std::vector<int32_t> numbers;
    const uint32_t count = JsonTree::Array::GetCount(array);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = JsonTree::Array::GetElementKind(array, i);
        if (kind == JsonTree::kArrayInteger || kind == JsonTree::kArrayFloat)
            numbers.push_back(JsonTree::Array::GetInt(array, i));
    }
    return numbers;
}

// 90 gives 90000; from 2147484 seconds up the result stays at 2147483647.
int32_t SecondsToMs(int64_t seconds) { return Multiply(seconds, 1000); }

int32_t Multiply(int64_t a, int64_t b) {
    int64_t product;
    // When even 64 bits overflow, neither factor is zero, so their signs alone tell which limit
    // applies.
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return Clamp32(product);
}

}  // namespace ResponseParser
