/*
 * Turns the game's server calls into HTTP requests. A table keyed by request id holds path
 * patterns and sending options, and the small senders at the end supply the values for the
 * placeholders. Send finds the row, FormatPath builds the path, and SendAs hands it to the HTTP
 * manager or the download tracker. Requests are tagged with the current round and the start-up
 * state, so an answer can be matched to the round that sent it. A login naming another person ends
 * the round and resets the transports before the new login goes out.
 */
#include "game/GameRequests.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/json/JsonTree.h"
#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"
#include "game/ResponseDispatcher.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"

namespace GameRequests {
namespace {

// Shared by rows 16 and 60. The placeholders are filled strictly in order, so SendLogin's argument
// list must keep this sequence; swapping two text values would go unnoticed.
constexpr char kLoginPath[] =
    "/tq/games/zorbmarquee/users?udid=%s&sid=%s&hid=%s&nid=%s&ver=%s&token=%s&sellid=%s&clienttime=%lld";
// Several rows share this pattern so that the answers for different categories come back under
// different request ids.
constexpr char kCategoryPath[] = "/tq/games/store/game/100/action/3/store?category=%d&screen=%d";

// Unless a row says otherwise: GET, retries 1, session, level 1, held back by a suspended server.
constexpr Spec Get(int32_t id, const char* path) { return {id, path, false, false, 1, true, 1, false}; }
// The caller's body goes along; without one SendAs sends an empty JSON object.
constexpr Spec Post(int32_t id, const char* path) { return {id, path, true, false, 1, true, 1, false}; }
// These rows go through the download tracker, so SendAs answers null for them even when the
// request was handed over. A sender built on such a row can't use null as a sign of failure.
constexpr Spec Tracked(int32_t id, const char* path) { return {id, path, false, true, 2, true, 1, false}; }

// Columns: id, path, POST, tracker, retries, session, level, passes a suspended server. The login
// and constants rows go without the session. Row 60, the re-login, is the one that passes a
// suspended server, since a 401 holds the server back until that very request gets through. An id
// belongs in one row only, as Find stops at the first match.
constexpr Spec kSpecs[] = {
    Get(11, "/tq/games/zorbmarquee/leagues/"),
    Tracked(13, "/tq/games/zorbmarquee/action/myteam/teams/"),
    Post(14, "/tq/games/zorbmarquee/action/subst/manage?teamid=%s"),
    {16, kLoginPath, false, true, 1, false, 1, false},
    Post(18, "/tq/games/zorbmarquee/action/finish/manage?teamid=%s"),
#ifdef QZ_DEVELOPER_REQUESTS
    Get(19, "/tq/games/zorbmarquee/matchsim?teamid=16&latticeid=666523&oteamid=1"),
#endif
    Get(20, "/tq/games/zorbmarquee/leagueteams?leagueid=%d"),
    Get(21, "/tq/games/zorbmarquee/training/"),
    Get(22, "/tq/games/zorbmarquee/action/start/training?trainingid=%d"),
    Get(23, "/tq/games/zorbmarquee/action/cancel/training/"),
    Get(24, "/tq/games/zorbmarquee/action/claim/training/"),
    Get(25, "/tq/games/zorbmarquee/action/instant/training?trainingid=%d&pay=%s"),
    Get(26, "/tq/games/zorbmarquee/action/start/training?trainingid=%d&pay=%s"),
    Tracked(27, "/tq/games/zorbmarquee/dailyreward/"),
    Get(29, "/tq/games/zorbmarquee/dailyreward?use=1"),
    Get(30, "/tq/games/zorbmarquee/dailyreward?double=1"),
    Get(31, "/tq/games/zorbmarquee/action/proleague/matchsim?leagueid=%d&teamid=%s&haveoteam=%d"),
    Get(32, "/tq/games/zorbmarquee/teams?teamid=%s&teamtype=%d&leagueid=%d"),
    Get(33, "/tq/games/zorbmarquee/action/claimreset/matchsim?leagueid=%d"),
    {35, GameSession::kConstantsPath, false, false, 2, false, 1, false},
    Tracked(36, "/tq/games/zorbmarquee/action/get/equipment/"),
    Post(37, "/tq/games/zorbmarquee/action/add/equipment/"),
    Get(39, "/tq/games/zorbmarquee/action/mcupdate/users"),
    Get(40, "/tq/games/store/game/100/action/1/store"),
    Tracked(41, "/tq/games/zorbmarquee/storeload"),
    Get(42, kCategoryPath),
    Get(43, kCategoryPath),
    Get(44, kCategoryPath),
    Get(45, kCategoryPath),
    Get(47, kCategoryPath),
    Tracked(48, kCategoryPath),
    Get(49, "/tq/games/store/game/100/action/2/store?item=%d&pay=%s"),
    Get(51, "/tq/games/zorbmarquee/action/get/objectives"),
    Get(52, "/tq/games/zorbmarquee/action/setold/objectives?objid=%s"),
    Get(53, "/tq/games/zorbmarquee/action/addfriend/nimbus/"),
    Get(54, "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=%s"),
    Get(55, "/tq/games/zorbmarquee/action/assign/tactics?teamid=%s&inventory=%s"),
    Get(56, "/tq/games/zorbmarquee/action/clear/tactics?teamid=%s"),
    Get(59, "/tq/games/zorbmarquee/users?action=reset&udid=%s"),
    {60, kLoginPath, false, false, 1, false, 1, true},
#ifdef QZ_DEVELOPER_REQUESTS
    Get(61, "/tq/games/zorbmarquee/action/addpremium/dev?premiumcoins=%d"),
#endif
    Post(62, "/tq/games/zorbmarquee/premium"),
    {63, "/tq/games/store/game/100/action/3/store?category=10&screen=-1", false, false, 2, true, 1, false},
    Get(64, "/tq/games/store/game/100/action/2/store?item=%s&pay=%s"),
    Get(65, "/tq/games/zorbmarquee/action/tooltips/constants/"),
    {66, "/tq/games/zorbmarquee/action/get/marquee/", false, false, 2, true, 1, false},
    Get(67, "/tq/games/zorbmarquee/action/get/marquee?seasonid=%d"),
    Get(68, "/tq/games/zorbmarquee/action/play/marquee?oteamid=%s&leagueid=%d&teamid=%s&haveoteam=%d"),
    Get(69, "/tq/games/zorbmarquee/action/team/marquee?teamid=%s"),
    Post(70, "/tq/games/zorbmarquee/action/get/bestteam?teamid=%s&nationid=%s"),
    Get(72, "/tq/games/store/game/100/action/4/store?type=2&inventory=%s"),
    Get(73, "/tq/games/store/game/100/action/4/store?type=3&inventory=%s"),
    Get(74, "/tq/games/store/game/100/action/4/store?type=8&inventory=%s"),
    Get(75, "/tq/games/zorbmarquee/action/load/staff"),
    Get(76, "/tq/games/zorbmarquee/action/start/staff?staff=%s"),
    Get(77, "/tq/games/zorbmarquee/action/instant/staff?staff=%s&pay=%s"),
    Get(78, "/tq/games/zorbmarquee/action/collect/staff?staff=%s"),
    Post(79, "/tq/games/zorbmarquee/action/get/friends"),
    Get(83, "/tq/games/zorbmarquee/action/collect/friends?fsin=%s"),
    Get(84, "/tq/games/zorbmarquee/action/play/friends/?teamid=%s&oteamid=%s&fsin=%s"),
    Get(85, "/tq/games/zorbmarquee/teams?teamid=%s&teamtype=0"),
    Get(86, "/tq/games/zorbmarquee/action/collectlstr/friends?lstr=%d"),
    Get(87, "/tq/games/zorbmarquee/action/get/roulette"),
    Get(88, "/tq/games/zorbmarquee/action/spin/roulette?teamid=%s&ticketid=%s"),
    Get(89, "/tq/games/zorbmarquee/action/awardnimbusprize/nimbus/?type=%s"),
    Get(90, "/tq/games/store/game/100/action/2/store?item=%s&pay=award"),
    Get(kUnknownCategoryRequest, kCategoryPath),
};

// The same request through the download tracker: retries 2 and the session.
Spec TrackedOf(const Spec& spec) {
    // Works on a copy, so the table row keeps its own route for callers that ask for the untracked
    // form.
    Spec tracked = spec;
    tracked.mbTracker = true;
    tracked.mRetries = 2;
    tracked.mbSession = true;
    return tracked;
}

// The current round's number: never 0, which a request not sent by the game carries.
uint32_t gRound = 1;
// The person the current round's logins name; empty before its first login.
std::string gRoundPerson;

// Simulated matches: the native that reads the results waits for the mark.
void MarkPending(int32_t id) {
    // Without game data there is nothing to mark and the request still goes out. The senders call
    // this before Send, so the mark already stands when the request leaves.
    if (GameData* data = GameData::GetInstance()) data->SetRequestPending(id, true);
}

// The "transactionID" of a premium credit's body, or empty.
std::string TransactionOf(const char* body) {
    // The length is capped so that the cast to 32 bits can't wrap.
    JsonTree::Node* root = JsonTree::Parse(body, uint32_t(strnlen(body, size_t(UINT32_MAX))));
    const char* id = JsonTree::Value::GetString(JsonTree::Node::GetValue(root, "transactionID"));
    // Copied before the tree is released, because the pointer may refer to text the tree owns.
    std::string transaction = id ? id : "";
    JsonTree::Node::Release(&root);
    return transaction;
}

// With tracked false the row goes out as the table has it, so row 13, a tracked row already, uses
// the tracker either way. For the direct rows, such as 21 or 51, true changes the route, sets
// retries to 2 and makes the answer null. An unknown id sends nothing.
HttpRequest* SendTracked(int32_t id, bool tracked, std::initializer_list<Arg> args = {}) {
    const Spec* spec = Find(id);
    if (!spec) return nullptr;
    return SendAs(tracked ? TrackedOf(*spec) : *spec, PathOf(id, args));
}

}  // namespace

// The pointer refers to the static table and stays valid for the whole run; null means the id has
// no row, as with the developer ids in a build without them.
const Spec* Find(int32_t id) {
    for (const Spec& spec : kSpecs) {
        if (spec.mId == id) return &spec;
    }
    return nullptr;
}

// An empty result means failure: too few or too many arguments, an argument of the wrong kind, an
// unknown placeholder, or a path that reaches kPathSize. For example, "category=%d&screen=%d" with
// 9 and -1 gives "category=9&screen=-1", while 9 alone gives "". A literal percent sign in a
// pattern isn't supported and fails as well.
std::string FormatPath(const char* format, std::initializer_list<Arg> args) {
    std::string path;
    auto arg = args.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            path += *p;
            continue;
        }
        if (arg == args.end()) return "";
        if (p[1] == 's') {
            if (!arg->mbText) return "";
            // Only the argument is encoded; the pattern's own slashes, question marks and
            // ampersands must stay as they are.
            path += GameText::PercentEncode(arg->mpText);
            p += 1;
        } else if (p[1] == 'd') {
            // A 64-bit argument is refused here rather than cut to 32 bits. The opposite case
            // below is allowed: %lld accepts a narrow number too.
            if (arg->mbText || arg->mbWide) return "";
            path += std::to_string(int32_t(arg->mNumber));
            p += 1;
        } else if (strncmp(p + 1, "lld", 3) == 0) {
            if (arg->mbText) return "";
            path += std::to_string(arg->mNumber);
            p += 3;
        } else {
            return "";
        }
        ++arg;
    }
    // Arguments left over show that sender and pattern disagree, so the request is given up
    // instead of being sent with a value missing.
    if (arg != args.end() || path.size() >= size_t(HttpMgr::kPathSize)) return "";
    return path;
}

// An unknown id and a failed format look alike to the caller: both give an empty path, which
// SendAs refuses.
std::string PathOf(int32_t id, std::initializer_list<Arg> args) {
    const Spec* spec = Find(id);
    return spec ? FormatPath(spec->mpPath, args) : std::string();
}

// Takes over the body on every route, so it must come from new[] and the caller must not touch it
// afterwards. Null is answered when nothing was sent, but also for tracker rows that were.
HttpRequest* SendAs(const Spec& spec, const std::string& path, char* body) {
    HttpMgr* http = HttpMgr::Instance();
    if (path.empty() || !http) {
        delete[] body;
        return nullptr;
    }
    if (spec.mbTracker) {
        // The tracker takes a path only, so a body given for such a row is discarded.
        delete[] body;
        DownloadTracker::Instance()->RequestUrl(path.c_str(), spec.mId, spec.mRetries, spec.mbSession, Tag());
        return nullptr;
    }
    if (spec.mbPost) {
        if (!body) {
            // Allocated with new[] like a caller's body, so Post receives the same kind of buffer
            // either way. The three bytes are the two braces and the terminator.
            body = new char[3];
            memcpy(body, "{}", 3);
        }
        return http->Post(path.c_str(), body, spec.mId, ServerRequestManager::Instance(), spec.mRetries, spec.mbSession,
                          spec.mLevel, spec.mbPassSuspended, nullptr, Tag());
    }
    delete[] body;
    return http->Get(path.c_str(), spec.mId, ServerRequestManager::Instance(), spec.mRetries, spec.mbSession,
                     spec.mLevel, spec.mbPassSuspended, nullptr, Tag());
}

// Consumes the body even when the id has no row, which keeps the ownership rule of SendAs for its
// callers.
HttpRequest* Send(int32_t id, std::initializer_list<Arg> args, char* body) {
    const Spec* spec = Find(id);
    if (!spec) {
        delete[] body;
        return nullptr;
    }
    return SendAs(*spec, PathOf(id, args), body);
}

// Gives the id under which a category's answer will arrive; the path is the same for all of them.
// A category without a case shares kUnknownCategoryRequest, so a new one needs a case here and a
// row in the table.
int32_t CategoryRequest(int32_t category) {
    switch (category) {
        case 3: return 45;
        case 4: return 43;
        case 8: return 47;
        case 9: return 42;
        case 13: return 44;
        default: return kUnknownCategoryRequest;
    }
}

// Choosing the card that is already assigned takes it off (56); any other choice assigns it (55).
// With either id null there is nothing to compare, and the result is 55.
int32_t AssignTacticRequest(const char* chosenInventoryId, const char* assignedInventoryId) {
    return chosenInventoryId && assignedInventoryId && strcmp(chosenInventoryId, assignedInventoryId) == 0 ? 56 : 55;
}

// True only when the server really changed. A malformed base and the base already in use both
// answer false, so false alone doesn't tell that the text was refused.
bool TakeServerBase(const char* url) {
    if (!IsServerBase(url)) return false;
    ServerRequestManager* server = ServerRequestManager::Instance();
    const char* current = server->GetServer();
    if (current && strcmp(current, url) == 0) return false;
    server->SetServer(url);
    return true;
}

// Accepts a lower-case https scheme, a host of letters, digits, dots and hyphens, and an optional
// port, 255 characters at most. Nothing may follow, not even a trailing slash, since the request
// paths begin with one.
bool IsServerBase(const char* url) {
    static constexpr char kScheme[] = "https://";
    if (!url || strncmp(url, kScheme, sizeof kScheme - 1) != 0 || strlen(url) > 255) return false;
    const char* host = url + sizeof kScheme - 1;
    const char* p = host;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' || *p == '.') ++p;
    // The host must not be empty or begin with a dot or a hyphen.
    if (p == host || *host == '.' || *host == '-') return false;
    if (*p == '\0') return true;
    if (*p != ':') return false;
    // Reading stops after five digits, so the port can't exceed 99999 and the sum can't overflow.
    // A sixth digit is left unread and fails the end check below: ":8080" passes, ":65536" fails
    // the range and ":000080" fails on its length.
    const char* digits = ++p;
    int32_t port = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 5) port = port * 10 + (*p++ - '0');
    return *p == '\0' && p > digits && port >= 1 && port <= 65535;
}

// Lets other code obtain a category's path without sending it; the pattern is the one the rows
// use.
std::string CategoryPath(int32_t category, int32_t screen) { return FormatPath(kCategoryPath, {category, screen}); }

HttpRequest* SendLeagues() { return Send(11); }
HttpRequest* SendMyTeam(bool tracked) { return SendTracked(13, tracked); }
// The body is handed over, as in the other senders that take one.
HttpRequest* SendSubstitution(const char* teamId, char* body) { return Send(14, {teamId}, body); }

// The round sits above the lowest bit, which holds the start-up state at the moment of sending.
// Round 3 during start-up gives 7: shifted right by one it is 3 again, and its lowest bit is 1.
uintptr_t Tag() {
    const GameData* data = GameData::GetInstance();
    return uintptr_t(gRound) << 1 | uintptr_t(data && data->startingUp);
}

// A request the game didn't tag carries 0, which reads as round 0 and never matches.
bool IsOfRound(const HttpRequest& request) { return request.GetUserData() >> 1 == gRound; }

// Tells the state when the request was sent, not when its answer came; the start-up may have ended
// in between.
bool SentStartingUp(const HttpRequest& request) { return (request.GetUserData() & 1) != 0; }

// Raising the number makes IsOfRound false for everything sent before. After UINT32_MAX the count
// goes on at 1 and skips 0, the value of untagged requests.
void EndRound() {
    // First: what the reset below hands back is of the ended round.
    gRound = gRound == UINT32_MAX ? 1 : gRound + 1;
    // With no person on record, the next login starts the new round instead of ending it again.
    gRoundPerson.clear();
    GameSession* session = GameSession::Peek();
    DownloadTracker::Instance()->Reset();
    if (HttpMgr* http = HttpMgr::Instance()) {
        http->Reset();
        // A 401 held the server back for a re-login that will not come.
        http->ResumeServer(ServerRequestManager::Instance()->GetServer());
    }
    ResponseDispatcher::DropAll(session);
    // A re-login asked for in the ended round must not carry over into the next one.
    if (session) {
        session->mbReloginRequested = false;
        session->mbRoundRelogin = false;
    }
    AssetCache::Instance()->ReloadIndex();
}

// The round ends only when an earlier login named someone and this one names someone else or
// nobody. Nobody followed by "A" keeps the round; "A" followed by "B", or by null, ends it.
void LoginAs(const char* socialUserId) {
    const std::string person = socialUserId ? socialUserId : "";
    if (!gRoundPerson.empty() && gRoundPerson != person) EndRound();
    gRoundPerson = person;
}

// LoginAs has to come first, so that the login is tagged with the new round and not swept away by
// the reset. A fresh login goes through the tracker and answers null; a re-login goes out directly
// and answers its request.
HttpRequest* SendLogin(const char* udid, const char* socialUserId, const char* hardwareId, const char* keystoneId,
                       const char* version, const char* token, const char* sellId, int64_t clientTime, bool relogin) {
    LoginAs(socialUserId);
    // A fresh login (the first, Retry's, a sign-in again) starts at the configured server; the
    // session's own re-login stays where the server sent the game.
    const GameSession* session = GameSession::Peek();
    if (!relogin && session && *session->GetHomeServer())
        ServerRequestManager::Instance()->SetServer(session->GetHomeServer());
    // A login starts the game anew: Home waits for its answer, the team and the constants.
    GameData* data = GameData::GetInstance();
    // Set before sending, because Tag reads startingUp and the login itself has to count as sent
    // during start-up. Clearing startupTeamRead makes Home wait for a team read after this login.
    if (!relogin && data) {
        data->startingUp = true;
        data->startupTeamRead = false;
    }
    // The path carries the sign-in token: it is never logged.
    return Send(relogin ? 60 : 16, {udid, socialUserId, hardwareId, keystoneId, version, token, sellId, clientTime});
}

HttpRequest* SendFinishManage(const char* teamId, char* body) { return Send(18, {teamId}, body); }

#ifdef QZ_DEVELOPER_REQUESTS
HttpRequest* SendTestMatch() {
    MarkPending(19);
    return Send(19);
}
HttpRequest* SendFreePremiumCurrency(int32_t premiumCoins) { return Send(61, {premiumCoins}); }
#endif

HttpRequest* SendLeagueTeams(int32_t leagueId) { return Send(20, {leagueId}); }
HttpRequest* SendTraining(bool tracked) { return SendTracked(21, tracked); }
HttpRequest* SendStartTraining(int32_t trainingId) { return Send(22, {trainingId}); }
HttpRequest* SendCancelTraining() { return Send(23); }
HttpRequest* SendClaimTraining() { return Send(24); }
HttpRequest* SendInstantTraining(int32_t trainingId, const char* pay) { return Send(25, {trainingId, pay}); }
HttpRequest* SendPrivateTrainer(int32_t trainingId, const char* pay) { return Send(26, {trainingId, pay}); }
// Row 27 is tracked, so the answer is null even when the request was handed over; the same holds
// for SendMyEquipment, SendStoreLoad and SendTransfersPage.
HttpRequest* SendDailyReward() { return Send(27); }
HttpRequest* SendUseDailyBonus() { return Send(29); }
HttpRequest* SendUseDailyBonusDouble() { return Send(30); }

// The mark uses the request's own id, so mark and row must be changed together, and the id must
// stay within 0 to 255.
HttpRequest* SendProLeagueMatch(int32_t leagueId, const char* teamId, int32_t haveOpponentTeam) {
    MarkPending(31);
    return Send(31, {leagueId, teamId, haveOpponentTeam});
}

HttpRequest* SendProLeagueOpponent(const char* teamId, int32_t teamType, int32_t leagueId) {
    return Send(32, {teamId, teamType, leagueId});
}

HttpRequest* SendClaimAndReset(int32_t leagueId) { return Send(33, {leagueId}); }
// The pattern belongs to GameSession; it must keep exactly one text placeholder, or the path comes
// out empty and nothing is sent.
HttpRequest* SendConstants(const char* bundleVersion) { return Send(35, {bundleVersion}); }
HttpRequest* SendMyEquipment() { return Send(36); }
HttpRequest* SendEquipmentChanges(char* body) { return Send(37, {}, body); }
HttpRequest* SendRefreshUserStats() { return Send(39); }
HttpRequest* SendStoreFront() { return Send(40); }
HttpRequest* SendStoreLoad() { return Send(41); }

// Screen -1 goes with every category here; SendTransfersPage asks for category 9 with screen 1
// under an id of its own.
HttpRequest* SendStoreCategory(int32_t category) {
    const int32_t id = CategoryRequest(category);
    return Send(id, {category, -1});
}

HttpRequest* SendTransfersPage() { return Send(48, {9, 1}); }
HttpRequest* SendBuy(int32_t item, const char* pay) { return Send(49, {item, pay}); }
HttpRequest* SendObjectives(bool tracked) { return SendTracked(51, tracked); }
HttpRequest* SendObjectiveSeen(const char* objectiveId) { return Send(52, {objectiveId}); }
HttpRequest* SendFriendAdded() { return Send(53); }
HttpRequest* SendMyTactics(const char* teamId, bool tracked) { return SendTracked(54, tracked, {teamId}); }
HttpRequest* SendAssignTactic(const char* teamId, const char* inventoryId) { return Send(55, {teamId, inventoryId}); }
HttpRequest* SendClearTactic(const char* teamId) { return Send(56, {teamId}); }

// Nothing is sent without a session or with an empty udid, since the reset names the player by
// that value alone.
HttpRequest* SendResetPlayer() {
    const GameSession* session = GameSession::Peek();
    if (!session || !*session->GetUdid()) return nullptr;
    return Send(59, {session->GetUdid()});
}

// Reads the id back from the request's own body, so it matches the one SendPurchase recorded.
// Empty without a body or an id.
std::string PurchaseTransactionOf(const HttpRequest& request) {
    const char* body = request.GetPostBody();
    if (!body) return {};
    return TransactionOf(body);
}

// Null means that this call sent nothing. If the same transaction is already out, the body is
// dropped silently; if sending failed, the application is told that the purchase was not answered.
HttpRequest* SendPurchase(char* body) {
    // Read before Send, which takes the body over. A credit without an id skips the duplicate
    // check and is sent each time.
    const std::string transaction = body ? TransactionOf(body) : std::string();
    GameData* data = GameData::GetInstance();
    // A receipt whose credit is out already is not sent twice: that credit's end is its end.
    if (data && !transaction.empty() && data->IsTransactionOut(transaction)) {
        delete[] body;
        return nullptr;
    }
    // The purchase row must stay a direct one: a tracked row answers null, which would be reported
    // below as never sent.
    HttpRequest* request = Send(kPurchaseRequest, {}, body);
    if (!request) {
        // Never sent: it ends here, as not answered.
        GetAppGlue().AppHandleSystemEvent(false, kSystemEventPurchaseNotAnswered, transaction.c_str());
        return nullptr;
    }
    // The request's address is the key, so the mark can only be set once Send has answered. It
    // stays until EndPurchaseOut is called for the same request.
    if (data) data->MarkPurchaseOut(request, transaction);
    return request;
}

// The row already has retries 2 and the session, so the flag changes only the route and the
// returned value.
HttpRequest* SendPromos(bool tracked) { return SendTracked(63, tracked); }
HttpRequest* SendBuyPromoPack(const char* item, const char* pay) { return Send(64, {item, pay}); }
HttpRequest* SendTooltips() { return Send(65); }
HttpRequest* SendMarqueeLeague() { return Send(66); }
HttpRequest* SendMarqueeSeason(int32_t seasonId) { return Send(67, {seasonId}); }

// The order of the values follows the pattern, opponent first and own team third. Both team ids
// are text, so FormatPath wouldn't notice them swapped.
HttpRequest* SendMarqueeMatch(const char* opponentTeamId, int32_t leagueId, const char* teamId,
                              int32_t haveOpponentTeam) {
    MarkPending(68);
    return Send(68, {opponentTeamId, leagueId, teamId, haveOpponentTeam});
}

HttpRequest* SendMarqueeOpponent(const char* teamId) { return Send(69, {teamId}); }
HttpRequest* SendBestTeam(const char* teamId, const char* nationId, char* body) {
    return Send(70, {teamId, nationId}, body);
}
// The three sell requests differ only in the type fixed in their rows: 2 for players, 3 for
// equipment, 8 for tactics.
HttpRequest* SendSellPlayer(const char* inventoryId) { return Send(72, {inventoryId}); }
HttpRequest* SendSellEquipment(const char* inventoryId) { return Send(73, {inventoryId}); }
HttpRequest* SendSellTactic(const char* inventoryId) { return Send(74, {inventoryId}); }
HttpRequest* SendStaff(bool tracked) { return SendTracked(75, tracked); }
HttpRequest* SendActivateStaff(const char* staffId) { return Send(76, {staffId}); }
HttpRequest* SendInstantStaff(const char* staffId, const char* pay) { return Send(77, {staffId, pay}); }
HttpRequest* SendCollectStaff(const char* staffId) { return Send(78, {staffId}); }
HttpRequest* SendFriends(char* body) { return Send(79, {}, body); }
HttpRequest* SendCollectFriendReward(const char* fsin) { return Send(83, {fsin}); }

HttpRequest* SendFriendMatch(const char* teamId, const char* opponentTeamId, const char* fsin) {
    MarkPending(84);
    return Send(84, {teamId, opponentTeamId, fsin});
}

// Uses the same endpoint as SendProLeagueOpponent, with team type 0 fixed and no league; the
// separate id keeps the two answers apart.
HttpRequest* SendFriendTeam(const char* teamId) { return Send(85, {teamId}); }
HttpRequest* SendCollectLosingStreak(int32_t streak) { return Send(86, {streak}); }
HttpRequest* SendRoulette() { return Send(87); }
HttpRequest* SendSpinRoulette(const char* teamId, const char* ticketId) { return Send(88, {teamId, ticketId}); }
HttpRequest* SendSocialPrize(const char* type) { return Send(89, {type}); }
// Row 90 is the buy request of row 64 with the payment fixed to "award", so only the item is
// filled in.
HttpRequest* SendFreeItemAward(const char* itemId) { return Send(90, {itemId}); }

}  // namespace GameRequests
