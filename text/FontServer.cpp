/*
 * Turns font streams, files and folders into face records grouped by family, then answers style
 * lookups by choosing records and opening faces from them on demand. Registration runs from
 * AddDirectory through AddFaceFromPath and AddFace to RegisterFace; each face is opened once just
 * to read its description, then let go. Lookup runs from FindFonts through FindFont to
 * SearchFamilies, which scores records, and CreateFace, which reopens a record's stream. The
 * family list, its hash index, the options and the listener are shared under one futex that these
 * methods take again while already holding it, so it must stay recursive. Faces are counted by
 * reference: a record owns one for each kept face, and a returned face carries one for the caller.
 */
#include "text/FontServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/io/FileDirectory.h"
#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/Strings.h"
#include "text/BmpFont.h"
#include "text/EffectRenderer.h"
#include "text/EmbeddedFont.h"
#include "text/OTFFont.h"
#include "text/PolygonFont.h"

namespace QZText {

namespace {

// Builds the form in which family names are stored and looked up. Units from 256 up are copied
// unchanged, as in FamilyHash, so both treat a name alike; a null name gives an empty string.
std::u16string Lowered(const char16_t* name, size_t limit = 255) {
    std::u16string text;
    for (size_t i = 0; name && name[i] && i < limit; ++i)
        text.push_back(name[i] < 256 ? static_cast<char16_t>(QZ::StdC::FoldCase16(name[i])) : name[i]);
    return text;
}

bool SameName(const char16_t* a, const char16_t* b) { return QZ::StdC::Stricmp16(a, b) == 0; }

// A page name that stays inside the description's folder: relative, without ".." components.
bool IsSafePageName(const char16_t* name) {
    // An empty name or one with a leading separator is refused at once. The loop then cuts at
    // either slash and tests each component, the last one included: "a/../b.png" fails at its
    // second component, while "a..b.png" passes because its only component is longer than two
    // units.
    if (!name || !name[0] || name[0] == u'/' || name[0] == u'\\') return false;
    const char16_t* component = name;
    for (const char16_t* p = name;; ++p) {
        if (*p == u'/' || *p == u'\\' || *p == 0) {
            if (p - component == 2 && component[0] == u'.' && component[1] == u'.') return false;
            if (*p == 0) return true;
            component = p + 1;
        }
    }
}

// Made after the default allocator and the effect buffer, so that it is destroyed (with the server
// and its faces) before them.
struct ServerHolder {
    FontServer* mpServer = nullptr;
    QZ::Thread::Futex mFutex;
    ~ServerHolder() {
        // The pointer is cleared before teardown begins. The allocator is read out first because
        // it is stored in the server that it then destroys. The server's destructor calls
        // RemoveAllFaces again, which by then finds empty lists.
        FontServer* server = mpServer;
        mpServer = nullptr;
        if (server) {
            server->RemoveAllFaces();
            ICoreAllocator* allocator = server->GetAllocator();
            QZ::Allocator::DeleteObject(allocator, server);
        }
    }
};

ServerHolder& Holder() {
    GetDefaultAllocator();
    EffectRenderBuffer::Get();
    static ServerHolder holder;
    return holder;
}

}  // namespace

// Takes one hash step for each 16-bit unit, not for each byte. "A" and "a" both give 0xE40C292C,
// and a null or empty name gives the starting value 0x811C9DC5. The folding here must agree with
// SameName, or a stored family could land under a hash that its lookup never visits.
uint32_t FamilyHash(const char16_t* name) {
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; name && name[i]; ++i) {
        hash ^= name[i] < 256 ? QZ::StdC::FoldCase16(name[i]) : name[i];
        hash *= 16777619u;
    }
    return hash;
}

// Face records.

FaceRecord::FaceRecord(const FaceRecord& other) { *this = other; }

FaceRecord& FaceRecord::operator=(const FaceRecord& other) {
    if (this == &other) return *this;
    // References to the other record's objects are taken before this record's own are given up, so
    // an object held by both can't drop to zero in between.
    if (other.mpStream) other.mpStream->AddRef();
    if (other.mpFaceData) other.mpFaceData->AddRef();
    for (Font* face : other.mFaces) face->AddRef();
    this->~FaceRecord();
    mpStream = other.mpStream;
    mnType = other.mnType;
    mDescription = other.mDescription;
    mnFaceIndex = other.mnFaceIndex;
    mFaces = other.mFaces;
    mpFaceData = other.mpFaceData;
    mPath = other.mPath;
    return *this;
}

// Gives back one reference for each kept face, the face data and the stream. Faces that callers
// still hold live on, and the listener is not told here; DropFaces does that.
FaceRecord::~FaceRecord() {
    for (Font* face : mFaces) face->Release();
    mFaces.clear();
    if (mpFaceData) mpFaceData->Release();
    mpFaceData = nullptr;
    if (mpStream) mpStream->Release();
    mpStream = nullptr;
}

// Decides what RegisterFace treats as a duplicate. Stretch, pitch, small caps and the source file
// are not compared, so of two faces differing only in those, the first registered wins. Sizes and
// weights must match exactly.
bool FaceRecord::Equals(const FaceRecord& other) const {
    const FontDescription& a = mDescription;
    const FontDescription& b = other.mDescription;
    return a.mfSize == b.mfSize && a.mnStyle == b.mnStyle && a.mfWeight == b.mfWeight && a.mnSmooth == b.mnSmooth &&
           a.mnEffects == b.mnEffects && SameName(a.mFamily, b.mFamily);
}

// The server.

FontServer::FontServer(ICoreAllocator* allocator) : mpAllocator(allocator ? allocator : GetDefaultAllocator()) {
    // -1 means unset: such an option is not passed on to new faces, which then keep their own
    // default. The search over all families needs a value above 0, so it starts switched off.
    for (int32_t& option : mOptions) option = -1;
}

FontServer::~FontServer() { RemoveAllFaces(); }

bool FontServer::Init() {
    QZ::Thread::FutexLock lock(mFutex);
    // Later calls do nothing until RemoveAllFaces resets the flag; after that, Init registers the
    // built-in font again.
    if (mbInitialised) return true;
    mbInitialised = true;
    auto* stream = new QZStreamMemory(const_cast<unsigned char*>(kEmbeddedFont), kEmbeddedFontSize, true, false,
                                      mpAllocator);
    // A local reference keeps the stream alive while AddFace works. The record made there takes
    // its own, so the Release below leaves the stream open for CreateFace.
    stream->AddRef();
    AddFace(stream, kFontTypeOutline, 0);
    stream->Release();
    return true;
}

void FontServer::SetOption(int id, int32_t value) {
    QZ::Thread::FutexLock lock(mFutex);
    // Ids outside 1 to 8 are ignored; slot 0 of the array is not used. Values reach only faces
    // opened later, because AddFace and CreateFace copy them in just before opening. The
    // resolution keeps its low byte, so 0x148 is stored as 0x48.
    if (id >= 1 && id <= 8) mOptions[id] = id == kOptionResolution ? (value & 0xFF) : value;
}

void FontServer::SetFaceListener(TextureListener* listener) {
    QZ::Thread::FutexLock lock(mFutex);
    // Only the pointer is stored, with no reference taken. The listener must outlive its use here,
    // which includes the calls DropFaces makes while the server is torn down.
    mpListener = listener;
}

TextureListener* FontServer::GetFaceListener() const { return mpListener; }

// Removes kept faces from a record but leaves the record itself, so CreateFace can open new ones
// from its stream.
void FontServer::DropFaces(FaceRecord& record, bool unusedOnly, uint32_t* count) {
    for (size_t i = 0; i < record.mFaces.size();) {
        Font* face = record.mFaces[i];
        // A count of 1 means the record's own reference is the last one. A higher count means
        // someone outside still uses the face, so a purge passes over it.
        if (unusedOnly && face->GetReferenceCount() != 1) {
            ++i;
            continue;
        }
        // The listener is told while the record still holds its reference, so the face is alive
        // during the call. After the erase the next face sits at the same index, which is why i
        // does not advance.
        if (mpListener) mpListener->FontRemoved(face);
        face->Release();
        record.mFaces.erase(record.mFaces.begin() + static_cast<ptrdiff_t>(i));
        if (count) ++*count;
    }
}

// Faces are dropped one by one first so that the listener hears of each; clearing the families
// then releases streams and face data. Registered effect programs go too and must be registered
// again.
void FontServer::RemoveAllFaces() {
    QZ::Thread::FutexLock lock(mFutex);
    for (Family& family : mFamilies)
        for (FaceRecord& record : family.mRecords) DropFaces(record, false, nullptr);
    mFamilies.clear();
    mFamilyIndex.clear();
    mEffectPrograms.clear();
    mbInitialised = false;
}

bool FontServer::RegisterEffectProgram(int32_t id, const uint32_t* words, uint32_t count) {
    QZ::Thread::FutexLock lock(mFutex);
    // 40 is the size of the fixed word array in EffectProgram, so the limit must change together
    // with it. A count of 0 is accepted.
    if (!words || count > 40) return false;
    EffectProgram program{id, {}, count};
    std::memcpy(program.mWords, words, count * sizeof(uint32_t));
    for (EffectProgram& existing : mEffectPrograms) {
        // A known id is overwritten in place, so an id has at most one program.
        if (existing.mnId == id) {
            existing = program;
            return true;
        }
    }
    mEffectPrograms.push_back(program);
    return true;
}

bool FontServer::FindEffectProgram(int32_t id, uint32_t* words, uint32_t* count) {
    QZ::Thread::FutexLock lock(mFutex);
    for (const EffectProgram& program : mEffectPrograms) {
        if (program.mnId == id) {
            // The caller's buffer needs room for 40 words, the largest stored program. When the id
            // is unknown, both outputs are left untouched.
            std::memcpy(words, program.mWords, program.mnCount * sizeof(uint32_t));
            *count = program.mnCount;
            return true;
        }
    }
    return false;
}

// The index stores positions in mFamilies, which shift when a family is erased. It must be rebuilt
// after an erase, before the next FindFamily.
void FontServer::RebuildIndex() {
    mFamilyIndex.clear();
    for (size_t i = 0; i < mFamilies.size(); ++i) mFamilyIndex.emplace(FamilyHash(mFamilies[i].mName.c_str()), i);
}

// Different names can share a hash, so each candidate under it is confirmed by comparing names.
// The pointer returned points into the vector and goes stale once a family is added or removed.
FontServer::Family* FontServer::FindFamily(const std::u16string& lowered) {
    const auto range = mFamilyIndex.equal_range(FamilyHash(lowered.c_str()));
    for (auto it = range.first; it != range.second; ++it)
        if (SameName(mFamilies[it->second].mName.c_str(), lowered.c_str())) return &mFamilies[it->second];
    return nullptr;
}

// Hands back an unopened face with one reference, which belongs to the caller. An unknown type
// gives null.
Font* FontServer::NewFace(int type) const {
    Font* face = nullptr;
    if (type == kFontTypeBitmap) face = QZ::Allocator::NewObject<BmpFont>(mpAllocator, "QZText/BmpFont", mpAllocator);
    if (type == kFontTypeOutline) face = QZ::Allocator::NewObject<OTFFont>(mpAllocator, "QZText/OTFFont", mpAllocator);
    if (type == kFontTypePolygon)
        face = QZ::Allocator::NewObject<PolygonFont>(mpAllocator, "QZText/PolygonFont", mpAllocator);
    if (face) face->AddRef();
    return face;
}

uint32_t FontServer::AddFace(QZ::IO::IStream* stream, int type, uint32_t) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!stream || (type != kFontTypeBitmap && type != kFontTypeOutline && type != kFontTypePolygon)) return 0;
    std::u16string path;
    // Only a file stream can tell its path. LoadPages needs that path to find page files, so a
    // bitmap font from another kind of stream is registered without one and its pages are not
    // loaded.
    if (stream->GetType() == QZ::IO::FileStream::kTypeFileStream) {
        char16_t buffer[1024];
        if (static_cast<QZ::IO::FileStream*>(stream)->GetPath(buffer, 1024) > 0) path = buffer;
    }
    uint32_t added = 0;
    // One FaceData serves each face of an outline file. The reference held here is dropped at the
    // end; each record takes its own.
    FaceData* shared = type == kFontTypeOutline ? FaceData::Create(mpAllocator, stream) : nullptr;
    if (type == kFontTypeOutline && !shared) return 0;
    // The count starts at 1, so bitmap and polygon streams go round once. For outlines, the first
    // face that opens raises the limit to the file's face count: with 3 faces, the indexes run 0,
    // 1, 2.
    for (uint32_t index = 0, faces = 1; index < faces; ++index) {
        Font* face = NewFace(type);
        if (!face) break;
        bool opened = false;
        if (type == kFontTypeOutline) {
            auto* outline = static_cast<OTFFont*>(face);
            outline->SetFaceData(shared);
            for (int id = 1; id <= 5; ++id)
                if (mOptions[id] != -1) outline->SetOption(id, mOptions[id]);
            opened = outline->Open(stream, index);
            if (opened && index == 0) faces = outline->GetFaceCount();
        } else if (type == kFontTypeBitmap) {
            auto* bitmap = static_cast<BmpFont*>(face);
            for (int id = 6; id <= 7; ++id)
                if (mOptions[id] != -1) bitmap->SetOption(id, mOptions[id]);
            QZ::IO::IStream* streams[] = {stream};
            opened = bitmap->Open(streams, 1);
        } else {
            opened = static_cast<PolygonFont*>(face)->Open(stream);
        }
        FaceRecord record;
        // The stream reference is added only once the description is known. On failure the record
        // still holds null pointers, so its destructor has nothing to release.
        if (opened && face->GetDescription(&record.mDescription)) {
            stream->AddRef();
            record.mpStream = stream;
            record.mnType = type;
            record.mnFaceIndex = index;
            record.mPath = path;
            if (shared) {
                shared->AddRef();
                record.mpFaceData = shared;
            }
            FontDescription description;
            // RegisterFace stores a copy with references of its own; those of the local record go
            // when it leaves scope. A duplicate is not counted but does not stop the loop, so a
            // 3-face file with one known face returns 2.
            if (RegisterFace(record, &description)) ++added;
        } else {
            // A face that opens but gives no description also ends the loop. Faces registered
            // before it stay.
            opened = false;
        }
        face->Release();
        if (!opened) break;
    }
    if (shared) shared->Release();
    return added;
}

uint32_t FontServer::AddFaceFromPath(const char16_t* path, int type, uint32_t flags) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!path) return 0;
    // A type that AddFace does not accept makes it return 0, so no record is added.
    if (type == 0) type = GetFontTypeFromPath(path);
    auto* stream = new QZ::IO::FileStream(path);
    stream->AddRef();
    uint32_t added = 0;
    if (stream->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0))
        added = AddFace(stream, type, flags);
    // If faces were registered, their records keep the stream referenced for later CreateFace
    // calls; otherwise this drops the last reference taken here.
    stream->Release();
    return added;
}

uint32_t FontServer::AddDirectory(const char16_t* directory, const char16_t* patterns) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!directory) return 0;
    std::u16string list = patterns ? patterns : u"*.tt?,*.otf,*.bmpFont,*.ffs";
    uint32_t added = 0;
    size_t start = 0;
    // Walks the list comma by comma. With the default list, the first comma is at 5, giving
    // "*.tt?", and the next search starts at 6. The last pattern has no comma, so the list size 27
    // stands in, start becomes 28 and the loop ends. Empty patterns, as in "a,,b", are skipped.
    while (start <= list.size()) {
        size_t comma = list.find(u',', start);
        if (comma == std::u16string::npos) comma = list.size();
        const std::u16string pattern = list.substr(start, std::min<size_t>(comma - start, 511));
        start = comma + 1;
        if (pattern.empty()) continue;
        QZ::IO::DirectoryEntryList entries;
        QZ::IO::ReadRecursiveState state{};
        QZ::IO::Directory::ReadRecursive(state, directory, entries, pattern.c_str(), QZ::IO::kReadFiles, true, false,
                                         0x100000);
        for (const QZ::IO::DirectoryEntry& entry : entries) {
            std::u16string path = directory;
            if (!path.empty() && path.back() != u'/') path.push_back(u'/');
            path += entry.mName;
            if (path.size() > 511) continue;
            // A file matched by two patterns is opened twice, but its second registration is
            // refused as a duplicate and adds nothing to the total.
            added += AddFaceFromPath(path.c_str(), 0, 0);
        }
    }
    return added;
}

bool FontServer::RegisterFace(const FaceRecord& record, FontDescription* description) {
    QZ::Thread::FutexLock lock(mFutex);
    const std::u16string name = Lowered(record.mDescription.mFamily, kFamilyUnits);
    if (name.size() >= kFamilyUnits) return false;
    Family* family = FindFamily(name);
    if (!family) {
        // The new family goes at the end and its position into the index, so both must be updated
        // together. Growing the vector can move families, so the pointer is taken only afterwards.
        mFamilies.push_back(Family{name, {}});
        mFamilyIndex.emplace(FamilyHash(name.c_str()), mFamilies.size() - 1);
        family = &mFamilies.back();
    }
    for (const FaceRecord& existing : family->mRecords) {
        // On a duplicate the caller gets the description already stored, and the false result
        // tells it that nothing was added.
        if (existing.Equals(record)) {
            if (description) *description = existing.mDescription;
            return false;
        }
    }
    // Growing this vector can move its records, so a FaceRecord pointer must not be held across a
    // registration.
    family->mRecords.push_back(record);
    if (description) *description = record.mDescription;
    return true;
}

// Registers a face made elsewhere. Without a stream, CreateFace can't open another from the
// record, so such a face can be found only when keep stores the object itself.
bool FontServer::AddFaceObject(Font* face, bool keep) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!face) return false;
    FaceRecord record;
    if (!face->GetDescription(&record.mDescription)) return false;
    record.mnType = face->GetFontType() ? face->GetFontType() : kFontTypeOutline;
    if (QZ::IO::IStream* stream = face->GetStream()) {
        stream->AddRef();
        record.mpStream = stream;
    }
    if (keep) {
        face->AddRef();
        record.mFaces.push_back(face);
    }
    // If the record is refused as a duplicate, the references just added go back when the local
    // record is destroyed.
    return RegisterFace(record, nullptr);
}

uint32_t FontServer::GetDescriptions(FontDescription* descriptions, uint32_t count) {
    QZ::Thread::FutexLock lock(mFutex);
    uint32_t total = 0;
    for (const Family& family : mFamilies) {
        for (const FaceRecord& record : family.mRecords) {
            // Counting goes on past the end of the array, so a null array can be used to learn the
            // size needed first.
            if (descriptions && total < count) descriptions[total] = record.mDescription;
            ++total;
        }
    }
    return total;
}

// Frees kept faces that no caller holds and returns their number. Records stay registered, so a
// later lookup can still open those fonts.
uint32_t FontServer::PurgeUnusedFaces() {
    QZ::Thread::FutexLock lock(mFutex);
    uint32_t purged = 0;
    for (Family& family : mFamilies)
        for (FaceRecord& record : family.mRecords) DropFaces(record, true, &purged);
    return purged;
}

uint32_t FontServer::RemoveFamily(const char16_t* name) {
    QZ::Thread::FutexLock lock(mFutex);
    uint32_t removed = 0;
    for (size_t i = 0; name && i < mFamilies.size();) {
        if (!SameName(mFamilies[i].mName.c_str(), name)) {
            ++i;
            continue;
        }
        // Kept faces are dropped with a notice to the listener, even those still in use; their
        // holders keep them alive. This can remove the built-in family too, and Init does not
        // bring it back while the server counts as initialised.
        for (FaceRecord& record : mFamilies[i].mRecords) DropFaces(record, false, nullptr);
        mFamilies.erase(mFamilies.begin() + static_cast<ptrdiff_t>(i));
        ++removed;
    }
    if (removed) RebuildIndex();
    return removed;
}

// Rates how well a description fits: a family match starts at 1000, less 2 for each place down the
// style's list, and no match starts at 900. Example: the second family matches (998), the
// description's size is 0 (-10) and the weights are 400 and 700 (-75), giving 913 if the rest
// agrees. The result can go below zero, so only comparisons between scores have meaning.
int32_t FontServer::ScoreFace(const FontDescription* d, const TextStyle* s) const {
    if (!d || !s) return 0;
    int32_t score = 900;
    for (int i = 0; i < 4 && s->mFamily[i][0]; ++i) {
        if (SameName(s->mFamily[i], d->mFamily)) {
            score = 1000 - 2 * i;
            break;
        }
    }
    // Size 0 costs a flat 10; otherwise each unit of difference costs 20. So size 0 beats a fixed
    // size that is off by more than half a unit: 12 against 14 costs 40.
    score -= d->mfSize == 0.0f ? 10 : static_cast<int32_t>(std::fabs(s->mfSize - d->mfSize) * 20);
    // Styles 1 and 2 stand in for each other cheaply; another mismatch costs 100.
    if (s->mnStyle != d->mnStyle) {
        const bool slanted = (s->mnStyle == 1 || s->mnStyle == 2) && (d->mnStyle == 1 || d->mnStyle == 2);
        score -= slanted ? 20 : 100;
    }
    score -= static_cast<int32_t>(std::fabs(s->mfWeight - d->mfWeight) * 0.25f);
    // A stretch mismatch costs at least 20: 1.0 against 0.75 loses 25.
    if (s->mfStretch != d->mfStretch) score -= static_cast<int32_t>(std::fabs(s->mfStretch - d->mfStretch) * 20 + 20);
    if (s->mnFixedPitch != d->mnFixedPitch) score -= 150;
    if (s->mnSmallCaps != d->mnSmallCaps) score -= 50;
    if (s->mnSmooth != d->mnSmooth) score -= 5;
    return score;
}

// Must be given a bitmap face that is already open, since the page list is read from it. A page
// that has a refused name or whose file can't be opened is left out without failing the face.
void FontServer::LoadPages(Font* face, const FaceRecord& record) const {
    auto* bitmap = static_cast<BmpFont*>(face);
    // Pages resolve inside the description's folder only.
    const size_t slash = record.mPath.rfind(u'/');
    if (record.mPath.empty()) return;
    // For "fonts/a.bmpFont" the folder is "fonts/"; a path without a slash gives an empty folder,
    // so page names are then used as they are.
    const std::u16string folder = slash == std::u16string::npos ? u"" : record.mPath.substr(0, slash + 1);
    for (uint32_t i = 0; i < bitmap->GetTexturePageCount(); ++i) {
        FontTexture* page = bitmap->GetTexturePage(i);
        if (!page || !IsSafePageName(page->GetName())) continue;
        const std::u16string path = folder + page->GetName();
        auto* stream = new QZ::IO::FileStream(path.c_str());
        stream->AddRef();
        if (stream->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0))
            bitmap->LoadTexturePage(stream, i);
        stream->Release();
    }
}

Font* FontServer::CreateFace(FaceRecord* record, const TextStyle* style, bool keep) {
    QZ::Thread::FutexLock lock(mFutex);
    if (!record || !record->mpStream) return nullptr;
    const TextStyle& s = style ? *style : mDefaultStyle;
    Font* face = NewFace(record->mnType);
    if (!face) return nullptr;
    bool opened = false;
    if (record->mnType == kFontTypeBitmap) {
        auto* bitmap = static_cast<BmpFont*>(face);
        for (int id = 6; id <= 7; ++id)
            if (mOptions[id] != -1) bitmap->SetOption(id, mOptions[id]);
        // The server's listener is only a fallback; one that the face already has stays in place.
        if (!bitmap->GetTextureListener() && mpListener) bitmap->SetTextureListener(mpListener);
        QZ::IO::IStream* streams[] = {record->mpStream};
        opened = bitmap->Open(streams, 1);
        if (opened) LoadPages(face, *record);
    } else if (record->mnType == kFontTypePolygon) {
        opened = static_cast<PolygonFont*>(face)->Open(record->mpStream);
    } else {
        auto* outline = static_cast<OTFFont*>(face);
        outline->SetFaceData(record->mpFaceData);
        for (int id = 1; id <= 5; ++id)
            if (mOptions[id] != -1) outline->SetOption(id, mOptions[id]);
        opened = outline->Open(record->mpStream, record->mnFaceIndex);
        if (opened) {
            // Size, smoothing and effects from the style are applied to outline faces only. Bitmap
            // and polygon faces come out as their file defines them.
            outline->SetSize(s.mfSize);
            outline->SetSmooth(s.mnSmooth);
            if (s.mnEffects)
                outline->SetEffect(s.mnEffects, s.mfEffect1, s.mfEffect2, s.mnEffect3, s.mnEffect4, s.mnEffect5);
        }
    }
    if (!opened) {
        face->Release();
        return nullptr;
    }
    // NewFace's reference goes to the caller. With keep the record takes a second, which lets
    // later lookups share the face and PurgeUnusedFaces drop it.
    if (keep) {
        face->AddRef();
        record->mFaces.push_back(face);
    }
    return face;
}

bool FontServer::Covered(Font* face, uint32_t c, int script) const { return face->HasGlyphForChar(c, script); }

// Adds at most one record for each family: the best scoring one, if the family has the character.
// Coverage is settled once for the whole family by a single face, not record by record.
void FontServer::SearchFamilies(const std::vector<Family*>& families, const TextStyle& style, uint32_t c, int script,
                                std::vector<Result>* results) {
    for (Family* family : families) {
        int coverage = -1;  // undecided
        FaceRecord* best = nullptr;
        int32_t bestScore = 0;
        for (FaceRecord& record : family->mRecords) {
            // The first kept face found answers for the family without opening a file. A "no" ends
            // the scan at once, as no record of this family will be used.
            if (coverage == -1 && !record.mFaces.empty()) coverage = Covered(record.mFaces[0], c, script) ? 1 : 0;
            if (coverage == 0) break;
            const int32_t score = ScoreFace(&record.mDescription, &style);
            // Only a strictly higher score replaces the best, so on a tie the record registered
            // first wins.
            if (!best || score > bestScore) {
                best = &record;
                bestScore = score;
            }
        }
        if (coverage == 0 || !best) continue;
        if (coverage == -1) {
            // With no face made yet, characters below 128, or 0xFFFF with kScriptAny, are taken as
            // covered. This saves opening a file for common text.
            if ((c == 0xFFFF && script == kScriptAny) || c < 128) {
                coverage = 1;
            } else if (Font* face = CreateFace(best, &style, true)) {
                coverage = Covered(face, c, script) ? 1 : 0;
                face->Release();
            } else {
                coverage = 0;
            }
        }
        if (coverage != 1) continue;
        bool known = false;
        for (const Result& r : *results) known = known || r.mpRecord == best;
        if (!known) results->push_back({best, bestScore});
    }
}

bool FontServer::Reusable(Font* face, const TextStyle& style) const {
    FontDescription d;
    if (!face->GetDescription(&d)) return false;
    // The size may differ by less than 0.05: a face at 12.0 serves a request for 12.04 but not one
    // for 12.1.
    return std::fabs(d.mfSize - style.mfSize) < 0.05f && d.mnSmooth == style.mnSmooth && d.mnEffects == style.mnEffects;
}

// Looks in the style's families first, then, if option 8 is on, in the whole registry, and at last
// settles for the first record there is. The record pointers collected stay valid because the
// futex is held and nothing is registered meanwhile.
Font* FontServer::FindFont(const TextStyle* style, Font** out, uint32_t count, uint32_t c, int script, bool keep) {
    QZ::Thread::FutexLock lock(mFutex);
    const TextStyle& s = style ? *style : mDefaultStyle;
    if (count > kMaxResults) count = kMaxResults;
    for (uint32_t i = 0; out && i < count; ++i) out[i] = nullptr;
    if (!out) count = 0;

    std::vector<Family*> candidates;
    for (int i = 0; i < 4 && s.mFamily[i][0]; ++i) {
        Family* family = FindFamily(Lowered(s.mFamily[i], kFamilyUnits));
        // A family named twice in the style is searched once. The list of names ends at the first
        // empty one.
        if (family && std::find(candidates.begin(), candidates.end(), family) == candidates.end())
            candidates.push_back(family);
    }
    std::vector<Result> results;
    SearchFamilies(candidates, s, c, script, &results);
    if (results.empty() && mOptions[kOptionSearchAllFamilies] > 0) {
        std::vector<Family*> all;
        for (Family& family : mFamilies) all.push_back(&family);
        std::vector<Result> found;
        SearchFamilies(all, s, c, script, &found);
        // The wide search gives a single record, the highest scoring one; on a tie the earlier
        // family stays.
        for (const Result& r : found)
            if (results.empty() || r.mnScore > results[0].mnScore) results.assign(1, r);
    }
    // Last resort, used whether or not the face has the character, so a caller still gets a font
    // as long as one is registered and opens.
    if (results.empty()) {
        for (Family& family : mFamilies) {
            if (!family.mRecords.empty()) {
                results.push_back({&family.mRecords[0], 0});
                break;
            }
        }
    }
    if (results.empty()) return nullptr;
    size_t best = 0;
    for (size_t i = 1; i < results.size(); ++i)
        if (results[i].mnScore > results[best].mnScore) best = i;
    // Moves the best result to the front and keeps the others in their order: scores 905, 960, 930
    // become 960, 905, 930. The tail is not sorted by score.
    std::rotate(results.begin(), results.begin() + static_cast<ptrdiff_t>(best), results.begin() + static_cast<ptrdiff_t>(best) + 1);

    Font* first = nullptr;
    uint32_t stored = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        // With a count of 0 the loop still runs until one face has been made. It also goes past
        // count when the earlier records all failed to open.
        if (i >= count && first) break;
        FaceRecord* record = results[i].mpRecord;
        Font* face = nullptr;
        // Kept faces are shared only when the caller asks for keep. Otherwise a new face is opened
        // that the record does not hold.
        if (keep) {
            for (Font* kept : record->mFaces) {
                if (Reusable(kept, s)) {
                    kept->AddRef();
                    face = kept;
                    break;
                }
            }
        }
        if (!face) face = CreateFace(record, &s, keep);
        if (!face) continue;
        if (stored < count) {
            out[stored++] = face;
            if (!first) first = face;
        } else if (!first) {
            first = face;  // keeps its reference for the caller
        } else {
            face->Release();
        }
    }
    return first;
}

Font* FontServer::FindFonts(const TextStyle* style, std::vector<Font*>* faces, uint32_t count, uint32_t c, int script,
                            bool keep) {
    Font* found[kMaxResults] = {};
    const uint32_t n = count < kMaxResults ? count : kMaxResults;
    Font* first = FindFont(style, found, n, c, script, keep);
    // FindFont fills the array from the front without gaps, so the first null marks the end. The
    // returned pointer is the same face as found[0] and carries no second reference when n is
    // above 0.
    for (uint32_t i = 0; i < n && found[i]; ++i) {
        if (faces)
            faces->push_back(found[i]);
        else
            found[i]->Release();
    }
    return first;
}

FontServer* GetFontServer(bool create) {
    ServerHolder& holder = Holder();
    // Creation and Init both happen under the holder's lock, so another thread can't get the
    // server before its built-in font has been added.
    QZ::Thread::FutexLock lock(holder.mFutex);
    if (!holder.mpServer && create) {
        ICoreAllocator* allocator = GetDefaultAllocator();
        holder.mpServer = QZ::Allocator::NewObject<FontServer>(allocator, "QZText/FontServer", allocator);
        if (holder.mpServer) holder.mpServer->Init();
    }
    return holder.mpServer;
}

// Makes an unopened face that the server neither records nor gives its options. It does not create
// the server; when none exists, the default allocator is used.
Font* CreateFontObject(int type) {
    FontServer* server = GetFontServer(false);
    ICoreAllocator* allocator = server ? server->GetAllocator() : GetDefaultAllocator();
    Font* face = nullptr;
    if (type == kFontTypeBitmap) face = QZ::Allocator::NewObject<BmpFont>(allocator, "QZText/BmpFont", allocator);
    if (type == kFontTypeOutline) face = QZ::Allocator::NewObject<OTFFont>(allocator, "QZText/OTFFont", allocator);
    if (type == kFontTypePolygon) face = QZ::Allocator::NewObject<PolygonFont>(allocator, "QZText/PolygonFont", allocator);
    if (face) face->AddRef();
    return face;
}

}  // namespace QZText
