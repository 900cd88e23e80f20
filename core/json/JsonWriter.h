#pragma once
// Streaming JSON writer: items go out through the caller's sink as they are written, compact or
// indented. The writer keeps only the open levels; it does not check that calls are balanced
// beyond refusing to nest deeper than its stack or to close the document level.

#include <cstdint>

namespace QZ::Json {

// Where the writer's text goes; Write returns true when every byte was taken. Not owned.
class IByteSink {
public:
    virtual ~IByteSink() = default;
    virtual bool Write(const void* data, uint32_t length) = 0;
};

enum class WriterFormat : uint32_t {
    kIndent = 0,   // value: spaces per level
    kLineEnd = 1,  // value: 13 for "\r\n", 0 for none, any other value that single character
};

class JsonWriter {
public:
    static constexpr uint32_t kMaxLevels = 64;  // the document level and 63 nested ones

    JsonWriter() = default;
    virtual ~JsonWriter() = default;

    void SetSink(IByteSink* sink) { mpSink = sink; }
    // Other options are ignored. (0, 0) with (1, 0) gives compact text, (0, 4) with (1, 10) indented.
    void SetFormatOption(uint32_t option, uint32_t value);
    void SetFormatOption(WriterFormat option, uint32_t value) { SetFormatOption(uint32_t(option), value); }

    // Every operation returns false when no sink is set or the sink refused a write; the writer's
    // state is not rolled back.
    bool BeginDocument() { return true; }
    bool EndDocument() { return true; }
    bool BeginObject() { return Open(kObject, '{'); }
    bool EndObject() { return Close('}'); }
    bool BeginArray() { return Open(kArray, '['); }
    bool EndArray() { return Close(']'); }
    // Length -1: up to the terminator.
    bool WriteName(const char* name, int32_t length = -1);
    bool WriteString(const char* text, int32_t length = -1);
    bool WriteInteger(int64_t value);
    // The shortest text that reads back as the same double; false for NaN and infinities,
    // which JSON cannot hold.
    bool WriteDouble(double value);
    bool WriteBool(bool value) { return WriteToken(value ? "true" : "false"); }
    bool WriteNull() { return WriteToken("null"); }

private:
    static constexpr uint32_t kObject = 9;
    static constexpr uint32_t kArray = 12;

    struct Level {
        uint32_t mKind;
        uint32_t mCount;
    };

    bool Open(uint32_t kind, char bracket);
    bool Close(char bracket);
    bool WriteSeparator();
    bool WriteToken(const char* token);
    bool WriteEscaped(const char* text, int32_t length);
    bool Put(const void* data, uint32_t length) { return mpSink && mpSink->Write(data, length); }

    uint32_t mDepth = 0;
    Level mLevels[kMaxLevels] = {{kArray, 0}};
    bool mFirstItem = true;
    bool mNoComma = false;
    bool mAfterName = false;
    uint32_t mIndent = 0;
    char mLineEnd[3] = "\n";
    IByteSink* mpSink = nullptr;
};

}  // namespace QZ::Json
