#pragma once
// The social module's request engine: the queue of built requests, the queue of arrived
// answers, the request ids in use and the running transfers. Its tick, every 1/6 s on the run
// loop, sends at most one queued request, hands at most one answer to the response processing,
// runs the telemetry schedule and watches for an answer that does not come within 40 s.
// `addState` queues a request of a kind through the request builder, with a director request in
// front while the device's hardware id is unknown.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "social/core/RequestIdRegistry.h"
#include "social/core/SocialEvents.h"

namespace QZ::Social {

class CoreNetwork;
class SocialContext;

namespace Fdn = QZ::Platform::Foundation;

// A service base the director has not named yet; requests to it fail at once.
inline constexpr const char* kPlaceholderBase = "http://<not-specified>";

// The bases of the backend's services, set by the module's start-up and the director's answer.
struct ServiceBases {
    std::string mDirector = kPlaceholderBase;
    std::string mUser = kPlaceholderBase;
    std::string mZ2e = kPlaceholderBase;
    std::string mProduct = kPlaceholderBase;
    std::string mDrm = kPlaceholderBase;
    std::string mTracking = kPlaceholderBase;
    std::string mCipgl = kPlaceholderBase;
    std::string mTempest = kPlaceholderBase;
    // The environment name sent to the director.
    std::string mServerEnvironment;
};

// An interrupted item download's bytes, kept for the next download of the same item.
struct PartialDownload {
    std::optional<Fdn::Bytes> mBuffer;
    int32_t mSellId = 0;  // -1 after a download failed without an answer
    size_t mReceivedBytes = 0;  // of the running download
};

class CoreController {
public:
    static constexpr double kTickSeconds = 1.0 / 6.0;
    static constexpr double kAnswerWatchSeconds = 40;
    // The watch waits this long past the transfer's own limit: a transfer the transport ends by
    // its time-out is told once, by its own failure, and the watch speaks only for one the
    // transport never ended.
    static constexpr double kAnswerWatchGraceSeconds = 10;
    static constexpr uint64_t kMinFreeSpace = 5242880;
    // How long a sent request may go without its answer (the transport's limit and the store's
    // watches).
    static constexpr double kTransferLimitSeconds = 40;

    explicit CoreController(SocialContext& context);
    ~CoreController();
    CoreController(const CoreController&) = delete;
    CoreController& operator=(const CoreController&) = delete;

    // Resets the controller: queues, ids and transfers empty, the access type and free space taken.
    void Start();
    void StartTimer() { StartMTXTimer(); }
    void StartMTXTimer();
    void StopMTXTimer();
    bool IsTimerRunning() const;
    // One tick.
    void Run();

    // Queues one request of the kind (control values and kinds without a request queue nothing).
    void addState(CoreRequestKind kind, int32_t requestId);
    int32_t getNextRequestId() { return networkRequests.getNextRequestId(); }
    void removeRequestFromQ(int32_t requestId);
    bool isHWIDReqInQ() const;
    void removeHWIDReqInQ();
    bool isUIDReqInQ() const;
    void replaceServerURLInPendingRequests(const std::string& oldBase, const std::string& newBase,
                                           const std::string& marker);
    void replaceAppSellIdInPendingRequests();
    void replaceQZUIdInPendingRequests();
    void replaceHWIdInPendingRequests();

    // The request builder: the record of kind iCurrState, appended to requestsQ.
    void BuildQueuedRequest(int32_t requestId);
    // Starts the transfer of a built record; false only when the record is kept for later.
    bool SendQueuedRequest(const Fdn::Dictionary& record);
    // Kind 72 of a registered module; a negative id is replaced by a fresh one.
    int32_t QueueModuleRequest(int32_t moduleId, int32_t moduleState, const Fdn::Value& paramDict, int32_t requestId);

    // Whether a queued request carries the id.
    bool IsRequestQueued(int32_t requestId) const;
    // Whether a queued request or a running transfer carries the id.
    bool HoldsRequestId(int32_t requestId) const;
    // The running transfer of a request, or null; Remove drops it (cancelling a running one).
    CoreNetwork* GetNetworkObject(int32_t requestId) const;
    // Drops the transfer (cancelling a running one); an identity request or upload that held the
    // queue releases it, however it ended.
    void RemoveNetworkObject(int32_t requestId);
    // The ids of the running transfers.
    std::vector<int32_t> NetworkObjectIds() const;
    // Takes the queued records the predicate picks out of requestsQ, in order.
    std::vector<Fdn::Dictionary> TakeQueued(const std::function<bool(const Fdn::Dictionary&)>& pick);
    // Whether an answer or failure record of the id waits in responseQ.
    bool HasResponseFor(int32_t requestId) const;
    // Whether the failure record of a request of the id that never went out waits in responseQ.
    bool HasDroppedResponseFor(int32_t requestId) const;
    // The failure record of a queued request that never went out: the response processing ends it
    // for its asker as a transfer without an answer.
    static Fdn::Dictionary DroppedRecord(const Fdn::Dictionary& queued);
    // The transport's outcome.
    void AppendResponse(Fdn::Dictionary response) { responseQ.push_back(std::move(response)); }

    // Hooks of the layers around; unset, each does the harmless thing noted.
    // The response processing: true when the answer was consumed (unset: answers wait).
    void SetResponseProcessor(std::function<bool(const Fdn::Dictionary&)> process) { mProcessResponse = std::move(process); }
    // The module's content configuration (unset: every request may go).
    void SetRequestFilter(std::function<bool(int32_t requestId, CoreRequestKind kind)> allowed) {
        mRequestAllowed = std::move(allowed);
    }
    // The store's restore was cut short, so restored purchases are not recorded (unset: never).
    void SetRestoreAbortedQuery(std::function<bool()> aborted) { mRestoreAborted = std::move(aborted); }
    // The telemetry store: the cached events moved in, the event count, and the upload body
    // (unset: the events stay cached and the store is taken as empty).
    struct TelemetryHooks {
        std::function<void()> mMoveCacheToStore;
        std::function<int32_t()> mGetCount;
        std::function<std::string()> mUploadBody;
    };
    void SetTelemetryHooks(TelemetryHooks hooks) { mTelemetry = std::move(hooks); }
    // The account layer's signed-in state, auth token and the signed-in Keystone id.
    struct AccountHooks {
        std::function<bool()> mIsSignedIn;
        std::function<std::optional<std::string>()> mAuthToken;
        std::function<std::optional<std::string>()> mKeystoneId;
    };
    void SetAccountHooks(AccountHooks hooks) { mAccount = std::move(hooks); }

    // Fields of the controller.
    int32_t iCurrState = 0;
    int32_t iReturnState = 0;
    // The parameters of the request waiting for the uid request in flight (its record's
    // "returnParams"), queued with it once the uid has come.
    Fdn::Dictionary mReturnParams;
    bool bRequestInPending = false;
    bool bResponseInPending = false;
    // The limit of one transfer and of the store's watches.
    double dTransferLimit = kTransferLimitSeconds;
    // The limit of the automatic sign-in's whole wait, however many requests it sends: the same
    // built-in value, set on its own, since a shorter transfer limit must not cut a sign-in short.
    double dSignInLimit = kTransferLimitSeconds;
    double dTimeIntervalForEventsSending = -1;
    double dMaxEventsCache = 0;
    double dEventsSendStartTime = -1;
    int32_t iTotalRestoredItems = 0;
    std::deque<Fdn::Dictionary> requestsQ;
    std::deque<Fdn::Dictionary> responseQ;
    RequestIdRegistry networkRequests;
    bool bForcePostEventsData = false;
    // The game forced the upload in flight: its answer is reported.
    bool mbForcedUpload = false;
    // The store rows of the upload body built last.
    std::vector<int64_t> mUploadRows;
    std::optional<Fdn::Date> requestStartTime;
    bool bReceivedResponse = true;
    bool bProcessStarted = false;
    uint64_t mFreeSpace = 0;
    std::optional<Fdn::Date> mSessionStartedTime;

    // Module-wide values beside the controller.
    Fdn::Dictionary paramsDictionary;
    ServiceBases mBases;
    int32_t mTelemetryBatchSize = 100;
    std::optional<Fdn::Date> mLastUploadTime;
    bool mAppInBackground = false;
    // The store item in progress and the revoked items to confirm (kinds 29-35).
    int32_t mItemSellId = 0;
    std::string mRevokedSellIds;
    PartialDownload mDownload;
    CoreRequestKind mLastSentKind = CoreRequestKind::kIdle;

    SocialContext& Context() { return mContext; }
    // The run loop's now.
    Fdn::Date Now() const;

private:
    friend class CoreNetwork;
    void RunTelemetrySchedule();
    struct BuiltRequest {
        std::string mUrl;
        std::string mMethod = "GET";
        Fdn::Dictionary mHeaders;
        std::optional<Fdn::Bytes> mBody;
        int32_t mModuleId = 0;
        int32_t mModuleState = 0;
        // The store rows a telemetry upload carries, deleted when its answer accepts them.
        Fdn::Array mUploadRows;
    };
    enum class BuildResult { kBuilt, kNoCase, kNothingQueued };
    // The kind's builder (RequestBuilder.cpp's table); kNoCase for a kind it does not hold.
    struct KindBuilder;
    BuildResult BuildKind(CoreRequestKind kind, int32_t requestId, BuiltRequest& built);
    void BuildModuleRequest(BuiltRequest& built);
    // The common tail: headers, the record, appended; a request put in front of another keeps
    // paramsDictionary for that one.
    void AppendBuilt(BuiltRequest& built, int32_t requestId, bool inFront);

    SocialContext& mContext;
    QZ::Platform::RunLoop::TimerId processTimer = 0;
    std::map<int32_t, std::unique_ptr<CoreNetwork>> networkObjsDict;
    std::function<bool(const Fdn::Dictionary&)> mProcessResponse;
    std::function<bool(int32_t, CoreRequestKind)> mRequestAllowed;
    std::function<bool()> mRestoreAborted;
    TelemetryHooks mTelemetry;
    AccountHooks mAccount;
};

}  // namespace QZ::Social
