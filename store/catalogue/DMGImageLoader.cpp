#include "store/catalogue/DMGImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    if (!MakeCatalogueImagesFolder(caches)) return false;
    // The folder itself, never where a link planted in its place points.
    const int folder = open((caches + "/images").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    // A temporary name of its own per writer, created by this open: whatever already has the name
    // (a planted link or FIFO, another writer's file) is left alone and the next name is tried, so
    // the bytes can neither follow a link nor wait for a FIFO's reader.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = name + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        close(folder);
        return false;
    }
    size_t done = 0;
    bool written = true;
    while (written && done < data.size()) {
        const ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) written = false;
        else done += size_t(put);
    }
    written = close(fd) == 0 && written;
    // The rename replaces whatever has the image's name (a link too, not its target).
    if (!written || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        unlinkat(folder, temporary.c_str(), 0);
        written = false;
    }
    close(folder);
    return written;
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
