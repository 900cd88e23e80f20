/*
 * Loads movies from archives in the bundle and holds what each one needs while it runs: geometry,
 * texture dictionary, atlases, images and slots. ZinHostLoadMovie claims a context from a fixed
 * pool, reads the archive at once and queues a request; ZinAttachPendingMovies later hands the
 * images to the runtime or fails the load. Textures are created on demand and bound to slots,
 * which also links them to the geometry's bitmap parts. Requests remember their context's
 * generation, so a context released and claimed again meanwhile is recognised as belonging to
 * another load.
 */
#include "zin/host/ZinMovieContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/archive/BigFile.h"
#include "core/io/RegularFile.h"
#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "graphics/IOpenGLES11.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinTga.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntimeLock.h"

// Shapes point into mParts, parts into mWords, and context slots into mShapes, so none of the
// three vectors may reallocate after loading.
struct ZinGeometry {
    std::vector<uint32_t> mWords;  // an aligned copy of the member: vertices point into it
    std::vector<ZinGeoShape> mShapes;
    std::vector<ZinGeoPart> mParts;
};

namespace {

constexpr char kGeoMagic[] = "Zin PCGL geometry file\x1A";  // and its terminator
constexpr uint32_t kShapeEntryBytes = 12;
constexpr uint32_t kDictRecordBytes = 26;
constexpr const char* kLoadParamsName = "QZMZinManager::ZinImplementation::ZinLoadParams";
constexpr const char* kTextureName = "QZMZinManager::ZinImplementation::LoadTexture";
constexpr const char* kArchiveName = "QZMZinManager::ZinImplementation::Archive";

// Carries one load from ZinHostLoadMovie to the next attach pass. It holds a reference to the
// handle, but the images belong to the context, as unpacked buffers or inside its archive, so
// freeing the request leaves them alone.
struct ZinLoadParams {
    char mName[256];
    ZinMovieContext* mContext;
    uint32_t mGeneration;
    ZinMovieHandle* mHandle;  // counted
    uint8_t* mImages[2];      // .zin, .const
    uint32_t mImageSizes[2];
};

ZinMovieContext gContexts[kZinMovieContexts];
uint32_t gGenerations = 0;
ZinLoadParams* gPending[kZinPendingLoads];
int32_t gPendingCount = 0;
// Handles whose load was refused before a request existed; failed with the next attach pass.
std::vector<ZinMovieHandle*> gRefused;

ICoreAllocator* Allocator() {
    return gZinHostAllocator ? gZinHostAllocator : QZ::Allocator::GetDefaultAllocator();
}

// Assembles the value byte by byte, so the source needs no alignment: bytes 78 56 34 12 give
// 0x12345678.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Compares with the space left instead of adding, so large values can't wrap. Offset 90 with 20
// bytes in a size of 100 fails, because only 10 remain.
bool Fits(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

void ReleaseHandle(ZinMovieHandle* handle) {
    if (!handle) return;
    ZinLockGuard lock;
    handle->Release();
}

// The whole archive as a host buffer; null when the file is missing, not a regular file, too big
// or cut short.
uint8_t* ReadArchive(const std::string& path, QZ::IO::FileRead* status = nullptr) {
    uint8_t* buffer = nullptr;
    size_t size = 0, length = 0;
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(
        path.c_str(), kZinMaxArchiveBytes,
        [&](size_t bytes) {
            size = bytes;
            return buffer = ZinHostAllocBuffer(bytes, kArchiveName);
        },
        length);
    // A short read counts as failed, so the caller can report it instead of taking the movie for
    // missing.
    if (status) *status = read == QZ::IO::FileRead::kRead && length != size ? QZ::IO::FileRead::kFailed : read;
    if (read != QZ::IO::FileRead::kRead || length != size) {
        if (buffer) ZinHostFreeBuffer(buffer);
        return nullptr;
    }
    return buffer;
}

// A movie the bundle has but that cannot be shown is named with the reason, on standard error.
void ReportUnusableMovie(const char* archiveName, const char* reason) {
    QZ::IO::PathString folder;
    QZ::IO::GetResourcePath(folder);
    std::fprintf(stderr, "zorbmq: %sMainBundle/flash/%s: %s\n", folder.c_str(), archiveName, reason);
}

// A member: in place when stored plain, else unpacked into a host buffer (*owned) that must come
// out at exactly its announced size. Null when absent, too big or damaged.
const uint8_t* ReadMember(const uint8_t* archive, const char* name, uint32_t* size, uint8_t** owned) {
    *size = 0;
    *owned = nullptr;
    if (!archive) return nullptr;
    const uint32_t archiveSize = ZinHostBufferSize(archive);
    uint32_t memberSize = 0, offset = 0;
    if (!BigFile::LookupEntry(archive, archiveSize, name, 0, &offset, &memberSize)) return nullptr;
    if (offset == 0 || !Fits(offset, memberSize, archiveSize)) return nullptr;
    const uint8_t* member = archive + offset;
    const uint32_t unpacked = BigFile::GetUnpackedSize(member, memberSize);
    // Without an announced unpacked size the member is stored plain; the result then points into
    // the archive and lives only as long as that buffer.
    if (unpacked < 1) {
        *size = memberSize;
        return member;
    }
    if (unpacked > kZinMaxArchiveBytes) return nullptr;
    uint8_t* buffer = ZinHostAllocBuffer(unpacked, kArchiveName);
    if (!buffer) return nullptr;
    if (BigFile::Unpack(member, memberSize, buffer, unpacked) != unpacked) {
        ZinHostFreeBuffer(buffer);
        return nullptr;
    }
    *owned = buffer;
    *size = unpacked;
    return buffer;
}

void DeleteGeometry(void* block) { delete static_cast<ZinGeometry*>(block); }
void DeleteDictionary(void* block) { delete[] static_cast<ZinTextureDictRecord*>(block); }
void DeleteAtlases(void* block) { delete[] static_cast<ZinAtlasEntry*>(block); }

// The range test comes before mInUse is read, so a pointer outside the pool is never dereferenced.
// A released context fails too, until it is claimed again.
bool Live(const ZinMovieContext* context) {
    return context && context >= gContexts && context < gContexts + kZinMovieContexts && context->mInUse;
}

}  // namespace

ZinMovieContext* ZinClaimMovieContext() {
    for (ZinMovieContext& c : gContexts) {
        if (c.mInUse) continue;
        std::memset(static_cast<void*>(&c), 0, sizeof(c));
        c.mInUse = 1;
        // If a request holds generation 5 and its context is released and claimed again, the
        // context carries a later number and the request no longer matches.
        c.mGeneration = ++gGenerations;
        return &c;
    }
    return nullptr;
}

namespace {

void UploadAtlas(ZinAtlasEntry* atlas, const ZinTgaImage& image) {
    QZ::Graphics::IOpenGLES11* gl = gZinHostGraphics;
    // An early return leaves mLoaded as it was, so the next texture that needs this atlas tries
    // the upload again.
    if (!gl) return;
    GLenum format = GL_RGBA;
    switch (image.mBitsPerPixel) {
    case 8: format = GL_LUMINANCE; break;
    case 16: format = GL_LUMINANCE_ALPHA; break;
    case 24: format = GL_RGB; break;
    default: format = GL_RGBA; break;
    }
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    if (name == 0) return;
    gl->glBindTexture(GL_TEXTURE_2D, name);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete and could not be sampled.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows of 1, 2 or 3 bytes a pixel need not be 4-aligned.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(image.mWidth), GLsizei(image.mHeight), 0, format,
                     GL_UNSIGNED_BYTE, image.mPixels.data());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    atlas->mGlName = name;
    atlas->mWidth = image.mWidth;
    atlas->mHeight = image.mHeight;
    atlas->mBitsPerPixel = image.mBitsPerPixel;
    atlas->mLoaded = 1;
}

// Atlas number 2 is the member "image2.tga". GL copies the pixels during the upload, so an
// unpacked member can be freed right after it. A missing or undecodable member leaves the atlas
// unloaded.
void LoadAtlas(ZinMovieContext* context, ZinAtlasEntry* atlas, uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof(name), "image%u.tga", number);
    uint32_t size = 0;
    uint8_t* owned = nullptr;
    const uint8_t* member = ReadMember(context->mArchive, name, &size, &owned);
    ZinTgaImage image;
    if (member && ZinDecodeTga(member, size, &image)) UploadAtlas(atlas, image);
    ZinHostFreeBuffer(owned);
}

void ScaleToAtlas(ZinGeoPart& part, const ZinTextureRecord* texture) {
    // Starting from the file's matrix each time keeps repeated binds from scaling twice. In an
    // atlas 512 wide and 256 high, a position of 128, 64 becomes 0.25, 0.25. Without a known size
    // the matrix stays as in the file.
    std::memcpy(part.mMatrix, part.mFileMatrix, sizeof(part.mMatrix));
    if (!texture->mAtlasWidth || !texture->mAtlasHeight) return;
    // S x M with S = scale(1 / width, 1 / height, 1): rows 0 and 1 of the column-major matrix.
    const float sx = 1.0f / float(texture->mAtlasWidth), sy = 1.0f / float(texture->mAtlasHeight);
    for (int column = 0; column < 4; ++column) {
        part.mMatrix[column * 4 + 0] *= sx;
        part.mMatrix[column * 4 + 1] *= sy;
    }
}

}  // namespace

// Free contexts are returned as well, so the caller has to look at mInUse.
ZinMovieContext* ZinGetMovieContext(int32_t index) {
    return index >= 0 && index < kZinMovieContexts ? &gContexts[index] : nullptr;
}

int32_t ZinMovieContextsInUse() {
    int32_t n = 0;
    for (const ZinMovieContext& c : gContexts) n += c.mInUse ? 1 : 0;
    return n;
}

int32_t ZinPendingLoadCount() { return gPendingCount; }

// Parses a geometry member into shapes, each with a run of parts. The context is changed only
// after every check has passed, so a damaged member leaves it as it was. The data is copied first,
// and the caller may free the member on return.
bool ZinLoadGeometry(ZinMovieContext* context, const uint8_t* member, size_t size) {
    if (!context || !member || size < 32 || size > kZinMaxArchiveBytes) return false;
    if (std::memcmp(member, kGeoMagic, sizeof(kGeoMagic)) != 0) return false;
    auto* geometry = new (std::nothrow) ZinGeometry;
    if (!geometry) return false;
    geometry->mWords.resize(size / 4);
    std::memcpy(geometry->mWords.data(), member, geometry->mWords.size() * 4);
    const uint32_t shapeCount = Le32(member + 24), table = Le32(member + 28);
    // The product is taken in 64 bits: 0x40000000 shapes of 12 bytes would wrap to 0 in 32 bits
    // and pass as an empty table.
    bool ok = Fits(table, uint64_t(shapeCount) * kShapeEntryBytes, size);
    // Every record is checked before any is kept: first count the parts.
    uint64_t partTotal = 0;
    for (uint32_t s = 0; ok && s < shapeCount; ++s) {
        const uint8_t* entry = member + table + uint64_t(s) * kShapeEntryBytes;
        const uint32_t character = Le32(entry), parts = Le32(entry + 4), array = Le32(entry + 8);
        // The character number indexes mSlots further down, so it is bounded here.
        ok = character < uint32_t(kZinContextSlots) && Fits(array, uint64_t(parts) * 4, size);
        partTotal += parts;
    }
    if (ok) {
        // Reserving the full counts keeps push_back from moving the vectors, since shapes already
        // hold pointers into mParts.
        geometry->mShapes.reserve(shapeCount);
        geometry->mParts.reserve(size_t(partTotal));
    }
    for (uint32_t s = 0; ok && s < shapeCount; ++s) {
        const uint8_t* entry = member + table + uint64_t(s) * kShapeEntryBytes;
        const uint32_t parts = Le32(entry + 4), array = Le32(entry + 8);
        // The shape's parts begin at the current end of mParts: with 5 parts stored and 3 to add,
        // it points at index 5 and covers 5 to 7.
        ZinGeoShape shape{Le32(entry), parts, geometry->mParts.data() + geometry->mParts.size()};
        for (uint32_t p = 0; ok && p < parts; ++p) {
            const uint32_t at = Le32(member + array + 4 * uint64_t(p));
            ZinGeoPart part{};
            // A part has at least four words, and its offset must be a multiple of 4 because it is
            // turned into an index of mWords: offset 40 is word 10.
            ok = at % 4 == 0 && Fits(at, 16, size);
            if (!ok) break;
            const uint32_t* words = geometry->mWords.data() + at / 4;
            part.mKind = words[0];
            part.mCount = words[1];
            const uint32_t vertices = words[2];
            part.mColour = words[3];
            // A vertex takes 24 bytes, so 4 vertices at offset 200 need a member of at least 296
            // bytes.
            ok = vertices % 4 == 0 && Fits(vertices, uint64_t(part.mCount) * 24, size);
            if (part.mKind == kZinGeoBitmap || part.mKind == kZinGeoBitmapAlt) {
                // Bitmap parts have a longer record of 22 words, with a matrix from word 4 and the
                // slot of their texture in word 20. The matrix is kept twice because ScaleToAtlas
                // rewrites mMatrix from mFileMatrix.
                ok = ok && Fits(at, 22 * 4, size);
                if (ok) {
                    std::memcpy(part.mFileMatrix, words + 4, sizeof(part.mFileMatrix));
                    std::memcpy(part.mMatrix, words + 4, sizeof(part.mMatrix));
                    part.mBitmapSlot = words[20];
                }
            }
            part.mVertices = reinterpret_cast<const float*>(geometry->mWords.data() + vertices / 4);
            geometry->mParts.push_back(part);
        }
        geometry->mShapes.push_back(shape);
    }
    if (!ok) {
        delete geometry;
        return false;
    }
    if (context->mGeometry) ZinHostDeferDelete(context->mGeometry, DeleteGeometry);
    context->mGeometry = geometry;
    // Kind 1 marks a slot that holds a shape; ZinHostBindTexture uses kind 2 for textures. If two
    // shapes name the same character, the later one stays.
    for (ZinGeoShape& shape : geometry->mShapes) context->mSlots[shape.mCharacter] = {1, &shape};
    return true;
}

bool ZinLoadTextureDictionary(ZinMovieContext* context, const uint8_t* member, size_t size) {
    if (!context || !member || size < 1) return false;
    context->mTextureCount = member[0];
    // The first byte is the atlas count, followed by records of 26 bytes; a trailing fragment is
    // ignored. A size of 79 gives (79 - 1) / 26 = 3 records.
    const size_t count = (size - 1) / kDictRecordBytes;
    if (count == 0) return true;
    auto* records = new (std::nothrow) ZinTextureDictRecord[count];
    auto* atlases = new (std::nothrow) ZinAtlasEntry[context->mTextureCount ? context->mTextureCount : 1]();
    if (!records || !atlases) {
        delete[] records;
        delete[] atlases;
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = member + 1 + i * kDictRecordBytes;
        ZinTextureDictRecord& out = records[i];
        std::memcpy(out.mName, r, sizeof(out.mName));
        // The terminator is forced because ZinHostLoadTexture compares these names with strcmp.
        out.mName[sizeof(out.mName) - 1] = 0;
        out.mAtlas = r[16];
        // Coordinates are signed and little-endian: bytes FE FF give -2.
        out.mX = int16_t(uint16_t(r[18] | r[19] << 8));
        out.mY = int16_t(uint16_t(r[20] | r[21] << 8));
    }
    context->mDictionary = records;
    context->mDictionaryCount = uint32_t(count);
    context->mAtlases = atlases;
    return true;
}

// The geometry and dictionary loaders copy what they keep, so their buffers are freed straight
// away. The two images stay in memory, and the context records the unpacked buffers it has to
// free. Missing members are tolerated here; an absent .zin makes the attach pass fail the load.
void ZinReadArchiveMembers(ZinMovieContext* context, const char* base, uint8_t* images[2], uint32_t sizes[2]) {
    const std::string name = base;
    uint32_t size = 0;
    uint8_t* owned = nullptr;
    const uint8_t* member = ReadMember(context->mArchive, (name + ".geo").c_str(), &size, &owned);
    if (member) ZinLoadGeometry(context, member, size);
    ZinHostFreeBuffer(owned);
    member = ReadMember(context->mArchive, "texdic.bin", &size, &owned);
    if (member) ZinLoadTextureDictionary(context, member, size);
    ZinHostFreeBuffer(owned);
    const char* suffixes[2] = {".zin", ".const"};
    for (int i = 0; i < 2; ++i) {
        member = ReadMember(context->mArchive, (name + suffixes[i]).c_str(), &size, &owned);
        images[i] = const_cast<uint8_t*>(member);
        sizes[i] = size;
        context->mOwnedImages[i] = owned;
        // An image used in place ties the archive's buffer to the context; ZinHostReleaseArchive
        // checks this flag before freeing it.
        if (member && !owned) context->mImagesInArchive = 1;
    }
}

// The result is 0 in every case, because the outcome reaches the handle in the next attach pass,
// whether the load was queued or refused. The archive is read during this call; only the handover
// waits.
int ZinHostLoadMovie(const char* name, ZinMovieHandle* handle) {
    if (!handle) return 0;
    {
        ZinLockGuard lock;
        // This reference belongs to the request, or to gRefused, and keeps the handle alive until
        // the attach pass or ZinDropPendingLoads deals with it.
        handle->AddRef();
    }
    // Names choose a file under the bundle's movie folder only: relative, plain components.
    const bool safe = name && ZinIsHostSafeName(name);
    ZinMovieContext* context = nullptr;
    ZinLoadParams* request = nullptr;
    // Checking the queue's limit here means the append at the end of the function always has a
    // free place.
    if (safe && gPendingCount < kZinPendingLoads) {
        context = ZinClaimMovieContext();
        if (context) {
            request = static_cast<ZinLoadParams*>(Allocator()->Alloc(sizeof(ZinLoadParams), kLoadParamsName, 0, 4, 0));
        }
    }
    if (!request) {
        if (context) context->mInUse = 0;
        gRefused.push_back(handle);
        return 0;
    }
    std::memset(static_cast<void*>(request), 0, sizeof(*request));
    std::snprintf(request->mName, sizeof(request->mName), "%s", name);
    request->mContext = context;
    request->mGeneration = context->mGeneration;
    request->mHandle = handle;

    const char* slash = std::strrchr(name, '/');
    // For "menu/intro" the archive is flash/menu/intro.big, while its members use the last
    // component: intro.geo, intro.zin and intro.const.
    const std::string base = slash ? slash + 1 : name;
    QZ::IO::PathString folder;
    QZ::IO::GetResourcePath(folder);
    const std::string path = std::string(folder.c_str()) + "MainBundle/flash/" + name + ".big";
    std::snprintf(context->mArchiveName, sizeof(context->mArchiveName), "%s.big", name);
    QZ::IO::FileRead read = QZ::IO::FileRead::kFailed;
    context->mArchive = ReadArchive(path, &read);

    if (context->mArchive) ZinReadArchiveMembers(context, base.c_str(), request->mImages, request->mImageSizes);
    // A missing file isn't reported, other read failures are. Either way the request is queued
    // without images, so that the attach pass fails it.
    if (!context->mArchive && read != QZ::IO::FileRead::kMissing) {
        ReportUnusableMovie(context->mArchiveName, QZ::IO::FileReadText(read));
    } else if (context->mArchive && !request->mImages[0]) {
        const std::string reason = "no readable movie image " + base + ".zin in the archive";
        ReportUnusableMovie(context->mArchiveName, reason.c_str());
    }
    gPending[gPendingCount++] = request;
    return 0;
}

uint8_t* ZinHostReadFile(const char* path) { return path ? ReadArchive(path) : nullptr; }

// Gives the bytes and size as stored, without the unpacking that ReadMember does. The pointer lies
// inside the archive, so it lasts only while that buffer does.
const uint8_t* ZinHostArchiveMember(ZinMovieContext* context, const char* name, uint32_t* size) {
    *size = 0;
    if (!Live(context) || !context->mArchive) return nullptr;
    const uint32_t archiveSize = ZinHostBufferSize(context->mArchive);
    uint32_t offset = 0, memberSize = 0;
    if (!BigFile::LookupEntry(context->mArchive, archiveSize, name, 0, &offset, &memberSize)) return nullptr;
    if (offset == 0 || !Fits(offset, memberSize, archiveSize)) return nullptr;
    *size = memberSize;
    return context->mArchive + offset;
}

void ZinHostReleaseArchive(ZinMovieContext* context) {
    if (!Live(context) || !context->mArchive) return;
    // Images used in place live in the archive's buffer: it then goes with the context. Either way
    // no member is read from it any more.
    if (context->mImagesInArchive) {
        context->mHeldArchive = context->mArchive;
    } else {
        ZinHostFreeBuffer(context->mArchive);
    }
    context->mArchive = nullptr;
}

void ZinHostReleaseMovieContext(ZinMovieContext* context) {
    if (!Live(context)) return;
    // From here on Live refuses the context, so pending requests and repeated releases see it as
    // gone.
    context->mInUse = 0;
    ZinHostFreeBuffer(context->mArchive);
    ZinHostFreeBuffer(context->mHeldArchive);
    context->mArchive = context->mHeldArchive = nullptr;
    for (uint8_t*& image : context->mOwnedImages) {
        ZinHostFreeBuffer(image);
        image = nullptr;
    }
    if (context->mGeometry) ZinHostDeferDelete(context->mGeometry, DeleteGeometry);
    if (context->mDictionary) ZinHostDeferDelete(context->mDictionary, DeleteDictionary);
    if (context->mAtlases) ZinHostDeferDelete(context->mAtlases, DeleteAtlases);
    context->mGeometry = nullptr;
    context->mDictionary = nullptr;
    context->mAtlases = nullptr;
    context->mDictionaryCount = 0;
    context->mTextureCount = 0;
    // Slots may point at shapes of the geometry just given up, so they are emptied with it.
    std::memset(context->mSlots, 0, sizeof(context->mSlots));
}

void ZinHostReleaseMovie(ZinMovieContext* context, void*, void*) {
    // The images are the context's own unpacked buffers or lie in its archive: both go with it.
    ZinHostReleaseMovieContext(context);
}

// Finds the dictionary record by name, so id 7 means "7.tga"; the first of duplicate names wins.
// Textures on the same atlas share one GL texture, uploaded when first needed. A record is
// returned even if the atlas can't be loaded; its GL name and sizes are then 0.
ZinTextureRecord* ZinHostLoadTexture(ZinMovieContext* context, int textureId) {
    if (!Live(context) || !context->mDictionary) return nullptr;
    char name[16];
    std::snprintf(name, sizeof(name), "%d.tga", textureId);
    const ZinTextureDictRecord* found = nullptr;
    for (uint32_t i = 0; i < context->mDictionaryCount && !found; ++i) {
        if (std::strcmp(context->mDictionary[i].mName, name) == 0) found = &context->mDictionary[i];
    }
    if (!found) return nullptr;
    auto* texture = static_cast<ZinTextureRecord*>(Allocator()->Alloc(sizeof(ZinTextureRecord), kTextureName, 0, 8, 0));
    if (!texture) return nullptr;
    *texture = ZinTextureRecord{0, 0, 0, 0, found, nullptr};
    if (found->mAtlas >= context->mTextureCount) return texture;
    ZinAtlasEntry* atlas = &context->mAtlases[found->mAtlas];
    texture->mAtlas = atlas;
    if (!atlas->mLoaded) LoadAtlas(context, atlas, found->mAtlas);
    if (atlas->mLoaded) {
        texture->mGlName = atlas->mGlName;
        texture->mAtlasWidth = atlas->mWidth;
        texture->mAtlasHeight = atlas->mHeight;
        texture->mBitsPerPixel = atlas->mBitsPerPixel;
    }
    return texture;
}

void ZinHostReleaseTexture(ZinTextureRecord* texture) {
    if (!texture) return;
    if (ZinAtlasEntry* atlas = texture->mAtlas; atlas && atlas->mLoaded) {
        // Every texture of the atlas loses it; the next LoadTexture uploads it again.
        if (gZinHostGraphics) gZinHostGraphics->glDeleteTextures(1, &atlas->mGlName);
        atlas->mLoaded = 0;
        atlas->mGlName = 0;
    }
    Allocator()->Free(texture, sizeof(ZinTextureRecord));
}

// Puts the texture in a slot, then gives it to the bitmap parts whose slot holds it, with their
// matrix scaled to its atlas. A null texture empties the slot but leaves the parts unchanged.
void ZinHostBindTexture(ZinMovieContext* context, int slot, ZinTextureRecord* texture) {
    if (!Live(context) || slot < 0 || slot >= kZinContextSlots) return;
    context->mSlots[slot] = {2, texture};
    if (!texture || !context->mGeometry) return;
    for (ZinGeoPart& part : context->mGeometry->mParts) {
        if (part.mKind != kZinGeoBitmap && part.mKind != kZinGeoBitmapAlt) continue;
        // The slot number comes straight from the geometry member and isn't checked on loading, so
        // it is bounded here before indexing.
        if (part.mBitmapSlot >= uint32_t(kZinContextSlots)) continue;
        const ZinSlot& bitmap = context->mSlots[part.mBitmapSlot];
        if (bitmap.mKind != 2 || bitmap.mPointer != texture) continue;
        part.mTexture = texture;
        ScaleToAtlas(part, texture);
    }
}

// The pointer may lead to a shape or a texture record; the slot's kind isn't passed on, so the
// caller has to know which to expect.
void* ZinHostGetSlot(ZinMovieContext* context, int slot, const void*) {
    if (!Live(context) || slot < 0 || slot >= kZinContextSlots) return nullptr;
    return context->mSlots[slot].mPointer;
}

// Geometry is released with its context, so this slot has nothing to do.
void ZinHostReleaseGeometry(void*) {}

void ZinAttachPendingMovies() {
    // Requests made while this pass runs (a script's load) wait for the next pass.
    ZinLoadParams* pending[kZinPendingLoads];
    const int32_t count = gPendingCount;
    std::memcpy(pending, gPending, sizeof(ZinLoadParams*) * size_t(count));
    gPendingCount = 0;
    std::vector<ZinMovieHandle*> refused;
    refused.swap(gRefused);

    for (int32_t i = 0; i < count; ++i) {
        ZinLoadParams* request = pending[i];
        ZinMovieHandle* handle = request->mHandle;
        ZinMovieContext* context = request->mContext;
        // The context may have been released since the request was made, and perhaps claimed by
        // another load; only a matching generation shows that the images are still this request's.
        const bool ours = Live(context) && context->mGeneration == request->mGeneration;
        ZinMovieHandle* reference = handle;
        {
            ZinLockGuard lock;
            // The runtime calls below get a reference of their own, while the request's keeps the
            // handle readable when the result is checked.
            handle->AddRef();
        }
        if (ours && context->mArchive && request->mImages[0]) {
            const std::string archiveName = context->mArchiveName;  // the context may go with a refusal
            bool waiting = false;
            {
                ZinLockGuard lock;
                // Read before the attach, which may change the state: a refused image is reported
                // only if the handle was still waiting, in state 1 or 2.
                waiting = handle->mState == 1 || handle->mState == 2;
            }
            ZinAttachMovieData(&reference, request->mImages[0], request->mImageSizes[0], request->mImages[1],
                               request->mImageSizes[1], reinterpret_cast<uintptr_t>(context));
            // Success is read from the handle itself: it must hold this image, a movie and this
            // context.
            const bool attached = handle->mRecordImage == request->mImages[0] && handle->mMovie &&
                                  handle->mUserData == reinterpret_cast<uintptr_t>(context);
            if (waiting && !attached) ReportUnusableMovie(archiveName.c_str(), "movie image refused as damaged");
            // Images the runtime did not take (a handle no longer waiting) go back with the context;
            // rejected ones already went back through the runtime's release.
            if (!attached && Live(context) && context->mGeneration == request->mGeneration) {
                ZinHostReleaseMovieContext(context);
            }
        } else {
            if (ours) ZinHostReleaseMovieContext(context);
            ZinFailMovieLoad(&reference);
        }
        ReleaseHandle(handle);
        Allocator()->Free(request, sizeof(ZinLoadParams));
    }
    for (ZinMovieHandle* handle : refused) {
        ZinMovieHandle* reference = handle;
        ZinFailMovieLoad(&reference);
    }
}

// Abandons the queue without attaching or failing anything: contexts still belonging to their
// requests are released, and the references taken at loading are dropped.
void ZinDropPendingLoads() {
    for (int32_t i = 0; i < gPendingCount; ++i) {
        ZinLoadParams* request = gPending[i];
        if (Live(request->mContext) && request->mContext->mGeneration == request->mGeneration) {
            ZinHostReleaseMovieContext(request->mContext);
        }
        ReleaseHandle(request->mHandle);
        Allocator()->Free(request, sizeof(ZinLoadParams));
    }
    gPendingCount = 0;
    for (ZinMovieHandle* handle : gRefused) ReleaseHandle(handle);
    gRefused.clear();
}

// Free contexts are passed over by the Live check. Requests still queued find their context gone
// and are failed in the next attach pass.
void ZinReleaseAllMovieContexts() {
    for (ZinMovieContext& c : gContexts) ZinHostReleaseMovieContext(&c);
}
