#pragma once
// Asynchronous URL loading over libcurl's multi interface, driven by a run loop: curl's sockets
// are watched by the loop and its timers run on a timerfd, so they keep real time under a
// virtual clock. A connection tells its delegate, on the loop's thread and never from inside
// curl, of the response (status, MIME type without parameters), the data as it arrives, and the
// finish or the failure (NSURLErrorDomain codes: -1001 timed out, -1202 untrusted certificate...).
//
// Trust is the game's HTTPS client's: certificate and host checks on, against the system's
// authorities and the bundle's "cert.pem". Redirects are followed only to https, and the
// request's own headers never go to another host. Header names or values holding CR, LF or NUL
// are refused. The time-out is one of inactivity: connecting, or no byte for that long. gzip
// answers arrive inflated.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UrlRequest {
    std::string mUrl;
    std::string mMethod = "GET";
    HeaderList mHeaders;
    std::optional<Bytes> mBody;
    double mTimeoutSeconds = 60;
};

struct UrlResponse {
    int32_t mStatusCode = 0;
    std::string mMimeType;  // without parameters, lower case
    HeaderList mHeaders;
    int64_t mExpectedLength = -1;
    std::string mUrl;  // after redirects
};

struct UrlError {
    static constexpr const char* kDomain = "NSURLErrorDomain";
    static constexpr int32_t kCancelled = -999;
    static constexpr int32_t kUnknown = -1;
    static constexpr int32_t kBadUrl = -1000;
    static constexpr int32_t kTimedOut = -1001;
    static constexpr int32_t kUnsupportedUrl = -1002;
    static constexpr int32_t kCannotFindHost = -1003;
    static constexpr int32_t kCannotConnectToHost = -1004;
    static constexpr int32_t kConnectionLost = -1005;
    static constexpr int32_t kTooManyRedirects = -1007;
    static constexpr int32_t kDataLengthExceedsMaximum = -1103;
    static constexpr int32_t kInsecureRedirect = -1022;  // a redirect away from https
    static constexpr int32_t kSecureConnectionFailed = -1200;
    static constexpr int32_t kServerCertificateUntrusted = -1202;

    std::string mDomain = kDomain;
    int32_t mCode = kUnknown;
    std::string mDescription;
    std::string mFailureReason;
};

class UrlConnection;

// Optional steps have empty bodies.
class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    virtual void didReceiveResponse(UrlConnection&, const UrlResponse&) {}
    virtual void didReceiveData(UrlConnection&, const uint8_t*, size_t) {}
    virtual void didFinishLoading(UrlConnection&) {}
    virtual void didFailWithError(UrlConnection&, const UrlError&) {}
};

class UrlLoader;
struct UrlTransfer;

// One running load. Destroying it cancels it; its delegate then hears nothing more.
class UrlConnection {
public:
    ~UrlConnection();
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

    void Cancel();
    bool IsRunning() const;
    const UrlRequest& Request() const;

private:
    friend class UrlLoader;
    explicit UrlConnection(std::shared_ptr<UrlTransfer> transfer) : mTransfer(std::move(transfer)) {}
    std::shared_ptr<UrlTransfer> mTransfer;
};

// The loads of one run loop. Its end cancels every load still running.
class UrlLoader {
public:
    // `bundleCaFile`: the bundle's authorities, trusted beside the system's (empty: none).
    UrlLoader(RunLoop& loop, std::string bundleCaFile);
    ~UrlLoader();
    UrlLoader(const UrlLoader&) = delete;
    UrlLoader& operator=(const UrlLoader&) = delete;

    // Null when the request is refused (bad header text, no URL) or curl cannot start it.
    std::unique_ptr<UrlConnection> Start(UrlRequest request, UrlConnectionDelegate* delegate);
    size_t RunningCount() const { return mTransfers.size(); }

private:
    friend class UrlConnection;
    friend struct UrlTransfer;
    static int OnSocket(void* easy, int socket, int what, void* loader, void* socketData);
    static int OnTimer(void* multi, long timeoutMs, void* loader);
    bool Begin(const std::shared_ptr<UrlTransfer>& transfer);
    void Remove(UrlTransfer& transfer);
    void Act(int socket, int flags);
    void Deliver();

    RunLoop& mLoop;
    std::string mCaFile;
    void* mMulti = nullptr;
    int mTimerFd = -1;
    std::vector<std::shared_ptr<UrlTransfer>> mTransfers;
    bool mbDelivering = false;
};

// A blocking load for worker threads, on a run loop of its own: the body, the response and,
// on failure, the error. A body growing past `maxBodyBytes` stops the load and fails it.
struct UrlLoadResult {
    bool mbOk = false;
    UrlResponse mResponse;
    Bytes mBody;
    UrlError mError;
};
UrlLoadResult LoadUrlAndWait(const UrlRequest& request, const std::string& bundleCaFile,
                             size_t maxBodyBytes = SIZE_MAX);

}  // namespace QZ::Platform::Foundation
