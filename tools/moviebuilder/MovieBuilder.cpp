/*
 * Assembles bytecode, collects characters and frames, and serialises them into a record image and
 * a constant image that refer to each other by offset and index. Code keeps its strings and arrays
 * as fixups, because their offsets exist only once Build places the code in the record. Movie
 * holds characters in a vector whose indexes serve as their ids, with the root at index 0. Build
 * walks that vector through a Writer, which places each record and gathers constants on the way,
 * and numbers the constants only after the walk ends.
 */
#include "tools/moviebuilder/MovieBuilder.h"

#include <cstring>

namespace MovieBuilder {

Constant Constant::Float(float f) {
    // The float's bit pattern goes into the integer value under type 6, so Build writes it out
    // like any other non-string constant.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {6, bits, {}};
}

// ---- the assembler ----

Code& Code::Op(uint8_t opcode) {
    // Only opcodes pass through here, so a zero byte inside an operand does not trip the check.
    // The opcode is appended even when the error is recorded; PlaceCode later tests Ok() and makes
    // Build return false.
    if (opcode == 0x00 && mBodyDepth > 0) mError = "End inside a function or Try body";
    mBytes.push_back(opcode);
    return *this;
}

Code& Code::Byte(uint8_t opcode, uint8_t value) {
    Op(opcode);
    mBytes.push_back(value);
    return *this;
}

Code& Code::Short(uint8_t opcode, uint16_t value) {
    Op(opcode);
    // The operand follows its opcode directly, low byte first, with no padding; Word is the form
    // that aligns.
    mBytes.push_back(uint8_t(value));
    mBytes.push_back(uint8_t(value >> 8));
    return *this;
}

Code& Code::Raw32(uint8_t opcode, uint32_t value) {
    Op(opcode);
    // Unaligned like Short: the four bytes start right after the opcode wherever it falls.
    for (int i = 0; i < 4; ++i) mBytes.push_back(uint8_t(value >> (8 * i)));
    return *this;
}

Code& Code::PushFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Raw32(0xB4, bits);
}

void Code::Put32(size_t position, uint32_t value) {
    // Overwrites four bytes that must already exist; callers reserve them first, through
    // AlignedWord or a resize.
    for (int i = 0; i < 4; ++i) mBytes[position + size_t(i)] = uint8_t(value >> (8 * i));
}

// The operand word of the opcode just written: at (opcode position + 4) rounded down to 4.
size_t Code::AlignedWord() {
    // Call it straight after Op, since it takes the last byte written to be the opcode. An opcode
    // at 5 gets its word at 8, one at 8 gets it at 12, and the padding between is zero. Alignment
    // is counted from the start of the code, which holds in the image because PlaceCode puts code
    // on a 4-byte boundary.
    const size_t opcode = mBytes.size() - 1;
    const size_t position = (opcode + 4) & ~size_t(3);
    mBytes.resize(position + 4, 0);
    return position;
}

Code& Code::Word(uint8_t opcode, uint32_t value) {
    Op(opcode);
    Put32(AlignedWord(), value);
    return *this;
}

Code& Code::Text(uint8_t opcode, const std::string& text) {
    Op(opcode);
    // The operand stays zero for now; PlaceCode stores the string in the record and writes its
    // offset here.
    mFixups.push_back({Fixup::kText, AlignedWord(), text, {}, {}, {}});
    return *this;
}

Code& Code::GetURL(const std::string& url, const std::string& target) {
    Op(0x83);
    const size_t first = AlignedWord();
    // AlignedWord reserved only the first word; this extends the operand to two, the URL's offset
    // and then the target's.
    mBytes.resize(first + 8, 0);
    mFixups.push_back({Fixup::kText, first, url, {}, {}, {}});
    mFixups.push_back({Fixup::kText, first + 4, target, {}, {}, {}});
    return *this;
}

Code& Code::Push(const std::vector<Constant>& values) {
    Op(0x96);
    const size_t count = AlignedWord();
    mBytes.resize(count + 8, 0);
    // The operand is a count and an array offset. The count is known now, while the offset waits
    // for PlaceCode, which also enters the values in the constant table.
    Put32(count, uint32_t(values.size()));
    mFixups.push_back({Fixup::kConstants, count + 4, {}, values, {}, {}});
    return *this;
}

Code& Code::ConstantPool(const std::vector<Constant>& values) {
    // Push writes its opcode at the current end, so the position is taken before the call in order
    // to replace that byte afterwards.
    const size_t opcode = mBytes.size();
    Push(values);
    mBytes[opcode] = 0x88;  // the same operand form as Push
    return *this;
}

int Code::NewLabel() {
    // -1 marks a label that is not bound yet; Branch tests for it before computing a displacement.
    mLabels.push_back(-1);
    return int(mLabels.size() - 1);
}

Code& Code::Bind(int label) {
    // Resolves the branches already written to this label; later ones are resolved by Branch
    // itself. Displacements count from the end of the operand: with the operand at 4 and the label
    // bound at 20, the value is 20 - 8 = 12.
    mLabels[size_t(label)] = int64_t(mBytes.size());
    for (auto& [position, target] : mBranches) {
        if (target == label) Put32(position, uint32_t(int32_t(int64_t(mBytes.size()) - int64_t(position + 4))));
    }
    return *this;
}

Code& Code::Branch(uint8_t opcode, int label) {
    Op(opcode);
    const size_t position = AlignedWord();
    mBranches.emplace_back(position, label);
    // A label bound earlier gives a negative displacement: label at 0 and operand at 12 store 0 -
    // 16 = -16. For an unbound label the word stays zero until Bind fills it, and zero means
    // falling through to the next instruction.
    if (mLabels[size_t(label)] >= 0) Put32(position, uint32_t(int32_t(mLabels[size_t(label)] - int64_t(position + 4))));
    return *this;
}

void Code::Body(const std::function<void(Code&)>& body) {
    // Runs the callback on this same Code, so the body lands inline and shares its labels, fixups
    // and alignment. The depth is a counter rather than a flag so that nested functions and Try
    // bodies unwind correctly. An empty callback leaves an empty body.
    ++mBodyDepth;
    if (body) body(*this);
    --mBodyDepth;
}

Code& Code::With(const std::function<void(Code&)>& body) {
    Op(0x94);
    const size_t position = AlignedWord();
    if (body) body(*this);
    // The body's length in bytes, counted from just past the operand. The body is called directly
    // rather than through Body, so Op's check on End does not apply on account of a With block
    // alone.
    Put32(position, uint32_t(mBytes.size() - (position + 4)));
    return *this;
}

Code& Code::DefineFunction(const std::string& name, const std::vector<std::string>& parameters,
                           const std::function<void(Code&)>& body) {
    Op(0x9B);
    const size_t record = AlignedWord();
    // Six words: name, parameter count, names array, body length and two fixed words. The whole
    // record is reserved before the body is assembled, so the body starts right behind it at
    // record + 24.
    mBytes.resize(record + 24, 0);
    mFixups.push_back({Fixup::kText, record, name, {}, {}, {}});
    Put32(record + 4, uint32_t(parameters.size()));
    // Without parameters no fixup is made and the array offset stays zero.
    if (!parameters.empty()) mFixups.push_back({Fixup::kNames, record + 8, {}, {}, parameters, {}});
    Put32(record + 16, 0x98765432u);
    Put32(record + 20, 0x12345678u);
    const size_t start = mBytes.size();
    Body(body);
    // The length is known only after the body has run. Positions are indexes, so they stay valid
    // although the body has grown the buffer.
    Put32(record + 12, uint32_t(mBytes.size() - start));
    return *this;
}

Code& Code::DefineFunction2(const std::string& name, uint32_t flagsWord,
                            const std::vector<std::pair<uint32_t, std::string>>& parameters,
                            const std::function<void(Code&)>& body) {
    Op(0x8E);
    const size_t record = AlignedWord();
    // Seven words, one more than DefineFunction: the flags sit at +8, which moves the parameter
    // array to +12 and the body length to +16. Each parameter is a number paired with a name,
    // hence the kPairs fixup.
    mBytes.resize(record + 28, 0);
    mFixups.push_back({Fixup::kText, record, name, {}, {}, {}});
    Put32(record + 4, uint32_t(parameters.size()));
    Put32(record + 8, flagsWord);
    if (!parameters.empty()) mFixups.push_back({Fixup::kPairs, record + 12, {}, {}, {}, parameters});
    Put32(record + 20, 0x98765432u);
    Put32(record + 24, 0x12345678u);
    const size_t start = mBytes.size();
    Body(body);
    Put32(record + 16, uint32_t(mBytes.size() - start));
    return *this;
}

Code& Code::Try(uint8_t flags, uint8_t catchRegister, const std::string& catchName,
                const std::function<void(Code&)>& tryBody, const std::function<void(Code&)>& catchBody,
                const std::function<void(Code&)>& finallyBody) {
    Op(0x8F);
    const size_t record = AlignedWord();
    mBytes.resize(record + 20, 0);
    // The first three words are the body lengths, filled in below. Flags take the low byte of the
    // fourth and the register its top byte, so flags 5 with register 2 give 0x02000005.
    Put32(record + 12, uint32_t(flags) | (uint32_t(catchRegister) << 24));
    // The name's offset is written only when flag 4 is clear; otherwise the last word stays zero.
    if (!(flags & 4) && !catchName.empty()) mFixups.push_back({Fixup::kText, record + 16, catchName, {}, {}, {}});
    // The try, catch and finally bodies follow the record back to back, with their lengths at +0,
    // +4 and +8. An empty callback yields length zero, so the three words are valid whichever
    // parts are used.
    for (int i = 0; i < 3; ++i) {
        const size_t start = mBytes.size();
        Body(i == 0 ? tryBody : i == 1 ? catchBody : finallyBody);
        Put32(record + 4 * size_t(i), uint32_t(mBytes.size() - start));
    }
    return *this;
}

// ---- frames ----

Frame& Frame::DoAction(Code code) {
    // Each of these methods appends one control and returns the frame for chaining. The kind
    // selects the record layout in ControlRecord, and call order is the order of the controls in
    // the stored frame.
    Control c;
    c.kind = 1;
    c.code = std::move(code);
    controls.push_back(std::move(c));
    return *this;
}

Frame& Frame::Label(const std::string& label) {
    Control c;
    c.kind = 2;
    c.label = label;
    controls.push_back(std::move(c));
    return *this;
}

Frame& Frame::Place2(Place place) {
    Control c;
    // Kind 3 is stored without the blend mode and filters; values set for those in the Place reach
    // the record only through Place3.
    c.kind = 3;
    c.place = std::move(place);
    controls.push_back(std::move(c));
    return *this;
}

Frame& Frame::Place3(Place place) {
    Control c;
    c.kind = 9;
    c.place = std::move(place);
    controls.push_back(std::move(c));
    return *this;
}

Frame& Frame::Remove(int32_t depth) { return Other(4, depth); }
Frame& Frame::Background(uint32_t colour) { return Other(5, int32_t(colour)); }
Frame& Frame::StartSound(int32_t soundIndex) { return Other(6, soundIndex); }

Frame& Frame::DoInitAction(int32_t characterId, Code code) {
    Control c;
    c.kind = 8;
    c.value = characterId;
    c.code = std::move(code);
    controls.push_back(std::move(c));
    return *this;
}

Frame& Frame::Other(uint32_t kind, int32_t word) {
    // For controls that are a kind and one word. Kinds 1, 2, 3, 8 and 9 have layouts of their own
    // in ControlRecord and do not store this word as their second one.
    Control c;
    c.kind = kind;
    c.value = word;
    controls.push_back(std::move(c));
    return *this;
}

// ---- the movie ----

Movie::Movie(int32_t width, int32_t height, uint32_t frameInterval, int version)
    : mWidth(width), mHeight(height), mFrameInterval(frameInterval), mVersion(version) {
    // The root must be the first character: Build reads its offset from entry 0 of the character
    // table. Characters added later therefore get ids from 1 upwards.
    Character root;
    root.kind = kMovie;
    mCharacters.push_back(std::move(root));
}

int32_t Movie::Add(Character character) {
    mCharacters.push_back(std::move(character));
    // The id returned is the index in mCharacters and also the entry in the stored character
    // table, so characters must not be reordered or removed once ids are in use.
    return int32_t(mCharacters.size() - 1);
}

int32_t Movie::AddShape(Bounds bounds, uint16_t flags) {
    Character c;
    c.kind = kShape;
    c.bounds = bounds;
    c.flags = flags;
    return Add(std::move(c));
}

int32_t Movie::AddEditText(Bounds bounds, int32_t font, const std::string& text, const std::string& variable,
                           uint32_t colour, float height, uint32_t align) {
    Character c;
    c.kind = kEditText;
    c.bounds = bounds;
    c.font = font;
    c.text = text;
    c.variable = variable;
    c.colour = colour;
    c.height = height;
    c.align = align;
    return Add(std::move(c));
}

int32_t Movie::AddFont(const std::string& family, const std::vector<int32_t>& glyphs) {
    Character c;
    c.kind = kFont;
    // A font keeps its family name in the same field that holds an edit text's contents.
    c.text = family;
    c.glyphs = glyphs;
    return Add(std::move(c));
}

int32_t Movie::AddButton(Button button) {
    Character c;
    c.kind = kButton;
    c.button = std::move(button);
    return Add(std::move(c));
}

int32_t Movie::AddSprite() {
    Character c;
    c.kind = kSprite;
    return Add(std::move(c));
}

int32_t Movie::AddSound() {
    Character c;
    c.kind = kSound;
    return Add(std::move(c));
}

int32_t Movie::AddBitmap(uint16_t flags) {
    Character c;
    c.kind = kBitmap;
    c.flags = flags;
    return Add(std::move(c));
}

int32_t Movie::AddMorph(int32_t startShape, int32_t endShape) {
    Character c;
    c.kind = kMorph;
    c.start = startShape;
    c.end = endShape;
    return Add(std::move(c));
}

int32_t Movie::AddStaticText(Bounds bounds, std::vector<TextRun> runs) {
    Character c;
    c.kind = kStaticText;
    c.bounds = bounds;
    c.runs = std::move(runs);
    return Add(std::move(c));
}

int32_t Movie::AddImport(const std::string& path, const std::string& linkage) {
    // The slot takes an id of its own, so placements can refer to the import like any other
    // character. The import entry stored by Build names that slot.
    const int32_t slot = AddEmptySlot();
    mImports.push_back({path, linkage, slot});
    return slot;
}

void Movie::AddExport(const std::string& linkage, int32_t character) { mExports.emplace_back(linkage, character); }

int32_t Movie::AddEmptySlot() { return Add(Character{}); }

namespace {

// A growing little-endian buffer addressed by offset. Since Alloc may move the storage, callers
// hold offsets and ask Bytes() for a pointer only when they use it. The header given at
// construction keeps offset 0 from being handed out, which lets 0 stand for "none".
class Image {
public:
    explicit Image(size_t header) : mBytes(header, 0) {}
    size_t Alloc(size_t n) {
        // Rounds the start up to 4 bytes and leaves the end unpadded: after a 5-byte string at 16,
        // the next block starts at 24. New bytes are zero, so fields nobody writes read as zero.
        const size_t offset = (mBytes.size() + 3) & ~size_t(3);
        mBytes.resize(offset + n, 0);
        return offset;
    }
    void U32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void U16(size_t at, uint16_t v) {
        mBytes[at] = uint8_t(v);
        mBytes[at + 1] = uint8_t(v >> 8);
    }
    void F32(size_t at, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(at, bits);
    }
    size_t Str(const std::string& s) {
        // The extra byte is left at zero by Alloc and ends the string. Equal strings are stored
        // again each time.
        const size_t at = Alloc(s.size() + 1);
        std::memcpy(mBytes.data() + at, s.data(), s.size());
        return at;
    }
    uint32_t StrOrNone(const std::string& s) { return s.empty() ? 0 : uint32_t(Str(s)); }
    std::vector<uint8_t>& Bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// State of one Build call. `table` and `slots` grow together: constant i of the walk is referenced
// from the record position slots[i], and that pairing is what allows the numbering to change at
// the end.
struct Writer {
    Image record{16};
    Image constants{32};
    std::vector<Constant> table;        // walk order
    std::vector<size_t> slots;           // record positions of the constant indexes, walk order
    bool ok = true;

    uint32_t PlaceCode(const Code& code) {
        // A bad block marks the build as failed but is still written, so the walk carries on to
        // the end.
        if (!code.Ok()) ok = false;
        const std::vector<uint8_t>& bytes = code.Bytes();
        const size_t at = record.Alloc(bytes.size());
        std::memcpy(record.Bytes().data() + at, bytes.data(), bytes.size());
        // The code is copied first and its operands are allocated behind it. Fixup positions are
        // relative to the code, so `at` is added when the target is patched in.
        for (const Code::Fixup& f : code.Fixups()) {
            uint32_t target = 0;
            switch (f.kind) {
            case Code::Fixup::kText: target = uint32_t(record.Str(f.text)); break;
            case Code::Fixup::kConstants: {
                const size_t array = record.Alloc(4 * f.constants.size());
                for (size_t i = 0; i < f.constants.size(); ++i) {
                    slots.push_back(array + 4 * i);
                    // A provisional index in walk order, which Build overwrites with the final
                    // one. Constants are not merged: if a first Push has two values, the next
                    // starts at index 2 even when it repeats them.
                    record.U32(array + 4 * i, uint32_t(table.size()));
                    table.push_back(f.constants[i]);
                }
                target = f.constants.empty() ? 0 : uint32_t(array);
                break;
            }
            case Code::Fixup::kNames: {
                const size_t array = record.Alloc(4 * f.names.size());
                // Each string is allocated while the array is being filled; the array was reserved
                // whole beforehand, so its entries stay contiguous.
                for (size_t i = 0; i < f.names.size(); ++i) record.U32(array + 4 * i, uint32_t(record.Str(f.names[i])));
                target = uint32_t(array);
                break;
            }
            case Code::Fixup::kPairs: {
                const size_t array = record.Alloc(8 * f.pairs.size());
                for (size_t i = 0; i < f.pairs.size(); ++i) {
                    record.U32(array + 8 * i, f.pairs[i].first);
                    record.U32(array + 8 * i + 4, uint32_t(record.Str(f.pairs[i].second)));
                }
                target = uint32_t(array);
                break;
            }
            }
            record.U32(at + f.position, target);
        }
        return uint32_t(at);
    }

    uint32_t ClipActions(const std::vector<ClipAction>& actions) {
        // Returns 0 for no actions, otherwise the offset of a two-word list holding the count and
        // the offset of 12-byte records. The records are reserved together and each one's code is
        // placed behind them.
        if (actions.empty()) return 0;
        const size_t list = record.Alloc(8);
        const size_t records = record.Alloc(12 * actions.size());
        record.U32(list, uint32_t(actions.size()));
        record.U32(list + 4, uint32_t(records));
        for (size_t i = 0; i < actions.size(); ++i) {
            record.U32(records + 12 * i, actions[i].events);
            record.U32(records + 12 * i + 4, actions[i].keyCode);
            record.U32(records + 12 * i + 8, PlaceCode(actions[i].code));
        }
        return uint32_t(list);
    }

    uint32_t Words(const std::vector<uint32_t>& words) {
        if (words.empty()) return 0;
        const size_t at = record.Alloc(4 * words.size());
        for (size_t i = 0; i < words.size(); ++i) record.U32(at + 4 * i, words[i]);
        return uint32_t(at);
    }

    uint32_t ControlRecord(const Control& c) {
        // Kind 9 is the 64 bytes of kind 3 plus three words for blend mode, filter count and
        // filter array. A field added to a layout needs its size raised here, or its bytes would
        // fall outside the record's own block.
        const size_t size = c.kind == 3 ? 64 : c.kind == 9 ? 76 : c.kind == 8 ? 12 : 8;
        const size_t at = record.Alloc(size);
        record.U32(at, c.kind);
        switch (c.kind) {
        case 1: record.U32(at + 4, PlaceCode(c.code)); break;
        case 2: record.U32(at + 4, uint32_t(record.Str(c.label))); break;
        case 3:
        case 9: {
            const Place& p = c.place;
            record.U32(at + 4, p.flags);
            record.U32(at + 8, uint32_t(p.depth));
            record.U32(at + 12, uint32_t(p.character));
            for (int i = 0; i < 6; ++i) record.F32(at + 16 + 4 * size_t(i), p.matrix[i]);
            record.U32(at + 40, p.colourMultiply);
            record.U32(at + 44, p.colourAdd);
            record.U32(at + 48, p.ratio);
            record.U32(at + 52, record.StrOrNone(p.name));
            record.U32(at + 56, uint32_t(p.clipDepth));
            record.U32(at + 60, ClipActions(p.clipActions));
            if (c.kind == 9) {
                record.U32(at + 64, uint32_t(p.blendMode));
                record.U32(at + 68, uint32_t(p.filters.size()));
                if (!p.filters.empty()) {
                    const size_t array = record.Alloc(4 * p.filters.size());
                    for (size_t i = 0; i < p.filters.size(); ++i) {
                        const Filter& f = p.filters[i];
                        const size_t filter = record.Alloc(16);
                        record.U32(filter, f.type);
                        // One count serves both arrays, since the number of ratios is not stored;
                        // the two lists have to match in length. Filters of types other than 4 and
                        // 7 keep zero in both offsets.
                        record.U32(filter + 4, uint32_t(f.colours.size()));
                        if (f.type == 4 || f.type == 7) {
                            record.U32(filter + 8, Words(f.colours));
                            record.U32(filter + 12, Words(f.ratios));
                        }
                        record.U32(array + 4 * i, uint32_t(filter));
                    }
                    record.U32(at + 72, uint32_t(array));
                }
            }
            break;
        }
        case 8:
            record.U32(at + 4, uint32_t(c.value));
            record.U32(at + 8, PlaceCode(c.code));
            break;
        default: record.U32(at + 4, uint32_t(c.value)); break;
        }
        return uint32_t(at);
    }

    // Frame count at +16, frame list at +20 of a sprite or movie record.
    void Frames(size_t character, const std::vector<Frame>& frames) {
        record.U32(character + 16, uint32_t(frames.size()));
        if (frames.empty()) return;
        const size_t list = record.Alloc(8 * frames.size());
        for (size_t f = 0; f < frames.size(); ++f) {
            const std::vector<Control>& controls = frames[f].controls;
            record.U32(list + 8 * f, uint32_t(controls.size()));
            // An empty frame still occupies its 8 bytes, with a zero count and a zero offset, so
            // the frame numbers after it do not shift.
            if (controls.empty()) continue;
            const size_t array = record.Alloc(4 * controls.size());
            record.U32(list + 8 * f + 4, uint32_t(array));
            for (size_t i = 0; i < controls.size(); ++i) record.U32(array + 4 * i, ControlRecord(controls[i]));
        }
        record.U32(character + 20, uint32_t(list));
    }

    void Colour(size_t at, const float colour[8]) {
        // Eight floats take 32 bytes, which callers allow for in their records: a button record's
        // colour runs from +36 to its end at +68.
        for (int i = 0; i < 8; ++i) record.F32(at + 4 * size_t(i), colour[i]);
    }
};

constexpr uint32_t kStoredRoot = 0x09876543u;

}  // namespace

bool Movie::Build(std::vector<uint8_t>* recordOut, std::vector<uint8_t>* constantsOut) const {
    Writer w;
    Image& r = w.record;
    static const char kMagic[] = "ZINMOVIE";
    std::memcpy(r.Bytes().data(), kMagic, 8);
    if (mVersion >= 0) {
        r.Bytes()[10] = ':';
        // Only the last decimal digit fits: version 7 gives '7' and 12 gives '2'. A negative
        // version leaves these header bytes zero.
        r.Bytes()[11] = uint8_t('0' + mVersion % 10);
    }
    const size_t count = mCharacters.size();
    // The table is reserved before any character so that its entries can be filled as the records
    // are placed.
    const size_t table = r.Alloc(4 * count);
    for (size_t i = 0; i < count; ++i) {
        const Character& c = mCharacters[i];
        // A slot without a kind keeps a zero table entry, and the characters after it keep their
        // indexes.
        if (c.kind == 0) continue;
        // Record sizes indexed by kind. Each must reach past the last field its case writes below:
        // a shape's index at +32 ends at 36, a button's sounds at +68 end at 72.
        static const size_t kSizes[11] = {0, 36, 68, 28, 72, 28, 20, 20, 24, 68, 64};
        const size_t at = r.Alloc(kSizes[c.kind]);
        r.U32(table + 4 * i, uint32_t(at));
        r.U32(at, c.kind);
        r.U32(at + 4, kStoredRoot);
        r.U16(at + 10, c.flags);
        switch (c.kind) {
        case kShape:
            r.F32(at + 16, c.bounds.xMin), r.F32(at + 20, c.bounds.yMin), r.F32(at + 24, c.bounds.xMax), r.F32(at + 28, c.bounds.yMax);
            // Shapes, sounds and bitmaps carry their own character index in the record.
            r.U32(at + 32, uint32_t(i));
            break;
        case kEditText:
            r.F32(at + 16, c.bounds.xMin), r.F32(at + 20, c.bounds.yMin), r.F32(at + 24, c.bounds.xMax), r.F32(at + 28, c.bounds.yMax);
            r.U32(at + 32, uint32_t(c.font));
            r.U32(at + 36, c.align);
            r.U32(at + 40, c.colour);
            r.F32(at + 44, c.height);
            r.U32(at + 60, r.StrOrNone(c.text));
            r.U32(at + 64, r.StrOrNone(c.variable));
            break;
        case kFont: {
            // Uses Str rather than StrOrNone, so an empty family name still gets an offset, to a
            // single NUL, where an edit text would store 0.
            r.U32(at + 16, uint32_t(r.Str(c.text)));
            r.U32(at + 20, uint32_t(c.glyphs.size()));
            std::vector<uint32_t> glyphs(c.glyphs.begin(), c.glyphs.end());
            r.U32(at + 24, w.Words(glyphs));
            break;
        }
        case kButton: {
            const Button& b = c.button;
            // The stored count is in triangles while the array holds three indexes for each: six
            // indexes give a count of 2.
            r.U32(at + 36, uint32_t(b.hitTriangles.size() / 3));
            if (!b.hitVertices.empty()) {
                const size_t v = r.Alloc(8 * b.hitVertices.size());
                for (size_t k = 0; k < b.hitVertices.size(); ++k) {
                    r.F32(v + 8 * k, b.hitVertices[k].first);
                    r.F32(v + 8 * k + 4, b.hitVertices[k].second);
                }
                r.U32(at + 44, uint32_t(v));
            }
            if (!b.hitTriangles.empty()) {
                const size_t t = r.Alloc(2 * b.hitTriangles.size());
                // Indexes are stored in 16 bits, so a hit vertex must lie below 65536 to be
                // addressed.
                for (size_t k = 0; k < b.hitTriangles.size(); ++k) r.U16(t + 2 * k, uint16_t(b.hitTriangles[k]));
                r.U32(at + 48, uint32_t(t));
            }
            r.U32(at + 52, uint32_t(b.records.size()));
            if (!b.records.empty()) {
                // Each record is 68 bytes: state mask, character, a word left at zero, six matrix
                // floats and eight colour floats.
                const size_t recs = r.Alloc(68 * b.records.size());
                for (size_t k = 0; k < b.records.size(); ++k) {
                    const ButtonRecord& br = b.records[k];
                    r.U32(recs + 68 * k, br.states);
                    r.U32(recs + 68 * k + 4, uint32_t(br.character));
                    for (int m = 0; m < 6; ++m) r.F32(recs + 68 * k + 12 + 4 * size_t(m), br.matrix[m]);
                    w.Colour(recs + 68 * k + 36, br.colour);
                }
                r.U32(at + 56, uint32_t(recs));
            }
            r.U32(at + 60, uint32_t(b.conditions.size()));
            if (!b.conditions.empty()) {
                const size_t conds = r.Alloc(8 * b.conditions.size());
                for (size_t k = 0; k < b.conditions.size(); ++k) {
                    r.U32(conds + 8 * k, b.conditions[k].first);
                    // Placing the code adds its constants to the table, so the order of the
                    // conditions affects the numbering in the constant image.
                    r.U32(conds + 8 * k + 4, w.PlaceCode(b.conditions[k].second));
                }
                r.U32(at + 64, uint32_t(conds));
            }
            if (b.hasSounds) {
                r.U32(at + 68, w.Words({uint32_t(b.sounds[0]), uint32_t(b.sounds[1]), uint32_t(b.sounds[2]), uint32_t(b.sounds[3])}));
            }
            break;
        }
        case kSprite: w.Frames(at, c.frames); break;
        case kMovie:
            w.Frames(at, c.frames);
            // The count covers every slot, empty ones and the root included, so it equals the
            // number of table entries.
            r.U32(at + 28, uint32_t(count));
            r.U32(at + 32, uint32_t(table));
            r.U32(at + 36, uint32_t(mWidth));
            r.U32(at + 40, uint32_t(mHeight));
            r.U32(at + 44, mFrameInterval);
            break;
        case kSound:
        case kBitmap: r.U32(at + 16, uint32_t(i)); break;
        case kMorph:
            r.U32(at + 16, uint32_t(c.start));
            r.U32(at + 20, uint32_t(c.end));
            break;
        case kStaticText: {
            r.F32(at + 16, c.bounds.xMin), r.F32(at + 20, c.bounds.yMin), r.F32(at + 24, c.bounds.xMax), r.F32(at + 28, c.bounds.yMax);
            for (int m = 0; m < 6; ++m) r.F32(at + 32 + 4 * size_t(m), c.matrix[m]);
            r.U32(at + 56, uint32_t(c.runs.size()));
            if (!c.runs.empty()) {
                const size_t runs = r.Alloc(56 * c.runs.size());
                for (size_t k = 0; k < c.runs.size(); ++k) {
                    const TextRun& run = c.runs[k];
                    // A run is 56 bytes, and its glyph array is allocated behind the block of all
                    // runs. Each glyph takes 4 bytes, two 16-bit halves, so larger values lose
                    // their upper bits.
                    const size_t at2 = runs + 56 * k;
                    r.U32(at2, uint32_t(run.font));
                    w.Colour(at2 + 4, run.colour);
                    r.F32(at2 + 36, run.x);
                    r.F32(at2 + 40, run.y);
                    r.F32(at2 + 44, run.scale);
                    r.U32(at2 + 48, uint32_t(run.glyphs.size()));
                    if (!run.glyphs.empty()) {
                        const size_t g = r.Alloc(4 * run.glyphs.size());
                        for (size_t m = 0; m < run.glyphs.size(); ++m) {
                            r.U16(g + 4 * m, uint16_t(run.glyphs[m].first));
                            r.U16(g + 4 * m + 2, uint16_t(run.glyphs[m].second));
                        }
                        r.U32(at2 + 52, uint32_t(g));
                    }
                }
                r.U32(at + 60, uint32_t(runs));
            }
            break;
        }
        default: break;
        }
    }
    // Imports and exports hang off the movie root.
    uint32_t rootOffset = 0;
    // The root's record was placed first, so table entry 0 holds its offset. The fields from +48
    // to +60 are patched now because import and export data follow all the characters.
    std::memcpy(&rootOffset, r.Bytes().data() + table, 4);
    if (!mImports.empty()) {
        const size_t imports = r.Alloc(16 * mImports.size());
        for (size_t k = 0; k < mImports.size(); ++k) {
            r.U32(imports + 16 * k, uint32_t(r.Str(mImports[k].path)));
            r.U32(imports + 16 * k + 4, uint32_t(r.Str(mImports[k].linkage)));
            // The index of the slot AddImport reserved, whose own table entry was left at zero.
            r.U32(imports + 16 * k + 8, uint32_t(mImports[k].character));
        }
        r.U32(rootOffset + 48, uint32_t(mImports.size()));
        r.U32(rootOffset + 52, uint32_t(imports));
    }
    if (!mExports.empty()) {
        const size_t exports = r.Alloc(8 * mExports.size());
        for (size_t k = 0; k < mExports.size(); ++k) {
            r.U32(exports + 8 * k, uint32_t(r.Str(mExports[k].first)));
            r.U32(exports + 8 * k + 4, uint32_t(mExports[k].second));
        }
        r.U32(rootOffset + 56, uint32_t(mExports.size()));
        r.U32(rootOffset + 60, uint32_t(exports));
    }
    r.Alloc(0);  // the image ends on a word boundary

    // The constant table, numbered in walk order or its reverse.
    Image& k = w.constants;
    const size_t n = w.table.size();
    const size_t entries = k.Alloc(8 * n);
    for (size_t i = 0; i < n; ++i) {
        // With three constants, reversing sends walk positions 0, 1, 2 to entries 2, 1, 0. The
        // same index goes into the entry's place and into the record slot, so each reference still
        // finds its constant.
        const size_t index = mReverseConstants ? n - 1 - i : i;
        const Constant& c = w.table[i];
        k.U32(entries + 8 * index, c.type);
        // A type 1 constant stores the offset of its text within the constant image; other types
        // store their value word unchanged. The texts go behind the table in walk order, even when
        // the entries are reversed.
        k.U32(entries + 8 * index + 4, c.type == 1 ? uint32_t(k.Str(c.text)) : c.value);
        r.U32(w.slots[i], uint32_t(index));
    }
    k.Alloc(0);
    // The constant image leads back to the record: +20 holds the offset of the root movie there,
    // and +28 locates the entries in this image.
    k.U32(20, rootOffset);
    k.U32(28, uint32_t(entries));
    *recordOut = std::move(r.Bytes());
    *constantsOut = std::move(k.Bytes());
    // Both outputs have been replaced by now whatever the result, so a caller must check the
    // return value before using them. The walk works on a local Writer and leaves the movie
    // unchanged, so Build can be called again.
    return w.ok;
}

}  // namespace MovieBuilder
