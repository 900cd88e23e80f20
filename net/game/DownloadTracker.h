#pragma once
// Counts a batch of downloads (assets through the asset cache, game-server URLs through the HTTP
// manager) so that the game can show a progress bar and learn when the batch is done. A failed
// asset download is retried once at the highest priority while the network is available.
//
// Main thread only. The tracker's lock is recursive and taken after the asset cache's: its asset
// callback runs inside the cache's completion and may request again from the cache.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/runtime/Mutex.h"
#include "net/game/HttpRequest.h"

class DownloadTracker {
public:
    static constexpr int32_t kStateNormal = 0;
    static constexpr int32_t kStateNetworkError = 1;  // a download failed for good
    static constexpr int32_t kStateGameError = 2;     // an asset name without asset type (or unsafe)
    static constexpr int32_t kRetryLevel = 2;

    // Created and reset on the first call.
    static DownloadTracker* Instance();
    static void Destroy();

    // No batch, nothing pending, no retries, state 0.
    void Reset();
    // Ends the batch for the game; pending downloads, percent and state stay.
    void ClearBatch();
    // False while there is no batch, else whether it has nothing (more) to download.
    bool IsBatchComplete() const { return mTotal >= 0 && mbComplete; }
    // The batch is complete, or a download is pending.
    bool IsActive() const { return mbComplete || !mPending.empty(); }
    // Counts the batch again from what is still pending.
    void RestartProgress() { mTotal = int32_t(mPending.size()); }
    int32_t GetState();
    // 0 to 100, never lower than a value returned before in the batch; 0 without a batch.
    int32_t GetProgressPercent();

    // Requests an asset of the given version through the asset cache and counts it unless a
    // current copy is cached. A name the cache would not fetch (no asset type, not a plain file
    // name) sets the game-error state and completes the batch.
    void RequestAsset(const char* name, int32_t version);
    void RequestAssetVersion(const char* name, const char* version);
    // Fetches a game-server path for the game's response dispatcher and counts it; the request
    // carries `userData` for the dispatcher.
    void RequestUrl(const char* path, int32_t type, int32_t attempts, bool needsSession, uintptr_t userData = 0);

    int32_t GetTotal() const { return mTotal; }
    size_t GetPendingCount() const { return mPending.size(); }

    // Completion callbacks of the tracked downloads.
    static int32_t OnAssetDone(HttpRequest* request);
    static int32_t OnUrlDone(HttpRequest* request);

    DownloadTracker(const DownloadTracker&) = delete;
    DownloadTracker& operator=(const DownloadTracker&) = delete;

private:
    DownloadTracker() { Reset(); }
    ~DownloadTracker() { Reset(); }

    void Request(const char* name, const char* version, int32_t value, bool resetsPercent);
    // Counts one download into the batch under `key`.
    void Count(const std::string& key, int32_t value, bool resetsPercent);
    void AssetDone(HttpRequest* request);
    void UrlDone(HttpRequest* request);

    int32_t mTotal = -1;
    int32_t mHighestPercent = 0;
    int32_t mState = kStateNormal;
    bool mbComplete = false;
    std::unordered_map<std::string, int32_t> mPending;  // asset name or URL path -> version or type
    std::unordered_map<std::string, int32_t> mRetries;  // asset name -> retries made
    QZ::Thread::Mutex mLock;
};
