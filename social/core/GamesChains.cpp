// The games and messages chains and their starters.

#include "social/core/GamesChains.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/archive/PropertyList.h"
#include "social/core/Banner.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/ProfileChains.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// Lets the chains name events by number, as the comments on the chain classes do.
SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// {"gamesData": {"<sell id>": the cached entry}, "resultCode": "0"} for the ids the cache holds.
Fdn::Dictionary GamesResult(QZMTX_KAPPAData* cache, const std::vector<int32_t>& sellIds) {
    // Ids the cache lacks are left out without an error, and a repeated id sets the same key
    // again. For ids 5, 5 and 7 with only 5 cached, the result holds the single key "5".
    Fdn::Dictionary games;
    if (cache)
        for (int32_t sellId : sellIds)
            if (auto game = cache->getGameInfo(sellId)) games.Set(std::to_string(sellId), Fdn::Value(game));
    Fdn::Dictionary result;
    result.Set("gamesData", Fdn::Value(std::move(games)));
    result.Set("resultCode", "0");
    return result;
}

// A sell id given as a number or as decimal text; nothing for anything else.
std::optional<int32_t> SellIdOf(const Fdn::Value& value) {
    // The value is narrowed to 32 bits, the width in which the chains and the cache lookup take
    // sell ids.
    if (value.IsNumber()) return int32_t(value.LongLongValue());
    if (!value.IsString() || value.String().empty()) return std::nullopt;
    char* end = nullptr;
    const long long id = std::strtoll(value.String().c_str(), &end, 10);
    // The whole text must be a number: "123" gives 123, but "123a" stops at the "a" and gives
    // nothing.
    if (*end != '\0') return std::nullopt;
    return int32_t(id);
}

// A language code names a bundle file only when it is letters, digits, "_" and "-".
bool IsPlainLanguageCode(const std::string& code) {
    // The code becomes part of a resource name in BundledMessage, so dots and slashes must not get
    // in: "en-US" passes, "../x" does not. The cast is needed because isalnum is undefined for
    // negative char values.
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

}  // namespace

// --- CRGetGameInfo ---

CRGetGameInfo::CRGetGameInfo(SocialContext& context, std::vector<int32_t> sellIds)
    : StepChain(context, 3), m_sellIds(std::move(sellIds)) {
    // Collects the ids to ask for: those without a cached entry, each once. For 5, 5 and 7 with 7
    // cached, only 5 is requested, while m_sellIds keeps the full list for the final result.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    for (int32_t sellId : m_sellIds)
        if ((!cache || !cache->getGameInfo(sellId)) &&
            std::find(m_sellIdsToRequest.begin(), m_sellIdsToRequest.end(), sellId) == m_sellIdsToRequest.end())
            m_sellIdsToRequest.push_back(sellId);
    // With nothing left to ask for, the chain is complete before it starts. An empty list of ids
    // ends here too, as a success with no games.
    if (m_sellIdsToRequest.empty()) {
        m_CompletedResults = Fdn::Value(GamesResult(cache, m_sellIds));
        m_State = 3;
    }
}

void CRGetGameInfo::sendNextRequest(ChainedRequestManager&) { Sent(mContext.GetGameInfoPrivate(m_sellIdsToRequest), 4); }

void CRGetGameInfo::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // Every event but 177 counts as a failure and hands its data on unchanged.
    if (event != Ev(177)) {
        m_CompletedResults = data;
        m_State = 4;
        return;
    }
    // The cache must be updated before GamesResult runs below, because the result is read back
    // from the cache. That is how entries cached earlier and entries just received end up in one
    // dictionary.
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    if (const Fdn::Value& games = data["gamesData"]; cache && games.IsDictionary())
        cache->updateGameInfoWithDictionary(games.GetDictionary());
    // Other fields of the answer are kept, its own "resultCode" included. The "0" is filled in
    // only when the answer was no dictionary.
    Fdn::Dictionary results = data.IsDictionary() ? data.GetDictionary() : Fdn::Dictionary();
    if (!data.IsDictionary()) results.Set("resultCode", "0");
    // Replaces the raw entries of the answer with the cached objects, for all ids asked of the
    // chain and not just those requested.
    results.Set("gamesData", GamesResult(cache, m_sellIds).Get("gamesData"));
    m_CompletedResults = Fdn::Value(std::move(results));
    m_State = 3;
}

void CRGetGameInfo::sendCompleteEvent(ChainedRequestManager& manager) {
    // There is no separate time-out state here, so a time-out is delivered as the error event.
    Deliver(manager, m_State == 3 ? m_OriginalSuccessEvent : m_OriginalErrorEvent);
}

int32_t SocialContext::GetGameInfo(const Fdn::Array& sellIds) {
    // Values that are not sell ids are dropped without an error. If none remain, the chain
    // succeeds at once with no games.
    CheckMTXController();
    std::vector<int32_t> ids;
    for (const Fdn::Value& value : sellIds)
        if (const auto id = SellIdOf(value)) ids.push_back(*id);
    return StartChain(*this, std::make_shared<CRGetGameInfo>(*this, std::move(ids)), 177, 178);
}

// --- CRGetGamesOwned ---

CRGetGamesOwned::CRGetGamesOwned(SocialContext& context, std::vector<std::string> latticeIds) : StepChain(context, 5) {
    // Removes repeated users and splits off those whose games are not cached. The id is moved into
    // m_latticeIds last, as the lookup and the copy for the request still need its text.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    for (std::string& id : latticeIds) {
        if (std::find(m_latticeIds.begin(), m_latticeIds.end(), id) != m_latticeIds.end()) continue;
        if (!cache || !cache->getGamesOwned(id)) m_latticeIdsToRequest.push_back(id);
        m_latticeIds.push_back(std::move(id));
    }
    // When all users are cached the first stage is skipped and the chain starts with the catalogue
    // entries.
    m_State = m_latticeIdsToRequest.empty() ? 3 : 1;
}

void CRGetGamesOwned::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 1) return Sent(mContext.GetGamesOwnedPrivate(m_latticeIdsToRequest), 6);
    // Every game any of the users owns, each once.
    Fdn::Array sellIds;
    // Users may own the same game: lists of 10, 11 and 11, 12 give 10, 11, 12. A user without a
    // cached list adds nothing.
    std::set<int64_t> seen;
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData())
        for (const std::string& id : m_latticeIds)
            for (int64_t sellId : cache->getGamesOwned(id).value_or(std::vector<int64_t>()))
                if (seen.insert(sellId).second) sellIds.emplace_back(sellId);
    // Goes through the public starter, so the child chain requests only the entries the cache
    // lacks and answers with 177 or 178.
    Sent(mContext.GetGameInfo(sellIds), 6);
}

void CRGetGamesOwned::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // Tested first, so that a server error ends in state 7 without data, whichever stage was
    // waiting.
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 7;
    } else if (event == Ev(175)) {
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData(); cache && data["uids"].IsDictionary())
            cache->updateGamesOwnedWithArray(data["uids"].GetDictionary());
        // Not an end: state 3 makes the next sendNextRequest take its second branch, which reads
        // the lists just stored in the cache.
        m_State = 3;
    } else if (event == Ev(177)) {
        // The final answer is built anew, and "gamesData" is a dictionary even when the child gave
        // none. The user info covers all users in m_latticeIds, including those whose games were
        // already cached.
        Fdn::Dictionary result;
        const Fdn::Value& games = data["gamesData"];
        result.Set("gamesData", games.IsDictionary() ? games : Fdn::Value(Fdn::Dictionary()));
        result.Set("resultCode", "0");
        result.Set("userInfo", UserInfoResult(std::nullopt, m_latticeIds)["userInfo"]);
        m_CompletedResults = Fdn::Value(std::move(result));
        m_State = 5;
    } else {
        // Events 176 and 178 arrive here, so a failure of either stage ends the chain with that
        // stage's own data.
        m_CompletedResults = data;
        m_State = 6;
    }
}

int32_t SocialContext::GetGamesOwned(const Fdn::Array& latticeIds) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetGamesOwned>(*this, TextsOf(latticeIds)), 175, 176);
}

// --- CRGetFriendAchievements ---

CRGetFriendAchievements::CRGetFriendAchievements(SocialContext& context, std::string latticeId)
    : StepChain(context, 5), m_LatticeId(std::move(latticeId)) {
    // Without a session the chain is put straight into its failure state with the error ready, and
    // no request is made. Otherwise FindTempestId itself moves it to state 3 when the id is
    // cached, and state 1 is set only when it isn't.
    if (!context.IsTempestAuthenticated()) {
        m_CompletedResults = SocialContext::MakeErrorDict("", "", "-1001", "User not authenticated with social server", "");
        m_State = 6;
    } else if (!FindTempestId()) {
        m_State = 1;
    }
}

bool CRGetFriendAchievements::FindTempestId() {
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    // The id and the state change together, so state 3 implies that m_TempestId is filled for the
    // achievements request.
    const auto tempestId = cache ? cache->getLatticeIdTempestIdMapping(m_LatticeId) : std::nullopt;
    if (!tempestId) return false;
    m_TempestId = *tempestId;
    m_State = 3;
    return true;
}

void CRGetFriendAchievements::sendNextRequest(ChainedRequestManager&) {
    if (m_State == 1) return Sent(mContext.GetTempestIds({m_LatticeId}), 6);
    Sent(mContext.GetTempestAchievements(m_TempestId), 6);
}

void CRGetFriendAchievements::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 7;
    } else if (event == Ev(104)) {
        // The answer's data is not read here; the mapping is looked up in the cache again. If it
        // is still not there the chain fails with -1006, as there is no id to ask achievements
        // for.
        if (FindTempestId()) return;
        m_CompletedResults = SocialContext::MakeErrorDict("", "", "-1006", "No Tempest ID for this Lattice ID", "");
        m_State = 6;
    } else {
        m_CompletedResults = data;
        // Only 84 is a success; 105 from the first stage and 85 from the second both fail with
        // their data.
        m_State = event == Ev(84) ? 5 : 6;
    }
}

// --- CRGetLogoMessages ---

CRGetLogoMessages::CRGetLogoMessages(SocialContext& context, std::string messageType,
                                     std::optional<Fdn::Dictionary> tokenReplacements)
    : StepChain(context, 3), m_messageType(std::move(messageType)),
      m_tokenReplacements(tokenReplacements.value_or(Fdn::Dictionary())),
      mbGlobal(EqualsIgnoringCase(m_messageType, "nimbus_logo_dynamic")) {
    // Chooses between the global and the game messages by mbGlobal, which is set from the member
    // m_messageType because the parameter has been moved from by then. If the chosen set is up to
    // date, the result is built from the cache and nothing is sent.
    QZMTX_KAPPAData* cache = context.GetKappaData();
    if (cache && (mbGlobal ? cache->isGlobalLogoMessageUpdated() : cache->isGameLogoMessageUpdated())) {
        replaceTokens();
        m_State = 3;
    }
}

void CRGetLogoMessages::sendNextRequest(ChainedRequestManager&) {
    // Remembered at sending time, so the answer is cached under the language that was set when it
    // was asked for, even if the user's language changes during the wait.
    m_Language = mContext.GetUserLanguageCode();
    Sent(mContext.QueueGetLogoMessages(mbGlobal ? m_messageType : std::string(), mContext.getNextRequestId()), 4);
}

void CRGetLogoMessages::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // Failure is the default, and only event 167 turns it into success below.
    m_CompletedResults = data;
    m_State = 4;
    if (event == Ev(167)) {
        const Fdn::Value& messages = data["logoMessagesData"];
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData(); cache && messages.IsDictionary()) {
            if (mbGlobal)
                cache->updateGlobalLogoMessages(messages.GetDictionary(), m_Language);
            else
                cache->updateGameLogoMessages(messages.GetDictionary(), m_Language);
        }
        m_State = 3;
    }
    // Runs after a failure as well, so the caller finds a message under "logoMessagesData" either
    // way. It must follow the cache update, as it takes the message from there.
    replaceTokens();
}

void CRGetLogoMessages::replaceTokens() {
    Fdn::Dictionary results = m_CompletedResults.IsDictionary() ? m_CompletedResults.GetDictionary() : Fdn::Dictionary();
    // On the path that skips the request there are no results yet, so the success code is supplied
    // here. After a request, the fields of a dictionary answer are kept.
    if (!m_CompletedResults.IsDictionary()) results.Set("resultCode", "0");
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    std::shared_ptr<LogoMessage> message;
    if (cache)
        message = (mbGlobal ? cache->getGlobalLogoMessages() : cache->getGameLogoMessages())
                      .Get(m_messageType)
                      .As<LogoMessage>(LogoMessage::kClassName);
    if (!message) {
        message = std::make_shared<LogoMessage>();
        message->m_messageId = -1;
        message->m_messageType = m_messageType;
    } else if (mbGlobal && message->m_messageId <= cache->getLastGlobalLogoMessageId()) {
        // Shown already: marked so, its text left as it is.
        message->m_messageId = -1;
        message->m_messageType = m_messageType;
    } else if (message->m_body) {
        std::string& body = *message->m_body;
        // Tokens are replaced one after another, so text put in for one token is searched again
        // for the tokens that follow.
        for (const auto& [key, value] : m_tokenReplacements.Entries()) {
            const std::string token = key.ToText();
            const std::string text = value.IsString() ? value.String() : value.Describe();
            // An empty token would match at every position and the loop below would never end.
            if (token.empty()) continue;
            // The search resumes behind the inserted text, so a replacement that contains its own
            // token ends too. In "Hi NAME" with NAME becoming NAME2, the match is at 3 and the
            // next search starts at 8, the end of the text.
            for (size_t at = body.find(token); at != std::string::npos; at = body.find(token, at + text.size()))
                body.replace(at, token.size(), text);
        }
    }
    results.Set("logoMessagesData", Fdn::Value(message));
    m_CompletedResults = Fdn::Value(std::move(results));
}

int32_t SocialContext::GetLogoMessages(const std::string& messageType, const std::optional<Fdn::Dictionary>& replacements) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetLogoMessages>(*this, messageType, replacements), 167, 168);
}

// --- CRGetNimbusDisabledMessage ---

void CRGetNimbusDisabledMessage::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.GetSignInRegistrationMessages(), 4);
}

void CRGetNimbusDisabledMessage::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    if (event == Ev(291)) {
        m_CompletedResults = data;
        const Fdn::Value& messages = data["registrationMessagesData"];
        // Only the first message is cached, and only if it is a RegistrationMessage. The caller
        // still gets the full answer, even when its list is empty.
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData(); cache && messages.IsArray() && !messages.GetArray().empty())
            if (auto first = messages.GetArray().front().As<RegistrationMessage>(RegistrationMessage::kClassName))
                cache->updateNimbusDisabledMessage(std::move(first));
        m_State = 3;
        return;
    }
    // Local messages are tried before the kind of failure is looked at, so a time-out or an error
    // ends as a success when a cached or bundled message exists.
    if (Fdn::Value local = LocalResult(); !local.IsNull()) {
        m_CompletedResults = std::move(local);
        m_State = 3;
    } else if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 5;
    } else {
        m_CompletedResults = ErrorResult(data);
        m_State = 4;
    }
}

// Has the same form as the server's answer, so the caller needn't know where the message came
// from. The cached message comes before the bundled page.
Fdn::Value CRGetNimbusDisabledMessage::LocalResult() {
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    std::shared_ptr<RegistrationMessage> message = cache ? cache->getNimbusDisabledMessage() : nullptr;
    if (!message) message = BundledMessage();
    if (!message) return Fdn::Value();
    Fdn::Dictionary result;
    result.Set("registrationMessagesData", Fdn::Array{Fdn::Value(message)});
    result.Set("resultCode", "0");
    return Fdn::Value(std::move(result));
}

std::shared_ptr<RegistrationMessage> CRGetNimbusDisabledMessage::BundledMessage() {
    const std::string language = mContext.GetUserLanguageCode();
    Fdn::FoundationContext* foundation = mContext.Foundation();
    if (!foundation || !IsPlainLanguageCode(language)) return nullptr;
    // For the language "en" this loads nimbus_disabled_message_en with the type html. There is no
    // fallback to another language: a missing page gives no message.
    const auto bytes = foundation->MainBundle().LoadData("nimbus_disabled_message_" + language, "html");
    if (!bytes.Ok()) return nullptr;
    std::string text(bytes.value.begin(), bytes.value.end());
    // A page that is not well-formed UTF-8 is treated like a missing one, as its bytes become the
    // message text.
    if (!Fdn::Detail::IsWellFormedUtf8(text)) return nullptr;
    auto message = std::make_shared<RegistrationMessage>();
    message->m_messageId = 0;
    message->m_title = "";
    // The whole page becomes the message text, markup included.
    message->m_message = std::move(text);
    message->m_type = 13;
    message->m_URL = "";
    return message;
}

int32_t SocialContext::GetNimbusDisabledMessage() {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRGetNimbusDisabledMessage>(*this), 291, 292);
}

}  // namespace QZ::Social
