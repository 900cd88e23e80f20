/*
 * Scans text by a format string, pulling its input one unit at a time through a read callback and
 * storing results through a va_list. The public functions build an Engine for 8-bit or 16-bit
 * text; its Loop walks the format, ParseSpec turns a conversion into a ScanSpec, and Convert picks
 * the method that reads and stores. Those methods share the callback and mConsumed, the running
 * count of units taken that %n reports. Only one unit can be given back, so room and set
 * membership are tested before another unit is read.
 */
#include "core/runtime/Scanf.h"

#include "core/runtime/UtfCodec.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <limits>
#include <type_traits>

namespace QZ::StdC {

namespace {

using Spec = ScanSpec;

// Where a text conversion stores: elements of 1, 2 or 4 bytes, or nothing when suppressed.
class TextOut {
public:
    TextOut(void* destination, int size) : mpDestination(destination), mSize(size) {}

    // One element, cut to the element's width.
    void Put(uint32_t unit) {
        // A null destination leaves through here, so a suppressed conversion reads and checks its
        // input by the same path as a stored one.
        if (!mpDestination) return;
        switch (mSize) {
        case 1: static_cast<char*>(mpDestination)[mPosition++] = static_cast<char>(unit); break;
        case 2: static_cast<char16_t*>(mpDestination)[mPosition++] = static_cast<char16_t>(unit); break;
        default: static_cast<char32_t*>(mpDestination)[mPosition++] = unit; break;
        }
    }
    // One character in the destination's encoding.
    void PutCharacter(char32_t c) {
        // A 4-byte element takes the code point itself. U+20AC would otherwise become the three
        // bytes E2 82 AC in 8-bit text, or one unit in 16-bit text.
        if (mSize == 4) return Put(c);
        char bytes[4];
        char16_t units[2];
        const int n = mSize == 1 ? Utf::EncodeUtf8(c, bytes) : Utf::EncodeUtf16(c, units);
        for (int i = 0; i < n; ++i)
            Put(mSize == 1 ? static_cast<unsigned char>(bytes[i]) : static_cast<uint32_t>(units[i]));
    }
    // The terminator is not counted in the width, which is why a buffer needs width + 1 elements.
    void Terminate() { Put(0); }

private:
    void* mpDestination;
    int mSize;
    size_t mPosition = 0;
};

// Expects the 64-bit two's complement pattern and keeps the low bits that fit: 300 (0x12C) stored
// under hh becomes 0x2C, that is 44.
void StoreInteger(uint8_t lengthCode, void* destination, uint64_t value) {
    switch (lengthCode) {
    case FormatSpec::kLengthHH:
    case FormatSpec::kLengthI8: *static_cast<signed char*>(destination) = static_cast<signed char>(value); break;
    case FormatSpec::kLengthH:
    case FormatSpec::kLengthI16: *static_cast<short*>(destination) = static_cast<short>(value); break;
    case FormatSpec::kLengthNone:
    case FormatSpec::kLengthI32: *static_cast<int*>(destination) = static_cast<int>(value); break;
    case FormatSpec::kLengthL: *static_cast<long*>(destination) = static_cast<long>(value); break;
    case FormatSpec::kLengthLL:
    case FormatSpec::kLengthI64: *static_cast<long long*>(destination) = static_cast<long long>(value); break;
    case FormatSpec::kLengthJ: *static_cast<intmax_t*>(destination) = static_cast<intmax_t>(value); break;
    case FormatSpec::kLengthZ: *static_cast<size_t*>(destination) = static_cast<size_t>(value); break;
    case FormatSpec::kLengthT: *static_cast<ptrdiff_t*>(destination) = static_cast<ptrdiff_t>(value); break;
    // Reached only for %n; scanned integers with I128 are widened with their sign in the overload
    // below.
    case FormatSpec::kLengthI128: *static_cast<__int128*>(destination) = static_cast<__int128>(value); break;
    default: break;  // L names no integer
    }
}

// A 128-bit destination takes the 64-bit magnitude with its sign: "18446744073709551615" stays
// 2^64 - 1 and "-1" becomes all ones.
void StoreInteger(uint8_t lengthCode, void* destination, uint64_t magnitude, bool negative) {
    // Unsigned negation wraps modulo 2^64, so a negative 5 becomes 2^64 - 5, and cutting that to
    // an int gives -5.
    if (lengthCode != FormatSpec::kLengthI128)
        return StoreInteger(lengthCode, destination, negative ? 0 - magnitude : magnitude);
    const auto wide = static_cast<__int128>(magnitude);
    *static_cast<__int128*>(destination) = negative ? -wide : wide;
}

// Bytes that a character takes in UTF-8. The 16-bit engine uses it both to test the room left and
// to count what it stored.
int32_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The set of %s and %S: everything but C's white space, built once rather than on every call.
constexpr struct TextSet {
    uint32_t mWords[8] = {};
    constexpr TextSet() {
        for (uint32_t c = 0; c < 256; ++c) {
            // The word is c / 32 and the bit c % 32, so 'A' (65) is bit 1 of word 2. Character 0
            // becomes a member too, and that is what lets %s in the 16-bit engine take units above
            // 255.
            if (c != ' ' && (c < '\t' || c > '\r')) mWords[c >> 5] |= 1u << (c & 31);
        }
    }
} kTextSetBits;
constexpr const uint32_t (&kTextSet)[8] = kTextSetBits.mWords;

bool IsFloatLetter(uint32_t c) {
    switch (c) {
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': return true;
    default: return false;
    }
}

// One scan over one source. It is built per call, since the argument list and the consumed count
// advance as Run proceeds and are not reset.
template <typename Char>
class Engine {
    static constexpr int kOwnSize = sizeof(Char);
    // The width of the other engine's text: 3 - 1 = 2 for char, 3 - 2 = 1 for char16_t.
    static constexpr int kOtherSize = 3 - sizeof(Char);

public:
    Engine(ReadCallback read, void* context, va_list args) : mRead(read), mContext(context) {
        // Works on a copy, so the caller's list is not advanced and the caller still ends its own;
        // the destructor ends this one.
        va_copy(mArgs.ap, args);
    }
    ~Engine() { va_end(mArgs.ap); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Brackets the scan with the begin and end requests. Because Loop returns its result instead
    // of leaving Run, the end request is sent on each of its exits, -1 included.
    int32_t Run(const Char* format) {
        mRead(kReadBegin, kOwnSize, mContext);
        const int32_t result = Loop(format);
        mRead(kReadEnd, 0, mContext);
        return result;
    }

private:
    // kStored also covers suppressed conversions; kStop ends the scan but keeps the count so far;
    // kBadText makes the whole scan return -1.
    enum class Outcome { kStored, kStop, kBadText };

    // Going through the unsigned type avoids sign extension: a char holding 0xE9 gives 233 even
    // where char is signed, which keeps it usable as an index into the set.
    static uint32_t Unit(Char c) { return static_cast<std::make_unsigned_t<Char>>(c); }
    static bool IsDigit(Char c) { return c >= '0' && c <= '9'; }

    // A negative result means that no unit was available.
    int32_t Next() { return mRead(kReadNext, 0, mContext); }
    // Callers hand back whatever Next returned, including the negative value at the end, so the
    // callback has to accept that as well.
    void GiveBack(int32_t unit) { mRead(kReadGiveBack, unit, mContext); }

    // Skips white space of the input (it counts as consumed) and gives back the first other unit.
    void SkipSpace() {
        int32_t u;
        while (Scan::IsSpace(u = Next())) ++mConsumed;
        GiveBack(u);
    }

    // `assigned` counts stored results, while `attempted` records that a conversion was tried.
    // They differ for suppressed or unmatched conversions, and only `attempted` decides whether a
    // source failure gives -1.
    int32_t Loop(const Char* p) {
        int32_t assigned = 0;
        bool attempted = false;
        while (*p) {
            if (Scan::IsSpace(static_cast<int32_t>(Unit(*p)))) {
                while (Scan::IsSpace(static_cast<int32_t>(Unit(*p)))) ++p;
                // A run of white space in the format matches any amount of it in the input,
                // including none, so this step cannot fail.
                SkipSpace();
                continue;
            }
            if (*p != '%') {
                const int32_t u = Next();
                // Literals are compared unit by unit. A multi-byte UTF-8 literal that differs in
                // its second byte has therefore already consumed the first.
                if (u != static_cast<int32_t>(Unit(*p))) {
                    GiveBack(u);
                    break;
                }
                ++mConsumed;
                ++p;
                continue;
            }
            Spec spec;
            p = ParseSpec(p + 1, spec);
            // An invalid conversion ends the scan but keeps the assignments already made.
            if (spec.mConversion == 0) break;
            if (spec.mConversion == '%') {
                // Unlike an ordinary literal, "%%" skips white space before it compares.
                SkipSpace();
                const int32_t u = Next();
                if (u != '%') {
                    GiveBack(u);
                    break;
                }
                ++mConsumed;
                continue;
            }
            // A suppressed conversion takes no argument, which keeps the later arguments in step.
            // A null argument is treated the same way from here on: the input is converted but not
            // stored or counted.
            void* destination = spec.mSuppress ? nullptr : va_arg(mArgs.ap, void*);
            // Handled before the source is tested, so %n still stores its count when the input is
            // used up. It reads nothing and does not raise the result.
            if (spec.mConversion == 'n') {
                if (destination) StoreInteger(spec.mLengthCode, destination, static_cast<uint64_t>(mConsumed));
                continue;
            }
            // Failure is asked about before end of input, because only failure can give -1, and
            // only while no conversion has been tried.
            if (mRead(kReadFailed, 0, mContext)) return attempted ? assigned : -1;
            if (mRead(kReadAtEnd, 0, mContext)) break;
            attempted = true;
            const Outcome outcome = Convert(spec, destination);
            if (outcome == Outcome::kBadText) return -1;
            if (outcome == Outcome::kStop) break;
            if (destination) ++assigned;
        }
        return assigned;
    }

    // Parses the conversion after "%"; returns the position after it. An invalid one leaves the
    // conversion 0.
    const Char* ParseSpec(const Char* p, Spec& spec) {
        // Only a directly following '%' is the literal. In "%5%" the second '%' reaches the letter
        // switch below and is refused.
        if (*p == '%') {
            spec.mConversion = '%';
            return p + 1;
        }
        if (*p == '*') {
            spec.mSuppress = true;
            if (IsDigit(*++p)) return p;
        } else if (IsDigit(*p)) {
            int64_t width = 0;
            // The product is formed in 64 bits and capped each round, so a long run of digits
            // stays at INT32_MAX, the same value as no width, instead of overflowing.
            for (; IsDigit(*p); ++p) width = std::min<int64_t>(width * 10 + (*p - '0'), INT32_MAX);
            spec.mWidth = static_cast<int32_t>(width);
            // Recorded separately because %c without a width means one unit, while the other
            // conversions take kNoWidth as it stands.
            spec.mWidthGiven = true;
            if (*p == '*') return p;
        }
        if (!ParseLengthModifier(p, spec.mLengthCode, false)) return p;
        const uint32_t letter = Unit(*p);
        // A format that ends here leaves p on its terminator, so nothing reads past it.
        if (letter == 0) return p;
        ++p;
        const uint8_t code = spec.mLengthCode;
        switch (letter) {
        case 'c': case 'C': case 's': case 'S': case '[':
            // Text accepts only the modifiers that name an element width; ll, j, z, t, I64, I128
            // and L make the conversion invalid.
            if (code != FormatSpec::kLengthNone && code != FormatSpec::kLengthH && code != FormatSpec::kLengthL &&
                code != FormatSpec::kLengthI8 && code != FormatSpec::kLengthI16 && code != FormatSpec::kLengthI32)
                return p;
            if (letter == '[') return ParseSet(p, spec);
            if (letter == 's' || letter == 'S') std::copy(std::begin(kTextSet), std::end(kTextSet), spec.mCharSet);
            break;
        case 'b': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            if (code == FormatSpec::kLengthCapitalL) return p;
            break;
        // Any length modifier passes, as ConvertInteger stores a pointer without looking at the
        // code.
        case 'p': break;
        case 'n': break;
        default:
            if (!IsFloatLetter(letter)) return p;
            // The l code is replaced by one of its own, so ConvertFloat can tell float (no
            // modifier), double (l) and long double (L) apart.
            if (code == FormatSpec::kLengthL)
                spec.mLengthCode = Spec::kLengthDouble;
            else if (code != FormatSpec::kLengthNone && code != FormatSpec::kLengthCapitalL)
                return p;
            break;
        }
        // Set last, so that each early return above leaves 0, which Loop reads as invalid.
        spec.mConversion = static_cast<char>(letter);
        return p;
    }

    // The scanset after "[": an optional "^", then members up to "]" ("]" first is a member);
    // c-d adds the range when d is neither missing, "]" nor below c (then only c).
    const Char* ParseSet(const Char* p, Spec& spec) {
        const bool invert = *p == '^';
        if (invert) ++p;
        // `first` lets a "]" in first place through: "[]a]" holds ']' and 'a'.
        for (bool first = true; first || *p != ']'; first = false) {
            // A set without its closing "]" stays invalid, since mConversion is not yet set.
            if (*p == 0) return p;
            const uint32_t from = Unit(*p);
            uint32_t to = from;
            // In "a-c" the three units are taken together. In "a-]" the range is refused, so 'a'
            // is added alone and '-' becomes a member on the next round.
            if (p[1] == '-' && p[2] != 0 && p[2] != ']') {
                to = std::max(from, Unit(p[2]));
                p += 3;
            } else {
                ++p;
            }
            // Units above 255 cannot be members; those inputs follow the character 0.
            for (uint32_t c = from; c <= to && c < 256; ++c) spec.AddToSet(c);
        }
        // A plain set cannot hold character 0, because a 0 in the format ends it; inverting always
        // adds it. So in the 16-bit engine "[^a]" accepts units above 255 and "[a]" does not.
        if (invert) {
            for (uint32_t& word : spec.mCharSet) word = ~word;
        }
        spec.mConversion = '[';
        return p + 1;
    }

    // An explicit modifier wins over the case of the letter: %hs and %hS both fill 8-bit text,
    // while a bare %S fills the other engine's width.
    int TextSize(const Spec& spec) const {
        switch (spec.mLengthCode) {
        case FormatSpec::kLengthH:
        case FormatSpec::kLengthI8: return 1;
        case FormatSpec::kLengthL:
        case FormatSpec::kLengthI16: return 2;
        case FormatSpec::kLengthI32: return 4;
        default: return spec.mConversion == 'C' || spec.mConversion == 'S' ? kOtherSize : kOwnSize;
        }
    }

    // White space is skipped here for s and S only; c and [ must see the next unit as it is. Base
    // 0 for %i leaves the choice of base to ScanInteger.
    Outcome Convert(const Spec& spec, void* destination) {
        switch (spec.mConversion) {
        case 'c':
        case 'C': return ConvertUnits(spec, destination);
        case 's':
        case 'S': SkipSpace(); return ConvertText(spec, destination);
        case '[': return ConvertText(spec, destination);
        case 'b': return ConvertInteger(spec, destination, 2);
        case 'd':
        case 'u': return ConvertInteger(spec, destination, 10);
        case 'i': return ConvertInteger(spec, destination, 0);
        case 'o': return ConvertInteger(spec, destination, 8);
        default:
            if (IsFloatLetter(static_cast<unsigned char>(spec.mConversion))) return ConvertFloat(spec, destination);
            return ConvertInteger(spec, destination, 16);  // x, X, p
        }
    }

    // Copies units with no set test and no terminator. When the input ends early the units read so
    // far count as a result: "%5c" on "abc" stores three. With no unit at all the scan stops.
    Outcome ConvertUnits(const Spec& spec, void* destination) {
        TextOut out(destination, TextSize(spec));
        const int32_t width = spec.mWidthGiven ? spec.mWidth : 1;
        int32_t n = 0;
        for (; n < width; ++n) {
            const int32_t u = Next();
            if (u < 0) {
                GiveBack(u);
                break;
            }
            out.Put(static_cast<uint32_t>(u));
        }
        if (n == 0) return Outcome::kStop;
        mConsumed += n;
        return Outcome::kStored;
    }

    // Characters of the set while the width lasts. The width counts the units stored, so a buffer
    // of width + 1 elements always holds the text: a character that no longer fits whole ends the
    // conversion and stays in the input. The 8-bit engine decodes UTF-8 for wider text (only the
    // lead byte is tested against the set); the 16-bit engine joins surrogate pairs for 8- and
    // 32-bit text.
    Outcome ConvertText(const Spec& spec, void* destination) {
        const int size = TextSize(spec);
        if constexpr (sizeof(Char) == 1) {
            // The callback's address is compared because the shortcut casts mContext to
            // StringReader, which holds only for that reader's own function.
            if (size == 1 && mRead == &StringReader::Read)
                return ConvertStringText(spec, static_cast<char*>(destination));
        }
        TextOut out(destination, size);
        int32_t n = 0;  // units stored
        bool any = false;
        while (n < spec.mWidth) {
            const int32_t room = spec.mWidth - n;
            const int32_t u = Next();
            // The negative test must come first, as InSet indexes its words with the value. Units
            // above 255 are looked up as character 0 to stay within the 256 bits.
            if (u < 0 || !spec.InSet(u < 256 ? static_cast<uint32_t>(u) : 0)) {
                GiveBack(u);
                break;
            }
            if constexpr (sizeof(Char) == 1) {
                // 8-bit text takes its bytes undecoded, so multi-byte sequences are neither
                // checked nor kept whole here.
                if (size == 1 || u < 0x80) {
                    out.Put(static_cast<uint32_t>(u));
                    ++n;
                } else {
                    // Four UTF-8 bytes are a surrogate pair in 16-bit text.
                    const int32_t units =
                        size == 2 && Utf::LeadLength(static_cast<unsigned char>(u)) == 4 ? 2 : 1;
                    // With width 2 and one unit stored, a four-byte character needs two units but
                    // has room for one. Its lead byte is given back before any continuation byte
                    // is read, while that is still possible.
                    if (units > room) {
                        GiveBack(u);
                        break;
                    }
                    char32_t c;
                    if (!DecodeRest(static_cast<uint32_t>(u), &c)) return Outcome::kBadText;
                    out.PutCharacter(c);
                    n += units;
                }
            } else {
                if (size == 2) {
                    out.Put(static_cast<uint32_t>(u));
                    ++n;
                } else {
                    auto c = static_cast<char32_t>(u);
                    const bool high = Utf::IsHighSurrogate(c);
                    // Bytes in 8-bit text: up to 3 for a unit alone, 4 for a pair, which needs its
                    // room before the next unit is read (only one unit can be given back).
                    const int32_t needed = size == 4 ? 1 : high ? 4 : Utf8Length(c);
                    // For 8-bit text with 3 bytes of room, a high surrogate asks for 4 and stays
                    // in the input, although alone it would count as 3.
                    if (needed > room) {
                        GiveBack(u);
                        break;
                    }
                    if (high) {
                        const int32_t low = Next();
                        if (low >= 0 && Utf::IsLowSurrogate(static_cast<char32_t>(low)) && spec.InSet(0)) {
                            // Counts the low surrogate; the high one is counted at the end of the
                            // round, so a pair adds 2 to mConsumed.
                            ++mConsumed;
                            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                        } else {
                            // The high surrogate goes on alone, and the unit after it is tested
                            // afresh in the next round.
                            GiveBack(low);
                        }
                    }
                    out.PutCharacter(c);
                    n += size == 4 ? 1 : Utf8Length(c);
                }
            }
            ++mConsumed;
            any = true;
        }
        // An empty match writes nothing, not even a terminator, so the destination keeps its old
        // content.
        if (!any) return Outcome::kStop;
        out.Terminate();
        return Outcome::kStored;
    }

    // ConvertText for 8-bit text out of a string reader: straight over its units, leaving the reader
    // as the callback protocol would (the unit after the text given back).
    Outcome ConvertStringText(const Spec& spec, char* destination) {
        auto& reader = *static_cast<StringReader*>(mContext);
        const char* const start = reader.mpPosition;
        const char* p = start;
        for (int32_t left = spec.mWidth; left > 0; --left) {
            const auto unit = static_cast<unsigned char>(*p);
            // The terminator is tested on its own because character 0 is a member of the %s set
            // and of inverted sets; without this the loop would run past the end of the string.
            if (unit == 0 || !spec.InSet(unit)) break;
            ++p;
        }
        reader.mpPosition = p;
        reader.mEnded = false;
        const size_t n = static_cast<size_t>(p - start);
        if (n == 0) return Outcome::kStop;
        mConsumed += static_cast<int64_t>(n);
        if (destination) {
            std::copy(start, p, destination);
            destination[n] = 0;
        }
        return Outcome::kStored;
    }

    // Reads the continuation bytes after the lead byte `lead` and decodes the character; false for
    // an invalid, over-long or cut sequence.
    bool DecodeRest(uint32_t lead, char32_t* character) {
        // The smallest value that needs each length. C0 80 decodes to 0, below 0x80, and is
        // refused as over-long.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        const unsigned length = Utf::LeadLength(static_cast<unsigned char>(lead));
        if (length < 2) return false;
        // Keeps the payload bits of the lead byte: for length 3 the mask is 0x0F, so E2 82 AC
        // starts at 2, then becomes 0x82 and finally 0x20AC.
        uint32_t value = lead & (0x7F >> length);
        for (unsigned i = 1; i < length; ++i) {
            const int32_t c = Next();
            // The offending unit is not given back, since false makes Loop end the whole scan with
            // -1.
            if (c < 0 || (c & 0xC0) != 0x80) return false;
            ++mConsumed;
            value = value << 6 | (static_cast<uint32_t>(c) & 0x3F);
        }
        if (value < kMin[length] || value > 0x10FFFF) return false;
        *character = value;
        return true;
    }

    Outcome ConvertInteger(const Spec& spec, void* destination, int32_t base) {
        const ScanIntegerResult r = ScanInteger(mRead, mContext, base, spec.mWidth);
        // Zero consumed units mean that no number was found, so the destination is left alone.
        if (r.mConsumed == 0) return Outcome::kStop;
        mConsumed += r.mConsumed;
        // Used only for %p; other conversions pass magnitude and sign on, so that an I128
        // destination can apply the sign in 128 bits.
        const uint64_t value = r.mNegative ? 0 - r.mValue : r.mValue;
        if (!destination) return Outcome::kStored;
        if (spec.mConversion == 'p')
            *static_cast<void**>(destination) = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        else
            StoreInteger(spec.mLengthCode, destination, r.mValue, r.mNegative);
        return Outcome::kStored;
    }

    Outcome ConvertFloat(const Spec& spec, void* destination) {
        ScannedDecimal d;
        const int32_t consumed = ScanDecimal(mRead, mContext, spec.mWidth, spec.mDecimalPoint, &d);
        if (consumed == 0) return Outcome::kStop;
        mConsumed += consumed;
        if (destination) {
            // ParseSpec lets only three codes through for floating point, so the default case is
            // L.
            switch (spec.mLengthCode) {
            case FormatSpec::kLengthNone: *static_cast<float*>(destination) = Value<float>(d, DigitsToFloat); break;
            case Spec::kLengthDouble: *static_cast<double*>(destination) = Value<double>(d, DigitsToDouble); break;
            default: *static_cast<long double*>(destination) = Value<long double>(d, DigitsToLongDouble); break;
            }
        }
        return Outcome::kStored;
    }

    // Converts the digits straight to the destination type through the given function, so a float
    // is not rounded twice by way of double. The sign is applied last, which also covers infinity
    // and a negative zero.
    template <typename Float>
    static Float Value(const ScannedDecimal& d, Float (*convert)(const char*, size_t, int32_t)) {
        Float v;
        switch (d.mKind) {
        case ScannedDecimal::kInfinity: v = std::numeric_limits<Float>::infinity(); break;
        case ScannedDecimal::kNaN: v = std::numeric_limits<Float>::quiet_NaN(); break;
        default: v = convert(d.mDigits, d.mCount, d.mExponent); break;
        }
        return d.mNegative ? -v : v;
    }

    ReadCallback mRead;
    void* mContext;
    struct {
        va_list ap;
    } mArgs;
    // Units taken from the input, skipped white space included; 64 bits wide, and cut to the
    // destination only when %n stores it.
    int64_t mConsumed = 0;
};

}  // namespace

int32_t VscanfCore(ReadCallback read, void* context, const char* format, va_list args) {
    return Engine<char>(read, context, args).Run(format);
}

int32_t VscanfCore16(ReadCallback read, void* context, const char16_t* format, va_list args) {
    return Engine<char16_t>(read, context, args).Run(format);
}

int32_t Vsscanf(const char* text, const char* format, va_list args) {
    // Null text is scanned as an empty string; the format gets no such treatment and must not be
    // null.
    StringReader reader(text ? text : "");
    // Passing this very function lets the engine take its direct path for 8-bit text.
    return VscanfCore(&StringReader::Read, &reader, format, args);
}

int32_t Vsscanf16(const char16_t* text, const char16_t* format, va_list args) {
    StringReader16 reader(text ? text : u"");
    return VscanfCore16(&StringReader16::Read, &reader, format, args);
}

int32_t Sscanf(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = Vsscanf(text, format, args);
    va_end(args);
    return n;
}

}  // namespace QZ::StdC
