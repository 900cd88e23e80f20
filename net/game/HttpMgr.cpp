/*
 * Runs queued HTTP requests over a fixed set of connection slots, divided among priority levels.
 * Get and Post append to mQueues, and Dispatch moves requests into free slots, where Start opens a
 * pool transaction. Nothing completes there: Poll, which must be called regularly, drives the
 * slots through Receive, Send and ReadAnswer to Complete, which retries a failed request, hands it
 * to its listener or deletes it, and then dispatches again. Listeners may queue requests or
 * destroy the manager from inside that call.
 */
#include "net/game/HttpMgr.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/io/FileStream.h"
#include "core/io/PathString.h"
#include "core/io/Volume.h"
#include "core/runtime/Printf.h"
#include "core/settings/Properties.h"
#include "net/game/GameServices.h"
#include "net/game/HttpRequestText.h"
#include "net/lib/HttpRequestPool.h"
#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/ProtoHttp.h"
#include "net/lib/TlsCert.h"

namespace {

HttpMgr* gInstance = nullptr;
char gPath[HttpMgr::kPathSize];

// Pool receive results.
constexpr int32_t kRecvComplete = -1;
// Still waiting for the answer's header: the one negative result on which ReadAnswer does not end
// the request.
constexpr int32_t kRecvHeaderPending = -3;
constexpr int32_t kRecvNoBody = -4;

// TLS failures of the certificate checks: parse, host name, trust.
bool IsCertificateFailure(int32_t code) { return code == -3 || code == -4 || code == -5; }

void LogStatusClass(int32_t code) {
    // Integer division keeps the hundreds: 404 becomes 400, while 302 becomes 300 and falls to the
    // default.
    switch (code / 100 * 100) {
        case 200: HttpMgrLog("Success (%d)\n", code); break;
        case 400: HttpMgrLog("Client error %d\n", code); break;
        case 500: HttpMgrLog("Server error %d\n", code); break;
        default: HttpMgrLog("Unexpected result code %d\n", code); break;
    }
}

}  // namespace

HttpMgr* HttpMgr::Create() {
    if (!gInstance) gInstance = new HttpMgr();
    return gInstance;
}

HttpMgr* HttpMgr::Instance() { return gInstance; }

void HttpMgr::Destroy() {
    HttpMgr* instance = gInstance;
    gInstance = nullptr;
    delete instance;
}

HttpMgr::HttpMgr() {
    // Set here and not just in Create, because the Poll call below works on gInstance and would
    // return at once without it.
    gInstance = this;
    HttpMgrLog("Creating module with a %dkbyte buffer\n", kBufferSize);
    // Remembered so that the destructor shuts the network down only when this object started it.
    mbStartedNetwork = NetConn::Startup("") == 0;
    mpPool = HttpRequestPool::Create(kBufferSize, kConnections);
    if (mpPool) {
        HttpRequestPool::SetCallbacks(mpPool, &AddSessionHeaders, &IgnoreReceivedHeader);
        Poll();
        HttpRequestPool::Control(mpPool, 0, NetCode("spam"), 0, 0, nullptr);
        HttpRequestPool::Control(mpPool, 0, NetCode("time"), kCreationTimeoutMs, 0, nullptr);
        HttpRequestPool::Control(mpPool, 0, NetCode("pipe"), 0, 0, nullptr);
    }
    LoadCaCertificates();
    int32_t slot = 0;
    // Slots are given out in level order: counts of 1, 2 and 3 would put slot 0 on level 0, slots
    // 1 and 2 on level 1, and slots 3 to 5 on level 2. The counts must not add up to more than the
    // size of mSlots.
    for (int32_t level = 0; level < HttpRequestQueues::kLevels; ++level)
        for (int32_t i = 0; i < kSlotsPerLevel[level]; ++i) mSlots[slot++].mLevel = level;
}

HttpMgr::~HttpMgr() {
    std::vector<HttpRequest*> dropped;
    for (ConnectionSlot& slot : mSlots) {
        // Collected first, since FreeSlot clears mpRequest without deleting the request.
        if (slot.mpRequest) dropped.push_back(slot.mpRequest);
        FreeSlot(slot);
    }
    if (mpPool) HttpRequestPool::Destroy(mpPool);
    if (mbStartedNetwork) NetConn::Shutdown();
    HttpMgrLog("Clearing dynamic certs\n");
    ProtoHttp::ClearCACerts();
    // Unlike Reset, teardown deletes the requests without telling their listeners.
    for (HttpRequest* request : mQueues.TakeAll()) delete request;
    for (HttpRequest* request : dropped) delete request;
    if (gInstance == this) gInstance = nullptr;
}

void HttpMgr::LoadCaCertificates() {
    QZ::IO::PathString path;
    QZ::IO::GetResourcePath(path);
    path += "MainBundle/cert.pem";
    QZ::IO::FileStream file(path.c_str());
    if (!file.Open()) return;
    const int32_t size = file.GetSize();
    if (size <= 0) return;
    // One byte more than the file, so that the text ends in a zero. A short read installs nothing.
    std::vector<char> text(size_t(size) + 1, '\0');
    if (file.Read(text.data(), uint32_t(size)) == size) ProtoHttp::SetCACert(text.data(), size);
}

bool HttpMgr::LoadAnswerLimit(const QZMCore::Properties& settings) {
    const int32_t bytes = HttpParseByteCount(settings, kMaxAnswerSetting);
    if (bytes <= 0) return false;
    mMaxAnswerBytes = bytes;
    return true;
}

int32_t HttpMgr::SetTimeouts(int32_t timeout, int32_t retryTimeout) {
    mTimeout = timeout > 0 ? timeout : kDefaultTimeout;
    mRetryTimeout = retryTimeout > 0 ? retryTimeout : kDefaultRetryTimeout;
    if (!mpPool) return -1;
    // Seconds become milliseconds in 64 bits: 2147484 s would be 2147484000 ms, which is above
    // INT32_MAX and gets capped.
    const int64_t ms = std::min<int64_t>(int64_t(mTimeout) * 1000, INT32_MAX);
    return HttpRequestPool::Control(mpPool, 0, NetCode("time"), int32_t(ms), 0, nullptr);
}

// Formats into one shared buffer, so the result holds only until the next call.
const char* HttpMgr::FormatPath(const char* format, ...) {
    va_list args;
    va_start(args, format);
    QZ::StdC::Vsnprintf(gPath, sizeof gPath, format, args);
    va_end(args);
    return gPath;
}

HttpRequest* HttpMgr::Get(const char* path, int32_t type, IHttpRequestListener* listener, int32_t attempts,
                          bool needsSession, int32_t level, bool bypassSuspend,
                          HttpRequest::CompletionCallback callback, uintptr_t userData) {
    // The level indexes kSlotsPerLevel and picks the slot, so it is brought into range here: -1
    // becomes 0.
    return Queue(new HttpRequest(HttpRequest::kKindGet, path, nullptr, type, listener, attempts, needsSession,
                                 std::clamp(level, 0, HttpRequestQueues::kLevels - 1), bypassSuspend, callback,
                                 userData));
}

HttpRequest* HttpMgr::Post(const char* path, char* body, int32_t type, IHttpRequestListener* listener,
                           int32_t attempts, bool needsSession, int32_t level, bool bypassSuspend,
                           HttpRequest::CompletionCallback callback, uintptr_t userData) {
    return Queue(new HttpRequest(HttpRequest::kKindPost, path, body, type, listener, attempts, needsSession,
                                 std::clamp(level, 0, HttpRequestQueues::kLevels - 1), bypassSuspend, callback,
                                 userData));
}

HttpRequest* HttpMgr::Queue(HttpRequest* request) {
    mQueues.Append(request);
    // The request may start at once, but Start leaves even a refusal to a later Poll, so the
    // pointer returned to the caller is still valid.
    Dispatch();
    return request;
}

bool HttpMgr::HasRequestsInFlight() const {
    return std::any_of(std::begin(mSlots), std::end(mSlots), [](const ConnectionSlot& s) { return s.IsBusy(); });
}

int32_t HttpMgr::BusySlots(int32_t level) const {
    return int32_t(std::count_if(std::begin(mSlots), std::end(mSlots),
                                 [level](const ConnectionSlot& s) { return s.mLevel == level && s.IsBusy(); }));
}

ConnectionSlot* HttpMgr::FreeSlotOf(int32_t level) {
    for (ConnectionSlot& slot : mSlots)
        if (slot.mLevel == level && !slot.IsBusy()) return &slot;
    return nullptr;
}

void HttpMgr::Dispatch() {
    // Higher levels are served first, but a level has its own slots, so a full one does not hold
    // up the others. With 2 slots and 5 startable requests, 2 start and 3 wait until Complete
    // dispatches again.
    for (int32_t level = HttpRequestQueues::kLevels - 1; level >= 0; --level) {
        while (BusySlots(level) < kSlotsPerLevel[level]) {
            HttpRequest* request = mQueues.TakeNext(level);
            if (!request) break;
            Start(request);
        }
    }
}

void HttpMgr::Start(HttpRequest* request) {
    // Not null here: Dispatch calls Start only while the level has fewer busy slots than its
    // share.
    ConnectionSlot& slot = *FreeSlotOf(request->mLevel);
    char url[HttpRequestText::kUrlSize];
    IHttpRequestListener* listener = request->mpListener;
    const bool urlFits = HttpRequestText::BuildUrl(url, sizeof url, request->mpServer, request->mpPath.get(),
                                                  listener ? listener->GetHeaders() : nullptr);
    const bool post = request->mKind == HttpRequest::kKindPost;
    const char* body = request->mpPostBody.get();
    // The scan stops one byte past the limit, which is enough for the check below to refuse a
    // longer body without measuring all of it.
    const int32_t bodyLength = body ? int32_t(strnlen(body, size_t(kMaxPostBody) + 1)) : 0;

    // Begin the transaction: the slot and the request know each other, one attempt is used.
    slot.mpRequest = request;
    request->mpSlot = &slot;
    slot.mPostLength = 0;
    slot.mBytesSent = 0;
    slot.mStartTick = NetPlatform::GetTickMs();
    // Used up at the start, so that Complete sees what remains: with 2 attempts, the first failure
    // leaves 1 and is retried, the second leaves 0 and is final.
    if (request->mAttemptsLeft > 0) --request->mAttemptsLeft;
    // An empty server setting names nowhere: the request is refused once and never tried again.
    const bool hasServer = request->mpServer && *request->mpServer;
    if (!hasServer) request->mAttemptsLeft = 0;
    slot.mHandle = mpPool ? HttpRequestPool::AllocHandle(mpPool) : -1;
    if (slot.mHandle <= 0) slot.mHandle = 0;
    // Registers the slot as the user data through which AddSessionHeaders finds the request, so it
    // must come before the transaction is started.
    if (slot.mHandle) HttpRequestPool::Control(mpPool, slot.mHandle, NetCode("cbup"), 0, 0, &slot);

    int32_t result = -1;
    if (slot.mHandle && hasServer && urlFits && bodyLength <= kMaxPostBody) {
        if (post) {
            // The pool sends from the slot's copy, which lives until the slot is freed.
            slot.mpPostCopy.reset(new char[size_t(bodyLength) + 1]);
            // The copy includes the terminating zero; for a null body it is that byte alone, and
            // the length stays 0.
            memcpy(slot.mpPostCopy.get(), body ? body : "", size_t(bodyLength) + 1);
            slot.mPostLength = bodyLength;
            result = HttpRequestPool::Post(mpPool, slot.mHandle, url, slot.mpPostCopy.get(), bodyLength, false);
        } else {
            result = HttpRequestPool::Get(mpPool, slot.mHandle, url, false);
        }
    }
    // Counted even when the pool refused, because Complete takes the type off again in either
    // case.
    mQueues.AddInFlight(request->mType);
    if (result < 0) {
        // Refused (no handle, a URL or body that does not fit, an unknown handle): the next poll
        // completes it as a transport failure.
        slot.mState = ConnectionSlot::kRefused;
        return;
    }
    if (post) {
        // A positive result is the body bytes the pool took with the header; 0 means the pool
        // holds the transaction and sends the whole body (which fits one buffer) when it starts.
        slot.mBytesSent = result > 0 ? std::min(result, bodyLength) : bodyLength;
        slot.mState = ConnectionSlot::kPost;
    } else {
        slot.mState = ConnectionSlot::kGet;
    }
}

void HttpMgr::Poll() {
    HttpMgr* self = gInstance;
    if (!self) return;
    for (ConnectionSlot& slot : self->mSlots) {
        // Complete dispatches, so this same slot may already hold a new request; the tests below
        // then act on the state of that one.
        if (slot.mState == ConnectionSlot::kRefused) self->Complete(Result::Failed, slot);
        if (slot.mState == ConnectionSlot::kGet) self->Receive(slot);
        if (slot.mState == ConnectionSlot::kPost) self->Send(slot);
        if (gInstance != self) return;  // a listener destroyed the manager
    }
    NetConn::RunIdleCallbacks();
}

void HttpMgr::Receive(ConnectionSlot& slot) {
    HttpRequestPool::Update(mpPool);
    ReadAnswer(slot);
}

// Reads what has arrived into the response stream and completes the request at the end.
void HttpMgr::ReadAnswer(ConnectionSlot& slot) {
    char piece[kRecvPiece];
    int32_t result;
    QZStreamMemory* stream = slot.mpRequest->mpResponse;
    // A positive limit on the request itself wins over the manager's.
    const int32_t limit = slot.mpRequest->mMaxAnswerBytes > 0 ? slot.mpRequest->mMaxAnswerBytes : mMaxAnswerBytes;
    // An answer over the limit fails like a dropped connection: its length tells at once, a body
    // without one when it passes the limit.
    const int32_t declared = HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("body"), nullptr, 0);
    if (declared > limit) {
        HttpMgrLog("Response of %d bytes is above the limit of %d\n", declared, limit);
        stream->Close();
        Complete(Result::Failed, slot);
        return;
    }
    while ((result = HttpRequestPool::Recv(mpPool, slot.mHandle, piece, 1, sizeof piece)) > 0) {
        // Written as a subtraction so that no sum can overflow. With a limit of 1000 and 900 bytes
        // kept, 100 more fit and 101 fail.
        if (result > limit - stream->GetSize()) {
            HttpMgrLog("Response passed the limit of %d bytes\n", limit);
            stream->Close();
            Complete(Result::Failed, slot);
            return;
        }
        if (!stream->Write(piece, uint32_t(result))) {
            // An answer that cannot be kept whole is a failed transfer, never a short success.
            HttpMgrLog("Response could not be kept whole (%d bytes kept)\n", stream->GetSize());
            stream->Close();
            Complete(Result::Failed, slot);
            return;
        }
    }
    // Zero means that nothing more has arrived yet; the slot keeps its state and the next Poll
    // reads on.
    if (result >= 0 || result == kRecvHeaderPending) return;
    const bool done = result == kRecvComplete || result == kRecvNoBody;
    if (slot.mState == ConnectionSlot::kPost && done) {
        const int32_t code = HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("code"), nullptr, 0);
        LogStatusClass(code);
        const uint32_t elapsed = NetPlatform::GetTickMs() - slot.mStartTick;
        HttpMgrLog("Upload complete (%d bytes)\n", slot.mBytesSent);
        // 2048 bytes in 500 ms are logged as 4 k/sec; an elapsed time of 0 ms logs 0 instead of
        // dividing by it.
        HttpMgrLog("Upload time: %d bytes in %.2f seconds (%.3f k/sec)\n", slot.mBytesSent, elapsed / 1000.0,
                   elapsed ? slot.mBytesSent * 1000.0 / (elapsed * 1024.0) : 0.0);
    }
    if (!done) stream->Close();  // a failed transfer keeps nothing of its answer
    // This must be the last step, since Complete may delete the request or hand it to its
    // listener.
    Complete(done ? Result::Done : Result::Failed, slot);
}

void HttpMgr::Send(ConnectionSlot& slot) {
    if (slot.mpPostCopy && slot.mBytesSent < slot.mPostLength) {
        const int32_t sent = HttpRequestPool::Send(mpPool, slot.mHandle, slot.mpPostCopy.get() + slot.mBytesSent,
                                                   slot.mPostLength - slot.mBytesSent);
        if (sent > 0) {
            // The pool may take just part of what is left; the remainder is offered at the next
            // poll.
            slot.mBytesSent += sent;
            HttpMgrLog("Sent %d bytes\n", sent);
            if (slot.mBytesSent >= slot.mPostLength) HttpMgrLog("Uploaded %d bytes\n", slot.mBytesSent);
        }
    }
    HttpRequestPool::Update(mpPool);
    // The answer is read as it arrives, like a GET's, so that one larger than the connection's
    // buffer cannot stall the transfer.
    if (slot.mBytesSent >= slot.mPostLength) ReadAnswer(slot);
}

void HttpMgr::ReadResponseHeaders(ConnectionSlot& slot, HttpRequest& request) {
    // The first call, without a buffer, asks for the length; the second fetches the text into a
    // buffer with room for the terminating zero.
    const int32_t length = HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("head"), nullptr, 0);
    if (length <= 0) return;
    std::vector<char> text(size_t(length) + 1, '\0');
    HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("htxt"), text.data(), length + 1);
    text[size_t(length)] = '\0';
    char* line = text.data();
    while (*line) {
        const size_t end = strcspn(line, "\r\n");
        // Noted before the line end is overwritten, or the end of the text could not be told from
        // a cut. In "A: 1\r\nB: 2" the first cut falls on \r, the \n then makes an empty line that
        // adds nothing, and "B: 2" follows.
        const bool last = line[end] == '\0';
        line[end] = '\0';
        // The split is at the first ": ", so a value may contain another one. A line without it,
        // such as "HTTP/1.1 200 OK", is skipped.
        if (char* separator = strstr(line, ": ")) {
            *separator = '\0';
            request.AddResponseHeader(line, separator + 2);
        }
        if (last) break;
        line += end + 1;
    }
}

void HttpMgr::LogTransportFailure(ConnectionSlot& slot) {
    // Asks the pool through the slot's handle, so it has to run before FreeSlot. A slot that got
    // no handle logs 0.
    const int32_t failure = slot.mHandle ? HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("essl"), nullptr, 0) : 0;
    HttpMgrLog("Download failed sslerr=%d)\n", failure);
    if (!IsCertificateFailure(failure)) return;
    CertIdentity identity{};
    if (HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("cert"), &identity, sizeof identity) < 0) {
        HttpMgrLog("Could not get cert info\n");
        return;
    }
    HttpMgrLog("Cert failure (%d): (C=%s, ST=%s, L=%s, O=%s, OU=%s, CN=%s)\n", failure, identity.mCountry,
               identity.mState, identity.mLocality, identity.mOrganization, identity.mUnit, identity.mCommonName);
}

void HttpMgr::Complete(Result result, ConnectionSlot& slot) {
    HttpRequest* request = slot.mpRequest;
    if (!request) {
        FreeSlot(slot);
        return;
    }
    if (result == Result::Done) {
        const int32_t code = HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("code"), nullptr, 0);
        // An HTTP error is still a finished transfer: a 404 is not retried, and the listener gets
        // its status and any error text.
        if (code != 200) {
            char info[1024] = {};
            HttpRequestPool::Status(mpPool, slot.mHandle, NetCode("info"), info, sizeof info);
            info[sizeof info - 1] = '\0';
            if (info[0]) request->SetErrorText(info);
        }
        request->mStatus = code < 0 ? 0 : code;
        ReadResponseHeaders(slot, *request);
    } else {
        request->mStatus = 0;
        // A request to no server (an empty setting) was never sent: nothing to report.
        if (request->mpServer && *request->mpServer) LogTransportFailure(slot);
    }
    mQueues.RemoveInFlight(request->mType);
    // The handle is gone after this, which is why status, error text and headers are read above.
    // The slot is free again before the listener runs, so a request queued from there can use it.
    FreeSlot(slot);
    request->mpSlot = nullptr;
    if (result == Result::Failed && request->mAttemptsLeft > 0) {
        request->ResetForRetry();
        // A retry goes to the front instead of behind the waiting requests, and the listener hears
        // nothing of the failed attempt.
        mQueues.PushFront(request);
    } else if (request->mpListener) {
        // From here the request is in the listener's hands and is not touched again; without a
        // listener the manager deletes it.
        request->mpListener->OnRequestDone(request);
    } else {
        delete request;
    }
    // The listener may have destroyed the manager, so the global is compared before any member is
    // used.
    if (gInstance == this) Dispatch();
}

void HttpMgr::FreeSlot(ConnectionSlot& slot) {
    // The pool sends from mpPostCopy, so the handle is released before the copy. The request is
    // not deleted, which leaves it to the caller, and mLevel stays because it ties the slot to its
    // level.
    if (slot.mHandle && mpPool) HttpRequestPool::Free(mpPool, slot.mHandle);
    slot.mHandle = 0;
    slot.mState = ConnectionSlot::kIdle;
    slot.mpPostCopy.reset();
    slot.mPostLength = 0;
    slot.mBytesSent = 0;
    slot.mStartTick = 0;
    slot.mpRequest = nullptr;
}

int32_t HttpMgr::SuspendServer(const char* base) {
    if (!base) return 1;
    if (!mQueues.Suspend(base)) return 0;
    for (ConnectionSlot& slot : mSlots) {
        HttpRequest* request = slot.mpRequest;
        // Servers are matched by text, not by pointer. Requests taken off their slots here return
        // to the queue without their listeners being told.
        if (!request || !request->mpServer || strcmp(request->mpServer, base) != 0) continue;
        mQueues.RemoveInFlight(request->mType);
        FreeSlot(slot);
        request->mpSlot = nullptr;
        request->ResetForRetry();
        mQueues.PushFront(request);
    }
    return 1;
}

void HttpMgr::ResumeServer(const char* base) {
    if (mQueues.Resume(base)) Dispatch();
}

void HttpMgr::Requeue(HttpRequest* request, int32_t attempts) {
    if (!request) return;
    request->ResetForRetry();
    // The count is stored in 8 bits, so 200 becomes 127. The request then joins through Append
    // like a new one, not through PushFront like a retry.
    request->mAttemptsLeft = int8_t(std::clamp(attempts, 0, 127));
    mQueues.Append(request);
    Dispatch();
}

void HttpMgr::Reset() {
    // A local list keeps the cancelled requests apart from those that listeners queue during the
    // last loop, which are left alone.
    std::vector<HttpRequest*> dropped;
    for (ConnectionSlot& slot : mSlots) {
        if (slot.mpRequest) dropped.push_back(slot.mpRequest);
        FreeSlot(slot);
    }
    for (HttpRequest* request : mQueues.TakeAll()) dropped.push_back(request);
    mQueues.ClearInFlight();
    // Listeners are told once the manager is consistent again: they may queue new requests.
    for (HttpRequest* request : dropped) {
        request->mpSlot = nullptr;
        request->ResetForRetry();
        // Set after ResetForRetry, so that this is the status the listener sees. It tells a
        // cancelled request from a failed one: DownloadTracker, for example, drops such an asset
        // without a retry.
        request->mStatus = HttpRequest::kStatusCancelled;
        request->mAttemptsLeft = 0;
        if (request->mpListener)
            request->mpListener->OnRequestDone(request);
        else
            delete request;
    }
}

// The pool calls this with a request's header text, and userData is the slot that Start
// registered. The result is the length reported by HttpRequestText::Complete, 0 when nothing is
// added, or -1 to fail the request.
int32_t HttpMgr::AddSessionHeaders(ProtoHttp*, char* header, int32_t room, const char*, int32_t, void* userData) {
    const ConnectionSlot* slot = static_cast<const ConnectionSlot*>(userData);
    const HttpRequest* request = slot ? slot->mpRequest : nullptr;
    if (!request) return 0;
    HttpRequestText::Additions additions;
    if (request->mbNeedsSession && GameServices::IsLoggedIn()) {
        if (!HttpRequestText::IsSessionTarget(request->mpServer, header)) {
            // The session never leaves the game server's TLS connection; the request fails.
            HttpMgrLog("Httpmanager: no session headers for a server without TLS\n");
            return -1;
        }
        // GetSession is not null here, since IsLoggedIn has just tested the same pointer.
        additions.mpUserId = GameServices::GetSession()->GetUserId();
        additions.mpSessionKey = GameServices::GetSession()->GetSessionKey();
    }
    additions.mpHeaders = request->mpListener ? request->mpListener->GetHeaders() : nullptr;
    additions.mbPost = request->mKind == HttpRequest::kKindPost;
    const LanguageSource language = gInstance ? gInstance->mLanguageSource : nullptr;
    additions.mpLanguage = language ? language() : "en";
    const int32_t length = HttpRequestText::Complete(header, room, additions);
    // A header without an append point goes on without the additions, while any other negative
    // length fails the request.
    if (length == HttpRequestText::kNoAppendPoint) {
        HttpMgrLog("%s", "Httpmanager: could not find append point for custom header\n");
        return 0;
    }
    return length < 0 ? -1 : length;
}

int32_t HttpMgr::IgnoreReceivedHeader(ProtoHttp*, const char*, int32_t, void*) { return 0; }
