// The account layer's controller requests: each takes a fresh id, puts the kind's parameters (or
// its JSON body on the social session) in place and queues the kind; the Facebook login; the push
// message from a template.

#include "platform/foundation/url/UrlEscape.h"
#include "platform/foundation/value/Digest.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;
using Kind = CoreRequestKind;
using OptText = std::optional<std::string>;

namespace {

// Takes the body by value so that callers can move it in. If it cannot be written as JSON the
// result is the empty text, and the callers queue their request all the same.
std::string Json(Fdn::Dictionary body) {
    const auto json = Fdn::ValueToJson(Fdn::Value(std::move(body)));
    return json.Ok() ? json.value : std::string();
}

bool NonEmpty(const OptText& text) { return text && !text->empty(); }

// "clientApiVersion" and "hwId", which every body here begins with.
Fdn::Dictionary BodyHead(const CoreUserInfo& user) {
    Fdn::Dictionary body;
    body.Set("clientApiVersion", "1.0.2");
    body.Set("hwId", std::to_string(user.m_iHWID));
    return body;
}

Fdn::Array TextArray(const std::vector<std::string>& texts) {
    Fdn::Array array;
    for (const std::string& text : texts) array.push_back(Fdn::Value(text));
    return array;
}

}  // namespace

// Turns a dictionary into a list of pairs: {"level": 5} becomes [{"name": "level", "value": 5}].
// Names become text, values keep their type, and an empty dictionary gives an empty list.
Fdn::Array SocialContext::NameValueList(const Fdn::Dictionary& values) {
    Fdn::Array list;
    for (const auto& [name, value] : values.Entries()) {
        Fdn::Dictionary pair;
        pair.Set("name", name.ToText());
        pair.Set("value", value);
        list.push_back(Fdn::Value(std::move(pair)));
    }
    return list;
}

// Returns the request's id at once, whether the story is queued or refused; a refusal arrives
// later as an event with the same id.
int32_t SocialContext::RequestPostStory(const OptText& owner, const OptText& category, const OptText& templateLabel,
                                        const std::optional<Fdn::Dictionary>& overrideValues, const OptText& actionLink,
                                        const OptText& metadata, const OptText& imageUrl) {
    // Comes before everything else because mController is used further down without a null test.
    // The other methods that make this call depend on the same order.
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Only a missing owner is refused, and then nothing reaches the controller; an empty owner
    // text passes and is sent.
    if (!owner) {
        Fdn::Dictionary error;
        error.Set("errorCode", "-2000");
        QueueDelayedEvent(SocialEvent(46), requestId, Fdn::Value(std::move(error)));
        return requestId;
    }
    const CoreUserInfo& user = *mCoreUserInfo;
    Fdn::Dictionary body = BodyHead(user);
    body.Set("productId", std::to_string(user.m_iAppProdId));
    body.Set("sellId", std::to_string(user.m_iAppSellId));
    body.Set("actor", user.m_QZUID.value_or(""));
    body.Set("owner", *owner);
    // A missing optional text is sent as "" here and below, so the body has the same fields
    // whatever the caller left out.
    body.Set("category", category.value_or(""));
    body.Set("storyTemplateLabel", templateLabel.value_or(""));
    Fdn::Dictionary link;
    link.Set("action", "goto");
    link.Set("link", actionLink.value_or(""));
    // The list has exactly one link, also when no actionLink was given: [{"action": "goto",
    // "link": ""}].
    body.Set("actionLinks", Fdn::Array{Fdn::Value(std::move(link))});
    body.Set("authToken", GetNimbusAuthToken().value_or(""));
    body.Set("metadata", metadata.value_or(""));
    body.Set("imageUrl", imageUrl.value_or(""));
    body.Set("overrideValues", NameValueList(overrideValues.value_or(Fdn::Dictionary())));
    // The body is stored before the kind is queued, so it is in place whenever the controller
    // takes the kind up. GetGameInfoPrivate and ChangePostStoryPrivacySettings use the same
    // "params" key.
    mController->paramsDictionary.Set("params", Json(std::move(body)));
    mController->addState(Kind::kPostStory, requestId);
    return requestId;
}

// The body goes to the social session and not into paramsDictionary, as it does for the other
// kinds that call setPostParamsData. With no session that step is skipped and the kind is still
// queued.
int32_t SocialContext::RequestIsAppUser(const std::vector<std::string>& uids) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    Fdn::Dictionary body = BodyHead(*mCoreUserInfo);
    body.Set("productId", std::to_string(mCoreUserInfo->m_iAppProdId));
    body.Set("uids", TextArray(uids));
    if (mpSocialInfo) mpSocialInfo->setPostParamsData(Json(std::move(body)));
    mController->addState(Kind::kIsAppUser, requestId);
    return requestId;
}

int32_t SocialContext::RequestUserProfile(const std::string& keystoneId) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("keystoneId", keystoneId);
    mController->addState(Kind::kGetUserProfile, requestId);
    return requestId;
}

// Works in two steps: it queues the change for the server, then brings the cached user into line
// without waiting for the answer. The cache part may stop early at several points, each time
// returning the id of the request already queued.
int32_t SocialContext::ChangeUserProfile(const std::shared_ptr<IdentityUserProfile>& profile) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // A null profile becomes a default record, so the code below needs no null tests.
    const IdentityUserProfile record = profile ? *profile : IdentityUserProfile();
    Fdn::Dictionary body = BodyHead(*mCoreUserInfo);
    body.Set("uid", mCoreUserInfo->m_QZUID.value_or(""));
    body.Set("authToken", GetNimbusAuthToken().value_or(""));
    // Unlike the story's texts, an absent field is left out of the body altogether, so only what
    // the caller set is sent.
    if (record.first_name) body.Set("firstName", *record.first_name);
    if (record.last_name) body.Set("lastName", *record.last_name);
    // 0 is sent as "male" and 1 as "female"; any other value leaves the field out.
    if (record.gender == 0 || record.gender == 1) body.Set("gender", record.gender == 0 ? "male" : "female");
    if (record.mobileNumber) body.Set("mobileNumber", *record.mobileNumber);
    // 0 means no choice was made and sends nothing. 2, the real name, is sent as "1"; 1, the
    // username, is sent as "0".
    if (record.useRealnameAsDisplayname != 0)
        body.Set("displayNameSwitch", record.useRealnameAsDisplayname == 2 ? "1" : "0");
    if (mpSocialInfo) mpSocialInfo->setPostParamsData(Json(std::move(body)));
    mController->addState(Kind::kChangeUserProfile, requestId);

    QZMTX_KAPPAData* cache = GetKappaData();
    if (!cache || !mCoreUserInfo->m_QZUID) return requestId;
    const auto users = cache->getBasicUserInfoWithLatticeIds({*mCoreUserInfo->m_QZUID});
    if (users.empty() || !users.front()) return requestId;
    const std::shared_ptr<SocialUser>& user = users.front();
    // Drops the cached profile even if the display name turns out unchanged, because other fields,
    // such as the mobile number, may have been part of the change.
    if (user->keystoneId) cache->clearUserProfileCacheWithKeystoneId(*user->keystoneId);
    // With no choice of display name and no new name parts, the display name cannot change.
    if (record.useRealnameAsDisplayname == 0 && !record.first_name && !record.last_name) return requestId;
    OptText name;
    if (record.useRealnameAsDisplayname == 1) {
        name = user->username;
    } else if (record.useRealnameAsDisplayname == 2) {
        // A name part missing from the change comes from the cached user: a new first name "Ann"
        // with a cached last name "Lee" gives "Ann Lee".
        const std::string first = record.first_name ? *record.first_name : user->first_name.value_or("");
        const std::string last = record.last_name ? *record.last_name : user->last_name.value_or("");
        name = first + " " + last;
    }
    // name is still unset when no choice was made, or when the username was chosen and the user
    // has none; the old display name then stays.
    if (!name || name == user->displayname) return requestId;
    // Changes the shared user object itself, then hands it back to the cache to be stored.
    user->displayname = name;
    cache->updateBasicUserInfoWithSocialUsers({Fdn::Value(user)});
    return requestId;
}

// Uses one of two kinds: a single id is asked for by itself, while any other number of ids, none
// included, goes as a JSON body.
int32_t SocialContext::GetGameInfoPrivate(const std::vector<int32_t>& sellIds) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Built for the log line only; ids 12 and 7 read "12,7".
    std::string joined;
    for (const int32_t id : sellIds) {
        if (!joined.empty()) joined += ',';
        joined += std::to_string(id);
    }
    CoreMainLog("GetGameInfoPrivate = " + joined);
    if (sellIds.size() == 1) {
        // Here "params" is the bare number, such as "12", while the other branch stores a JSON
        // object under the same key, so the kind queued has to match the form stored.
        mController->paramsDictionary.Set("params", std::to_string(sellIds.front()));
        mController->addState(Kind::kGetGameInfo, requestId);
        return requestId;
    }
    Fdn::Dictionary body = BodyHead(*mCoreUserInfo);
    Fdn::Array ids;
    // The ids are sent as texts, so 12 and 7 become ["12", "7"].
    for (const int32_t id : sellIds) ids.push_back(Fdn::Value(std::to_string(id)));
    body.Set("sellIds", std::move(ids));
    // An unknown language is sent as an empty Value and not as the text "".
    body.Set("langCode", mCoreUserInfo->m_LangCode ? Fdn::Value(*mCoreUserInfo->m_LangCode) : Fdn::Value());
    mController->paramsDictionary.Set("params", Json(std::move(body)));
    mController->addState(Kind::kPostGameInfo, requestId);
    return requestId;
}

// Passes only the user's id, which is empty text when none is known.
int32_t SocialContext::GetPostStoryPrivacySettings() {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("uid", mCoreUserInfo->m_QZUID.value_or(""));
    mController->addState(Kind::kGetPostStoryPrivacySettings, requestId);
    return requestId;
}

// Each entry of settings maps a category label to on or off. The body is built without BodyHead,
// so it has no version or hardware id, and the user is named by "userId" and not "uid".
int32_t SocialContext::ChangePostStoryPrivacySettings(const Fdn::Dictionary& settings) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    Fdn::Array entries;
    for (const auto& [label, enabled] : settings.Entries()) {
        Fdn::Dictionary entry;
        entry.Set("categoryLabel", label.ToText());
        // Any value is reduced to a yes or no and sent as text: true becomes "1", false "0".
        entry.Set("status", enabled.BoolValue() ? "1" : "0");
        entries.push_back(Fdn::Value(std::move(entry)));
    }
    Fdn::Dictionary body;
    body.Set("userId", mCoreUserInfo->m_QZUID.value_or(""));
    body.Set("feedsPrivacyData", std::move(entries));
    mController->paramsDictionary.Set("params", Json(std::move(body)));
    mController->addState(Kind::kChangePostStoryPrivacySettings, requestId);
    return requestId;
}

// Neither of the next two starts the module: the director's answer and the Tempest session use
// them on a running one.
int32_t SocialContext::GetSwitchesBasedOnSellId() {
    // Sets no parameters, so the kind alone is queued. mController must already exist, because
    // nothing here creates or checks it.
    const int32_t requestId = getNextRequestId();
    mController->addState(Kind::kGetSwitchesBasedOnSellId, requestId);
    return requestId;
}

int32_t SocialContext::RequestTempestIdsByLatticeIds(const std::vector<std::string>& latticeIds) {
    const int32_t requestId = getNextRequestId();
    std::string joined;
    // Puts a comma before each id but the first: "a" and "b" give "a,b". An empty list gives empty
    // text and is still queued.
    for (const std::string& id : latticeIds) joined += (joined.empty() ? "" : ",") + id;
    mController->paramsDictionary.Set("latticeIds", joined);
    mController->addState(Kind::kGetTempestIdsByLatticeIds, requestId);
    return requestId;
}

// Sends its body through the social session. A missing template code becomes empty text, a missing
// language an empty Value.
int32_t SocialContext::GetMessageFromTemplate(const OptText& templateTypeCode, const Fdn::Dictionary& overrideValues) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    Fdn::Dictionary body = BodyHead(*mCoreUserInfo);
    body.Set("sellId", std::to_string(mCoreUserInfo->m_iAppSellId));
    body.Set("templateTypeCode", templateTypeCode.value_or(""));
    body.Set("language", mCoreUserInfo->m_LangCode ? Fdn::Value(*mCoreUserInfo->m_LangCode) : Fdn::Value());
    body.Set("overrideValues", NameValueList(overrideValues));
    if (mpSocialInfo) mpSocialInfo->setPostParamsData(Json(std::move(body)));
    mController->addState(Kind::kGetMessageFromTemplate, requestId);
    return requestId;
}

// Has three ways on once there is a session: log in with the existing agent, create one from a
// known app id, or note that a login is waiting and ask for the app's directions first.
int32_t SocialContext::FacebookLogin(const std::optional<std::vector<std::string>>& permissions) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    if (!mpSocialInfo) {
        // No session to sign in with: the login fails later rather than waiting for ever.
        QueueDelayedEvent(SocialEvent::kFacebookLoginFailed, requestId,
                          MakeErrorDict("Facebook Connection Error", "", "-1003", "", ""));
        return requestId;
    }
    // Without permissions in the call, those set on the session earlier are left as they are.
    if (permissions) mpSocialInfo->setExtPermissions(permissions);
    // Stored before any path starts the login, so the session already knows the id when the login
    // runs.
    mpSocialInfo->setFbLoginRequestId(requestId);
    if (FacebookAgent* agent = mpSocialInfo->facebookAgent()) {
        mbFacebookLoginWaiting = false;
        agent->fbLogin();
    } else if (NonEmpty(mCoreUserInfo->m_FacebookAppId)) {
        mpSocialInfo->initSocial(*mCoreUserInfo->m_FacebookAppId);
        // The agent is asked for again because there was none before initSocial, and it is tested
        // because initSocial may not have made one.
        if (FacebookAgent* made = mpSocialInfo->facebookAgent()) made->fbLogin();
    } else {
        mbFacebookLoginWaiting = true;
        // Queued only if the controller does not report such a request already waiting. It takes a
        // fresh id of its own, so the id returned to the caller stays that of the login.
        if (!mController->isHWIDReqInQ()) mController->addState(Kind::kGetDirectionByBundle, getNextRequestId());
    }
    return requestId;
}

// Checks the target, then builds one body from the user's ids, a verification code, the template's
// values and the custom values, and sends it through the social session.
int32_t SocialContext::SendPushNotificationTemplate(const OptText& targetUserId, const OptText& templateCode,
                                                    const std::optional<Fdn::Dictionary>& overrideValues,
                                                    const std::optional<Fdn::Dictionary>& customValues) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Without a target nothing is sent; event 89 with an empty Value answers the id instead.
    if (!targetUserId) {
        QueueDelayedEvent(SocialEvent(89), requestId, Fdn::Value());
        return requestId;
    }
    const CoreUserInfo& user = *mCoreUserInfo;
    const std::string sellId = std::to_string(user.m_iAppSellId);
    // A missing uid is empty text in the body but "(null)" in the verification code, so this
    // variable cannot be used for the code. With sell id 12, no uid and target "34", the digest is
    // taken over "12(null)34".
    const std::string uid = user.m_QZUID.value_or("");
    Fdn::Dictionary body = BodyHead(user);
    body.Set("sellId", sellId);
    body.Set("productId", std::to_string(user.m_iAppProdId));
    body.Set("uid", uid);
    body.Set("language", user.m_LangCode ? Fdn::Value(*user.m_LangCode) : Fdn::Value());
    body.Set("templateCode", templateCode ? Fdn::Value(*templateCode) : Fdn::Value());
    body.Set("targetUserId", *targetUserId);
    // The token is left out entirely for a user who is not signed in, whereas RequestPostStory
    // always sends the field.
    if (IsNimbusUserSignedIn()) body.Set("authToken", GetNimbusAuthToken().value_or(""));
    // The code is the "%d%@%@" text the server checks, where a missing uid reads "(null)".
    body.Set("verificationCode", Fdn::MD5HexString(sellId + user.m_QZUID.value_or("(null)") + *targetUserId));
    body.Set("overrideValues", NameValueList(overrideValues.value_or(Fdn::Dictionary())));
    // Stays an empty list when there are no custom values, so "customMessages" is in the body
    // either way.
    Fdn::Array custom;
    if (customValues)
        for (const auto& [name, value] : customValues->Entries()) {
            Fdn::Dictionary pair;
            // The prefix is added before the encoding, so "level" is sent as "custom_level".
            // Values are encoded too, and one that is not a string is first turned into text by
            // Describe.
            pair.Set("name", Fdn::PercentEncodeValue("custom_" + name.ToText()));
            pair.Set("value", Fdn::PercentEncodeValue(value.IsString() ? value.String() : value.Describe()));
            custom.push_back(Fdn::Value(std::move(pair)));
        }
    body.Set("customMessages", std::move(custom));
    if (mpSocialInfo) mpSocialInfo->setPostParamsData(Json(std::move(body)));
    mController->addState(Kind::kSendPushNotificationTemplateByUid, requestId);
    return requestId;
}

}  // namespace QZ::Social
