// The JSON answers of the social services by kind, the director's answer with the service map,
// the feature switches, news, messages and the game backend's (Tempest) XML answers.

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "social/core/Banner.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/MTX_Module.h"
#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/data/PictureImageCache.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

using Kind = CoreRequestKind;

SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// The general failure for codes -9999..-1, else the kind's own.
SocialEvent Range(int32_t code, int32_t own) { return (code <= -1 && code >= -9999) ? SocialEvent::kRequestTimedOut : Ev(own); }

Fdn::Value OneMember(const char* key, const std::string& value) {
    Fdn::Dictionary data;
    data.Set(key, value);
    return Fdn::Value(std::move(data));
}

// The members in order, up to the first one the answer lacks.
Fdn::Dictionary Members(const Fdn::Dictionary* answer, std::initializer_list<const char*> keys) {
    Fdn::Dictionary data;
    if (!answer) return data;
    for (const char* key : keys) {
        const Fdn::Value* value = answer->Find(key);
        // Stops instead of skipping. For the keys encryptedToken, userId, resultCode and an answer
        // without userId, only encryptedToken is copied, even when resultCode is there. The order
        // of the keys therefore matters.
        if (!value || value->IsNull()) break;
        data.Set(key, *value);
    }
    return data;
}

// Returns a reference, so the answer must outlive its use. A null answer, a missing key and a
// value that is no array all give the one static empty array, which lets callers loop without
// testing first.
const Fdn::Array& ArrayOf(const Fdn::Dictionary* answer, const char* key) {
    static const Fdn::Array kEmpty;
    if (!answer) return kEmpty;
    const Fdn::Value* value = answer->Find(key);
    return value && value->IsArray() ? value->GetArray() : kEmpty;
}

// A missing member, a null one and a null answer all read as empty text. Other types are turned
// into text, so a numeric code can be read the same way as a quoted one.
std::string TextOf(const Fdn::Dictionary* answer, const char* key) {
    if (!answer) return {};
    const Fdn::Value* value = answer->Find(key);
    return value && !value->IsNull() ? value->Describe() : std::string();
}

Fdn::Value OneMemberValue(const char* key, Fdn::Value value) {
    Fdn::Dictionary data;
    data.Set(key, std::move(value));
    return Fdn::Value(std::move(data));
}

// An https URL without user info, query, fragment or control characters: only such a base may
// carry the module's secrets.
bool IsSafeBase(const std::string& url) {
    // The prefix alone is 8 characters long, so a text of that length has no host and is refused.
    if (url.rfind("https://", 0) != 0 || url.size() <= 8) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '?' || c == '#' || c == ' ' || c == '\\')
            return false;
    const std::string authority = url.substr(8, url.find('/', 8) - 8);
    return !authority.empty() && authority.find('@') == std::string::npos;
}

// The text of a row's child; the last of that name wins.
std::string ChildText(const Fdn::XmlNode& node, const char* name) {
    // An empty child counts here: if the last child of that name has no text, the result is empty
    // even though an earlier one had some. TempestRows below differs, as it passes over empty
    // children.
    std::string text;
    bool found = false;
    for (size_t i = 0; i < node.ChildCount(); ++i) {
        const Fdn::XmlNode child = node.ChildAt(i);
        if (child.Name() == name) {
            text = child.StringValue();
            found = true;
        }
    }
    return found ? text : std::string();
}

// The rows of a Tempest answer, one per element: the named children's texts (a child counts only
// with a text, the last one wins); what a row lacks keeps the previous row's value.
using TempestRow = std::map<std::string, std::string>;
std::vector<TempestRow> TempestRows(const std::vector<Fdn::XmlNode>& elements, std::initializer_list<const char*> names) {
    std::vector<TempestRow> rows;
    TempestRow row;
    // Entering each name up front makes the map the filter as well: the lookup below accepts only
    // these names, and `at` on a finished row cannot fail for them.
    for (const char* name : names) row[name];
    for (const Fdn::XmlNode& element : elements) {
        for (size_t i = 0; i < element.ChildCount(); ++i) {
            const Fdn::XmlNode child = element.ChildAt(i);
            const std::string value = child.StringValue();
            if (value.empty()) continue;
            if (const auto at = row.find(child.Name()); at != row.end()) at->second = value;
        }
        // Pushes a copy and keeps `row` for the next element, which is how values carry over. If
        // the first user has application "lattice" and the second has no such child, the second
        // row says "lattice" too.
        rows.push_back(row);
    }
    return rows;
}

std::vector<TempestRow> UserRows(const std::vector<Fdn::XmlNode>& users) {
    return TempestRows(users, {"tempestUserId", "applicationUserId", "application", "latticeUserId"});
}

}  // namespace

// Brings the servers' different refusals to one form. No answer gives a null value, and an answer
// that already has "errorCode" is passed on whole. Otherwise the code is "error", or "resultCode"
// when there is no "error": {"resultCode": -5, "userMessage": "x"} gives code "-5" and reason "x".
Fdn::Value SocialContext::KappaReplyErrorDict(const Fdn::Dictionary* reply) {
    if (!reply) return Fdn::Value();
    if (reply->Contains("errorCode")) return Fdn::Value(*reply);
    const Fdn::Value* error = reply->Find("error");
    const std::string code = error ? error->Describe() : TextOf(reply, "resultCode");
    // The server's words: its "message", else the "userMessage" a refusal by result code carries.
    std::string reason = TextOf(reply, "message");
    if (reason.empty()) reason = TextOf(reply, "userMessage");
    return MakeErrorDict("", "", code, reason, "");
}

// Handles three kinds of uid answer. The anonymous and the login kinds end in their own events;
// the plain one may have been fetched for another request, whose kind waits in `iReturnState` and
// whose parameters wait in `mReturnParams`. On success that request is then started under the same
// request id.
void SocialContext::HandleUidAnswer(CoreRequestKind kind, const Fdn::Dictionary* answer, int32_t code,
                                    int32_t requestId) {
    CoreController& controller = *mController;
    if (code < 0) {
        // The login failure below carries the server's code and words, while this one has no data
        // at all.
        if (kind == Kind::kGetAnonUid) return DispatchCoreEvent(Ev(160), requestId, Fdn::Value());
        if (kind == Kind::kGetLatestUidForLogin) {
            Fdn::Dictionary data;
            // The refusal's code, and its words for whoever tells it.
            for (const char* key : {"resultCode", "userMessage", "message"})
                if (const Fdn::Value* value = answer ? answer->Find(key) : nullptr; value && !value->IsNull())
                    data.Set(key, *value);
            return DispatchCoreEvent(Ev(162), requestId, Fdn::Value(std::move(data)));
        }
        const Fdn::Value codeText(std::to_string(code));
        // The request it stood for was cancelled while this answer was in hand.
        if (IsCurrentResponseCancelled()) return;
        // The value is the kind of the request that needed the uid, and the failure is reported as
        // that request's own. States 22, 23 and 36 end with 22, 26 and 24, the events the banner,
        // ticker and banner-list handlers send for their failures.
        switch (controller.iReturnState) {
        case 22: return SendEventToGame(Ev(22), requestId, codeText);
        case 23: return SendEventToGame(Ev(26), requestId, codeText);
        case 26: return SendEventToGame(Ev(8), requestId, codeText);
        case 36: return SendEventToGame(Ev(24), requestId, codeText);
        // Nothing waited, so the uid request itself failed: a code of -5 gives the general
        // time-out event, one of -10000 gives 158.
        case 0: return SendEventToGame(Range(code, 158), requestId, Fdn::Value());
        // The director's handler asked for this uid only on the side and sends its own events, so
        // nothing more is told.
        case int32_t(Kind::kGetDirectionByBundle): return;
        // Whoever waited for the uid hears of the failure.
        default: return SendEventToGame(SocialEvent::kRequestTimedOut, requestId, codeText);
        }
    }
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    // Read before the assignment below, since afterwards it could not be told whether this uid is
    // the first one. Only the first has queued requests to fill in and, with nothing waiting, an
    // event 157 to send.
    const bool hadUid = mCoreUserInfo->m_QZUID.has_value();
    mCoreUserInfo->assignSignedOutQZID(answer ? answer->Get("uid") : Fdn::Value());
    if (!hadUid) controller.replaceQZUIdInPendingRequests();
    const Fdn::Value uid = mCoreUserInfo->m_QZUID ? Fdn::Value(*mCoreUserInfo->m_QZUID) : Fdn::Value();
    if (kind == Kind::kGetAnonUid) return DispatchCoreEvent(Ev(159), requestId, uid);
    if (kind == Kind::kGetLatestUidForLogin) {
        Fdn::Dictionary data;
        data.Set("uid", uid);
        for (const char* key : {"byPass", "isAnon", "resultCode"}) {
            const Fdn::Value* value = answer ? answer->Find(key) : nullptr;
            // Stops at the first absent member, so "resultCode" is passed on only when "byPass"
            // and "isAnon" are there too.
            if (!value || value->IsNull()) break;
            data.Set(key, *value);
        }
        return DispatchCoreEvent(Ev(161), requestId, Fdn::Value(std::move(data)));
    }
    const int32_t waiting = controller.iReturnState;
    if (waiting == 0) {
        if (!hadUid) SendEventToGame(Ev(157), requestId, uid);
    } else if (waiting != int32_t(Kind::kGetDirectionByBundle)) {
        // State and parameters are taken out before the cancellation test, so a cancelled request
        // leaves nothing behind that the next uid answer could start by mistake.
        controller.iReturnState = 0;
        Fdn::Dictionary params = std::move(controller.mReturnParams);
        // Assigned anew because a moved-from dictionary has no guaranteed content.
        controller.mReturnParams = Fdn::Dictionary();
        // The request that waited was cancelled while this answer was in hand: nothing goes out.
        if (IsCurrentResponseCancelled()) return;
        // The parameters must be in place before addState, which gets only the kind and the id.
        controller.paramsDictionary = std::move(params);
        controller.addState(CoreRequestKind(waiting), requestId);
    }
}

// Takes in what the director says about this application: ids, server addresses, upgrade state and
// poll interval. Requests already queued are then rewritten with the new values, so the order is
// ids and addresses first, rewriting second, events to the game last. A failure ends what was
// queued behind it.
void SocialContext::HandleDirectorAnswer(const Fdn::Dictionary* answer, int32_t code, int32_t requestId) {
    CoreController& controller = *mController;
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    CoreUserInfo& user = *mCoreUserInfo;
    // A director put in front of another request tells the game, leaving that request's binding
    // (that request may already be dropped and waiting to end, or cancelled with this in hand).
    const bool inFront = controller.IsRequestQueued(requestId) || controller.HasDroppedResponseFor(requestId) ||
                         IsCurrentResponseCancelled();
    // Both ways reach the game, but SendEventToGame also deals with the binding of the id. With
    // another request behind this one under the same id, that binding has to last until its own
    // answer.
    const auto tell = [&](SocialEvent event, const Fdn::Value& data) {
        if (inFront)
            mListeners.VELD_NotifyGame(event, requestId, data);
        else
            SendEventToGame(event, requestId, data);
    };
    const Fdn::Value codeText(std::to_string(code));
    if (code < 0 || !answer) {
        // Marks the hardware id as not obtained; the other ids keep what they had.
        user.m_iHWID = -1;
        // The requests behind it end with it, each as its own failure (a chain waiting for one
        // hears it), as when its transfer fails: the 36 would be a second end of their id.
        if (inFront)
            EndDroppedRequests(controller.TakeQueued(
                [&](const Fdn::Dictionary& record) { return record.Get("requestId").IntValue() == requestId; }));
        // This one code has its own event, 56, and it is told even when the director ran in front
        // of another request.
        if (code == -70002) return tell(Ev(56), codeText);
        if (mbFacebookLoginWaiting) {
            // Reset before the event is sent, so the login that waited is failed once and not
            // again by the next director answer.
            mbFacebookLoginWaiting = false;
            return tell(SocialEvent::kFacebookLoginFailed, MakeErrorDict("Facebook Connection Error", "", "-1003", "", ""));
        }
        // In front of another request the 36 stays out, because the ended requests have already
        // reported under this id.
        if (!inFront) tell(SocialEvent::kRequestTimedOut, codeText);
        return;
    }
    // Asked after each successful director answer, before the ids below are stored.
    VELD_GetSwitchesBasedOnSellId(kListenerCore);
    SetLastDirectorAnswer(Fdn::Date::Now(mRunLoop.GetClock()));

    user.m_iHWID = answer->Get("hwId").IntValue();
    user.m_iDMGId = answer->Get("DMGId").IntValue();
    user.m_BundleId = JsonText(Fdn::Value(*answer), "bundleId");
    user.m_iAppSellId = answer->Get("sellId").IntValue();
    user.m_iAppProdId = answer->Get("productId").IntValue();
    // The URL schemes are built from both ids, so the check waits until both are positive. A
    // mismatch is kept in `mConfigurationError` and logged, but the rest of the answer is still
    // used.
    if (user.m_iAppProdId > 0 && user.m_iAppSellId > 0 && mpFoundation) {
        const std::string error =
            checkURLSchemes(mpFoundation->MainBundle().InfoDictionary(), user.m_iAppProdId, user.m_iAppSellId);
        if (!error.empty()) {
            mConfigurationError = error;
            mpFoundation->Log().Always(error);
        }
    }
    // The answer holds a list of {key, value} pairs; turning it into a dictionary lets each
    // address be looked up by name. Entries without a key are passed over.
    Fdn::Dictionary serverData;
    for (const Fdn::Value& pair : ArrayOf(answer, "serverData"))
        if (pair.IsDictionary() && pair.GetDictionary().Contains("key"))
            serverData.Set(pair["key"].Describe(), pair["value"]);
    ServiceBases& bases = controller.mBases;
    // Replaces a base only with an address that passes IsSafeBase. When the pair is missing, null
    // or refused, the earlier base stays in use, so one bad entry does not leave a service without
    // an address.
    const auto take = [&](const char* key, std::string& base, const Fdn::Value* override) {
        const Fdn::Value* value = override ? override : serverData.Find(key);
        if (!value || value->IsNull()) return;
        const std::string url = value->Describe();
        if (IsSafeBase(url))
            base = url;
        else
            CoreMainLog(std::string("Refused the base of ") + key + ": " + url);
    };
    take("lattice.z2e", bases.mZ2e, nullptr);
    take("lattice.user", bases.mUser, nullptr);
    take("lattice.product", bases.mProduct, nullptr);
    take("lattice.tracking", bases.mTracking, nullptr);
    take("lattice.drm", bases.mDrm, nullptr);
    take("lattice.cipgl", bases.mCipgl, nullptr);
    // In a custom environment the bundle's own Tempest address goes before the director's. It
    // passes through the same check, and if it is refused the director's is not tried: the earlier
    // base stays.
    const Fdn::Value* customTempest = nullptr;
    if (mbCustomEnvironment && mpFoundation) {
        const Fdn::Value& custom = mpFoundation->MainBundle().ObjectForInfoDictionaryKey("TempestServerURL");
        if (!custom.IsNull()) customTempest = &custom;
    }
    take("tempest.url", bases.mTempest, customTempest);
    // From here the queue catches up with the answer: requests for the hardware id are no longer
    // needed, and the others get the ids and addresses stored above. Running this earlier would
    // write the old values into them.
    controller.removeHWIDReqInQ();
    controller.replaceHWIdInPendingRequests();
    controller.replaceAppSellIdInPendingRequests();
    ReplaceServiceURLsInPendingRequests();
    user.m_TempestGameCode = JsonText(Fdn::Value(*answer), "tempestGameCode");
    user.m_FacebookAppId = JsonText(Fdn::Value(*answer), "facebookAppId");
    if (mbFacebookLoginWaiting) {
        // The Facebook login that waited for the application's Facebook id goes on.
        mbFacebookLoginWaiting = false;
        // The Facebook id must be given to the session before the agent is asked for and the login
        // started.
        if (mpSocialInfo) {
            mpSocialInfo->initSocial(user.m_FacebookAppId ? *user.m_FacebookAppId : std::string());
            if (FacebookAgent* agent = mpSocialInfo->facebookAgent()) agent->fbLogin();
        }
    }
    const auto text = [](const OptText& value) { return value ? *value : std::string("(null)"); };
    CoreMainLog("**************************Get IDS: Start***********************************");
    CoreMainLog("HW Id: " + std::to_string(user.m_iHWID));
    CoreMainLog("DMG Id: " + std::to_string(user.m_iDMGId));
    CoreMainLog("Bundle Id: " + text(user.m_BundleId));
    CoreMainLog("App Sell Id: " + std::to_string(user.m_iAppSellId));
    CoreMainLog("Prod Id: " + std::to_string(user.m_iAppProdId));
    CoreMainLog("Director Server: " + bases.mDirector);
    CoreMainLog("User Server: " + bases.mUser);
    CoreMainLog("DRM Server: " + bases.mDrm);
    CoreMainLog("Product Server: " + bases.mProduct);
    CoreMainLog("Tracking Server: " + bases.mTracking);
    CoreMainLog("Z2E Server: " + bases.mZ2e);
    CoreMainLog("Tempest Server: " + bases.mTempest);
    CoreMainLog("CIPGL Server: " + bases.mCipgl);
    CoreMainLog("Tempest Game Code: " + text(user.m_TempestGameCode));
    CoreMainLog("Facebook Application Id: " + text(user.m_FacebookAppId));
    CoreMainLog("**************************Get IDS: End***********************************");
    // The hooks may be empty, so each is tested before its call. The re-entry runs only when the
    // first hook says the catalogue is shown.
    const CatalogueHooks& catalogue = mCatalogueHooks;
    if (catalogue.LoginDMG) catalogue.LoginDMG(user.m_iDMGId);
    if (catalogue.IsDMGShown && catalogue.IsDMGShown() && catalogue.ReenterDMG)
        catalogue.ReenterDMG(user.m_iHWID, user.m_iAppProdId, user.m_iAppSellId, text(user.m_AppVersion), user.m_iDMGId);
    if (!user.m_QZUID && !controller.isUIDReqInQ()) {
        // Tells HandleUidAnswer that the director asked: it then stores the uid and fills it into
        // queued requests, but starts nothing and sends no event.
        controller.iReturnState = int32_t(Kind::kGetDirectionByBundle);
        controller.addState(Kind::kGetLatestUid, requestId);
    }
    if (const std::string goal = TextOf(answer, "quorvelId"); !goal.empty()) StartConversionTracker(goal);
    const int32_t upgrade = answer->Get("appUpgrade").IntValue();
    // A value of 1 gives event 59, 2 gives 60, and others, a missing value included, give 58. It
    // goes out before the final 57, so the game knows about an upgrade by the time it hears that
    // the answer is complete.
    tell(upgrade == 1 ? Ev(59) : upgrade == 2 ? Ev(60) : Ev(58), Fdn::Value());
    for (const Fdn::Value& pair : ArrayOf(answer, "pollIntervals"))
        if (pair.IsDictionary() && pair["key"].Describe() == "badgePollInterval")
            SetInvitesPollInterval(pair["value"].IntValue());
    tell(Ev(57), codeText);
}

// Reads four switches from a list of name and value pairs and stores them with one common time. A
// switch the answer does not name is stored as off, so an empty list turns all four off; a failed
// request leaves the old values alone.
void SocialContext::HandleSwitchesAnswer(const Fdn::Dictionary* answer, int32_t code, int32_t requestId) {
    if (code < 0) return DispatchCoreEvent(Range(code, 294), requestId, Fdn::Value());
    bool values[4] = {false, false, false, false};
    static const char* const kNames[] = {"nimbusLoginDisabled", "nimbusAutoLoginDisabled", "nimbusUIDisabled",
                                         "nimbusLogoDisabled"};
    for (const Fdn::Value& pair : ArrayOf(answer, "switchPair")) {
        if (!pair.IsDictionary()) continue;
        const std::string name = pair["switchName"].Describe();
        // The position in `kNames` links a name to its place in `values`, and the setters below
        // rely on the same order. With only "nimbusUIDisabled" on, the values are false, false,
        // true, false.
        for (size_t i = 0; i < 4; ++i)
            if (name == kNames[i]) values[i] = pair["switchOn"].BoolValue();
    }
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    SetNimbusLoginDisabled(values[0], now);
    SetNimbusAutoLoginDisabled(values[1], now);
    SetNimbusUIDisabled(values[2], now);
    SetNimbusLogoDisabled(values[3], now);
    DispatchCoreEvent(Ev(293), requestId, Fdn::Value());
}

// Serves both the news feed and the challenge list, chosen by the last parameter. News goes
// through the cache and is delivered from there, also when the server fails; challenges are
// delivered from the answer itself and only update the cache on the side.
void SocialContext::FillNewsFeed(const Fdn::Dictionary* answer, int32_t requestId, int32_t code, bool challenges) {
    QZMTX_KAPPAData* cache = GetKappaData();
    if (code < 0) {
        if (challenges) return DispatchCoreEvent(Range(code, 156), requestId, OneMember("errorCode", std::to_string(code)));
        // Stories of people who are no longer friends are dropped first, because the test below
        // decides whether anything is left to show.
        if (cache) cache->deleteNewsFeedsFromRemovedFriends();
        if (cache && cache->hasNewsFeedsCache()) {
            Fdn::Dictionary data;
            // Cached stories are reported as a success, event 42 with code "0", so a screen shows
            // them as if the server had answered. The failure is told only when the cache is empty
            // or absent.
            data.Set("resultCode", "0");
            Fdn::Array page;
            for (const auto& story : cache->getNewsFeeds()) page.push_back(Fdn::Value(story));
            data.Set("newsFeedData", Fdn::Value(std::move(page)));
            return DispatchCoreEvent(Ev(42), requestId, Fdn::Value(std::move(data)));
        }
        return DispatchCoreEvent(Range(code, 43), requestId, OneMember("errorCode", std::to_string(code)));
    }
    const std::shared_ptr<NewsFeed> feed = NewsFeed::FromJson(answer ? Fdn::Value(*answer) : Fdn::Value());
    // An empty challenge list counts too: challenges gone at the server leave the badge.
    if (cache && feed && challenges) cache->updateChallengesFeedsDisplayed(*feed);
    else if (cache && feed && !feed->m_newsFeed.empty()) cache->updateNewsFeeds(*feed);
    // Follows the update, so stories that just arrived from removed friends are taken out before
    // the list is read back for the event.
    if (cache) cache->deleteNewsFeedsFromRemovedFriends();
    Fdn::Dictionary data;
    data.Set("resultCode", std::to_string(code));
    Fdn::Array stories;
    if (challenges) {
        // A feed that could not be read gives an empty list, still under the success event 155.
        if (feed)
            for (const auto& story : feed->m_newsFeed) stories.push_back(Fdn::Value(story));
        data.Set("challengesFeedData", Fdn::Value(std::move(stories)));
        return DispatchCoreEvent(Ev(155), requestId, Fdn::Value(std::move(data)));
    }
    if (cache)
        for (const auto& story : cache->getNewsFeeds()) stories.push_back(Fdn::Value(story));
    data.Set("newsFeedData", Fdn::Value(std::move(stories)));
    DispatchCoreEvent(Ev(42), requestId, Fdn::Value(std::move(data)));
}

// Turns an answer into a message with buttons in the user's language, adds it to the user's list
// and then either hands it to the game or shows it. A failure ends with 28; success without an
// answer ends with 27 and a null value.
void SocialContext::HandleMessageAnswer(const Fdn::Dictionary* answer, int32_t code, int32_t requestId) {
    if (code < 0) return SendEventToGame(Ev(28), requestId, Fdn::Value(std::to_string(code)));
    if (!answer) return SendEventToGame(Ev(27), requestId, Fdn::Value());
    auto message = std::make_shared<IAMessage>();
    const Fdn::Value& id = answer->Get("messageId");
    // Without an id in the answer the message keeps the one it was made with.
    if (!id.IsNull()) message->mID = id.LongLongValue();
    message->mTitle = JsonText(Fdn::Value(*answer), "title");
    message->mMessage = JsonText(Fdn::Value(*answer), "message");
    message->mURL = JsonText(Fdn::Value(*answer), "url");
    struct Buttons {
        const char* mLanguage;
        const char* mCancel;
        const char* mNo;
        const char* mYes;
    };
    static const Buttons kButtons[] = {
        {"fr", "ANNULER", "Non, merci", "Oui"},
        {"it", "ANNULLA", "No, grazie", "S\xC3\xAC"},
        {"de", "ABBRECHEN", "Nein, danke", "Ja"},
        {"es", "CANCELAR", "No, gracias", "S\xC3\xAD"},
        {"ja", "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB", "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88",
         "\xE3\x81\xAF\xE3\x81\x84"},
        {"zh", "\xE5\x8F\x96\xE6\xB6\x88", "\xE5\x90\xA6,\xE8\xB0\xA2\xE8\xB0\xA2", "\xE6\x98\xAF"},
        {"ko", "\xEC\xB7\xA8\xEC\x86\x8C", "\xEC\x95\x84\xEB\x8B\x88\xEC\x9A\x94", "\xEC\x98\x88"},
    };
    // The English texts are what remains when the language is missing or not in the table. The
    // comparison is for the whole code, so "fr" finds a row and "fr-CA" does not.
    Buttons buttons{"", "Cancel", "No, Thanks", "YES"};
    const std::string language = mCoreUserInfo && mCoreUserInfo->m_LangCode ? *mCoreUserInfo->m_LangCode : "";
    for (const Buttons& entry : kButtons)
        if (language == entry.mLanguage) buttons = entry;
    // A message with an address gets two buttons, to decline or to follow it; one without has
    // nothing to follow and gets a single button to close it.
    if (message->mURL && !message->mURL->empty()) {
        message->mBut1Title = buttons.mNo;
        message->mBut2Title = buttons.mYes;
    } else {
        message->mBut1Title = buttons.mCancel;
    }
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    // Added before the display test, so the list holds the message whether the game or the alert
    // shows it.
    mCoreUserInfo->addMessage(message);
    if (!mbShowMessages) return SendEventToGame(Ev(27), requestId, Fdn::Value(message));
    // With an alert already open no second one is started. No event is sent on this path, shown or
    // not.
    if (!IsMessageAlertVisible()) ShowUserMessages();
}

// One answer of a JSON service as its kind's handler sees it, and one handler per kind or family,
// reached through the table below.
struct SocialContext::JsonAnswer {
    // The references and the pointer belong to the caller, so a JsonAnswer must not be kept beyond
    // the call that made it. HandleJsonAnswer builds one for each answer and drops it after the
    // handler returns.
    SocialContext& s;
    const CoreRequestKind kind;
    const Fdn::Dictionary* const answer;
    const int32_t code;
    const int32_t requestId;
    const std::string& text;
    const Fdn::Value codeText;
    const Fdn::Value none;
    const Fdn::Value whole;
    // Success only when the answer holds "resultCode" and it is 0.
    const bool zero;

    // Prepares the forms of the answer that the handlers share. `zero` is stricter than `code >=
    // 0`: an answer without "resultCode", or no answer, leaves it false even when the code passed
    // in is 0, so a handler that has tested it may use `answer` without a null test.
    JsonAnswer(SocialContext& context, CoreRequestKind answerKind, const Fdn::Dictionary* record, int32_t resultCode,
               int32_t id, const std::string& answerText)
        : s(context),
          kind(answerKind),
          answer(record),
          code(resultCode),
          requestId(id),
          text(answerText),
          codeText(std::to_string(resultCode)),
          none(),
          whole(record ? Fdn::Value(*record) : Fdn::Value()),
          zero(record && record->Contains("resultCode") && resultCode == 0) {}

    // Handlers pick one of two ways out. DispatchCoreEvent can be caught by a chain that waits for
    // the answer, while `send` goes by SendEventToGame. Changing one for the other changes who
    // hears the event.
    void dispatch(int32_t event, const Fdn::Value& data) const { s.DispatchCoreEvent(Ev(event), requestId, data); }
    void send(int32_t event, const Fdn::Value& data) const { s.SendEventToGame(Ev(event), requestId, data); }
    // Success data names the code "resultCode" and failure data "errorCode"; both carry it as
    // text.
    Fdn::Value result() const { return OneMember("resultCode", codeText.String()); }
    Fdn::Value error() const { return OneMember("errorCode", codeText.String()); }

    void Tracking() {
        return s.HandleTrackingAnswer(kind, answer, code, requestId);
    }
    void Uid() {
        return s.HandleUidAnswer(kind, answer, code, requestId);
    }
    void GetEncryptedToken() {
        // Any code from 0 up counts as success. The members are copied up to the first missing
        // one, so a token without a userId arrives alone.
        if (code >= 0) return dispatch(261, Fdn::Value(Members(answer, {"encryptedToken", "userId", "resultCode"})));
        return dispatch(262, s.KappaReplyErrorDict(answer));
    }
    void GetDirectionByBundle() {
        return s.HandleDirectorAnswer(answer, code, requestId);
    }
    void StorePushToken() {
        if (code >= 0) return dispatch(4, none);
        // A token the server did not take is emptied here, so it does not stand as the stored one.
        if (s.mCoreUserInfo) s.mCoreUserInfo->m_DeviceToken = "";
        return dispatch(5, codeText);
    }
    void LoopBack() {
        // Success answers with the application's sell id as text, or "0" while there is no user
        // info yet.
        if (code >= 0)
            return send(40, Fdn::Value(std::to_string(s.mCoreUserInfo ? s.mCoreUserInfo->m_iAppSellId : 0)));
        return send(41, codeText);
    }
    void GetUserFeedsForAllGames() {
        return s.FillNewsFeed(answer, requestId, code, false);
    }
    void GetChallengeFeeds() {
        return s.FillNewsFeed(answer, requestId, code, true);
    }
    void PostStory() {
        // Codes from -9999 to -1 become the general time-out event; only those below, such as
        // -10001, give the handler's own 46. DeleteStory and many others follow the same split.
        return code >= 0 ? dispatch(45, result()) : s.DispatchCoreEvent(Range(code, 46), requestId, error());
    }
    void DeleteStory() {
        return code >= 0 ? dispatch(47, result()) : s.DispatchCoreEvent(Range(code, 48), requestId, error());
    }
    void ClearFeeds() {
        if (code < 0) return send(50, error());
        // The cache is emptied only after the server has agreed; on a failure the stories stay on
        // both sides.
        if (QZMTX_KAPPAData* cache = s.GetKappaData()) cache->clearNewsFeeds();
        return send(49, result());
    }
    // One handler for three kinds that differ in event numbers, list names and record type. Plain
    // messages use 233 and 234, optional fields 235 and 236, and the sign-in messages 291 and 292.
    // Only the sign-in ones are dispatched, so that a chain can take them; the others are sent.
    void RegistrationMessages() {
        const bool optional = kind == Kind::kGetOptionalRegistrationFields;
        const bool signIn = kind == Kind::kGetRegistrationMessagesForSignIn;
        const int32_t success = optional ? 235 : signIn ? 291 : 233;
        const int32_t failure = optional ? 236 : signIn ? 292 : 234;
        if (code < 0) {
            const SocialEvent event = Range(code, failure);
            return signIn ? s.DispatchCoreEvent(event, requestId, error()) : s.SendEventToGame(event, requestId, error());
        }
        Fdn::Array records;
        for (const Fdn::Value& entry : ArrayOf(answer, optional ? "optionalRegistrationFields" : "registrationMessages")) {
            if (!entry.IsDictionary()) continue;
            if (optional) {
                // An entry that cannot be read as a record is left out, and the rest of the list
                // is still delivered.
                if (auto field = OptionalRegistrationField::FromJson(entry)) records.push_back(Fdn::Value(field));
            } else if (auto message = RegistrationMessage::FromJson(entry)) {
                records.push_back(Fdn::Value(message));
            }
        }
        Fdn::Dictionary data;
        data.Set("resultCode", codeText);
        data.Set(optional ? "optionalRegistrationFieldsData" : "registrationMessagesData", Fdn::Value(std::move(records)));
        return signIn ? dispatch(success, Fdn::Value(std::move(data))) : send(success, Fdn::Value(std::move(data)));
    }
    void GetLogoMessages() {
        if (code < 0) return s.DispatchCoreEvent(Range(code, 168), requestId, error());
        Fdn::Dictionary messages;
        for (const Fdn::Value& entry : ArrayOf(answer, "logoMessages")) {
            if (!entry.IsDictionary()) continue;
            auto message = std::make_shared<LogoMessage>();
            message->m_messageId = JsonInt(entry, "messageId");
            message->m_messageType = JsonText(entry, "messageType");
            message->m_title = JsonText(entry, "title");
            message->m_body = JsonText(entry, "body");
            message->m_imageURL = JsonText(entry, "imageURL");
            message->m_buttonTitle = JsonText(entry, "buttonTitle");
            message->m_actionLink = JsonText(entry, "actionLink");
            message->m_requiredLoginStatusToView = JsonInt(entry, "requiredLoginStatusToView");
            // The messages are keyed by type, so of two with the same type the later one stays.
            // Those without a type share the key "(null)".
            messages.Set(message->m_messageType ? *message->m_messageType : std::string("(null)"), Fdn::Value(message));
        }
        Fdn::Dictionary data;
        data.Set("resultCode", codeText);
        data.Set("logoMessagesData", Fdn::Value(std::move(messages)));
        return dispatch(167, Fdn::Value(std::move(data)));
    }
    void IsProductPurchased() {
        // The answer is a text, "1" or "0". A successful code without a body reads as "0".
        if (code >= 0) return send(51, Fdn::Value(answer && answer->Get("purchased").BoolValue() ? "1" : "0"));
        return s.SendEventToGame(Range(code, 52), requestId, codeText);
    }
    void GetMessage() {
        return s.HandleMessageAnswer(answer, code, requestId);
    }
    void GetBanner() {
        if (code < 0 || !answer) {
            // The next call asks the server again.
            s.mPromoCaches.mBannerLanguage.reset();
            return send(22, codeText);
        }
        // ParseBanner also notes the time, which is why the cached banner should be replaced
        // through it.
        s.mPromoCaches.mBanner = s.ParseBanner(whole);
        return send(21, Fdn::Value(s.mPromoCaches.mBanner));
    }
    void GetTickers() {
        if (code < 0 || !answer) {
            // Forgetting the language has the same purpose as for the single banner above: the
            // failed fetch must not pass for a cached one.
            s.mPromoCaches.mTickerLanguage.reset();
            return send(26, codeText);
        }
        s.mPromoCaches.mTickers = s.ParseTickers(answer);
        Fdn::Array list;
        for (const auto& ticker : s.mPromoCaches.mTickers) list.push_back(Fdn::Value(ticker));
        return send(25, Fdn::Value(std::move(list)));
    }
    void GetBanners() {
        // A failed list leaves the cached banners as they are, and no language is reset here.
        if (code < 0 || !answer) return send(24, codeText);
        s.mPromoCaches.mBanners = s.ParseBanners(answer);
        Fdn::Array list;
        for (const auto& banner : s.mPromoCaches.mBanners) list.push_back(Fdn::Value(banner));
        return send(23, Fdn::Value(std::move(list)));
    }
    void IsFacebookEnabled() {
        if (code >= 0) return send(53, Fdn::Value(answer && answer->Get("enabled").BoolValue() ? "1" : "0"));
        return s.SendEventToGame(Range(code, 54), requestId, codeText);
    }
    void GetProfile() {
        // Sends no event in either case. An answer with at least one entry in "authSrc" marks the
        // user as registered and takes over the display name; an empty list changes nothing.
        if (code >= 0 && answer) {
            const Fdn::Value* sources = answer->Find("authSrc");
            if (sources && sources->IsArray() && !sources->GetArray().empty() && s.mCoreUserInfo) {
                s.mCoreUserInfo->m_bUserRegistered = true;
                s.mCoreUserInfo->m_UserName = JsonText(whole, "displayName");
            }
        }
        return;
    }
    void IsAppUser() {
        if (code < 0 || !answer) return dispatch(107, s.KappaReplyErrorDict(answer));
        // The other members are passed on untouched; only "uids" is rebuilt as texts, so that a
        // list of numbers and a list of texts reach the listener alike: [12, "34"] becomes ["12",
        // "34"].
        Fdn::Dictionary copy = *answer;
        Fdn::Array uids;
        for (const Fdn::Value& uid : ArrayOf(answer, "uids")) uids.push_back(Fdn::Value(uid.Describe()));
        copy.Set("uids", Fdn::Value(std::move(uids)));
        return dispatch(106, Fdn::Value(std::move(copy)));
    }
    void GetUserProfile() {
        // Tests `zero` and not the code, which also guarantees that `answer` is there for the
        // version read below.
        if (!zero) return dispatch(242, s.KappaReplyErrorDict(answer));
        Fdn::Dictionary data;
        data.Set("userProfile", Fdn::Value(IdentityUserProfile::initWithServerResponse(whole)));
        data.Set("serverApiVersion", answer->Get("serverApiVersion"));
        data.Set("resultCode", "0");
        return dispatch(241, Fdn::Value(std::move(data)));
    }
    void ChangeUserProfile() {
        return zero ? dispatch(243, whole) : dispatch(244, s.KappaReplyErrorDict(answer));
    }
    void OwnedGames() {
        if (code < 0) return s.DispatchCoreEvent(Range(code, 176), requestId, error());
        s.CoreMainLog("FillGetGamesOwned dict = \n" + (answer ? answer->Get("games").Describe() : std::string("(null)")));
        Fdn::Dictionary data;
        data.Set("resultCode", codeText);
        // The server's "games" list is passed on under the name "uids". Without an answer the
        // member is a null value.
        data.Set("uids", answer ? answer->Get("games") : Fdn::Value());
        s.CoreMainLog("Result: " + Fdn::Value(data).Describe());
        return dispatch(175, Fdn::Value(std::move(data)));
    }
    void GameInfoList() {
        if (code < 0) return s.DispatchCoreEvent(Range(code, 178), requestId, error());
        Fdn::Dictionary games;
        for (const Fdn::Value& entry : ArrayOf(answer, "games")) {
            if (!entry.IsDictionary()) continue;
            auto game = GameInfo::FromJson(entry);
            if (!game) continue;
            // Keyed by sell id, so a listener can look a game up directly, and a repeated id keeps
            // the later record.
            games.Set(entry["talloSellId"].Describe(), Fdn::Value(game));
            // The pictures are asked for ahead of use, with null delegate arguments, so the event
            // below does not wait for them.
            if (game->m_imageUrl && !game->m_imageUrl->empty())
                if (PictureImageCache* pictures = s.sharedPictureImageCache())
                    pictures->getImageWithDelegate(nullptr, nullptr, *game->m_imageUrl);
        }
        Fdn::Dictionary data;
        data.Set("resultCode", codeText);
        data.Set("gamesData", Fdn::Value(std::move(games)));
        return dispatch(177, Fdn::Value(std::move(data)));
    }
    void SetOwnedGame() {
        return code >= 0 ? dispatch(245, result()) : s.DispatchCoreEvent(Range(code, 246), requestId, error());
    }
    void GetPostStoryPrivacySettings() {
        // The user id is required even with a good code, since the data below is meaningless
        // without knowing whose settings they are.
        if (code < 0 || !answer || !answer->Contains("qzmUserId")) return dispatch(286, s.KappaReplyErrorDict(answer));
        Fdn::Dictionary data;
        // The list is flattened next to the user id: {categoryLabel: "games", status: 1} becomes
        // the member "games" with value 1.
        data.Set("userId", answer->Get("qzmUserId"));
        for (const Fdn::Value& entry : ArrayOf(answer, "feedPrivacyData"))
            if (entry.IsDictionary()) data.Set(entry["categoryLabel"].Describe(), entry["status"]);
        return dispatch(285, Fdn::Value(std::move(data)));
    }
    void ChangePostStoryPrivacySettings() {
        return code >= 0 ? dispatch(287, whole) : dispatch(288, s.KappaReplyErrorDict(answer));
    }
    void GetSwitchesBasedOnSellId() {
        return s.HandleSwitchesAnswer(answer, code, requestId);
    }
    void ApiCall() {
        // The answer belongs to the module that made the call, found by the current module id; the
        // event is left to that module. With no such module the answer is dropped.
        MTX_Module* module = s.GetCoreModule(s.mCurrentModuleId);
        if (!module) return;
        if (answer) return module->HandleResponse(requestId, s.mCurrentModuleState, *answer);
        // Text that did not give a dictionary is handed over raw with its length in bytes, so the
        // module can read formats other than JSON.
        Fdn::Dictionary raw;
        raw.Set("data", text);
        raw.Set("dataSize", int64_t(text.size()));
        return module->HandleResponse(requestId, s.mCurrentModuleState, raw);
    }
    void GetTempestIpLocation() {
        // Passes the text and not `answer`, because this service replies in XML.
        return s.HandleIpLocation(text, requestId);
    }
    void GetGeolocationFromRequest() {
        if (code < 0) return dispatch(284, s.KappaReplyErrorDict(answer));
        const std::string country = TextOf(answer, "countryCode");
        // A country shorter than two characters or "UNKNOWN" counts as not found and ends with 284
        // and "-1011". The country stored earlier is then kept.
        if (country.size() < 2 || country == "UNKNOWN") return dispatch(284, Fdn::Value("-1011"));
        if (!s.mCoreUserInfo) s.mCoreUserInfo = std::make_shared<CoreUserInfo>();
        s.mCoreUserInfo->m_Country = country;
        return dispatch(283, Fdn::Value(country));
    }
    void SendPushNotificationTemplateByUid() {
        // Dispatched, so the chains that send a notification only on the side can swallow it.
        return code >= 0 ? dispatch(88, none) : dispatch(89, codeText);
    }
    void GetMessageFromTemplate() {
        // Needs a "resultCode" of 0 in the answer. The code is copied first, so a missing
        // "message" still leaves the code in the data.
        return zero ? send(95, Fdn::Value(Members(answer, {"resultCode", "message"})))
                    : send(96, s.KappaReplyErrorDict(answer));
    }
    void GetEntitlements() {
        if (code < 0) return dispatch(62, s.KappaReplyErrorDict(answer));
        // The member may be a list, a single record without a list around it, or missing. The
        // first two are brought to one list, a missing or null one gives an empty list with
        // success, and another type ends with 62 and "-1015".
        const Fdn::Value* entitlements = answer ? answer->Find("entitlements") : nullptr;
        Fdn::Array entries;
        if (entitlements && entitlements->IsArray())
            entries = entitlements->GetArray();
        else if (entitlements && entitlements->IsDictionary())
            entries.push_back(*entitlements);
        else if (entitlements && !entitlements->IsNull())
            return dispatch(62, s.MakeErrorDict("", "", "-1015", "Unexpected value type in entitlements key", ""));
        Fdn::Array records;
        for (const Fdn::Value& entry : entries)
            if (auto record = VELDKeystoneEntitlement::initWithKeystoneDictionary(entry)) records.push_back(Fdn::Value(record));
        Fdn::Dictionary data;
        data.Set("entitlements", Fdn::Value(std::move(records)));
        data.Set("resultCode", "0");
        return dispatch(61, Fdn::Value(std::move(data)));
    }
    void PostEntitlement() {
        // Only 0 is a success here; a positive code, which many handlers above accept, ends with
        // the error event 64.
        return code == 0 ? dispatch(63, OneMember("resultCode", "0")) : dispatch(64, s.KappaReplyErrorDict(answer));
    }

    // Pairs a kind with a member function, which HandleJsonAnswer calls on a fresh JsonAnswer. One
    // function may serve several kinds and tells them apart by `kind`.
    struct Row {
        CoreRequestKind kind;
        void (JsonAnswer::*handle)();
    };
    // A kind without a row is only logged and sends no event, so a new kind needs its row here or
    // has to be taken by HandleStoreAnswer. The search takes the first match; a second row for a
    // kind would not be reached.
    static constexpr Row kRows[] = {
        {Kind::kLogEvent, &JsonAnswer::Tracking},
        {Kind::kGetSellIdStatus, &JsonAnswer::Tracking},
        {Kind::kGetLatestUid, &JsonAnswer::Uid},
        {Kind::kGetAnonUid, &JsonAnswer::Uid},
        {Kind::kGetLatestUidForLogin, &JsonAnswer::Uid},
        {Kind::kGetEncryptedToken, &JsonAnswer::GetEncryptedToken},
        {Kind::kGetDirectionByBundle, &JsonAnswer::GetDirectionByBundle},
        {Kind::kStorePushToken, &JsonAnswer::StorePushToken},
        {Kind::kLoopBack, &JsonAnswer::LoopBack},
        {Kind::kGetUserFeedsForAllGames, &JsonAnswer::GetUserFeedsForAllGames},
        {Kind::kGetChallengeFeeds, &JsonAnswer::GetChallengeFeeds},
        {Kind::kPostStory, &JsonAnswer::PostStory},
        {Kind::kDeleteStory, &JsonAnswer::DeleteStory},
        {Kind::kClearFeeds, &JsonAnswer::ClearFeeds},
        {Kind::kGetRegistrationMessages, &JsonAnswer::RegistrationMessages},
        {Kind::kGetRegistrationMessagesForSignIn, &JsonAnswer::RegistrationMessages},
        {Kind::kGetOptionalRegistrationFields, &JsonAnswer::RegistrationMessages},
        {Kind::kGetLogoMessages, &JsonAnswer::GetLogoMessages},
        {Kind::kIsProductPurchased, &JsonAnswer::IsProductPurchased},
        {Kind::kGetMessage, &JsonAnswer::GetMessage},
        {Kind::kGetBanner, &JsonAnswer::GetBanner},
        {Kind::kGetTickers, &JsonAnswer::GetTickers},
        {Kind::kGetBanners, &JsonAnswer::GetBanners},
        {Kind::kIsFacebookEnabled, &JsonAnswer::IsFacebookEnabled},
        {Kind::kGetProfile, &JsonAnswer::GetProfile},
        {Kind::kIsAppUser, &JsonAnswer::IsAppUser},
        {Kind::kGetUserProfile, &JsonAnswer::GetUserProfile},
        {Kind::kChangeUserProfile, &JsonAnswer::ChangeUserProfile},
        {Kind::kGetOwnedGamesById, &JsonAnswer::OwnedGames},
        {Kind::kPostOwnedGamesById, &JsonAnswer::OwnedGames},
        {Kind::kGetGameInfo, &JsonAnswer::GameInfoList},
        {Kind::kPostGameInfo, &JsonAnswer::GameInfoList},
        {Kind::kSetOwnedGame, &JsonAnswer::SetOwnedGame},
        {Kind::kGetPostStoryPrivacySettings, &JsonAnswer::GetPostStoryPrivacySettings},
        {Kind::kChangePostStoryPrivacySettings, &JsonAnswer::ChangePostStoryPrivacySettings},
        {Kind::kGetSwitchesBasedOnSellId, &JsonAnswer::GetSwitchesBasedOnSellId},
        {Kind::kApiCall, &JsonAnswer::ApiCall},
        {Kind::kGetTempestIpLocation, &JsonAnswer::GetTempestIpLocation},
        {Kind::kGetGeolocationFromRequest, &JsonAnswer::GetGeolocationFromRequest},
        {Kind::kSendPushNotificationTemplateByUid, &JsonAnswer::SendPushNotificationTemplateByUid},
        {Kind::kGetMessageFromTemplate, &JsonAnswer::GetMessageFromTemplate},
        {Kind::kGetEntitlements, &JsonAnswer::GetEntitlements},
        {Kind::kPostEntitlement, &JsonAnswer::PostEntitlement},
    };
};

void SocialContext::HandleJsonAnswer(CoreRequestKind kind, const Fdn::Dictionary* answer, int32_t code,
                                     int32_t requestId, const std::string& text) {
    // The store answers are offered first, so a kind handled there does not reach the table even
    // if it has a row.
    if (HandleStoreAnswer(kind, answer, code, requestId)) return;
    for (const JsonAnswer::Row& row : JsonAnswer::kRows) {
        if (row.kind != kind) continue;
        JsonAnswer handler(*this, kind, answer, code, requestId, text);
        return (handler.*row.handle)();
    }
    CoreMainLog("No answer handler for kind " + std::to_string(int32_t(kind)));
}

std::shared_ptr<Banner> SocialContext::ParseBanner(const Fdn::Value& entry) {
    // The time is set here and not by the caller, so each parsed banner counts as fresh from this
    // moment.
    mPromoCaches.mBannerTime = Fdn::Date::Now(mRunLoop.GetClock());
    return Banner::FromJson(entry);
}

std::vector<std::shared_ptr<Banner>> SocialContext::ParseBanners(const Fdn::Dictionary* answer) {
    std::vector<std::shared_ptr<Banner>> banners;
    // The single banner's time stays its own: a list answer does not make a cached banner fresh.
    for (const Fdn::Value& entry : ArrayOf(answer, "banners"))
        if (entry.IsDictionary()) banners.push_back(Banner::FromJson(entry));
    // Noted even when the list is empty, since an answer without banners is an answer too.
    mPromoCaches.mBannersTime = Fdn::Date::Now(mRunLoop.GetClock());
    return banners;
}

std::vector<std::shared_ptr<Ticker>> SocialContext::ParseTickers(const Fdn::Dictionary* answer) {
    std::vector<std::shared_ptr<Ticker>> tickers;
    // Entries that are no dictionary are passed over; the order of the answer is kept.
    for (const Fdn::Value& entry : ArrayOf(answer, "tickers"))
        if (entry.IsDictionary()) tickers.push_back(ParseTicker(entry));
    mPromoCaches.mTickerTime = Fdn::Date::Now(mRunLoop.GetClock());
    return tickers;
}

// Reads the country from an XML answer and ends with 283, or with 284 when there is none. An
// <error> element decides first. Text that is no XML falls through both blocks with an empty
// country and so ends with "-1011" as well.
void SocialContext::HandleIpLocation(const std::string& text, int32_t requestId) {
    const auto document = Fdn::XmlDocument::Parse(text);
    if (document.Ok()) {
        const auto errors = document.value->NodesForXPath("//error");
        if (errors.Ok() && !errors.value.empty()) {
            // With several errors the last one counts. Its code is sent as text; as a number it
            // only picks the event, so "-5" gives the time-out event and "-10001" gives 284.
            const std::string code = errors.value.back().Attribute("code");
            const int32_t number = Fdn::IntValueOf(code);
            return DispatchCoreEvent(number <= -1 && number >= -9999 ? SocialEvent::kRequestTimedOut : Ev(284), requestId,
                                     Fdn::Value(code));
        }
    }
    // Each location overwrites the one before, so the last sets the country, also when its own is
    // empty.
    std::string country;
    if (document.Ok()) {
        const auto locations = document.value->NodesForXPath("//IPLocation");
        if (locations.Ok())
            for (const Fdn::XmlNode& location : locations.value) country = ChildText(location, "country");
    }
    if (country.size() < 2 || country == "UNKNOWN") return DispatchCoreEvent(Ev(284), requestId, Fdn::Value("-1011"));
    if (!mCoreUserInfo) mCoreUserInfo = std::make_shared<CoreUserInfo>();
    mCoreUserInfo->m_Country = country;
    DispatchCoreEvent(Ev(283), requestId, Fdn::Value(country));
}

// Common entry for the Tempest answers. An <error> element ends the kind with its own error event;
// otherwise the simple kinds are answered here, and those that need the social session go to
// HandleSessionTempestAnswer through the default case.
void SocialContext::HandleTempestResponse(CoreRequestKind kind, const std::string& text, int32_t requestId) {
    // A token answer carries the session key: only its length is logged.
    CoreMainLog("response: '" + (kind == CoreRequestKind::kGetTempestToken ? std::string("<session key withheld>") : text) +
                "'\nLength: " + std::to_string(text.size()) + " State: " + std::to_string(int32_t(kind)));
    const auto end = [&] { CoreMainLog("Response End: State: " + std::to_string(int32_t(kind))); };
    const auto document = Fdn::XmlDocument::Parse(text);
    if (!document.Ok()) CoreMainLog("Not an XML answer: " + document.error);
    // Gives an empty list when the text is no XML or the path fails, so the cases below need no
    // test of their own. Such a text has no error elements either and goes on to the kind's normal
    // case.
    const auto nodes = [&](const char* path) {
        std::vector<Fdn::XmlNode> found;
        if (!document.Ok()) return found;
        auto result = document.value->NodesForXPath(path);
        if (result.Ok()) found = std::move(result.value);
        return found;
    };
    const auto dispatch = [&](int32_t event, const Fdn::Value& data) { DispatchCoreEvent(Ev(event), requestId, data); };
    const auto send = [&](int32_t event, const Fdn::Value& data) { SendEventToGame(Ev(event), requestId, data); };

    if (const auto errors = nodes("//error"); !errors.empty()) {
        const Fdn::XmlNode& error = errors.front();
        const Fdn::Value data = MakeErrorDict(error.Attribute("type"), error.Attribute("field"), error.Attribute("code"),
                                              error.Attribute("reason"), error.Attribute("severity"));
        // The game hears each Tempest error twice: here as the general 99 with id -1, tied to no
        // request, and then as the error event of the kind. Only the first <error> element is
        // used.
        mListeners.VELD_NotifyGame(Ev(99), -1, data);
        switch (kind) {
        case Kind::kGetTempestUser: dispatch(276, data); break;
        case Kind::kCreateTempestUser: dispatch(278, data); break;
        case Kind::kGetTempestFriendIds: send(102, data); break;
        case Kind::kGetTempestToken: dispatch(280, data); break;
        case Kind::kGetTempestFriendsLeaderboard: send(81, data); break;
        case Kind::kPostTempestStat: send(83, data); break;
        case Kind::kGetTempestAchievements:
        case Kind::kGetTempestAchievementTypes: dispatch(85, data); break;
        case Kind::kPostTempestAchievement: send(87, data); break;
        case Kind::kGetTempestIdsByLatticeIds: dispatch(105, data); break;
        case Kind::kGetTempestUserList:
            dispatch(66, data);
            // Its error delivered, the user list no longer holds the answers back.
            mController->bResponseInPending = false;
            break;
        // Kinds without an event of their own end with 66, as the user list does, but leave the
        // hold on answers as it is.
        default: dispatch(66, data); break;
        }
        return end();
    }
    switch (kind) {
    case Kind::kGetTempestUser: {
        for (const Fdn::XmlNode& resource : nodes("//Resources")) {
            const Fdn::XmlNode uri = resource.FirstChild("URI");
            // A resource without a URI is passed over, and the first one that has it ends the
            // search.
            if (uri.IsNull()) continue;
            const std::string address = uri.StringValue();
            // The id is what follows the first 7 characters: an address of 10 characters gives the
            // last 3, one of 7 or fewer gives an empty id, still with event 275.
            dispatch(275, OneMember("tempestUserId", address.size() > 7 ? address.substr(7) : std::string()));
            return end();
        }
        // Reached when no resource had a URI, so the caller still gets an end to the request.
        dispatch(276, MakeErrorDict("", "", "-1001", "", ""));
        break;
    }
    case Kind::kCreateTempestUser:
        dispatch(277, Fdn::Value());
        break;
    case Kind::kGetTempestToken: {
        std::string key, expiration;
        // With several tokens the last row counts, and what it lacks comes from the row before.
        for (const TempestRow& token : TempestRows(nodes("//Token"), {"sessionKey", "expirationDate"})) {
            key = token.at("sessionKey");
            expiration = token.at("expirationDate");
        }
        Fdn::Dictionary data;
        // The key is set whenever there was a token element, even if it is empty. An answer
        // without one leaves the member out, so a listener can tell the two cases apart.
        if (!key.empty() || !nodes("//Token").empty()) data.Set("sessionKey", key);
        // A time that cannot be read leaves the member out and does not give 0, which would look
        // like a token already expired.
        if (const auto seconds = ParseTempestExpiration(expiration)) data.Set("secondsToExpiration", std::to_string(*seconds));
        dispatch(279, Fdn::Value(std::move(data)));
        break;
    }
    case Kind::kPostTempestStat:
        send(82, Fdn::Value());
        break;
    case Kind::kPostTempestAchievement:
        send(86, Fdn::Value());
        break;
    case Kind::kGetTempestIdsByLatticeIds: {
        Fdn::Array pairs;
        for (const TempestRow& user : UserRows(nodes("//User"))) {
            // A user can have rows for several applications; only those of "lattice" carry a
            // Lattice id in "applicationUserId".
            if (user.at("application") != "lattice") continue;
            Fdn::Dictionary pair;
            pair.Set("latticeId", user.at("applicationUserId"));
            pair.Set("tempestId", user.at("tempestUserId"));
            pairs.push_back(Fdn::Value(std::move(pair)));
        }
        Fdn::Dictionary data;
        data.Set("idPairs", Fdn::Value(std::move(pairs)));
        data.Set("resultCode", "0");
        dispatch(104, Fdn::Value(std::move(data)));
        break;
    }
    default:
        // Passes a null document when the text is no XML, and the text as well, because one of the
        // session kinds is answered in JSON.
        if (HandleSessionTempestAnswer(kind, document.Ok() ? document.value.get() : nullptr, text, requestId)) break;
        CoreMainLog("No Tempest answer handler for kind " + std::to_string(int32_t(kind)));
        // An unhandled user list must still release the held answers, as nobody else does it on
        // this path.
        if (kind == Kind::kGetTempestUserList) mController->bResponseInPending = false;
        break;
    }
    end();
}

// Returns false only without a session or for a kind not listed here, and the caller then logs it.
// True means the answer was taken, even where the event comes later from a follow-up request.
bool SocialContext::HandleSessionTempestAnswer(CoreRequestKind kind, const Fdn::XmlDocument* document,
                                               const std::string& text, int32_t requestId) {
    Social_Info* session = mpSocialInfo;
    if (!session) return false;
    const auto nodes = [&](const char* path) {
        std::vector<Fdn::XmlNode> found;
        if (!document) return found;
        auto result = document->NodesForXPath(path);
        if (result.Ok()) found = std::move(result.value);
        return found;
    };
    // A row's values: what it lacks keeps the previous row's (the metadata excepted).
    struct Row {
        std::string userId, value, rank, metadata;
    };
    const auto statRows = [&] {
        std::vector<Row> rows;
        Row last;
        for (const Fdn::XmlNode& stat : nodes("//Stat")) {
            // Starts from a copy of the previous row. After value 50 and rank 1, an element that
            // has only rank 2 gives value 50 and rank 2.
            Row row = last;
            // The metadata belongs to one player, so it must not carry over as the other values
            // do.
            row.metadata.clear();
            for (size_t i = 0; i < stat.ChildCount(); ++i) {
                const Fdn::XmlNode child = stat.ChildAt(i);
                const std::string name = child.Name(), value = child.StringValue();
                if (value.empty()) continue;
                if (name == "userId") row.userId = value;
                if (name == "value") row.value = value;
                if (name == "rank") row.rank = value;
                if (name == "stringValue") row.metadata = stringURLDecode(value);
            }
            rows.push_back(row);
            last = row;
        }
        return rows;
    };
    switch (kind) {
    case Kind::kGetTempestFriendIds: {
        // Joins the rows to the session's friends by application user id and writes the Tempest id
        // into the first friend that fits. Rows of people who are no friends are ignored.
        for (const TempestRow& user : UserRows(nodes("//User"))) {
            const std::string& appUserId = user.at("applicationUserId");
            for (const auto& friendUser : session->friendsArray)
                if (friendUser && friendUser->tempestApplicationUserId == appUserId) {
                    friendUser->tempestUserId = user.at("tempestUserId");
                    break;
                }
        }
        Fdn::Array pairs;
        for (const auto& friendUser : session->friendsArray) {
            // Unlike the rows, this goes through the friends: one who was not in the answer also
            // gives a pair, with the ids known so far or null values.
            if (!friendUser) continue;
            Fdn::Dictionary pair;
            pair.Set("latticeId", friendUser->tempestApplicationUserId ? Fdn::Value(*friendUser->tempestApplicationUserId)
                                                                       : Fdn::Value());
            pair.Set("tempestId", friendUser->tempestUserId ? Fdn::Value(*friendUser->tempestUserId) : Fdn::Value());
            pairs.push_back(Fdn::Value(std::move(pair)));
        }
        if (QZMTX_KAPPAData* cache = GetKappaData()) cache->updateLatticeIdTempestIdMapWithArray(pairs);
        // The friends' ids were needed as a step towards their leaderboard, so its request follows
        // now and event 103 stays out. Otherwise the updated friends list is itself the answer.
        if (mbFriendLeaderboardRequested) {
            session->makeFriendsStatsRequest();
        } else {
            Fdn::Array friends;
            for (const auto& friendUser : session->friendsArray) friends.push_back(Fdn::Value(friendUser));
            SendEventToGame(Ev(103), requestId, OneMemberValue("friendsList", Fdn::Value(std::move(friends))));
        }
        return true;
    }
    // First of two steps. The rows are stored by Tempest id under the request id, and the user
    // list asked for below brings the Lattice ids. No event is sent here.
    case Kind::kGetTempestLeaderboard: {
        Fdn::Dictionary leaderboard;
        std::string ids;
        for (const Row& row : statRows()) {
            Fdn::Dictionary entry;
            entry.Set("value", row.value);
            entry.Set("rank", row.rank);
            entry.Set("metadata", row.metadata);
            leaderboard.Set(row.userId, Fdn::Value(std::move(entry)));
            ids += row.userId + ",";
        }
        // Each id was added with a comma after it, so "7,9," becomes "7,9". The test keeps
        // pop_back off an empty string, where it is undefined.
        if (!ids.empty()) ids.pop_back();
        session->setLeaderboard(Fdn::Value(std::move(leaderboard)), requestId);
        // Set before addState, so the user-list request finds the ids of this leaderboard in the
        // session.
        session->setFriendsList(ids);
        mController->addState(Kind::kGetTempestUserList, requestId);
        return true;
    }
    case Kind::kGetTempestFriendsLeaderboard: {
        std::vector<std::shared_ptr<SocialUser>> users;
        const auto current = session->getSocialCurrentUserTempestId();
        for (const Row& row : statRows()) {
            // Fills a new user record with the row's score, rank and metadata. The friend in the
            // session stays unchanged, as another leaderboard may give the same person other
            // values.
            const auto add = [&](const SocialUser& source) {
                auto user = std::make_shared<SocialUser>();
                user->initWithSocialUser(source);
                user->score = Fdn::LongLongValueOf(row.value);
                user->rank = Fdn::IntValueOf(row.rank);
                user->metaData = row.metadata;
                users.push_back(std::move(user));
            };
            for (const auto& friendUser : session->friendsArray)
                if (friendUser && friendUser->tempestUserId == row.userId) {
                    add(*friendUser);
                    break;
                }
            // The user is not in the friends list, so the own row is compared separately. Rows
            // that match neither are left out.
            if (current && *current == row.userId)
                if (const auto self = session->getSocialCurrentUserByValue()) add(*self);
        }
        // Sorted by rank in ascending order. A stable sort keeps players of equal rank in the
        // order of the answer.
        std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a->rank < b->rank; });
        Fdn::Array sorted;
        for (auto& user : users) sorted.push_back(Fdn::Value(user));
        SendEventToGame(Ev(80), requestId, OneMemberValue("leaderkey", Fdn::Value(std::move(sorted))));
        return true;
    }
    case Kind::kGetTempestUserList: {
        // The leaderboard's rows move from Tempest ids to Lattice ids.
        const Fdn::Value stored = session->getLeaderboard(requestId);
        // Second step of the leaderboard: a new one is built, keyed by Lattice id, from the rows
        // the first step stored under this request id.
        Fdn::Dictionary leaderboard;
        Fdn::Array pairs;
        std::vector<std::string> latticeIds;
        for (const TempestRow& user : UserRows(nodes("//User"))) {
            if (user.at("application") != "lattice") continue;
            const std::string latticeId = user.at("applicationUserId");
            const std::string tempestId = user.at("tempestUserId");
            latticeIds.push_back(latticeId);
            Fdn::Dictionary pair;
            pair.Set("tempestId", tempestId);
            pair.Set("latticeId", latticeId);
            pairs.push_back(Fdn::Value(std::move(pair)));
            const Fdn::Value* row = stored.IsDictionary() ? stored.GetDictionary().Find(tempestId) : nullptr;
            // A user without a stored row is left out of the leaderboard, but the id pair and the
            // Lattice id were already added above and are still used.
            if (!row || !row->IsDictionary()) continue;
            Fdn::Dictionary copy = row->GetDictionary();
            copy.Set("applicationUserId", latticeId);
            copy.Set("tempestUserId", tempestId);
            leaderboard.Set(latticeId, Fdn::Value(std::move(copy)));
        }
        if (QZMTX_KAPPAData* cache = GetKappaData()) cache->updateLatticeIdTempestIdMapWithArray(pairs);
        // Replaces the rows stored by Tempest id, so they can be converted only once. This has to
        // be done before the user records are asked for, since those complete this leaderboard.
        session->setLeaderboard(Fdn::Value(std::move(leaderboard)), requestId);
        session->requestId = requestId;
        // The users' records complete the leaderboard (event 80) in the session.
        StartLeaderboardUserInfo(requestId, latticeIds);
        // The user list is dealt with, so the answers held back for it may go on. The error case
        // in HandleTempestResponse does the same.
        mController->bResponseInPending = false;
        return true;
    }
    case Kind::kGetTempestAchievements: {
        for (const TempestRow& achievement : TempestRows(nodes("//Achievement"), {"achievementTypeId", "count"})) {
            const std::string& type = achievement.at("achievementTypeId");
            const int32_t count = Fdn::IntValueOf(achievement.at("count"));
            // The counts are written into the types already in the session, so those must have
            // been loaded first; the next case sees to that. There is no break, so each type with
            // this id is marked.
            for (const auto& known : session->achievementTypes)
                if (known && known->achievementId == type) {
                    known->count = count;
                    known->userHasAchievement = true;
                }
        }
        Fdn::Array list;
        // The event lists all known types, those not earned too, which stay as they were loaded.
        for (const auto& known : session->achievementTypes) list.push_back(Fdn::Value(known));
        DispatchCoreEvent(Ev(84), requestId, OneMemberValue("achievementList", Fdn::Value(std::move(list))));
        return true;
    }
    case Kind::kGetTempestAchievementTypes: {
        std::vector<std::shared_ptr<SocialAchievement>> types;
        for (const Fdn::XmlNode& type : nodes("//AchievementType")) {
            Fdn::Dictionary contents;
            for (size_t i = 0; i < type.ChildCount(); ++i) {
                const Fdn::XmlNode child = type.ChildAt(i);
                // Children without a name or text are left out, so the record is built only from
                // values that are there.
                if (!child.Name().empty() && !child.StringValue().empty()) contents.Set(child.Name(), child.StringValue());
            }
            if (auto achievement = SocialAchievement::initWithDictionaryContents(Fdn::Value(std::move(contents))))
                types.push_back(std::move(achievement));
        }
        // The types must be stored before the achievements are asked for, because that answer
        // marks them. The same request id goes on, and the previous case sends the final event 84.
        session->achievementTypes = std::move(types);
        mController->addState(Kind::kGetTempestAchievements, requestId);
        return true;
    }
    case Kind::kGetMessageFromTemplateForPost: {
        const auto parsed = Fdn::ValueFromJson(text);
        const Fdn::Value* result =
            parsed.Ok() && parsed.value.IsDictionary() ? parsed.value.GetDictionary().Find("resultCode") : nullptr;
        // The extra test for texts is needed because a text that is no number can read as 0. The
        // number 0 and the text "0" pass; a missing code, 3 or "abc" ends with the failed-post
        // event.
        if (!result || result->IntValue() != 0 || (result->IsString() && result->String() != "0")) {
            SendEventToGame(SocialEvent::kFacebookPostFailed, requestId, result ? *result : Fdn::Value());
            return true;
        }
        const std::string message = parsed.value["message"].IsNull() ? std::string() : parsed.value["message"].Describe();
        session->requestId = requestId;
        const std::string key = std::to_string(requestId);
        // The friend was noted under the request's id when the message was asked for, so several
        // posts can be under way at once.
        const Fdn::Value* stored = session->friendsIdsQ.Find(key);
        const std::optional<std::string> friendId =
            stored ? std::optional<std::string>(stored->IsNull() ? std::string() : stored->Describe()) : std::nullopt;
        session->friendId = friendId;
        // Taken out once read, so the entry serves this one answer only.
        session->friendsIdsQ.Remove(key);
        CoreMainLog("Posting message on friend(" + friendId.value_or("(null)") + ")'s wall. Request Id: " + key);
        FacebookAgent* agent = session->facebookAgent();
        if (!agent) return true;
        // A stored friend id, even an empty one, selects the first way. Without an entry the
        // message goes to the user's own feed: directly when the agent has the permission, else by
        // publishFeed with no recipient.
        if (friendId)
            agent->publishFeed(message, "", *friendId);
        else if (agent->getPermission(0))
            agent->publishFeedDirectly(message, "");
        else
            agent->publishFeed(message, "", "");
        return true;
    }
    default:
        return false;
    }
}

// Turns a remaining time into seconds: "1:02:03:04" gives 86400 + 7200 + 180 + 4 = 93784. An empty
// result means the text had another form, and the token answer then leaves the member out.
std::optional<int64_t> SocialContext::ParseTempestExpiration(const std::string& text) {
    // d:h:mm:ss, read field by field at its colons.
    std::vector<int64_t> fields;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        const std::string field = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Nine digits at most and nothing but digits, so stoll cannot throw and the days times
        // 86400 stay well inside 64 bits. An empty field is refused too, which covers an empty
        // text and a colon at the end.
        if (field.empty() || field.size() > 9 || field.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        fields.push_back(std::stoll(field));
        // The last field has no colon after it, so the loop ends only after that field has been
        // checked and stored.
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // All four parts are required; "03:04" is refused rather than read as minutes and seconds. The
    // size of a part is not limited to its unit, so 90 minutes count as 5400 seconds.
    if (fields.size() != 4) return std::nullopt;
    return fields[0] * 86400 + fields[1] * 3600 + fields[2] * 60 + fields[3];
}

}  // namespace QZ::Social
