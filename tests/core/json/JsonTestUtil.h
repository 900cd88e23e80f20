#pragma once
// Helpers of the JSON tests: event traces of the reader over memory and over a byte-at-a-time
// source (which never takes the reader's in-memory fast paths).

#include <ostream>
#include <string>
#include <vector>

#include "core/json/JsonReader.h"

namespace QZTest {

// One event and what the reader held for it.
struct JsonEventRecord {
    uint32_t mEvent;
    uint32_t mError;
    std::string mToken;
    uint32_t mByteCount = 0;  // where the reader stood
    uint32_t mLineCount = 0;
    uint32_t mColumnCount = 0;
    int64_t mInteger = 0;
    double mDouble = 0;
    bool operator==(const JsonEventRecord& other) const {
        return mEvent == other.mEvent && mError == other.mError && mToken == other.mToken;
    }
    // Also the position and the converted values.
    bool Same(const JsonEventRecord& other) const {
        return *this == other && mByteCount == other.mByteCount && mLineCount == other.mLineCount &&
               mColumnCount == other.mColumnCount && mInteger == other.mInteger &&
               (mDouble == other.mDouble || (mDouble != mDouble && other.mDouble != other.mDouble));
    }
};

inline void PrintTo(const JsonEventRecord& r, std::ostream* out) {
    *out << "{event " << r.mEvent << ", error " << std::hex << r.mError << std::dec << ", token \""
         << r.mToken << "\", at " << r.mByteCount << "}";
}

// Hands out one byte per call from a string, as an outside source would.
class StringSource : public QZ::Json::IByteSource {
public:
    explicit StringSource(std::string text, int failAt = -1) : mText(std::move(text)), mFailAt(failAt) {}
    int32_t Read(void* buffer, uint32_t count) override {
        if (int(mPos) == mFailAt) return -1;
        if (count == 0 || mPos >= mText.size()) return 0;
        *static_cast<char*>(buffer) = mText[mPos++];
        return 1;
    }

private:
    std::string mText;
    size_t mPos = 0;
    int mFailAt;
};

// Events until the end of the document, or until the reader repeats a final error; at most
// `limit` events.
inline std::vector<JsonEventRecord> TraceEvents(QZ::Json::JsonReader& reader, size_t limit = 100000) {
    std::vector<JsonEventRecord> trace;
    while (trace.size() < limit) {
        const uint32_t event = reader.Read();
        std::string token;
        if (event >= QZ::Json::kEventInteger && event <= QZ::Json::kEventNull) {
            token.assign(reader.GetTokenText(), reader.GetTokenLength());
        } else if (event == QZ::Json::kEventMemberName) {
            token.assign(reader.GetTokenText(), reader.GetTokenLength());
        }
        trace.push_back({event, event == QZ::Json::kEventError ? reader.GetError() : 0, token,
                         reader.GetByteCount(), reader.GetLineCount(), reader.GetColumnCount(),
                         event == QZ::Json::kEventInteger ? reader.GetInteger() : 0,
                         event == QZ::Json::kEventFloat ? reader.GetDouble() : 0});
        if (event == QZ::Json::kEventEndDocument) break;
        if (event == QZ::Json::kEventError && reader.GetError() != QZ::Json::kErrorSyntax &&
            reader.GetError() != QZ::Json::kErrorUtf8) {
            break;
        }
    }
    return trace;
}

inline std::vector<JsonEventRecord> TraceText(const std::string& text, bool viaSource = false,
                                              bool comments = false) {
    QZ::Json::JsonReader reader;
    reader.Init();
    reader.SetOption(QZ::Json::ReaderOption::kComments, comments);
    StringSource source(text);
    if (viaSource) {
        reader.SetSource(&source);
    } else {
        reader.SetBuffer(text.data(), uint32_t(text.size()), false);
    }
    return TraceEvents(reader);
}

// True when both traces hold the same events at the same positions with the same values.
inline bool SameTrace(const std::vector<JsonEventRecord>& a, const std::vector<JsonEventRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].Same(b[i])) return false;
    }
    return true;
}

// True when the text reads to the end of the document without an error event.
inline bool ReaderAccepts(const std::string& text) {
    for (const JsonEventRecord& r : TraceText(text)) {
        if (r.mEvent == QZ::Json::kEventError) return false;
    }
    return true;
}

}  // namespace QZTest
