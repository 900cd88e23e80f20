#pragma once
// The registry of font faces: descriptions grouped by family, scored against a text style, faces
// made on demand and kept for reuse. One server per process; creating it registers the built-in
// outline font "Embedded".

#include <string>
#include <unordered_map>
#include <vector>

#include "core/runtime/Futex.h"
#include "text/Font.h"
#include "text/FontTexture.h"
#include "text/TextStyle.h"

namespace QZText {

class FaceData;

// One face of a file: its stream (referenced), type, description and index, the face objects made
// from it (each referenced) and, for outline files, the shared face data.
struct FaceRecord {
    FaceRecord() = default;
    FaceRecord(const FaceRecord& other);
    FaceRecord& operator=(const FaceRecord& other);
    ~FaceRecord();
    // Same size, style, weight, smooth, effects and family (ignoring case).
    bool Equals(const FaceRecord& other) const;

    QZ::IO::IStream* mpStream = nullptr;
    int mnType = 0;
    FontDescription mDescription;
    uint32_t mnFaceIndex = 0;
    std::vector<Font*> mFaces;
    FaceData* mpFaceData = nullptr;
    std::u16string mPath;  // the file the stream reads, when known
};

class FontServer {
public:
    static constexpr uint32_t kMaxResults = 32;
    // SetOption ids.
    static constexpr int kOptionSearchAllFamilies = 8;

    explicit FontServer(ICoreAllocator* allocator = nullptr);
    virtual ~FontServer();
    FontServer(const FontServer&) = delete;
    FontServer& operator=(const FontServer&) = delete;

    // The first call registers the built-in font.
    virtual bool Init();
    // Ids 1-5 go to outline faces, 6 and 7 to bitmap faces; 8 searches every family when none of
    // the style's has the character.
    virtual void SetOption(int id, int32_t value);
    virtual void RemoveAllFaces();
    virtual void SetFaceListener(TextureListener* listener);
    virtual TextureListener* GetFaceListener() const;
    // Faces for the style (the default style when null) that have a glyph for (c, script), best
    // first. Each face stored in out[0..count) holds a reference for the caller; the result is the
    // first face (out[0] when count > 0, else a face with its own reference), or null.
    virtual Font* FindFont(const TextStyle* style, Font** out, uint32_t count, uint32_t c, int script, bool keep);
    // FindFont into up to 32 faces, appended to `faces` with their references.
    virtual Font* FindFonts(const TextStyle* style, std::vector<Font*>* faces, uint32_t count, uint32_t c, int script,
                            bool keep);
    virtual bool AddFaceObject(Font* face, bool keep);
    // Copies up to `count` descriptions; returns how many records there are.
    virtual uint32_t GetDescriptions(FontDescription* descriptions, uint32_t count);
    virtual uint32_t PurgeUnusedFaces();
    virtual uint32_t AddFace(QZ::IO::IStream* stream, int type, uint32_t flags);
    // Type 0: by the file name's extension.
    virtual uint32_t AddFaceFromPath(const char16_t* path, int type, uint32_t flags);
    // Patterns separated by commas; null: "*.tt?,*.otf,*.bmpFont,*.ffs".
    virtual uint32_t AddDirectory(const char16_t* directory, const char16_t* patterns);
    virtual uint32_t RemoveFamily(const char16_t* name);
    // A new face for the record with one reference for the caller (and one in the record with keep).
    virtual Font* CreateFace(FaceRecord* record, const TextStyle* style, bool keep);
    virtual int32_t ScoreFace(const FontDescription* description, const TextStyle* style) const;
    virtual bool RegisterFace(const FaceRecord& record, FontDescription* description);

    // Effect programs for effect types other than the built-in ones; over 40 words is refused.
    bool RegisterEffectProgram(int32_t id, const uint32_t* words, uint32_t count);
    bool FindEffectProgram(int32_t id, uint32_t* words, uint32_t* count);

    ICoreAllocator* GetAllocator() const { return mpAllocator; }
    TextStyle& GetDefaultStyle() { return mDefaultStyle; }

private:
    struct Family {
        std::u16string mName;
        std::vector<FaceRecord> mRecords;
    };
    struct Result {
        FaceRecord* mpRecord;
        int32_t mnScore;
    };

    Font* NewFace(int type) const;
    void LoadPages(Font* face, const FaceRecord& record) const;
    void DropFaces(FaceRecord& record, bool unusedOnly, uint32_t* count);
    Family* FindFamily(const std::u16string& lowered);
    void RebuildIndex();
    // Step 3 of the lookup over `families`; appends covered best records.
    void SearchFamilies(const std::vector<Family*>& families, const TextStyle& style, uint32_t c, int script,
                        std::vector<Result>* results);
    bool Covered(Font* face, uint32_t c, int script) const;
    bool Reusable(Font* face, const TextStyle& style) const;

    bool mbInitialised = false;
    int32_t mOptions[9];
    ICoreAllocator* mpAllocator;
    TextStyle mDefaultStyle;
    std::vector<Family> mFamilies;  // in the order of registration
    std::unordered_multimap<uint32_t, size_t> mFamilyIndex;
    struct EffectProgram {
        int32_t mnId;
        uint32_t mWords[40];
        uint32_t mnCount;
    };
    std::vector<EffectProgram> mEffectPrograms;  // FamilyHash -> place in mFamilies
    TextureListener* mpListener = nullptr;
    QZ::Thread::Futex mFutex;
};

// The process's server; with `create` it is made (and initialised) on first use.
FontServer* GetFontServer(bool create);
// A bitmap (1), outline (2) or polygon (4) face from the server's allocator, with one reference.
Font* CreateFontObject(int type);

// The family key: lower-cased units below 256, hashed with 32-bit FNV-1a.
uint32_t FamilyHash(const char16_t* name);

}  // namespace QZText
