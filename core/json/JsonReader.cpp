/*
 * Turns JSON text into events, handed out by calls of Read after SetBuffer or SetSource. A byte is
 * mapped to a class, and state and class select a table entry: the next state, an error, or an
 * action for Act. Text in memory takes shortcuts through FastTokens, which has to leave the reader
 * as ProcessByte would; other sources feed ProcessByte one byte at a time. Both paths share the
 * token buffer, the stack of levels and mKind, the event of the value being read. Numbers and
 * literals are reported only once a comma, a closing bracket or a comment follows.
 */
#include "core/json/JsonReader.h"

#include "core/json/JsonText.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>


// The reader's hot steps, inlined into the loops that call them.
#define QZ_JSON_INLINE [[gnu::always_inline]] inline

namespace QZ::Json {

namespace {

// Byte classes: one column of the state table each.
enum Class : uint8_t {
    // Space is apart from kWhite because a string accepts it but rejects tab, line feed and
    // carriage return. Zero is apart from the other digits so that 01 can be refused, and E from
    // the other capital hex digits because it also starts an exponent. The order matters:
    // MakeClassTable numbers runs upward from kStar, kLowerA and kLowerL.
    kControl, kSpace, kWhite, kStar, kQuote, kBackslash, kSlash, kLBrace, kRBrace, kLBracket,
    kRBracket, kColonByte, kCommaByte, kPlus, kMinus, kDot, kZero, kDigit, kUpperE, kUpperHex,
    kLowerA, kLowerB, kLowerC, kLowerD, kLowerE, kLowerF,
    kLowerL, kLowerN, kLowerR, kLowerS, kLowerT, kLowerU, kOther, kClassCount
};

constexpr std::array<uint8_t, 256> MakeClassTable() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = b < 0x20 ? kControl : kOther;
    t['\t'] = t['\n'] = t['\r'] = kWhite;
    t[' '] = kSpace;
    const char* punct = "*\"\\/{}[]:,+-.";
    // The characters follow the order of the enumerators from kStar to kDot: ':' has index 8 and
    // so gets kStar + 8, which is kColonByte.
    for (int i = 0; punct[i]; ++i) t[uint8_t(punct[i])] = uint8_t(kStar + i);
    t['0'] = kZero;
    for (int b = '1'; b <= '9'; ++b) t[b] = kDigit;
    t['E'] = kUpperE;
    for (char c : {'A', 'B', 'C', 'D', 'F'}) t[uint8_t(c)] = kUpperHex;
    for (int b = 'a'; b <= 'f'; ++b) t[b] = uint8_t(kLowerA + (b - 'a'));
    const char* letters = "lnrstu";
    for (int i = 0; letters[i]; ++i) t[uint8_t(letters[i])] = uint8_t(kLowerL + i);
    return t;
}
constexpr std::array<uint8_t, 256> kClassOf = MakeClassTable();

// State table entries: 0 to 33 are states, kError a syntax error, the rest actions.
constexpr int kStateCount = 34;
// Actions are numbered above the last state, so one int8_t cell can hold either kind. FastTokens
// also relies on states and kError both being below kStateCount.
enum Entry : int8_t {
    kError = -1,
    kBeginObject = 40, kEndObject, kBeginArray, kEndArray, kComma, kColonAction, kBeginString,
    kEndString, kEscape, kCodeUnit, kStartMinus, kStartZero, kStartDigit, kFraction, kExponent,
    kStartTrue, kStartFalse, kStartNull, kComment, kEndComment
};

// MakeStateTable fills this row as t[25], so the two must change together.
constexpr int kStateString = 25;

using StateTable = std::array<std::array<int8_t, kClassCount>, kStateCount>;

// Cells not set here stay syntax errors. Row 0 is before the root, 1 after a value, 2 and 3 just
// inside an opening brace or bracket; 4 wants a member name after a comma, 5 a colon, 6 a value.
// Rows 7 to 14 are inside numbers, 15 to 24 inside true, false and null, 25 is a string, 26 to 28
// a comment, 29 to 33 an escape.
constexpr StateTable MakeStateTable() {
    StateTable t{};
    for (auto& row : t) row.fill(kError);
    auto blanks = [&](int s, int8_t to) { t[s][kSpace] = t[s][kWhite] = to; };
    auto terminators = [&](int s) {
        t[s][kRBrace] = kEndObject;
        t[s][kRBracket] = kEndArray;
        t[s][kCommaByte] = kComma;
    };
    auto scalarStarts = [&](int s) {
        t[s][kMinus] = kStartMinus;
        t[s][kZero] = kStartZero;
        t[s][kDigit] = kStartDigit;
        t[s][kLowerT] = kStartTrue;
        t[s][kLowerF] = kStartFalse;
        t[s][kLowerN] = kStartNull;
    };
    auto digits = [&](int s, int8_t to) { t[s][kZero] = t[s][kDigit] = to; };
    auto hex = [&](int s, int8_t to) {
        digits(s, to);
        t[s][kUpperE] = t[s][kUpperHex] = to;
        for (int c = kLowerA; c <= kLowerF; ++c) t[s][c] = to;
    };
    for (int s = 0; s <= 6; ++s) {
        blanks(s, int8_t(s));
        t[s][kSlash] = kComment;
    }
    // The root has to be an object or an array; a bare number or string is an error in row 0.
    t[0][kLBrace] = kBeginObject;
    t[0][kLBracket] = kBeginArray;
    terminators(1);
    t[2][kQuote] = kBeginString;
    t[2][kRBrace] = kEndObject;
    for (int s : {3, 6}) {
        t[s][kQuote] = kBeginString;
        t[s][kLBrace] = kBeginObject;
        t[s][kLBracket] = kBeginArray;
        scalarStarts(s);
    }
    // Row 3 takes the closing bracket but row 6, reached after a comma, does not; rows 2 and 4
    // differ the same way for the brace. So [] passes and [1,] is an error.
    t[3][kRBracket] = kEndArray;
    t[4][kQuote] = kBeginString;
    t[5][kColonByte] = kColonAction;
    t[7][kZero] = 8;
    t[7][kDigit] = 9;
    // A number may end in these rows. Row 14, right after the point, is one of them, so "1." is
    // accepted; rows 7, 11 and 12 are not, so a lone minus or "1e" is an error.
    for (int s : {8, 9, 10, 13, 14}) {
        blanks(s, 1);
        terminators(s);
    }
    for (int s : {8, 9, 10}) t[s][kSlash] = kComment;
    t[8][kDot] = t[9][kDot] = kFraction;
    digits(9, 9);
    t[9][kLowerE] = t[9][kUpperE] = kExponent;
    digits(10, 10);
    t[10][kLowerE] = t[10][kUpperE] = 11;
    t[11][kPlus] = t[11][kMinus] = 12;
    digits(11, 13);
    digits(12, 13);
    digits(13, 13);
    digits(14, 10);
    t[14][kLowerE] = t[14][kUpperE] = 11;
    t[15][kLowerR] = 16;
    t[16][kLowerU] = 17;
    t[17][kLowerE] = 1;
    t[18][kLowerA] = 19;
    t[19][kLowerL] = 20;
    t[20][kLowerS] = 21;
    t[21][kLowerE] = 1;
    t[22][kLowerU] = 23;
    t[23][kLowerL] = 24;
    t[24][kLowerL] = 1;
    for (int s : {17, 21, 24}) t[s][kSlash] = kComment;
    // Bytes from 0x80 up are kOther and pass the table here; their UTF-8 form is checked in
    // ProcessByte and TakeStringRun.
    t[25].fill(kStateString);
    t[25][kQuote] = kEndString;
    t[25][kBackslash] = kEscape;
    t[25][kWhite] = kError;
    t[25][kControl] = kError;
    // Only a slash and a star open a comment; a second slash is an error. Row 28 stays put on
    // further stars, so a comment ending in several stars and a slash still closes.
    t[26][kStar] = 27;
    t[27].fill(27);
    t[27][kStar] = 28;
    t[28].fill(27);
    t[28][kStar] = 28;
    t[28][kSlash] = kEndComment;
    for (int c : {kQuote, kBackslash, kSlash, kLowerB, kLowerF, kLowerN, kLowerR, kLowerT}) {
        t[29][c] = kStateString;
    }
    t[29][kLowerU] = 30;
    hex(30, 31);
    hex(31, 32);
    hex(32, 33);
    hex(33, kCodeUnit);
    return t;
}
constexpr StateTable kStates = MakeStateTable();

enum : uint8_t { kLevelDocument, kLevelObjectName, kLevelObjectValue, kLevelArray };

}  // namespace

// Writes one to four bytes and returns the position after them; U+20AC becomes E2 82 AC. The
// caller provides the room and replaces surrogates beforehand, since this would encode them like
// any other three-byte value.
uint8_t* PutUtf8(uint8_t* out, uint32_t code) {
    if (code < 0x80) {
        *out++ = uint8_t(code);
    } else if (code < 0x800) {
        *out++ = uint8_t(0xC0 | (code >> 6));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = uint8_t(0xE0 | (code >> 12));
        *out++ = uint8_t(0x80 | ((code >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    } else {
        *out++ = uint8_t(0xF0 | (code >> 18));
        *out++ = uint8_t(0x80 | ((code >> 12) & 0x3F));
        *out++ = uint8_t(0x80 | ((code >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (code & 0x3F));
    }
    return out;
}

// Stops at the first byte that is not a digit and gives 0 if there was none. Values out of range
// saturate: 9223372036854775808 becomes INT64_MAX.
int64_t ParseInteger(const char* s) {
    while (IsBlank(uint8_t(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The negative limit is one higher, because INT64_MIN has no positive counterpart in int64_t.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const unsigned digit = unsigned(*s - '0');
        // Tested before multiplying, so value cannot wrap. limit / 10 is 922337203685477580; at
        // exactly that value one more digit fits up to 7, or up to 8 for a negative number.
        if (value >= limit / 10 && (value > limit / 10 || digit > limit % 10)) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // The negation is done unsigned, where 0 - 2^63 is well defined and converts to INT64_MIN.
    return negative ? int64_t(0 - value) : int64_t(value);
}

const DecimalSteps& DecimalSteps::Get() {
    static const DecimalSteps steps = [] {
        DecimalSteps made;
        double scale = 1.0;
        made.mTenths[0] = scale;
        // Each entry is the one before times 0.1, rounding included, to equal what ParseDecimal
        // gets when it goes on with scale * 0.1 past the table. Entry 2 is therefore
        // 0.010000000000000002, not 0.01; filling the table by other means would change the last
        // bits of parsed values.
        for (uint32_t k = 1; k <= kTenths; ++k) made.mTenths[k] = scale *= 0.1;
        for (uint32_t k = 0; k <= kTenths; ++k) {
            for (int digit = 0; digit < 10; ++digit) made.mDigitTenths[k][digit] = digit * made.mTenths[k];
        }
        for (uint32_t e = 0; e < kPowers; ++e) {
            made.mPowers[e] = std::pow(10.0, double(e));
            made.mInversePowers[e] = 1.0 / made.mPowers[e];
        }
        return made;
    }();
    return steps;
}

// A negative exponent multiplies by the reciprocal, which is also how mInversePowers is made;
// dividing by the power could round differently.
double DecimalSteps::ScaleByPow(double value, uint32_t exponent, bool negativeExponent) {
    const double power = std::pow(10.0, double(exponent));
    return negativeExponent ? value * (1.0 / power) : value * power;
}

// For "-12.5e2", whole becomes 12, the fraction adds 5 * 0.1 to give 12.5, the exponent scales
// that to 1250, and the sign is applied last.
double ParseDecimal(const char* s) {
    while (IsBlank(uint8_t(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const DecimalSteps& steps = DecimalSteps::Get();
    // Digits accumulated as value * 10 + digit in doubles: exact while the value fits 53 bits, so
    // a short integer part is converted from its integer.
    const char* digits = s;
    uint64_t whole = 0;
    for (; *s >= '0' && *s <= '9' && s - digits < int(DecimalSteps::kExactDigits); ++s) {
        whole = whole * 10 + unsigned(*s - '0');
    }
    double value = double(whole);
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10.0 + (*s - '0');
    if (*s == '.') {
        double scale = 1.0;
        uint32_t place = 0;
        for (++s; *s >= '0' && *s <= '9'; ++s) {
            scale = ++place <= DecimalSteps::kTenths ? steps.mTenths[place] : scale * 0.1;
            value += (*s - '0') * scale;
        }
    }
    if (*s == 'e' || *s == 'E') {
        ++s;
        bool negativeExponent = false;
        if (*s == '+' || *s == '-') negativeExponent = *s++ == '-';
        // Past a few thousand every double has over- or underflowed; stop before int overflow.
        uint32_t exponent = 0;
        for (; *s >= '0' && *s <= '9'; ++s) {
            if (exponent < 100000) exponent = exponent * 10 + unsigned(*s - '0');
        }
        // Zero stays zero: 0 times an overflowing power would be NaN.
        if (value != 0.0) value = steps.Scale(value, exponent, negativeExponent);
    }
    return negative ? -value : value;
}

// ---- MemoryByteSource ----

bool MemoryByteSource::Load(const char* text, uint32_t length, bool copy) {
    // Without copy the source only keeps the caller's pointer, so the text must outlive the
    // reading. Clear comes first, so text must not lie in the copy made by an earlier Load, and a
    // failed allocation leaves the source empty.
    Clear();
    if (!copy) {
        mpData = reinterpret_cast<const uint8_t*>(text);
        mSize = length;
        return true;
    }
    ICoreAllocator* allocator = mpAllocator ? mpAllocator : QZ::Allocator::GetDefaultAllocator();
    // An empty text still asks for one byte, so that a null block can only mean failure.
    auto* block = static_cast<uint8_t*>(allocator->Alloc(length ? length : 1, "JsonReader", 0));
    if (!block) return false;
    if (length) std::memcpy(block, text, length);
    mpData = block;
    mSize = length;
    mOwned = true;
    return true;
}

// The copy is freed through the allocator set at this moment, so mpAllocator must not change while
// a copy is owned.
void MemoryByteSource::Clear() {
    if (mOwned) {
        ICoreAllocator* allocator = mpAllocator ? mpAllocator : QZ::Allocator::GetDefaultAllocator();
        allocator->Free(const_cast<uint8_t*>(mpData), mSize);
    }
    mpData = nullptr;
    mSize = mPosition = 0;
    mOwned = false;
}

// Gives one byte per call however large count is, and 0 at the end.
int32_t MemoryByteSource::Read(void* buffer, uint32_t count) {
    if (count == 0 || mPosition >= mSize) return 0;
    *static_cast<uint8_t*>(buffer) = mpData[mPosition++];
    return 1;
}

// ---- TokenBuffer ----

void TokenBuffer::Init(ICoreAllocator* allocator, uint32_t initialSize) {
    // Has to run before mpAllocator is replaced, so that the old block returns to the allocator it
    // came from.
    FreeAll();
    mpAllocator = allocator;
    // Zero is replaced because Grow doubles from this size and would never get past zero.
    mInitialSize = initialSize ? initialSize : 256;
}

void TokenBuffer::FreeAll() {
    if (mpBlock) mpAllocator->Free(mpBlock, uint32_t(mpEnd - mpBlock));
    mpBlock = mpEnd = mpStart = mpWrite = mpMark = nullptr;
}

// Moves the token being read to a new block with room for n more bytes and a terminator. Tokens
// already reported lie before mpStart and are not copied, so text pointers given out earlier end
// here. With an initial size of 256, 250 live bytes and n = 6 need 257 and get 512. On failure the
// old block is untouched.
bool TokenBuffer::Grow(uint32_t n) {
    const uint64_t live = uint64_t(mpWrite - mpStart);
    const uint64_t need = live + n + 1;
    uint64_t size = mInitialSize;
    while (size < need) size *= 2;
    if (size > UINT32_MAX) return false;
    auto* block = static_cast<uint8_t*>(mpAllocator->Alloc(uint32_t(size), "QZJSON/TokenBuffer", 0));
    if (!block) return false;
    if (live) std::memcpy(block, mpStart, live);
    // Kept as an offset because the mark must follow its bytes into the new block.
    const ptrdiff_t markOffset = mpMark > mpStart ? mpMark - mpStart : 0;
    if (mpBlock) mpAllocator->Free(mpBlock, uint32_t(mpEnd - mpBlock));
    mpBlock = block;
    mpEnd = block + size;
    mpStart = block;
    mpWrite = block + live;
    mpMark = block + markOffset;
    return true;
}

// ---- JsonReader ----

JsonReader::~JsonReader() {
    mMemorySource.Clear();
    mToken.FreeAll();
}

bool JsonReader::Init(ICoreAllocator* allocator, uint32_t tokenBufferSize) {
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    mToken.Init(mpAllocator, tokenBufferSize);
    // An owned copy has to be released before SetAllocator changes where it would be freed.
    mMemorySource.Clear();
    mMemorySource.SetAllocator(mpAllocator);
    mpSource = nullptr;
    // SetBuffer and SetSource call Init when there is no allocator yet, so an option set before
    // the first Init is lost. Reset leaves the options alone.
    mOptIntegerBase = mOptControlAsSpace = mOptComments = mOptNoUtf8Check = false;
    Reset();
    return true;
}

// Puts the parser back before its first byte, but keeps the source and its read position;
// SetBuffer and SetSource replace those themselves.
void JsonReader::Reset() {
    mError = 0;
    mToken.Clear();
    mDepth = 0;
    mLevels[0] = kLevelDocument;
    mLineCount = mColumnCount = mByteCount = 0;
    mKind = mQueuedEvent = 0;
    mState = mCommentReturnState = 0;
    mBeganDocument = mClearToken = mEscapePending = mInComment = false;
    mHighSurrogateEnd = mHighSurrogate = 0;
    mDouble = 0;
    mInteger = 0;
    mpTokenText = nullptr;
    mTokenLength = 0;
    mBool = false;
}

bool JsonReader::SetBuffer(const char* text, uint32_t length, bool copy) {
    if (!mpAllocator) Init();
    Reset();
    // Stays null when Load fails, so that Read returns kEventError instead of reading the earlier
    // source.
    mpSource = nullptr;
    if (!mMemorySource.Load(text, length, copy)) return false;
    mpSource = &mMemorySource;
    return true;
}

// The source is neither copied nor freed by the reader, so the caller must keep it alive while
// reading.
void JsonReader::SetSource(IByteSource* source) {
    if (!mpAllocator) Init();
    Reset();
    mMemorySource.Clear();
    mpSource = source;
}

void JsonReader::SetOption(ReaderOption option, bool on) {
    switch (option) {
    case ReaderOption::kIntegerBase: mOptIntegerBase = on; break;
    case ReaderOption::kControlAsSpace: mOptControlAsSpace = on; break;
    case ReaderOption::kComments: mOptComments = on; break;
    case ReaderOption::kNoUtf8Check: mOptNoUtf8Check = on; break;
    }
}

uint32_t JsonReader::Read() {
    // Only the event that reads a token gives one: an older text may lie in a block freed since.
    mpTokenText = nullptr;
    mTokenLength = 0;
    // One byte can give two events: the bracket that ends [1] first reports the integer and leaves
    // the end of the array for the next call.
    if (mQueuedEvent) {
        const uint32_t event = mQueuedEvent;
        mQueuedEvent = 0;
        return event;
    }
    if (!mpSource) return kEventError;
    if (mByteCount == 0 && !mBeganDocument) {
        mBeganDocument = true;
        return kEventBeginDocument;
    }
    if (mpSource == &mMemorySource) return ReadFromMemory();
    for (;;) {
        uint8_t byte;
        const int32_t got = mpSource->Read(&byte, 1);
        if (got < 0) {
            mError = kErrorRead;
            return kEventError;
        }
        if (got == 0) return EndOfInput();
        if (const uint32_t event = ProcessByte(byte)) return event;
    }
}

// Depth alone decides: with no container open the end is regular, even for an empty text, and with
// one open the text was cut short.
uint32_t JsonReader::EndOfInput() {
    if (mDepth == 0) {
        mError = 0;
        return kEventEndDocument;
    }
    mError = kErrorTruncated;
    return kEventError;
}

// The byte-by-byte machine of ProcessByte, with well-formed tokens taken whole by FastTokens.
uint32_t JsonReader::ReadFromMemory() {
    MemoryByteSource& source = mMemorySource;
    const uint8_t* data = source.mpData;
    const uint8_t* end = data + source.mSize;
    const uint8_t* p = data + source.mPosition;
    uint32_t event = 0;
    while (p < end) {
        // Comment bytes are not stored and an escaped byte replaces its backslash; only
        // ProcessByte handles these two cases.
        if (!mInComment && !mEscapePending) {
            event = FastTokens(p, end);
            if (event || p >= end) break;
        }
        if ((event = ProcessByte(*p++))) break;
    }
    source.mPosition = uint32_t(p - data);
    return event ? event : EndOfInput();
}

// Reads on from p while the bytes follow the common paths: blanks, string bodies, numbers,
// literals, and structural bytes whose table entry is an action. Every shortcut leaves the reader
// as ProcessByte would have left it after the same bytes. Returns an event, or 0 with p on a byte
// for ProcessByte (or at the end).
QZ_JSON_INLINE uint32_t JsonReader::FastTokens(const uint8_t*& p, const uint8_t* end) {
    for (;;) {
        const int state = mState;
        if (state == kStateString) {
            p += TakeStringRun(p, uint32_t(end - p));
            // When mpMark lags behind mpWrite, a character is still incomplete, and the byte has
            // to go through the check in ProcessByte.
            if (p == end || *p != '"' || mToken.mpMark != mToken.mpWrite ||
                mToken.Length() >= kMaxTokenLength) {
                return 0;
            }
            ++p;
            ++mByteCount;
            ++mColumnCount;
            return EndString();
        }
        if (state >= 7 && state <= 24) {
            // Inside a number or a literal: its bytes, then the byte that ends it.
            p += TakeScalar(p, uint32_t(end - p));
            if (p == end) return 0;
        } else if (state <= 6 && mKind == 0) {
            // Blanks are skipped only with no value pending. After a number or literal mKind is
            // still set, and ProcessByte appends the blanks to its token.
            p += SkipBlanks(p, uint32_t(end - p));
            if (p == end) return 0;
        } else if (state != 1) {
            return 0;
        }
        const uint8_t byte = *p;
        // The shortcuts below do not append their byte, so a full token must be caught here for
        // ProcessByte to report.
        if (mKind == 0 && !mClearToken && mToken.Length() >= kMaxTokenLength) return 0;
        // The member separators, taken here without a trip through the token buffer: they would
        // be appended and then dropped or cleared.
        if (byte == ':' && mState == 5) {
            ++p;
            ++mByteCount;
            ++mColumnCount;
            mLevels[mDepth] = kLevelObjectValue;
            mClearToken = true;
            mState = 6;
            continue;
        }
        // Taken only when the value before the comma was already reported, as for a string or a
        // nested container. A pending number or literal has mKind set and goes through Act, which
        // reports it.
        if (byte == ',' && mState == 1 && mKind == 0 && TopLevel() != kLevelDocument &&
            TopLevel() != kLevelObjectName) {
            ++p;
            ++mByteCount;
            ++mColumnCount;
            if (TopLevel() == kLevelArray) {
                mState = 6;
            } else {
                mLevels[mDepth] = kLevelObjectName;
                mState = 4;
            }
            mClearToken = true;
            continue;
        }
        // A number: its first byte as Step would take it; the rest in TakeScalar.
        if ((mState == 3 || mState == 6) && (uint8_t(byte - '0') < 10 || byte == '-')) {
            ++p;
            if (!TakeByte(byte)) return SyntaxError();
            mKind = kEventInteger;
            mState = byte == '-' ? 7 : byte == '0' ? 8 : 9;
            continue;
        }
        const int entry = byte == '"' && (mState == 2 || mState == 3 || mState == 4 || mState == 6)
                              ? int(kBeginString)
                              : kStates[mState][kClassOf[byte]];
        // Covers plain state moves and kError alike. p still points at the byte, which ProcessByte
        // then counts and handles.
        if (entry < kStateCount) return 0;
        if (entry == kBeginString && (mClearToken || mToken.Length() < kMaxTokenLength)) {
            // As Step: the quotation mark would be appended, then cleared with the token.
            ++p;
            ++mByteCount;
            ++mColumnCount;
            mClearToken = false;
            mToken.Clear();
            mHighSurrogateEnd = 0;
            mKind = kEventString;
            mState = kStateString;
            continue;
        }
        ++p;
        if (const uint32_t event = Step(byte, entry)) return event;
    }
}

// The closing quotation mark of a string whose bytes are all checked; as ProcessByte would do it
// (the mark is left on the terminator: nothing reads it outside a string).
QZ_JSON_INLINE uint32_t JsonReader::EndString() {
    const uint8_t top = TopLevel();
    // The quotation mark is not stored on this path, so Reserve(0) only has to secure the byte for
    // the terminator.
    if (top == kLevelDocument || !mToken.Reserve(0)) {
        if (!mToken.Append('"')) return SyntaxError();
        mToken.mpMark = mToken.mpWrite;
        return Act(kEndString);
    }
    mTokenLength = mToken.Length();
    *mToken.mpWrite++ = 0;
    mpTokenText = reinterpret_cast<const char*>(mToken.mpStart);
    mToken.mpStart = mToken.mpMark = mToken.mpWrite;
    mKind = 0;
    mClearToken = true;
    if (top == kLevelObjectName) {
        mState = 5;
        return kEventMemberName;
    }
    mState = 1;
    return kEventString;
}

// ProcessByte's first steps for a byte that is neither a line feed nor a control byte, outside
// comments and escapes: count it and append it to the token (false: the token is full).
QZ_JSON_INLINE bool JsonReader::TakeByte(uint8_t byte) {
    ++mByteCount;
    ++mColumnCount;
    // Clearing is put off from the event that ended the token until the next stored byte, so that
    // mpTokenText stays readable between two calls of Read.
    if (mClearToken) {
        mClearToken = false;
        mToken.Clear();
    }
    return mToken.Length() < kMaxTokenLength && mToken.Append(byte);
}

// ProcessByte for such a byte whose table entry is the action given.
QZ_JSON_INLINE uint32_t JsonReader::Step(uint8_t byte, int action) {
    if (!TakeByte(byte)) return SyntaxError();
    if (mKind == kEventString) mToken.mpMark = mToken.mpWrite;
    return Act(action);
}

// Bytes of a number or a literal that move the table from state to state within it (a fraction
// or an exponent makes the number a floating-point one; a literal's last letter leads to state 1).
// The byte that ends the value is left to the caller.
QZ_JSON_INLINE uint32_t JsonReader::TakeScalar(const uint8_t* p, uint32_t n) {
    if (mClearToken) return 0;
    const uint32_t room = kMaxTokenLength - mToken.Length();
    if (n > room) n = room;
    int state = mState;
    bool fractional = false;
    uint32_t i = 0;
    // With state 9 after the "1" of "12.5,", the loop takes "2" as a digit run, the point leads to
    // 14 and the "5" to 10, and the comma stops it: three bytes, now a kEventFloat.
    for (; i < n && state != 1; ++i) {
        if (state == 9 || state == 10 || state == 13) {
            // Digits keep these states: the common run, without the tables.
            while (i < n && uint8_t(p[i] - '0') < 10) ++i;
            if (i == n) break;
        }
        const uint8_t byte = p[i];
        if (byte == ',' || byte == '}' || byte == ']') break;  // the usual end, without the tables
        const int entry = kStates[state][kClassOf[byte]];
        // Entry 1 from row 15 on is the last letter of a literal and is taken. In a number row it
        // means a blank has ended the number, which is left to the caller.
        if ((entry >= 7 && entry <= 24) || (entry == 1 && state >= 15)) {
            state = entry;
        } else if (entry == kFraction || entry == kExponent) {
            state = entry == kFraction ? 14 : 11;
            fractional = true;
        } else {
            break;
        }
    }
    // Nothing has been counted or stored up to here, so returning 0 lets the slower path take the
    // same bytes again.
    if (i == 0 || !mToken.Reserve(i)) return 0;
    for (uint32_t k = 0; k < i; ++k) mToken.mpWrite[k] = p[k];  // short: no call to memcpy
    mToken.mpWrite += i;
    mByteCount += i;
    mColumnCount += i;
    mState = int8_t(state);
    if (fractional) mKind = kEventFloat;
    return i;
}

// Blanks between tokens: not kept, and the state stays; only the counts move.
QZ_JSON_INLINE uint32_t JsonReader::SkipBlanks(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i < n && IsBlank(p[i]); ++i) {
        if (p[i] == '\n') {
            ++mLineCount;
            mColumnCount = 0;
        } else {
            ++mColumnCount;
        }
    }
    mByteCount += i;
    return i;
}

// A run of string bytes that need nothing but appending: plain ASCII and whole, well-formed UTF-8
// characters. Anything else (quote, escape, control, a character cut by the end of the input or
// in error) is left to ProcessByte.
QZ_JSON_INLINE uint32_t JsonReader::TakeStringRun(const uint8_t* p, uint32_t n) {
    if (mClearToken || mToken.mpMark != mToken.mpWrite) return 0;
    const uint32_t room = kMaxTokenLength - mToken.Length();
    if (n > room) n = room;
    uint32_t i = 0;
    for (;;) {
        i += PlainRun(p + i, n - i);
        // A byte below 0x80 that ends the plain run needs ProcessByte; a higher one starts a
        // multi-byte character, checked below.
        if (i >= n || p[i] < 0x80) break;
        if (mOptNoUtf8Check) {
            ++i;
            continue;
        }
        const int length = CheckUtf8(p + i, n - i);
        if (length <= 0) break;
        i += uint32_t(length);
    }
    if (i == 0) return 0;
#if defined(__SSE2__)
    // Short runs, the usual names and values, move as one 16-byte block.
    if (i <= 16 && n >= 16 && mToken.Reserve(16)) {
        // Copies 16 bytes though only i count; the surplus is overwritten by what follows. That is
        // why n, and not just i, must cover 16 readable bytes and the buffer must reserve 16.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mToken.mpWrite),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    } else
#endif
    {
        if (!mToken.Reserve(i)) return 0;
        std::memcpy(mToken.mpWrite, p, i);
    }
    mToken.mpWrite += i;
    mToken.mpMark = mToken.mpWrite;
    mByteCount += i;
    mColumnCount += i;
    return i;
}

// Also the result for a full token, a failed append and too deep nesting. A more specific code set
// earlier is kept.
uint32_t JsonReader::SyntaxError() {
    if (!mError) mError = kErrorSyntax;
    return kEventError;
}

bool JsonReader::PushLevel(uint8_t level) {
    // Level 0 is the document itself, so containers use indices 1 to kMaxDepth.
    if (mDepth >= kMaxDepth) return false;
    mLevels[++mDepth] = level;
    return true;
}

uint32_t JsonReader::ProcessByte(uint8_t byte) {
    // Counted before any check, so that the counts include the byte that causes an error.
    ++mByteCount;
    if (byte == '\n') {
        ++mLineCount;
        mColumnCount = 0;
    } else {
        ++mColumnCount;
    }
    if (mClearToken) {
        mClearToken = false;
        mToken.Clear();
    }
    uint8_t cls = kClassOf[byte];
    if (cls == kControl) {
        if (!mOptControlAsSpace) return SyntaxError();
        // Even with the option on, a control byte inside a string fails, because row 25 has an
        // error for kWhite.
        cls = kWhite;
    }
    if (mEscapePending) {
        mEscapePending = false;
        const int resolved = EscapedByte(byte);
        if (resolved < 0) return SyntaxError();
        mToken.mpWrite[-1] = uint8_t(resolved);  // the backslash that introduced the escape
    } else if (!mInComment && (mKind != 0 || (cls != kSpace && cls != kWhite))) {
        // While a number or literal is pending, blanks are stored too, so the text of 12 in "12 ,"
        // has length 3; the number parsers stop at the blank.
        if (mToken.Length() >= kMaxTokenLength || !mToken.Append(byte)) return SyntaxError();
        if (mKind == kEventString && !mOptNoUtf8Check) {
            // The bytes from mpMark on are the character still arriving. For C3 A9 the first byte
            // gives 0 and the mark waits; the second completes the character and moves the mark
            // on.
            const int checked = CheckUtf8(mToken.mpMark, size_t(mToken.mpWrite - mToken.mpMark));
            if (checked < 0) {
                mError = kErrorUtf8;
                return kEventError;
            }
            if (checked > 0) mToken.mpMark = mToken.mpWrite;
        }
    }
    const int entry = kStates[mState][cls];
    if (entry >= 0 && entry < kStateCount) {
        mState = int8_t(entry);
        return 0;
    }
    if (entry == kError) return SyntaxError();
    return Act(entry);
}

QZ_JSON_INLINE uint32_t JsonReader::Act(int action) {
    switch (action) {
    case kBeginObject:
    case kBeginArray:
        if (!PushLevel(action == kBeginObject ? kLevelObjectName : kLevelArray)) return SyntaxError();
        mKind = 0;
        mClearToken = true;
        mState = action == kBeginObject ? 2 : 3;
        return action == kBeginObject ? kEventBeginObject : kEventBeginArray;

    case kEndObject:
    case kEndArray: {
        const bool object = action == kEndObject;
        const uint8_t top = TopLevel();
        uint32_t value = 0;
        if (object && top == kLevelObjectValue) {
            // ProcessByte and Step have already appended the closing byte; it must come off before
            // FinishToken terminates the text.
            --mToken.mpWrite;
            value = FinishToken();
        } else if (object ? top != kLevelObjectName : top != kLevelArray) {
            return SyntaxError();
        } else if (!object) {
            --mToken.mpWrite;
            value = FinishToken();
        }
        --mDepth;
        mKind = 0;
        mClearToken = true;
        mState = 1;
        const uint32_t end = object ? kEventEndObject : kEventEndArray;
        if (!value) return end;
        // The value comes first in the text, so its event is returned now and the end of the
        // container waits for the next Read.
        mQueuedEvent = end;
        return value;
    }

    case kComma: {
        const uint8_t top = TopLevel();
        if (top == kLevelArray) {
            mState = 6;
        } else if (top == kLevelObjectValue) {
            mLevels[mDepth] = kLevelObjectName;
            mState = 4;
        } else {
            return SyntaxError();
        }
        --mToken.mpWrite;
        // Gives 0 when the value before the comma was already reported, and the reader then simply
        // goes on.
        const uint32_t value = FinishToken();
        mKind = 0;
        mClearToken = true;
        return value;
    }

    case kColonAction:
        mLevels[mDepth] = kLevelObjectValue;
        mKind = 0;
        mClearToken = true;
        mState = 6;
        return 0;

    case kBeginString:
        mToken.Clear();
        mToken.mpMark = mToken.mpWrite;
        mHighSurrogateEnd = 0;
        mKind = kEventString;
        mState = kStateString;
        return 0;

    case kEndString: {
        const uint8_t top = TopLevel();
        if (top != kLevelObjectName && top != kLevelObjectValue && top != kLevelArray) {
            return SyntaxError();
        }
        --mToken.mpWrite;
        uint32_t event;
        if (top == kLevelObjectName) {
            // A name is finished here and not in FinishToken, which would report it as mKind, a
            // plain kEventString.
            mTokenLength = mToken.Length();
            *mToken.mpWrite++ = 0;  // Reserve always keeps room for it
            mpTokenText = reinterpret_cast<const char*>(mToken.mpStart);
            mToken.mpStart = mToken.mpWrite;
            event = kEventMemberName;
            mState = 5;
        } else {
            event = FinishToken();
            mState = 1;
        }
        mKind = 0;
        mClearToken = true;
        return event;
    }

    case kEscape:
        mEscapePending = true;
        mState = 29;
        return 0;

    case kCodeUnit:
        AppendCodeUnit();
        mState = kStateString;
        return 0;

    case kStartMinus:
    case kStartZero:
    case kStartDigit:
        mKind = kEventInteger;
        mState = action == kStartMinus ? 7 : action == kStartZero ? 8 : 9;
        return 0;

    case kFraction:
    case kExponent:
        mKind = kEventFloat;
        mState = action == kFraction ? 14 : 11;
        return 0;

    case kStartTrue:
    case kStartFalse:
    case kStartNull:
        mKind = action == kStartNull ? kEventNull : kEventBool;
        mState = action == kStartTrue ? 15 : action == kStartFalse ? 18 : 22;
        return 0;

    case kComment: {
        if (!mOptComments) return SyntaxError();
        --mToken.mpWrite;
        const uint32_t value = FinishToken();
        // The finished value must not be reported a second time at its terminator.
        mKind = 0;
        const uint8_t top = TopLevel();
        mCommentReturnState = (top == kLevelObjectValue || top == kLevelArray) && mState != 3 &&
                                      mState != 6
                                  ? 1
                                  : mState;
        mInComment = true;
        mState = 26;
        return value;
    }

    case kEndComment:
        mInComment = false;
        mState = mCommentReturnState;
        return 0;
    }
    return SyntaxError();
}

// The token ends in "u" and four hex digits; they become the character in UTF-8. A surrogate pair
// of escapes becomes one four-byte character; a surrogate without its partner becomes U+FFFD, so
// the text stays well-formed UTF-8.
void JsonReader::AppendCodeUnit() {
    uint8_t* digits = mToken.mpWrite - 4;
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = digits[i];
        // The table has admitted only hex digits, so setting bit 0x20 is enough to fold case: 'B'
        // becomes 'b' and gives 11.
        unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    mToken.mpWrite -= 5;
    const uint32_t offset = mToken.Length();
    uint32_t code = unit;
    // The low half pairs up only if it directly follows the high half; any byte between them makes
    // the offsets differ. An offset, unlike a pointer, also survives Grow.
    if (unit >= 0xDC00 && unit <= 0xDFFF && mHighSurrogateEnd && mHighSurrogateEnd == offset) {
        mToken.mpWrite -= 3;  // the stand-in written for the high half
        code = 0x10000 + ((mHighSurrogate - 0xD800) << 10) + (unit - 0xDC00);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        code = 0xFFFD;
    }
    // No Reserve is needed: five bytes were removed and at most three are written, or eight
    // removed and four written for a pair.
    mToken.mpWrite = PutUtf8(mToken.mpWrite, code);
    mToken.mpMark = mToken.mpWrite;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        mHighSurrogate = unit;
        mHighSurrogateEnd = mToken.Length();
    } else {
        mHighSurrogateEnd = 0;
    }
}

// Expects the terminating byte to be already removed by the caller. Leaves mKind set for the
// caller to reset, and returns 0 if no value is pending, so a value is not reported twice.
QZ_JSON_INLINE uint32_t JsonReader::FinishToken() {
    if (mKind == 0) return 0;
    mTokenLength = mToken.Length();
    *mToken.mpWrite++ = 0;  // Reserve always keeps room for it
    const char* text = reinterpret_cast<const char*>(mToken.mpStart);
    mpTokenText = text;
    // The next token begins behind the terminator, which keeps this text intact until the buffer
    // is cleared or grows.
    mToken.mpStart = mToken.mpWrite;
    switch (mKind) {
    case kEventInteger:
        mInteger = mOptIntegerBase ? std::strtoll(text, nullptr, 0) : ParseInteger(text);
        break;
    case kEventFloat: mDouble = ParseDecimal(text); break;
    // Blanks ahead of a value are not stored, so the first byte is the literal's first letter.
    case kEventBool: mBool = text[0] == 't'; break;
    default: break;
    }
    return mKind;
}

}  // namespace QZ::Json
