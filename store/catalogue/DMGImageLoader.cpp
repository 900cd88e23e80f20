#include "store/catalogue/DMGImageLoader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/foundation/url/UrlEscape.h"
#include "store/context/StoreContext.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;

namespace {

constexpr double kTickSeconds = 0.05;

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

bool MakeCatalogueImagesFolder(const std::string& caches) {
    // Caches itself may be missing on a first run.
    for (size_t at = caches.find('/', 1); at != std::string::npos; at = caches.find('/', at + 1))
        MakeFolder(caches.substr(0, at));
    return MakeFolder(caches) && MakeFolder(caches + "/images");
}

bool WriteCatalogueImage(const std::string& caches, const std::string& name, const Fdn::Bytes& data) {
    if (!MakeCatalogueImagesFolder(caches)) return false;
    const std::string path = caches + "/images/" + name;
    // A name of its own per writer: two savers of one image never share a temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) + "-" +
                                  std::to_string(reinterpret_cast<uintptr_t>(&data));
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

DMGImageLoader::DMGImageLoader(StoreContext& store) : mStore(store) {}

DMGImageLoader::~DMGImageLoader() {
    mStore.Foundation().Loop().CancelTimers(this);
    mConnection.reset();
}

void DMGImageLoader::addImage(const std::string& url, const std::string& name) {
    if (!cacheTimer) cacheTimer = mStore.Foundation().Loop().AddTimer(kTickSeconds, true, [this] { Run(); }, this);
    mbImgLoadingFinished = false;
    for (auto& entry : cachedImagesList) {
        if (entry.first == name) {
            entry.second = url;
            return;
        }
    }
    cachedImagesList.emplace_back(name, url);
}

void DMGImageLoader::Run() {
    if (mbRequestStarted) return;
    if (cachedImagesList.empty()) {
        mbImgLoadingFinished = true;
        return;
    }
    if (fileName) prevFileName = fileName;
    fileName = cachedImagesList.front().first;
    imgURL = cachedImagesList.front().second;
    if (!downloadImage()) Failed();
}

bool DMGImageLoader::downloadImage() {
    Fdn::UrlRequest request;
    request.mUrl = Fdn::EscapeUrl(imgURL);
    request.mTimeoutSeconds = 120;
    mbRequestStarted = true;
    loadedData.clear();
    mStatus = 0;
    mConnection = mStore.Foundation().Urls().Start(std::move(request), this);
    return mConnection != nullptr;
}

void DMGImageLoader::didReceiveResponse(Fdn::UrlConnection&, const Fdn::UrlResponse& response) {
    mStatus = response.mStatusCode;
    loadedData.clear();
}

void DMGImageLoader::didReceiveData(Fdn::UrlConnection& connection, const uint8_t* data, size_t size) {
    if (loadedData.size() + size > kMaxCatalogueImageBytes) {
        connection.Cancel();
        Failed();
        return;
    }
    loadedData.insert(loadedData.end(), data, data + size);
}

void DMGImageLoader::didFinishLoading(Fdn::UrlConnection&) {
    // An error page is no image: it fails like a lost connection.
    if (mStatus != 200) return Failed();
    if (!loadedData.empty() && fileName) WriteCatalogueImage(mStore.Foundation().CachesPath(), *fileName, loadedData);
    std::erase_if(cachedImagesList, [this](const auto& entry) { return fileName && entry.first == *fileName; });
    fileName.reset();
    prevFileName.reset();
    EndRequest();
}

void DMGImageLoader::didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError&) { Failed(); }

void DMGImageLoader::Failed() {
    if (prevFileName && fileName && *prevFileName == *fileName) {
        if (noOfAttempts > 2) {
            std::erase_if(cachedImagesList, [this](const auto& entry) { return entry.first == *fileName; });
            fileName.reset();
            prevFileName.reset();
        }
        ++noOfAttempts;
    } else {
        noOfAttempts = 0;
    }
    EndRequest();
}

void DMGImageLoader::EndRequest() {
    mbRequestStarted = false;
    loadedData.clear();
    // The connection is dropped on the loop's next turn: this may run inside its own callback.
    if (mConnection) {
        std::shared_ptr<Fdn::UrlConnection> done(std::move(mConnection));
        mStore.Foundation().Loop().PerformAfter(0, [done] {}, this);
    }
}

}  // namespace QZ::Store
