/*
 * Turns JSON text into a tree of values and a tree of values back into JSON text. Reading is a
 * loop over the reader's events with the open containers on an explicit stack; a container that
 * closes is moved into its parent, or becomes the root when nothing else is open. Writing goes the
 * other way by recursion, with the text gathered in a sink. Both directions report failure through
 * the result's error and drop what they had built so far.
 */
#include "platform/foundation/value/ValueJson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/json/JsonReader.h"
#include "core/json/JsonWriter.h"

namespace QZ::Platform::Foundation {

namespace {

// Gathers the writer's output in one string. The length is taken as given, so the data need not
// end in a zero byte.
class StringSink final : public Json::IByteSink {
public:
    bool Write(const void* data, uint32_t length) override {
        mText.append(static_cast<const char*>(data), length);
        return true;
    }
    std::string mText;
};

// The real a number's text stands for, correctly rounded (the JSON reader's own conversion may
// miss by a unit in the last place, so a written shortest form would not read back as itself).
// from_chars reads only the token and knows no locale. Beyond a double's range: infinite, or zero
// with the text's sign.
double ReadReal(const char* text, size_t length, double approximate) {
    double value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error == std::errc()) return value;
    if (error == std::errc::result_out_of_range) {
        const bool negative = length != 0 && text[0] == '-';
        // from_chars gives the same error for too large and too small and leaves value unchanged,
        // so the reader's approximation tells the two apart. For "1e400" an approximation of 1 or
        // more gives infinity; for "-1e-400" one near 0 gives -0.0.
        const double magnitude = std::fabs(approximate) >= 1 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    // Reached when from_chars finds no number in the token at all; the reader's own conversion
    // stands then.
    return approximate;
}

// Writes one value and, for a container, everything in it, depth first; the first false ends the
// whole write. The error text is set only for what has no JSON form. A refusal by the writer
// itself leaves it empty, which ValueToJson reports as nesting too deep.
bool WriteValue(Json::JsonWriter& writer, const Value& value, std::string& error) {
    switch (value.GetKind()) {
        case Value::Kind::kNull: return writer.WriteNull();
        case Value::Kind::kBool: return writer.WriteBool(value.BoolValue());
        case Value::Kind::kInt: return writer.WriteInteger(value.LongLongValue());
        case Value::Kind::kDouble:
            if (writer.WriteDouble(value.DoubleValue())) return true;
            error = "a real that is not finite has no JSON form";
            return false;
        case Value::Kind::kString: return writer.WriteString(value.String().data(), int32_t(value.String().size()));
        case Value::Kind::kArray:
            if (!writer.BeginArray()) return false;
            for (const Value& element : value.GetArray()) {
                if (!WriteValue(writer, element, error)) return false;
            }
            return writer.EndArray();
        case Value::Kind::kDictionary:
            if (!writer.BeginObject()) return false;
            for (const auto& [key, element] : value.GetDictionary().Entries()) {
                // JSON member names are texts, so the integer key 5 is written as "5" and reads
                // back as a text key.
                const std::string name = key.ToText();
                if (!writer.WriteName(name.data(), int32_t(name.size())) || !WriteValue(writer, element, error))
                    return false;
            }
            return writer.EndObject();
        default:
            error = "bytes, dates and records have no JSON form";
            return false;
    }
}

}  // namespace

Result<Value> ValueFromJson(std::string_view text) {
    // The cap also keeps the size within the uint32_t that SetBuffer is given below.
    if (text.size() > kMaxJsonBytes) return Result<Value>::Fail("JSON text too long");
    Json::JsonReader reader;
    if (!reader.Init() || !reader.SetBuffer(text.data(), uint32_t(text.size()), false))
        return Result<Value>::Fail("JSON reader unavailable");

    // Open containers, each with the member name waiting for its value.
    struct Open {
        Value mValue;
        std::string mName;
    };
    std::vector<Open> stack;
    Value root;
    bool haveRoot = false;
    // Puts a finished value where it belongs: as the root when nothing is open, at the end of an
    // open array, or under the waiting name of an open dictionary. A repeated member name replaces
    // the earlier value but keeps its place, as Dictionary::Set does.
    auto place = [&](Value value) {
        if (stack.empty()) {
            root = std::move(value);
            haveRoot = true;
        } else if (stack.back().mValue.IsArray()) {
            stack.back().mValue.MutableArray().push_back(std::move(value));
        } else {
            stack.back().mValue.MutableDictionary().Set(stack.back().mName, std::move(value));
        }
    };
    for (;;) {
        const uint32_t event = reader.Read();
        switch (event) {
            case Json::kEventError:
                return Result<Value>::Fail("JSON error at byte " + std::to_string(reader.GetByteCount()));
            case Json::kEventInteger: place(Value(reader.GetInteger())); break;
            case Json::kEventFloat:
                place(Value(ReadReal(reader.GetTokenText(), reader.GetTokenLength(), reader.GetDouble())));
                break;
            case Json::kEventBool: place(Value(reader.GetBool())); break;
            case Json::kEventString: place(Value(std::string(reader.GetTokenText(), reader.GetTokenLength()))); break;
            case Json::kEventNull: place(Value()); break;
            // A container is pushed empty and placed only when it closes. For {"a":[1]} the stack
            // grows to a dictionary and an array; 1 goes into the array, the array goes under "a",
            // and the dictionary becomes the root.
            case Json::kEventBeginObject: stack.push_back({Value(Dictionary()), {}}); break;
            case Json::kEventBeginArray: stack.push_back({Value(Array()), {}}); break;
            case Json::kEventMemberName:
                if (stack.empty()) return Result<Value>::Fail("JSON member outside an object");
                stack.back().mName.assign(reader.GetTokenText(), reader.GetTokenLength());
                break;
            case Json::kEventEndObject:
            case Json::kEventEndArray: {
                if (stack.empty()) return Result<Value>::Fail("JSON close without open");
                Value done = std::move(stack.back().mValue);
                // The pop must come before place, which takes the top of the stack for the parent;
                // the other way round the container would go into its own emptied slot.
                stack.pop_back();
                place(std::move(done));
                break;
            }
            case Json::kEventBeginDocument: break;
            case Json::kEventEndDocument:
                // haveRoot is needed because root is null both for the text "null", which is
                // valid, and when no value was read.
                if (!haveRoot || !stack.empty()) return Result<Value>::Fail("JSON text holds no value");
                return Result<Value>{std::move(root), {}};
            default: return Result<Value>::Fail("JSON reader stopped");
        }
        // One value per text: anything after it is an error the reader reports next.
    }
}

Result<std::string> ValueToJson(const Value& value, bool indented) {
    StringSink sink;
    Json::JsonWriter writer;
    writer.SetSink(&sink);
    if (indented) {
        writer.SetFormatOption(Json::WriterFormat::kIndent, 4);
        writer.SetFormatOption(Json::WriterFormat::kLineEnd, 10);
    } else {
        writer.SetFormatOption(Json::WriterFormat::kIndent, 0);
        writer.SetFormatOption(Json::WriterFormat::kLineEnd, 0);
    }
    std::string error;
    if (!WriteValue(writer, value, error)) return Result<std::string>::Fail(error.empty() ? "JSON too deep" : error);
    return Result<std::string>{std::move(sink.mText), {}};
}

}  // namespace QZ::Platform::Foundation
