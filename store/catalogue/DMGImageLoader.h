#pragma once
// A serial image loader: a queue of image file names and their URLs, one download at a time on
// a 0.05 s timer, each file tried five times in a row before it is dropped. Images land in
// "<Caches>/images/<name>". Its flag `imgLoadingFinished` gates the saving of the cached page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/url/UrlConnection.h"

namespace QZ::Store {

class StoreContext;

// Downloaded images larger than this fail.
inline constexpr size_t kMaxCatalogueImageBytes = 4u << 20;

// "<caches>/images", made with its parents; false when it cannot be made.
bool MakeCatalogueImagesFolder(const std::string& caches);
// Writes "<caches>/images/<name>" through a temporary file of its own renamed into place; false on
// failure, for a name that is not a plain file name, and when "images" is a link.
bool WriteCatalogueImage(const std::string& caches, const std::string& name, const Platform::Foundation::Bytes& data);

class DMGImageLoader final : public Platform::Foundation::UrlConnectionDelegate {
public:
    explicit DMGImageLoader(StoreContext& store);
    ~DMGImageLoader() override;
    DMGImageLoader(const DMGImageLoader&) = delete;
    DMGImageLoader& operator=(const DMGImageLoader&) = delete;

    // A second URL for the same name replaces the first.
    void addImage(const std::string& url, const std::string& fileName);
    void Run();
    bool downloadImage();
    bool imgLoadingFinished() const { return mbImgLoadingFinished; }
    void setImgLoadingFinished(bool finished) { mbImgLoadingFinished = finished; }
    size_t QueuedCount() const { return cachedImagesList.size(); }
    bool requestStarted() const { return mbRequestStarted; }

    // Platform::Foundation::UrlConnectionDelegate
    void didReceiveResponse(Platform::Foundation::UrlConnection&, const Platform::Foundation::UrlResponse&) override;
    void didReceiveData(Platform::Foundation::UrlConnection&, const uint8_t* data, size_t size) override;
    void didFinishLoading(Platform::Foundation::UrlConnection&) override;
    void didFailWithError(Platform::Foundation::UrlConnection&, const Platform::Foundation::UrlError&) override;

private:
    void Failed();
    void EndRequest();

    StoreContext& mStore;
    // Queue order is insertion order; a name appears once.
    std::vector<std::pair<std::string, std::string>> cachedImagesList;
    Platform::RunLoop::TimerId cacheTimer = 0;
    std::optional<std::string> fileName;
    std::optional<std::string> prevFileName;
    std::string imgURL;
    bool mbRequestStarted = false;
    std::unique_ptr<Platform::Foundation::UrlConnection> mConnection;
    Platform::Foundation::Bytes loadedData;
    int32_t mStatus = 0;
    int32_t noOfAttempts = 0;
    bool mbImgLoadingFinished = false;
};

}  // namespace QZ::Store
