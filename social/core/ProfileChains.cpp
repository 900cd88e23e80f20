// The profile and avatar chains and their starters.

#include "social/core/ProfileChains.h"

#include <algorithm>
#include <cctype>

#include "social/core/ChainedRequestManager.h"
#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// Lets the chains below write event codes as plain numbers.
SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// Removes each occurrence of the id and does nothing when the optional is empty, so a cached user
// that lacks one of its two ids can be passed without a check.
void Strike(IdList& ids, const std::optional<std::string>& id) {
    if (id) ids.erase(std::remove(ids.begin(), ids.end(), *id), ids.end());
}

// Each id once, in the order given.
IdList Once(const IdList& ids) {
    // For example, "7", "3", "7" gives "7", "3". The search is linear for each id, so the cost
    // grows with the square of the list length.
    IdList unique;
    for (const std::string& id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    return unique;
}

Fdn::Array TextArray(const IdList& ids) {
    Fdn::Array array;
    for (const std::string& id : ids) array.push_back(Fdn::Value(id));
    return array;
}

}  // namespace

// Common last step of the starters. The chain gets its id and its two final events before the
// manager takes it over, so it is complete when the manager first sees it. The id is kept in a
// local because the chain pointer is empty after the move. Callers recognise the later success or
// error event by the returned id.
int32_t StartChain(SocialContext& context, std::shared_ptr<ChainedRequest> chain, int32_t successEvent,
                   int32_t errorEvent) {
    const int32_t requestId = context.getNextRequestId();
    chain->initOriginalRequestId(requestId, Ev(successEvent), Ev(errorEvent));
    context.GetChainedRequestManager().addChainedRequest(std::move(chain));
    return requestId;
}

// --- CRGetUserInfos: 1 send, 2 wait, 3 answered, 4 failed, 5 all cached, 6 time-out ---

CRGetUserInfos::CRGetUserInfos(SocialContext& context, IdList keystoneIds, IdList latticeIds)
    : StepChain(context, 3), m_UserKeystoneIds(std::move(keystoneIds)), m_UserLatticeIds(std::move(latticeIds)),
      m_UserToRequestKeystoneIds(Once(m_UserKeystoneIds)), m_UserToRequestLatticeIds(Once(m_UserLatticeIds)) {
    // Reduces the request to users the cache does not know. A user found by either id is struck
    // from both lists: if the cached user has keystone id "10" and mobile id "77", asking for both
    // sends neither. Without a cache the full deduplicated lists are requested.
    if (QZMTX_KAPPAData* cache = context.GetKappaData()) {
        auto cached = cache->getBasicUserInfoWithKeystoneIds(m_UserKeystoneIds);
        for (auto& user : cache->getBasicUserInfoWithLatticeIds(m_UserLatticeIds)) cached.push_back(std::move(user));
        for (const auto& user : cached) {
            Strike(m_UserToRequestKeystoneIds, user->keystoneId);
            Strike(m_UserToRequestLatticeIds, user->qzmobileUserId);
        }
    }
    // Nothing left to ask, either because all users are cached or because both input lists were
    // empty: the chain starts in an end state and sends no request.
    if (m_UserToRequestKeystoneIds.empty() && m_UserToRequestLatticeIds.empty()) m_State = 5;
}

void CRGetUserInfos::sendNextRequest(ChainedRequestManager&) {
    // Without a module the id is -1, the same as a request that could not be sent, and state 4 is
    // given as the state for that case.
    QZMTX_KAPPAModule* module = mContext.GetKappaAccount().Module();
    Sent(module ? module->GetUserInfo(TextArray(m_UserToRequestKeystoneIds), TextArray(m_UserToRequestLatticeIds)) : -1,
         4);
}

void CRGetUserInfos::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    // The answered request is no longer open, so its id is dropped before the outcome is sorted.
    // Server errors are tested first because they end in the time-out state and not in the
    // ordinary failure state.
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 6;
    } else if (event == Ev(166)) {
        // The answer is stored only in the cache; the chain itself keeps nothing of it. A change
        // that skips this update would also lose the new users for the completion step, which is
        // given only the ids.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
            if (const Fdn::Value& users = data["userInfo"]; users.IsArray()) cache->updateBasicUserInfoWithSocialUsers(users.GetArray());
        m_State = 3;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
    }
}

// On success the result is built from the ids the caller gave, not from the reduced request lists,
// so cached and newly fetched users are treated alike. State 5 takes the same path without any
// request having been made.
void CRGetUserInfos::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 3 || m_State == 5) {
        m_CompletedResults = UserInfoResult(m_UserKeystoneIds, m_UserLatticeIds);
        return Deliver(manager, m_OriginalSuccessEvent);
    }
    if (m_State == 6) return DeliverTimedOut(manager);
    Deliver(manager, m_OriginalErrorEvent);
}

int32_t SocialContext::GetUserInfos(const std::vector<std::string>& keystoneIds, const std::vector<std::string>& latticeIds) {
    // Must come before the chain is created: the constructor already reads the Kappa cache, and
    // the send step needs the module.
    InitKappaModule();
    return StartChain(*this, std::make_shared<CRGetUserInfos>(*this, keystoneIds, latticeIds), 166, 165);
}

// --- CRGetUserProfile ---

CRGetUserProfile::CRGetUserProfile(SocialContext& context, std::string keystoneId)
    : StepChain(context, 7), m_KeystoneId(std::move(keystoneId)) {
    // Odd states send and the even state after each waits: 1 asks for profile and visibility, 3
    // for the profile only, 5 for the visibility only. 7 is success, 8 failure, 9 time-out and 10
    // cancelled. A known visibility of 0 needs no profile and ends at once, as does a known
    // visibility with a cached profile. Without a cache both are unknown and the chain starts at
    // 1.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    const auto visible = cache ? cache->getProfileVisibilityWithKeystoneId(m_KeystoneId) : std::nullopt;
    const bool profile = cache && cache->getUserProfile(m_KeystoneId);
    if (visible)
        m_State = *visible == 0 || profile ? 7 : 3;
    else
        m_State = profile ? 5 : 1;
}

// Lists only requests still open; -1 marks a slot that was never used or is already answered. In
// state 2 there can be two ids.
std::vector<int32_t> CRGetUserProfile::getSubRequestIds() const {
    std::vector<int32_t> ids;
    for (int32_t id : {m_PendingRequestIdForProfile, m_PendingRequestIdForVisibility})
        if (id >= 0) ids.push_back(id);
    return ids;
}

void CRGetUserProfile::sendNextRequest(ChainedRequestManager&) {
    // State 1 meets both conditions, so the two requests go out side by side and neither waits for
    // the other.
    if (m_State == 1 || m_State == 3) m_PendingRequestIdForProfile = mContext.RequestUserProfile(m_KeystoneId);
    if (m_State == 1 || m_State == 5) m_PendingRequestIdForVisibility = mContext.CheckProfileVisibility(m_KeystoneId);
    // Moves 1 to 2, 3 to 4 and 5 to 6. It has to come last, because the conditions above test the
    // sending state.
    if (m_State == 1 || m_State == 3 || m_State == 5) ++m_State;
}

// Waiting happens only in the even states below the first end state. Negative ids are refused at
// once, since a cleared slot holds -1 and would otherwise match. Failure events are accepted for
// either open request; ordinary events must belong to the request they came with, 241 and 242 for
// the profile, 255 and 256 for the visibility.
bool CRGetUserProfile::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    if (m_State % 2 != 0 || m_State >= mFirstEndState || requestId < 0) return false;
    if (IsFailureEvent(event))
        return requestId == m_PendingRequestIdForProfile || requestId == m_PendingRequestIdForVisibility;
    if (requestId == m_PendingRequestIdForProfile) return event == Ev(241) || event == Ev(242);
    if (requestId == m_PendingRequestIdForVisibility) return event == Ev(255) || event == Ev(256);
    return false;
}

// The two answers may come in either order. From state 2, a profile answer leads to 6, where the
// visibility is still open, and a visibility answer leads to 4, where the profile is. The second
// answer, or the only one asked for, ends in state 7.
void CRGetUserProfile::handleResponseFromRequestId(int32_t requestId, SocialEvent event, const Fdn::Value& data) {
    // Decided before the slot is cleared, because the comparison needs the stored id.
    const bool profile = requestId == m_PendingRequestIdForProfile;
    (profile ? m_PendingRequestIdForProfile : m_PendingRequestIdForVisibility) = -1;
    // One failed request ends the whole chain, even while the other is open; End takes care of the
    // one left over.
    if (IsServerError(event)) return End(9, Fdn::Value());
    if (event == Ev(242) || event == Ev(256)) return End(8, ErrorResult(data));
    // Only a profile answer writes to the cache here; a visibility answer just moves the chain on.
    if (profile)
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
            cache->updateUserProfileCache(m_KeystoneId,
                                          data["userProfile"].As<IdentityUserProfile>(IdentityUserProfile::kClassName));
    // Both answered (or the only one asked for): the result; else wait for the other.
    if (m_State == 2)
        m_State = profile ? 6 : 4;
    else
        End(7, UserInfoResult(std::vector<std::string>{m_KeystoneId}, std::nullopt));
}

// Registers each open request, with its success and failure events, to have its response ignored,
// then clears both slots. Each request needs its own pair of events. A second call finds -1 in
// both and does nothing.
void CRGetUserProfile::IgnoreOpenSteps() {
    if (m_PendingRequestIdForProfile >= 0)
        mContext.QueueIgnoreResponse(m_PendingRequestIdForProfile, Ev(241), Ev(242));
    if (m_PendingRequestIdForVisibility >= 0)
        mContext.QueueIgnoreResponse(m_PendingRequestIdForVisibility, Ev(255), Ev(256));
    m_PendingRequestIdForProfile = m_PendingRequestIdForVisibility = -1;
}

// Shared exit of the response handler. After a full success both slots are already -1, so only the
// result and the state are set.
void CRGetUserProfile::End(int32_t state, Fdn::Value results) {
    IgnoreOpenSteps();
    m_CompletedResults = std::move(results);
    m_State = state;
}

void CRGetUserProfile::sendCompleteEvent(ChainedRequestManager& manager) {
    // Results are still null in state 7 when the constructor found everything in the cache, since
    // End never ran. They are built here so that this case delivers the same kind of result.
    if (m_State == 7 && m_CompletedResults.IsNull())
        m_CompletedResults = UserInfoResult(std::vector<std::string>{m_KeystoneId}, std::nullopt);
    // A cancelled chain is finished with the manager without passing through DeliverEnd.
    if (m_State == 10) return finishChainedRequest(manager);
    DeliverEnd(manager, 7, 9);
}

// Repeated calls return true without cancelling again. The profile request is a core request and
// the visibility check a chain, so each needs its own cancel call. The slots are cleared before
// the move to state 10, which leaves no open sub-request ids.
bool CRGetUserProfile::cancel() {
    if (m_IsCanceled) return true;
    if (m_PendingRequestIdForProfile >= 0) mContext.CancelCoreRequest(m_PendingRequestIdForProfile);
    // The visibility check is a chain of its own.
    if (m_PendingRequestIdForVisibility >= 0) mContext.CancelChainedRequest(m_PendingRequestIdForVisibility);
    m_PendingRequestIdForProfile = m_PendingRequestIdForVisibility = -1;
    return CancelTo(10);
}

int32_t SocialContext::GetUserProfile(const std::string& keystoneId) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetUserProfile>(*this, keystoneId), 241, 242);
}

// --- CRGetProfilePrivacy: 1 send, 2 wait, 3 success, 4 failure, 5 time-out ---

void CRGetProfilePrivacy::sendNextRequest(ChainedRequestManager&) { Sent(mContext.RequestProfileVisibility(), 4); }

// Reduces the answer to two texts. "everyone" in any letter case gives "4"; another text, a
// missing setting or a value that is not a text gives "1". So "Everyone" becomes "4" and "friends"
// becomes "1".
void CRGetProfilePrivacy::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 5;
    } else if (event == Ev(179)) {
        const Fdn::Value& setting = data["privacySetting"];
        const bool everyone = setting.IsString() && EqualsIgnoringCase(setting.String(), "everyone");
        Fdn::Dictionary result;
        result.Set("privacySetting", everyone ? "4" : "1");
        result.Set("resultCode", "0");
        m_CompletedResults = Fdn::Value(std::move(result));
        m_State = 3;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
    }
}

void CRGetProfilePrivacy::sendCompleteEvent(ChainedRequestManager& manager) { DeliverEnd(manager, 3, 5); }

int32_t SocialContext::GetProfilePrivacy() {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetProfilePrivacy>(*this), 179, 180);
}

// --- CRGetAvatarsByUserIds: 1 send, 2 wait, 3 success, 4 failure, 5 time-out ---

CRGetAvatarsByUserIds::CRGetAvatarsByUserIds(SocialContext& context, IdList keystoneIds)
    : StepChain(context, 3), m_KeystoneIds(std::move(keystoneIds)) {
    // An id counts as cached only if both its avatar mapping and the avatar itself are there; a
    // mapping to an avatar no longer held is asked for again. Empty ids are skipped and repeated
    // ones are requested once.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    for (const std::string& id : m_KeystoneIds) {
        if (id.empty()) continue;
        const auto avatarId = cache ? cache->getUserAvatarMapping(id) : std::nullopt;
        // The cache pointer needs no test here, because avatarId can only be set when there is a
        // cache.
        if (avatarId && cache->getAvatar(*avatarId)) continue;
        if (std::find(m_KeystoneIdsToRequest.begin(), m_KeystoneIdsToRequest.end(), id) == m_KeystoneIdsToRequest.end())
            m_KeystoneIdsToRequest.push_back(id);
    }
    // State 3 is also the success state after an answer, so a fully cached or empty list completes
    // like a fetched one, without a request.
    if (m_KeystoneIdsToRequest.empty()) m_State = 3;
}

void CRGetAvatarsByUserIds::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.GetKappaAccount().KappaGetAvatarsByUserIds(m_KeystoneIdsToRequest), 4);
}

void CRGetAvatarsByUserIds::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 5;
    } else if (event == Ev(108)) {
        const Fdn::Value& list = data["userAvatars"];
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData(); cache && list.IsArray()) {
            std::vector<std::shared_ptr<IdentityAvatar>> avatars;
            // Several users can share an avatar, so avatars are collected once by avatarId: three
            // entries with avatars 5, 8 and 5 give two avatars. An entry whose avatar cannot be
            // read as an IdentityAvatar is passed over.
            for (const Fdn::Value& entry : list.GetArray()) {
                auto avatar = entry["avatar"].As<IdentityAvatar>(IdentityAvatar::kClassName);
                if (!avatar) continue;
                const bool known = std::any_of(avatars.begin(), avatars.end(),
                                               [&](const auto& other) { return other->avatarId == avatar->avatarId; });
                if (!known) avatars.push_back(std::move(avatar));
            }
            // The avatars are stored before the user map that refers to them. The map update gets
            // the full list, since each user needs an own entry even when the avatar is shared.
            cache->updateAvatarCacheWithAvatarArray(avatars);
            cache->updateUserAvatarMapWithArray(list.GetArray());
        }
        m_State = 3;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
    }
}

// The result is asked for with all ids the caller gave, including those that were cached and
// therefore not requested.
void CRGetAvatarsByUserIds::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 3) {
        m_CompletedResults = UserInfoResult(m_KeystoneIds, std::nullopt);
        return Deliver(manager, m_OriginalSuccessEvent);
    }
    if (m_State == 5) return DeliverTimedOut(manager);
    Deliver(manager, m_OriginalErrorEvent);
}

int32_t SocialContext::GetAvatarsByUserIds(const std::vector<std::string>& keystoneIds) {
    InitKappaModule();
    return StartChain(*this, std::make_shared<CRGetAvatarsByUserIds>(*this, keystoneIds), 108, 109);
}

// --- CRGetDefaultAvatarGallery: 3 galleries, 4 wait; 5 avatars, 6 wait; 7 success, 8 failure,
// 9 time-out ---

CRGetDefaultAvatarGallery::CRGetDefaultAvatarGallery(SocialContext& context, std::string galleryName)
    : StepChain(context, 7), m_DefaultGalleryName(std::move(galleryName)) {
    // A cached gallery is used only if its name is the wanted one; then the chain starts in its
    // success state. Otherwise it begins at 3, the gallery list, as this chain has no states 1 and
    // 2.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    auto cached = cache ? cache->getDefaultAvatarGallery() : nullptr;
    if (cached && cached->galleryName == m_DefaultGalleryName) {
        m_AvatarGallery = std::move(cached);
        m_State = 7;
    } else {
        m_State = 3;
    }
}

void CRGetDefaultAvatarGallery::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 3) {
        // The country is added only if the cache knows it: language "pt" with country "PT" gives
        // "pt_PT", without a country just "pt".
        std::string locale = mContext.GetUserLanguageCode();
        QZMTX_KAPPAData* cache = mContext.GetKappaData();
        if (const auto country = cache ? cache->getCountry() : std::nullopt) locale += "_" + *country;
        // A refusal arrives as a delayed 222 on the id answered.
        Sent(mContext.RequestAvatarGalleries(locale), 8);
    } else if (m_State == 5) {
        // The user may have signed out since the gallery list: a refusal ends the chain too.
        Sent(mContext.GetKappaAccount().KappaGetGalleryAvatars(m_AvatarGallery->galleryId, std::nullopt, std::nullopt), 8);
    }
}

// Each of the two steps has its own event pair, so the state decides which answers count: 221 and
// 222 for the gallery list, 223 and 224 for the avatars.
bool CRGetDefaultAvatarGallery::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    return m_State == 4 ? Awaits(requestId, event, {221, 222}) : Awaits(requestId, event, {223, 224});
}

void CRGetDefaultAvatarGallery::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 9;
    } else if (event == Ev(221)) {
        // The first gallery with the wanted name is kept and the search stops. State 5 is entered
        // only with a gallery set, which the next send step relies on when it reads the galleryId.
        // No match ends in failure with code "-1007", although the request itself succeeded.
        const Fdn::Value& list = data["galleryList"];
        if (list.IsArray())
            for (const Fdn::Value& entry : list.GetArray()) {
                auto gallery = entry.As<IdentityAvatarGallery>(IdentityAvatarGallery::kClassName);
                if (gallery && gallery->galleryName == m_DefaultGalleryName) {
                    m_AvatarGallery = std::move(gallery);
                    break;
                }
            }
        if (m_AvatarGallery) {
            m_State = 5;
        } else {
            m_CompletedResults = SocialContext::MakeErrorDict("", "", "-1007", "", "");
            m_State = 8;
        }
    } else if (event == Ev(223)) {
        // Avatars that came with the gallery list are dropped first, so the gallery holds only
        // those of this answer. Entries of another kind are skipped.
        m_AvatarGallery->avatars.clear();
        if (const Fdn::Value& list = data["avatarList"]; list.IsArray())
            for (const Fdn::Value& entry : list.GetArray())
                if (auto avatar = entry.As<IdentityAvatar>(IdentityAvatar::kClassName))
                    m_AvatarGallery->avatars.push_back(std::move(avatar));
        // Storing the completed gallery lets the constructor of a later chain end at once; the
        // avatars also go into the common avatar cache.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
            cache->updateAvatarCacheWithAvatarArray(m_AvatarGallery->avatars);
            cache->setDefaultAvatarGallery(m_AvatarGallery);
        }
        m_State = 7;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 8;
    }
}

// The fetched and the cached gallery both arrive in state 7, so the "gallery" entry is built here
// for both.
void CRGetDefaultAvatarGallery::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 7) {
        Fdn::Dictionary result;
        result.Set("gallery", Fdn::Value(m_AvatarGallery));
        m_CompletedResults = Fdn::Value(std::move(result));
        return Deliver(manager, m_OriginalSuccessEvent);
    }
    if (m_State == 9) return DeliverTimedOut(manager);
    Deliver(manager, m_OriginalErrorEvent);
}

// The chain reports with 219 or 220, which differ from the events 221 to 224 of its two inner
// steps, so a caller can tell the final outcome from a step.
int32_t SocialContext::GetDefaultAvatarGallery() {
    InitKappaModule();
    return StartChain(*this, std::make_shared<CRGetDefaultAvatarGallery>(*this, "gallery.name.kappamobile"), 219, 220);
}

// --- CRSetUserAvatar: 1 send, 2 wait, 3 success, 4 failure, 5 time-out ---

void CRSetUserAvatar::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.GetKappaAccount().KappaSetUserAvatar(m_AvatarId), 4);
}

void CRSetUserAvatar::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_State = 5;
    } else if (event == Ev(237)) {
        // The new avatar is entered for the current user only after the server accepted it; a
        // failed request leaves the map as it was.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
            cache->updateUserAvatarMapWithKeystoneId(mContext.GetNimbusCurrentUser()->keystoneId, m_AvatarId);
        // Success carries no data; the event alone tells the caller that the avatar was set.
        m_CompletedResults = Fdn::Value();
        m_State = 3;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
    }
}

void CRSetUserAvatar::sendCompleteEvent(ChainedRequestManager& manager) { DeliverEnd(manager, 3, 5); }

int32_t SocialContext::SetUserAvatar(int32_t avatarId) {
    InitKappaModule();
    return StartChain(*this, std::make_shared<CRSetUserAvatar>(*this, avatarId), 237, 238);
}

// --- CRReportUser: 1 IP location, 2 wait; 3 report, 4 wait; 5 success, 6 failure, 7 time-out ---

CRReportUser::CRReportUser(SocialContext& context, std::string keystoneId, int32_t customerServiceIssue,
                           std::string message)
    : StepChain(context, 5), m_KeystoneId(std::move(keystoneId)), m_CustomerServiceIssue(customerServiceIssue),
      m_Message(std::move(message)) {
    // A cached country of at least two characters skips the location lookup: "PT" starts at 3,
    // while "P" or no country starts at 1.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    m_Country = cache ? cache->getCountry() : std::nullopt;
    m_State = m_Country && m_Country->size() >= 2 ? 3 : 1;
}

void CRReportUser::sendNextRequest(ChainedRequestManager&) {
    // Called once per step: state 1 sends the location lookup, and the later call in state 3 sends
    // the report with the country found.
    if (m_State == 1) return Sent(mContext.GetGeolocation(), 6);
    // A refusal arrives as a delayed 240 on the id answered.
    const int32_t report = mContext.ReportNimbusUser(std::strtoull(m_KeystoneId.c_str(), nullptr, 10),
                                                     m_CustomerServiceIssue, m_Message, m_Country);
    // Remembers whether the report itself got a request id. failureEnd depends on it, so it is set
    // before Sent handles the outcome.
    m_ReportSent = report >= 0;
    Sent(report, 6);
}

// Until a report has gone out, a failure counts as not sent, also when the lookup had been sent.
// After that the base class decides.
RequestEnd CRReportUser::failureEnd() const {
    return m_ReportSent ? StepChain::failureEnd() : RequestEnd::kNotSent;
}

// The wait in state 2 belongs to the location lookup with 283 and 284; the other wait belongs to
// the report with 239 and 240.
bool CRReportUser::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    return m_State == 2 ? Awaits(requestId, event, {283, 284}) : Awaits(requestId, event, {239, 240});
}

void CRReportUser::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        // Only a report that went out unanswered may have been made; one whose lookup went
        // unanswered never left.
        m_State = m_State == 2 ? 6 : 7;
    } else if (m_State == 2) {
        // A failed lookup does not stop the report: it goes on with "PT". Only a country really
        // received is written to the cache, so after the default a later report does its own
        // lookup again.
        if (event == Ev(283) && data.IsString()) {
            m_Country = data.String();
            if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->updateCountryCache(*m_Country);
        } else {
            mContext.CoreMainLog("Error getting IP location for ReportUser. Defaulting to PT");
            m_Country = "PT";
        }
        // Back to a sending state; the next send step makes the report.
        m_State = 3;
    } else {
        // The answer is passed on unchanged for success and failure alike, unlike the other chains
        // here, which convert failures with ErrorResult.
        m_CompletedResults = data;
        m_State = event == Ev(239) ? 5 : 6;
    }
}

void CRReportUser::sendCompleteEvent(ChainedRequestManager& manager) { DeliverEnd(manager, 5, 7); }

// The order matters: the controller check runs before the chain is built. The country is chosen
// inside the chain, so callers do not supply it.
int32_t SocialContext::ReportUser(const std::string& keystoneId, int32_t customerServiceIssue, const std::string& message) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRReportUser>(*this, keystoneId, customerServiceIssue, message), 239, 240);
}

}  // namespace QZ::Social
