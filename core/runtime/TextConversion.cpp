/*
 * Converts text between Unicode encodings and decodes base64. For text, a walker from the codec
 * header splits the source into characters and hands each to a writer, which encodes it, counts
 * its units and stores it if there is room. Finishing the writer terminates the destination and
 * turns the count, or a failed walk, into the result. The base64 decoder stands apart and works in
 * groups of four characters.
 */
#include "core/runtime/TextConversion.h"

#include "core/runtime/UtfCodec.h"

namespace QZ::StdC {

namespace {

// Counts every unit and writes while the text fits with room for the terminator.
template <typename Unit>
class BoundedWriter {
public:
    BoundedWriter(Unit* destination, size_t capacity) : mDestination(destination), mCapacity(capacity) {}

    void operator()(char32_t c) {
        Unit units[4];
        const int length = Utf::Encode(c, units);
        mNeeded += static_cast<size_t>(length);
        if (!mDestination || mFull) return;
        // At least one unit must stay free for the terminator, hence >= and not >. The flag then
        // holds back shorter characters that follow: with capacity 4, "a" and a three-byte
        // character need 4 units, so only "a" is stored, and nothing after the gap.
        if (mNeeded >= mCapacity) {
            mFull = true;
            return;
        }
        // Only whole characters reach this loop, so a sequence or surrogate pair is never cut in
        // half.
        for (int i = 0; i < length; ++i) mDestination[mWritten++] = units[i];
    }

    // Terminates also after invalid input, so a caller that ignores -1 still holds a string.
    int32_t Finish(bool valid) {
        if (mDestination && mCapacity != 0) mDestination[mWritten] = 0;
        return valid ? static_cast<int32_t>(mNeeded) : -1;
    }

private:
    Unit* mDestination;
    size_t mCapacity;
    size_t mNeeded = 0;
    size_t mWritten = 0;
    bool mFull = false;
};

}  // namespace

int32_t Utf8ToUtf16(char16_t* destination, const char* source, size_t capacity, size_t count) {
    BoundedWriter<char16_t> writer(destination, capacity);
    // The walk finishes before Finish runs, and it takes the writer by reference, so the counts
    // are complete.
    return writer.Finish(Utf::WalkUtf8(source, count, writer));
}

int32_t Utf8ToUtf32(char32_t* destination, const char* source, size_t capacity, size_t count) {
    BoundedWriter<char32_t> writer(destination, capacity);
    return writer.Finish(Utf::WalkUtf8(source, count, writer));
}

int32_t Utf16ToUtf8(char* destination, const char16_t* source, size_t capacity, size_t count) {
    BoundedWriter<char> writer(destination, capacity);
    Utf::WalkUtf16(source, count, writer);
    // The UTF-16 walker reports no errors, so the result here is never -1.
    return writer.Finish(true);
}

int32_t Utf32ToUtf8(char* destination, const char32_t* source, size_t capacity, size_t count) {
    BoundedWriter<char> writer(destination, capacity);
    Utf::WalkUtf32(source, count, writer);
    return writer.Finish(true);
}

int32_t Base64Decode(size_t length, const char* input, uint8_t* output) {
    // 0..63 for the alphabet, 64 for the pad, 0xFF for the rest of '+'..'z'.
    static constexpr auto kValues = [] {
        struct Table {
            uint8_t v[256];
        } t{};
        for (int i = 0; i < 256; ++i) t.v[i] = 0xFF;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
        t.v[static_cast<unsigned char>('=')] = 64;
        return t;
    }();

    const auto* in = reinterpret_cast<const unsigned char*>(input);
    size_t pos = 0;
    int32_t produced = 0;
    bool padded = false;
    while (!padded) {
        unsigned char group[4];
        int n = 0;
        while (n < 4 && pos < length) {
            const unsigned char c = in[pos];
            // The zero is not consumed, so `pos` stays below `length` and the final check can tell
            // an early end.
            if (c == 0) break;
            ++pos;
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
            if (c < '+' || c > 'z') return 0;
            group[n++] = c;
        }
        if (n == 0) break;
        // Unpadded endings are rejected: the last group needs its "=" characters.
        if (n < 4) return 0;

        const uint8_t a = kValues.v[group[0]], b = kValues.v[group[1]];
        const uint8_t c = kValues.v[group[2]], d = kValues.v[group[3]];
        // Rejects both the pad and foreign characters, since the first two places must carry data.
        if (a >= 64 || b >= 64) return 0;
        int bytes;
        if (c < 64 && d < 64) {
            bytes = 3;
        } else if (c < 64 && d == 64) {
            bytes = 2;
            padded = true;
        } else if (c == 64 && d == 64) {
            bytes = 1;
            padded = true;
        } else {
            return 0;
        }
        if (output) {
            // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, giving 0x4D616E, or "Man".
            // A pad's 64 is masked to 0.
            const uint32_t bits = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c & 63u} << 6 | (d & 63u);
            output[produced] = static_cast<uint8_t>(bits >> 16);
            if (bytes > 1) output[produced + 1] = static_cast<uint8_t>(bits >> 8);
            if (bytes > 2) output[produced + 2] = static_cast<uint8_t>(bits);
        }
        produced += bytes;
    }
    if (!output) return produced;
    // Empty input counts as fully decoded, giving 1 with nothing written.
    return padded || pos == length ? 1 : 0;
}

}  // namespace QZ::StdC
