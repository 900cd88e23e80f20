/*
 * Draws bitmaps whose picture is named at run time, keeping the decoded pictures as GL textures by
 * file name. The draw callback reads an id, an image name and a version from the instance name,
 * looks the picture up, and on a miss requests the file from a download cache, decodes it and
 * stores the texture. When there is no picture to show, a placeholder chosen by asset type takes
 * its place. The number of entries and the texture bytes are both bounded by removing the entry
 * used longest ago. Init supplies the graphics interface and has to come before pictures are
 * loaded.
 */
#include "zin/host/ZinImageCache.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/io/FileStream.h"
#include "graphics/IOpenGLES11.h"
#include "graphics/TextureImage.h"
#include "net/game/DownloadCache.h"
#include "zin/host/QZMZinManager.h"
#include "zin/host/ZinHostDraw.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/host/ZinTga.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace {

// 16 MiB, checked by ReadWhole before any memory is taken.
constexpr int32_t kMaxPictureBytes = 16 << 20;

double SteadyNanoseconds() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

ZinImageCacheClock gClock = SteadyNanoseconds;

uint64_t Now() { return uint64_t(gClock()); }

// The value after the first '=' following the key, up to the next '&' or the end.
bool Value(const std::string& text, const char* key, std::string* out) {
    // The key is found anywhere in the text, and `out` is left alone on failure. In
    // "_id=12&_ver=3" the key "_id=" gives "12".
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const size_t equals = text.find('=', at);
    if (equals == std::string::npos) return false;
    const size_t end = text.find('&', equals + 1);
    *out = text.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    return true;
}

// 32-bit R, G, B, A texels of a decoded TGA (grey as grey RGB, grey-alpha as grey RGB with alpha).
std::vector<uint8_t> RgbaOf(const ZinTgaImage& image) {
    const size_t count = size_t(image.mWidth) * image.mHeight;
    const uint32_t bytes = image.mBitsPerPixel / 8;
    std::vector<uint8_t> out(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.mPixels[i * bytes];
        uint8_t* o = &out[i * 4];
        switch (bytes) {
        case 1: o[0] = o[1] = o[2] = p[0], o[3] = 255; break;
        case 2: o[0] = o[1] = o[2] = p[0], o[3] = p[1]; break;
        case 3: o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255; break;
        default: std::memcpy(o, p, 4); break;
        }
    }
    return out;
}

// B, G, R, A words in memory to R, G, B, A bytes.
std::vector<uint8_t> RgbaOf(const uint32_t* pixels, size_t count) {
    std::vector<uint8_t> out(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // Works on the word's value, not its bytes: 0x80112233 becomes 11 22 33 80.
        out[i * 4] = uint8_t(p >> 16);
        out[i * 4 + 1] = uint8_t(p >> 8);
        out[i * 4 + 2] = uint8_t(p);
        out[i * 4 + 3] = uint8_t(p >> 24);
    }
    return out;
}

bool ReadWhole(QZ::IO::FileStream& file, std::vector<uint8_t>* bytes) {
    const int32_t size = file.GetSize();
    if (size <= 0 || size > kMaxPictureBytes) return false;
    bytes->resize(size_t(size));
    // A short read counts as a failure, so a partly read file is not decoded.
    return file.Read(bytes->data(), uint32_t(size)) == size;
}

}  // namespace

// Null brings the steady clock back. The clock orders entries for removal, so its values should
// not run backwards.
void ZinSetImageCacheClock(ZinImageCacheClock clock) { gClock = clock ? clock : SteadyNanoseconds; }

ZinImageCache& ZinImageCache::Get() {
    static ZinImageCache cache;
    return cache;
}

void ZinImageCache::Init() { mGraphics = QZMZinManager::GetInstance()->GetGraphics(); }

void ZinImageCache::Install() { gZinHostCallbacks.DrawBitmap = DrawBitmap; }

bool ZinImageCache::IsSafeImageName(const std::string& name) {
    // The name becomes part of a file path, so separators and a leading dot are refused: "p0.png"
    // passes, "a/b.png" and ".." do not. An empty name fails too, which sends DrawCached to the
    // placeholder.
    if (name.empty() || name.size() > kMaxValue || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

const char* ZinImageCache::Placeholder(int32_t type) {
    switch (type) {
    case 1: return "cf0.png";
    case 4:
    case 18: return "p0.png";
    case 5: return "tl0.png";
    // Empty means that this type has no placeholder, and DrawCached then draws nothing.
    default: return "";
    }
}

ZinImageCache::Parameters ZinImageCache::ParseInstanceName(const char* instanceName) {
    Parameters p;
    const std::string text = instanceName ? instanceName : "";
    std::string value;
    // Text that is not a number gives id 0; a missing key leaves the default id.
    if (Value(text, "_id=", &value)) p.mId = int32_t(std::strtol(value.substr(0, kMaxValue).c_str(), nullptr, 10));
    // A longer name is not a cache name: kept whole so that it is refused, not read as another file.
    if (Value(text, "_imgName=", &value)) p.mImageName = value;
    if (Value(text, "_ver=", &value)) p.mVersion = value.substr(0, kMaxValue);
    return p;
}

void ZinImageCache::DrawBitmap(float, float, const char* bitmapName, const char*, void* bitmapCharacter,
                               const char* instanceName, ZinRenderCommand* command) {
    const int32_t type = AssetCache::GetAssetTypeForFile(bitmapName);
    Parameters p;
    if (instanceName && *instanceName) {
        p = ParseInstanceName(instanceName);
        // An instance name that yields neither an image name nor a positive id draws nothing, not
        // even a placeholder. Without any instance name the default parameters are passed on.
        if (p.mImageName.empty() && p.mId < 1) return;
    }
    Get().DrawCached(p.mId, static_cast<const ZinGeoShape*>(bitmapCharacter), command, type, p.mImageName, p.mVersion);
}

void ZinImageCache::DrawCached(int32_t id, const ZinGeoShape* shape, ZinRenderCommand* command, int32_t type,
                               const std::string& name, const std::string& version) {
    if (type == 0) return;
    ZinImageCacheEntry* entry = nullptr;
    if (IsSafeImageName(name)) {
        entry = Find(name);
        // A failed load stores nothing, so each later draw tries again and shows the placeholder
        // until one succeeds.
        if (!entry) entry = Load(id, name, type, version);
    }
    if (!entry) {
        const std::string placeholder = Placeholder(type);
        if (placeholder.empty()) return;
        entry = Find(placeholder);
        if (!entry) entry = Load(id, placeholder, type, version);
        if (!entry) return;
    }
    // Passes the part of the texture that the picture covers: 100 pixels in a 128 pixel texture
    // give 0.78125. For a TGA both sizes are equal and the ratio is 1.
    ZinHostDrawBitmapTexture(float(entry->mImageWidth) / float(entry->mTextureWidth),
                             float(entry->mImageHeight) / float(entry->mTextureHeight), shape, uint32_t(entry->mGlName),
                             command);
}

ZinImageCacheEntry* ZinImageCache::Find(const std::string& name) {
    auto it = mEntries.find(name);
    if (it == mEntries.end()) return nullptr;
    // Each hit renews the time that Insert compares. The returned pointer is owned by the map and
    // holds only until the entry is removed or replaced.
    it->second->mLastUse = Now();
    return it->second.get();
}

ZinImageCacheEntry* ZinImageCache::Load(int32_t id, const std::string& name, int32_t type, const std::string& version) {
    if (!IsSafeImageName(name)) return nullptr;
    std::string path;
    if (type == AvatarCache::kAvatarType) {
        AvatarCache* cache = AvatarCache::Instance();
        // The request must succeed before the path is used; otherwise the load ends here with
        // null.
        if (!cache->Request(name.c_str(), version.c_str(), type, true, nullptr)) return nullptr;
        path = cache->BuildPath(AvatarCache::GetFolder(type), name.c_str());
    } else {
        const char* folder = AssetCache::GetFolder(type);
        AssetCache* cache = AssetCache::Instance();
        if (!folder || !cache->Request(name.c_str(), version.c_str(), type, true, nullptr, 0)) return nullptr;
        path = cache->BuildPath(folder, name.c_str());
    }
    std::unique_ptr<ZinImageCacheEntry> entry = CreateEntry(path, id, type, name);
    if (!entry) return nullptr;
    // Taken before the move. The entry itself stays where it is when ownership passes to the map,
    // so the pointer remains valid.
    ZinImageCacheEntry* raw = entry.get();
    Insert(std::move(entry));
    return raw;
}

std::unique_ptr<ZinImageCacheEntry> ZinImageCache::CreateEntry(const std::string& path, int32_t id, int32_t type,
                                                                const std::string& name) {
    QZ::IO::FileStream file(path.c_str());
    if (!file.Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting) || file.GetSize() <= 0) return nullptr;
    auto entry = std::make_unique<ZinImageCacheEntry>();
    entry->mId = id;
    entry->mName = name;
    entry->mAssetType = type;
    std::vector<uint8_t> texels;
    // The id picks the decoder: 1 and above is TGA, 0 is JPEG and below 0 is PNG.
    if (id >= 1) {
        std::vector<uint8_t> bytes;
        ZinTgaImage image;
        if (!ReadWhole(file, &bytes) || !ZinDecodeTga(bytes.data(), bytes.size(), &image)) return nullptr;
        entry->mTextureWidth = entry->mImageWidth = image.mWidth;
        entry->mTextureHeight = entry->mImageHeight = image.mHeight;
        texels = RgbaOf(image);
    } else {
        QZ::Graphics::TextureImage image;
        // Id 0 is a JPEG: decoded from the file just opened.
        const bool ok = id < 0 ? QZ::Graphics::LoadPngImageFromStream(&file, &image)
                               : QZ::Graphics::LoadJpegImage(path.c_str(), &image) == 1;
        // A picture that does not decode is not cached: it is tried again at its next draw.
        if (!ok || !image.mPixels || image.mPow2Width <= 0 || image.mPow2Height <= 0) return nullptr;
        // The texture has the padded power-of-two size and the image size is kept beside it, for
        // the ratio in DrawCached.
        entry->mTextureWidth = uint32_t(image.mPow2Width);
        entry->mTextureHeight = uint32_t(image.mPow2Height);
        entry->mImageWidth = uint32_t(image.mWidth);
        entry->mImageHeight = uint32_t(image.mHeight);
        texels = RgbaOf(image.mPixels, size_t(image.mPow2Width) * size_t(image.mPow2Height));
        // The texels are a copy, so the decoder's pixels can go now.
        delete[] image.mPixels;
        image.mPixels = nullptr;
    }
    file.Close();
    // Counted at 4 bytes a texel, so 256 by 128 adds 131072. This happens before Insert, whose
    // limit check therefore includes the new picture, and Delete must subtract by the same
    // formula.
    mTextureBytes += int64_t(entry->mTextureWidth) * entry->mTextureHeight * 4;
    if (QZ::Graphics::IOpenGLES11* gl = mGraphics) {
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(entry->mTextureWidth), GLsizei(entry->mTextureHeight), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        entry->mGlName = texture;
    }
    return entry;
}

void ZinImageCache::Delete(ZinImageCacheEntry* entry) {
    // A negative name is taken as no texture. The caller still has to remove the entry from the
    // map.
    if (entry->mGlName >= 0 && mGraphics) {
        const GLuint name = GLuint(entry->mGlName);
        mGraphics->glDeleteTextures(1, &name);
    }
    mTextureBytes -= int64_t(entry->mTextureWidth) * entry->mTextureHeight * 4;
}

void ZinImageCache::Insert(std::unique_ptr<ZinImageCacheEntry> entry) {
    // At most one entry goes for each insertion. The new one is not in the map yet, so it can't be
    // the one chosen.
    if (int32_t(mEntries.size()) > kMaxEntries - 1 || mTextureBytes > kMaxTextureBytes) {
        auto oldest = mEntries.end();
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
            if (oldest == mEntries.end() || it->second->mLastUse < oldest->second->mLastUse) oldest = it;
        }
        if (oldest != mEntries.end()) {
            Delete(oldest->second.get());
            mEntries.erase(oldest);
        }
    }
    entry->mLastUse = Now();
    auto& slot = mEntries[entry->mName];
    // An entry already under this name must give back its texture and bytes before it is replaced,
    // as destroying the entry alone would not do so.
    if (slot) Delete(slot.get());
    slot = std::move(entry);
}

void ZinImageCache::Clear() {
    // The textures are deleted through mGraphics, so this has to run while that interface is still
    // usable.
    for (auto& [name, entry] : mEntries) Delete(entry.get());
    mEntries.clear();
    mTextureBytes = 0;
}
