/*
 * Finds pictures in files or by download, and for requests by URL first in memory. The two kinds
 * of request take separate paths: a URL has an entry that gathers its callers and outlives the
 * download, while an id request has just a numbered record of its target until its download ends.
 * Both share QueueDownload, the file helpers and PerformLater, whose records in mPending let
 * cancelDelegate withdraw calls already posted. The cache itself is the owner token of its
 * downloads and timers.
 */
#include "social/data/PictureImageCache.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/Digest.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

// Duplicates are kept, so a delegate that asks twice before the answer is told twice.
void ImageCacheEntry::addWaitingDelegate(PictureOwner delegate, PictureAction action) {
    m_WaitingDelegates.push_back({delegate, std::move(action)});
}

void ImageCacheEntry::removeWaitingDelegate(PictureOwner delegate) {
    std::erase_if(m_WaitingDelegates, [delegate](const Waiting& waiting) { return waiting.mDelegate == delegate; });
}

// The swap empties the entry's list before anyone is told, so no record can be answered a second
// time.
std::vector<ImageCacheEntry::Waiting> ImageCacheEntry::TakeWaitingDelegates() {
    std::vector<Waiting> waiting;
    waiting.swap(m_WaitingDelegates);
    return waiting;
}

PictureImageCache::PictureImageCache(QZ::Platform::RunLoop& loop, Fdn::OperationQueue& queue,
                                     PictureCacheSettings settings)
    : mLoop(loop), mOperationQueue(queue), mSettings(std::move(settings)) {}

// Download completions and timers both capture this, so neither may outlive the cache.
PictureImageCache::~PictureImageCache() {
    mOperationQueue.Cancel(this);
    mLoop.CancelTimers(this);
}

std::string PictureImageCache::md5(std::string_view text) {
    std::string hex = Fdn::MD5HexString(text);
    // The cast keeps toupper's argument in the range it is defined for. The digits 0a1f become
    // 0A1F, and reading and writing must agree on this spelling to meet at the same file.
    for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// The name goes into the path unchanged, so callers here pass a digest and not a URL or id.
std::string PictureImageCache::PathForName(std::string_view name) const {
    return mSettings.mCachesPath + "/" + std::string(name) + ".jpg";
}

double PictureImageCache::Now() const { return mLoop.GetClock().Now(); }

void PictureImageCache::getImageWithDelegate(PictureOwner delegate, PictureAction action,
                                             const std::string& imageURL) {
    std::unique_ptr<ImageCacheEntry>& slot = m_ImageCache[imageURL];
    if (!slot) {
        slot = std::make_unique<ImageCacheEntry>();
        slot->m_Url = imageURL;
    }
    ImageCacheEntry& entry = *slot;
    // The caller joins the list before the state is looked at, so the ready, file and download
    // branches all answer it the same way.
    if (delegate && action) entry.addWaitingDelegate(delegate, std::move(action));

    // A download that gave nothing is tried again once it is old enough.
    if (entry.isImageReady() && !entry.m_Image && Now() - entry.m_ReadyAt >= kRetrySeconds)
        entry.m_ImageFilePath.clear();
    if (entry.isImageReady()) return callDelegates(entry);
    // The running download's completion will answer the record just added.
    if (entry.isLoading()) return;

    const std::string path = PathForName(md5(imageURL));
    if (auto image = ReadPicture(path)) {
        entry.m_Image = std::move(image);
        entry.m_ImageFilePath = path;
        entry.m_ReadyAt = Now();
        entry.loadingDone();
        return callDelegates(entry);
    }
    entry.startedLoading();
    QueueDownload(imageURL, {}, [this](const Fdn::Dictionary& record) { imageLoadingDoneForGenericCache(record); });
}

void PictureImageCache::imageLoadingDoneForGenericCache(const Fdn::Dictionary& record) {
    const std::string url = record.Get("URL").String();
    const std::string path = PathForName(md5(url));
    std::shared_ptr<const UI::Image> image = ImageOf(record.Get("image"));
    // Written before the move below empties the pointer. A failed download leaves the file as it
    // was.
    if (image) WritePicture(path, *image);

    const auto found = m_ImageCache.find(url);
    if (found == m_ImageCache.end()) return;
    ImageCacheEntry& entry = *found->second;
    entry.m_Image = std::move(image);
    // Set even without a picture: the path marks the entry as answered, and with m_ReadyAt it
    // holds off the next attempt.
    entry.m_ImageFilePath = path;
    entry.m_ReadyAt = Now();
    entry.loadingDone();
    callDelegates(entry);
}

void PictureImageCache::callDelegates(ImageCacheEntry& entry) {
    Fdn::Dictionary answer;
    if (entry.m_Image) answer.Set("image", Fdn::Value(std::make_shared<UIImage>(entry.m_Image)));
    answer.Set("url", entry.m_Url);
    for (ImageCacheEntry::Waiting& waiting : entry.TakeWaitingDelegates())
        PerformLater(waiting.mDelegate, entry.m_Url, std::move(waiting.mAction), answer);
}

void PictureImageCache::PerformLater(PictureOwner delegate, const std::string& url, PictureAction action,
                                     Fdn::Dictionary answer) {
    // The callback needs its own timer id, which is known only once PerformAfter returns, so both
    // share a holder that is filled in afterwards.
    auto id = std::make_shared<QZ::Platform::RunLoop::TimerId>(0);
    *id = mLoop.PerformAfter(
        0,
        [this, id, action = std::move(action), answer = std::move(answer)] {
            // Erased before the action runs, so an action that calls cancelDelegate finds no
            // record of the timer now firing.
            mPending.erase(*id);
            action(answer);
        },
        this);
    mPending[*id] = {delegate, url};
}

// Covers callers still waiting and calls already posted. The download goes on and still fills the
// cache. Posted id answers carry an empty URL, so a cancel for a real URL passes them by.
void PictureImageCache::cancelDelegate(PictureOwner delegate, const std::string& imageURL) {
    const auto found = m_ImageCache.find(imageURL);
    if (found != m_ImageCache.end()) found->second->removeWaitingDelegate(delegate);
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it->second.mDelegate == delegate && it->second.mUrl == imageURL) {
            mLoop.CancelTimer(it->first);
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
}

void PictureImageCache::cancelDelegate(PictureOwner delegate) {
    for (auto& [url, entry] : m_ImageCache) entry->removeWaitingDelegate(delegate);
    // The download's completion then finds no target and tells no one, but still writes the file.
    std::erase_if(mIdRequests, [delegate](const auto& request) { return request.second == delegate; });
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it->second.mDelegate == delegate) {
            mLoop.CancelTimer(it->first);
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<const UI::Image> PictureImageCache::cachedImageWithID(const std::string& imageId,
                                                                     const std::string& imageURL, PictureOwner target,
                                                                     PictureAction action) {
    if (auto image = ReadPicture(PathForName(md5(imageId)))) return image;
    // Keyed by number because one target may have several requests in progress. Each miss queues
    // its own download, even for an id already being fetched.
    const uint64_t request = mNextIdRequest++;
    mIdRequests[request] = target;
    Fdn::Dictionary extra;
    extra.Set("imageID", imageId);
    QueueDownload(imageURL, std::move(extra),
                  [this, request, action = std::move(action)](const Fdn::Dictionary& record) {
                      const auto found = mIdRequests.find(request);
                      PictureOwner target = found != mIdRequests.end() ? found->second : nullptr;
                      if (found != mIdRequests.end()) mIdRequests.erase(found);
                      imageLoadingDone(record, target, action);
                  });
    return nullptr;
}

void PictureImageCache::imageLoadingDone(const Fdn::Dictionary& record, PictureOwner target,
                                         const PictureAction& action) {
    if (target && action) PerformLater(target, {}, action, record);
    // The file is named by the id, not the URL, so the next cachedImageWithID for that id finds
    // it.
    if (auto image = ImageOf(record.Get("image"))) WritePicture(PathForName(md5(record.Get("imageID").String())), *image);
}

void PictureImageCache::QueueDownload(const std::string& url, Fdn::Dictionary extra,
                                      ImageLoadingOperation::Callback done) {
    Fdn::Dictionary record;
    // The record travels with the download and comes back to the completion, which reads the URL
    // or id from it to name the file.
    record.Set("URL", url);
    for (const auto& [key, value] : extra.Entries()) record.Set(key, value);
    ImageLoadingOperation::Start(
        std::make_unique<ImageLoadingOperation>(std::move(record), std::move(done), mSettings.mLimits), mOperationQueue,
        this);
}

std::shared_ptr<const UI::Image> PictureImageCache::ReadPicture(const std::string& path) const {
    Fdn::Bytes bytes;
    // A file that cannot be read counts as a miss, just like one that does not decode, so the
    // caller downloads the picture again.
    if (!Fdn::ReadWholeFile(path, UI::Image::kMaxBytes, bytes)) return nullptr;
    return UI::Image::FromData(bytes);
}

void PictureImageCache::WritePicture(const std::string& path, const UI::Image& image) const {
    const Fdn::Bytes jpeg = image.JpegRepresentation(kJpegQuality);
    // An empty encoding must not replace a good file. The atomic write keeps a reader from meeting
    // half a picture.
    if (!jpeg.empty()) Fdn::WriteFileAtomically(path, jpeg, 0644);
}

}  // namespace QZ::Social
