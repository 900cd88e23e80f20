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

// The Tempest key's failure, which the sign-in and renewal chains wait for.
constexpr SocialEvent kTempestTokenFailed = SocialEvent(280);

// "%@" of an optional text.
std::string Text(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

// Short form for one value entering a query or path. Encoding a value twice would escape its
// percent signs again, so the members that are already encoded must not pass through here.
std::string Enc(const std::string& text) { return stringURLEncode(text); }

// A parameter's "%@" text, "(null)" when absent.
std::string Param(const Fdn::Dictionary& params, const char* key) {
    // "(null)" stands for a missing key only. A key that is present gives whatever its value
    // describes itself as, so a builder that has to tell usable text from none asks HasText.
    const Fdn::Value* value = params.Find(key);
    return value ? value->Describe() : std::string("(null)");
}

// False for a missing key, a null value and an empty text alike, which is what lets GetAnonUid
// fall back to its default and GetTempestToken refuse.
bool HasText(const Fdn::Dictionary& params, const char* key) {
    const Fdn::Value* value = params.Find(key);
    return value && !value->IsNull() && !value->Describe().empty();
}

// Copies the characters without a terminating zero, so the body's length is the text's length.
Fdn::Bytes Utf8(const std::string& text) { return Fdn::Bytes(text.begin(), text.end()); }

// The "params" value as a body: a text as its UTF-8 bytes, anything else as its JSON text.
Fdn::Bytes ParamsBody(const Fdn::Dictionary& params) {
    // A missing "params" sends the six characters "(null)" rather than an empty body.
    const Fdn::Value* value = params.Find("params");
    if (!value) return Utf8("(null)");
    if (value->IsString()) return Utf8(value->String());
    return JSONData(*value);
}

// The session's values; absent without a session.
struct Session {
    // Not owned, and null when the context has no session; the methods below each check it, so
    // builders need not.
    ISocialSession* mpSession;
    // Takes a pointer to an ISocialSession member function returning an optional text. Callers
    // then choose between Text, which turns an absent value into "(null)", and testing the
    // optional themselves.
    template <typename Getter>
    std::optional<std::string> Get(Getter getter) const {
        return mpSession ? (mpSession->*getter)() : std::nullopt;
    }
    // Without a session the application name falls back to "lattice".
    std::string AppName() const { return mpSession ? mpSession->appName() : std::string("lattice"); }
    // Sends the parameters the session already holds, so whoever queued the request must have set
    // them beforehand.
    Fdn::Bytes Body() const { return mpSession ? mpSession->getParamsData() : Fdn::Bytes{}; }
    // Stores the form in the session and reads it back as bytes, replacing the post parameters
    // held there. The order matters: reading first would send the previous request's parameters.
    // Without a session the body is empty.
    Fdn::Bytes Form(const Fdn::Dictionary& form) const {
        if (!mpSession) return {};
        mpSession->setPostParams(form);
        return mpSession->getParamsData();
    }
};

}  // namespace

// The kind comes from iCurrState, and the caller's parameters from paramsDictionary, so both must
// be set before this is called; requestId is only passed along.
void CoreController::BuildQueuedRequest(int32_t requestId) {
    const auto kind = CoreRequestKind(iCurrState);
    BuiltRequest built;
    switch (BuildKind(kind, requestId, built)) {
    case BuildResult::kBuilt:
        // The built request becomes a queue record only here; the two other outcomes add nothing
        // to the queue.
        AppendBuilt(built, requestId, false);
        return;
    case BuildResult::kNoCase:
        mContext.CoreMainLog("State Not Found: " + std::to_string(iCurrState));
        return;
    case BuildResult::kNothingQueued:
        return;
    }
}

// One request being built: what the kinds' builders read (the user record, the caller's
// parameters, the session, the service bases and the texts most URLs carry, computed once), and
// one builder per kind or family, reached through the table below.
struct CoreController::KindBuilder {
    // Members are initialised in declaration order, not in the order of the initialiser list.
    // user, params and session must therefore stay declared above the texts computed from them;
    // moving hwid above user, say, would read an unbound reference.
    CoreController& c;
    const CoreRequestKind kind;
    const int32_t requestId;
    BuiltRequest& built;
    const CoreUserInfo& user;
    const Fdn::Dictionary& params;
    const Session session;
    const ServiceBases& bases;
    const std::string hwid;
    const std::string sellId;
    const std::string productId;
    // Encoded already, like lang, ver, game and statType. An unset value becomes the encoded text
    // "(null)", not an empty parameter.
    const std::string uid;
    const std::string lang;
    const std::string ver;
    // The item a request is about, taken from the controller; sellId above is the app's own
    // number. Several URLs carry both, with the app's as "masterSellId".
    const std::string itemSellId;
    const std::string game;
    // Goes into URLs unencoded where it is a ready query piece, such as "a=1&b=2"; encoding that
    // would escape its separators.
    const std::string paramsText;
    const std::string statType;
    // Appended raw straight after "rank=true" or "realTime=true", so a period text has to bring
    // its own leading "&".
    const std::string period;
    // Cleared by a builder that queues nothing (it answered the request itself).
    bool queued = true;

    // Only stores references to the controller, request and user record, so they must outlive the
    // builder; BuildKind keeps it on the stack for a single build.
    KindBuilder(CoreController& controller, CoreRequestKind requestKind, int32_t id, BuiltRequest& request,
                const CoreUserInfo& userInfo)
        : c(controller),
          kind(requestKind),
          requestId(id),
          built(request),
          user(userInfo),
          params(controller.paramsDictionary),
          session{controller.mContext.GetSocialSession()},
          bases(controller.mBases),
          hwid(std::to_string(user.m_iHWID)),
          sellId(std::to_string(user.m_iAppSellId)),
          productId(std::to_string(user.m_iAppProdId)),
          uid(Enc(Text(user.m_QZUID))),
          lang(Enc(Text(user.m_LangCode))),
          ver(Enc(Text(user.m_AppVersion))),
          itemSellId(std::to_string(controller.mItemSellId)),
          game(Enc(Text(user.m_TempestGameCode))),
          paramsText(Param(params, "params")),
          statType(Enc(Text(session.Get(&ISocialSession::currentStatType)))),
          period(Text(session.Get(&ISocialSession::currentPeriod))) {}

    // With hardware id 7, H("1.0.1") gives "hwId=7&apiVer=1.0.1". There is no leading "?" or
    // trailing "&"; the caller supplies both.
    std::string H(const char* apiVer) const { return "hwId=" + hwid + "&apiVer=" + apiVer; }
    // Extends H: hardware id 7, product 12 and sell id 34 give
    // "hwId=7&apiVer=1.0.1&productId=12&sellId=34".
    std::string HP(const char* apiVer) const { return H(apiVer) + "&productId=" + productId + "&sellId=" + sellId; }
    void TempestHeader() {
        // Joins platform, game code and game version with underscores, "(null)" standing in for a
        // missing part. The game code is read from the user record because the game member is
        // percent-encoded, which a header value does not need.
        built.mHeaders.Set("tq_client_version", Text(session.Get(&ISocialSession::platform)) + "_" +
                                                    Text(user.m_TempestGameCode) + "_" +
                                                    Text(session.Get(&ISocialSession::gameVersion)));
    }
    // Copies the caller's credentials from the parameters as they are; headers take no
    // percent-encoding.
    void TempestAuth() {
        built.mHeaders.Set("tq_auth_method", Param(params, "authMethod"));
        built.mHeaders.Set("tq_auth_params", Param(params, "authParams"));
    }
    // The session key header is left out when there is no key. The flag decides about an unknown
    // Tempest id: true leaves tq_uid out, false sends it as "(null)".
    void TempestSession(bool uidOnlyWhenKnown) {
        if (const auto key = session.Get(&ISocialSession::tqSessionKey)) built.mHeaders.Set("tq_session_key", *key);
        const auto tempestId = session.Get(&ISocialSession::getSocialCurrentUserTempestId);
        if (tempestId || !uidOnlyWhenKnown) built.mHeaders.Set("tq_uid", Text(tempestId));
    }
    // Sets URL, method and body together. An empty body still counts as present, so AppendBuilt
    // records a "postData" for it.
    void Post(std::string url, Fdn::Bytes body) {
        built.mUrl = std::move(url);
        built.mMethod = "POST";
        built.mBody = std::move(body);
    }
    // A callback that is not set and one that returns nothing both give an empty text, so the URL
    // then ends in "authToken=" and not in "(null)".
    std::string AuthToken() const {
        const auto token = c.mAccount.mAuthToken ? c.mAccount.mAuthToken() : std::nullopt;
        return Enc(token ? *token : std::string());
    }

    void LogEvent() {
        Post(bases.mTracking + "/tracking/api/core/logEvent",
             Utf8(c.mTelemetry.mUploadBody ? c.mTelemetry.mUploadBody() : std::string()));
        // Read after mUploadBody has run. The ids travel in the record as "uploadRows", which ties
        // the queued body to the rows it was made from.
        for (const int64_t row : c.mUploadRows) built.mUploadRows.emplace_back(row);
    }
    // Serves both kGetLatestUid and kGetLatestUidForLogin; the URL is the same, and the record's
    // "currState" tells the two apart.
    void GetLatestUid() {
        built.mUrl = bases.mUser + "/user/api/iphone/getLatestUid?" + H("1.0.0") + "&udid=" + Enc(c.mContext.GetVeldDeviceId());
    }
    void GetAnonUid() {
        // An absent, null or empty "updatePriority" is sent as "true"; any other text is encoded
        // and passed on.
        built.mUrl = bases.mUser + "/user/api/iphone/getAnonUid?" + H("1.0.0") + "&udid=" + Enc(c.mContext.GetVeldDeviceId()) +
                     "&updatePriority=" + (HasText(params, "updatePriority") ? Enc(Param(params, "updatePriority")) : "true");
    }
    // The uid comes from the caller's parameters, not from the user record, so a token can be
    // asked for a uid that is not stored there yet. The "udid" parameter is filled from
    // "udidHash".
    void GetEncryptedToken() {
        built.mUrl = bases.mUser + "/user/api/iphone/getEncryptedToken?" + H("1.0.0") + "&uid=" + Enc(Param(params, "uid")) +
                     "&udid=" + Enc(Param(params, "udidHash"));
    }
    void GetDirectionByBundle() {
        // Stays empty when the context has no foundation, which sends "bundleId=" with no value.
        std::string bundleId;
        if (auto* foundation = c.mContext.Foundation())
            bundleId = foundation->MainBundle().ObjectForInfoDictionaryKey("CFBundleIdentifier").Describe();
        // Writes its own version text instead of using H, so this request carries no hardware id.
        // An unknown uid is sent empty here, where the shared uid member would give "(null)".
        built.mUrl = bases.mDirector + "/director/api/iphone/getDirectionByBundle?apiVer=1.1.3&deviceString=" +
                     Enc(c.mContext.GetDeviceModel()) + "&bundleId=" + Enc(bundleId) + "&sdkVer=4.3.1&sdkCfg=DL" +
                     "&serverEnvironment=" + Enc(bases.mServerEnvironment) +
                     "&uid=" + (user.m_QZUID ? Enc(*user.m_QZUID) : std::string());
    }
    void GetSellIdStatus() {
        built.mUrl = bases.mTracking + "/tracking/api/core/getSellIdStatus?" + H("1.0.0") + "&sellId=" + sellId;
    }
    void StorePushToken() {
        // The delimiters are stripped from the device token before encoding; in the other order
        // they would already be escaped and remain part of the token.
        built.mUrl = bases.mZ2e + "/z2e/api/iphone/storePushToken?" + H("1.0.1") + "&uid=" + uid +
                     "&token=" + Enc(StripTokenDelimiters(Text(user.m_DeviceToken))) + "&language=" + lang + "&sellId=" + sellId +
                     "&productId=" + productId;
        // Added when the key is present, whatever its value, so a caller with nothing to revoke
        // must leave the key out.
        if (params.Contains("revokeId")) built.mUrl += "&revokeId=" + Enc(Param(params, "revokeId"));
    }
    // Sets nothing, yet queued stays true, so a record with no URL still enters the queue and
    // carries its state and request id.
    void LoopBack() {}
    void DownloadItem() {
        // A complete URL from the caller. It must not be encoded, since that would escape its
        // scheme and slashes.
        built.mUrl = Param(params, "fileURL");
    }
    // Shared by the all-games and the challenge feeds; whatever sets the two queries apart has to
    // come from the caller's "params".
    void UserFeeds() {
        built.mUrl = bases.mZ2e + "/z2e/api/core/getUserFeedsForAllGames?" + HP("1.0.1") + "&" + paramsText;
    }
    void PostStory() {
        Post(bases.mZ2e + "/z2e/api/core/postStory", ParamsBody(params));
    }
    // The story is named in the query because AppendBuilt drops the body of a method other than
    // POST or PUT.
    void DeleteStory() {
        built.mUrl = bases.mZ2e + "/z2e/api/core/deleteStory?" + H("1.0.1") + "&" + paramsText;
        built.mMethod = "DELETE";
    }
    // Everything is in the query; the empty body is passed so that the request still goes out as a
    // POST.
    void ClearFeeds() {
        Post(bases.mZ2e + "/z2e/api/core/clearFeeds?" + HP("1.0.1") + "&owner=" + uid, Fdn::Bytes{});
    }
    void Z2eMessages() {
        // The last branch covers both kGetRegistrationMessages and
        // kGetRegistrationMessagesForSignIn, and would also take any new kind mapped to this
        // builder without a test of its own.
        const char* path = kind == Kind::kGetOptionalRegistrationFields ? "getOptionalRegistrationFields"
                           : kind == Kind::kGetLogoMessages             ? "getLogoMessages"
                                                                        : "getRegistrationMessages";
        built.mUrl = bases.mZ2e + "/z2e/api/core/" + path + "?" + H("1.0.1") + "&sellId=" + sellId + "&language=" + lang +
                     "&" + paramsText;
    }
    void IsProductPurchased() {
        built.mUrl = bases.mTracking + "/tracking/api/core/isProductPurchased?" + H("1.0.2") + "&" + paramsText;
    }
    // One banner or several differs in the path alone; "type" is the caller's.
    void Banners() {
        built.mUrl = bases.mZ2e + (kind == Kind::kGetBanner ? "/z2e/api/core/getBanner?" : "/z2e/api/core/getBanners?") +
                     H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId + "&language=" + lang +
                     "&type=" + Enc(Param(params, "type"));
    }
    void GetTickers() {
        built.mUrl = bases.mZ2e + "/z2e/api/core/getTickers?" + H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId +
                     "&language=" + lang + "&type=" + Enc(Param(params, "type")) +
                     "&maxTickers=" + Enc(Param(params, "maxTickers"));
    }
    void GetMessage() {
        std::string excluded;
        // Appends only: gcc 12 at -O3 warns of an impossible copy size when a literal is added in
        // front of a temporary string.
        for (const int64_t id : user.m_ExcludedMessageIds) {
            // A comma goes before every id except the first: ids 3, 7 and 12 give "3,7,12", and no
            // ids give an empty text. The joined text is encoded once, as a single value.
            if (!excluded.empty()) excluded += ',';
            excluded += std::to_string(id);
        }
        // The callback is tested before it is called; with none set the person counts as signed
        // out.
        const bool signedIn = c.mAccount.mIsSignedIn && c.mAccount.mIsSignedIn();
        built.mUrl = bases.mZ2e + "/z2e/api/core/getMessage?" + H("1.0.1") + "&uid=" + uid + "&sellId=" + sellId +
                     "&language=" + lang + "&type=" + Enc(Param(params, "type")) + "&excludeIds=" + Enc(excluded) +
                     "&isKappaMessage=" + (signedIn ? "true" : "false");
    }
    void IsFacebookEnabled() {
        built.mUrl = bases.mUser + "/user/api/core/isFacebookEnabled?" + H("1.0.0") + "&&productId=" + productId +
                     "&sellId=" + sellId + "&uid=" + uid;
    }
    // Available items and the badge count take the same query, so they share one builder and
    // differ in path.
    void ProductItems() {
        built.mUrl = bases.mProduct +
                     (kind == Kind::kGetAvailableItems ? "/product/api/core/getAvailableItems?"
                                                       : "/product/api/core/getBadgeCount?") +
                     H("1.0.0") + "&masterSellId=" + sellId + "&langCode=" + lang + "&typeSubstr=1&ver=" + ver +
                     "&uid=" + uid;
    }
    void GetPurchasedItems() {
        built.mUrl = bases.mDrm + "/drm/api/core/getPurchasedItems?" + H("1.0.0") + "&masterSellId=" + sellId + "&&uid=" + uid;
    }
    // Purchased and revoked sell ids share one query; the kind picks the path.
    void SellIdLists() {
        built.mUrl = bases.mDrm +
                     (kind == Kind::kGetPurchasedItemsSellIds ? "/drm/api/core/getPurchasedItemsSellIds?"
                                                              : "/drm/api/core/getRevokedItemsSellIds?") +
                     H("1.0.0") + "&uid=" + uid + "&masterSellId=" + sellId;
    }
    // Here "sellId" is the item to download, not the app.
    void GetDownloadItemUrl() {
        built.mUrl = bases.mProduct + "/product/api/core/getDownloadItemUrl?" + H("1.1.3") + "&uid=" + uid +
                     "&langCode=" + lang + "&sellId=" + itemSellId + "&ver=" + ver;
    }
    void RecordPurchase() {
        const CurrentPurchase& purchase = c.mContext.GetCurrentPurchase();
        char price[64];
        // The price goes out in hundredths, rounded to a whole number: 4.99 becomes "499".
        // Rounding matters because the product can land just below a whole number; 28.9999999
        // prints as "29", where truncating would give "28".
        std::snprintf(price, sizeof price, "%.0lf", purchase.mPrice * 100);
        // A payment is recorded for the person who paid, whoever is signed in now.
        const std::string payer = purchase.mPayerUid.empty() ? uid : Enc(purchase.mPayerUid);
        // "sellId" names the item bought and "masterSellId" the app. The transaction id gets a
        // "1-" prefix before encoding, so id 500 is sent as "1-500". Purchase and restore differ
        // in the "restore" flag alone.
        built.mUrl = bases.mDrm + "/drm/api/iphone/recordPurchase?" + H("1.0.0") + "&uid=" + payer + "&sellId=" + itemSellId +
                     "&transactionId=" + Enc("1-" + purchase.mTransactionId) + "&receipt=" + Enc(purchase.mReceipt) +
                     "&price=" + price + "&masterSellId=" + sellId +
                     (kind == Kind::kRecordPurchase ? "&restore=false" : "&restore=true") +
                     "&currency=" + Enc(purchase.mLocalCurrency);
    }
    void AcquireGrant() {
        built.mUrl = bases.mDrm + "/drm/api/core/acquireGrant?" + H("1.0.0") + "&uid=" + uid + "&sellId=" + itemSellId;
    }
    void ConfirmRevokedItems() {
        // The collected ids are encoded as one value, separators included.
        built.mUrl = bases.mDrm + "/drm/api/core/confirmRevokedItems?" + H("1.0.0") + "&uid=" + uid +
                     "&sellIds=" + Enc(c.mRevokedSellIds);
        // Sent: the next revoked-items answer starts a text of its own.
        c.mRevokedSellIds.clear();
    }
    void GetProfile() {
        built.mUrl = bases.mUser + "/user/api/core/getProfile?" + H("1.0.0") + "&uid=" + uid;
    }
    void GetMTXGameCategories() {
        built.mUrl = bases.mProduct + "/product/api/core/getMTXGameCategories?" + H("1.1.3") + "&masterSellId=" + sellId +
                     "&langCode=" + lang;
    }
    void GetFreeDownloadedItems() {
        built.mUrl = bases.mProduct + "/product/api/core/getFreeDownloadedItems?" + H("1.0.0") + "&uid=" + uid +
                     "&masterSellId=" + sellId;
    }
    // No query at all: the hardware id and the rest have to be in the parameters the session
    // holds.
    void IsAppUser() {
        Post(bases.mDrm + "/drm/api/core/isAppUser", session.Body());
    }
    void GetUserProfile() {
        // The signed-in person's own id, sent beside the id of the profile asked for. It is empty
        // when the callback is unset or returns nothing.
        const auto keystone = c.mAccount.mKeystoneId ? c.mAccount.mKeystoneId() : std::nullopt;
        built.mUrl = bases.mUser + "/user/api/core/getUserProfile?" + H("1.0.0") +
                     "&keystoneId=" + Enc(Param(params, "keystoneId")) + "&selfKeystoneId=" + Enc(keystone ? *keystone : "") +
                     "&authToken=" + AuthToken();
    }
    void ChangeUserProfile() {
        Post(bases.mUser + "/user/api/core/changeUserProfile", session.Body());
    }
    void GetOwnedGamesById() {
        // Here the "params" text is a single value, the uid or list of uids, and not a ready
        // query, so it is encoded.
        built.mUrl = bases.mDrm + "/drm/api/core/getOwnedGamesById?" + H("1.0.0") + "&uid=" + Enc(paramsText);
    }
    void PostOwnedGamesById() {
        // The POST form takes the same "params" entry as a ready body, so nothing is encoded or
        // added.
        Post(bases.mDrm + "/drm/api/core/getOwnedGamesById", ParamsBody(params));
    }
    void GetGameInfo() {
        // As with the owned games, the "params" text is one value and is encoded; the language is
        // added by the builder and is missing from the POST form below.
        built.mUrl = bases.mProduct + "/product/api/core/getGameInfo?" + H("1.0.1") + "&sellId=" + Enc(paramsText) +
                     "&langCode=" + lang;
    }
    void PostGameInfo() {
        Post(bases.mProduct + "/product/api/core/getGameInfo", ParamsBody(params));
    }
    void SetOwnedGame() {
        Post(bases.mDrm + "/drm/api/core/setOwnedGame", ParamsBody(params));
    }
    void GetPostStoryPrivacySettings() {
        built.mUrl = bases.mUser + "/user/api/core/getPostStoryPrivacySettings?" + H("1.0.0") + "&uid=" +
                     Enc(Param(params, "uid"));
    }
    void ChangePostStoryPrivacySettings() {
        // The version parameters stay in the query while the settings themselves travel in the
        // body.
        Post(bases.mUser + "/user/api/core/changePostStoryPrivacySettings?" + H("1.0.0"), ParamsBody(params));
    }
    void GetSwitchesBasedOnSellId() {
        built.mUrl = bases.mDirector + "/director/api/core/getSwitchesBasedOnSellId?" + H("1.1.3") + "&sellId=" + sellId;
    }
    void GetTempestUser() {
        TempestHeader();
        built.mUrl = bases.mTempest + "/tq/users?application=" + Enc(Param(params, "application")) +
                     "&applicationUserId=" + Enc(Param(params, "applicationUserId"));
    }
    // Form values are set unencoded, since the session turns them into the body. The credentials
    // go into headers, not into the form.
    void CreateTempestUser() {
        TempestHeader();
        Fdn::Dictionary form;
        form.Set("application", Param(params, "application"));
        form.Set("applicationUserId", Param(params, "applicationUserId"));
        form.Set("game", Text(user.m_TempestGameCode));
        Post(bases.mTempest + "/tq/users", session.Form(form));
        TempestAuth();
    }
    void TempestUserList() {
        TempestHeader();
        Fdn::Dictionary form;
        form.Set("game", Text(user.m_TempestGameCode));
        form.Set("application", session.AppName());
        // The session's friendsList is sent in both cases; the kind decides the key under which
        // the ids are sent, "applicationUserIds" or "userIds".
        form.Set(kind == Kind::kGetTempestFriendIds ? "applicationUserIds" : "userIds",
                 Text(session.Get(&ISocialSession::friendsList)));
        Post(bases.mTempest + "/tq/userlist", session.Form(form));
    }
    void GetTempestToken() {
        // A key is asked for one Tempest user: without one the request fails, a pass later, as an
        // achievement without its Tempest id does, instead of asking for "/tq/users//token".
        if (!HasText(params, "tempestUserId")) {
            c.mContext.CoreMainLog("*** Error, attempting to GET TEMPEST TOKEN with tempestUserId==nil ***");
            // The event carries the request id so that the chain waiting for this key can match
            // the failure to its own request.
            c.mContext.QueueDelayedEvent(
                kTempestTokenFailed, requestId,
                SocialContext::MakeErrorDict("", "", "-1006", "No Tempest ID for this Lattice ID", ""));
            // Makes BuildKind report kNothingQueued. Without it an empty request would be queued
            // as well, and the same id would be answered twice.
            queued = false;
            return;
        }
        TempestHeader();
        built.mUrl = bases.mTempest + "/tq/users/" + Enc(Param(params, "tempestUserId")) + "/token?game=" + game +
                     "&sellId=" + sellId;
        // Besides the credentials, the request names the device and the Lattice user in headers;
        // those values are not percent-encoded.
        TempestAuth();
        built.mHeaders.Set("iphone_udid", c.mContext.GetVeldDeviceId());
        built.mHeaders.Set("lattice_uid", Param(params, "latticeUserId"));
    }
    void GetTempestLeaderboard() {
        TempestHeader();
        // Asks for 25 ranked entries; the period, when the session has one, limits the query
        // further.
        built.mUrl = bases.mTempest + "/tq/stats?game=" + game + "&statTypeCode=" + statType + "&count=25&rank=true" + period;
    }
    void GetTempestFriendsLeaderboard() {
        // The friend ids are part of the path, not of the query, and the comma is passed to the
        // encoder along with the list.
        TempestHeader();
        built.mUrl = bases.mTempest + "/tq/userlist/" + stringURLEncode(Text(session.Get(&ISocialSession::friendsList)), ",") +
                     "/stats?game=" + game + "&rank=true&statTypeCode=" + statType + "&realTime=true" + period;
    }
    void PostTempestStat() {
        TempestHeader();
        // The game and stat type are in the query, while the posted values are the session's
        // current parameters.
        Post(bases.mTempest + "/tq/users/" + Enc(Text(session.Get(&ISocialSession::getSocialCurrentUserTempestId))) +
                 "/stats?game=" + game + "&statTypeCode=" + statType,
             session.Body());
        TempestSession(false);
    }
    void GetTempestAchievements() {
        TempestHeader();
        // The user is the session's achievementsUserId, which is a separate value from the current
        // user's Tempest id used for posting.
        built.mUrl = bases.mTempest + "/tq/users/" + Enc(Text(session.Get(&ISocialSession::achievementsUserId))) +
                     "/achievement?game=" + game;
    }
    void PostTempestAchievement() {
        const auto tempestId = session.Get(&ISocialSession::getSocialCurrentUserTempestId);
        // The id is part of the path, so a missing one is answered with a delayed failure event
        // and nothing is queued, as in GetTempestToken.
        if (!tempestId) {
            c.mContext.CoreMainLog("*** Error, attempting to POST ACHIEVEMENT with tempestUserId==nil ***");
            c.mContext.QueueDelayedEvent(SocialEvent::kAchievementPostFailed, requestId,
                                       SocialContext::MakeErrorDict("", "", "-1006", "", ""));
            queued = false;
            return;
        }
        TempestHeader();
        Post(bases.mTempest + "/tq/users/" + Enc(*tempestId) + "/achievement?game=" + game +
                 "&achievementTypeCode=" + Enc(Text(session.Get(&ISocialSession::achievementTypeCode))),
             session.Body());
        // The id is known by this point, so the flag makes no difference to tq_uid here.
        TempestSession(false);
    }
    void GetTempestAchievementTypes() {
        TempestHeader();
        built.mUrl = bases.mTempest + "/tq/achievementtypes?game=" + game;
    }
    // Used by two kinds with the same URL and body; "currState" in the record keeps their answers
    // apart.
    void MessageFromTemplate() {
        Post(bases.mZ2e + "/z2e/api/iphone/getMessageFromTemplate", session.Body());
    }
    void TempestCall() {
        TempestHeader();
        const Fdn::Value* method = params.Find("method");
        // 1 means POST and 2 means PUT. A missing "method" counts as 0, and with any code but
        // those two the request keeps its initial method and has no body.
        const int32_t methodCode = method ? method->IntValue() : 0;
        // The "uri" follows "/tq" directly and unencoded, so it has to start with its own slash:
        // "/users/5" gives "/tq/users/5".
        built.mUrl = bases.mTempest + "/tq" + Param(params, "uri");
        if (methodCode == 1 || methodCode == 2) {
            const Fdn::Value* body = params.Find("bodyString");
            Post(built.mUrl, Utf8(body && !body->IsNull() ? body->Describe() : std::string()));
            // Has to follow Post, which sets the method to POST.
            if (methodCode == 2) built.mMethod = "PUT";
        }
        TempestSession(true);
        // Applied last, so a caller's header takes the place of one with the same name set above.
        if (const Fdn::Value* headers = params.Find("headers"); headers && headers->IsDictionary())
            for (const auto& [name, value] : headers->GetDictionary().Entries()) built.mHeaders.Set(name, value.Describe());
    }
    void GetTempestIdsByLatticeIds() {
        TempestHeader();
        // Written out as encoded text instead of going through Form, which leaves the session's
        // post parameters untouched. For game "abc" and id 5 the body is
        // "game=abc&application=lattice&applicationUserIds=5&" when no session supplies another
        // application name.
        Post(bases.mTempest + "/tq/userlist", Utf8("game=" + game + "&application=" + Enc(session.AppName()) +
                                                   "&applicationUserIds=" + Enc(Param(params, "latticeIds")) + "&"));
    }
    void ApiCall() {
        // The module describes the request itself, so none of the shared texts are used.
        c.BuildModuleRequest(built);
    }
    void GetTempestIpLocation() {
        TempestHeader();
        built.mUrl = bases.mTempest + "/tq/iplocation";
    }
    void GetGeolocationFromRequest() {
        built.mUrl = bases.mCipgl + "/cipgl/api/core/getGeolocationFromRequest?" + H("1.0.0");
    }
    void SendPushNotificationTemplateByUid() {
        Post(bases.mZ2e + "/z2e/api/iphone/sendPushNotificationTemplateByUid", session.Body());
    }
    void GetEntitlements() {
        // The caller's ready query piece comes before the token, which is encoded by AuthToken.
        built.mUrl = bases.mUser + "/user/api/core/getEntitlements?" + H("1.0.1") + "&" + paramsText +
                     "&authToken=" + AuthToken();
    }
    void PostEntitlement() {
        Post(bases.mUser + "/user/api/core/postEntitlement", session.Body());
    }

    // Pairs a kind with the member function that builds it; a kind shared with others is told
    // apart inside the builder through the kind member.
    struct Row {
        CoreRequestKind kind;
        void (KindBuilder::*build)();
    };
    // Searched from the top, and the first match wins, so a second row for the same kind would
    // have no effect. A new kind needs a row here, otherwise BuildKind returns kNoCase and the
    // request is logged instead of queued.
    static constexpr Row kRows[] = {
        {Kind::kLogEvent, &KindBuilder::LogEvent},
        {Kind::kGetLatestUid, &KindBuilder::GetLatestUid},
        {Kind::kGetLatestUidForLogin, &KindBuilder::GetLatestUid},
        {Kind::kGetAnonUid, &KindBuilder::GetAnonUid},
        {Kind::kGetEncryptedToken, &KindBuilder::GetEncryptedToken},
        {Kind::kGetDirectionByBundle, &KindBuilder::GetDirectionByBundle},
        {Kind::kGetSellIdStatus, &KindBuilder::GetSellIdStatus},
        {Kind::kStorePushToken, &KindBuilder::StorePushToken},
        {Kind::kLoopBack, &KindBuilder::LoopBack},
        {Kind::kDownloadItem, &KindBuilder::DownloadItem},
        {Kind::kGetUserFeedsForAllGames, &KindBuilder::UserFeeds},
        {Kind::kGetChallengeFeeds, &KindBuilder::UserFeeds},
        {Kind::kPostStory, &KindBuilder::PostStory},
        {Kind::kDeleteStory, &KindBuilder::DeleteStory},
        {Kind::kClearFeeds, &KindBuilder::ClearFeeds},
        {Kind::kGetRegistrationMessages, &KindBuilder::Z2eMessages},
        {Kind::kGetRegistrationMessagesForSignIn, &KindBuilder::Z2eMessages},
        {Kind::kGetOptionalRegistrationFields, &KindBuilder::Z2eMessages},
        {Kind::kGetLogoMessages, &KindBuilder::Z2eMessages},
        {Kind::kIsProductPurchased, &KindBuilder::IsProductPurchased},
        {Kind::kGetBanner, &KindBuilder::Banners},
        {Kind::kGetBanners, &KindBuilder::Banners},
        {Kind::kGetTickers, &KindBuilder::GetTickers},
        {Kind::kGetMessage, &KindBuilder::GetMessage},
        {Kind::kIsFacebookEnabled, &KindBuilder::IsFacebookEnabled},
        {Kind::kGetAvailableItems, &KindBuilder::ProductItems},
        {Kind::kGetBadgeCount, &KindBuilder::ProductItems},
        {Kind::kGetPurchasedItems, &KindBuilder::GetPurchasedItems},
        {Kind::kGetPurchasedItemsSellIds, &KindBuilder::SellIdLists},
        {Kind::kGetRevokedItemsSellIds, &KindBuilder::SellIdLists},
        {Kind::kGetDownloadItemUrl, &KindBuilder::GetDownloadItemUrl},
        {Kind::kRecordPurchase, &KindBuilder::RecordPurchase},
        {Kind::kRecordRestoredPurchase, &KindBuilder::RecordPurchase},
        {Kind::kAcquireGrant, &KindBuilder::AcquireGrant},
        {Kind::kConfirmRevokedItems, &KindBuilder::ConfirmRevokedItems},
        {Kind::kGetProfile, &KindBuilder::GetProfile},
        {Kind::kGetMTXGameCategories, &KindBuilder::GetMTXGameCategories},
        {Kind::kGetFreeDownloadedItems, &KindBuilder::GetFreeDownloadedItems},
        {Kind::kIsAppUser, &KindBuilder::IsAppUser},
        {Kind::kGetUserProfile, &KindBuilder::GetUserProfile},
        {Kind::kChangeUserProfile, &KindBuilder::ChangeUserProfile},
        {Kind::kGetOwnedGamesById, &KindBuilder::GetOwnedGamesById},
        {Kind::kPostOwnedGamesById, &KindBuilder::PostOwnedGamesById},
        {Kind::kGetGameInfo, &KindBuilder::GetGameInfo},
        {Kind::kPostGameInfo, &KindBuilder::PostGameInfo},
        {Kind::kSetOwnedGame, &KindBuilder::SetOwnedGame},
        {Kind::kGetPostStoryPrivacySettings, &KindBuilder::GetPostStoryPrivacySettings},
        {Kind::kChangePostStoryPrivacySettings, &KindBuilder::ChangePostStoryPrivacySettings},
        {Kind::kGetSwitchesBasedOnSellId, &KindBuilder::GetSwitchesBasedOnSellId},
        {Kind::kGetTempestUser, &KindBuilder::GetTempestUser},
        {Kind::kCreateTempestUser, &KindBuilder::CreateTempestUser},
        {Kind::kGetTempestFriendIds, &KindBuilder::TempestUserList},
        {Kind::kGetTempestUserList, &KindBuilder::TempestUserList},
        {Kind::kGetTempestToken, &KindBuilder::GetTempestToken},
        {Kind::kGetTempestLeaderboard, &KindBuilder::GetTempestLeaderboard},
        {Kind::kGetTempestFriendsLeaderboard, &KindBuilder::GetTempestFriendsLeaderboard},
        {Kind::kPostTempestStat, &KindBuilder::PostTempestStat},
        {Kind::kGetTempestAchievements, &KindBuilder::GetTempestAchievements},
        {Kind::kPostTempestAchievement, &KindBuilder::PostTempestAchievement},
        {Kind::kGetTempestAchievementTypes, &KindBuilder::GetTempestAchievementTypes},
        {Kind::kGetMessageFromTemplateForPost, &KindBuilder::MessageFromTemplate},
        {Kind::kGetMessageFromTemplate, &KindBuilder::MessageFromTemplate},
        {Kind::kTempestCall, &KindBuilder::TempestCall},
        {Kind::kGetTempestIdsByLatticeIds, &KindBuilder::GetTempestIdsByLatticeIds},
        {Kind::kApiCall, &KindBuilder::ApiCall},
        {Kind::kGetTempestIpLocation, &KindBuilder::GetTempestIpLocation},
        {Kind::kGetGeolocationFromRequest, &KindBuilder::GetGeolocationFromRequest},
        {Kind::kSendPushNotificationTemplateByUid, &KindBuilder::SendPushNotificationTemplateByUid},
        {Kind::kGetEntitlements, &KindBuilder::GetEntitlements},
        {Kind::kPostEntitlement, &KindBuilder::PostEntitlement},
    };
};

CoreController::BuildResult CoreController::BuildKind(CoreRequestKind kind, int32_t requestId, BuiltRequest& built) {
    // Stands in when no user record is set, so builders can read user without a check. It is
    // static because the builder keeps a reference to it.
    static const CoreUserInfo kNoUser;
    const CoreUserInfo& user = mContext.GetCoreUserInfo() ? *mContext.GetCoreUserInfo() : kNoUser;
    for (const KindBuilder::Row& row : KindBuilder::kRows) {
        if (row.kind != kind) continue;
        // Constructed after a match, so a kind without a row causes no session calls.
        KindBuilder builder(*this, kind, requestId, built, user);
        (builder.*row.build)();
        // The default is true; GetTempestToken and PostTempestAchievement clear it after queuing
        // their own failure event.
        return builder.queued ? BuildResult::kBuilt : BuildResult::kNothingQueued;
    }
    // Reached when no row matched; built is still untouched.
    return BuildResult::kNoCase;
}

void CoreController::BuildModuleRequest(BuiltRequest& built) {
    static const CoreUserInfo kNoUser;
    const CoreUserInfo& user = mContext.GetCoreUserInfo() ? *mContext.GetCoreUserInfo() : kNoUser;
    const Fdn::Value& moduleId = paramsDictionary.Get("moduleId");
    const Fdn::Value& moduleState = paramsDictionary.Get("moduleState");
    // Stored before the module is looked up, so the record names the module and state even when
    // there is no such module and the URL stays empty.
    built.mModuleId = moduleId.IntValue();
    built.mModuleState = moduleState.IntValue();
    MTX_Module* module = mContext.GetCoreModule(built.mModuleId);
    if (!module) return;
    // The module turns its state and the "paramDict" value into a descriptor; everything below
    // reads that descriptor rather than the caller's parameters.
    const Fdn::Dictionary descriptor = module->CreateRequestDescriptor(built.mModuleState, paramsDictionary.Get("paramDict"));
    // Missing and null both give no value, while an empty text is kept as such. The initParams
    // test below depends on that difference.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const Fdn::Value* value = descriptor.Find(key);
        if (!value || value->IsNull()) return std::nullopt;
        return value->Describe();
    };
    built.mMethod = text("requestType").value_or("GET");
    const std::string apiVersion = text("apiVersion").value_or("(null)");
    const auto server = text("server");
    // An empty "server" counts as none, and the director base is used. "apiCall" is appended
    // directly, so it has to bring its own slash.
    built.mUrl = (server && !server->empty() ? *server : mBases.mDirector) + text("apiCall").value_or("");
    bool queried = false;
    const auto initParams = text("initParams");
    // Three cases: no "initParams" gives the standard hardware, version, product and sell ids; a
    // non-empty text replaces them; an empty text means the URL gets no standard query at all.
    if (!initParams || !initParams->empty()) {
        built.mUrl += "?" + (initParams ? *initParams
                                        : "hwId=" + std::to_string(user.m_iHWID) + "&apiVer=" + apiVersion +
                                              "&productId=" + std::to_string(user.m_iAppProdId) +
                                              "&sellId=" + std::to_string(user.m_iAppSellId));
        queried = true;
    }
    // Joined with "&" after a first query part and with "?" otherwise: "a=1" becomes "...&a=1"
    // after the standard ids, but "?a=1" when initParams was empty.
    if (const auto query = text("params"); query && !query->empty()) built.mUrl += (queried ? "&" : "?") + *query;
    if (const Fdn::Value* headers = descriptor.Find("requestHeaders"); headers && headers->IsDictionary())
        for (const auto& [name, value] : headers->GetDictionary().Entries()) built.mHeaders.Set(name, value.Describe());
    const Fdn::Value* postdict = descriptor.Find("postdict");
    // Without a "postdict" dictionary the request has no body, whatever its method.
    if (!postdict || !postdict->IsDictionary()) return;
    // A copy, because two entries are added to it below while the descriptor is const.
    Fdn::Dictionary body = postdict->GetDictionary();
    // The value's text becomes the whole body. The other postdict entries are ignored, and hwId
    // and clientApiVersion are not added.
    if (const Fdn::Value* bypass = body.Find("BYPASS_POST_DATA")) {
        const std::string bypassText = bypass->Describe();
        built.mBody = Fdn::Bytes(bypassText.begin(), bypassText.end());
        return;
    }
    // Set after the module's own entries, so these two values win over entries with the same
    // names.
    body.Set("hwId", int64_t(user.m_iHWID));
    body.Set("clientApiVersion", apiVersion);
    built.mBody = JSONData(Fdn::Value(std::move(body)));
}

// Turns a built request into the record that waits in requestsQ. The headers, body and rows are
// moved out, so built must not be used afterwards. With inFront set, the steps that read or clear
// the current request's parameters and purchase are skipped.
void CoreController::AppendBuilt(BuiltRequest& built, int32_t requestId, bool inFront) {
    const auto& user = mContext.GetCoreUserInfo();
    // Sent for a positive sell id only; zero or less leaves the header out.
    if (user && user->m_iAppSellId > 0) built.mHeaders.Set("QZ-SELL-ID", std::to_string(user->m_iAppSellId));
    if (user && user->m_QZUID && !user->m_QZUID->empty()) built.mHeaders.Set("QZM-USER-ID", *user->m_QZUID);
    const bool isRecord = iCurrState == int32_t(CoreRequestKind::kRecordPurchase) ||
                          iCurrState == int32_t(CoreRequestKind::kRecordRestoredPurchase);
    // Must follow the general user header above, since it replaces that value with the payer's, in
    // line with the uid RecordPurchase puts in the URL.
    if (!inFront && isRecord && !mContext.GetCurrentPurchase().mPayerUid.empty())
        built.mHeaders.Set("QZM-USER-ID", mContext.GetCurrentPurchase().mPayerUid);
    // Set after the builder's own headers, so these values hold even if a module or caller
    // supplied others.
    built.mHeaders.Set("Content-Type", "application/json");
    built.mHeaders.Set("Accept-Encoding", "gzip");

    Fdn::Dictionary record;
    record.Set("url", built.mUrl);
    // The states and ids are stored as decimal text, so whoever reads the record has to parse them
    // back.
    record.Set("currState", std::to_string(iCurrState));
    record.Set("returnState", std::to_string(iReturnState));
    record.Set("moduleId", std::to_string(built.mModuleId));
    record.Set("moduleState", std::to_string(built.mModuleState));
    record.Set("sellId", std::to_string(mItemSellId));
    record.Set("requestId", std::to_string(requestId));
    // The headers are moved here, so a header set further down would not reach the record.
    record.Set("requestHeaders", std::move(built.mHeaders));
    record.Set("requestType", built.mMethod);
    // paramsDictionary belongs to the request being built the ordinary way; an inFront request
    // must not pick up its item identifier.
    if (!inFront)
        if (const Fdn::Value* identifier = paramsDictionary.Find("itemIdentifier")) record.Set("itemIdentifier", *identifier);
    // Other methods lose their body here, even if a module described one. An empty body of a POST
    // or PUT is still recorded.
    if ((built.mMethod == "POST" || built.mMethod == "PUT") && built.mBody) record.Set("postData", std::move(*built.mBody));
    if (!built.mUploadRows.empty()) record.Set("uploadRows", std::move(built.mUploadRows));
    if (!inFront && isRecord) {
        // The purchase this record reports, whatever the observer hands over before its answer.
        const CurrentPurchase& purchase = mContext.GetCurrentPurchase();
        // A copy by value taken at queuing time. The price is kept as it is, without the factor of
        // 100 used in the URL.
        Fdn::Dictionary carried;
        carried.Set("transactionId", purchase.mTransactionId);
        carried.Set("receipt", purchase.mReceipt);
        carried.Set("price", purchase.mPrice);
        carried.Set("currency", purchase.mLocalCurrency);
        carried.Set("payerUid", purchase.mPayerUid);
        record.Set("purchase", Fdn::Value(std::move(carried)));
    }
    // A uid request keeps the parameters of the request that waits for it.
    if (!inFront && iCurrState == int32_t(CoreRequestKind::kGetLatestUid) && iReturnState != 0 && !paramsDictionary.Empty())
        record.Set("returnParams", Fdn::Value(paramsDictionary));
    // Comes after the item identifier and returnParams were read, and keeps these parameters from
    // leaking into the next request. An inFront request leaves them in place.
    if (!inFront) paramsDictionary.Clear();
    mContext.CheckMTXController();
    requestsQ.push_back(std::move(record));
}

}  // namespace QZ::Social
