/*
 * Runs loads on curl's multi interface, driven by the run loop: curl names the sockets and the one
 * time-out it wants, the loader watches them, and an event goes through Act, which lets curl work,
 * and then Deliver, which tells the delegates. A load goes from Start through Begin, repeated for
 * each redirect followed, to Remove, which frees curl's handle. The loader and the caller's
 * UrlConnection share the UrlTransfer, and its bare pointers are cleared when either side lets go.
 * There is no lock, so a loader, its connections and its loop belong to one thread. LoadUrlAndWait
 * builds a private loop and loader for a caller that wants to block.
 */
#include "platform/foundation/url/UrlConnection.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace QZ::Platform::Foundation {

namespace {

// Sixteen redirects are followed and the seventeenth fails, so one load makes at most 17 requests.
constexpr int kMaxRedirects = 16;

// The length of 3 is needed because a string built from the bare literal would stop at its NUL. A
// line break would end a header line early, and a NUL would cut the text where it is passed to
// curl as a C string.
bool HasForbiddenByte(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Refuses control characters, space, DEL, non-ASCII bytes and the colon that ends a header name;
// other punctuation passes.
bool IsToken(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    }
    return true;
}

std::string Lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Just the text is lowered, so `prefix` must be given in lower case. A text shorter than the
// prefix does not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return Lower(text.substr(0, std::strlen(prefix))) == prefix;
}

// Host and port of a URL as curl reads it ("" when it cannot).
std::string Authority(const std::string& url) {
    CURLU* handle = curl_url();
    std::string out;
    if (handle && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(handle, CURLUPART_HOST, &host, 0);
        // The flag fills in the scheme's default port, so an https URL without a port equals the
        // same host with :443.
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        if (host) out = Lower(host) + ":" + (port ? port : "");
        // Curl allocated both strings, so curl must free them; it accepts null for a part that was
        // not found.
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return out;
}

UrlError ErrorOf(CURLcode code, const char* detail) {
    UrlError error;
    // Curl's error buffer may be empty even after a failure, so an empty detail falls back to the
    // general text for the code.
    error.mFailureReason = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            error.mCode = UrlError::kTimedOut;
            error.mDescription = "The request timed out.";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            error.mCode = UrlError::kCannotFindHost;
            error.mDescription = "A server with the specified hostname could not be found.";
            break;
        case CURLE_COULDNT_CONNECT:
            error.mCode = UrlError::kCannotConnectToHost;
            error.mDescription = "Could not connect to the server.";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            error.mCode = UrlError::kServerCertificateUntrusted;
            error.mDescription = "The certificate for this server is invalid.";
            break;
        case CURLE_SSL_CONNECT_ERROR:
            error.mCode = UrlError::kSecureConnectionFailed;
            error.mDescription = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        // In these cases the connection was made and then broke: no answer at all, a failed read
        // or write, or a body shorter than announced.
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            error.mCode = UrlError::kConnectionLost;
            error.mDescription = "The network connection was lost.";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            error.mCode = UrlError::kUnsupportedUrl;
            error.mDescription = "unsupported URL";
            break;
        case CURLE_URL_MALFORMAT:
            error.mCode = UrlError::kBadUrl;
            error.mDescription = "bad URL";
            break;
        default:
            error.mCode = UrlError::kUnknown;
            error.mDescription = "unknown error";
            break;
    }
    return error;
}

// Several loaders may exist, as LoadUrlAndWait makes one per call, but curl's global state is set
// up once for the process.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One load across its redirects. Curl's callbacks only record; the loader delivers afterwards.
struct UrlTransfer {
    // Set while the loader holds the transfer; Remove clears it, and IsRunning reads it to tell a
    // finished load from a running one.
    UrlLoader* mpLoader = nullptr;
    // Cancel clears this together with the delegate, so a delegate that is still set implies a
    // connection to pass to it.
    UrlConnection* mpConnection = nullptr;
    UrlConnectionDelegate* mpDelegate = nullptr;
    UrlRequest mRequest;       // the current hop
    // Stays as the caller gave it, for UrlConnection::Request, while mRequest changes with each
    // redirect.
    UrlRequest mOriginal;
    CURL* mpEasy = nullptr;
    // Curl keeps a pointer to this list instead of a copy, so it must live as long as the easy
    // handle.
    curl_slist* mpHeaders = nullptr;
    // Curl writes here for as long as the easy handle lives, so the transfer must keep its
    // address; it is therefore held by shared_ptr and not moved.
    char mErrorText[CURL_ERROR_SIZE] = {};
    int mRedirects = 0;
    bool mbCancelled = false;

    // Recorded by curl's callbacks.
    HeaderList mPendingHeaders;
    // Set when this hop's answer is a redirect to follow: its body is dropped and its response is
    // not reported.
    bool mbRedirect = false;
    bool mbResponseReady = false;
    // Paired with the flag above so that the delegate hears of a response once, however many times
    // Deliver runs.
    bool mbResponseDelivered = false;
    UrlResponse mResponse;
    Bytes mPendingData;
    bool mbDone = false;
    CURLcode mResult = CURLE_OK;
    // The hop's last movement of bytes either way: a hop that moves none for the request's time-out
    // has timed out. (Curl's own low-speed check averages the speed over seconds, so a request whose
    // body went out quickly would wait seconds past its time-out for an answer.)
    std::chrono::steady_clock::time_point mLastMoved;
    curl_off_t mMovedDown = 0;
    curl_off_t mMovedUp = 0;
    bool mbIdleTimedOut = false;

    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnData(char* data, size_t size, size_t count, void* context);
    static int OnProgress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
};

int UrlTransfer::OnProgress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    UrlTransfer* transfer = static_cast<UrlTransfer*>(context);
    const auto now = std::chrono::steady_clock::now();
    // Bytes in either direction count as life, so a slow upload does not time out while the answer
    // is still to come.
    if (down != transfer->mMovedDown || up != transfer->mMovedUp) {
        transfer->mMovedDown = down;
        transfer->mMovedUp = up;
        transfer->mLastMoved = now;
        return 0;
    }
    const double limit = transfer->mRequest.mTimeoutSeconds;
    // With a limit of 60 and the last movement at 100 s, a call at 160 s ends the hop. Curl
    // reports that as an abort by callback, which Act turns into a time-out. A limit of zero or
    // less switches this check off.
    if (limit > 0 && std::chrono::duration<double>(now - transfer->mLastMoved).count() >= limit) {
        transfer->mbIdleTimedOut = true;
        return 1;  // curl ends the hop
    }
    return 0;
}

size_t UrlTransfer::OnHeader(char* data, size_t size, size_t count, void* context) {
    UrlTransfer* transfer = static_cast<UrlTransfer*>(context);
    const size_t length = size * count;
    // Any count other than `length` makes curl abort the transfer.
    if (transfer->mbCancelled) return 0;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A status line starts a new header block, so the headers of an interim answer do not leak
    // into the final one.
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer->mPendingHeaders.clear();
    } else if (line.empty()) {
        // The empty line ends the block, so the status and headers are complete and can be judged
        // together.
        long code = 0;
        curl_easy_getinfo(transfer->mpEasy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return length;  // an interim answer
        bool location = false;
        for (const auto& [name, value] : transfer->mPendingHeaders) location = location || Lower(name) == "location";
        // A 3xx without a Location, such as a plain 304, is an ordinary response. So is a redirect
        // answering HEAD, which goes to the delegate unfollowed.
        if (code >= 300 && code < 400 && location && transfer->mRequest.mMethod != "HEAD") {
            transfer->mbRedirect = true;
            return length;
        }
        UrlResponse& response = transfer->mResponse;
        response.mStatusCode = int32_t(code);
        response.mHeaders = transfer->mPendingHeaders;
        response.mUrl = transfer->mRequest.mUrl;
        for (const auto& [name, value] : response.mHeaders) {
            const std::string lower = Lower(name);
            // "Text/HTML; charset=utf-8" becomes "text/html"; the loop further down strips spaces
            // left before the semicolon.
            if (lower == "content-type") response.mMimeType = Lower(value.substr(0, value.find(';')));
            if (lower == "content-length") response.mExpectedLength = std::strtoll(value.c_str(), nullptr, 10);
        }
        while (!response.mMimeType.empty() && response.mMimeType.back() == ' ') response.mMimeType.pop_back();
        // An inflated body's length is not the one announced.
        for (const auto& [name, value] : response.mHeaders)
            if (Lower(name) == "content-encoding") response.mExpectedLength = -1;
        transfer->mbResponseReady = true;
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
        // "X-A:  b " gives the name "X-A" and the value "b"; a value of blanks alone becomes
        // empty.
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        std::string value = start == std::string::npos ? std::string() : line.substr(start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        transfer->mPendingHeaders.emplace_back(line.substr(0, colon), value);
    }
    return length;
}

size_t UrlTransfer::OnData(char* data, size_t size, size_t count, void* context) {
    UrlTransfer* transfer = static_cast<UrlTransfer*>(context);
    const size_t length = size * count;
    if (transfer->mbCancelled) return 0;
    // A redirect's body is swallowed but still counted as taken, because a short count would fail
    // the hop. Chunks that arrive within one Act are joined and delivered as one.
    if (!transfer->mbRedirect) transfer->mPendingData.insert(transfer->mPendingData.end(), data, data + length);
    return length;
}

UrlConnection::~UrlConnection() { Cancel(); }

// May be called from inside a delegate method: delegates are told from Deliver, outside curl's
// callbacks, where removing a handle is allowed. The flag stops deliveries still to come in the
// same pass, and a load that has already ended has no loader left to remove it from.
void UrlConnection::Cancel() {
    if (!mTransfer || mTransfer->mbCancelled) return;
    mTransfer->mbCancelled = true;
    mTransfer->mpDelegate = nullptr;
    mTransfer->mpConnection = nullptr;
    if (mTransfer->mpLoader) mTransfer->mpLoader->Remove(*mTransfer);
}

bool UrlConnection::IsRunning() const { return mTransfer && !mTransfer->mbCancelled && mTransfer->mpLoader; }

const UrlRequest& UrlConnection::Request() const { return mTransfer->mOriginal; }

UrlLoader::UrlLoader(RunLoop& loop, std::string bundleCaFile) : mLoop(loop), mCaFile(std::move(bundleCaFile)) {
    GlobalInit();
    mMulti = curl_multi_init();
    mTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // Without a multi handle or timer nothing is watched, and Begin then refuses every load.
    if (!mMulti || mTimerFd < 0) return;
    curl_multi_setopt(mMulti, CURLMOPT_SOCKETFUNCTION, &UrlLoader::OnSocket);
    curl_multi_setopt(mMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(mMulti, CURLMOPT_TIMERFUNCTION, &UrlLoader::OnTimer);
    curl_multi_setopt(mMulti, CURLMOPT_TIMERDATA, this);
    mLoop.Watch(mTimerFd, [this] {
        uint64_t expirations = 0;
        // The expiry must be read, or the descriptor stays readable and wakes the loop on every
        // turn.
        [[maybe_unused]] ssize_t got = read(mTimerFd, &expirations, sizeof expirations);
        Act(CURL_SOCKET_TIMEOUT, 0);
    });
}

UrlLoader::~UrlLoader() {
    // A copy, because Remove erases from mTransfers. Connections may outlive the loader: the
    // cancelled flag makes their later Cancel return at once. Their delegates are not told.
    const std::vector<std::shared_ptr<UrlTransfer>> transfers = mTransfers;
    for (const auto& transfer : transfers) {
        transfer->mbCancelled = true;
        transfer->mpDelegate = nullptr;
        Remove(*transfer);
    }
    if (mTimerFd >= 0) {
        // Unwatched before it is closed, so the loop does not poll a dead or reused descriptor.
        // The loop must therefore outlive the loader.
        mLoop.Unwatch(mTimerFd);
        close(mTimerFd);
    }
    if (mMulti) curl_multi_cleanup(mMulti);
}

int UrlLoader::OnSocket(void*, int socket, int what, void* context, void*) {
    UrlLoader* loader = static_cast<UrlLoader*>(context);
    if (what == CURL_POLL_REMOVE) {
        loader->mLoop.Unwatch(socket);
        return 0;
    }
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
    // Curl calls again when its wishes for a socket change; WatchEvents replaces the earlier
    // entry, so the latest set of events holds.
    loader->mLoop.WatchEvents(socket, events, [loader, socket](short revents) {
        int flags = 0;
        if (revents & POLLIN) flags |= CURL_CSELECT_IN;
        if (revents & POLLOUT) flags |= CURL_CSELECT_OUT;
        if (revents & (POLLERR | POLLHUP)) flags |= CURL_CSELECT_ERR;
        loader->Act(socket, flags);
    });
    return 0;
}

int UrlLoader::OnTimer(void*, long timeoutMs, void* context) {
    UrlLoader* loader = static_cast<UrlLoader*>(context);
    itimerspec spec{};
    // 1500 ms becomes 1 s and 500000000 ns. Curl passes -1 to drop its timer, and the zeroed spec
    // then disarms the descriptor. The timer fires once, since its repeat interval stays zero.
    if (timeoutMs >= 0) {
        const long ms = std::max(timeoutMs, 0L);
        spec.it_value.tv_sec = ms / 1000;
        spec.it_value.tv_nsec = (ms % 1000) * 1000000;
        if (ms == 0) spec.it_value.tv_nsec = 1;  // at once (all zero would disarm)
    }
    timerfd_settime(loader->mTimerFd, 0, &spec, nullptr);
    return 0;
}

void UrlLoader::Act(int socket, int flags) {
    int running = 0;
    curl_multi_socket_action(mMulti, curl_socket_t(socket), flags, &running);
    // Finished transfers.
    int left = 0;
    // Results are just noted here: a message does not survive the removal of its handle, so
    // removal is left to Deliver.
    while (CURLMsg* message = curl_multi_info_read(mMulti, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        UrlTransfer* transfer = nullptr;
        // The pointer stored by Begin is good here because mTransfers owns the transfer for as
        // long as its handle is in the multi handle.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (!transfer) continue;
        transfer->mbDone = true;
        transfer->mResult = message->data.result;
        // The flag is needed because the abort code alone does not say why the callback ended the
        // hop.
        if (transfer->mResult == CURLE_ABORTED_BY_CALLBACK && transfer->mbIdleTimedOut) {
            transfer->mResult = CURLE_OPERATION_TIMEDOUT;
            std::snprintf(transfer->mErrorText, sizeof transfer->mErrorText, "no data moved for %g seconds",
                          transfer->mRequest.mTimeoutSeconds);
        }
    }
    Deliver();
}

void UrlLoader::Deliver() {
    // A delegate that turns the run loop gets back here through Act; returning keeps deliveries
    // from nesting.
    if (mbDelivering) return;
    mbDelivering = true;
    // A delegate may cancel or start loads while it is told: work on a snapshot.
    const std::vector<std::shared_ptr<UrlTransfer>> transfers = mTransfers;
    for (const auto& transfer : transfers) {
        // An earlier delegate in this pass may have cancelled this load; the snapshot still holds
        // it.
        if (transfer->mbCancelled || !transfer->mpLoader) continue;
        if (transfer->mbResponseReady && !transfer->mbResponseDelivered) {
            transfer->mbResponseDelivered = true;
            if (transfer->mpDelegate) transfer->mpDelegate->didReceiveResponse(*transfer->mpConnection, transfer->mResponse);
        }
        if (!transfer->mPendingData.empty() && !transfer->mbCancelled) {
            Bytes data;
            // Taken out before the call, so the bytes stay put whatever the delegate does to the
            // load. They are freed after the call, so a delegate must copy what it keeps.
            data.swap(transfer->mPendingData);
            if (transfer->mpDelegate) transfer->mpDelegate->didReceiveData(*transfer->mpConnection, data.data(), data.size());
        }
        if (!transfer->mbDone || transfer->mbCancelled) continue;

        const CURLcode result = transfer->mResult;
        if (result == CURLE_OK && transfer->mbRedirect) {
            char* target = nullptr;
            // Curl resolves a relative Location against the current URL. The string belongs to the
            // easy handle, so it is copied before Remove frees that handle.
            curl_easy_getinfo(transfer->mpEasy, CURLINFO_REDIRECT_URL, &target);
            long code = 0;
            curl_easy_getinfo(transfer->mpEasy, CURLINFO_RESPONSE_CODE, &code);
            const std::string next = target ? target : "";
            Remove(*transfer);
            UrlError error;
            // Holds for the resolved target, so a relative redirect from an http URL fails here
            // too.
            if (!StartsWithNoCase(next, "https://")) {
                error.mCode = UrlError::kInsecureRedirect;
                error.mDescription = "The resource could not be loaded because a redirect left https.";
                error.mFailureReason = "redirect to a URL that is not https";
            } else if (++transfer->mRedirects > kMaxRedirects) {
                error.mCode = UrlError::kTooManyRedirects;
                error.mDescription = "too many HTTP redirects";
            } else {
                UrlRequest hop = transfer->mRequest;
                if (Authority(next) != Authority(hop.mUrl)) hop.mHeaders.clear();  // never to another host
                // A POST answered with one of these goes on as a GET without its body; with 307 or
                // 308 the method and body are kept.
                if ((code == 301 || code == 302 || code == 303) && hop.mMethod != "GET" && hop.mMethod != "HEAD") {
                    hop.mMethod = "GET";
                    hop.mBody.reset();
                }
                hop.mUrl = next;
                transfer->mRequest = std::move(hop);
                transfer->mbRedirect = false;
                transfer->mbDone = false;
                transfer->mPendingHeaders.clear();
                // Remove cleared this; without it the next hop would be passed over as finished.
                transfer->mpLoader = this;
                if (Begin(transfer)) continue;
                error = ErrorOf(CURLE_FAILED_INIT, "the redirected load could not start");
            }
            if (transfer->mpDelegate) transfer->mpDelegate->didFailWithError(*transfer->mpConnection, error);
            continue;
        }
        std::string detail = transfer->mErrorText;
        // Removed before the final call, so the delegate finds the load no longer running and may
        // destroy the connection from inside it.
        Remove(*transfer);
        if (transfer->mpDelegate) {
            if (result == CURLE_OK) transfer->mpDelegate->didFinishLoading(*transfer->mpConnection);
            else transfer->mpDelegate->didFailWithError(*transfer->mpConnection, ErrorOf(result, detail.c_str()));
        }
    }
    mbDelivering = false;
}

// Also used on half-built transfers, hence the checks. The handle leaves the multi handle before
// it is freed, and the header list goes after the handle that points to it. The last step may drop
// the loader's share, so callers that go on using the transfer must hold their own.
void UrlLoader::Remove(UrlTransfer& transfer) {
    if (transfer.mpEasy) {
        if (mMulti) curl_multi_remove_handle(mMulti, transfer.mpEasy);
        curl_easy_cleanup(transfer.mpEasy);
        transfer.mpEasy = nullptr;
    }
    if (transfer.mpHeaders) {
        curl_slist_free_all(transfer.mpHeaders);
        transfer.mpHeaders = nullptr;
    }
    transfer.mpLoader = nullptr;
    std::erase_if(mTransfers, [&](const std::shared_ptr<UrlTransfer>& t) { return t.get() == &transfer; });
}

bool UrlLoader::Begin(const std::shared_ptr<UrlTransfer>& transfer) {
    if (!mMulti || mTimerFd < 0) return false;
    const UrlRequest& request = transfer->mRequest;
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    transfer->mpEasy = easy;
    // Cleared for each hop, so that the answer after a redirect is reported.
    transfer->mbResponseReady = false;
    transfer->mbResponseDelivered = false;
    curl_easy_setopt(easy, CURLOPT_URL, request.mUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->mErrorText);
    // Keeps curl from using signals for time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by the rules above
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!mCaFile.empty()) {
        // A bundle given here replaces curl's default one; the directory on the next line is
        // consulted as well.
        curl_easy_setopt(easy, CURLOPT_CAINFO, mCaFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Curl's options take whole seconds, so 7.5 becomes 8 and 0.2 becomes 1; OnProgress compares
    // with the exact value.
    const long timeout = std::max(1L, long(std::ceil(request.mTimeoutSeconds)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
    // Restarted for each hop, or time spent on earlier hops would count as idle.
    transfer->mLastMoved = std::chrono::steady_clock::now();
    transfer->mMovedDown = transfer->mMovedUp = 0;
    transfer->mbIdleTimedOut = false;
    // Curl calls the progress function only when this is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &UrlTransfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &UrlTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UrlTransfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // Curl adds "Expect: 100-continue" to larger bodies; the platform never does.
    transfer->mpHeaders = curl_slist_append(transfer->mpHeaders, "Expect:");
    for (const auto& [name, value] : request.mHeaders) {
        // In curl's notation "Name;" sends a header with an empty value, while "Name:" with
        // nothing after it suppresses the header, as "Expect:" does above.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->mpHeaders = curl_slist_append(transfer->mpHeaders, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->mpHeaders);
    if (request.mMethod == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.mBody) {
        // The size must be set before the copy: curl copies that many bytes, so a body may contain
        // NULs.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.mBody->size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS,
                         request.mBody->empty() ? "" : reinterpret_cast<const char*>(request.mBody->data()));
        // Giving curl a body implies POST; for another method, such as PUT, just the name on the
        // request line is replaced.
        if (request.mMethod != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.mMethod.c_str());
    } else if (request.mMethod != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.mMethod.c_str());
    }
    mTransfers.push_back(transfer);
    // Adding does no network work yet: curl asks for a time-out through OnTimer and the load
    // begins in a later turn, so Start returns before the delegate hears anything.
    if (curl_multi_add_handle(mMulti, easy) != CURLM_OK) {
        Remove(*transfer);
        return false;
    }
    return true;
}

// Null means refused: an empty URL, a method not wholly in capitals, a malformed header, or a load
// that could not be set up. The delegate is not called in these cases. It is held as a bare
// pointer, so it must live until the load ends or is cancelled.
std::unique_ptr<UrlConnection> UrlLoader::Start(UrlRequest request, UrlConnectionDelegate* delegate) {
    if (request.mUrl.empty() || HasForbiddenByte(request.mUrl)) return nullptr;
    if (request.mMethod.empty()) request.mMethod = "GET";
    for (char c : request.mMethod)
        if (!std::isupper(static_cast<unsigned char>(c))) return nullptr;
    for (const auto& [name, value] : request.mHeaders)
        if (!IsToken(name) || HasForbiddenByte(value)) return nullptr;
    auto transfer = std::make_shared<UrlTransfer>();
    transfer->mpLoader = this;
    transfer->mpDelegate = delegate;
    transfer->mOriginal = request;
    transfer->mRequest = std::move(request);
    std::unique_ptr<UrlConnection> connection(new UrlConnection(transfer));
    transfer->mpConnection = connection.get();
    if (!Begin(transfer)) {
        // The connection is destroyed on return and cancels itself; with no loader set, that does
        // not reach Remove.
        transfer->mpLoader = nullptr;
        return nullptr;
    }
    return connection;
}

UrlLoadResult LoadUrlAndWait(const UrlRequest& request, const std::string& bundleCaFile, size_t maxBodyBytes) {
    struct Collector final : UrlConnectionDelegate {
        UrlLoadResult mResult;
        bool mbDone = false;
        size_t mMaxBytes = SIZE_MAX;
        void didReceiveResponse(UrlConnection&, const UrlResponse& response) override {
            mResult.mResponse = response;
            mResult.mBody.clear();
        }
        void didReceiveData(UrlConnection& connection, const uint8_t* data, size_t size) override {
            // Written as a subtraction so that the sum cannot overflow; the body stays within the
            // maximum, so the difference is not negative. With a maximum of 100 and 90 held, 10
            // more bytes fit and 11 do not.
            if (size > mMaxBytes - mResult.mBody.size()) {
                connection.Cancel();
                mResult.mBody.clear();
                mResult.mError.mCode = UrlError::kDataLengthExceedsMaximum;
                mResult.mError.mDescription = "the answer is larger than allowed";
                // Cancel silences the delegate, so no later call would end the wait.
                mbDone = true;
                return;
            }
            mResult.mBody.insert(mResult.mBody.end(), data, data + size);
        }
        void didFinishLoading(UrlConnection&) override {
            mResult.mbOk = true;
            mbDone = true;
        }
        void didFailWithError(UrlConnection&, const UrlError& error) override {
            mResult.mError = error;
            mbDone = true;
        }
    } collector;
    collector.mMaxBytes = maxBodyBytes;
    // Declared in this order so that they go in reverse: first the connection, then the loader,
    // then the loop it unwatches from, and the collector last.
    RunLoop loop;
    UrlLoader loader(loop, bundleCaFile);
    std::unique_ptr<UrlConnection> connection = loader.Start(request, &collector);
    if (!connection) {
        collector.mResult.mError.mCode = UrlError::kBadUrl;
        collector.mResult.mError.mDescription = "the request was refused";
        return collector.mResult;
    }
    // Curl's own time-outs end every load; the limit only guards against a stuck loop.
    const double limit = request.mTimeoutSeconds * double(kMaxRedirects + 1) + 10;
    // A time-out of 60 s gives a limit of 60 * 17 + 10 = 1030 s.
    if (!loop.RunUntil([&] { return collector.mbDone; }, limit)) {
        collector.mResult.mError = ErrorOf(CURLE_OPERATION_TIMEDOUT, nullptr);
    }
    return collector.mResult;
}

}  // namespace QZ::Platform::Foundation
