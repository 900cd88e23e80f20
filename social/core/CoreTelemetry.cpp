// Telemetry: recording with the per-type priority cache, the event store, the upload body and
// its answer, the session id, the upload settings and the conversion ping.

#include <sys/utsname.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/ConversionTracker.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/core/TrackingStore.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// RecordDroppedEvent keeps its running tally of lost events under this type.
constexpr int32_t kDroppedEvents = 70000;
// Highest priority first. CacheTrackingEvent walks the list from the back when the cache is full,
// so 60002 gives up its events first and 70000, the tally of lost events, last. Reordering the
// entries changes which events survive.
constexpr int32_t kInitialPriorities[] = {70000, 30004, 10000, 10001, 10002, 10003, 30000,
                                          30001, 50001, 50002, 50003, 60001, 60002};

// Cache key of one event, for example "10001-3-<session>" for the third cached event of type
// 10001. MoveTrackingCacheToStore takes type and count back out of this text, so the order of the
// parts and the dashes must stay as they are.
std::string Key(int32_t eventType, int32_t count, const std::string& session) {
    return std::to_string(eventType) + "-" + std::to_string(count) + "-" + session;
}

}  // namespace

// Creates the store on first use and returns null while there is no foundation to ask for paths.
// Callers must check for that.
TrackingStore* SocialContext::GetTrackingStore() {
    if (!mTrackingStore && mpFoundation)
        mTrackingStore = std::make_unique<TrackingStore>(mpFoundation->CachesPath(),
                                                         mpFoundation->MainBundle().PathForResource("trackingdb", "sqlite"),
                                                         [this](const std::string& line) { CoreMainLog(line); });
    // An empty path means no database is open yet, so each call tries again until one is. Without
    // a positive sell id the database is created for -1.
    if (mTrackingStore && mTrackingStore->Path().empty())
        mTrackingStore->CreateDB(mCoreUserInfo && mCoreUserInfo->m_iAppSellId > 0 ? mCoreUserInfo->m_iAppSellId : -1);
    return mTrackingStore.get();
}

// Creates the user record if there is none, so that an opt-out made before the record exists is
// kept.
void SocialContext::SetUserLoggingDisabled(bool disabled) {
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    mCoreUserInfo->m_bUserLoggingDisabled = disabled;
}

// Without a user record every type counts as enabled. Otherwise the user's and the app's switches
// each turn off all types, and m_DisabledEvents turns off single ones.
bool SocialContext::IsTrackingEventEnabled(int32_t eventType) const {
    if (!mCoreUserInfo) return true;
    if (mCoreUserInfo->m_bUserLoggingDisabled || mCoreUserInfo->m_bAppLoggingDisabled) return false;
    const auto& disabled = mCoreUserInfo->m_DisabledEvents;
    return std::find(disabled.begin(), disabled.end(), eventType) == disabled.end();
}

// Number of cached events of this type, which is also the count in the key of its latest one.
// Counts are kept as text under the type's decimal text; a missing record, counter or entry reads
// as 0.
int32_t SocialContext::TrackingCount(int32_t eventType) const {
    if (!mCoreUserInfo || !mCoreUserInfo->m_EventsCounter) return 0;
    const Fdn::Value* count = mCoreUserInfo->m_EventsCounter->Find(std::to_string(eventType));
    return count ? count->IntValue() : 0;
}

// The caller must have made sure that mCoreUserInfo exists; only the counter dictionary is created
// here.
void SocialContext::SetTrackingCount(int32_t eventType, int32_t count) {
    if (!mCoreUserInfo->m_EventsCounter) mCoreUserInfo->m_EventsCounter.emplace();
    mCoreUserInfo->m_EventsCounter->Set(std::to_string(eventType), std::to_string(count));
}

// Numbers are stored as text. Each call uses up a step number, so events are numbered in the order
// they are built, and a build whose event is later dropped leaves a gap.
Fdn::Dictionary SocialContext::MakeTrackingEvent(int32_t eventType, int32_t keyType1, const std::string& value1,
                                                 int32_t keyType2, const std::string& value2, Fdn::Date date) {
    Fdn::Dictionary event;
    event.Set("eventType", std::to_string(eventType));
    event.Set("step", std::to_string(++mTrackingStep));
    event.Set("session", mTrackingSessionId);
    event.Set("eventKeyType01", std::to_string(keyType1));
    event.Set("eventValue01", value1);
    event.Set("eventKeyType02", std::to_string(keyType2));
    event.Set("eventValue02", value2);
    event.Set("timestamp", FormatUTCTimestamp(date));
    return event;
}

// Returns false only when the type or the app's logging is disabled. An opted-out user gets true
// with nothing recorded, and so does an event that finds no room in the cache.
bool SocialContext::LogTrackingEvent(int32_t eventType, int32_t keyType1, const Fdn::Value& value1, int32_t keyType2,
                                     const Fdn::Value& value2, Fdn::Date date) {
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    // The first session id can start the module, which reads the saved user record in place of
    // this one: the record is read only after that, and held for the call.
    if (mTrackingSessionId.empty() && !mCoreUserInfo->m_bUserLoggingDisabled) {
        NewTrackingSessionId();
        if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    }
    const std::shared_ptr<CoreUserInfo> held = mCoreUserInfo;
    CoreUserInfo& user = *held;
    // An opted-out user is not reported to anyone, the attribution package included.
    if (user.m_bUserLoggingDisabled) return true;
    // This runs before the check for disabled types, so launches reach the attribution package
    // even when the event itself is not recorded.
    if (mpAttribution) {
        if (eventType == 10000 || eventType == 10002 || eventType == 10003) {
            mpAttribution->TrackEvent("launch", Fdn::Value(Fdn::Dictionary()));
        } else if (eventType == 10001) {
            Fdn::Dictionary launch;
            launch.Set("UIApplicationLaunchOptionsRemoteNotificationKey", "");
            mpAttribution->TrackEvent("launch", Fdn::Value(std::move(launch)));
        }
    }
    // Needs the priority list, which NewTrackingSessionId fills; that is one more reason why the
    // session id comes first.
    if (!user.m_EventsCounter) {
        for (const int32_t type : mTrackingPriorities) SetTrackingCount(type, 0);
    }
    CoreController& controller = *mController;
    // Zero means not set. The defaults match the replacements in SetEventsSendingParameters, which
    // stores no zero itself.
    if (controller.dEventsSendStartTime == 0) controller.dEventsSendStartTime = 60;
    if (controller.dTimeIntervalForEventsSending == 0) controller.dTimeIntervalForEventsSending = 600;
    if (controller.dMaxEventsCache == 0) controller.dMaxEventsCache = 100;
    // The module's own requests: nobody asked, so their events (a failure among them) go to the
    // module's own listener, which drops them, not to the game.
    if (mbFirstTrackingEvent) {
        // Cleared before the request is queued, so the status is asked for once.
        // HandleTrackingAnswer takes the answer; until then the present settings decide what is
        // enabled.
        mbFirstTrackingEvent = false;
        const int32_t requestId = VELD_MapRequestToListener(kListenerCore, controller.getNextRequestId());
        controller.addState(CoreRequestKind::kGetSellIdStatus, requestId);
    }
    if (!IsTrackingEventEnabled(eventType)) return false;
    // Asks for a uid only if there is none, no such request is queued and the network access is
    // not "N". Otherwise each event logged without a uid would queue another request.
    if (!user.m_QZUID && !controller.isUIDReqInQ() && mNetworkAccessType != "N") {
        const int32_t requestId = VELD_MapRequestToListener(kListenerCore, controller.getNextRequestId());
        // No request waits for this uid: none of an earlier wait's next step goes with it.
        controller.iReturnState = 0;
        controller.addState(CoreRequestKind::kGetLatestUid, requestId);
    }

    std::string first = value1.IsNull() ? std::string() : value1.Describe();
    // These two types carry the type of the event recorded before them in place of the caller's
    // first key and value.
    if (eventType == 20000 || eventType == 20001) {
        keyType1 = 15;
        first = std::to_string(mLastTrackedType);
    }
    // Before the session-length event, which then becomes the type the next stop carries.
    if (eventType != 20002 && eventType != 30043 && eventType != 30044) mLastTrackedType = eventType;
    // Types 10000 to 10004 start the session clock, and 20000 to 20003 stop it if it is running. A
    // second stop in a row finds no start time and adds no length event.
    if (eventType >= 10000 && eventType <= 10004) {
        controller.mSessionStartedTime = date;
    } else if (eventType >= 20000 && eventType <= 20003 && controller.mSessionStartedTime) {
        // A start at 1000.0 and a stop at 1090.7 give 90, as the cast cuts the fraction. The sign
        // is dropped below, so a clock set back does not give a negative length.
        const double seconds = date.mSince1970 - controller.mSessionStartedTime->mSince1970;
        controller.mSessionStartedTime.reset();
        // The nested call goes no deeper, since 10005 lies outside both ranges above. It comes
        // before the stop event is built, so the length event gets the lower step number.
        LogTrackingEvent(10005, 7, Fdn::Value(int64_t(seconds < 0 ? -seconds : seconds)), 0, Fdn::Value(),
                         Fdn::Date::Now(mRunLoop.GetClock()));
    }
    Fdn::Dictionary event =
        MakeTrackingEvent(eventType, keyType1, first, keyType2, value2.IsNull() ? std::string() : value2.Describe(), date);
    // A full cache is moved to the store before the new event goes in. Types 20000 and 20001 skip
    // the move, so with a full cache they go through the eviction in CacheTrackingEvent.
    const size_t cached = user.m_TrackingData ? user.m_TrackingData->Size() : 0;
    if (double(cached) >= controller.dMaxEventsCache && eventType != 20000 && eventType != 20001)
        MoveTrackingCacheToStore();
    CacheTrackingEvent(eventType, std::move(event));
    return true;
}

// Adds the event under the next count of its type and, when the cache is full, evicts by priority.
// The user record must exist. Each type's cached events are numbered 1 to n without gaps, and
// because only the latest one is ever evicted, lowering the count by one keeps that true.
void SocialContext::CacheTrackingEvent(int32_t eventType, Fdn::Dictionary event) {
    CoreUserInfo& user = *mCoreUserInfo;
    if (!user.m_TrackingData) user.m_TrackingData.emplace();
    // An unknown type joins at the end of the list, which makes it the lowest priority and the
    // first to be evicted.
    if (std::find(mTrackingPriorities.begin(), mTrackingPriorities.end(), eventType) == mTrackingPriorities.end()) {
        mTrackingPriorities.push_back(eventType);
        SetTrackingCount(eventType, 0);
    }
    // Moves the event out, so it may run only once per call; each path below returns straight
    // after it.
    const auto store = [&] {
        const int32_t count = TrackingCount(eventType) + 1;
        SetTrackingCount(eventType, count);
        user.m_TrackingData->Set(Key(eventType, count, mTrackingSessionId), Fdn::Value(std::move(event)));
    };
    if (double(user.m_TrackingData->Size()) < mController->dMaxEventsCache) return store();
    // Full: the latest event of the lowest priority that has one makes room, unless that would
    // be an event of a type above the new one.
    for (auto type = mTrackingPriorities.rbegin(); type != mTrackingPriorities.rend(); ++type) {
        // With two events of type 30000 cached and none of a lower type, a new 10000 removes the
        // one with count 2 and sets the count to 1. If the walk reaches the new event's own type
        // with a count of 3, number 3 is removed and the new event takes its place.
        const int32_t count = TrackingCount(*type);
        // All lower types are empty and what remains ranks higher, so the new event itself is the
        // one to go.
        if (*type == eventType && count == 0) {
            RecordDroppedEvent();
            return;
        }
        if (count > 0) {
            user.m_TrackingData->Remove(Key(*type, count, mTrackingSessionId));
            SetTrackingCount(*type, count - 1);
            RecordDroppedEvent();
            return store();
        }
    }
}

// Keeps one running record of lost events instead of one per loss. The first loss creates it with
// the value "1", the next raises that to "2" and renews the timestamp, while its step stays that
// of the first loss. The user record and the cache must exist.
void SocialContext::RecordDroppedEvent() {
    CoreUserInfo& user = *mCoreUserInfo;
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    const int32_t count = TrackingCount(kDroppedEvents);
    if (count > 0)
        if (Fdn::Value* dropped = user.m_TrackingData->Find(Key(kDroppedEvents, count, mTrackingSessionId));
            dropped && dropped->IsDictionary()) {
            Fdn::Dictionary& record = dropped->MutableDictionary();
            record.Set("eventValue01", std::to_string(record.Get("eventValue01").IntValue() + 1));
            record.Set("timestamp", FormatUTCTimestamp(now));
            return;
        }
    // Reached when no tally is cached under this session, for example after the cache was moved to
    // the store; the tally then starts again at 1.
    Fdn::Dictionary record = MakeTrackingEvent(kDroppedEvents, 5, "1", 0, "", now);
    SetTrackingCount(kDroppedEvents, count + 1);
    user.m_TrackingData->Set(Key(kDroppedEvents, count + 1, mTrackingSessionId), Fdn::Value(std::move(record)));
}

// Hands the cached events to the store and keeps those it refuses. Without a store, or when every
// event is refused, cache and counters stay untouched, and CacheTrackingEvent has to evict.
void SocialContext::MoveTrackingCacheToStore() {
    if (!mCoreUserInfo || !mCoreUserInfo->m_TrackingData || mCoreUserInfo->m_TrackingData->Empty()) return;
    TrackingStore* store = GetTrackingStore();
    if (!store) return;
    Fdn::Array records;
    for (const auto& [key, event] : mCoreUserInfo->m_TrackingData->Entries()) records.push_back(event);
    const Fdn::Array refused = store->InsertEvents(records);
    if (refused.size() == records.size()) return;
    // What the store took leaves the cache; what it refused stays. Each type's kept events are
    // numbered 1..n again in their order and counted anew, so the cache's limit and its eviction
    // of a type's latest event hold for them.
    std::map<int32_t, std::vector<std::pair<int32_t, Fdn::Value>>> keptByType;
    for (const auto& [entryKey, event] : mCoreUserInfo->m_TrackingData->Entries()) {
        // The store returns events without their keys, so refused ones are found again by content.
        if (std::find(refused.begin(), refused.end(), event) == refused.end()) continue;
        const std::string key = entryKey.ToText();
        // "10001-3-<session>" gives type 10001 from the text before the first dash. The count 3 is
        // read from "3-<session>", which relies on IntValueOf stopping at the second dash.
        const size_t dash = key.find('-');
        const int32_t type = Fdn::IntValueOf(key.substr(0, dash));
        const int32_t count = dash == std::string::npos ? 0 : Fdn::IntValueOf(key.substr(dash + 1));
        keptByType[type].emplace_back(count, event);
    }
    Fdn::Dictionary kept;
    // Starting all types at 0 clears the counts of those whose events have all left; a stale count
    // would point eviction at a key that is gone.
    mCoreUserInfo->m_EventsCounter.reset();
    for (const int32_t type : mTrackingPriorities) SetTrackingCount(type, 0);
    // If events 2 and 5 of a type were refused, they become 1 and 2 and the count becomes 2. The
    // new keys use the current session id, since eviction looks events up by it; the session
    // inside each event is unchanged.
    for (auto& [type, events] : keptByType) {
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < events.size(); ++i)
            kept.Set(Key(type, int32_t(i + 1), mTrackingSessionId), std::move(events[i].second));
        SetTrackingCount(type, int32_t(events.size()));
    }
    mCoreUserInfo->m_TrackingData = std::move(kept);
}

// Values out of range are replaced, not reported, so the result is true in every case. A start
// delay of 180 becomes 60, as the upper end is excluded, and an interval of 300 becomes 600, as
// both ends are. An interval of -1 is accepted as it is.
bool SocialContext::SetEventsSendingParameters(double startDelay, double interval, double cacheSize) {
    CoreController& controller = *mController;
    // NaN fails every comparison, so it takes the replacement too.
    controller.dEventsSendStartTime = (startDelay >= 10 && startDelay < 180) ? startDelay : 60;
    controller.dTimeIntervalForEventsSending = (interval == -1 || (interval > 300 && interval < 3600)) ? interval : 600;
    controller.dMaxEventsCache = (cacheSize > 0 && cacheSize < 100) ? cacheSize : 100;
    return true;
}

// Asks for an upload and marks it as forced, which makes HandleTrackingAnswer report the outcome
// to the game. The batch is 200 events, or 100 when the network access is "N".
int32_t SocialContext::ForcePostTrackingEvents() {
    CoreController& controller = *mController;
    controller.bForcePostEventsData = true;
    controller.mbForcedUpload = true;
    controller.mTelemetryBatchSize = mNetworkAccessType != "N" ? 200 : 100;
    return getNextRequestId();
}

int32_t SocialContext::PostTrackingEventsNow(int32_t limit) {
    const int32_t requestId = ForcePostTrackingEvents();
    CoreController& controller = *mController;
    // The limit can only lower the batch: 50 replaces 200, while 0, a negative number or 500
    // leaves it. It must follow ForcePostTrackingEvents, which sets the batch size anew.
    if (limit >= 1 && limit <= controller.mTelemetryBatchSize) controller.mTelemetryBatchSize = limit;
    return requestId;
}

// Moves the cache to the store first, so that the newest events can be part of the selection.
// Returns the body as JSON text, or an empty string if it cannot be written as JSON.
std::string SocialContext::BuildTrackingUploadBody() {
    MoveTrackingCacheToStore();
    CoreController& controller = *mController;
    // Stands in when there is no user record, so the body still carries each of its fields.
    const CoreUserInfo empty;
    // Held: the device id below may start the module, which replaces the record.
    const std::shared_ptr<const CoreUserInfo> held = mCoreUserInfo;
    const CoreUserInfo& user = held ? *held : empty;
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    std::time_t seconds = std::time_t(now.mSince1970);
    std::tm local{};
    localtime_r(&seconds, &local);
    struct utsname names;
    const std::string release = uname(&names) == 0 ? names.release : "";

    Fdn::Dictionary body;
    body.Set("uid", user.m_QZUID ? *user.m_QZUID : std::string());
    body.Set("sellId", std::to_string(user.m_iAppSellId));
    body.Set("now_timestamp", FormatUTCTimestamp(now));
    body.Set("timezone", local.tm_zone ? std::string(local.tm_zone) : std::string());
    body.Set("networkAccess", mNetworkAccessType);
    body.Set("buildId", user.m_AppVersion ? *user.m_AppVersion : std::string());
    body.Set("hwId", std::to_string(user.m_iHWID));
    body.Set("firmwareVer", release);
    body.Set("sdkVer", "4.3.1");
    body.Set("sdkCfg", "DL");
    body.Set("carrier", getCarrierName());
    body.Set("deviceId", GetVeldDeviceId());
    // Cleared even when there is no store, so row ids of an earlier upload cannot be taken for
    // those of this one.
    controller.mUploadRows.clear();
    if (TrackingStore* store = GetTrackingStore()) {
        Fdn::Array events = store->SelectEvents(controller.mTelemetryBatchSize, &controller.mUploadRows);
        // From here on the batch size is the number of events really selected, which may be below
        // the limit asked for.
        controller.mTelemetryBatchSize = int32_t(events.size());
        if (!events.empty()) body.Set("events", Fdn::Value(std::move(events)));
    }
    auto json = Fdn::ValueToJson(Fdn::Value(std::move(body)));
    return json.Ok() ? json.value : std::string();
}

// Builds an id from the UTC timestamp, the end of the uid or of a number made from the device id,
// and random digits up to 24 characters. With a timestamp of 14 characters there is room for 10: a
// 13-digit uid keeps its last 10 digits, and a 7-digit one is followed by 3 random digits.
void SocialContext::NewTrackingSessionId() {
    // LogTrackingEvent sets up its counters from this list, so it must be filled before the first
    // event is cached.
    if (mTrackingPriorities.empty())
        mTrackingPriorities.assign(std::begin(kInitialPriorities), std::end(kInitialPriorities));
    constexpr size_t kLength = 24;
    std::string id = FormatUTCTimestamp(Fdn::Date::Now(mRunLoop.GetClock()));
    std::erase(id, '_');
    std::string tail;
    if (mCoreUserInfo && mCoreUserInfo->m_QZUID && !mCoreUserInfo->m_QZUID->empty()) {
        tail = *mCoreUserInfo->m_QZUID;
    } else {
        const std::string device = GetVeldDeviceId();
        // Eight hex digits at most fit into 32 bits, and the check below keeps std::stoul from
        // throwing on other text. "0000ABCD" gives "43981"; a device id that fails the check
        // leaves the tail to the random digits.
        const std::string last = device.size() > 8 ? device.substr(device.size() - 8) : device;
        if (!last.empty() && last.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            tail = std::to_string(uint32_t(std::stoul(last, nullptr, 16)));
    }
    // Sizes are unsigned, so a plain subtraction would wrap for a timestamp longer than 24
    // characters. Such a timestamp stays whole and gets no tail.
    const size_t room = id.size() < kLength ? kLength - id.size() : 0;
    if (tail.size() > room) tail = tail.substr(tail.size() - room);
    id += tail;
    std::random_device random;
    while (id.size() < kLength) id += char('0' + random() % 10);
    mTrackingSessionId = id;
}

// Handles the answers to event uploads and to the sell id status request; other kinds are ignored.
// A negative code means failure.
void SocialContext::HandleTrackingAnswer(CoreRequestKind kind, const Fdn::Dictionary* answer, int32_t code,
                                         int32_t requestId) {
    CoreController& controller = *mController;
    if (kind == CoreRequestKind::kLogEvent) {
        // Read and cleared whatever the outcome, so a forced upload is reported to the game once
        // and later automatic ones stay silent.
        const bool forced = controller.mbForcedUpload;
        controller.mbForcedUpload = false;
        if (code >= 0) {
            // Exactly the rows this upload carried, whatever the batch size is now.
            std::vector<int64_t> rows;
            if (mpCurrentResponse)
                if (const Fdn::Value* carried = mpCurrentResponse->Find("uploadRows"); carried && carried->IsArray())
                    for (const Fdn::Value& row : carried->GetArray()) rows.push_back(row.LongLongValue());
            // Rows are deleted only after a successful answer. After a failure they stay in the
            // store and can be selected again.
            if (TrackingStore* store = GetTrackingStore()) store->DeleteRows(rows);
            if (forced) SendEventToGame(SocialEvent(1), requestId, Fdn::Value());
        } else if (forced) {
            SendEventToGame(SocialEvent(2), requestId, Fdn::Value(std::to_string(code)));
        }
        return;
    }
    // A failed or empty answer leaves the earlier settings in force.
    if (kind != CoreRequestKind::kGetSellIdStatus || code < 0 || !answer) return;
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    CoreUserInfo& user = *mCoreUserInfo;
    user.m_bAppLoggingDisabled = answer->Get("appDisabled").IntValue() != 0;
    // The new list replaces the old one, so a type missing from the answer is enabled again, and
    // an answer without the list enables them all.
    user.m_DisabledEvents.clear();
    if (const Fdn::Value* disabled = answer->Find("eventsDisabled"); disabled && disabled->IsArray())
        for (const Fdn::Value& type : disabled->GetArray()) user.m_DisabledEvents.push_back(type.IntValue());
    CoreMainLog("Received Sell ID Status; Logging Disabled: " + std::to_string(user.m_bAppLoggingDisabled ? 1 : 0));
    CoreMainLog("Received Sell ID Status; Disabled Events: " + std::to_string(user.m_DisabledEvents.size()));
    for (const int32_t type : user.m_DisabledEvents) CoreMainLog("    Disabled Event: " + std::to_string(type));
}

void SocialContext::StartConversionTracker(const std::string& goalId) {
    if (goalId.empty() || !mpFoundation) return;
    // Replaces and destroys a tracker from an earlier call. The tracker gets a reference to this
    // context, which must outlive it.
    mConversionTracker = std::make_unique<ConversionTracker>(*this);
    mConversionTracker->startConversionTrackerWithGoalId(goalId);
}

}  // namespace QZ::Social
