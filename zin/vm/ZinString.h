#pragma once
// Script text: UTF-8 in reference-counted buffers with a 16-bit length, capacity and cached name
// hash, shared between handles and copied only when a shared buffer is about to change. Texts end
// at 65,535 bytes, cut at a character boundary. Used only under the runtime lock.

#include <cstddef>
#include <cstdint>

struct ZinStringBuffer {
    uint16_t mCount;     // sharers
    uint16_t mLength;    // bytes, without the NUL
    uint16_t mCapacity;  // buffer bytes - 9
    uint16_t mHash;      // ZinHashName of the text, 0 until computed
    char mText[1];       // NUL-terminated
};
inline constexpr size_t kZinStringFieldBytes = 8;
inline constexpr size_t kZinMaxTextBytes = 65535;

// The runtime's 16-bit name hash (FNV-1a steps with ASCII letters folded to lower case, bytes from
// 0x80 sign-extended; 0 becomes 0x4567). Never QZ::NameHash.
uint16_t ZinHashName(const char* text);
// Byte-wise comparison with 'A'-'Z' folded; the difference of the first differing mapped bytes.
int ZinStrCaseCompare(const char* a, const char* b);

// The longest prefix of text[0, n) that fits after `used` bytes of a text, cut at a character
// boundary.
size_t ZinFitText(size_t used, const char* text, size_t n);

// The one empty buffer every empty handle shares (tombstones of member tables point at it too).
extern ZinStringBuffer gZinSharedEmptyBuffer;

class ZinString {
public:
    ZinString() : mBuffer(&gZinSharedEmptyBuffer) {}  // the shared empty text
    explicit ZinString(const char* text);
    ZinString(const ZinString& other);
    ZinString& operator=(const ZinString& other);
    // Inline: scratch names in every member access start and mostly stay empty.
    ~ZinString() {
        if (mBuffer != &gZinSharedEmptyBuffer) ReleaseBuffer(mBuffer);
    }

    const char* CStr() const { return mBuffer->mText; }
    size_t Length() const { return mBuffer->mLength; }
    bool IsEmpty() const { return mBuffer->mLength == 0; }
    const ZinStringBuffer* Buffer() const { return mBuffer; }
    bool IsSharedEmpty() const { return mBuffer == &gZinSharedEmptyBuffer; }
    // The cached name hash, computed on first use.
    // Inline: every member look-up asks for it, and it is cached in the buffer.
    uint16_t Hash() const { return mBuffer->mHash != 0 ? mBuffer->mHash : ComputeHash(); }

    static const ZinStringBuffer* SharedEmptyBuffer() { return &gZinSharedEmptyBuffer; }
    static void ReleaseBuffer(ZinStringBuffer* buffer);

    // Every change goes through Reserve: room for n bytes in an unshared buffer, keeping bytes
    // [from, from + bytes) at the start, length newLength, a NUL there when terminate is set.
    // False when no memory could be had; the text is then unchanged.
    bool Reserve(size_t n, size_t from, size_t bytes, bool terminate, size_t newLength);
    char* MutableText() { return mBuffer->mText; }

    void Assign(const ZinString& src);
    bool AssignCString(const char* text);
    bool AssignBytes(const char* text, size_t n);
    static bool Concat(ZinString& dst, const char* prefix, const ZinString& src);
    // Byte ranges.
    static bool Substr(ZinString& dst, const ZinString& src, int start, int count);
    static bool SubstrFrom(ZinString& dst, const ZinString& src, int start);
    // Character ranges.
    static bool SubstringChars(ZinString& dst, const ZinString& src, int start, int count);
    static bool SubstringFromChar(ZinString& dst, const ZinString& src, int start);
    static bool Left(ZinString& dst, const ZinString& src, int n);
    static bool Right(ZinString& dst, const ZinString& src, int n);
    int RemoveSuffixNoCase(const char* suffix);
    int Erase(int start, int count);
    bool AppendCString(const char* text);
    bool Append(const ZinString& other);
    bool AppendBytes(const char* text, size_t max);
    bool AppendChars(const char* text, size_t n);
    bool AssignCodePoint(uint32_t codePoint);
    void AssignCodePointBytes(uint32_t codePoint);
    static bool Copy(ZinString& dst, const ZinString& src);
    int32_t CharCodeAt(int index) const;
    int LastIndexOf(const char* text, int from) const;

    // Interpreter string utilities (copy on write: other holders keep the old text).
    static bool Equals(const ZinString& a, const ZinString& b);
    bool StartsWithCString(const char* text) const;
    bool RemoveSuffix(const char* suffix);
    bool ToLower();
    // Non-overlapping occurrences left to right; the number replaced (0 for an empty pattern).
    int ReplaceAll(const char* pattern, const char* replacement, bool ignoreCase);
    bool TrimLeft(const char* set);
    bool TrimRight(const char* set);
    int IndexOfChar(char byte, int start) const;
    // Byte offset of the first occurrence at or after the byte start; -1 when the start is at or
    // past the end.
    int Find(const char* text, int start, bool ignoreCase) const;
    // Character index of the first occurrence at or after the character start, -1 when none.
    int IndexOf(const char* text, int start) const;
    // Case mappings that keep each character's encoded length.
    bool ToLowerCase();
    bool ToUpperCase();

    static bool NamesEqual(const ZinString& a, const ZinString& b);
    static bool NamesEqualHashed(const ZinString& a, const ZinString& b);

    // The handle's buffer with one more count, for holders that keep bare buffers (member-table
    // slots); a buffer already shared 65,535 times is copied. Null without memory.
    static ZinStringBuffer* AcquireBuffer(const ZinString& s);
    // A counted handle to a held buffer.
    static ZinString FromBuffer(ZinStringBuffer* buffer);
    static uint16_t BufferHash(ZinStringBuffer* buffer) {
        return buffer->mHash != 0 ? buffer->mHash : (buffer->mHash = ZinHashName(buffer->mText));
    }

    // Points the handle at a static buffer without counting (well-known names).
    void BindStatic(ZinStringBuffer* buffer) { mBuffer = buffer; }
    void ResetToEmpty();

private:
    bool SetBytes(const char* text, size_t n);
    uint16_t ComputeHash() const;
    ZinStringBuffer* mBuffer;
};

// UTF-8 without validation; never reads past a NUL.
namespace ZinUtf8 {
// Decodes one character at text into *codePoint; the position after it.
const char* Decode(const char* text, uint32_t* codePoint);
// Code point of the index-th character, -1 when out of range (the terminating position yields 0).
int32_t DecodeAt(const char* text, int index);
size_t CharCount(const char* text);
// The position after n characters, or null when the text ends first (ending exactly is allowed).
const char* SkipChars(const char* text, size_t n);
// Writes the code point over the character at position when its encoding has the same length;
// otherwise the character is left alone. The position after the character.
char* ReplaceAt(char* position, uint32_t codePoint);
// 1-4 bytes into out.
size_t Encode(uint32_t codePoint, char* out);
size_t EncodedLength(uint32_t codePoint);
}  // namespace ZinUtf8

// The 143 names the runtime looks for, in static buffers.
inline constexpr int kZinWellKnownNameCount = 143;
inline constexpr const char* kZinWellKnownNameTexts[kZinWellKnownNameCount] = {
    "__proto__", "_alpha", "_currentframe", "_down", "_droptarget", "_focusrect", "_framesloaded", "_global",
    "_height", "_highquality", "_left", "_name", "_quality", "_right", "_rotation", "_soundbuftime",
    "_target", "_totalframes", "_type", "_up", "_url", "_visible", "_width", "_x", "_xmouse", "_xscale", "_y",
    "_ymouse", "_yscale", "aa", "ab", "array", "ba", "bb", "boolean", "center", "color", "controller", "date",
    "error", "false", "function", "ga", "gb", "getRGB", "getTransform", "left", "loadvars", "movieclip",
    "MovieClipLoader", "none", "null", "number", "object", "onData", "onDragOut", "onDragOver",
    "onEnterFrame", "onKeyDown", "onKeyUp", "onLoad", "onMouseDown", "onMouseMove", "onMouseUp",
    "onMouseWheel", "onPress", "onRelease", "onReleaseOutside", "onRollOut", "onRollOver", "onUnload",
    "prototype", "ra", "rb", "right", "setRGB", "setTransform", "sound", "string", "super", "textformat",
    "this", "true", "undefined", "xMax", "xMin", "XML", "yMax", "yMin", "__New__", "_xrotation", "_yrotation",
    "_z", "filters", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference", "add",
    "subtract", "invert", "alpha", "erase", "overlay", "hardlight", "flash.filters.DropShadowFilter",
    "flash.filters.BlurFilter", "flash.filters.GlowFilter", "flash.filters.BevelFilter",
    "flash.filters.GradientGlowFilter", "flash.filters.ConvolutionFilter", "flash.filters.ColorMatrixFilter",
    "flash.filters.GradientBevelFilter", "alphas", "angle", "bias", "blurX", "blurY", "clamp", "colors",
    "distance", "divisor", "filterType", "full", "hideObject", "highlightAlpha", "highlightColor", "inner",
    "knockout", "matrix", "matrixX", "matrixY", "outer", "preserveAlpha", "quality", "shadowAlpha",
    "shadowColor", "strength", "ratios", "type",
};
constexpr int ZinWellKnownSlot(const char* name) {
    for (int i = 0; i < kZinWellKnownNameCount; ++i) {
        const char* a = kZinWellKnownNameTexts[i];
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return i;
    }
    return -1;
}
const ZinString& ZinWellKnownName(int slot);

struct ZinStringValue;
// The interned string value of the text (intern count raised, or a new value with count 1 holding
// the table's reference); the caller adds no reference. Null when no memory could be had.
ZinStringValue* ZinInternString(const char* text);
// Points the name slots at their buffers and makes an intern table of `size` chains. 0 without memory.
int ZinInitNameTables(uint32_t size);
// Releases every interned value, frees the table and points every name slot at the shared empty text.
void ZinReleaseInternTable();
uint32_t ZinInternTableSize();
