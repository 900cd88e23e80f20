#pragma once
// Pictures the game downloads at run time (portraits, logos, flags, avatars) drawn in place of a
// movie's substitute bitmaps: the bitmap's file name gives the asset type, its instance name the
// picture ("_id=", "_imgName=", "_ver="). Pictures come from the download caches, are decoded (TGA
// for ids from 1, PNG below 0, JPEG for 0), kept as GL textures in a least-recently-used cache of
// at most 100 pictures and about 4 MB, and drawn through the host's bitmap drawing. A picture not
// cached yet shows its type's placeholder meanwhile. Game thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace QZ::Graphics {
class IOpenGLES11;
}
struct ZinRenderCommand;
struct ZinGeoShape;

struct ZinImageCacheEntry {
    int64_t mGlName = -1;
    uint32_t mTextureWidth = 0;
    uint32_t mTextureHeight = 0;
    uint32_t mImageWidth = 0;
    uint32_t mImageHeight = 0;
    int32_t mAssetType = 0;
    int32_t mId = 0;
    std::string mName;
    uint64_t mLastUse = 0;
};

// The clock of last uses, in nanoseconds; a monotonic clock unless replaced (the game's service
// bridge, tests).
using ZinImageCacheClock = double (*)();
void ZinSetImageCacheClock(ZinImageCacheClock clock);

class ZinImageCache {
public:
    static constexpr int32_t kMaxEntries = 100;
    static constexpr int64_t kMaxTextureBytes = 0x400000;
    static constexpr size_t kMaxValue = 31;

    static ZinImageCache& Get();

    // Takes the graphics interface from the UI manager.
    void Init();
    // Puts DrawBitmap in host slot 36 (after the manager's Init, before the first movie loads).
    static void Install();
    // Host slot 36 as the game installs it.
    static void DrawBitmap(float u, float v, const char* bitmapName, const char* clipPath, void* bitmapCharacter,
                           const char* instanceName, ZinRenderCommand* command);
    // Deletes every entry with its texture.
    void Clear();

    ZinImageCacheEntry* Find(const std::string& name);
    ZinImageCacheEntry* Load(int32_t id, const std::string& name, int32_t type, const std::string& version);
    void DrawCached(int32_t id, const ZinGeoShape* shape, ZinRenderCommand* command, int32_t type,
                    const std::string& name, const std::string& version);

    int32_t GetEntryCount() const { return int32_t(mEntries.size()); }
    int64_t GetTextureBytes() const { return mTextureBytes; }

    // The three parameters of an instance name (values cut at 31 characters).
    struct Parameters {
        int32_t mId = -1;
        std::string mImageName;
        std::string mVersion;
    };
    static Parameters ParseInstanceName(const char* instanceName);
    // [A-Za-z0-9._-]{1,31} without a leading '.': the only names looked up in a cache folder.
    static bool IsSafeImageName(const std::string& name);
    // The placeholder of an asset type: "cf0.png", "p0.png", "tl0.png" or none.
    static const char* Placeholder(int32_t type);

private:
    std::unique_ptr<ZinImageCacheEntry> CreateEntry(const std::string& path, int32_t id, int32_t type,
                                                    const std::string& name);
    void Insert(std::unique_ptr<ZinImageCacheEntry> entry);
    void Delete(ZinImageCacheEntry* entry);

    std::unordered_map<std::string, std::unique_ptr<ZinImageCacheEntry>> mEntries;
    int64_t mTextureBytes = 0;
    QZ::Graphics::IOpenGLES11* mGraphics = nullptr;
};
