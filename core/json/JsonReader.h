#pragma once
// Pull reader of JSON text: each Read returns the next event (a number from JsonEvent) and leaves
// the token that produced it in the reader. Errors are reported as events too; after one the
// reader goes on with the next byte, so a caller may keep what it has and decide when to stop.

#include <cstdint>

#include "core/runtime/Allocator.h"

namespace QZ::Json {

enum JsonEvent : uint32_t {
    kEventError = 1,  // error, or input ended inside the document; see GetError
    kEventInteger = 2,
    kEventFloat = 3,
    kEventBool = 4,
    kEventString = 5,
    kEventNull = 6,
    kEventBeginDocument = 7,
    kEventEndDocument = 8,
    kEventBeginObject = 9,
    kEventEndObject = 10,
    kEventMemberName = 11,
    kEventBeginArray = 12,
    kEventEndArray = 13,
};

inline constexpr uint32_t kErrorTruncated = 0x2A8C0001;  // input ended with levels still open
inline constexpr uint32_t kErrorRead = 0x2A8C0002;       // the source reported a read error
inline constexpr uint32_t kErrorSyntax = 0x2A8C0003;
inline constexpr uint32_t kErrorUtf8 = 0x2A8C0005;       // a string holds a malformed character

// Deeper nesting and longer tokens are syntax errors, so hostile input cannot exhaust memory.
inline constexpr uint32_t kMaxDepth = 512;
inline constexpr uint32_t kMaxTokenLength = 16u << 20;

// Where the reader's bytes come from. Read returns the bytes delivered, 0 at the end of the input,
// or a negative number on a read error. The reader asks for one byte at a time.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual int32_t Read(void* buffer, uint32_t count) = 0;
};

// The reader's own source over memory, read in place or from a copy it owns.
class MemoryByteSource final : public IByteSource {
public:
    MemoryByteSource() = default;
    ~MemoryByteSource() override { Clear(); }
    MemoryByteSource(const MemoryByteSource&) = delete;
    MemoryByteSource& operator=(const MemoryByteSource&) = delete;

    void SetAllocator(ICoreAllocator* allocator) { mpAllocator = allocator; }
    // False only when the copy cannot be allocated.
    bool Load(const char* text, uint32_t length, bool copy);
    void Clear();

    // One byte per call, whatever the count.
    int32_t Read(void* buffer, uint32_t count) override;

private:
    friend class JsonReader;
    const uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    ICoreAllocator* mpAllocator = nullptr;
    bool mOwned = false;
};

// Growable bytes of the token being read. The live bytes run from mpStart to mpWrite; one byte past
// them is always reserved for a terminator. Growing moves the live bytes (and the mark) into a
// larger block; clearing keeps the block for the next token.
class TokenBuffer {
public:
    TokenBuffer() = default;
    ~TokenBuffer() { FreeAll(); }
    TokenBuffer(const TokenBuffer&) = delete;
    TokenBuffer& operator=(const TokenBuffer&) = delete;

    void Init(ICoreAllocator* allocator, uint32_t initialSize);
    void Clear() { mpStart = mpWrite = mpMark = mpBlock; }
    void FreeAll();

    uint32_t Length() const { return uint32_t(mpWrite - mpStart); }
    // Room for n more bytes and the terminator; false when the block cannot grow.
    bool Reserve(uint32_t n) { return uint32_t(mpEnd - mpWrite) > n || Grow(n); }
    bool Append(uint8_t byte) {
        if (!Reserve(1)) return false;
        *mpWrite++ = byte;
        return true;
    }

    uint8_t* mpStart = nullptr;
    uint8_t* mpWrite = nullptr;
    uint8_t* mpMark = nullptr;  // start of the character being checked inside a string

private:
    bool Grow(uint32_t n);

    ICoreAllocator* mpAllocator = nullptr;
    uint8_t* mpBlock = nullptr;
    uint8_t* mpEnd = nullptr;
    uint32_t mInitialSize = 0;
};

enum class ReaderOption : uint32_t {
    kIntegerBase,     // integers take their base from a prefix, as strtoll with base 0
    kControlAsSpace,  // control bytes count as white space instead of syntax errors
    kComments,        // /* ... */ comments between tokens
    kNoUtf8Check,     // string bytes are not checked for well-formed UTF-8
};

class JsonReader {
public:
    JsonReader() = default;
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Null allocator: the default allocator; size 0: 256 bytes of token buffer to start with.
    bool Init(ICoreAllocator* allocator = nullptr, uint32_t tokenBufferSize = 0);
    // Reads the text in place (it must outlive the reading) or from a copy; resets the reading.
    bool SetBuffer(const char* text, uint32_t length, bool copy);
    // A source of the caller's (not owned); resets the reading.
    void SetSource(IByteSource* source);
    // Options survive the resets.
    void SetOption(ReaderOption option, bool on);

    uint32_t Read();

    // What the last event holds; valid until the next Read. The token text is empty after an
    // event that reads no token (an error, a bracket, a comma).
    uint32_t GetError() const { return mError; }
    const char* GetTokenText() const { return mpTokenText ? mpTokenText : ""; }
    uint32_t GetTokenLength() const { return mTokenLength; }
    int64_t GetInteger() const { return mInteger; }
    double GetDouble() const { return mDouble; }
    bool GetBool() const { return mBool; }

    // Position of the last byte read: lines counted from 0, column and byte counts from 1.
    uint32_t GetLineCount() const { return mLineCount; }
    uint32_t GetColumnCount() const { return mColumnCount; }
    uint32_t GetByteCount() const { return mByteCount; }

private:
    void Reset();
    uint32_t ReadFromMemory();
    uint32_t EndOfInput();
    uint32_t ProcessByte(uint8_t byte);
    uint32_t Act(int action);
    uint32_t SyntaxError();
    uint32_t FinishToken();
    void AppendCodeUnit();
    bool PushLevel(uint8_t level);
    uint8_t TopLevel() const { return mLevels[mDepth]; }

    // Fast paths over memory: each stands for the byte-by-byte steps it skips.
    uint32_t SkipBlanks(const uint8_t* p, uint32_t n);
    uint32_t FastTokens(const uint8_t*& p, const uint8_t* end);
    uint32_t TakeScalar(const uint8_t* p, uint32_t n);
    bool TakeByte(uint8_t byte);
    uint32_t Step(uint8_t byte, int action);
    uint32_t EndString();
    uint32_t TakeStringRun(const uint8_t* p, uint32_t n);

    uint32_t mError = 0;
    ICoreAllocator* mpAllocator = nullptr;
    TokenBuffer mToken;
    uint8_t mLevels[kMaxDepth + 1] = {};  // 0 document, 1 object awaiting a name, 2 member value, 3 array
    uint32_t mDepth = 0;
    IByteSource* mpSource = nullptr;
    MemoryByteSource mMemorySource;
    // Kept apart: updated together, adjacent counters get merged into one wide store that the
    // next narrow update of either cannot forward from.
    uint32_t mLineCount = 0;
    uint32_t mColumnCount = 0;
    uint32_t mKind = 0;  // kind of the value in progress, as its event number; 0 none
    uint32_t mQueuedEvent = 0;
    int8_t mState = 0;
    int8_t mCommentReturnState = 0;
    bool mBeganDocument = false;
    bool mClearToken = false;
    bool mEscapePending = false;
    bool mInComment = false;
    bool mOptIntegerBase = false;
    bool mOptControlAsSpace = false;
    bool mOptComments = false;
    bool mOptNoUtf8Check = false;
    // A high surrogate escape waiting for its low half: its offset from the token start just
    // past the replacement character written for it, or 0.
    uint32_t mHighSurrogateEnd = 0;
    uint32_t mHighSurrogate = 0;
    uint32_t mByteCount = 0;
    double mDouble = 0;
    int64_t mInteger = 0;
    const char* mpTokenText = nullptr;
    uint32_t mTokenLength = 0;
    bool mBool = false;
};

}  // namespace QZ::Json
