/*
 * Formats GL values as debug text into a caller's buffer. GLDebugFormatV walks the format, copies
 * plain text to an Output and sends each escape to PutSingle, which takes a value from the
 * argument list, or to PutElement, which reads from an array in memory. Both share the small
 * writers for enumerants, masks, floats and fixed-point numbers. Output keeps counting when the
 * buffer is full, so Finish can report the whole length. Enumerant names come from a static table
 * that GetGLEnumName fills on its first call.
 */
#include "graphics/GLDebugFormat.h"

#include "core/runtime/Printf.h"

#include <cmath>
#include <cstring>

namespace QZ::Graphics {

namespace {

constexpr uint32_t kEnumTableSize = 0x8FFF;

struct EnumName {
    uint32_t mValue;
    const char* mName;
};

// Each value in this list must be below kEnumTableSize, because GetGLEnumName stores by it without
// a check.
constexpr EnumName kEnumNames[] = {
#include "graphics/GLEnumNames.inc"
};

const char* sEnumTable[kEnumTableSize];
bool sEnumTableBuilt = false;

// The output: counts every character, stores those that fit before the terminator.
class Output {
public:
    Output(char* destination, size_t capacity) : mDestination(destination), mCapacity(destination ? capacity : 0) {}

    void Put(const char* text, size_t length) {
        // This test keeps the subtraction below from wrapping, and the -1 leaves a byte for the
        // terminator. With capacity 8 and 5 characters counted, room is 2. A capacity of 0 stores
        // nothing.
        if (mLength < mCapacity) {
            const size_t room = mCapacity - 1 - mLength;
            std::memcpy(mDestination + mLength, text, length < room ? length : room);
        }
        mLength += length;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }

    // Formats one value with the framework's printf straight into the output.
    void Print(const char* format, ...) {
        va_list args;
        va_start(args, format);
        QZ::StdC::VprintfCore(&Output::Write, this, format, args);
        va_end(args);
    }

    int32_t Finish() {
        // Ten characters with capacity 8 leave seven stored, the terminator at index 7 and a
        // return value of 10.
        if (mCapacity > 0) mDestination[mLength < mCapacity ? mLength : mCapacity - 1] = '\0';
        return mLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(mLength);
    }

private:
    static int32_t Write(const char* data, size_t length, void* context, int32_t phase) {
        if (phase == QZ::StdC::kWriteData) static_cast<Output*>(context)->Put(data, length);
        return 0;
    }

    char* mDestination;
    size_t mCapacity;
    size_t mLength = 0;
};

// Reads two characters of each side, so code must have at least two; GLDebugFormatV checks that
// before it calls.
bool IsCode(const char* code, const char* name) { return code[0] == name[0] && code[1] == name[1]; }

void PutEnum(Output& out, uint32_t value) {
    if (const char* name = GetGLEnumName(value)) {
        out.Put(name);
    } else {
        out.Print("(GLenum)0x%04X", value);
    }
}

// Names the known bits from low to high, then writes what is left as 32 binary digits and a 'b'.
// 0x4100 gives GL_DEPTH_BUFFER_BIT|GL_COLOR_BUFFER_BIT; 0x4001 gives GL_COLOR_BUFFER_BIT| and then
// 31 zeros, a 1 and the 'b'.
void PutMask(Output& out, uint32_t mask) {
    static const struct {
        uint32_t mBit;
        const char* mName;
    } kBits[] = {{0x100, "GL_DEPTH_BUFFER_BIT"}, {0x400, "GL_STENCIL_BUFFER_BIT"}, {0x4000, "GL_COLOR_BUFFER_BIT"}};
    bool named = false;
    for (const auto& bit : kBits) {
        if (!(mask & bit.mBit)) continue;
        if (named) out.Put("|", 1);
        out.Put(bit.mName);
        mask &= ~bit.mBit;
        named = true;
    }
    // A mask of 0 names nothing and goes on, so it prints as 32 zeros and not as an empty text.
    if (mask == 0 && named) return;
    if (named) out.Put("|", 1);
    char digits[33];
    for (int i = 0; i < 32; ++i) digits[i] = (mask >> (31 - i)) & 1 ? '1' : '0';
    digits[32] = 'b';
    out.Put(digits, 33);
}

void PutFloat(Output& out, float value) { out.Print("%gf", static_cast<double>(value)); }

void PutFixed(Output& out, int32_t value) {
    out.Print("FIXED(%g)=%d", static_cast<double>(static_cast<float>(value) * (1.0f / 65536.0f)), value);
}

// A float enumerant as GL's float queries give it; values no enumerant can have give 0.
uint32_t FloatToEnum(float value) {
    // The negated comparison also catches NaN. Converting a float outside uint32_t's range is
    // undefined, so such values must leave before the cast.
    if (!(value >= 0.0f) || value >= 4294967296.0f) return 0;
    return static_cast<uint32_t>(value);
}

// One element of an array of `code`'s kind at `at`; false for a code arrays do not have.
bool PutElement(Output& out, const char* code, const uint8_t* base, size_t index) {
    // Copies the element out with memcpy, so base needs no alignment. The sample only picks the
    // type, and with it the stride: index 3 of a 16-bit kind reads from byte 6.
    auto load = [&](auto sample) {
        decltype(sample) value;
        std::memcpy(&value, base + index * sizeof value, sizeof value);
        return value;
    };
    if (IsCode(code, "by")) {
        out.Print("%d", int{load(int8_t{})});
    } else if (IsCode(code, "ub")) {
        out.Print("%u", unsigned{load(uint8_t{})});
    } else if (IsCode(code, "bo")) {
        out.Put(load(uint8_t{}) ? "GL_TRUE" : "GL_FALSE");
    } else if (IsCode(code, "sh")) {
        out.Print("%d", int{load(int16_t{})});
    } else if (IsCode(code, "us")) {
        out.Print("%u", unsigned{load(uint16_t{})});
    } else if (IsCode(code, "in") || IsCode(code, "li") || IsCode(code, "si")) {
        out.Print("%d", load(int32_t{}));
    } else if (IsCode(code, "fx")) {
        PutFixed(out, load(int32_t{}));
    } else if (IsCode(code, "ui")) {
        out.Print("%u", load(uint32_t{}));
    } else if (IsCode(code, "en")) {
        PutEnum(out, load(uint32_t{}));
    } else if (IsCode(code, "bi")) {
        PutMask(out, load(uint32_t{}));
    } else if (IsCode(code, "cf") || IsCode(code, "fl") || IsCode(code, "ef")) {
        PutFloat(out, load(float{}));
    } else if (IsCode(code, "pt")) {
        out.Print("%p", load(static_cast<const void*>(nullptr)));
    } else {
        return false;
    }
    return true;
}

bool IsArrayCode(const char* code) {
    // Keep in step with PutElement: its result is ignored by GLDebugFormatV, so a code listed only
    // here would print empty elements. A counted sz is in neither and is copied as text.
    static const char* const kCodes[] = {"by", "ub", "bo", "sh", "us", "in", "li", "si", "fx",
                                         "ui", "en", "bi", "cf", "fl", "ef", "pt"};
    for (const char* known : kCodes) {
        if (IsCode(code, known)) return true;
    }
    return false;
}

// A single value of `code`'s kind from the argument list; false for an unknown code.
bool PutSingle(Output& out, const char* code, va_list& args) {
    if (IsCode(code, "bi")) {
        PutMask(out, static_cast<uint32_t>(va_arg(args, int)));
    } else if (IsCode(code, "bo")) {
        out.Put(static_cast<uint8_t>(va_arg(args, int)) ? "GL_TRUE" : "GL_FALSE");
    } else if (IsCode(code, "by")) {
        out.Print("%d", int{static_cast<int8_t>(va_arg(args, int))});
    } else if (IsCode(code, "ub")) {
        out.Print("%u", unsigned{static_cast<uint8_t>(va_arg(args, int))});
    } else if (IsCode(code, "sh")) {
        out.Print("%d", int{static_cast<int16_t>(va_arg(args, int))});
    } else if (IsCode(code, "us")) {
        out.Print("%u", unsigned{static_cast<uint16_t>(va_arg(args, int))});
    } else if (IsCode(code, "in") || IsCode(code, "li") || IsCode(code, "si")) {
        out.Print("%d", va_arg(args, int));
    } else if (IsCode(code, "ui")) {
        out.Print("%u", va_arg(args, unsigned));
    } else if (IsCode(code, "en")) {
        PutEnum(out, va_arg(args, unsigned));
    } else if (IsCode(code, "ef")) {
        PutEnum(out, FloatToEnum(static_cast<float>(va_arg(args, double))));
    } else if (IsCode(code, "cf") || IsCode(code, "fl")) {
        PutFloat(out, static_cast<float>(va_arg(args, double)));
    } else if (IsCode(code, "fx")) {
        PutFixed(out, va_arg(args, int));
    } else if (IsCode(code, "pt")) {
        out.Print("%p", va_arg(args, void*));
    } else if (IsCode(code, "sz")) {
        out.Print("%s", va_arg(args, const char*));
    } else {
        return false;
    }
    return true;
}

}  // namespace

const char* GetGLEnumName(uint32_t value) {
    if (!sEnumTableBuilt) {
        std::memset(sEnumTable, 0, sizeof sEnumTable);
        for (const EnumName& entry : kEnumNames) sEnumTable[entry.mValue] = entry.mName;
        sEnumTableBuilt = true;
    }
    return value < kEnumTableSize ? sEnumTable[value] : nullptr;
}

int32_t GLDebugFormat(char* destination, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t length = GLDebugFormatV(destination, capacity, format, args);
    va_end(args);
    return length;
}

int32_t GLDebugFormatV(char* destination, size_t capacity, const char* format, va_list args) {
    Output out(destination, capacity);
    va_list list;
    // The copy is a true va_list even where the parameter has decayed to a pointer, so PutSingle
    // can take it by reference.
    va_copy(list, args);
    const char* p = format ? format : "";
    while (*p) {
        const char* text = p;
        while (*p && *p != '@') ++p;
        out.Put(text, static_cast<size_t>(p - text));
        if (!*p) break;

        const char* escape = p++;
        enum { kSingle, kCounted, kPointer } mode = kSingle;
        size_t count = 0;
        if (*p == '*') {
            mode = kPointer;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            mode = kCounted;
            // Counts past a million elements are no dump line's: they stop growing there.
            for (; *p >= '0' && *p <= '9'; ++p) {
                // The test comes before the multiplication, so count never exceeds 9999999 and
                // cannot overflow.
                if (count < 1000000) count = count * 10 + static_cast<size_t>(*p - '0');
            }
        }
        if (!p[0] || !p[1]) break;  // an escape cut short produces nothing and ends the text
        const char* code = p;
        p += 2;

        bool known = false;
        if (mode == kSingle) {
            known = PutSingle(out, code, list);
        } else if (IsArrayCode(code)) {
            known = true;
            // One pointer is taken for the whole array, and only for a known code, which keeps
            // later arguments in step.
            const auto* base = static_cast<const uint8_t*>(va_arg(list, const void*));
            if (mode == kPointer) {
                out.Print("%p", static_cast<const void*>(base));
            } else {
                out.Put("{", 1);
                // A null base or a count of 0 prints {}.
                for (size_t i = 0; i < count && base; ++i) {
                    if (i > 0) out.Put(", ", 2);
                    PutElement(out, code, base, i);
                }
                out.Put("}", 1);
            }
        }
        // Copies from the '@' on, count included; no argument was taken, so the next escape still
        // gets its own.
        if (!known) out.Put(escape, static_cast<size_t>(p - escape));
    }
    va_end(list);
    return out.Finish();
}

}  // namespace QZ::Graphics
