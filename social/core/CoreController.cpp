/*
 * Queues requests of the core and its modules, sends them over the network one tick at a time and
 * hands their answers on in order. addState turns a kind into a record on requestsQ, the repeating
 * timer calls Run, and Run passes a record to SendQueuedRequest, which keeps the transfer in
 * networkObjsDict under its request id until RemoveNetworkObject. Answers wait on responseQ for
 * mProcessResponse. iCurrState is shared by the building, sending and timing steps, so the order
 * in which they set it matters. While a record is still queued, the replace methods can put newly
 * learned ids and server addresses into its url.
 */
#include "social/core/CoreController.h"

#include <algorithm>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace {

// A missing key reads as 0, so a test such as moduleId < 1 also accepts a record that carries no
// module at all.
int32_t RecordInt(const Fdn::Dictionary& record, const char* key) {
    const Fdn::Value* value = record.Find(key);
    return value ? value->IntValue() : 0;
}

// Only a value held as a string comes back. A number stored as a number, like a missing key, gives
// empty text.
std::string RecordText(const Fdn::Dictionary& record, const char* key) {
    const Fdn::Value* value = record.Find(key);
    return value && value->IsString() ? value->String() : std::string();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. The empty search text
    // is refused above because it would match at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The kinds sent one at a time: while one is out no queued request goes.
bool HoldsQueue(int32_t kind) {
    return kind == int32_t(CoreRequestKind::kLogEvent) || kind == int32_t(CoreRequestKind::kGetLatestUid) ||
           kind == int32_t(CoreRequestKind::kGetDirectionByBundle);
}

// A director or uid request the core put in front of a request.
bool IsIdentityRecord(const Fdn::Dictionary& record) {
    const int32_t kind = RecordInt(record, "currState");
    return RecordInt(record, "moduleId") < 1 && (kind == int32_t(CoreRequestKind::kGetDirectionByBundle) ||
                                                 kind == int32_t(CoreRequestKind::kGetLatestUid));
}

// Kinds for which addState only records the state and queues nothing. Of 1 to 78 all but the five
// listed build a request, so 1 and 78 do while 0, 2 and 79 do not.
bool IsControlOrEmptyKind(int32_t kind) {
    return kind < 1 || kind > 78 || kind == 2 || kind == 7 || kind == 9 || kind == 53 || kind == 71;
}

}  // namespace

CoreController::CoreController(SocialContext& context) : mContext(context) {}

// The timer callback captures this controller, so it has to be cancelled before the object goes.
// The transfers were built with a reference to the controller too, and clearing them in the body
// destroys them while the other members still exist.
CoreController::~CoreController() {
    if (processTimer) mContext.GetRunLoop().CancelTimer(processTimer);
    // The store's watches are owned by the restore's count and the download state (CoreStore.cpp).
    mContext.GetRunLoop().CancelTimers(&iTotalRestoredItems);
    mContext.GetRunLoop().CancelTimers(&mDownload);
    networkObjsDict.clear();
}

Fdn::Date CoreController::Now() const { return Fdn::Date::Now(mContext.GetRunLoop().GetClock()); }

// Brings the controller back to an empty session. Queued requests, waiting answers and transfers
// are discarded without an answer to their askers, and the timer is left as it is.
// bReceivedResponse starts as true so that the answer watch in Run stays quiet until something
// clears it.
void CoreController::Start() {
    iCurrState = 0;
    iReturnState = 0;
    mContext.IsNetworkAccessAvailable();  // the module's access type, refreshed
    bRequestInPending = false;
    bReceivedResponse = true;
    mSessionStartedTime = Now();
    mContext.LoadProductsCache();
    if (const auto& user = mContext.GetCoreUserInfo()) user->m_ItemsLastUpdatedTime.reset();
    requestsQ.clear();
    responseQ.clear();
    networkRequests.Reset();
    networkObjsDict.clear();
    bProcessStarted = false;
    // Run and RunTelemetrySchedule test this stored figure and do not measure again; 0 makes Run
    // drop the queue.
    mFreeSpace = mContext.GetDownloadFreeSpace();
}

// A nonzero id is not enough: the run loop must still know the timer. An id left from a timer that
// has ended therefore does not keep StartMTXTimer from adding a new one.
bool CoreController::IsTimerRunning() const {
    return processTimer != 0 && mContext.GetRunLoop().IsTimerValid(processTimer);
}

void CoreController::StartMTXTimer() {
    if (IsTimerRunning()) return;
    mContext.CoreMainLog("Starting MTX Timer");
    processTimer = mContext.GetRunLoop().AddTimer(kTickSeconds, true, [this] { Run(); }, this);
}

void CoreController::StopMTXTimer() {
    if (!IsTimerRunning()) return;
    mContext.CoreMainLog("Stopping MTX Timer");
    mContext.GetRunLoop().CancelTimer(processTimer);
    processTimer = 0;
    bProcessStarted = false;
}

// One tick: at most one queued request is sent and at most one answer handled, then the telemetry
// schedule and the answer watch are looked at. In the background nothing but the started flag
// changes, and the queues keep their contents.
void CoreController::Run() {
    bProcessStarted = true;
    if (mAppInBackground) return;

    if (!bRequestInPending && !requestsQ.empty()) {
        if (mFreeSpace == 0) {
            mContext.SendEventToGame(SocialEvent::kNoFreeSpace, 0, Fdn::Value("-8888"));
            // Each dropped request still ends for its asker, as one whose transfer failed.
            std::deque<Fdn::Dictionary> dropped;
            // Swapped out first, so the list being ended is fixed and a request queued while the
            // askers are told lands in the fresh queue instead of being dropped with the rest.
            dropped.swap(requestsQ);
            mContext.EndDroppedRequests({dropped.begin(), dropped.end()});
            return;
        }
        // The first record whose id has no transfer out goes: one that waits for the answer of its
        // id (the next record of a restore) holds back the records of its id, not every other
        // asker's. Nothing goes ahead of an identity request, which the requests behind it need.
        for (auto it = requestsQ.begin(); it != requestsQ.end(); ++it) {
            if (networkObjsDict.count(RecordInt(*it, "requestId"))) {
                if (IsIdentityRecord(*it)) break;
                continue;
            }
            // Off the queue while it is sent, so the send step sees which ids others still hold.
            const auto at = it - requestsQ.begin();
            // Erasing invalidates the iterator, which is why the position was saved as an index. A
            // record that could not be sent goes back to that same place and keeps its turn. The
            // loop must end here, since the iterator is no longer usable.
            Fdn::Dictionary record = std::move(*it);
            requestsQ.erase(it);
            if (!SendQueuedRequest(record)) requestsQ.insert(requestsQ.begin() + at, std::move(record));
            break;
        }
    }

    if (!bResponseInPending && !responseQ.empty() && mProcessResponse) {
        // A copy, because the handler may change responseQ while it works on the record. When it
        // returns false the answer stays at the front and is offered again on a later tick; the
        // second empty test covers a handler that emptied the queue itself.
        const Fdn::Dictionary head = responseQ.front();
        if (mProcessResponse(head) && !responseQ.empty()) responseQ.pop_front();
    }

    RunTelemetrySchedule();

    // The watch stretches with the transfer limit, so a transfer that is allowed to run long is
    // not reported as timed out before its own limit plus the grace has passed.
    const double watch = std::max(kAnswerWatchSeconds, dTransferLimit + kAnswerWatchGraceSeconds);
    if ((iCurrState == 0 || iCurrState == 2) && !bReceivedResponse && requestStartTime &&
        Now().mSince1970 - requestStartTime->mSince1970 > watch) {
        // Marked as received before the event goes out, so one silent request gives one timeout
        // event and not one on each later tick.
        bReceivedResponse = true;
        mContext.SendEventToGame(SocialEvent::kRequestTimedOut, 0, Fdn::Value());
    }

    if (iCurrState == int32_t(CoreRequestKind::kStopTimer)) {
        mContext.CoreMainLog("Stopping");
        mContext.GetRunLoop().CancelTimer(processTimer);
        processTimer = 0;
    }
}

// Three things make an upload due: a forced post, the first delay after the session start, or the
// interval since the last upload. With a first delay of 10 and a session started at 1000, it is
// due once the clock passes 1010. The delay is then set to -1, so it fires once. An interval of -1
// turns the third condition off.
void CoreController::RunTelemetrySchedule() {
    const double now = Now().mSince1970;
    const bool due =
        bForcePostEventsData ||
        (dEventsSendStartTime > 0 && mSessionStartedTime && now - mSessionStartedTime->mSince1970 > dEventsSendStartTime) ||
        (dTimeIntervalForEventsSending != -1 && mLastUploadTime &&
         now - mLastUploadTime->mSince1970 > dTimeIntervalForEventsSending);
    if (!due) return;
    // Cached events move to the store before the count is taken, so they are included in the
    // decision to send.
    if (mTelemetry.mMoveCacheToStore) mTelemetry.mMoveCacheToStore();
    // A forced post keeps the batch size already set. The flag is therefore read here before the
    // next line clears it.
    if (!bForcePostEventsData) mTelemetryBatchSize = mContext.NetworkAccessType() != "N" ? 200 : 100;
    bForcePostEventsData = false;
    dEventsSendStartTime = -1;
    // Set even when there is nothing to send, so the interval is measured from the last time the
    // schedule came due, not from the last real upload.
    mLastUploadTime = Now();
    if (mTelemetry.mGetCount && mTelemetry.mGetCount() > 0 && mFreeSpace != 0) addState(CoreRequestKind::kLogEvent, 0);
}

// Makes a kind the current state and, unless it is a control kind, queues its request. When the
// hardware id is not known yet and no director request is queued, one is put in first under the
// same request id. Director and download requests skip that step; for the director it would mean
// queueing itself twice.
void CoreController::addState(CoreRequestKind kind, int32_t requestId) {
    iCurrState = int32_t(kind);
    if (IsControlOrEmptyKind(iCurrState)) return;
    if (kind != CoreRequestKind::kGetDirectionByBundle && kind != CoreRequestKind::kDownloadItem && !isHWIDReqInQ()) {
        const auto& user = mContext.GetCoreUserInfo();
        const int32_t hwid = user ? user->m_iHWID : 0;
        // 9879 counts as unknown just like a value below 1; it is also one of the placeholders
        // that replaceHWIdInPendingRequests later overwrites in queued urls.
        if (hwid < 1 || hwid == 9879) {
            const int32_t kept = iCurrState;
            iCurrState = int32_t(CoreRequestKind::kGetDirectionByBundle);
            BuiltRequest director;
            BuildKind(CoreRequestKind::kGetDirectionByBundle, requestId, director);
            AppendBuilt(director, requestId, true);
            // BuildQueuedRequest is given only the id, so the kind that was asked for has to be
            // back in iCurrState before it runs.
            iCurrState = kept;
        }
    }
    BuildQueuedRequest(requestId);
}

// Takes out every queued record with this id, which can be several. A transfer already out under
// the id is not touched.
void CoreController::removeRequestFromQ(int32_t requestId) {
    std::erase_if(requestsQ, [&](const Fdn::Dictionary& record) { return RecordInt(record, "requestId") == requestId; });
}

namespace {

bool IsIdentityRequest(const Fdn::Dictionary& record, CoreRequestKind kind) {
    return RecordInt(record, "moduleId") < 1 && RecordInt(record, "currState") == int32_t(kind);
}

}  // namespace

// Looks at the queue only; a director request that has already been sent no longer counts.
bool CoreController::isHWIDReqInQ() const {
    return std::any_of(requestsQ.begin(), requestsQ.end(),
                       [](const auto& record) { return IsIdentityRequest(record, CoreRequestKind::kGetDirectionByBundle); });
}

void CoreController::removeHWIDReqInQ() {
    std::erase_if(requestsQ, [](const auto& record) { return IsIdentityRequest(record, CoreRequestKind::kGetDirectionByBundle); });
}

bool CoreController::isUIDReqInQ() const {
    return std::any_of(requestsQ.begin(), requestsQ.end(),
                       [](const auto& record) { return IsIdentityRequest(record, CoreRequestKind::kGetLatestUid); });
}

namespace {

template <typename Rewrite>
void RewriteUrls(std::deque<Fdn::Dictionary>& queue, Rewrite rewrite) {
    for (auto& record : queue) {
        std::string url = RecordText(record, "url");
        rewrite(url);
        record.Set("url", url);
    }
}

}  // namespace

// Only urls that contain the marker are moved to the new base; the other queued records keep their
// address.
void CoreController::replaceServerURLInPendingRequests(const std::string& oldBase, const std::string& newBase,
                                                       const std::string& marker) {
    if (oldBase == newBase) return;
    RewriteUrls(requestsQ, [&](std::string& url) {
        if (url.find(marker) != std::string::npos) ReplaceAll(url, oldBase, newBase);
    });
}

// Fills in the sell id for requests queued before it was known: with 42, "sellId=0" becomes
// "sellId=42". Without a user the value is 0 and the urls stay as they were.
void CoreController::replaceAppSellIdInPendingRequests() {
    const auto& user = mContext.GetCoreUserInfo();
    const std::string sellId = std::to_string(user ? user->m_iAppSellId : 0);
    // Case-sensitive: "masterSellId=0" holds no "sellId=0".
    RewriteUrls(requestsQ, [&](std::string& url) {
        ReplaceAll(url, "sellId=0", "sellId=" + sellId);
        ReplaceAll(url, "masterSellId=0", "masterSellId=" + sellId);
    });
}

// A url holding "uid=(null)" has just that form replaced; "uid=0" is looked for only when the
// first form is absent. The uid is encoded because it goes straight into the query text.
void CoreController::replaceQZUIdInPendingRequests() {
    const auto& user = mContext.GetCoreUserInfo();
    const std::string uid = "uid=" + stringURLEncode(user && user->m_QZUID ? *user->m_QZUID : std::string("(null)"));
    RewriteUrls(requestsQ, [&](std::string& url) {
        if (url.find("uid=(null)") != std::string::npos)
            ReplaceAll(url, "uid=(null)", uid);
        else
            ReplaceAll(url, "uid=0", uid);
    });
}

void CoreController::replaceHWIdInPendingRequests() {
    const auto& user = mContext.GetCoreUserInfo();
    const std::string hwid = "hwId=" + std::to_string(user ? user->m_iHWID : 0);
    RewriteUrls(requestsQ, [&](std::string& url) {
        // The first placeholder found is replaced and the search ends, so a value just written is
        // not taken for the next placeholder. With id 512, "hwId=-1" becomes "hwId=512".
        for (const char* placeholder : {"hwId=-1", "hwId=9879", "hwId=0"}) {
            if (url.find(placeholder) == std::string::npos) continue;
            ReplaceAll(url, placeholder, hwid);
            return;
        }
    });
}

// Returns false only when the id still has a transfer out, which tells Run to keep the record.
// True means the record is used up, whether it was sent, refused, answered locally or skipped
// because its restore was aborted.
bool CoreController::SendQueuedRequest(const Fdn::Dictionary& record) {
    // One transfer per request id: a record whose id is still being answered (the next restored
    // purchase of one restore) waits for that answer rather than cut it off.
    if (networkObjsDict.count(RecordInt(record, "requestId"))) return false;
    iCurrState = RecordInt(record, "currState");
    iReturnState = RecordInt(record, "returnState");
    const Fdn::Value& returnParams = record.Get("returnParams");
    mReturnParams = returnParams.IsDictionary() ? returnParams.GetDictionary() : Fdn::Dictionary();
    const int32_t requestId = RecordInt(record, "requestId");
    const auto kind = CoreRequestKind(iCurrState);
    if (mRequestAllowed && !mRequestAllowed(requestId, kind)) {
        // Dropped, and its caller told, rather than stopping the program.
        mContext.CoreMainLog(
            "************ This request is not supported in the current VELD configuration! ************");
        mContext.EndDroppedRequests({record});
        return true;
    }
    mItemSellId = RecordInt(record, "sellId");
    if (kind == CoreRequestKind::kRecordRestoredPurchase && mRestoreAborted && mRestoreAborted()) return true;
    // Answered without the network: an empty response goes straight onto responseQ. Run looks at
    // the answers after the requests, so it can be handled in the same tick.
    if (kind == CoreRequestKind::kLoopBack) {
        Fdn::Dictionary loopBack;
        loopBack.Set("state", RecordText(record, "currState"));
        loopBack.Set("requestId", RecordText(record, "requestId"));
        loopBack.Set("response", Fdn::Bytes{});
        responseQ.push_back(std::move(loopBack));
        return true;
    }
    mLastSentKind = kind;
    // Raised before the transfer is opened; RemoveNetworkObject works it out again when a transfer
    // of such a kind ends.
    if (HoldsQueue(iCurrState)) bRequestInPending = true;

    auto transfer = std::make_unique<CoreNetwork>(*this);
    transfer->resumingDownload = false;
    transfer->startingByteIdx = 0;
    transfer->networkState = iCurrState;
    transfer->moduleId = RecordInt(record, "moduleId");
    transfer->moduleState = RecordInt(record, "moduleState");
    transfer->requestId = requestId;
    mContext.CoreMainLog("sendRequest::Request Id: " + std::to_string(requestId));
    if (const Fdn::Value* identifier = record.Find("itemIdentifier"); identifier && identifier->IsString())
        transfer->itemIdentifier = identifier->String();
    transfer->itemSellId = mItemSellId;
    if (const Fdn::Value* rows = record.Find("uploadRows")) transfer->uploadRows = *rows;
    if (const Fdn::Value* purchase = record.Find("purchase")) transfer->purchase = *purchase;
    transfer->returnState = iReturnState;
    if (!mReturnParams.Empty()) transfer->returnParams = Fdn::Value(mReturnParams);

    const std::string url = RecordText(record, "url");
    const std::string method = RecordText(record, "requestType");
    const Fdn::Value* headersValue = record.Find("requestHeaders");
    const Fdn::Dictionary headers =
        headersValue && headersValue->IsDictionary() ? headersValue->GetDictionary() : Fdn::Dictionary();
    bool started = false;
    if (method == "POST" || method == "PUT") {
        const Fdn::Value* body = record.Find("postData");
        started = transfer->NetworkingURLPostRequest(url, body && body->IsBytes() ? body->GetBytes() : Fdn::Bytes{},
                                                     headers, method);
    } else if (method == "DELETE") {
        started = transfer->NetworkingURLRequest(url, headers, "DELETE");
    } else {
        if (kind == CoreRequestKind::kDownloadItem) {
            // Bytes already held are reused only if they belong to the same item; another item
            // discards the buffer and takes over the download state. A sell id of -1 names no
            // item, so it never resumes.
            if (mDownload.mSellId == mItemSellId && mItemSellId != -1) {
                transfer->resumingDownload = true;
                if (!mDownload.mBuffer) mDownload.mBuffer.emplace();
            } else {
                mDownload.mBuffer.reset();
                mDownload.mSellId = mItemSellId;
            }
            // Both indexes are inclusive and count from 0, so the bytes held give the next one to
            // ask for: with 300 of 1000 bytes held, the range is 300 to 999.
            transfer->startingByteIdx = mDownload.mBuffer ? int32_t(mDownload.mBuffer->size()) : 0;
            transfer->endingByteIdx = mContext.GetItemPackSize(mItemSellId) - 1;
        }
        started = transfer->NetworkingURLRequest(url, headers, "GET");
    }
    // A connection the platform would not open is a failure the caller hears of now, not through
    // the 40 s watch: the request never left.
    if (!started) transfer->ReportNotSent();
    // The map owns the transfer from here on. It is stored even if it did not start, so the id
    // counts as busy until the entry is removed.
    networkObjsDict[requestId] = std::move(transfer);
    iCurrState = int32_t(CoreRequestKind::kRequestSent);
    return true;
}

// A negative id asks for a new one, and the id in use is returned so the caller can match the
// answer. The parameters go into the shared paramsDictionary before addState, because the request
// is built inside that call.
int32_t CoreController::QueueModuleRequest(int32_t moduleId, int32_t moduleState, const Fdn::Value& paramDict,
                                           int32_t requestId) {
    mContext.CheckMTXController();
    if (requestId < 0) requestId = getNextRequestId();
    paramsDictionary.Set("moduleId", int64_t(moduleId));
    paramsDictionary.Set("moduleState", int64_t(moduleState));
    paramsDictionary.Set("paramDict", paramDict);
    addState(CoreRequestKind::kApiCall, requestId);
    return requestId;
}

// Covers requests queued or out, but not answers still waiting on responseQ; HasResponseFor tells
// about those.
bool CoreController::HoldsRequestId(int32_t requestId) const {
    return networkObjsDict.count(requestId) != 0 || IsRequestQueued(requestId);
}

bool CoreController::IsRequestQueued(int32_t requestId) const {
    return std::any_of(requestsQ.begin(), requestsQ.end(),
                       [&](const auto& record) { return RecordInt(record, "requestId") == requestId; });
}

// The pointer is borrowed from the map and dangles once RemoveNetworkObject has run for the id;
// null means no transfer is out.
CoreNetwork* CoreController::GetNetworkObject(int32_t requestId) const {
    const auto found = networkObjsDict.find(requestId);
    return found == networkObjsDict.end() ? nullptr : found->second.get();
}

void CoreController::RemoveNetworkObject(int32_t requestId) {
    const auto found = networkObjsDict.find(requestId);
    if (found == networkObjsDict.end()) return;
    // Read before the erase, which destroys the transfer along with its state.
    const int32_t kind = found->second->networkState;
    networkObjsDict.erase(found);
    if (!HoldsQueue(kind)) return;
    // Only one holder is ever out; the flag follows the transfers, so no ending can leave it set.
    bRequestInPending = std::any_of(networkObjsDict.begin(), networkObjsDict.end(),
                                    [](const auto& entry) { return HoldsQueue(entry.second->networkState); });
}

// A snapshot, so the caller can remove transfers while walking the ids.
std::vector<int32_t> CoreController::NetworkObjectIds() const {
    std::vector<int32_t> ids;
    for (const auto& entry : networkObjsDict) ids.push_back(entry.first);
    return ids;
}

// Moves the picked records out in queue order and leaves the rest in theirs. Nobody is told here,
// so ending the taken requests is up to the caller. The pick function must not change requestsQ,
// as the iterators would not survive it.
std::vector<Fdn::Dictionary> CoreController::TakeQueued(const std::function<bool(const Fdn::Dictionary&)>& pick) {
    std::vector<Fdn::Dictionary> taken;
    for (auto it = requestsQ.begin(); it != requestsQ.end();) {
        if (!pick(*it)) {
            ++it;
            continue;
        }
        taken.push_back(std::move(*it));
        it = requestsQ.erase(it);
    }
    return taken;
}

bool CoreController::HasResponseFor(int32_t requestId) const {
    return std::any_of(responseQ.begin(), responseQ.end(),
                       [&](const auto& record) { return RecordInt(record, "requestId") == requestId; });
}

// Tells an answer made by DroppedRecord, which sets the flag, from one that came from a transfer.
bool CoreController::HasDroppedResponseFor(int32_t requestId) const {
    return std::any_of(responseQ.begin(), responseQ.end(), [&](const auto& record) {
        const Fdn::Value* dropped = record.Find("dropped");
        return RecordInt(record, "requestId") == requestId && dropped && dropped->BoolValue();
    });
}

// Turns a queued record into the shape of an answer, so a request that never ran can end like a
// failed one. Names differ between the two: currState becomes state and sellId becomes itemSellId.
// The number fields are always set, with empty text if missing, while the optional values are
// copied only when present. The record is only built here; the caller has to queue it.
Fdn::Dictionary CoreController::DroppedRecord(const Fdn::Dictionary& queued) {
    Fdn::Dictionary record;
    record.Set("state", RecordText(queued, "currState"));
    for (const char* key : {"requestId", "moduleId", "moduleState", "returnState"}) record.Set(key, RecordText(queued, key));
    record.Set("itemSellId", RecordText(queued, "sellId"));
    for (const char* key : {"itemIdentifier", "purchase", "uploadRows", "returnParams"})
        if (const Fdn::Value* value = queued.Find(key)) record.Set(key, *value);
    record.Set("error", "1");
    record.Set("dropped", "1");
    return record;
}

}  // namespace QZ::Social
