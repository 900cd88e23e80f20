#pragma once
// An attached movie: its record and constant images (kept in their stored form: offsets stay
// offsets and are read as image base + offset) and the side tables of what the runtime adds at
// attach: the walk-ordered constant values (each Push and ConstantPool slot holds its index there),
// geometry holders, sound and texture handles, frame-label tables, use counts and owners, import
// handles. A validating walk runs before anything is written: a rejected image is left untouched.

#include <cstddef>
#include <cstdint>

#include "zin/display/ZinMatrix2x3.h"
#include "zin/display/ZinRenderHandle.h"

struct ZinValue;
struct ZinMovieHandle;
struct ZinMovieList;
class ZinPropertyTable;

// A shape's host geometry: drawn with the host's DrawShape; commands that draw it keep it (and,
// through the deferred movie release, its movie) alive.
struct ZinGeometryHolder final : ZinRenderHandle {
    ZinGeometryHolder(void* geometry, ZinMovieHandle* owner)
        : ZinRenderHandle(1), mHostGeometry(geometry), mOwner(owner) {}
    void Draw(const ZinRenderCommand& command, ZinRenderHandle* source) override;
    ZinMovieHandle* OwnerMovie() const override { return mOwner; }
    void* HostGeometry() const override { return mHostGeometry; }
    void* mHostGeometry;
    ZinMovieHandle* mOwner;  // not counted

private:
    void Destroy() override;
};

struct ZinCharacterSide {
    uint16_t mUseCount;
    ZinMovieHandle* mOwner;  // counted
    ZinGeometryHolder* mGeometry;
    void* mSound;
    void* mTexture;
    ZinPropertyTable* mLabels;  // sprites and the movie root
};

// Character kinds.
enum ZinCharacterKind : uint32_t {
    kZinCharShape = 1,
    kZinCharEditText = 2,
    kZinCharFont = 3,
    kZinCharButton = 4,
    kZinCharSprite = 5,
    kZinCharSound = 6,
    kZinCharBitmap = 7,
    kZinCharMorph = 8,
    kZinCharMovie = 9,
    kZinCharStaticText = 10,
};

// Control records of a timeline frame, by kind (the word at +0).
enum ZinControlKind : uint32_t {
    kZinControlAction = 1,      // +4 block
    kZinControlLabel = 2,       // +4 name
    kZinControlPlace = 3,       // +4 flags, +8 depth, +12 character, +16 matrix, +40 colours, +48 ratio,
                                // +52 name, +56 clip depth, +60 clip actions
    kZinControlRemove = 4,      // +4 depth
    kZinControlBackground = 5,  // +4 colour
    kZinControlSound = 6,       // +4 sound character
    kZinControlInitAction = 8,  // +4 character id (negated once run), +8 block
    kZinControlPlace3 = 9,      // a place record with +64 blend mode, +68 filter count, +72 filters
};

// Bytes of a control record of the kind: what validation checks, and all a reader may read (the
// record may end the image). Kinds every reader skips hold the kind alone.
constexpr uint32_t ZinControlSize(uint32_t kind) {
    switch (kind) {
    case kZinControlAction:
    case kZinControlLabel:
    case kZinControlRemove:
    case kZinControlBackground:
    case kZinControlSound: return 8;
    case kZinControlInitAction: return 12;
    case kZinControlPlace: return 64;
    case kZinControlPlace3: return 76;
    default: return 4;
    }
}

class ZinMovie {
public:
    // Validates the images, then runs the attach pass; null when the images are rejected (they are
    // then byte for byte as given) or no memory could be had. Imports find or create their source
    // handles in `movies` when given. Under the runtime lock.
    static ZinMovie* Attach(uint8_t* record, size_t recordSize, const uint8_t* constants, size_t constantSize,
                            uintptr_t userData, ZinMovieHandle* handle, ZinMovieList* movies);
    // The reverse pass: the record image back in its stored form; releases everything the attach
    // made and frees the movie.
    static void Detach(ZinMovie* movie);

    // Whether bytecode may hold the opcode (it has an operand form).
    static bool AcceptsOpcode(uint32_t opcode);

    // Script version of a record image: the digit after ':' at bytes 10-11, else 6.
    static int ImageVersion(const uint8_t* record, size_t recordSize);

    uint32_t Word(uint32_t offset) const;
    // Six floats a, b, c, d, tx, ty at the offset.
    ZinMatrix2x3 MatrixAt(uint32_t offset) const;
    // Runtime words of the record image that the reverse pass restores (init-action marks).
    void WriteWord(uint32_t offset, uint32_t value);
    // Control records are read only through these: the word at `at` of the record at `control`,
    // within ZinControlSize of its kind (past it: 0, and a debug build stops).
    uint32_t ControlKind(uint32_t control) const { return Word(control); }
    uint32_t ControlWord(uint32_t control, uint32_t at) const;
    void WriteControlWord(uint32_t control, uint32_t at, uint32_t value);
    // The export list: linkage names and character indexes in list order.
    uint32_t ExportCount() const;
    const char* ExportName(uint32_t k) const;
    uint32_t ExportCharacter(uint32_t k) const;
    const char* Text(uint32_t offset) const { return reinterpret_cast<const char*>(mRecord + offset); }
    uint32_t CharacterCount() const { return mCharacterCount; }
    uint32_t CharacterOffset(uint32_t index) const { return Word(mCharacterTable + 4 * index); }
    const ZinCharacterSide& Side(uint32_t index) const { return mSides[index]; }
    ZinCharacterSide& MutableSide(uint32_t index) { return mSides[index]; }
    // The value of constant slot k in walk order (what the slot holds while attached).
    ZinValue* Constant(uint32_t walkIndex) const { return walkIndex < mValueCount ? mValues[walkIndex] : nullptr; }
    uint32_t ConstantCount() const { return mValueCount; }
    ZinValue* const* Constants() const { return mValues; }
    ZinMovieHandle* ImportHandle(uint32_t i) const { return i < mImportCount ? mImports[i] : nullptr; }
    // The import path as it is used: without a leading "./" and then a leading "/".
    const char* ImportPath(uint32_t i) const;
    uint32_t RootOffset() const { return mRoot; }
    // The character the first export of exactly this name names, or -1.
    int32_t FindExportCharacter(const char* name) const;
    // The linkage name the character is exported under (the last of several), or null.
    const char* ExportNameOf(uint32_t index) const;
    const uint8_t* Record() const { return mRecord; }
    size_t RecordSize() const { return mRecordSize; }
    uintptr_t UserData() const { return mUserData; }
    ZinMovieHandle* Handle() const { return mHandle; }
    int32_t Width() const { return int32_t(Word(mRoot + 36)); }
    int32_t Height() const { return int32_t(Word(mRoot + 40)); }
    uint32_t FrameInterval() const { return Word(mRoot + 44); }

    // Whether every import's source handle is attached and resolved (state 4 or 5).
    bool ImportsReady() const;
    // Each import's character-table slot takes the export of its linkage name in the source movie
    // (exact comparison); the source character counts one more use while this movie stays attached.
    void ResolveImports();
    // The movie and index a character-table slot reads as: an imported slot gives the exporting
    // movie's character, any other slot itself.
    ZinMovie* Resolve(uint32_t index, uint32_t* sourceIndex);
    // Lets go of the import handles (and the uses of resolved imports): at shutdown, movies that
    // import each other never became ready and would otherwise hold each other.
    void ReleaseImports();
    // A clip that showed the movie goes away: every DoInitAction of its sprites' and its own frames,
    // and every package export, loses its run mark, so binding the movie again runs them again.
    void RearmInitActions();
    // Whether one of the movie's imports names the handle.
    bool ImportsHandle(const ZinMovieHandle* handle) const;

private:
    friend struct ZinMovieAttacher;
    uint8_t* mRecord = nullptr;
    size_t mRecordSize = 0;
    const uint8_t* mConstants = nullptr;
    size_t mConstantSize = 0;
    uintptr_t mUserData = 0;
    ZinMovieHandle* mHandle = nullptr;
    uint32_t mRoot = 0;
    uint32_t mCharacterTable = 0;
    uint32_t mCharacterCount = 0;
    uint32_t mConstantTable = 0;
    ZinCharacterSide* mSides = nullptr;
    ZinValue** mValues = nullptr;
    uint32_t mValueCount = 0;
    uint32_t mCounter = 0;
    ZinMovieHandle** mImports = nullptr;
    uint32_t mImportCount = 0;
    struct ResolvedImport {
        ZinMovie* mMovie;  // null until resolved, or when the export is missing
        uint32_t mIndex;
    };
    ResolvedImport* mResolved = nullptr;  // by import
};

// Host user data meaning no host context: no attach notice, no release callbacks, no version.
inline constexpr uintptr_t kZinNoHostContext = 0x12345679;
