#pragma once
// Builds movie images in their stored form: the record image (character records, frame lists,
// action bytecode, names) and the constant image (constant table and its strings). Offsets count
// from the start of their image, 0 meaning none; words are little-endian and 4-aligned.
//
// Action blocks are assembled with Code: every opcode with its operand form, labels for branches,
// With bodies, function and Try bodies emitted inline (a body refuses End, which would end the
// block that holds it).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace MovieBuilder {

struct Constant {
    uint32_t type = 3;
    uint32_t value = 0;
    std::string text;

    static Constant String(std::string s) { return {1, 0, std::move(s)}; }
    static Constant Undefined() { return {3, 0, {}}; }
    static Constant Register(uint32_t n) { return {4, n, {}}; }
    static Constant Boolean(bool b) { return {5, b ? 1u : 0u, {}}; }
    static Constant Float(float f);
    static Constant Integer(int32_t i) { return {7, uint32_t(i), {}}; }
    static Constant Lookup(uint32_t n) { return {8, n, {}}; }
    static Constant Raw(uint32_t type, uint32_t value) { return {type, value, {}}; }
};

class Code {
public:
    // Opcodes without operands (and any raw byte).
    Code& Op(uint8_t opcode);
    Code& End() { return Op(0x00); }
    // Unaligned operands.
    Code& Byte(uint8_t opcode, uint8_t value);    // 0xA2, 0xAE-0xB3, 0xB5, 0xB9
    Code& Short(uint8_t opcode, uint16_t value);  // 0xA3, 0xB6
    Code& Raw32(uint8_t opcode, uint32_t value);  // 0x77, 0xB4, 0xB7
    Code& PushFloat(float value);
    // One aligned word: 0x81, 0x87, 0x9F (and raw words for branch opcodes).
    Code& Word(uint8_t opcode, uint32_t value);
    // Text operands: 0x8B, 0x8C, 0xA1, 0xA4-0xA7.
    Code& Text(uint8_t opcode, const std::string& text);
    Code& GetURL(const std::string& url, const std::string& target);
    Code& Push(const std::vector<Constant>& values);
    Code& ConstantPool(const std::vector<Constant>& values);

    // Branches (0x99 Jump, 0x9D If, 0xB8 IfFalse) to labels bound anywhere in the same code.
    int NewLabel();
    Code& Bind(int label);
    Code& Branch(uint8_t opcode, int label);

    Code& With(const std::function<void(Code&)>& body);
    Code& DefineFunction(const std::string& name, const std::vector<std::string>& parameters,
                         const std::function<void(Code&)>& body);
    Code& DefineFunction2(const std::string& name, uint32_t flagsWord,
                          const std::vector<std::pair<uint32_t, std::string>>& parameters,
                          const std::function<void(Code&)>& body);
    // flags: bit 0 has catch, bit 1 has finally, bit 2 catch into register `catchRegister`.
    Code& Try(uint8_t flags, uint8_t catchRegister, const std::string& catchName,
              const std::function<void(Code&)>& tryBody, const std::function<void(Code&)>& catchBody,
              const std::function<void(Code&)>& finallyBody);

    // False after a refused construct (End inside a body, an unbound label); Error() says which.
    bool Ok() const { return mError.empty(); }
    const std::string& Error() const { return mError; }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

    // What the image writer fills in: at `position` the offset of a placed item.
    struct Fixup {
        enum Kind { kText, kConstants, kNames, kPairs } kind;
        size_t position;
        std::string text;
        std::vector<Constant> constants;
        std::vector<std::string> names;
        std::vector<std::pair<uint32_t, std::string>> pairs;
    };
    const std::vector<Fixup>& Fixups() const { return mFixups; }

private:
    size_t AlignedWord();  // pads to the next multiple of 4 and reserves a word; returns its position
    void Put32(size_t position, uint32_t value);
    void Body(const std::function<void(Code&)>& body);

    std::vector<uint8_t> mBytes;
    std::vector<Fixup> mFixups;
    std::vector<int64_t> mLabels;
    std::vector<std::pair<size_t, int>> mBranches;  // word position, label
    int mBodyDepth = 0;
    std::string mError;
};

struct Bounds {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct ClipAction {
    uint32_t events = 0;
    uint32_t keyCode = 0;
    Code code;
};

struct Filter {
    uint32_t type = 0;
    std::vector<uint32_t> colours;  // types 4 and 7: colour and ratio arrays
    std::vector<uint32_t> ratios;
};

struct Place {
    uint32_t flags = 0;
    int32_t depth = 1;
    int32_t character = 0;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    uint32_t colourMultiply = 0xFFFFFFFF;
    uint32_t colourAdd = 0;
    uint32_t ratio = 0;
    std::string name;  // written when not empty
    int32_t clipDepth = -1;  // none: players read this word whatever flag 0x40 says
    std::vector<ClipAction> clipActions;
    int32_t blendMode = -1;     // PlaceObject3 only
    std::vector<Filter> filters;  // PlaceObject3 only
};

struct Control {
    uint32_t kind = 1;
    Code code;            // 1, 8
    std::string label;    // 2
    Place place;          // 3, 9
    int32_t value = 0;    // 4 depth, 5 colour, 6 sound index, 8 character id; other kinds: the word at +4
};

struct Frame {
    std::vector<Control> controls;
    Frame& DoAction(Code code);
    Frame& Label(const std::string& label);
    Frame& Place2(Place place);
    Frame& Place3(Place place);
    Frame& Remove(int32_t depth);
    Frame& Background(uint32_t colour);
    Frame& StartSound(int32_t soundIndex);
    Frame& DoInitAction(int32_t characterId, Code code);
    Frame& Other(uint32_t kind, int32_t word);  // a kind every reader skips
};

struct ButtonRecord {
    uint32_t states = 1;
    int32_t character = 0;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
};

struct Button {
    std::vector<std::pair<float, float>> hitVertices;
    std::vector<int16_t> hitTriangles;  // three indexes per triangle
    std::vector<ButtonRecord> records;
    std::vector<std::pair<uint32_t, Code>> conditions;
    int32_t sounds[4] = {0, 0, 0, 0};
    bool hasSounds = false;
};

struct TextRun {
    int32_t font = 0;
    float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float x = 0, y = 0, scale = 1;
    std::vector<std::pair<int16_t, int16_t>> glyphs;
};

class Movie {
public:
    // version: the script version digit written as ":N" at bytes 10-11, or -1 for none.
    Movie(int32_t width, int32_t height, uint32_t frameInterval, int version = -1);

    std::vector<Frame>& RootFrames() { return mCharacters[0].frames; }
    int32_t AddShape(Bounds bounds, uint16_t flags = 0);
    int32_t AddEditText(Bounds bounds, int32_t font, const std::string& text, const std::string& variable,
                        uint32_t colour = 0xFF000000, float height = 12.0f, uint32_t align = 0);
    int32_t AddFont(const std::string& family, const std::vector<int32_t>& glyphs);
    int32_t AddButton(Button button);
    int32_t AddSprite();
    std::vector<Frame>& SpriteFrames(int32_t character) { return mCharacters[size_t(character)].frames; }
    int32_t AddSound();
    int32_t AddBitmap(uint16_t flags = 0);
    int32_t AddMorph(int32_t startShape, int32_t endShape);
    int32_t AddStaticText(Bounds bounds, std::vector<TextRun> runs);
    // A character-table slot (word 0) that the import fills at bind time.
    int32_t AddImport(const std::string& path, const std::string& linkage);
    void AddExport(const std::string& linkage, int32_t character);
    // A character-table word of 0 (no character).
    int32_t AddEmptySlot();

    // Constant-table order: the attach walk's (the default) or its reverse.
    void SetReverseConstantOrder(bool reverse) { mReverseConstants = reverse; }

    // False when a code block was refused.
    bool Build(std::vector<uint8_t>* record, std::vector<uint8_t>* constants) const;

    // Character kinds of the format.
    enum Kind : uint32_t { kShape = 1, kEditText, kFont, kButton, kSprite, kSound, kBitmap, kMorph, kMovie, kStaticText };

    struct Character {
        uint32_t kind = 0;  // 0: empty or imported slot
        uint16_t flags = 0;
        Bounds bounds;
        std::vector<Frame> frames;
        int32_t font = 0, start = 0, end = 0;
        uint32_t align = 0, colour = 0;
        float height = 0;
        std::string text, variable;
        std::vector<int32_t> glyphs;
        Button button;
        std::vector<TextRun> runs;
        float matrix[6] = {1, 0, 0, 1, 0, 0};
    };

private:
    int32_t Add(Character character);

    int32_t mWidth, mHeight;
    uint32_t mFrameInterval;
    int mVersion;
    bool mReverseConstants = false;
    std::vector<Character> mCharacters;
    struct Import {
        std::string path, linkage;
        int32_t character;
    };
    std::vector<Import> mImports;
    std::vector<std::pair<std::string, int32_t>> mExports;
};

}  // namespace MovieBuilder
