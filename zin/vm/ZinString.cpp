/*
 * Implements the runtime's text handles, its UTF-8 helpers and the table of interned strings.
 * Handles share counted pool buffers; an operation that needs different text usually builds a new
 * buffer, releases the old one and then switches over, so a failed allocation leaves the handle as
 * it was. Reserve and Erase edit in place when the handle is the buffer's sole owner. Positions
 * are byte offsets unless a method works in characters, in which case the ZinUtf8 functions
 * convert them first. ZinInitNameTables must run before strings are interned, and
 * ZinReleaseInternTable undoes it.
 */
#include "zin/vm/ZinString.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinValue.h"

// Never counted, freed or written; its hash is that of "".
ZinStringBuffer gZinSharedEmptyBuffer = {257, 0, 0, 0x9DC5, {0}};

namespace {

// The highest value the count can hold. One more would wrap to 0, so at this point sharing turns
// into copying.
constexpr uint16_t kMaxSharers = 0xFFFF;

// Gives each well-known name 264 bytes of static storage, enough for 255 bytes of text and the
// terminator after the header.
struct alignas(8) StaticNameBuffer {
    ZinStringBuffer mHeader;
    char mRest[264 - sizeof(ZinStringBuffer)];
};
StaticNameBuffer gNameBuffers[kZinWellKnownNameCount];
// Never destroyed: the slots point at static buffers that must not reach the pool.
union NameSlots {
    // Members of a union are not constructed by themselves, so each slot is built here as an empty
    // handle.
    NameSlots() {
        for (ZinString& slot : mSlots) new (&slot) ZinString();
    }
    ~NameSlots() {}
    ZinString mSlots[kZinWellKnownNameCount];
} gNames;
ZinString (&gNameSlots)[kZinWellKnownNameCount] = gNames.mSlots;

// Each entry heads a chain linked through mLink. The table holds one reference to every value in
// it, apart from the root count its users raise and lower.
ZinStringValue** gInternTable = nullptr;
uint32_t gInternTableSize = 0;

ZinStringBuffer* Empty() { return &gZinSharedEmptyBuffer; }

// A buffer of `bytes` total size (capacity bytes - 9), count 1, empty text; null without memory.
ZinStringBuffer* NewBuffer(size_t bytes) {
    // Caps the block so that the capacity computed below still fits its 16-bit field.
    bytes = std::min(bytes, kZinMaxTextBytes + kZinStringFieldBytes + 1);
    if (!gZinMainPool) return nullptr;
    auto* buffer = static_cast<ZinStringBuffer*>(gZinMainPool->Alloc(bytes));
    if (!buffer) return nullptr;
    buffer->mCount = 1;
    buffer->mLength = 0;
    buffer->mCapacity = uint16_t(bytes - kZinStringFieldBytes - 1);
    // 0 means "not computed yet"; ZinHashName never returns it.
    buffer->mHash = 0;
    buffer->mText[0] = 0;
    return buffer;
}

// A buffer made for a text of n bytes.
ZinStringBuffer* BufferForText(size_t n) { return NewBuffer((n + 12) & ~size_t(3)); }

// Folds ASCII letters only; bytes of multi-byte characters pass unchanged, so accented letters
// keep their case.
uint8_t FoldByte(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

bool IsContinuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Byte offset of character `index`, or -1 when the text ends first; ending exactly gives the length.
int CharOffset(const char* text, int index) {
    const char* end = ZinUtf8::SkipChars(text, size_t(index));
    return end ? int(end - text) : -1;
}

}  // namespace

// FNV-1a over the text with ASCII capitals lowered, cut to its low 16 bits. Names that differ only
// in ASCII case therefore hash alike, as NamesEqualHashed needs.
uint16_t ZinHashName(const char* text) {
    uint32_t h = 0x811C9DC5u;
    for (const char* p = text; *p; ++p) {
        // The byte is sign-extended, so 0xE9 enters the hash as 0xFFFFFFE9. Other code computing
        // these hashes must do the same to agree on non-ASCII names.
        int32_t byte = int8_t(*p);
        if (byte >= 'A' && byte <= 'Z') byte += 32;
        h = (h ^ uint32_t(byte)) * 16777619u;
    }
    const uint16_t result = uint16_t(h);
    // A result of 0 is replaced, since 0 marks a hash not yet computed.
    return result ? result : 0x4567;
}

int ZinStrCaseCompare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so multi-byte characters sort after ASCII. "Abc" against
        // "abD" gives 'c' - 'd' = -1.
        const int ca = FoldByte(uint8_t(*a)), cb = FoldByte(uint8_t(*b));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

// Tells how many of the n bytes may follow `used` bytes without passing the length limit or
// splitting a character.
size_t ZinFitText(size_t used, const char* text, size_t n) {
    if (used >= kZinMaxTextBytes) return 0;
    if (used + n <= kZinMaxTextBytes) return n;
    // text[fit] is the first byte left out; while it is a continuation byte the cut moves back.
    // With 65,534 bytes used and a two-byte character to add, fit starts at 1, text[1] is a
    // continuation byte, and the result is 0.
    size_t fit = kZinMaxTextBytes - used;
    while (fit > 0 && IsContinuation(text[fit])) --fit;
    return fit;
}

// Starts from the shared empty buffer because the assignment releases whatever mBuffer holds.
ZinString::ZinString(const char* text) : mBuffer(Empty()) { AssignCString(text); }

ZinString::ZinString(const ZinString& other) : mBuffer(Empty()) { Assign(other); }

ZinString& ZinString::operator=(const ZinString& other) {
    Assign(other);
    return *this;
}

void ZinString::ResetToEmpty() {
    ReleaseBuffer(mBuffer);
    mBuffer = Empty();
}

uint16_t ZinString::ComputeHash() const {
    // Stored in the buffer rather than the handle, so all handles sharing it profit; edits in
    // place set it back to 0.
    mBuffer->mHash = ZinHashName(mBuffer->mText);
    return mBuffer->mHash;
}

// The shared empty buffer carries no count and is passed over. The size handed back, capacity + 9,
// is the total NewBuffer allocated.
void ZinString::ReleaseBuffer(ZinStringBuffer* buffer) {
    if (buffer == &gZinSharedEmptyBuffer) return;
    if (--buffer->mCount == 0 && gZinMainPool) {
        gZinMainPool->Free(buffer, buffer->mCapacity + kZinStringFieldBytes + 1);
    }
}

// Makes the buffer exclusively this handle's with room for n bytes, keeping `bytes` bytes of the
// old text from offset `from`. With `terminate` false the caller must write the end of the text
// itself. On failure the old text stays untouched.
bool ZinString::Reserve(size_t n, size_t from, size_t bytes, bool terminate, size_t newLength) {
    if (mBuffer != &gZinSharedEmptyBuffer && mBuffer->mCount == 1 && mBuffer->mCapacity >= n) {
        // Source and target overlap within one buffer, hence memmove.
        if (from != 0 && bytes != 0) std::memmove(mBuffer->mText, mBuffer->mText + from, bytes);
        mBuffer->mLength = uint16_t(newLength);
        mBuffer->mHash = 0;
        if (terminate) mBuffer->mText[newLength] = 0;
        return true;
    }
    if (n == 0) {
        ReleaseBuffer(mBuffer);
        mBuffer = Empty();
        return true;
    }
    // Adds an eighth as slack so that repeated appends do not allocate each time: n = 100 asks for
    // 124 bytes, which is a capacity of 115.
    ZinStringBuffer* fresh = NewBuffer((n + n / 8 + 12) & ~size_t(3));
    if (!fresh) return false;
    // NewBuffer may have capped the size, so the kept text is limited to what the new buffer
    // holds.
    bytes = std::min(bytes, size_t(fresh->mCapacity));
    if (bytes) std::memcpy(fresh->mText, mBuffer->mText + from, bytes);
    fresh->mLength = uint16_t(newLength);
    if (terminate) fresh->mText[newLength] = 0;
    ReleaseBuffer(mBuffer);
    mBuffer = fresh;
    return true;
}

// Gives the caller a buffer with one count to its name: the same one while the count can rise, a
// private copy once it is full, null when that copy finds no memory.
ZinStringBuffer* ZinString::AcquireBuffer(const ZinString& s) {
    if (s.mBuffer == &gZinSharedEmptyBuffer) return s.mBuffer;
    if (s.mBuffer->mCount < kMaxSharers) {
        ++s.mBuffer->mCount;
        return s.mBuffer;
    }
    ZinString copy;
    if (!Copy(copy, s)) return nullptr;
    ZinStringBuffer* buffer = copy.mBuffer;
    // The copy's count now belongs to the caller; without this the local handle's destructor would
    // release it.
    copy.mBuffer = Empty();
    return buffer;
}

ZinString ZinString::FromBuffer(ZinStringBuffer* buffer) {
    ZinString handle;
    handle.mBuffer = buffer;
    ZinString shared(handle);  // counted (or copied when the count is full)
    // The handle borrowed the buffer without counting it, so it must let go before its destructor
    // would lower the count.
    handle.mBuffer = Empty();
    return shared;
}

// Shares the buffer instead of copying the text. The first test also covers assigning a handle to
// itself.
void ZinString::Assign(const ZinString& src) {
    if (src.mBuffer == mBuffer) return;
    if (src.mBuffer != &gZinSharedEmptyBuffer && src.mBuffer->mCount == kMaxSharers) {
        // The count cannot go higher: this handle gets its own copy.
        Copy(*this, src);
        return;
    }
    if (src.mBuffer != &gZinSharedEmptyBuffer) ++src.mBuffer->mCount;
    ReleaseBuffer(mBuffer);
    mBuffer = src.mBuffer;
}

// Replaces the text with at most the limit's worth of whole characters; longer input is cut and
// still counts as success.
bool ZinString::SetBytes(const char* text, size_t n) {
    n = ZinFitText(0, text, n);
    if (n == 0) {
        ResetToEmpty();
        return true;
    }
    // The size is n + 9 rounded up to a multiple of 4: five bytes of text get a 16-byte block with
    // capacity 7.
    ZinStringBuffer* fresh = BufferForText(n);
    if (!fresh) return false;
    std::memcpy(fresh->mText, text, n);
    fresh->mText[n] = 0;
    fresh->mLength = uint16_t(n);
    // The old buffer goes after the copy, so `text` may point into this handle's own text.
    ReleaseBuffer(mBuffer);
    mBuffer = fresh;
    return true;
}

bool ZinString::AssignCString(const char* text) { return SetBytes(text, std::strlen(text)); }

bool ZinString::AssignBytes(const char* text, size_t n) { return SetBytes(text, n); }

bool ZinString::Concat(ZinString& dst, const char* prefix, const ZinString& src) {
    if (src.IsEmpty()) return dst.AssignCString(prefix);
    if (!*prefix) {
        dst.Assign(src);
        return true;
    }
    // Built aside, so dst may be the same handle as src and keeps its text if memory runs out.
    ZinString result;
    if (!result.AssignCString(prefix) || !result.Append(src)) return false;
    dst.Assign(result);
    return true;
}

// Works on byte offsets and does not look for character boundaries. A negative start uses up part
// of the count: start -2 with count 5 yields the first 3 bytes.
bool ZinString::Substr(ZinString& dst, const ZinString& src, int start, int count) {
    const int length = int(src.Length());
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (count <= 0 || start >= length) {
        dst.ResetToEmpty();
        return true;
    }
    count = std::min(count, length - start);
    // The whole text is wanted, so the buffer is shared rather than copied.
    if (start == 0 && count == length) {
        dst.Assign(src);
        return true;
    }
    ZinString result;
    if (!result.AssignBytes(src.CStr() + start, size_t(count))) return false;
    dst.Assign(result);
    return true;
}

bool ZinString::SubstrFrom(ZinString& dst, const ZinString& src, int start) {
    if (start <= 0) {
        dst.Assign(src);
        return true;
    }
    return Substr(dst, src, start, int(src.Length()) - start);
}

bool ZinString::SubstringChars(ZinString& dst, const ZinString& src, int start, int count) {
    if (start < 0) {
        count += -start;
        start = 0;
    }
    const int begin = CharOffset(src.CStr(), start);
    if (begin < 0 || begin >= int(src.Length()) || count <= 0) {
        dst.ResetToEmpty();
        return true;
    }
    // Null means the text ends before `count` characters, and the piece then runs to the end. For
    // "héllo" from character 1, two characters span bytes 1 to 4, so Substr is asked for 3 bytes
    // from offset 1.
    const char* end = ZinUtf8::SkipChars(src.CStr() + begin, size_t(count));
    const int stop = end ? int(end - src.CStr()) : int(src.Length());
    return Substr(dst, src, begin, stop - begin);
}

// A negative start counts as 0; a start at or past the end gives the empty text.
bool ZinString::SubstringFromChar(ZinString& dst, const ZinString& src, int start) {
    const int begin = CharOffset(src.CStr(), std::max(start, 0));
    if (begin < 0 || begin >= int(src.Length())) {
        dst.ResetToEmpty();
        return true;
    }
    return SubstrFrom(dst, src, begin);
}

bool ZinString::Left(ZinString& dst, const ZinString& src, int n) {
    if (n <= 0) {
        dst.ResetToEmpty();
        return true;
    }
    return Substr(dst, src, 0, n);
}

// Takes the last n bytes, not characters; n at or above the length shares the source.
bool ZinString::Right(ZinString& dst, const ZinString& src, int n) {
    const int length = int(src.Length());
    if (n <= 0) {
        dst.ResetToEmpty();
        return true;
    }
    if (n >= length) {
        dst.Assign(src);
        return true;
    }
    return Substr(dst, src, length - n, n);
}

// Returns 1 when the text ended in the suffix, ignoring ASCII case, and it was cut off:
// "movie.SWF" without ".swf" becomes "movie". An empty suffix gives 1 and changes nothing; 0 means
// no match or no memory.
int ZinString::RemoveSuffixNoCase(const char* suffix) {
    const size_t n = std::strlen(suffix), length = Length();
    if (n > length || ZinStrCaseCompare(CStr() + length - n, suffix) != 0) return 0;
    if (n == 0) return 1;
    // A sole owner is shortened in place by moving the terminator; a shared buffer is left alone
    // and the kept part copied.
    if (!Reserve(length - n, 0, length - n, true, length - n)) return 0;
    return 1;
}

int ZinString::Erase(int start, int count) {
    const int length = int(Length());
    if (start <= 0) {
        count += start;
        start = 0;
    }
    start = std::min(start, length);
    if (count < 1) {
        ResetToEmpty();
        return 0;
    }
    const int end = std::min(start + count, length);
    const int newLength = length - (end - start);
    if (newLength == 0) {
        ResetToEmpty();
        return 0;
    }
    if (mBuffer->mCount == 1 && mBuffer != &gZinSharedEmptyBuffer) {
        // Closes the gap by moving the tail down: "abcdef" with start 1 and count 2 moves 3 bytes
        // from offset 3 and becomes "adef".
        std::memmove(mBuffer->mText + start, mBuffer->mText + end, size_t(length - end));
        mBuffer->mLength = uint16_t(newLength);
        mBuffer->mText[newLength] = 0;
        mBuffer->mHash = 0;
        return newLength;
    }
    ZinString result;
    // Without memory the text is unchanged, so the old length is the right answer.
    if (!result.Reserve(size_t(newLength), 0, 0, true, size_t(newLength))) return length;
    std::memcpy(result.mBuffer->mText, CStr(), size_t(start));
    std::memcpy(result.mBuffer->mText + start, CStr() + end, size_t(length - end));
    Assign(result);
    return newLength;
}

// Appends up to the first zero byte or `max` bytes. `text` must not point into this handle's
// buffer, because Reserve may release that buffer before the bytes are copied.
bool ZinString::AppendBytes(const char* text, size_t max) {
    size_t n = 0;
    while (n < max && text[n]) ++n;
    // What does not fit the length limit is dropped, and the call still reports success.
    n = ZinFitText(Length(), text, n);
    if (n == 0) return true;
    const size_t length = Length();
    if (!Reserve(length + n, 0, length, false, length + n)) return false;
    std::memcpy(mBuffer->mText + length, text, n);
    mBuffer->mText[length + n] = 0;
    return true;
}

bool ZinString::AppendCString(const char* text) {
    if (IsEmpty()) return AssignCString(text);
    return AppendBytes(text, SIZE_MAX);
}

bool ZinString::Append(const ZinString& other) {
    if (IsEmpty()) {
        Assign(other);
        return true;
    }
    // Appending a text to itself: the second handle makes the buffer shared, so Reserve has to
    // build a new one while the old text stays readable.
    if (other.mBuffer == mBuffer) {
        const ZinString copy(other);  // keeps the text while this buffer may be replaced
        return AppendBytes(copy.CStr(), copy.Length());
    }
    return AppendBytes(other.CStr(), other.Length());
}

// Counts characters, not bytes; when the text has fewer than n, all of it is appended.
bool ZinString::AppendChars(const char* text, size_t n) {
    const char* end = ZinUtf8::SkipChars(text, n);
    return AppendBytes(text, end ? size_t(end - text) : std::strlen(text));
}

bool ZinString::AssignCodePoint(uint32_t codePoint) {
    char bytes[4];
    const size_t n = ZinUtf8::Encode(codePoint, bytes);
    ZinStringBuffer* fresh = BufferForText(n);
    if (!fresh) return false;
    std::memcpy(fresh->mText, bytes, n);
    fresh->mText[n] = 0;
    fresh->mLength = uint16_t(n);
    ReleaseBuffer(mBuffer);
    mBuffer = fresh;
    return true;
}

// Writes in place without allocating, so it cannot fail for lack of memory. It does nothing when
// the buffer is the shared empty one or too small. The count is not consulted: other handles on
// this buffer see the new character too.
void ZinString::AssignCodePointBytes(uint32_t codePoint) {
    if (mBuffer == &gZinSharedEmptyBuffer || mBuffer->mCapacity < ZinUtf8::EncodedLength(codePoint)) return;
    const size_t n = ZinUtf8::Encode(codePoint, mBuffer->mText);
    mBuffer->mText[n] = 0;
    mBuffer->mLength = uint16_t(n);
    mBuffer->mHash = 0;
}

// Gives dst a buffer of its own with count 1, where Assign would share. The cached hash is carried
// over since the text is the same.
bool ZinString::Copy(ZinString& dst, const ZinString& src) {
    if (src.IsEmpty()) {
        dst.ResetToEmpty();
        return true;
    }
    ZinStringBuffer* fresh = BufferForText(src.Length());
    if (!fresh) return false;
    std::memcpy(fresh->mText, src.CStr(), src.Length() + 1);
    fresh->mLength = src.mBuffer->mLength;
    fresh->mHash = src.mBuffer->mHash;
    ReleaseBuffer(dst.mBuffer);
    dst.mBuffer = fresh;
    return true;
}

int32_t ZinString::CharCodeAt(int index) const { return ZinUtf8::DecodeAt(CStr(), index); }

int ZinString::LastIndexOf(const char* text, int from) const {
    if (from < 0) return -1;
    const int n = int(std::strlen(text)), length = int(Length());
    // Starts no later than the last place the text fits, so a text longer than this one skips the
    // loop. Searching "abcabc" for "bc" from 3 tries 3 and 2, then finds it at 1. The result is a
    // byte offset.
    for (int p = std::min(from, length - n); p >= 0; --p) {
        if (std::memcmp(CStr() + p, text, size_t(n)) == 0) return p;
    }
    return -1;
}

bool ZinString::NamesEqual(const ZinString& a, const ZinString& b) {
    // Folding never changes a text's byte length, so unequal lengths settle it without a
    // comparison.
    return a.mBuffer == b.mBuffer || (a.Length() == b.Length() && ZinStrCaseCompare(a.CStr(), b.CStr()) == 0);
}

// Both hashes must have been computed beforehand: a 0 against a computed hash would report equal
// names as different. Equal hashes are still checked by text, since 16 bits collide.
bool ZinString::NamesEqualHashed(const ZinString& a, const ZinString& b) {
    return a.mBuffer == b.mBuffer || (a.mBuffer->mHash == b.mBuffer->mHash && ZinStrCaseCompare(a.CStr(), b.CStr()) == 0);
}

namespace ZinUtf8 {

// Reads one character and returns the position after it. Continuation bytes are not checked, only
// their low six bits are used: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
const char* Decode(const char* text, uint32_t* codePoint) {
    const uint8_t lead = uint8_t(*text);
    int extra;
    uint32_t value;
    if (lead < 0x80 || lead < 0xC0) {
        *codePoint = lead;
        // At the terminator the position does not advance, so a loop over the text must test for
        // the end itself. A stray continuation byte counts as a character of its own value.
        return lead ? text + 1 : text;
    } else if (lead < 0xE0) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        extra = 2;
        value = lead & 0x0F;
    } else {
        extra = 3;
        value = lead & 0x07;
    }
    const char* p = text + 1;
    for (int i = 0; i < extra; ++i) {
        if (*p == 0) break;  // a character cut short by the end of the text
        value = (value << 6) | (uint8_t(*p) & 0x3F);
        ++p;
    }
    *codePoint = value;
    return p;
}

// The index just past the last character reads the terminator and gives 0; anything beyond gives
// -1. For "abc", index 3 is 0 and index 4 is -1.
int32_t DecodeAt(const char* text, int index) {
    if (index < 0) return -1;
    const char* p = SkipChars(text, size_t(index));
    if (!p) return -1;
    uint32_t codePoint;
    Decode(p, &codePoint);
    return int32_t(codePoint);
}

size_t CharCount(const char* text) {
    size_t count = 0;
    uint32_t codePoint;
    while (*text) {
        text = Decode(text, &codePoint);
        ++count;
    }
    return count;
}

// Null tells that the text ended before n characters; exactly n characters leave the result at the
// terminator.
const char* SkipChars(const char* text, size_t n) {
    uint32_t codePoint;
    for (size_t i = 0; i < n; ++i) {
        if (*text == 0) return nullptr;
        text = Decode(text, &codePoint);
    }
    return text;
}

char* ReplaceAt(char* position, uint32_t codePoint) {
    uint32_t old;
    char* after = const_cast<char*>(Decode(position, &old));
    // Overwrites only when the new character takes as many bytes, since nothing after it is moved.
    // Replacing a two-byte dotless i by "I" therefore leaves the text as it is. The return value
    // lets a loop step on in either case.
    if (size_t(after - position) == EncodedLength(codePoint)) Encode(codePoint, position);
    return after;
}

size_t EncodedLength(uint32_t codePoint) {
    // One to three bytes carry 7, 11 and 16 bits of code point.
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes up to 4 bytes and no terminator, so the caller provides the room and ends the text.
// 0x20AC becomes E2 82 AC.
size_t Encode(uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | ((c >> 18) & 0x07));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace ZinUtf8

// The slot is not range-checked. Before ZinInitNameTables and after ZinReleaseInternTable the name
// is empty.
const ZinString& ZinWellKnownName(int slot) { return gNameSlots[slot]; }

uint32_t ZinInternTableSize() { return gInternTableSize; }

int ZinInitNameTables(uint32_t size) {
    for (int i = 0; i < kZinWellKnownNameCount; ++i) {
        StaticNameBuffer& buffer = gNameBuffers[i];
        const size_t n = std::strlen(kZinWellKnownNameTexts[i]);
        // This count stands for the slot itself, so handles that share the name and let go never
        // bring it to 0 and never send static storage to the pool.
        buffer.mHeader.mCount = 1;
        buffer.mHeader.mLength = uint16_t(n);
        buffer.mHeader.mCapacity = 1;
        buffer.mHeader.mHash = 0;
        std::memcpy(buffer.mHeader.mText, kZinWellKnownNameTexts[i], n + 1);
        gNameSlots[i].BindStatic(&buffer.mHeader);
    }
    // The names are bound by now, even when the table cannot be made and 0 is returned.
    if (size == 0 || !gZinMainPool) return 0;
    auto* table = static_cast<ZinStringValue**>(gZinMainPool->Alloc(size * sizeof(ZinStringValue*)));
    if (!table) return 0;
    std::memset(table, 0, size * sizeof(ZinStringValue*));
    gInternTable = table;
    gInternTableSize = size;
    return 1;
}

namespace {
uint64_t Load64(const char* p) {
    uint64_t w;
    // The text may start at any address, and memcpy reads it without requiring alignment.
    std::memcpy(&w, p, 8);
    return w;
}
uint32_t Load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Chains are chosen by a word-wise hash of the text: the byte-serial name hash would cost more than
// the rest of a lookup, and so would the general-purpose string hash for the short names that are
// interned. Overlapping loads read the tail without a byte loop; each step folds the high half down
// so that every byte reaches the low bits a chain index is taken from.
size_t InternHash(const char* text, size_t length) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = (uint64_t(length) + 1) * kMul;
    if (length >= 8) {
        const char* last = text + length - 8;
        // Whole words are read up to the last 8 bytes, which the load below takes. Length 11 reads
        // bytes 0 to 7 and then 3 to 10; length 8 skips the loop.
        for (const char* p = text; p < last; p += 8) {
            h = (h ^ Load64(p)) * kMul;
            h ^= h >> 32;
        }
        h = (h ^ Load64(last)) * kMul;
    } else if (length >= 4) {
        // The two loads overlap for lengths below 8: length 5 reads bytes 0 to 3 and 1 to 4.
        h = (h ^ (Load32(text) | uint64_t(Load32(text + length - 4)) << 32)) * kMul;
    } else if (length > 0) {
        // First, middle and last byte together cover every text of 1 to 3 bytes; at length 1 all
        // three are the same byte.
        const uint64_t bytes =
            uint64_t(uint8_t(text[0])) | uint64_t(uint8_t(text[length / 2])) << 8 | uint64_t(uint8_t(text[length - 1])) << 16;
        h = (h ^ bytes) * kMul;
    }
    return size_t(h ^ (h >> 32));
}

// Insertion and removal must both come through here with the same table size, or a value would be
// sought in the wrong chain.
size_t InternChain(const char* text, size_t length) {
    const size_t h = InternHash(text, length);
    // The usual sizes are powers of two, where a mask spares the division.
    return (gInternTableSize & (gInternTableSize - 1)) == 0 ? h & (gInternTableSize - 1) : h % gInternTableSize;
}
}  // namespace

// Returns the one shared value for a text, creating it at first use. Each call adds a root count
// that Unintern takes back. Null without a table or memory.
ZinStringValue* ZinInternString(const char* text) {
    if (!gInternTable) return nullptr;
    // Texts are kept to their first 65,535 bytes, so that is what identifies them.
    size_t length = std::strlen(text);
    if (length > kZinMaxTextBytes) length = ZinFitText(0, text, length);
    // A reference to the chain's head, so that a new value can be put in front by assigning to it
    // below.
    ZinStringValue*& chain = gInternTable[InternChain(text, length)];
    for (ZinStringValue* value = chain; value; value = value->mLink) {
        const ZinStringBuffer* buffer = value->mString.Buffer();
        // Compares exact bytes, so "Name" and "name" are interned separately although they are
        // equal as names.
        if (buffer->mLength == length && std::memcmp(buffer->mText, text, length) == 0) {
            const uint32_t count = value->RootCount();
            // A permanent value is not counted at all, and Unintern leaves it alone too.
            if (count != ZinHeader::kPermanentRoot) value->SetRootCount(count + 1);
            return value;
        }
    }
    ZinStringValue* value = ZinStringValue::Create(text);
    if (!value) return nullptr;
    // Fills the cached hash now, because NamesEqualHashed reads it without computing it.
    value->mString.Hash();
    value->mLink = chain;
    chain = value;
    // The table's own reference, given up by Unintern or ZinReleaseInternTable.
    value->AddRef();
    value->SetRootCount(1);
    return value;
}

void ZinStringValue::Unintern() {
    const uint32_t count = RootCount();
    if (count == ZinHeader::kPermanentRoot) return;
    if (count > 0) SetRootCount(count - 1);
    // `count` is the value before the decrement, so 1 means the last user has just left; otherwise
    // the value stays in the table.
    if (count != 1 || !gInternTable) return;
    // The chain is found from the text again, so an interned text must not change while it is
    // linked.
    ZinStringValue** link = &gInternTable[InternChain(mString.CStr(), mString.Length())];
    while (*link && *link != this) link = &(*link)->mLink;
    if (*link) *link = mLink;
    mLink = nullptr;
    // Comes last, because this object may be gone afterwards.
    Release();
}

void ZinReleaseInternTable() {
    if (gInternTable) {
        for (uint32_t i = 0; i < gInternTableSize; ++i) {
            ZinStringValue* value = gInternTable[i];
            if (!value) continue;
            // The chain is detached before its values are released, so nothing can find a released
            // value through the table.
            gInternTable[i] = nullptr;
            while (value) {
                ZinStringValue* next = value->mLink;
                value->mLink = nullptr;
                // Clears even a permanent root count: at shutdown no value may outlive the table.
                value->SetRootCount(0);
                value->Release();
                value = next;
            }
            // Draining after each chain keeps postponed releases from piling up across the whole
            // table.
            ZinDrainPendingReleases();
        }
        if (gZinMainPool) gZinMainPool->Free(gInternTable, gInternTableSize * sizeof(ZinStringValue*));
    }
    gInternTable = nullptr;
    gInternTableSize = 0;
    // The slots let go of their static texts and read as empty until ZinInitNameTables binds them
    // again.
    for (ZinString& slot : gNameSlots) slot.BindStatic(Empty());
}
