#pragma once
// Movie archives and their contexts. A movie ships as "MainBundle/flash/<name>.big" holding its
// record and constant images (<base>.zin, <base>.const), its pre-triangulated geometry (<base>.geo),
// the texture dictionary "texdic.bin" and the atlases "image<N>.tga". Loading claims one of 128
// contexts, reads the archive and its members and queues the request; the manager attaches the
// images at the start of the next frame. Atlases are decoded and uploaded when the runtime first
// asks for a texture that lives in them, once per context.
//
// The geometry is read into side tables of the context (the member is never written): every part
// with its vertices, colour, texture matrix and bound texture, found by the shape's slot.

#include <cstddef>
#include <cstdint>

struct ZinMovieHandle;

inline constexpr int32_t kZinMovieContexts = 128;
inline constexpr int32_t kZinPendingLoads = 256;
inline constexpr int32_t kZinContextSlots = 1024;
// Archives and unpacked members above this are refused.
inline constexpr uint32_t kZinMaxArchiveBytes = 64u << 20;

struct ZinAtlasEntry {
    uint32_t mGlName;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mBitsPerPixel;
    uint32_t mLoaded;
};

// One record of "texdic.bin": the texture "<id>.tga" at (x, y) of atlas N.
struct ZinTextureDictRecord {
    char mName[16];
    uint32_t mAtlas;
    int32_t mX;
    int32_t mY;
};

struct ZinTextureRecord {
    uint32_t mGlName;
    uint32_t mBitsPerPixel;
    uint32_t mAtlasWidth;
    uint32_t mAtlasHeight;
    const ZinTextureDictRecord* mDictionary;
    ZinAtlasEntry* mAtlas;  // null when the dictionary names an atlas the movie does not have
};

// Part kinds of the geometry.
inline constexpr uint32_t kZinGeoSolid = 1;
inline constexpr uint32_t kZinGeoBitmap = 4;
inline constexpr uint32_t kZinGeoBitmapAlt = 5;
inline constexpr uint32_t kZinGeoLines = 6;

struct ZinGeoPart {
    uint32_t mKind;
    uint32_t mCount;          // triangles
    const float* mVertices;   // mCount x 6 floats: three (x, y) in movie units
    uint32_t mColour;         // 0xAARRGGBB
    float mFileMatrix[16];    // movie units to texels, in GL's load order (bitmap kinds)
    float mMatrix[16];        // to the atlas' normalised coordinates once a texture is bound
    uint32_t mBitmapSlot;
    ZinTextureRecord* mTexture;  // set by BindTexture
};

struct ZinGeoShape {
    uint32_t mCharacter;
    uint32_t mPartCount;
    ZinGeoPart* mParts;
};

struct ZinGeometry;

struct ZinSlot {
    uint32_t mKind;  // 0 empty, 1 geometry (ZinGeoShape), 2 texture (ZinTextureRecord)
    void* mPointer;
};

struct ZinMovieContext {
    uint32_t mInUse;
    uint32_t mGeneration;  // counts claims, so a stale request is told from the context's new owner
    uint8_t* mArchive;     // host buffer; null when absent or released
    uint8_t* mHeldArchive; // the buffer kept after release while an image is used in place in it
    char mArchiveName[256];
    ZinGeometry* mGeometry;
    ZinSlot mSlots[kZinContextSlots];
    uint32_t mTextureCount;
    uint32_t mDictionaryCount;
    ZinTextureDictRecord* mDictionary;
    ZinAtlasEntry* mAtlases;  // mTextureCount entries
    uint8_t* mOwnedImages[2]; // .zin and .const unpacked into buffers of their own
    uint32_t mImagesInArchive;  // an image is used in place in the archive's buffer
};

// The context table (for tests and the drawing).
ZinMovieContext* ZinGetMovieContext(int32_t index);
int32_t ZinMovieContextsInUse();
int32_t ZinPendingLoadCount();

// The first free context, zeroed and in use; null when all 128 are taken.
ZinMovieContext* ZinClaimMovieContext();
// With the context's archive (a host buffer) in place: the geometry, the dictionary and the two
// images (null when absent; unpacked ones belong to the context).
void ZinReadArchiveMembers(ZinMovieContext* context, const char* base, uint8_t* images[2], uint32_t sizes[2]);
// Reads a geometry member into the context's side tables; false (nothing registered) for a member
// without the magic or with any record outside the member.
bool ZinLoadGeometry(ZinMovieContext* context, const uint8_t* member, size_t size);
// Reads a "texdic.bin" member: the atlas count and the records; false for an empty member.
bool ZinLoadTextureDictionary(ZinMovieContext* context, const uint8_t* member, size_t size);

// The whole regular file as a host buffer (its size from ZinHostBufferSize); null when it is
// missing, not a regular file, above kZinMaxArchiveBytes or cut short.
uint8_t* ZinHostReadFile(const char* path);
// The member of the context's archive as stored (not unpacked), with its size; null when the
// context is not in use, has no archive or lacks the member.
const uint8_t* ZinHostArchiveMember(ZinMovieContext* context, const char* name, uint32_t* size);

// Host callbacks (slots 9-12, 28-32).
int ZinHostLoadMovie(const char* name, ZinMovieHandle* handle);
void ZinHostReleaseArchive(ZinMovieContext* context);
void ZinHostReleaseMovieContext(ZinMovieContext* context);
void ZinHostReleaseMovie(ZinMovieContext* context, void* zinImage, void* constImage);
ZinTextureRecord* ZinHostLoadTexture(ZinMovieContext* context, int textureId);
void ZinHostReleaseTexture(ZinTextureRecord* texture);
void ZinHostBindTexture(ZinMovieContext* context, int slot, ZinTextureRecord* texture);
void* ZinHostGetSlot(ZinMovieContext* context, int slot, const void* character);
void ZinHostReleaseGeometry(void* geometry);

// Hands every queued request's images to the runtime (or fails its handle) and empties the queue.
void ZinAttachPendingMovies();
// Drops every queued request with its context and handle reference (before the runtime shuts down).
void ZinDropPendingLoads();
// Frees every context still in use (after the runtime has shut down).
void ZinReleaseAllMovieContexts();
