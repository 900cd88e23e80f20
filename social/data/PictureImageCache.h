#pragma once
// User pictures for the social screens: each picture is downloaded once on the operation queue,
// kept in memory for the rest of the run and written as a JPEG (quality 0.8) into Caches, where
// later runs find it. Callers are told on a later pass of the run loop, never inside their call.
//
// By URL, any number of waiting callers per URL, each told once with {"image", "url"} ("url"
// always; "image" when there is a picture). A URL whose download gave no picture answers without
// one, until a request made kRetrySeconds or more after that download starts a new one. By a
// caller's picture id, one target per request. Files are named by the upper-case MD5 of the
// absolute URL, or of the id, so no outside text becomes a path.
//
// Callers are owner tokens: cancelDelegate drops their waiting records and the calls already
// posted to them, so nothing calls an object that has gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/runloop/OperationQueue.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/Image.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/PictureAction.h"

namespace QZ::Social {


// The picture of one URL and the callers waiting for it.
class ImageCacheEntry {
public:
    struct Waiting {
        PictureOwner mDelegate;
        PictureAction mAction;
    };

    void addWaitingDelegate(PictureOwner delegate, PictureAction action);
    // Every record of that delegate.
    void removeWaitingDelegate(PictureOwner delegate);
    std::vector<Waiting> TakeWaitingDelegates();
    size_t WaitingCount() const { return m_WaitingDelegates.size(); }

    void startedLoading() { m_IsLoading = true; }
    void loadingDone() { m_IsLoading = false; }
    bool isLoading() const { return m_IsLoading; }
    bool isImageReady() const { return !m_ImageFilePath.empty(); }

    std::string m_Url;
    std::string m_ImageFilePath;  // empty until ready
    std::shared_ptr<const QZ::Platform::UI::Image> m_Image;
    double m_ReadyAt = 0;  // the clock's date when it became ready

private:
    std::vector<Waiting> m_WaitingDelegates;
    bool m_IsLoading = false;
};

struct PictureCacheSettings {
    std::string mCachesPath;
    ImageLoadLimits mLimits;
};

class PictureImageCache {
public:
    static constexpr double kRetrySeconds = 60;
    static constexpr double kJpegQuality = 0.8;

    PictureImageCache(QZ::Platform::RunLoop& loop, Fdn::OperationQueue& queue, PictureCacheSettings settings);
    // Drops its downloads' completions and every call still posted.
    ~PictureImageCache();
    PictureImageCache(const PictureImageCache&) = delete;
    PictureImageCache& operator=(const PictureImageCache&) = delete;

    // A null delegate or empty action only warms the cache.
    void getImageWithDelegate(PictureOwner delegate, PictureAction action, const std::string& imageURL);
    void cancelDelegate(PictureOwner delegate, const std::string& imageURL);
    // From every URL, and from the id requests it is the target of.
    void cancelDelegate(PictureOwner delegate);

    // The picture at once when the id's file holds one; else null, and the target's action later
    // gets the download record ("URL", "imageID" and, when it gave a picture, "image").
    std::shared_ptr<const QZ::Platform::UI::Image> cachedImageWithID(const std::string& imageId,
                                                                     const std::string& imageURL, PictureOwner target,
                                                                     PictureAction action);

    // 32 upper-case hexadecimal digits.
    static std::string md5(std::string_view text);
    const std::string& pathToCachesDirectory() const { return mSettings.mCachesPath; }
    // The file a URL's or an id's picture is kept in.
    std::string PathForName(std::string_view name) const;

    size_t EntryCount() const { return m_ImageCache.size(); }

private:
    void imageLoadingDoneForGenericCache(const Fdn::Dictionary& record);
    void imageLoadingDone(const Fdn::Dictionary& record, PictureOwner target, const PictureAction& action);
    void callDelegates(ImageCacheEntry& entry);
    // Performs the action on a later pass, unless the delegate is cancelled first.
    void PerformLater(PictureOwner delegate, const std::string& url, PictureAction action, Fdn::Dictionary answer);
    void QueueDownload(const std::string& url, Fdn::Dictionary extra, ImageLoadingOperation::Callback done);
    // The picture a cached file holds; null when there is none or it does not decode.
    std::shared_ptr<const QZ::Platform::UI::Image> ReadPicture(const std::string& path) const;
    void WritePicture(const std::string& path, const QZ::Platform::UI::Image& image) const;
    double Now() const;

    struct Pending {
        PictureOwner mDelegate;
        std::string mUrl;  // empty for id requests
    };

    QZ::Platform::RunLoop& mLoop;
    Fdn::OperationQueue& mOperationQueue;
    PictureCacheSettings mSettings;
    std::map<std::string, std::unique_ptr<ImageCacheEntry>> m_ImageCache;
    std::map<QZ::Platform::RunLoop::TimerId, Pending> mPending;
    // Id requests still downloading: a cancelled target hears nothing.
    std::map<uint64_t, PictureOwner> mIdRequests;
    uint64_t mNextIdRequest = 1;
};

// A record's picture by "<url>_thumb": the cached one at once, else null, and the record's
// imageLoadingDone gets the download later while someone still holds the record.
template <class Record>
std::shared_ptr<const QZ::Platform::UI::Image> CachedThumbnail(PictureImageCache& cache, const std::string& url,
                                                              Record& record) {
    std::weak_ptr<Record> self = record.weak_from_this();
    return cache.cachedImageWithID(url + "_thumb", url, &record, [self](const Fdn::Dictionary& answer) {
        if (auto held = self.lock()) held->imageLoadingDone(answer);
    });
}

// A bundle image by its file name, or null.
inline std::shared_ptr<const QZ::Platform::UI::Image> BundleImage(const Fdn::Bundle& bundle, const char* name) {
    const Fdn::Result<Fdn::Bytes> bytes = bundle.LoadData(name);
    return bytes.Ok() ? QZ::Platform::UI::Image::FromData(bytes.value) : nullptr;
}

}  // namespace QZ::Social
