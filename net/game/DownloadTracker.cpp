/*
 * Turns asset and URL requests into one running count from which the game reads its progress.
 * Request and RequestUrl start the download and pass a key to Count, which raises mTotal and
 * stores the key in mPending; the static callbacks later find the tracker through gTracker and
 * erase that key. Progress comes from the size of mPending against mTotal, so a key must be
 * spelled the same when it is counted and when it completes.
 */
#include "net/game/DownloadTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/game/DownloadCache.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"

namespace {

DownloadTracker* gTracker = nullptr;

}  // namespace

DownloadTracker* DownloadTracker::Instance() {
    if (!gTracker) gTracker = new DownloadTracker();
    return gTracker;
}

void DownloadTracker::Destroy() {
    DownloadTracker* tracker = gTracker;
    gTracker = nullptr;
    delete tracker;
}

void DownloadTracker::Reset() {
    mbComplete = false;
    mTotal = -1;
    mHighestPercent = 0;
    mState = kStateNormal;
    mPending.clear();
    mRetries.clear();
}

void DownloadTracker::ClearBatch() {
    mbComplete = false;
    mTotal = -1;
}

int32_t DownloadTracker::GetState() {
    QZ::Thread::MutexLock lock(mLock);
    return mState;
}

int32_t DownloadTracker::GetProgressPercent() {
    QZ::Thread::MutexLock lock(mLock);
    int32_t percent = 0;
    if (mTotal > 0) {
        // Entries left from before ClearBatch may outnumber the batch's count.
        const int64_t left = int64_t(mPending.size()) * 100 / mTotal;
        // With 3 counted and 2 pending, left is 66 and the percent 34; with 5 leftovers against a
        // total of 2, left is 250 and the clamp gives 0.
        percent = int32_t(std::clamp<int64_t>(100 - left, 0, 100));
    } else if (mTotal == 0) {
        percent = 100;
    }
    // After 75 percent, RestartProgress can bring the computed value back to 0; the stored maximum
    // keeps the bar at 75.
    mHighestPercent = std::max(mHighestPercent, percent);
    return mHighestPercent;
}

void DownloadTracker::Count(const std::string& key, int32_t value, bool resetsPercent) {
    // The first download of a batch restarts the percent, except one from RequestAsset, which
    // passes false. The test must run before mTotal is raised.
    if (mTotal <= 0 && resetsPercent) mHighestPercent = 0;
    if (mTotal < 0) mTotal = 0;
    ++mTotal;
    mPending[key] = value;
    mbComplete = false;
}

void DownloadTracker::RequestAsset(const char* name, int32_t version) {
    char text[16];
    snprintf(text, sizeof text, "%d", version);
    Request(name, text, version, false);
}

void DownloadTracker::RequestAssetVersion(const char* name, const char* version) {
    Request(name, version, atoi(version ? version : ""), true);
}

void DownloadTracker::Request(const char* name, const char* version, int32_t value, bool resetsPercent) {
    const int32_t type = AssetCache::GetAssetTypeForFile(name);
    if (type == 0 || !DownloadCache::IsSafeName(name)) {
        // The cache would never fetch it, so waiting for it would never end.
        QZ::Thread::MutexLock lock(mLock);
        mState = kStateGameError;
        mbComplete = true;
        return;
    }
    // Called before the tracker's lock is taken, which keeps the order of cache lock first,
    // tracker lock second.
    const int32_t cached = AssetCache::Instance()->Request(name, version, type, true, &OnAssetDone, 0);
    QZ::Thread::MutexLock lock(mLock);
    if (cached == 0) {
        Count(name, value, resetsPercent);
    } else if (mPending.empty()) {
        // Nothing to wait for. No batch is begun: the update screen's progress restart counts
        // the batch from what is pending, and then finds it complete.
        mbComplete = true;
    }
}

void DownloadTracker::RequestUrl(const char* path, int32_t type, int32_t attempts, bool needsSession,
                                 uintptr_t userData) {
    HttpMgr* manager = HttpMgr::Instance();
    if (!manager || !path) return;
    QZ::Thread::MutexLock lock(mLock);
    // Get queues or starts the request but does not complete it; even a refused one waits for
    // HttpMgr::Poll. The path is therefore in mPending before OnUrlDone looks for it.
    manager->Get(path, type, ServerRequestManager::Instance(), attempts, needsSession, 1, false, &OnUrlDone, userData);
    Count(path, type, true);
}

int32_t DownloadTracker::OnAssetDone(HttpRequest* request) {
    // A completion that arrives after Destroy finds gTracker null and is ignored.
    if (gTracker && request) gTracker->AssetDone(request);
    return 0;
}

int32_t DownloadTracker::OnUrlDone(HttpRequest* request) {
    if (gTracker && request) gTracker->UrlDone(request);
    return 0;
}

void DownloadTracker::AssetDone(HttpRequest* request) {
    QZ::Thread::MutexLock lock(mLock);
    const char* path = request->GetPath();
    const char* slash = strrchr(path, '/');
    // The path is cut to its last part because Count stored the bare name: "a/b/icon.png" is
    // looked up as "icon.png".
    const std::string name(slash ? slash + 1 : path);
    const auto pending = mPending.find(name);
    if (pending == mPending.end()) return;
    const int32_t status = request->GetStatus();
    if (status == 200 || status == HttpRequest::kStatusCancelled) {
        // A cancelled download belongs to work the game has dropped: no retry, no failure.
        mPending.erase(pending);
        mRetries.erase(name);
        return;
    }
    int32_t& retries = mRetries[name];
    const auto* record = reinterpret_cast<const AssetRequest*>(request->GetUserData());
    if (!AppIsNetworkAvailable() || retries >= 1 || !record) {
        mPending.erase(pending);
        mState = kStateNetworkError;
        return;
    }
    ++retries;
    // On result 1 the name leaves mPending at once; otherwise it stays there until the retry
    // reports back.
    if (AssetCache::Instance()->Request(record->GetName(), record->GetVersion(), record->mType, true, &OnAssetDone,
                                        kRetryLevel) == 1)
        mPending.erase(name);
}

void DownloadTracker::UrlDone(HttpRequest* request) {
    QZ::Thread::MutexLock lock(mLock);
    // The status plays no part: a failed URL leaves the batch like a successful one. An unknown
    // path erases nothing, so it cannot complete the batch.
    if (mPending.erase(request->GetPath()) && mPending.empty()) mbComplete = true;
}
