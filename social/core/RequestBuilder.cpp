// The request builder: each backend kind as URL, method, headers and body. Values from outside
// are percent-encoded once, where they enter a query; the "params" texts callers hand over are
// ready query or body texts and go in as they are.

#include <cstdio>

#include "platform/foundation/FoundationContext.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/ISocialSession.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace {

using Kind = CoreRequestKind;

// "%@" of an optional text.
std::string Text(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

std::string Enc(const std::string& text) { return stringURLEncode(text); }

// A parameter's "%@" text, "(null)" when absent.
std::string Param(const Fdn::Dictionary& params, const char* key) {
    const Fdn::Value* value = params.Find(key);
    return value ? value->Describe() : std::string("(null)");
}

bool HasText(const Fdn::Dictionary& params, const char* key) {
    const Fdn::Value* value = params.Find(key);
    return value && !value->IsNull() && !value->Describe().empty();
}

Fdn::Bytes Utf8(const std::string& text) { return Fdn::Bytes(text.begin(), text.end()); }

// The "params" value as a body: a text as its UTF-8 bytes, anything else as its JSON text.
Fdn::Bytes ParamsBody(const Fdn::Dictionary& params) {
    const Fdn::Value* value = params.Find("params");
    if (!value) return Utf8("(null)");
    if (value->IsString()) return Utf8(value->String());
    return JSONData(*value);
}

// The session's values; absent without a session.
struct Session {
    ISocialSession* mpSession;
    template <typename Getter>
    std::optional<std::string> Get(Getter getter) const {
        return mpSession ? (mpSession->*getter)() : std::nullopt;
    }
    std::string AppName() const { return mpSession ? mpSession->appName() : std::string("lattice"); }
    Fdn::Bytes Body() const { return mpSession ? mpSession->getParamsData() : Fdn::Bytes{}; }
    Fdn::Bytes Form(const Fdn::Dictionary& form) const {
        if (!mpSession) return {};
        mpSession->setPostParams(form);
        return mpSession->getParamsData();
    }
};

}  // namespace

void CoreController::BuildQueuedRequest(int32_t requestId) {
    const auto kind = CoreRequestKind(iCurrState);
    BuiltRequest built;
    switch (BuildKind(kind, requestId, built)) {
    case BuildResult::kBuilt:
        AppendBuilt(built, requestId, false);
        return;
    case BuildResult::kNoCase:
        mContext.CoreMainLog("State Not Found: " + std::to_string(iCurrState));
        return;
    case BuildResult::kNothingQueued:
        return;
    }
}

CoreController::BuildResult CoreController::BuildKind(CoreRequestKind kind, int32_t requestId, BuiltRequest& built) {
    static const CoreUserInfo kNoUser;
    const CoreUserInfo& user = mContext.GetCoreUserInfo() ? *mContext.GetCoreUserInfo() : kNoUser;
    const Fdn::Dictionary& params = paramsDictionary;
    const Session session{mContext.GetSocialSession()};
    const ServiceBases& bases = mBases;

    const std::string hwid = std::to_string(user.m_iHWID);
    const std::string sellId = std::to_string(user.m_iAppSellId);
    const std::string productId = std::to_string(user.m_iAppProdId);
    const std::string uid = Enc(Text(user.m_QZUID));
    const std::string lang = Enc(Text(user.m_LangCode));
    const std::string ver = Enc(Text(user.m_AppVersion));
    const std::string itemSellId = std::to_string(mItemSellId);
    const std::string game = Enc(Text(user.m_TempestGameCode));
    const auto H = [&](const char* apiVer) { return "hwId=" + hwid + "&apiVer=" + apiVer; };
    const auto HP = [&](const char* apiVer) { return H(apiVer) + "&productId=" + productId + "&sellId=" + sellId; };
    const std::string paramsText = Param(params, "params");
    const auto tempestHeader = [&] {
        built.mHeaders.Set("tq_client_version", Text(session.Get(&ISocialSession::platform)) + "_" +
                                                    Text(user.m_TempestGameCode) + "_" +
                                                    Text(session.Get(&ISocialSession::gameVersion)));
    };
    const auto tempestAuth = [&] {
        built.mHeaders.Set("tq_auth_method", Param(params, "authMethod"));
        built.mHeaders.Set("tq_auth_params", Param(params, "authParams"));
    };
    const auto tempestSession = [&](bool uidOnlyWhenKnown) {
        if (const auto key = session.Get(&ISocialSession::tqSessionKey)) built.mHeaders.Set("tq_session_key", *key);
        const auto tempestId = session.Get(&ISocialSession::getSocialCurrentUserTempestId);
        if (tempestId || !uidOnlyWhenKnown) built.mHeaders.Set("tq_uid", Text(tempestId));
    };
    const auto post = [&](std::string url, Fdn::Bytes body) {
        built.mUrl = std::move(url);
        built.mMethod = "POST";
        built.mBody = std::move(body);
    };
    const auto authToken = [&] {
        const auto token = mAccount.mAuthToken ? mAccount.mAuthToken() : std::nullopt;
        return Enc(token ? *token : std::string());
    };
    const std::string statType = Enc(Text(session.Get(&ISocialSession::currentStatType)));
    const std::string period = Text(session.Get(&ISocialSession::currentPeriod));

    switch (kind) {
    case Kind::kLogEvent:
        post(bases.mTracking + "/tracking/api/core/logEvent",
             Utf8(mTelemetry.mUploadBody ? mTelemetry.mUploadBody() : std::string()));
        for (const int64_t row : mUploadRows) built.mUploadRows.push_back(Fdn::Value(row));
        break;
    case Kind::kGetLatestUid:
    case Kind::kGetLatestUidForLogin:
        built.mUrl = bases.mUser + "/user/api/iphone/getLatestUid?" + H("1.0.0") + "&udid=" + Enc(mContext.GetVeldDeviceId());
        break;
    case Kind::kGetAnonUid:
        built.mUrl = bases.mUser + "/user/api/iphone/getAnonUid?" + H("1.0.0") + "&udid=" + Enc(mContext.GetVeldDeviceId()) +
                     "&updatePriority=" + (HasText(params, "updatePriority") ? Enc(Param(params, "updatePriority")) : "true");
        break;
    case Kind::kGetEncryptedToken:
        built.mUrl = bases.mUser + "/user/api/iphone/getEncryptedToken?" + H("1.0.0") + "&uid=" + Enc(Param(params, "uid")) +
                     "&udid=" + Enc(Param(params, "udidHash"));
        break;
    case Kind::kGetDirectionByBundle: {
        std::string bundleId;
        if (auto* foundation = mContext.Foundation())
            bundleId = foundation->MainBundle().ObjectForInfoDictionaryKey("CFBundleIdentifier").Describe();
        built.mUrl = bases.mDirector + "/director/api/iphone/getDirectionByBundle?apiVer=1.1.3&deviceString=" +
                     Enc(mContext.GetDeviceModel()) + "&bundleId=" + Enc(bundleId) + "&sdkVer=4.3.1&sdkCfg=DL" +
                     "&serverEnvironment=" + Enc(bases.mServerEnvironment) +
                     "&uid=" + (user.m_QZUID ? Enc(*user.m_QZUID) : std::string());
        break;
    }
    case Kind::kGetSellIdStatus:
        built.mUrl = bases.mTracking + "/tracking/api/core/getSellIdStatus?" + H("1.0.0") + "&sellId=" + sellId;
        break;
    case Kind::kStorePushToken:
        built.mUrl = bases.mZ2e + "/z2e/api/iphone/storePushToken?" + H("1.0.1") + "&uid=" + uid +
                     "&token=" + Enc(StripTokenDelimiters(Text(user.m_DeviceToken))) + "&language=" + lang + "&sellId=" + sellId +
                     "&productId=" + productId;
        if (params.Contains("revokeId")) built.mUrl += "&revokeId=" + Enc(Param(params, "revokeId"));
        break;
    case Kind::kLoopBack:
        break;
    case Kind::kDownloadItem:
        built.mUrl = Param(params, "fileURL");
        break;
    case Kind::kGetUserFeedsForAllGames:
    case Kind::kGetChallengeFeeds:
        built.mUrl = bases.mZ2e + "/z2e/api/core/getUserFeedsForAllGames?" + HP("1.0.1") + "&" + paramsText;
        break;
    case Kind::kPostStory:
        post(bases.mZ2e + "/z2e/api/core/postStory", ParamsBody(params));
        break;
    case Kind::kDeleteStory:
        built.mUrl = bases.mZ2e + "/z2e/api/core/deleteStory?" + H("1.0.1") + "&" + paramsText;
        built.mMethod = "DELETE";
        break;
    case Kind::kClearFeeds:
        post(bases.mZ2e + "/z2e/api/core/clearFeeds?" + HP("1.0.1") + "&owner=" + uid, Fdn::Bytes{});
        break;
    case Kind::kGetRegistrationMessages:
    case Kind::kGetRegistrationMessagesForSignIn:
    case Kind::kGetOptionalRegistrationFields:
    case Kind::kGetLogoMessages: {
        const char* path = kind == Kind::kGetOptionalRegistrationFields ? "getOptionalRegistrationFields"
                           : kind == Kind::kGetLogoMessages             ? "getLogoMessages"
                                                                        : "getRegistrationMessages";
        built.mUrl = bases.mZ2e + "/z2e/api/core/" + path + "?" + H("1.0.1") + "&sellId=" + sellId + "&language=" + lang +
                     "&" + paramsText;
        break;
    }
    case Kind::kIsProductPurchased:
        built.mUrl = bases.mTracking + "/tracking/api/core/isProductPurchased?" + H("1.0.2") + "&" + paramsText;
        break;
    case Kind::kGetBanner:
    case Kind::kGetBanners:
        built.mUrl = bases.mZ2e + (kind == Kind::kGetBanner ? "/z2e/api/core/getBanner?" : "/z2e/api/core/getBanners?") +
                     H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId + "&language=" + lang +
                     "&type=" + Enc(Param(params, "type"));
        break;
    case Kind::kGetTickers:
        built.mUrl = bases.mZ2e + "/z2e/api/core/getTickers?" + H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId +
                     "&language=" + lang + "&type=" + Enc(Param(params, "type")) +
                     "&maxTickers=" + Enc(Param(params, "maxTickers"));
        break;
    case Kind::kGetMessage: {
        std::string excluded;
        for (const int64_t id : user.m_ExcludedMessageIds) excluded += (excluded.empty() ? "" : ",") + std::to_string(id);
        const bool signedIn = mAccount.mIsSignedIn && mAccount.mIsSignedIn();
        built.mUrl = bases.mZ2e + "/z2e/api/core/getMessage?" + H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId +
                     "&language=" + lang + "&type=" + Enc(Param(params, "type")) + "&excludeIds=" + Enc(excluded) +
                     "&isKappaMessage=" + (signedIn ? "true" : "false");
        break;
    }
    case Kind::kIsFacebookEnabled:
        built.mUrl = bases.mUser + "/user/api/core/isFacebookEnabled?" + H("1.0.0") + "&&productId=" + productId +
                     "&sellId=" + sellId + "&uid=" + uid;
        break;
    case Kind::kGetAvailableItems:
    case Kind::kGetBadgeCount:
        built.mUrl = bases.mProduct +
                     (kind == Kind::kGetAvailableItems ? "/product/api/core/getAvailableItems?"
                                                       : "/product/api/core/getBadgeCount?") +
                     H("1.0.0") + "&masterSellId=" + sellId + "&langCode=" + lang + "&typeSubstr=1&ver=" + ver +
                     "&uid=" + uid;
        break;
    case Kind::kGetPurchasedItems:
        built.mUrl = bases.mDrm + "/drm/api/core/getPurchasedItems?" + H("1.0.0") + "&masterSellId=" + sellId + "&&uid=" + uid;
        break;
    case Kind::kGetPurchasedItemsSellIds:
    case Kind::kGetRevokedItemsSellIds:
        built.mUrl = bases.mDrm +
                     (kind == Kind::kGetPurchasedItemsSellIds ? "/drm/api/core/getPurchasedItemsSellIds?"
                                                              : "/drm/api/core/getRevokedItemsSellIds?") +
                     H("1.0.0") + "&uid=" + uid + "&masterSellId=" + sellId;
        break;
    case Kind::kGetDownloadItemUrl:
        built.mUrl = bases.mProduct + "/product/api/core/getDownloadItemUrl?" + H("1.1.3") + "&uid=" + uid +
                     "&langCode=" + lang + "&sellId=" + itemSellId + "&ver=" + ver;
        break;
    case Kind::kRecordPurchase:
    case Kind::kRecordRestoredPurchase: {
        const CurrentPurchase& purchase = mContext.GetCurrentPurchase();
        char price[64];
        std::snprintf(price, sizeof price, "%.0lf", purchase.mPrice * 100);
        built.mUrl = bases.mDrm + "/drm/api/iphone/recordPurchase?" + H("1.0.0") + "&uid=" + uid + "&sellId=" + itemSellId +
                     "&transactionId=" + Enc("1-" + purchase.mTransactionId) + "&receipt=" + Enc(purchase.mReceipt) +
                     "&price=" + price + "&masterSellId=" + sellId +
                     (kind == Kind::kRecordPurchase ? "&restore=false" : "&restore=true") +
                     "&currency=" + Enc(purchase.mLocalCurrency);
        break;
    }
    case Kind::kAcquireGrant:
        built.mUrl = bases.mDrm + "/drm/api/core/acquireGrant?" + H("1.0.0") + "&uid=" + uid + "&sellId=" + itemSellId;
        break;
    case Kind::kConfirmRevokedItems:
        built.mUrl = bases.mDrm + "/drm/api/core/confirmRevokedItems?" + H("1.0.0") + "&uid=" + uid +
                     "&sellIds=" + Enc(mRevokedSellIds);
        // Sent: the next revoked-items answer starts a text of its own.
        mRevokedSellIds.clear();
        break;
    case Kind::kGetProfile:
        built.mUrl = bases.mUser + "/user/api/core/getProfile?" + H("1.0.0") + "&uid=" + uid;
        break;
    case Kind::kGetMTXGameCategories:
        built.mUrl = bases.mProduct + "/product/api/core/getMTXGameCategories?" + H("1.1.3") + "&masterSellId=" + sellId +
                     "&langCode=" + lang;
        break;
    case Kind::kGetFreeDownloadedItems:
        built.mUrl = bases.mProduct + "/product/api/core/getFreeDownloadedItems?" + H("1.0.0") + "&uid=" + uid +
                     "&masterSellId=" + sellId;
        break;
    case Kind::kIsAppUser:
        post(bases.mDrm + "/drm/api/core/isAppUser", session.Body());
        break;
    case Kind::kGetUserProfile: {
        const auto keystone = mAccount.mKeystoneId ? mAccount.mKeystoneId() : std::nullopt;
        built.mUrl = bases.mUser + "/user/api/core/getUserProfile?" + H("1.0.0") +
                     "&keystoneId=" + Enc(Param(params, "keystoneId")) + "&selfKeystoneId=" + Enc(keystone ? *keystone : "") +
                     "&authToken=" + authToken();
        break;
    }
    case Kind::kChangeUserProfile:
        post(bases.mUser + "/user/api/core/changeUserProfile", session.Body());
        break;
    case Kind::kGetOwnedGamesById:
        built.mUrl = bases.mDrm + "/drm/api/core/getOwnedGamesById?" + H("1.0.0") + "&uid=" + Enc(paramsText);
        break;
    case Kind::kPostOwnedGamesById:
        post(bases.mDrm + "/drm/api/core/getOwnedGamesById", ParamsBody(params));
        break;
    case Kind::kGetGameInfo:
        built.mUrl = bases.mProduct + "/product/api/core/getGameInfo?" + H("1.0.1") + "&sellId=" + Enc(paramsText) +
                     "&langCode=" + lang;
        break;
    case Kind::kPostGameInfo:
        post(bases.mProduct + "/product/api/core/getGameInfo", ParamsBody(params));
        break;
    case Kind::kSetOwnedGame:
        post(bases.mDrm + "/drm/api/core/setOwnedGame", ParamsBody(params));
        break;
    case Kind::kGetPostStoryPrivacySettings:
        built.mUrl = bases.mUser + "/user/api/core/getPostStoryPrivacySettings?" + H("1.0.0") + "&uid=" +
                     Enc(Param(params, "uid"));
        break;
    case Kind::kChangePostStoryPrivacySettings:
        post(bases.mUser + "/user/api/core/changePostStoryPrivacySettings?" + H("1.0.0"), ParamsBody(params));
        break;
    case Kind::kGetSwitchesBasedOnSellId:
        built.mUrl = bases.mDirector + "/director/api/core/getSwitchesBasedOnSellId?" + H("1.1.3") + "&sellId=" + sellId;
        break;
    case Kind::kGetTempestUser:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/users?application=" + Enc(Param(params, "application")) +
                     "&applicationUserId=" + Enc(Param(params, "applicationUserId"));
        break;
    case Kind::kCreateTempestUser: {
        tempestHeader();
        Fdn::Dictionary form;
        form.Set("application", Param(params, "application"));
        form.Set("applicationUserId", Param(params, "applicationUserId"));
        form.Set("game", Text(user.m_TempestGameCode));
        post(bases.mTempest + "/tq/users", session.Form(form));
        tempestAuth();
        break;
    }
    case Kind::kGetTempestFriendIds:
    case Kind::kGetTempestUserList: {
        tempestHeader();
        Fdn::Dictionary form;
        form.Set("game", Text(user.m_TempestGameCode));
        form.Set("application", session.AppName());
        form.Set(kind == Kind::kGetTempestFriendIds ? "applicationUserIds" : "userIds",
                 Text(session.Get(&ISocialSession::friendsList)));
        post(bases.mTempest + "/tq/userlist", session.Form(form));
        break;
    }
    case Kind::kGetTempestToken:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/users/" + Enc(Param(params, "tempestUserId")) + "/token?game=" + game +
                     "&sellId=" + sellId;
        tempestAuth();
        built.mHeaders.Set("iphone_udid", mContext.GetVeldDeviceId());
        built.mHeaders.Set("lattice_uid", Param(params, "latticeUserId"));
        break;
    case Kind::kGetTempestLeaderboard:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/stats?game=" + game + "&statTypeCode=" + statType + "&count=25&rank=true" + period;
        break;
    case Kind::kGetTempestFriendsLeaderboard:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/userlist/" + stringURLEncode(Text(session.Get(&ISocialSession::friendsList)), ",") +
                     "/stats?game=" + game + "&rank=true&statTypeCode=" + statType + "&realTime=true" + period;
        break;
    case Kind::kPostTempestStat:
        tempestHeader();
        post(bases.mTempest + "/tq/users/" + Enc(Text(session.Get(&ISocialSession::getSocialCurrentUserTempestId))) +
                 "/stats?game=" + game + "&statTypeCode=" + statType,
             session.Body());
        tempestSession(false);
        break;
    case Kind::kGetTempestAchievements:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/users/" + Enc(Text(session.Get(&ISocialSession::achievementsUserId))) +
                     "/achievement?game=" + game;
        break;
    case Kind::kPostTempestAchievement: {
        const auto tempestId = session.Get(&ISocialSession::getSocialCurrentUserTempestId);
        if (!tempestId) {
            mContext.CoreMainLog("*** Error, attempting to POST ACHIEVEMENT with tempestUserId==nil ***");
            mContext.QueueDelayedEvent(SocialEvent::kAchievementPostFailed, requestId,
                                       SocialContext::MakeErrorDict("", "", "-1006", "", ""));
            return BuildResult::kNothingQueued;
        }
        tempestHeader();
        post(bases.mTempest + "/tq/users/" + Enc(*tempestId) + "/achievement?game=" + game +
                 "&achievementTypeCode=" + Enc(Text(session.Get(&ISocialSession::achievementTypeCode))),
             session.Body());
        tempestSession(false);
        break;
    }
    case Kind::kGetTempestAchievementTypes:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/achievementtypes?game=" + game;
        break;
    case Kind::kGetMessageFromTemplateForPost:
    case Kind::kGetMessageFromTemplate:
        post(bases.mZ2e + "/z2e/api/iphone/getMessageFromTemplate", session.Body());
        break;
    case Kind::kTempestCall: {
        tempestHeader();
        const Fdn::Value* method = params.Find("method");
        const int32_t methodCode = method ? method->IntValue() : 0;
        built.mUrl = bases.mTempest + "/tq" + Param(params, "uri");
        if (methodCode == 1 || methodCode == 2) {
            const Fdn::Value* body = params.Find("bodyString");
            post(built.mUrl, Utf8(body && !body->IsNull() ? body->Describe() : std::string()));
            if (methodCode == 2) built.mMethod = "PUT";
        }
        tempestSession(true);
        if (const Fdn::Value* headers = params.Find("headers"); headers && headers->IsDictionary())
            for (const auto& [name, value] : headers->GetDictionary().Entries()) built.mHeaders.Set(name, value.Describe());
        break;
    }
    case Kind::kGetTempestIdsByLatticeIds:
        tempestHeader();
        post(bases.mTempest + "/tq/userlist", Utf8("game=" + game + "&application=" + Enc(session.AppName()) +
                                                   "&applicationUserIds=" + Enc(Param(params, "latticeIds")) + "&"));
        break;
    case Kind::kApiCall:
        BuildModuleRequest(built);
        break;
    case Kind::kGetTempestIpLocation:
        tempestHeader();
        built.mUrl = bases.mTempest + "/tq/iplocation";
        break;
    case Kind::kGetGeolocationFromRequest:
        built.mUrl = bases.mCipgl + "/cipgl/api/core/getGeolocationFromRequest?" + H("1.0.0");
        break;
    case Kind::kSendPushNotificationTemplateByUid:
        post(bases.mZ2e + "/z2e/api/iphone/sendPushNotificationTemplateByUid", session.Body());
        break;
    case Kind::kGetEntitlements:
        built.mUrl = bases.mUser + "/user/api/core/getEntitlements?" + H("1.0.1") + "&" + paramsText +
                     "&authToken=" + authToken();
        break;
    case Kind::kPostEntitlement:
        post(bases.mUser + "/user/api/core/postEntitlement", session.Body());
        break;
    default:
        return BuildResult::kNoCase;
    }
    return BuildResult::kBuilt;
}

void CoreController::BuildModuleRequest(BuiltRequest& built) {
    static const CoreUserInfo kNoUser;
    const CoreUserInfo& user = mContext.GetCoreUserInfo() ? *mContext.GetCoreUserInfo() : kNoUser;
    const Fdn::Value& moduleId = paramsDictionary.Get("moduleId");
    const Fdn::Value& moduleState = paramsDictionary.Get("moduleState");
    built.mModuleId = moduleId.IntValue();
    built.mModuleState = moduleState.IntValue();
    MTX_Module* module = mContext.GetCoreModule(built.mModuleId);
    if (!module) return;
    const Fdn::Dictionary descriptor = module->CreateRequestDescriptor(built.mModuleState, paramsDictionary.Get("paramDict"));
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const Fdn::Value* value = descriptor.Find(key);
        if (!value || value->IsNull()) return std::nullopt;
        return value->Describe();
    };
    built.mMethod = text("requestType").value_or("GET");
    const std::string apiVersion = text("apiVersion").value_or("(null)");
    const auto server = text("server");
    built.mUrl = (server && !server->empty() ? *server : mBases.mDirector) + text("apiCall").value_or("");
    bool queried = false;
    const auto initParams = text("initParams");
    if (!initParams || !initParams->empty()) {
        built.mUrl += "?" + (initParams ? *initParams
                                        : "hwId=" + std::to_string(user.m_iHWID) + "&apiVer=" + apiVersion +
                                              "&productId=" + std::to_string(user.m_iAppProdId) +
                                              "&sellId=" + std::to_string(user.m_iAppSellId));
        queried = true;
    }
    if (const auto query = text("params"); query && !query->empty()) built.mUrl += (queried ? "&" : "?") + *query;
    if (const Fdn::Value* headers = descriptor.Find("requestHeaders"); headers && headers->IsDictionary())
        for (const auto& [name, value] : headers->GetDictionary().Entries()) built.mHeaders.Set(name, value.Describe());
    const Fdn::Value* postdict = descriptor.Find("postdict");
    if (!postdict || !postdict->IsDictionary()) return;
    Fdn::Dictionary body = postdict->GetDictionary();
    if (const Fdn::Value* bypass = body.Find("BYPASS_POST_DATA")) {
        const std::string bypassText = bypass->Describe();
        built.mBody = Fdn::Bytes(bypassText.begin(), bypassText.end());
        return;
    }
    body.Set("hwId", int64_t(user.m_iHWID));
    body.Set("clientApiVersion", apiVersion);
    built.mBody = JSONData(Fdn::Value(std::move(body)));
}

void CoreController::AppendBuilt(BuiltRequest& built, int32_t requestId, bool inFront) {
    const auto& user = mContext.GetCoreUserInfo();
    if (user && user->m_iAppSellId > 0) built.mHeaders.Set("QZ-SELL-ID", std::to_string(user->m_iAppSellId));
    if (user && user->m_QZUID && !user->m_QZUID->empty()) built.mHeaders.Set("QZM-USER-ID", *user->m_QZUID);
    built.mHeaders.Set("Content-Type", "application/json");
    built.mHeaders.Set("Accept-Encoding", "gzip");

    Fdn::Dictionary record;
    record.Set("url", built.mUrl);
    record.Set("currState", std::to_string(iCurrState));
    record.Set("returnState", std::to_string(iReturnState));
    record.Set("moduleId", std::to_string(built.mModuleId));
    record.Set("moduleState", std::to_string(built.mModuleState));
    record.Set("sellId", std::to_string(mItemSellId));
    record.Set("requestId", std::to_string(requestId));
    record.Set("requestHeaders", std::move(built.mHeaders));
    record.Set("requestType", built.mMethod);
    if (!inFront)
        if (const Fdn::Value* identifier = paramsDictionary.Find("itemIdentifier")) record.Set("itemIdentifier", *identifier);
    if ((built.mMethod == "POST" || built.mMethod == "PUT") && built.mBody) record.Set("postData", std::move(*built.mBody));
    if (!built.mUploadRows.empty()) record.Set("uploadRows", std::move(built.mUploadRows));
    if (!inFront && (iCurrState == int32_t(CoreRequestKind::kRecordPurchase) ||
                     iCurrState == int32_t(CoreRequestKind::kRecordRestoredPurchase))) {
        // The purchase this record reports, whatever the observer hands over before its answer.
        const CurrentPurchase& purchase = mContext.GetCurrentPurchase();
        Fdn::Dictionary carried;
        carried.Set("transactionId", purchase.mTransactionId);
        carried.Set("receipt", purchase.mReceipt);
        carried.Set("price", purchase.mPrice);
        carried.Set("currency", purchase.mLocalCurrency);
        record.Set("purchase", Fdn::Value(std::move(carried)));
    }
    // A uid request keeps the parameters of the request that waits for it.
    if (!inFront && iCurrState == int32_t(CoreRequestKind::kGetLatestUid) && iReturnState != 0 && !paramsDictionary.Empty())
        record.Set("returnParams", Fdn::Value(paramsDictionary));
    if (!inFront) paramsDictionary.Clear();
    mContext.CheckMTXController();
    requestsQ.push_back(std::move(record));
}

}  // namespace QZ::Social
