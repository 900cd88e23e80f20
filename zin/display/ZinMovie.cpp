/*
 * Turns a binary movie image and its constants block into a running ZinMovie, and readies the
 * image for storage again when the movie goes. Attach first runs a validator that marks the bytes
 * used by structures and code, then builds side tables and constants without writing the image,
 * and last writes slot numbers and flags into it. The walks over the code blocks share one order,
 * and a counter ties each constant slot to its entry in mValues, so a change to one walk must be
 * made in the others. Imports are bound afterwards through ResolveImports.
 */
#include "zin/display/ZinMovie.h"

#include <cassert>
#include <cstring>
#include <new>

#include "zin/display/ZinCharacter.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinPoolVector.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinValue.h"

namespace {

// Detach writes this word at +4 of each character record, and the next two into the last two words
// of each function record.
constexpr uint32_t kStoredRootWord = 0x09876543u;
constexpr uint32_t kStoredFunctionWord0 = 0x98765432u;
constexpr uint32_t kStoredFunctionWord1 = 0x12345678u;
// Sizes the form table, so an opcode must be compared with it before it is used as an index.
constexpr uint32_t kLastOpcode = 0xBB;

// Operand forms of the action bytecode.
enum Form : uint8_t {
    kEmpty,      // no handler: not part of the bytecode
    kNone,       // no operands
    kByte,       // 1 byte
    kRegisterByte,
    kShort,      // 2 bytes
    kRaw32,      // 4 bytes, not aligned
    kDiscard,    // 4 bytes, not aligned: a skip distance from the operand's first byte
    kWord,       // 1 aligned word
    kRegisterWord,
    kBranch,     // 1 aligned word: offset from the word's end
    kText,       // 1 aligned word: a string offset
    kTwoTexts,   // 2 aligned words: string offsets
    kValues,     // 2 aligned words: count, offset of the constant indexes
    kWith,       // 1 aligned word: distance from the word's end to the end of the body
    kFunction2,  // 7 aligned words
    kFunction,   // 6 aligned words
    kTry,        // 5 aligned words
};

// Maps each opcode to its operand form at compile time. Later assignments win: every entry starts
// as kNone, then the empty opcodes are struck out, then opcodes with operands get their form. An
// opcode left as kNone is one byte long.
struct FormTable {
    Form forms[kLastOpcode + 1];
    constexpr FormTable() : forms() {
        for (uint32_t op = 0; op <= kLastOpcode; ++op) forms[op] = kNone;
        // The 55 empty entries.
        const uint8_t empty[] = {0x01, 0x02, 0x03, 0x16, 0x19, 0x1a, 0x1b, 0x1e, 0x1f, 0x2d, 0x2e, 0x2f, 0x38, 0x39,
                                 0x57, 0x5f, 0x68, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x78, 0x79, 0x7a, 0x7b, 0x7c,
                                 0x7d, 0x7e, 0x7f, 0x80, 0x82, 0x84, 0x85, 0x86, 0x89, 0x8d, 0x90, 0x91, 0x92, 0x93,
                                 0x95, 0x97, 0x98, 0x9c, 0xa0, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xba, 0xbb};
        for (uint8_t op : empty) forms[op] = kEmpty;
        forms[0x77] = kDiscard;
        forms[0xB4] = forms[0xB7] = kRaw32;
        forms[0xA2] = forms[0xAE] = forms[0xAF] = forms[0xB0] = forms[0xB1] = forms[0xB2] = forms[0xB3] = forms[0xB5] = kByte;
        forms[0xB9] = kRegisterByte;
        forms[0xA3] = forms[0xB6] = kShort;
        forms[0x81] = forms[0x9F] = kWord;
        forms[0x87] = kRegisterWord;
        forms[0x99] = forms[0x9D] = forms[0xB8] = kBranch;
        forms[0x8B] = forms[0x8C] = forms[0xA1] = forms[0xA4] = forms[0xA5] = forms[0xA6] = forms[0xA7] = kText;
        forms[0x83] = kTwoTexts;
        forms[0x88] = forms[0x96] = kValues;
        forms[0x94] = kWith;
        forms[0x8E] = kFunction2;
        forms[0x9B] = kFunction;
        forms[0x8F] = kTry;
    }
};
constexpr FormTable kForms;

// Goes through memcpy because some operands, such as those of kRaw32 and kDiscard, start right
// after the opcode and need not be aligned.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Gives the first multiple of 4 after the opcode byte, counted from the start of the image. An
// opcode at 8 or at 11 has its operand at 12, and one at 12 has it at 16. This is why the image
// itself must start on a 4-byte boundary.
uint32_t AlignedOperand(uint32_t opcode) { return (opcode + 4) & ~3u; }

// Where the instruction at p ends (the walkers agree with the validator on every form).
uint32_t NextInstruction(const uint8_t* r, uint32_t p) {
    // The bodies of With, functions and try follow their operands inline and are not skipped here,
    // so a straight walk also passes through nested code. A kTry opcode at 8 has its words at 12
    // to 31, and the walk goes on at 32.
    switch (kForms.forms[r[p]]) {
    case kByte:
    case kRegisterByte: return p + 2;
    case kShort: return p + 3;
    case kRaw32:
    case kDiscard: return p + 5;
    case kWord:
    case kRegisterWord:
    case kBranch:
    case kText:
    case kWith: return AlignedOperand(p) + 4;
    case kTwoTexts:
    case kValues: return AlignedOperand(p) + 8;
    case kFunction2: return AlignedOperand(p) + 28;  // the body follows inline
    case kFunction: return AlignedOperand(p) + 24;
    case kTry: return AlignedOperand(p) + 20;
    default: return p + 1;
    }
}

// ---- the validating walk ----

constexpr uint8_t kRead = 1, kWritten = 2, kStart = 4, kCode = 8;

// A jump destination with the lowest offset it may have. Targets are collected during the scan and
// checked after it, because a forward target has not been marked as an instruction start yet.
struct Target {
    uint64_t target;
    uint64_t lowest;
};

// Checks an image before anything is written to it. r and n are the image, c and cn the constants
// block, and marks holds one byte of claim bits for each image byte. The other walks do no bounds
// checks of their own, so whatever they read or write has to be claimed here first.
struct Validator {
    const uint8_t* r;
    size_t n;
    const uint8_t* c;
    size_t cn;
    uint8_t* marks;
    uint32_t root = 0, table = 0, count = 0, constantTable = 0, constantEntries = 0;
    uint64_t slots = 0;
    ZinPoolVector<Target> targets;

    // Compares len with the room left instead of adding off and len, so large values cannot wrap.
    // With n = 100, offset 96 and length 4 pass, while length 5 fails.
    bool In(uint64_t off, uint64_t len) const { return off <= n && len <= n - off; }
    uint32_t W(uint32_t off) const { return ReadU32(r + off); }

    // Read-only bytes may be shared between structures, such as one string used twice, but not
    // with bytes the runtime writes. Write checks the reverse, so the result does not depend on
    // which of the two claims comes first.
    bool Read(uint64_t off, uint64_t len) {
        if (!In(off, len)) return false;
        for (uint64_t i = off; i < off + len; ++i) {
            if (marks[i] & kWritten) return false;
            marks[i] |= kRead;
        }
        return true;
    }
    // Bytes the runtime writes belong to one structure alone.
    bool Write(uint64_t off, uint64_t len, uint8_t extra = 0) {
        if (!In(off, len)) return false;
        for (uint64_t i = off; i < off + len; ++i) {
            // Any earlier mark refuses the claim, even a plain read. Two structures therefore
            // can't both own a word that a pass rewrites.
            if (marks[i]) return false;
            marks[i] = uint8_t(kWritten | extra);
        }
        return true;
    }
    // A byte can belong to one instruction only, so blocks cannot overlap and two records cannot
    // share a block. Sharing would make the walks number the same constant slots twice.
    bool Code(uint64_t off, uint64_t len) {
        if (!In(off, len)) return false;
        for (uint64_t i = off; i < off + len; ++i) {
            if (marks[i] & (kWritten | kCode)) return false;
            marks[i] |= kRead | kCode;
        }
        return true;
    }
    // A record: aligned, inside the image.
    bool Record(uint32_t off, uint64_t len) { return off != 0 && off % 4 == 0 && Read(off, len); }
    // The count is compared with n / size before the product is formed, which keeps count * size
    // within the image size. An empty array passes whatever its offset is.
    bool Array(uint32_t off, uint64_t count, uint64_t size) {
        if (count == 0) return true;
        return off != 0 && off % 4 == 0 && count <= n / size && Read(off, count * size);
    }
    // The terminator must lie inside the image, and it is claimed with the text, so no written
    // structure can overlap it and leave the string without an end.
    bool String(uint32_t off) {
        if (off == 0 || off >= n) return false;
        const void* end = std::memchr(r + off, 0, n - off);
        return end && Read(off, uint64_t(static_cast<const uint8_t*>(end) - (r + off)) + 1);
    }
    bool OptionalString(uint32_t off) { return off == 0 || String(off); }
    bool Index(uint32_t i) const { return i < count; }

    // Register numbers in the bytecode index a global array whose size is a startup setting. An
    // image that needs more registers than that is refused here, after the limit is reported, so
    // MakeConstant can index the array without a check.
    bool Register(uint32_t number) {
        if (number < uint32_t(gZinInitParms.iRegArraySize) && gZinRegisterArray) return true;
        ZinReportLimit(kZinLimitRegisters, gZinRegisterArray, nullptr);
        return false;
    }

    // An entry is 8 bytes, a type word and a value word. The accepted types must match the cases
    // in MakeConstant: type 1 holds an offset to a terminated string in the constants block, 4 a
    // register number and 8 a lookup index, while 3, 5, 6 and 7 take any value.
    bool ConstantEntry(uint32_t index) {
        if (index >= constantEntries) return false;
        const uint8_t* e = c + constantTable + 8 * uint64_t(index);
        const uint32_t type = ReadU32(e), value = ReadU32(e + 4);
        switch (type) {
        case 1: return value < cn && std::memchr(c + value, 0, cn - value) != nullptr;
        case 3:
        case 5:
        case 6:
        case 7: return true;
        case 4: return Register(value);
        case 8:
            if (value < uint32_t(gZinInitParms.iLookupArraySize) && gZinLookupArray) return true;
            ZinReportLimit(kZinLimitLookups, gZinLookupArray, nullptr);
            return false;
        default: return false;
        }
    }

    // Scans straight from b to the first opcode 0, claiming each instruction and checking its
    // operands. Nested bodies are inline, so they are covered by the same scan and share its end.
    bool Block(uint32_t b) {
        if (b == 0 || b >= n) return false;
        targets.Clear();
        uint32_t p = b;
        for (;;) {
            if (p >= n || !Code(p, 1)) return false;
            // Marked even for the closing opcode 0, so a branch or a body may end exactly on it.
            marks[p] |= kStart;
            const uint8_t op = r[p];
            if (op > kLastOpcode || kForms.forms[op] == kEmpty) return false;
            if (op == 0) break;
            const uint32_t w = AlignedOperand(p);
            const Form form = kForms.forms[op];
            uint64_t next = NextInstruction(r, p);
            // The whole instruction must be inside the image before the cases below read its
            // operand words.
            if (!In(p, next - p)) return false;
            switch (form) {
            case kNone: break;
            case kByte:
            case kShort:
            case kRaw32:
                if (!Code(p + 1, next - p - 1)) return false;
                break;
            case kRegisterByte:
                if (!Code(p + 1, 1) || !Register(r[p + 1])) return false;
                break;
            // The distance counts from the operand's first byte, not from its end. With the opcode
            // at 10 and a distance of 6, the target is 11 + 6 = 17.
            case kDiscard:
                if (!Code(p + 1, 4)) return false;
                if (gZinExecContext.mSkipFlag &&
                    !targets.Push({uint64_t(int64_t(p + 1) + int32_t(W(p + 1))), uint64_t(b)})) return false;
                break;
            case kWord:
                // The claim starts right after the opcode, so the padding before the aligned word
                // belongs to this instruction too.
                if (!Code(p + 1, next - p - 1)) return false;
                break;
            case kRegisterWord:
                if (!Code(p + 1, next - p - 1) || !Register(W(w))) return false;
                break;
            case kBranch: {
                if (!Code(p + 1, next - p - 1)) return false;
                // The offset is signed and counts from the end of the word. A branch at 40 has its
                // word at 44, so an offset of 4 leads to 52 and an offset of -8 leads back to 40.
                const int64_t target = int64_t(w) + 4 + int32_t(W(w));
                if (target < 0 || !targets.Push({uint64_t(target), uint64_t(b)})) return false;
                break;
            }
            case kText:
                if (!Code(p + 1, next - p - 1) || !String(W(w))) return false;
                break;
            case kTwoTexts:
                if (!Code(p + 1, next - p - 1) || !String(W(w)) || !String(W(w + 4))) return false;
                break;
            // The array holds constant indexes now, but Attach later replaces them with slot
            // numbers, so it is claimed as written and no other instruction can use it. Its length
            // goes into slots, which sizes mValues.
            case kValues: {
                if (!Code(p + 1, next - p - 1)) return false;
                const uint32_t count = W(w), array = W(w + 4);
                if (count != 0) {
                    if (array == 0 || array % 4 != 0 || count > n / 4 || !Write(array, 4 * uint64_t(count))) return false;
                    for (uint32_t i = 0; i < count; ++i) {
                        if (!ConstantEntry(W(array + 4 * i))) return false;
                    }
                    slots += count;
                }
                break;
            }
            case kWith:
                // The body starts right after the distance word, which is the lowest place it may
                // end. The distance is unsigned, and the sum is made in 64 bits so it cannot wrap.
                if (!Code(p + 1, next - p - 1) || !targets.Push({uint64_t(w) + 4 + W(w), uint64_t(w) + 4})) return false;
                break;
            case kFunction:
            case kFunction2: {
                const uint32_t words = form == kFunction ? 6 : 7;
                // The two last words take the constant pool while defined: written, owned by this record.
                if (!Code(p + 1, w + 4 * (words - 2) - p - 1) || !Write(w + 4 * (words - 2), 8, kCode)) return false;
                // Both forms start with the name offset and the parameter count. kFunction has its
                // parameter array at +8, one name offset per parameter, while kFunction2 has it at
                // +12 as pairs of register number and name offset.
                const uint32_t parameters = W(w + 4);
                if (!String(W(w))) return false;
                if (form == kFunction) {
                    if (!Array(W(w + 8), parameters, 4)) return false;
                    for (uint32_t i = 0; i < parameters; ++i) {
                        if (!String(W(W(w + 8) + 4 * i))) return false;
                    }
                } else {
                    if (!Array(W(w + 12), parameters, 8)) return false;
                    for (uint32_t i = 0; i < parameters; ++i) {
                        const uint32_t pair = W(w + 12) + 8 * i;
                        if (!Register(W(pair)) || !String(W(pair + 4))) return false;
                    }
                }
                // The body length is the third word from the end: +12 for kFunction and +16 for
                // kFunction2. A kFunction at 20 has its words from 24 to 47, so a length of 10
                // makes the body end at 58.
                const uint32_t body = W(w + 4 * (words - 3));
                if (!targets.Push({next + body, next})) return false;
                break;
            }
            case kTry: {
                if (!Code(p + 1, next - p - 1)) return false;
                const uint32_t flags = W(w + 12);
                // Flag 4 means the caught value goes to a register, whose number is the top byte:
                // 0x05000004 names register 5. Otherwise flag 1 makes the name at +16 required,
                // and without it the name may be 0.
                if ((flags & 4) ? !Register(flags >> 24) : ((flags & 1) ? !String(W(w + 16)) : !OptionalString(W(w + 16)))) {
                    return false;
                }
                // The three sizes follow one another. With next at 100 and sizes 20, 10 and 0, the
                // ends are 120, 130 and 130, and each end must land on an instruction start.
                const uint64_t tryEnd = next + W(w), catchEnd = tryEnd + W(w + 4), finallyEnd = catchEnd + W(w + 8);
                if (!targets.Push({tryEnd, next}) || !targets.Push({catchEnd, tryEnd}) || !targets.Push({finallyEnd, catchEnd})) {
                    return false;
                }
                break;
            }
            case kEmpty: return false;
            }
            p = uint32_t(next);
        }
        // Branches, With ends and bodies stay inside the block and land on an instruction.
        for (size_t i = 0; i < targets.Count(); ++i) {
            const Target& t = targets[i];
            // The range tests come before the lookup in marks, since a negative branch sum has
            // become a huge unsigned number. The end p is itself an instruction start, so a target
            // equal to p passes.
            if (t.target < t.lowest || t.target < b || t.target > p || !(marks[t.target] & kStart)) return false;
        }
        return true;
    }

    // The list is a count and the offset of 12-byte records, each with its code block at +8.
    // Offset 0 means the placement has no clip actions.
    bool ClipActions(uint32_t list) {
        if (list == 0) return true;
        if (!Record(list, 8)) return false;
        const uint32_t count = W(list), records = W(list + 4);
        if (!Array(records, count, 12)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!Block(W(records + 12 * i + 8))) return false;
        }
        return true;
    }

    // Exactly ZinControlSize(kind) bytes, the size every reader keeps to.
    bool Control(uint32_t off) {
        // The kind is claimed and read first, because the size of the rest depends on it.
        if (!Record(off, 4)) return false;
        const uint32_t kind = W(off);
        // An init action's id at +4 is the runtime's run mark: written, the rest read.
        const uint32_t written = kind == kZinControlInitAction ? 4 : 0;
        if (!Write(off + 4, written) || !Read(off + 4 + written, ZinControlSize(kind) - 4 - written)) return false;
        switch (kind) {
        // A block can be claimed once, so two control entries cannot lead to the same action
        // record.
        case kZinControlAction: return Block(W(off + 4));
        case kZinControlLabel: return String(W(off + 4));
        case kZinControlPlace:
        case kZinControlPlace3: {
            // Both placement kinds keep an optional string at +52 and a clip-action list at +60.
            // kZinControlPlace3 adds a filter count at +68 and an array of filter offsets at +72.
            if (!OptionalString(W(off + 52)) || !ClipActions(W(off + 60))) return false;
            if (kind == kZinControlPlace) return true;
            const uint32_t filters = W(off + 68), array = W(off + 72);
            if (!Array(array, filters, 4)) return false;
            for (uint32_t i = 0; i < filters; ++i) {
                const uint32_t filter = W(array + 4 * i);
                if (!Record(filter, 4)) return false;
                const uint32_t type = W(filter);
                // Filters of these two types hold two more offsets, at +8 and +12, which must each
                // lead to at least one readable word. For other types only the type word is
                // checked.
                if ((type == 4 || type == 7) &&
                    (!Read(filter + 4, 12) || !Array(W(filter + 8), 1, 4) || !Array(W(filter + 12), 1, 4))) {
                    return false;
                }
            }
            return true;
        }
        case kZinControlSound: return Index(W(off + 4));
        case kZinControlInitAction: return Block(W(off + 8));
        default: return true;
        }
    }

    // A frame entry is 8 bytes, a control count and the offset of an array of control offsets.
    // Sprites and the movie itself keep the frame count at +16 and the frame list at +20, so both
    // use this method.
    bool Frames(uint32_t character) {
        const uint32_t frames = W(character + 16), list = W(character + 20);
        if (!Array(list, frames, 8)) return false;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t controls = W(list + 8 * f), array = W(list + 8 * f + 4);
            if (!Array(array, controls, 4)) return false;
            for (uint32_t i = 0; i < controls; ++i) {
                if (!Control(W(array + 4 * i))) return false;
            }
        }
        return true;
    }

    // Header: kind read; +4 and (for shapes and bitmaps) the flags written by the passes.
    bool Header(uint32_t off, uint32_t size, bool flagsWritten) {
        // Claiming +4 as written also means that two table entries cannot share one character
        // record. Each record is then changed for one character only.
        if (off == 0 || off % 4 != 0 || !In(off, size) || !Read(off, 4) || !Write(off + 4, 4)) return false;
        return flagsWritten ? Write(off + 10, 2) : true;
    }

    bool Character(uint32_t i) {
        const uint32_t off = W(table + 4 * i);
        // An empty entry is allowed anywhere but at 0, since an imported character has no record
        // of its own.
        if (off == 0) return i != 0;
        if (off % 4 != 0 || !In(off, 16)) return false;
        const uint32_t kind = W(off);
        // Entry 0 must be the movie, and no other entry may be one. Frames can therefore treat the
        // movie as one more timeline without meeting it twice.
        if (kind < 1 || kind > 10 || (i == 0) != (kind == kZinCharMovie)) return false;
        switch (kind) {
        case kZinCharShape: return Header(off, 36, true) && Read(off + 16, 16);
        // The word at +32 is a character index that can be negative while the movie is attached,
        // and Detach makes it positive again. It is therefore claimed as written and must start as
        // a valid index.
        case kZinCharEditText:
            return Header(off, 68, false) && Read(off + 16, 16) && Write(off + 32, 4) && Index(W(off + 32)) &&
                   Read(off + 36, 32) && OptionalString(W(off + 60)) && OptionalString(W(off + 64));
        case kZinCharFont: {
            if (!Header(off, 28, false) || !Read(off + 16, 12) || !String(W(off + 16))) return false;
            const uint32_t glyphs = W(off + 20), array = W(off + 24);
            if (!Array(array, glyphs, 4)) return false;
            for (uint32_t g = 0; g < glyphs; ++g) {
                if (!Index(W(array + 4 * g))) return false;
            }
            return true;
        }
        case kZinCharButton: {
            if (!Header(off, 72, false) || !Read(off + 16, 56)) return false;
            // The vertex count is not stored, so it is worked out as the highest vertex index plus
            // one. Triangles 0 1 2 and 2 1 3 need 4 vertices, which is 32 bytes at the offset in
            // +44. A negative index is refused because it would point before the array.
            const uint32_t triangles = W(off + 36);
            if (!Array(W(off + 48), triangles, 6)) return false;
            uint32_t vertices = 0;
            for (uint32_t t = 0; t < 3 * triangles; ++t) {
                const int16_t v = int16_t(ReadU16(r + W(off + 48) + 2 * t));
                if (v < 0) return false;
                if (uint32_t(v) + 1 > vertices) vertices = uint32_t(v) + 1;
            }
            if (!Array(W(off + 44), vertices, 8)) return false;
            const uint32_t records = W(off + 52), recordArray = W(off + 56);
            if (!Array(recordArray, records, 68)) return false;
            for (uint32_t k = 0; k < records; ++k) {
                // Each 68-byte record names a character at +4.
                if (!Index(W(recordArray + 68 * k + 4))) return false;
            }
            const uint32_t conditions = W(off + 60), conditionArray = W(off + 64);
            if (!Array(conditionArray, conditions, 8)) return false;
            for (uint32_t k = 0; k < conditions; ++k) {
                if (!Block(W(conditionArray + 8 * k + 4))) return false;
            }
            // The sound table may be left out with offset 0, but when it is there it holds exactly
            // four character indexes.
            const uint32_t sounds = W(off + 68);
            if (sounds != 0) {
                if (!Array(sounds, 4, 4)) return false;
                for (uint32_t k = 0; k < 4; ++k) {
                    if (!Index(W(sounds + 4 * k))) return false;
                }
            }
            return true;
        }
        case kZinCharSprite: return Header(off, 28, false) && Read(off + 16, 12) && Frames(off);
        case kZinCharMovie: return Header(off, 68, false) && Read(off + 16, 52) && Frames(off);
        case kZinCharSound: return Header(off, 20, false) && Read(off + 16, 4);
        case kZinCharBitmap: return Header(off, 20, true) && Read(off + 16, 4);
        case kZinCharMorph: return Header(off, 24, false) && Read(off + 16, 8) && Index(W(off + 16)) && Index(W(off + 20));
        case kZinCharStaticText: {
            if (!Header(off, 64, false) || !Read(off + 16, 48)) return false;
            // A run is 56 bytes: a character index at +0, an element count at +48 and the offset
            // of that many words at +52.
            const uint32_t runs = W(off + 56), array = W(off + 60);
            if (!Array(array, runs, 56)) return false;
            for (uint32_t k = 0; k < runs; ++k) {
                const uint32_t run = array + 56 * k;
                if (!Index(W(run)) || !Array(W(run + 52), W(run + 48), 4)) return false;
            }
            return true;
        }
        default: return false;
        }
    }

    // Starts from the constants block, which gives the root offset at +20 and the constant table
    // offset at +28. The minimum sizes let these header words be read before anything else is
    // known.
    bool Run() {
        if (cn < 32 || n < 16) return false;
        root = ReadU32(c + 20);
        constantTable = ReadU32(c + 28);
        if (constantTable % 4 != 0 || constantTable > cn) return false;
        // Entries fill the rest of the block, and a partial one at the end is not counted. With
        // 100 bytes and the table at 40, there are 60 / 8 = 7 entries.
        constantEntries = uint32_t((cn - constantTable) / 8);
        if (root == 0 || root % 4 != 0 || !In(root, 68)) return false;
        count = W(root + 28);
        table = W(root + 32);
        if (count == 0 || table == 0 || table % 4 != 0 || count > n / 4 || !Read(table, 4 * uint64_t(count))) return false;
        // The first table entry must be the root itself, because the later passes reach the
        // movie's frames as character 0.
        if (W(table) != root || W(root + 44) == 0) return false;
        // Exports (their index words are negated while attached) and imports.
        const uint32_t exports = W(root + 56), exportArray = W(root + 60);
        // Array is not used here because each pair mixes a read word with a written one, so its
        // alignment and size checks are repeated by hand.
        if (exports != 0 && (exportArray == 0 || exportArray % 4 != 0 || exports > n / 8)) return false;
        for (uint32_t k = 0; k < exports; ++k) {
            const uint32_t e = exportArray + 8 * k;
            if (!Read(e, 4) || !Write(e + 4, 4) || !String(W(e)) || !Index(W(e + 4))) return false;
        }
        const uint32_t imports = W(root + 48), importArray = W(root + 52);
        if (!Array(importArray, imports, 16)) return false;
        // An import is 16 bytes: the source path at +0, the exported name at +4 and the local
        // character index at +8.
        for (uint32_t k = 0; k < imports; ++k) {
            const uint32_t m = importArray + 16 * k;
            if (!String(W(m)) || !String(W(m + 4)) || !Index(W(m + 8))) return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!Character(i)) return false;
        }
        // Detach numbers the slots in walk order: those entries must make constants too, so that a
        // detached image attaches again.
        if (slots >= (uint64_t(1) << 24) || slots > constantEntries) return false;
        for (uint32_t k = 0; k < slots; ++k) {
            if (!ConstantEntry(k)) return false;
        }
        return true;
    }
};

}  // namespace

// ---- the passes over a validated image ----

struct ZinMovieAttacher {
    // One walker serves two passes. With attach true it makes constants, labels, geometry and
    // sounds, and with attach false it drops constants and labels and rewrites image words. After
    // a failure it stops making things but keeps walking.
    ZinMovie* m;
    uint8_t* r;
    bool attach;      // direction of the block walk
    bool failed = false;

    uint32_t W(uint32_t off) const { return ReadU32(r + off); }

    // Returns the value with one reference that belongs to the slot, or null on failure. Registers
    // and lookups are not copied: the slot points at the entry in the global array, so every slot
    // with the same number sees the same value.
    ZinValue* MakeConstant(uint32_t index) {
        const uint8_t* e = m->mConstants + m->mConstantTable + 8 * uint64_t(index);
        const uint32_t type = ReadU32(e), value = ReadU32(e + 4);
        ZinValue* made = nullptr;
        switch (type) {
        case 1: return ZinInternString(reinterpret_cast<const char*>(m->mConstants + value));  // the table holds it
        case 3: made = gZinUndefined; break;
        case 4: made = &gZinRegisterArray->Entries()[value]; break;
        case 5: made = value ? static_cast<ZinValue*>(gZinTrue) : gZinFalse; break;
        case 6: {
            float f;
            std::memcpy(&f, &value, 4);
            // Zero is stored as an integer value. The comparison also holds for -0.0, so its sign
            // is lost.
            made = f == 0.0f ? static_cast<ZinValue*>(ZinIntegerValue::Create(0)) : ZinFloatValue::Create(f);
            break;
        }
        case 7: made = ZinIntegerValue::Create(int32_t(value)); break;
        case 8: made = &gZinLookupArray->Entries()[value]; break;
        default: break;
        }
        if (made) made->AddRef();
        return made;
    }

    // Gives back what MakeConstant took. A rooted string is un-interned and other values are
    // released, while null is skipped, because a failed attach leaves the remaining slots null.
    void DropConstant(ZinValue* value) {
        if (!value) return;
        if (value->TypeCode() == kZinTypeString && value->RootCount() != 0) {
            static_cast<ZinStringValue*>(value)->Unintern();
        } else {
            value->Release();
        }
    }

    void Values(uint32_t array, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t slot = array + 4 * i;
            // The counter moves on even after a failure and in both directions, so slot k means
            // the same thing in each walk. If the first instruction has 3 slots they are 0 to 2,
            // and the next one starts at 3.
            const uint32_t k = m->mCounter++;
            if (attach) {
                if (!failed) {
                    // The slot still holds its constant index here and keeps it until phase two,
                    // so a failed attach leaves the image as it was.
                    m->mValues[k] = MakeConstant(W(slot));
                    if (!m->mValues[k]) failed = true;
                }
                if (i % 16 == 0) ZinDrainPendingReleases();
            } else {
                DropConstant(m->mValues[k]);
                m->mValues[k] = nullptr;
                WriteU32(r + slot, k);
            }
        }
    }

    // Relies on the validator for bounds and for the closing opcode 0. Constant slots are visited
    // in instruction order, nested bodies included.
    void Block(uint32_t b) {
        for (uint32_t p = b; r[p] != 0;) {
            const uint8_t op = r[p];
            const uint32_t w = AlignedOperand(p);
            const Form form = kForms.forms[op];
            if (form == kValues) Values(W(w + 4), W(w));
            // These two words are written at run time, so Detach sets them to fixed values and
            // leaves no live data in the image.
            if (!attach && (form == kFunction || form == kFunction2)) {
                const uint32_t words = form == kFunction ? 6 : 7;
                WriteU32(r + w + 4 * (words - 2), kStoredFunctionWord0);
                WriteU32(r + w + 4 * (words - 1), kStoredFunctionWord1);
            }
            if (attach) ZinDrainPendingReleases();
            p = NextInstruction(r, p);
        }
    }

    void Frames(uint32_t character, uint32_t index) {
        ZinCharacterSide& side = m->mSides[index];
        // Each timeline gets a label table, even when it has no labels. It is freed after the
        // controls have been walked for detaching.
        if (attach && !failed) {
            void* memory = gZinMainPool->Alloc(sizeof(ZinPropertyTable));
            if (memory) {
                side.mLabels = static_cast<ZinPropertyTable*>(memory);
                side.mLabels->Init(2);
            } else {
                failed = true;
            }
        }
        const uint32_t frames = W(character + 16), list = W(character + 20);
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t controls = W(list + 8 * f), array = W(list + 8 * f + 4);
            for (uint32_t i = 0; i < controls; ++i) {
                const uint32_t control = W(array + 4 * i);
                switch (m->ControlKind(control)) {
                case kZinControlAction: Block(m->ControlWord(control, 4)); break;
                case kZinControlLabel:
                    if (attach && !failed && side.mLabels) {
                        ZinString label;
                        // Maps the label text to a frame number counted from 0, so a label in the
                        // first frame gives 0.
                        ZinValue* frame = ZinIntegerValue::Create(int32_t(f));
                        if (!frame || !label.AssignCString(m->Text(m->ControlWord(control, 4))) ||
                            !side.mLabels->Set(label, frame)) {
                            failed = true;
                        }
                    }
                    break;
                case kZinControlPlace:
                case kZinControlPlace3: {
                    const uint32_t list2 = m->ControlWord(control, 60);
                    if (list2 != 0) {
                        const uint32_t count = W(list2), records = W(list2 + 4);
                        for (uint32_t k = 0; k < count; ++k) Block(W(records + 12 * k + 8));
                    }
                    break;
                }
                case kZinControlInitAction: {
                    // A negative id marks an init action that has run. Detach makes it positive
                    // again, for example -7 becomes 7, while attaching leaves the image alone.
                    const int32_t id = int32_t(m->ControlWord(control, 4));
                    if (!attach && id < 0) m->WriteControlWord(control, 4, uint32_t(-id));
                    Block(m->ControlWord(control, 8));
                    break;
                }
                default: break;
                }
            }
        }
        if (!attach && side.mLabels) {
            side.mLabels->Clear();
            gZinMainPool->Free(side.mLabels, sizeof(ZinPropertyTable));
            side.mLabels = nullptr;
        }
    }

    const char* ExportName(uint32_t index) const { return m->ExportNameOf(index); }

    // Attach phase one (everything that can fail; the image is not written) or the detach walk.
    void Characters() {
        // The order here (characters by index, then frames, then controls) sets the slot numbers.
        // Attach repeats it when it writes those numbers into the image.
        for (uint32_t i = 0; i < m->mCharacterCount; ++i) {
            const uint32_t off = m->CharacterOffset(i);
            if (off == 0) continue;
            ZinCharacterSide& side = m->mSides[i];
            switch (W(off)) {
            case kZinCharShape:
                if (attach && !failed) {
                    void* memory = gZinMainPool->Alloc(sizeof(ZinGeometryHolder));
                    if (!memory) {
                        failed = true;
                        break;
                    }
                    // A host without the callback still gets a holder, with null geometry. Only a
                    // failed allocation of the holder counts as an error.
                    void* geometry = gZinHostCallbacks.GetSlot
                                         ? gZinHostCallbacks.GetSlot(reinterpret_cast<ZinMovieContext*>(m->mUserData), int(i), r + off)
                                         : nullptr;
                    side.mGeometry = new (memory) ZinGeometryHolder(geometry, m->mHandle);
                }
                break;
            case kZinCharButton: {
                const uint32_t conditions = W(off + 60), array = W(off + 64);
                for (uint32_t k = 0; k < conditions; ++k) Block(W(array + 8 * k + 4));
                break;
            }
            case kZinCharSprite:
            case kZinCharMovie: Frames(off, i); break;
            case kZinCharSound:
                // A missing callback leaves the sound null, which is not a failure. ExportName may
                // pass null for a sound that is not exported.
                if (attach && !failed && gZinHostCallbacks.SoundForCharacter) {
                    side.mSound = gZinHostCallbacks.SoundForCharacter(reinterpret_cast<ZinMovieContext*>(m->mUserData),
                                                                      int(i), ExportName(i));
                }
                break;
            default: break;
            }
        }
    }
};

namespace {

// Serves both a failed Attach and Detach, so it accepts null arrays and entries that were only
// partly filled. Side fields are cleared as they are released, but the import entries are not, so
// the caller must free that array without using it again.
void ReleaseSides(ZinMovie* m, ZinMovieHandle** imports, uint32_t importCount, ZinCharacterSide* sides, uint32_t count,
                  uintptr_t userData) {
    for (uint32_t i = 0; sides && i < count; ++i) {
        ZinCharacterSide& side = sides[i];
        if (ZinGeometryHolder* holder = side.mGeometry) {
            side.mGeometry = nullptr;
            holder->Release();
        }
        if (side.mTexture) {
            // The renderer may still draw with it: it goes back to the host from the render side.
            if (!gZinTextureReleases || !gZinTextureReleases->Add(side.mTexture)) {
                if (gZinHostCallbacks.ReleaseTexture) gZinHostCallbacks.ReleaseTexture(static_cast<ZinTextureRecord*>(side.mTexture));
            }
            side.mTexture = nullptr;
        }
        if (side.mSound) {
            // Without a host context the sound is forgotten here and the release callback is not
            // called.
            if (userData != kZinNoHostContext && gZinHostCallbacks.SoundRelease) {
                gZinHostCallbacks.SoundRelease(side.mSound, &gZinHostCallbacks);
            }
            side.mSound = nullptr;
        }
        if (side.mLabels) {
            side.mLabels->Clear();
            gZinMainPool->Free(side.mLabels, sizeof(ZinPropertyTable));
            side.mLabels = nullptr;
        }
        if (side.mOwner) {
            side.mOwner->Release();
            side.mOwner = nullptr;
        }
    }
    for (uint32_t k = 0; imports && k < importCount; ++k) {
        if (imports[k]) imports[k]->Release();
    }
    (void)m;
}

}  // namespace

void ZinGeometryHolder::Draw(const ZinRenderCommand& command, ZinRenderHandle*) {
    // The callback takes a non-const command, hence the cast.
    if (gZinHostCallbacks.DrawShape) gZinHostCallbacks.DrawShape(mHostGeometry, const_cast<ZinRenderCommand*>(&command));
}

// The host's geometry goes first, while the holder can still name it. The holder then ends its own
// life and returns its block to the pool, so nothing may touch it after this call.
void ZinGeometryHolder::Destroy() {
    if (gZinHostCallbacks.ReleaseGeometry && mHostGeometry) gZinHostCallbacks.ReleaseGeometry(mHostGeometry);
    this->~ZinGeometryHolder();
    if (gZinMainPool) gZinMainPool->Free(this, sizeof(ZinGeometryHolder));
}

// There is no bounds check: callers pass offsets that the validator has accepted, or offsets built
// from them.
uint32_t ZinMovie::Word(uint32_t offset) const { return ReadU32(mRecord + offset); }

// Reads six words in the order a, b, c, d, tx, ty, copying their bits as floats without
// conversion.
ZinMatrix2x3 ZinMovie::MatrixAt(uint32_t offset) const {
    float f[6];
    for (int i = 0; i < 6; ++i) {
        const uint32_t w = Word(offset + 4 * uint32_t(i));
        std::memcpy(&f[i], &w, 4);
    }
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

void ZinMovie::WriteWord(uint32_t offset, uint32_t value) { std::memcpy(mRecord + offset, &value, 4); }

uint32_t ZinMovie::ControlWord(uint32_t control, uint32_t at) const {
    // The field must end within the record's size for its kind, so reading at 60 needs a size of
    // at least 64. Where asserts are compiled out, a field past the end reads as 0 instead of
    // taking bytes from the next structure.
    const bool checked = at + 4 <= ZinControlSize(ControlKind(control));
    assert(checked && "a control record read past its kind's size");
    return checked ? Word(control + at) : 0;
}

void ZinMovie::WriteControlWord(uint32_t control, uint32_t at, uint32_t value) {
    const bool checked = at + 4 <= ZinControlSize(ControlKind(control));
    assert(checked && "a control record written past its kind's size");
    // A write past the record is dropped, so it cannot damage a neighbouring structure.
    if (checked) WriteWord(control + at, value);
}

// Clears the marks a run leaves in the image, so init actions and exports can be handled afresh.
// Marks are stored as negated numbers, which is why clearing one is a sign change.
void ZinMovie::RearmInitActions() {
    for (uint32_t i = 0; i < mCharacterCount; ++i) {
        const uint32_t off = CharacterOffset(i);
        const uint32_t kind = off ? Word(off) : 0;
        if (kind != kZinCharSprite && kind != kZinCharMovie) continue;
        // Only the first frame's first init action that ran is armed again.
        const uint32_t frames = Word(off + 16), list = Word(off + 20);
        // A timeline without frames has no first frame entry to read, so both values stay 0 and
        // the loop is skipped.
        const uint32_t count = frames ? Word(list) : 0, controls = frames ? Word(list + 4) : 0;
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t control = Word(controls + 4 * c);
            if (ControlKind(control) != kZinControlInitAction) continue;
            const int32_t id = int32_t(ControlWord(control, 4));
            if (id >= 0) continue;
            WriteControlWord(control, 4, uint32_t(-id));
            break;
        }
    }
    const uint32_t exports = ExportCount(), array = Word(mRoot + 60);
    for (uint32_t k = 0; k < exports; ++k) {
        const int32_t index = int32_t(Word(array + 8 * k + 4));
        if (index < 0) WriteWord(array + 8 * k + 4, uint32_t(-index));
    }
}

uint32_t ZinMovie::ExportCount() const { return Word(mRoot + 56); }
const char* ZinMovie::ExportName(uint32_t k) const { return Text(Word(Word(mRoot + 60) + 8 * k)); }
// Gives the index whether or not the stored word is negated: both 5 and -5 mean character 5.
uint32_t ZinMovie::ExportCharacter(uint32_t k) const {
    const int32_t stored = int32_t(Word(Word(mRoot + 60) + 8 * k + 4));
    return uint32_t(stored < 0 ? -stored : stored);
}

// The search does not stop at a match, so a character exported under several names gives the last
// one. The result is null when it is not exported.
const char* ZinMovie::ExportNameOf(uint32_t index) const {
    const char* name = nullptr;
    for (uint32_t k = 0, n = ExportCount(); k < n; ++k) {
        if (ExportCharacter(k) == index) name = ExportName(k);
    }
    return name;
}

// The range test must come first, since the table ends at kLastOpcode. Opcode 0x00 is accepted and
// 0x01 is not.
bool ZinMovie::AcceptsOpcode(uint32_t opcode) { return opcode <= kLastOpcode && kForms.forms[opcode] != kEmpty; }

int ZinMovie::ImageVersion(const uint8_t* record, size_t recordSize) {
    // The version is a colon and one digit at bytes 10 and 11, so ":8" gives 8. Images that are
    // too short or have no such mark count as version 6.
    if (recordSize >= 12 && record[10] == ':' && record[11] >= '0' && record[11] <= '9') return record[11] - '0';
    return 6;
}

const char* ZinMovie::ImportPath(uint32_t i) const {
    const char* path = Text(Word(Word(mRoot + 52) + 16 * i));
    // Strips one leading "./" and then one leading slash, so "./a", "/a" and ".//a" all become
    // "a". A path that starts with "../" is left as it is.
    if (path[0] == '.' && path[1] == '/') path += 2;
    if (path[0] == '/') path += 1;
    return path;
}

ZinMovie* ZinMovie::Attach(uint8_t* record, size_t recordSize, const uint8_t* constants, size_t constantSize,
                           uintptr_t userData, ZinMovieHandle* handle, ZinMovieList* movies) {
    // Held for the whole call. Both buffers are kept by pointer and neither is freed by Detach, so
    // the caller must keep them alive, and the image writable, until the movie is detached.
    ZinLockGuard lock;
    // Offsets are 32 bits wide, so the size limits leave room to add operand sizes without
    // wrapping. The alignment test matters because the validator checks alignment only relative to
    // the image start.
    if (!record || !constants || !gZinMainPool || reinterpret_cast<uintptr_t>(record) % 4 != 0 ||
        recordSize > 0x7FFFFFF0u || constantSize > 0x7FFFFFF0u) {
        return nullptr;
    }
    // 1. Validate; nothing is written before the image is known good.
    auto* marks = static_cast<uint8_t*>(gZinMainPool->Alloc(recordSize ? recordSize : 1));
    if (!marks) return nullptr;
    // Zero means that a byte is not claimed yet. The map is needed for validation alone and is
    // freed before the movie is built.
    std::memset(marks, 0, recordSize);
    uint64_t slots = 0;
    uint32_t root = 0, table = 0, count = 0, constantTable = 0;
    bool valid;
    {
        Validator v{record, recordSize, constants, constantSize, marks, 0, 0, 0, 0, 0, 0, {}};
        valid = v.Run();
        slots = v.slots;
        root = v.root;
        table = v.table;
        count = v.count;
        constantTable = v.constantTable;
    }
    gZinMainPool->Free(marks, recordSize ? recordSize : 1);
    if (!valid) return nullptr;

    // 2. Side tables.
    void* memory = gZinMainPool->Alloc(sizeof(ZinMovie));
    if (!memory) return nullptr;
    auto* m = new (memory) ZinMovie();
    m->mRecord = record;
    m->mRecordSize = recordSize;
    m->mConstants = constants;
    m->mConstantSize = constantSize;
    m->mUserData = userData;
    m->mHandle = handle;
    m->mRoot = root;
    m->mCharacterTable = table;
    m->mCharacterCount = count;
    m->mConstantTable = constantTable;
    m->mValueCount = uint32_t(slots);
    m->mImportCount = m->Word(root + 48);
    m->mSides = static_cast<ZinCharacterSide*>(gZinMainPool->Alloc(sizeof(ZinCharacterSide) * count));
    m->mValues = m->mValueCount ? static_cast<ZinValue**>(gZinMainPool->Alloc(sizeof(ZinValue*) * m->mValueCount)) : nullptr;
    m->mImports = m->mImportCount ? static_cast<ZinMovieHandle**>(gZinMainPool->Alloc(sizeof(void*) * m->mImportCount)) : nullptr;
    m->mResolved = m->mImportCount ? static_cast<ResolvedImport*>(gZinMainPool->Alloc(sizeof(ResolvedImport) * m->mImportCount))
                                   : nullptr;
    // An array with no elements is null on purpose, so a null pointer counts as a failure only
    // when its count is not 0.
    bool ok = m->mSides && (m->mValues || !m->mValueCount) && ((m->mImports && m->mResolved) || !m->mImportCount);
    // The arrays are cleared before anything can fail, because the cleanup below tells made
    // entries from unmade ones by null.
    if (m->mResolved) std::memset(static_cast<void*>(m->mResolved), 0, sizeof(ResolvedImport) * m->mImportCount);
    if (m->mSides) std::memset(static_cast<void*>(m->mSides), 0, sizeof(ZinCharacterSide) * count);
    if (m->mValues) std::memset(m->mValues, 0, sizeof(ZinValue*) * m->mValueCount);
    if (m->mImports) std::memset(m->mImports, 0, sizeof(void*) * m->mImportCount);

    // 3. Phase one: constants, geometry, sounds, labels, imports.
    ZinMovieAttacher attacher{m, record, true};
    if (ok) {
        attacher.Characters();
        ok = !attacher.failed;
    }
    for (uint32_t k = 0; ok && k < m->mImportCount; ++k) {
        // Without a movie list the import entries stay null and the attach still succeeds. With
        // one, a handle that cannot be made fails the whole attach.
        m->mImports[k] = movies ? movies->FindOrCreate(m->ImportPath(k)) : nullptr;
        if (movies && !m->mImports[k]) ok = false;
    }
    if (!ok) {
        // Give back what was made; the image was not written.
        for (uint32_t k = 0; m->mValues && k < m->mValueCount; ++k) attacher.DropConstant(m->mValues[k]);
        ReleaseSides(m, m->mImports, m->mImportCount, m->mSides, count, userData);
        if (m->mSides) gZinMainPool->Free(m->mSides, sizeof(ZinCharacterSide) * count);
        if (m->mValues) gZinMainPool->Free(m->mValues, sizeof(ZinValue*) * m->mValueCount);
        if (m->mImports) gZinMainPool->Free(m->mImports, sizeof(void*) * m->mImportCount);
        if (m->mResolved) gZinMainPool->Free(m->mResolved, sizeof(ResolvedImport) * m->mImportCount);
        // The arrays went back to the pool first, since their pointers and counts are read from
        // the movie.
        m->~ZinMovie();
        gZinMainPool->Free(m, sizeof(ZinMovie));
        ZinDrainPendingReleases();
        return nullptr;
    }

    // 4. Phase two, which cannot fail: slots take their walk-order numbers, flags their attach rules.
    m->mCounter = 0;
    {
        // Walks the blocks in the order of ZinMovieAttacher and writes each slot's number over its
        // constant index. Both orders must match: a slot that got number 3 has to be the one whose
        // value was stored in mValues[3].
        struct Numberer {
            ZinMovie* m;
            uint8_t* r;
            void Block(uint32_t b) {
                for (uint32_t p = b; r[p] != 0; p = NextInstruction(r, p)) {
                    if (kForms.forms[r[p]] != kValues) continue;
                    const uint32_t w = AlignedOperand(p);
                    const uint32_t n = ReadU32(r + w), array = ReadU32(r + w + 4);
                    for (uint32_t i = 0; i < n; ++i) WriteU32(r + array + 4 * i, m->mCounter++);
                }
            }
        } numberer{m, record};
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t off = m->CharacterOffset(i);
            if (off == 0) continue;
            const uint32_t kind = m->Word(off);
            if (kind == kZinCharShape) {
                const uint16_t flags = ReadU16(record + off + 10);
                // The top bit is set when any of the lower 15 is, and cleared otherwise: 0x0003
                // becomes 0x8003, and 0x8000 becomes 0.
                WriteU16(record + off + 10, (flags & 0x7FFF) ? uint16_t(flags | 0x8000) : uint16_t(flags & 0x7FFF));
            } else if (kind == kZinCharBitmap) {
                // Clears the two lowest bits, so 0x0007 becomes 0x0004.
                WriteU16(record + off + 10, uint16_t(ReadU16(record + off + 10) & ~3u));
            } else if (kind == kZinCharButton) {
                const uint32_t conditions = m->Word(off + 60), array = m->Word(off + 64);
                for (uint32_t k = 0; k < conditions; ++k) numberer.Block(m->Word(array + 8 * k + 4));
            } else if (kind == kZinCharSprite || kind == kZinCharMovie) {
                const uint32_t frames = m->Word(off + 16), list = m->Word(off + 20);
                for (uint32_t f = 0; f < frames; ++f) {
                    const uint32_t controls = m->Word(list + 8 * f), array = m->Word(list + 8 * f + 4);
                    for (uint32_t c = 0; c < controls; ++c) {
                        const uint32_t control = m->Word(array + 4 * c);
                        const uint32_t ckind = m->ControlKind(control);
                        if (ckind == kZinControlAction) numberer.Block(m->ControlWord(control, 4));
                        if (ckind == kZinControlInitAction) numberer.Block(m->ControlWord(control, 8));
                        // Clip actions come from the placement's list at +60, as they do in
                        // ZinMovieAttacher::Frames.
                        if ((ckind == kZinControlPlace || ckind == kZinControlPlace3) && m->ControlWord(control, 60) != 0) {
                            const uint32_t list2 = m->ControlWord(control, 60);
                            for (uint32_t k = 0; k < m->Word(list2); ++k) numberer.Block(m->Word(m->Word(list2 + 4) + 12 * k + 8));
                        }
                    }
                }
            }
        }
    }
    m->mCounter = m->mValueCount;
    ZinDrainPendingReleases();
    return m;
}

void ZinMovie::Detach(ZinMovie* m) {
    if (!m) return;
    // Detaching null does nothing. The lock covers the image writes as well as the releases.
    ZinLockGuard lock;
    // Imported characters lose the use this movie gave them (their source handles are still held).
    for (uint32_t k = 0; m->mResolved && k < m->mImportCount; ++k) {
        ResolvedImport& resolved = m->mResolved[k];
        if (resolved.mMovie) ZinCharacter{resolved.mMovie, resolved.mIndex}.DropUse();
        resolved.mMovie = nullptr;
    }
    uint8_t* r = m->mRecord;
    // The detach walk counts from 0 again, so that each slot meets the value it was given.
    m->mCounter = 0;
    ZinMovieAttacher detacher{m, r, false};
    detacher.Characters();  // blocks (slots renumbered, values dropped), frame labels
    for (uint32_t i = 0; i < m->mCharacterCount; ++i) {
        const uint32_t off = m->CharacterOffset(i);
        if (off == 0) continue;
        const uint32_t kind = m->Word(off);
        // Removes the top bit that phase two may have set, leaving the other shape flags as they
        // are.
        if (kind == kZinCharShape) WriteU16(r + off + 10, uint16_t(ReadU16(r + off + 10) & 0x7FFF));
        if (kind == kZinCharBitmap) WriteU16(r + off + 10, uint16_t(ReadU16(r + off + 10) & ~3u));
        if (kind == kZinCharEditText && int32_t(m->Word(off + 32)) < 0) WriteU32(r + off + 32, uint32_t(-int32_t(m->Word(off + 32))));
        // The kind at +0 was read above and is kept; only the word after it is overwritten.
        WriteU32(r + off + 4, kStoredRootWord);
    }
    const uint32_t exports = m->Word(m->mRoot + 56), array = m->Word(m->mRoot + 60);
    for (uint32_t k = 0; k < exports; ++k) {
        const int32_t index = int32_t(m->Word(array + 8 * k + 4));
        // Exports marked by a negative index get their plain index back, for example -5 becomes 5.
        if (index < 0) WriteU32(r + array + 8 * k + 4, uint32_t(-index));
    }
    // The import handles are released here, after the uses were dropped above, so the source
    // characters are still held at that point.
    ReleaseSides(m, m->mImports, m->mImportCount, m->mSides, m->mCharacterCount, m->mUserData);
    gZinMainPool->Free(m->mSides, sizeof(ZinCharacterSide) * m->mCharacterCount);
    if (m->mValues) gZinMainPool->Free(m->mValues, sizeof(ZinValue*) * m->mValueCount);
    if (m->mImports) gZinMainPool->Free(m->mImports, sizeof(void*) * m->mImportCount);
    if (m->mResolved) gZinMainPool->Free(m->mResolved, sizeof(ResolvedImport) * m->mImportCount);
    m->~ZinMovie();
    gZinMainPool->Free(m, sizeof(ZinMovie));
    ZinDrainPendingReleases();
}

// Each import needs a handle in state 4 or 5 that has a movie. A movie without imports is ready at
// once, and one whose handles were not made is not.
bool ZinMovie::ImportsReady() const {
    for (uint32_t k = 0; k < mImportCount; ++k) {
        const ZinMovieHandle* source = mImports ? mImports[k] : nullptr;
        if (!source || (source->mState != 4 && source->mState != 5) || !source->mMovie) return false;
    }
    return true;
}

// Can be called again as more sources arrive. Entries already bound are skipped, so a character is
// not counted twice, and entries that cannot be bound yet are left for the next call.
void ZinMovie::ResolveImports() {
    const uint32_t array = Word(mRoot + 52);
    for (uint32_t k = 0; mResolved && k < mImportCount; ++k) {
        ResolvedImport& resolved = mResolved[k];
        if (resolved.mMovie) continue;
        ZinMovie* source = mImports[k] ? mImports[k]->mMovie : nullptr;
        if (!source || source == this) continue;
        const int32_t found = source->FindExportCharacter(Text(Word(array + 16 * k + 4)));
        const uint32_t index = uint32_t(found);
        // The source must hold the character itself. An export that leads to one of its own
        // imports has an empty table entry and stays unresolved here.
        if (found < 0 || index >= source->CharacterCount() || source->CharacterOffset(index) == 0) continue;
        resolved = {source, index};
        // This use is matched by DropUse in ReleaseImports or Detach.
        ZinCharacter{source, index}.AddUse();
    }
}

// Compares names with their case and returns the first match, or -1 when there is none.
int32_t ZinMovie::FindExportCharacter(const char* name) const {
    for (uint32_t e = 0, n = ExportCount(); e < n; ++e) {
        if (std::strcmp(ExportName(e), name) == 0) return int32_t(ExportCharacter(e));
    }
    return -1;
}

ZinMovie* ZinMovie::Resolve(uint32_t index, uint32_t* sourceIndex) {
    *sourceIndex = index;
    // Characters with their own record, and indexes outside the table, come back as this movie
    // with the index unchanged.
    if (index >= mCharacterCount || CharacterOffset(index) != 0) return this;
    const uint32_t array = Word(mRoot + 52);
    for (uint32_t k = 0; mResolved && k < mImportCount; ++k) {
        // Finds the import that fills this table entry and is already bound. If none is, this
        // movie is returned, and the caller gets an entry that is still empty.
        if (Word(array + 16 * k + 8) != index || !mResolved[k].mMovie) continue;
        *sourceIndex = mResolved[k].mIndex;
        return mResolved[k].mMovie;
    }
    return this;
}

// Drops each use before its handle, since the handle keeps the source movie held. Cleared entries
// make a second call, or a later Detach, pass over them.
void ZinMovie::ReleaseImports() {
    for (uint32_t k = 0; mImports && k < mImportCount; ++k) {
        if (mResolved && mResolved[k].mMovie) ZinCharacter{mResolved[k].mMovie, mResolved[k].mIndex}.DropUse();
        if (mResolved) mResolved[k].mMovie = nullptr;
        if (ZinMovieHandle* handle = mImports[k]) {
            // Cleared before the release, so code that runs inside it no longer finds the handle
            // here.
            mImports[k] = nullptr;
            handle->Release();
        }
    }
}

// Compares handles by address, so another handle for the same path does not count.
bool ZinMovie::ImportsHandle(const ZinMovieHandle* handle) const {
    for (uint32_t k = 0; mImports && k < mImportCount; ++k) {
        if (mImports[k] == handle) return true;
    }
    return false;
}
