#pragma once
// The game's download caches: images fetched once per version from a server and kept under the
// data folder's "cache/" folder, one folder per asset type, with an index file ("cache.json",
// "avatars.json") of what is held. AssetCache keeps the game's images, AvatarCache the avatars of
// the player's friends. Each is a process-wide instance and the HTTP manager's listener for its
// downloads.
//
// Index file: {"files":[{"n":name,"v":version,"t":0},...]} in compact JSON; "name" and "version"
// are read as well. Files and indexes are written to a hidden temporary file beside their place
// and renamed over it, so a failed write leaves the previous file (or none) and never a truncated
// one. Names must be plain file names (see IsSafeName); others are never requested nor loaded.
//
// Main thread only. Each cache's lock is recursive and held for the whole of Request and of a
// completion, whose callback (the download tracker) may request again; it is taken before the
// download tracker's.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/io/PathString.h"
#include "core/runtime/Mutex.h"
#include "net/game/HttpRequest.h"

// One cached or requested file.
struct AssetRequest {
    static constexpr size_t kNameSize = 32;     // 31 characters and the terminator
    static constexpr size_t kVersionSize = 16;  // 15 characters and the terminator

    void Clear();
    // Copy a text (null gives an empty one); false, leaving the field empty, when it does not fit.
    bool SetName(const char* name);
    bool SetVersion(const char* version);
    const char* GetName() const { return mName; }
    const char* GetVersion() const { return mVersion; }

    int64_t mTime = 0;  // written as "t"; always 0
    int32_t mType = 0;
    char mName[kNameSize] = {};
    char mVersion[kVersionSize] = {};
};

// What both caches share: the index, the maps and the completion of a download.
class DownloadCache : public IHttpRequestListener {
public:
    static constexpr int32_t kFirstRequestId = 1000001;
    static constexpr int32_t kAttempts = 2;
    // Index files above this size are not read.
    static constexpr int32_t kMaxIndexBytes = 16 << 20;
    // Pictures above this many bytes fail like a dropped connection and are not stored; the
    // setting "downloadmaxanswerbytes" replaces it.
    static constexpr int32_t kDefaultMaxAnswerBytes = 8 << 20;
    static constexpr const char* kMaxAnswerSetting = "downloadmaxanswerbytes";
    // The server base, terminator included; a longer one is cut.
    static constexpr size_t kServerSize = 256;

    void SetServer(const char* base) override;
    // Requests point at this text, so a new base is written in place and never frees it.
    const char* GetServer() override { return mServer; }
    const HttpHeaderList* GetHeaders() override { return nullptr; }
    // Takes the download out of the maps, calls its callback, and on a 200 answer with free space
    // stores the file and writes the index; deletes the request.
    void OnRequestDone(HttpRequest* request) override;

    // The data folder + "cache/" + folder (none for null) + name, in the cache's own path string,
    // which the next call overwrites.
    const char* BuildPath(const char* folder, const char* name);
    // Keeps the index file's name and loads the index into the cached files.
    void SetIndexFile(const char* name);
    // Adds the index file's entries to the cached files; a missing, unreadable or malformed file
    // adds what could be read of it, at worst nothing.
    void LoadIndex();
    // Writes the cached files to the index file; false when it could not be written.
    bool WriteIndex();
    // Forgets cached files, pending names and downloads in flight (the latter complete later
    // without being stored).
    void ClearAll();
    // Forgets the pending names and downloads in flight (they complete later without being stored);
    // the cached files stay.
    void DropPending();

    // 1 to 31 letters, digits, '.', '_' or '-', not starting with '.'.
    static bool IsSafeName(const char* name);
    // Checks a URL path from a server answer and percent-encodes what may not stand in a request
    // line: it must start with '/', hold no control byte, backslash or "." or ".." segment, and
    // fit `capacity` bytes once encoded. Existing "%XX" escapes stay.
    static bool EncodeUrlPath(const char* path, char* out, size_t capacity);

    // The limit of later downloads (0 or less gives the default).
    void SetMaxAnswerBytes(int32_t bytes) { mMaxAnswerBytes = bytes > 0 ? bytes : kDefaultMaxAnswerBytes; }
    int32_t GetMaxAnswerBytes() const { return mMaxAnswerBytes; }
    // Reads "downloadmaxanswerbytes" (a positive decimal count); false, changing nothing, when it
    // is absent or malformed.
    bool LoadAnswerLimit(const QZMCore::Properties& settings);

    int32_t GetLastRequestId() const { return mLastRequestId; }
    size_t GetCachedCount() const { return mCached.size(); }
    size_t GetPendingCount() const { return mPending.size(); }
    // The cached record of a name, or null.
    const AssetRequest* FindCached(const char* name) const;

    DownloadCache(const DownloadCache&) = delete;
    DownloadCache& operator=(const DownloadCache&) = delete;

protected:
    // Makes "cache/" and the given type folders inside it (a null-terminated list).
    explicit DownloadCache(const char* const* folders);
    virtual ~DownloadCache();

    // The type's folder, or null when the cache keeps no files of the type.
    virtual const char* FolderOf(int32_t type) const = 0;

    // A download of the name is in flight.
    bool IsPending(const char* name) const { return mPending.count(name) != 0; }
    // Enters a download of `record` and starts it on `level` with `path`. Under the lock.
    void StartDownload(const AssetRequest& record, const char* path, int32_t level,
                       HttpRequest::CompletionCallback callback);

    QZ::Thread::Mutex mLock;

private:
    struct InFlight {
        std::unique_ptr<AssetRequest> mpRecord;  // the request's user data until it completes
        bool mbForgotten = false;                // ClearAll ran meanwhile: complete, store nothing
    };

    QZ::IO::PathString FolderPath(const char* folder) const;
    bool StoreFile(const AssetRequest& record, const HttpRequest& request);

    std::string mIndexFile;
    char mServer[kServerSize] = {};
    QZ::IO::PathString mDataFolder;  // ends in '/'
    QZ::IO::PathString mPath;        // BuildPath's result
    int32_t mLastRequestId = kFirstRequestId - 1;
    int32_t mMaxAnswerBytes = kDefaultMaxAnswerBytes;
    std::unordered_map<std::string, AssetRequest> mCached;
    std::unordered_map<std::string, std::string> mPending;  // name -> version in flight
    std::unordered_map<int32_t, InFlight> mInFlight;        // request id -> download

    friend class AssetCache;
    friend class AvatarCache;
};

class AssetCache final : public DownloadCache {
public:
    static constexpr int32_t kTypeCount = 20;  // types 1 to 19

    // Created on the first call, with its folders made.
    static AssetCache* Instance();
    // Writes the index once more and deletes the instance. Call it after HttpMgr::Reset, which
    // hands back the downloads still in flight.
    static void Destroy();

    // The type folder of asset types 1 to 17 and 19; null for 0, 18 (avatars) and others.
    static const char* GetFolder(int32_t type);
    // The asset type of a file name by its prefix; 0 when it has none.
    static int32_t GetAssetTypeForFile(const char* name);

    // 1 when a copy of at least `version` is cached. Otherwise 0, and with `issue` a download of
    // the name (unless one is in flight) on `level`; names that are not safe or whose type has no
    // folder download nothing.
    int32_t Request(const char* name, const char* version, int32_t type, bool issue,
                    HttpRequest::CompletionCallback callback, int32_t level);
    // Forgets everything and loads the index again.
    void ReloadIndex();
    // Forgets every cached file and writes the empty index; the files stay on disk.
    void ClearCacheIndex();

private:
    AssetCache();
    ~AssetCache() override = default;
    const char* FolderOf(int32_t type) const override { return GetFolder(type); }
};

class AvatarCache final : public DownloadCache {
public:
    static constexpr int32_t kAvatarType = 18;

    // Created on the first call, with its folders made; lives until the process ends.
    static AvatarCache* Instance();

    // "avatars/" for type 18, null otherwise.
    static const char* GetFolder(int32_t type) { return type == kAvatarType ? "avatars/" : nullptr; }

    // 1 when the avatar of the friend stored under `name` is cached at exactly `version`.
    // Otherwise 0, and with `issue` and type 18 a download of the friend's avatar URL. Nothing
    // before the friends are ready or for a friend without a valid avatar URL.
    int32_t Request(const char* name, const char* version, int32_t type, bool issue,
                    HttpRequest::CompletionCallback callback);

private:
    AvatarCache();
    ~AvatarCache() override = default;
    const char* FolderOf(int32_t type) const override { return GetFolder(type); }
};
