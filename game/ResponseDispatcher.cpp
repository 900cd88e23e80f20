#include "game/ResponseDispatcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/locale/Localization.h"
#include "game/AnswerHeaders.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/ResponseParser.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"

namespace ResponseDispatcher {
namespace {

constexpr int32_t kPurchaseRequestId = GameRequests::kPurchaseRequest;

const char* Localised(const char* id) {
    const char* text = Localization::Instance()->GetString(id);
    return text ? text : id;
}

// The game's own words where the bundle has no text of the id.
const char* LocalisedOr(const char* id, const char* fallback) {
    const char* text = Localization::Instance()->GetString(id);
    return text ? text : fallback;
}

// The start-up's rule: only the login, the constants and the team hold it, their failure offering a
// Retry; any other request sent during it (a screen's data asked ahead, a kept receipt sent again)
// is told with its retry flag "false", and the game goes on to Home without it, that screen asking
// again. The flag the answer being dispatched is told with, when the rule sets one.
const char* gStartupRetryFlag = nullptr;

bool HoldsStartup(int32_t id) {
    return id == 16 || id == GameSession::kReloginRequest || id == 13 || id == GameSession::kConstantsRequest;
}

// An error event with its text and retry flag, as the start-up's rule has it.
void TellError(const char* event, const char* text, const char* retry) {
    GameUiCall(event, text, gStartupRetryFlag ? gStartupRetryFlag : retry);
}

// The ready event owed by whichever of answer and screen comes second.
void Handshake(GameData& data, const char* event, const char* argument = nullptr) {
    if (!data.waitingForScreen) argument ? GameUiCall(event, argument) : GameUiCall(event);
    data.waitingForScreen = false;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

void AfterMatchStaffStep(GameData& data) {
    if (TrainerStaff* trainer = data.GetStaff()->GetActiveTrainer()) trainer->UseOnce();
}

// The win streak and the rate prompt it may arm (answers 31 and 68).
void ResultStreak(GameSession* session, const GameData& data) {
    if (!session) return;
    const MatchReport& report = *data.GetMatchReport();
    const int32_t goalsFor = report.mHomeGoals;
    const int32_t goalsAgainst = report.mAwayGoals;
    if (goalsFor <= goalsAgainst) {
        session->mWinStreak = 0;
        return;
    }
    ++session->mWinStreak;
    IAppGlue& glue = GetAppGlue();
    if (session->mRatePromptReason == 0 && session->mWinStreak >= 5) {
        session->mWinStreak = 0;
        if (glue.AppShouldAskForRating()) session->mRatePromptReason = 2;
    }
    if (session->mRatePromptReason == 0 && goalsFor - goalsAgainst >= 5 && glue.AppShouldAskForRating())
        session->mRatePromptReason = 1;
}

// The login sent again through the tracker, to the base a redirect gave.
void SendLoginAgain(GameSession* session, GameData& data) {
    GameAccountInfo account;
    GetAppGlue().AppGetAccountInfo(&account);
    // Another person's login is not made on this session's state: the game starts afresh for them.
    if (!account.mpKeystoneId || !*account.mpKeystoneId || account.mbOtherSession) return;
    const int64_t clientTime = int64_t(GetAppGlue().AppGetClockNs() / 1000000.0);
    const std::string path =
        GameRequests::PathOf(16, {session ? session->GetUdid() : "", account.mpSocialUserId, account.mpLastHardwareId,
                                  account.mpKeystoneId, account.mpBundleVersion, account.mpAuthToken, account.mpSellId,
                                  clientTime});
    if (path.empty()) return;
    GameRequests::LoginAs(account.mpSocialUserId);
    GameRequests::SendAs(*GameRequests::Find(16), path);
    data.loginPending = true;
    GetAppGlue().AppHideNimbusUI();
}

// "The game server answered with an error: HTTP <status>".
std::string HttpErrorText(int status) {
    return LocalisedOr("izmv_client_server_err", "The game server answered with an error: HTTP ") + std::to_string(status);
}

// No answer that could be used: a Retry may help.
void ReportTransferFailure(const HttpRequest& request) {
    GetAppGlue().AppResetTransferState();
    if (request.GetErrorText()) {
        TellError("GameError", request.GetErrorText(), "true");
    } else if (request.GetStatus() > 0) {
        // The server answered, with an HTTP error: not a silence.
        TellError("GameError", HttpErrorText(request.GetStatus()).c_str(), "true");
    } else if (GetAppGlue().AppIsNetworkAvailable()) {
        TellError("NetworkError", Localised(request.GetBody() ? "izmv_client_no_connection" : "izmv_client_no_servercall"),
                   "true");
    } else {
        GameUiCall("ConnectionError");
    }
}

// Whether the request was sent again already after a 401 and the re-login it asked for.
bool ReloginTried(const GameSession& session, const HttpRequest& request) {
    const auto tried = session.mReloginTried.find(&request);
    return tried != session.mReloginTried.end() && tried->second == request.GetType();
}

// How an error answer ended its request.
enum class ErrorEnd {
    kRequeued,  // sent again after the re-login
    kRefused,   // the server's no: shown without a retry
    kFailed,    // anything else: no answer that could be used, worth a retry
};

ErrorEnd HandleError(GameSession* session, GameData* data, HttpRequest* request, const JsonTree::Node* root,
                     const ResponseStatus& status) {
    const int32_t id = request->GetType();
    if (id == 34 || id == 58) return ErrorEnd::kFailed;
    const bool purchase = id == GameRequests::kPurchaseRequest;
    const char* message = status.mpMessage;
    const char* unknown = Localised("izmv_client_unknown_err");
    // A signed-out user is told; a premium credit's error says so instead, its receipt kept pending.
    const auto disconnected = [&](const char* text) {
        if (purchase) TellError("GameError", text, "true");
        else GameUiCall("UserWasDisconnected", text);
    };
    switch (status.mStatus) {
        case 301:
            // Only a changed base is a redirect, so a server cannot make the login loop.
            if (id == 16 && data && ResponseParser::ParseRedirectUrl(root)) SendLoginAgain(session, *data);
            return ErrorEnd::kFailed;
        case 401:
            // A refused login or re-login is not sent again, nor a request refused again after its
            // re-login: the user is told instead (a server that keeps answering 401 would make the
            // game log in again without end).
            if (HttpMgr* http = HttpMgr::Instance()) {
                if (id == 16 || id == GameSession::kReloginRequest) {
                    http->Reset();
                    http->ResumeServer(request->GetServer());
                    GameUiCall("UserWasDisconnected", Localised("izmv_client_user_disco"));
                    return ErrorEnd::kFailed;
                }
                // One re-login a round: a request refused after it failed ends here.
                const bool reloginFailed = session && session->mbRoundRelogin &&
                                           !http->IsPending(GameSession::kReloginRequest, 1) && !(data && data->IsLoggedIn());
                if (session && (ReloginTried(*session, *request) || reloginFailed)) {
                    disconnected(Localised("izmv_client_user_disco"));
                    return ErrorEnd::kFailed;
                }
                // Sent again with the session the round's re-login brings. What is out already
                // stays out, its answer taken (the server is not asked twice for what it answered);
                // what needs the session and is not sent yet waits for the re-login, as for any
                // login.
                if (session && !session->mbRoundRelogin) {
                    if (data) data->SetLoggedIn(false);
                    session->mbReloginRequested = true;
                }
                if (session) session->mReloginTried[request] = id;
                http->Requeue(request, 1);
                return ErrorEnd::kRequeued;
            }
            return ErrorEnd::kFailed;
        case 402:
            TellError("GameError", message ? message : unknown, "false");
            GameUiCall("BestTeamError");
            if (data) data->bestTeamNation = 0;
            return ErrorEnd::kRefused;
        case 503:
            TellError("NetworkError", message ? message : unknown, "true");
            return ErrorEnd::kFailed;
        case 510:
            disconnected(message ? message : Localised("izmv_client_user_disco"));
            return ErrorEnd::kFailed;
        case 700:
            GameUiCall("OpenPopupCustomServerMessage", message ? message : unknown, "1");
            return ErrorEnd::kFailed;
        case 800:
            if (data) {
                if (data->proLeagueLoading && data->leagueTeamsPending) data->proLeagueLoading = data->leagueTeamsPending = false;
                data->keepEquipmentEdit = false;
                if (data->buyInProgress) {
                    data->buyInProgress = false;
                    GameUiCall("OnBuyReady");
                }
            }
            TellError("GameError", message ? message : unknown, "false");
            return ErrorEnd::kRefused;
        default:
            if (message) {
                TellError("GameError", message, "false");
                return ErrorEnd::kRefused;
            }
            TellError("GameError", unknown, "true");
            return ErrorEnd::kFailed;
    }
}

// A request handled for good (answered, failed or dropped): its re-login mark goes, and a premium
// credit of this session tells the glue how it ended (`purchaseEnd`: a system event, or 0 when the
// answer's parser told it) and may go again. A credit of an ended session ends unseen: its receipt
// is still pending, for its payer's next session.
void Ended(GameSession* session, const HttpRequest& request, int purchaseEnd) {
    if (session) session->mReloginTried.erase(&request);
    if (request.GetType() != GameRequests::kPurchaseRequest) return;
    GameData* data = GameData::GetInstance();
    if (data && !data->EndPurchaseOut(&request)) return;
    if (purchaseEnd)
        GetAppGlue().AppHandleSystemEvent(false, purchaseEnd, GameRequests::PurchaseTransactionOf(request).c_str());
}

// The percent-decoded value of `key` in the path's query, or empty.
std::string QueryValue(const char* path, const char* key) {
    const char* query = path ? strchr(path, '?') : nullptr;
    const size_t keyLength = strlen(key);
    for (const char* p = query; p && *p;) {
        ++p;
        const char* end = strchr(p, '&');
        if (!end) end = p + strlen(p);
        if (size_t(end - p) > keyLength && strncmp(p, key, keyLength) == 0 && p[keyLength] == '=') {
            std::string value;
            const auto hex = [](char c) {
                const char lower = char(c | 0x20);
                return c >= '0' && c <= '9' ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
            };
            for (const char* v = p + keyLength + 1; v < end; ++v) {
                if (*v == '%' && end - v >= 3 && hex(v[1]) >= 0 && hex(v[2]) >= 0) {
                    value += char(hex(v[1]) << 4 | hex(v[2]));
                    v += 2;
                } else {
                    value += *v;
                }
            }
            return value;
        }
        p = end;
    }
    return {};
}

// A line-up change's post ended: the changes made meanwhile go next, in order (not when its
// session ended).
void SubstitutionEnded(GameData* data, bool sendNext) {
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (SubstitutionQueue* queue = team ? team->GetSubstitutionQueue() : nullptr) queue->Answered(sendNext);
}

using namespace ResponseParser;

// A successful answer as its id's handler sees it, and one handler per id or family, reached
// through the table below. A handler that cannot read the answer clears `read`.
struct Answer {
    GameSession* session;
    GameData& data;
    const int32_t id;
    const char* path;
    const JsonTree::Node* root;
    const bool serverMoved;
    const char* transaction;  // the premium credit's, as sent
    bool read = true;
    // The paths the answer makes loaded, registered only once it has been read: a path registered
    // though unread would never be asked for again.
    std::vector<std::pair<int32_t, std::string>> loaded{};

    void Register(int32_t loadedId, const char* loadedPath) { loaded.emplace_back(loadedId, loadedPath); }

    void LeaguesList() {
        read = ParseLeaguesList(root);
        Register(id, path);
    }
    void NewUser() {
        data.ResetMyTeam(true);
        MyTeamRecord* team = data.GetMyTeam();
        read = ParseNewUser(root, team);
        AssetCache* assets = AssetCache::Instance();
        assets->Request("p0.png", "0", 4, true, nullptr, 1);
        assets->Request("cf0.png", "0", 1, true, nullptr, 1);
        assets->Request("tl0.png", "0", 5, true, nullptr, 1);
        GameRequests::SendPromos(true);
        GameRequests::SendMyEquipment();
        GameRequests::SendMyTactics(team->GetTeamId(), true);
        GameRequests::SendTransfersPage();
        team->RequestPlayerPictures(true);
    }
    void Ratings() {
        read = ParseRatings(root);
        data.hudRefreshRequested = true;
    }
    void OpponentTeam() {
        read = ParseTeam(root, data.GetOpponentTeam());
    }
    void Login() {
        // A login answer that moved the server goes again to the new base; an unchanged or
        // refused base is no redirect.
        if (serverMoved) {
            GameRequests::SendAs(*GameRequests::Find(16), path);
            data.loginPending = true;
            return;
        }
        read = ParseAuth(root, false);
        if (read) {
            IAppGlue& glue = GetAppGlue();
            glue.AppRefreshFriendList();
            GameUiCall("LoginDone");
            glue.AppTrackEvent(40022, 14, Decimal(data.premiumCoins).c_str(), 14, Decimal(data.coins).c_str());
            glue.AppTrackEvent(70010, 14, Decimal(data.experience).c_str(), 21, Decimal(data.level).c_str());
            glue.AppHandleSystemEvent(false, 6, nullptr);
            if (session) session->RequestStartData();
        }
    }
    void DeveloperMatch() {
        read = ParseProLeagueMatch(root);
        AfterMatchStaffStep(data);
    }
    void LeagueTeams() {
        read = ParseLeagueTeams(root);
        const LeagueRecord* league = data.GetSelectedLeague();
        if (league && league->GetKind() == 4) data.GetMyTeam()->MarkEligibleForLeague(*league);
        GameUiCall("OnOpponentTeamReady");
        data.leagueTeamsPending = false;
    }
    void ProLeagueMatch() {
        read = ParseProLeagueMatch(root);
        if (session) ++session->mMatchesSinceForeground;
        const MatchReport& report = *data.GetMatchReport();
        if (ProLeagueState* state = data.GetProLeague()) {
            state->RecordResult(report.mHomeGoals, report.mAwayGoals);
            state->SetViewedOpponentIndex(-1);
        }
        ResultStreak(session, data);
        GameUiCall("OnOpponentTeamReady");
        AfterMatchStaffStep(data);
    }
    void ProLeagueOpponent() {
        TeamRecord* team = nullptr;
        if (const ProLeagueState* state = data.GetProLeague()) {
            const int32_t viewed = state->GetViewedOpponentIndex();
            if (viewed < 0) team = state->GetCurrentOpponentTeam();
            else if (size_t(viewed) < state->GetOpponents().size()) team = state->GetOpponents()[size_t(viewed)]->GetTeam();
        }
        read = team && ParseTeam(root, team);
        data.proLeagueLoading = false;
        if (team) team->RequestPlayerPictures(false);
        Handshake(data, "OnOpponentTeamReady");
        data.opponentTeamPending = false;
    }
    void FinishLeagueAward() {
        read = ParseFinishLeagueAward(root);
        if (!data.GetProLeague() || data.GetProLeague()->GetFinishAwardType() != 1) data.claimResetPending = false;
    }
    void EquipmentCommitted() {
        // The editor settles, snapshots and then sends the pending sale or resets, once.
        data.GetEquipmentEditor()->OnCommitDone();
    }
    void TacticChosen() {
        GameUiCall("TacticsActionReady");
        data.GetMyTeam()->SetTactic(id == 55 ? data.FindTacticCard(data.GetPendingTacticId()) : nullptr);
    }
    void SessionRefresh() {
        // An unreadable re-login is reported as an unreadable login is.
        read = ParseAuth(root, true);
        if (read) {
            GetAppGlue().AppHandleSystemEvent(false, 6, nullptr);
            GameUiCall("RefreshHud");
        }
        if (ParseDailyFlag(root)) {
            DownloadTracker::Instance()->Reset();
            if (HttpMgr* http = HttpMgr::Instance()) http->Reset();
            ResponseDispatcher::DropAll(session);
            AssetCache::Instance()->ReloadIndex();
            data.showDailyBonus = true;
        }
    }
    void UserStatsRefresh() {
        GameRequests::SendRefreshUserStats();
    }
    void MarqueeLeagueUpdate() {
        read = ParseMarqueeLeagueUpdate(root);
        GameUiCall("OnMarqueeLeagueReady");
        MarqueeLeague* league = data.GetMarqueeLeague();
        if (data.seasonCupsPending && league) {
            league->SelectSeason(league->GetSelectedSeasonNumber());
            data.seasonCupsPending = false;
        }
    }
    void MarqueeMatch() {
        read = ParseMarqueeMatch(root);
        if (session) ++session->mMatchesSinceForeground;
        const MatchReport& report = *data.GetMatchReport();
        if (MarqueeLeague* league = data.GetMarqueeLeague()) league->RecordResult(report.mHomeGoals, report.mAwayGoals);
        ResultStreak(session, data);
        AfterMatchStaffStep(data);
    }
    void MarqueeOpponent() {
        const MarqueeLeague* league = data.GetMarqueeLeague();
        const MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
        const MarqueeFixture* fixture = season ? season->GetCurrentFixture() : nullptr;
        TeamRecord* team = fixture ? fixture->GetOpponentTeam() : nullptr;
        read = team && ParseTeam(root, team);
        if (team) team->RequestPlayerPictures(false);
        Handshake(data, "OnOpponentTeamReady");
    }
    void BestTeamFilter() {
        read = ParseBestTeamFilter(root);
        GameUiCall("BestTeamFilterApplied");
        if (session) session->ApplyRatingPrompt(data.GetMyTeam()->GetRating());
        data.hudRefreshRequested = true;
    }
    // A sale's answer sells what its request named.
    std::string SoldId() const { return QueryValue(path, "inventory"); }
    void PlayerSold() {
        data.GetSellData()->SellPlayer(SoldId().c_str());
        GameUiCall("OnSellPlayerReady");
    }
    void EquipmentSold() {
        data.sellingEquipment = false;
        data.GetSellData()->SellEquipment(SoldId().c_str());
        data.GetEquipmentEditor()->Reset();
        GameUiCall("OnSellEquipmentReady");
        data.hudRefreshRequested = true;
    }
    void TacticSold() {
        data.GetSellData()->SellTactic(SoldId().c_str());
        GameUiCall("OnSellTacticReady");
    }
    void StaffStarted() {
        data.GetStaff()->StartRequested();
        GameUiCall("OnStaffTimerOn");
    }
    void StaffCollect() {
        read = ParseStaffCollect(root);
        if (id == 77) data.GetStaff()->SetCollectTime(0);
        data.GetStaff()->ApplyCollect();
        GameUiCall("OnStaffColect");
        data.hudRefreshRequested = true;
    }
    void Friends() {
        read = ParseFriends(root);
        Register(id, path);
        if (FriendsLeague* friends = data.GetFriendsLeague()) friends->SetNeedsRefresh(false);
        if (!data.waitingForScreen) GameUiCall("PYFReady");
        const LeagueRecord* league = data.GetSelectedLeague();
        const int32_t kind = league ? league->GetKind() : 0;
        const RouletteData* roulette = data.GetRoulette();
        if (kind == 2) data.waitingForScreen = false;
        else if (kind == 5 && (!roulette || roulette->GetSecondsToReset() < 1)) GameRequests::SendRoulette();
        else GameUiCall("RouletteReady");
    }
    void FriendRewardCollected() {
        if (FriendsLeague* friends = data.GetFriendsLeague()) friends->CollectSelectedReward();
        GameUiCall("OnPYFCollectReady");
    }
    void FriendMatch() {
        read = ParseFriendMatch(root);
        const MatchReport& report = *data.GetMatchReport();
        if (FriendsLeague* friends = data.GetFriendsLeague()) friends->RecordSelectedResult(report.mHomeGoals, report.mAwayGoals);
        AfterMatchStaffStep(data);
    }
    void FriendOpponent() {
        const FriendsLeague* friends = data.GetFriendsLeague();
        const FriendRecord* selected = friends ? friends->GetSelectedFriend() : nullptr;
        TeamRecord* team = selected ? selected->GetTeam() : nullptr;
        read = team && ParseTeam(root, team);
        if (team) team->RequestPlayerPictures(false);
        Handshake(data, "OnOpponentTeamReady");
        data.opponentTeamPending = false;
    }
    void LosingStreakCollected() {
        FriendsLeague* friends = data.GetFriendsLeague();
        const GameConstants* constants = GameConstants::GetInstance();
        const int32_t streak = friends ? friends->GetLosingStreak() : 0;
        const int64_t credits = int64_t(streak) * (constants ? constants->GetLosingStreakMatchCredits() : 0);
        GetAppGlue().AppTrackEvent(1717, 15, "Lose", 14, Decimal(credits).c_str());
        if (friends) friends->SetLosingStreak(0);
        GameUiCall("OnPYFCollectLosingStreakReady");
    }
    void RewardTicket() {
        read = ParseRewardBundles(root, 1);
        if (const RewardBundle* bundle = data.GetFirstRewardBundle(1))
            GetAppGlue().AppTrackEvent1(1714, 15, bundle->GetName());
        // The spin used its ticket whether or not it won anything.
        if (RouletteData* roulette = data.GetRoulette()) roulette->ConsumeSelectedTicket();
    }
    void Formations() {
        read = ParseFormations(root);
        Register(id, path);
        data.manageTeamFormationsPending = false;
    }
    void RatingsThenNextScreen() {
        read = ParseRatings(root);
        GameUiCall("GoNextScreen");
    }
    void TrainingList() {
        const bool status = ParseTrainingStatus(root);
        read = ParseTrainingList(root) && status;
        Register(id, "/tq/games/zorbmarquee/training/");
        data.GetTraining()->SetLoaded(true);
        GameUiCall("TrainingListReady");
    }
    void TrainingActionWithHud() {
        data.hudRefreshRequested = true;
        TrainingAction();
    }
    void TrainingAction() {
        read = ParseTrainingStatus(root);
        data.GetTraining()->SetLoaded(true);
        GameUiCall("TrainingActionReady");
    }
    void DailyRewards() {
        read = ParseDailyRewards(root);
        Handshake(data, "OnDailyBonusReady", data.GetDailyReward()->eligibleDay >= 0 ? "true" : "false");
    }
    void DailyRewardsToShow() {
        read = ParseDailyRewards(root);
        data.showDailyBonus = true;
    }
    void DailyRewardClaimed() {
        read = ParseRewardClaim(root);
        GameUiCall("DailyBonusReady");
        data.waitingForScreen = false;
    }
    // The doubled daily bonus (30) has nothing to read, but "UseDailyBonusDouble" set the ready
    // handshake and its screen waits for this event, as after a claim (29): without it the screen
    // would wait for good.
    void DailyBonusReady() {
        GameUiCall("DailyBonusReady");
        data.waitingForScreen = false;
    }
    void GameConstantsAnswer() {
        read = ParseGameConstants(root);
        Register(id, path);
    }
    void Constants() {
        read = ParseConstants(root);
        Register(id, path);
        Register(11, "/tq/games/zorbmarquee/leagues/");
        Register(58, GameRequests::kImagesPath);
        Register(34, GameRequests::kGameConstantsPath);
    }
    void MyEquipment() {
        read = ParseMyEquipment(root, data.GetMyTeam());
        Register(id, path);
        Handshake(data, "OnEquipmentReady");
    }
    void EquipmentList() {
        read = ParseEquipmentList(root);
    }
    void HudUpdate() {
        read = ParseHudUpdate(root);
        data.hudRefreshRequested = true;
    }
    void Categories() {
        read = ParseCategories(root);
        Register(id, path);
    }
    void TransferItems() {
        read = ParseTransferItems(root, 0);
        Register(id, path);
    }
    void MatchCreditItems() {
        read = ParseMatchCreditItems(root);
        Register(id, path);
    }
    void RouletteTicketItems() {
        read = ParseRouletteTicketItems(root);
        Register(id, path);
    }
    void Packs() {
        read = ParsePacks(root);
        Register(id, path);
    }
    void TacticsList() {
        read = ParseTacticsList(root);
        Register(id, path);
    }
    void Store() {
        read = ParseStore(root);
        Register(40, "/tq/games/store/game/100/action/1/store");
        static constexpr int32_t kCategories[][2] = {{9, 42}, {4, 43}, {13, 44}, {3, 45}, {8, 47}, {12, 46}};
        for (const auto& [category, page] : kCategories) Register(page, GameRequests::CategoryPath(category).c_str());
    }
    void StoreEquipment() {
        read = ParseStoreEquipment(root);
        if (data.storeEquipmentRefreshing) {
            data.storeEquipmentRefreshing = false;
            GameUiCall("OnStoreEqUpdated");
        } else {
            Register(id, path);
        }
    }
    void TeamTransfers() {
        read = ParseTransferItems(root, 1);
        Register(id, path);
        data.manageTeamTransfersPending = false;
    }
    void RewardBundles() {
        read = ParseRewardBundles(root, 0);
        data.buyInProgress = false;
    }
    void NewObjectiveCount() {
        read = ParseNewObjectiveCount(root);
        char count[16];
        snprintf(count, sizeof count, "%d", int(data.unseenObjectiveCount));
        GameUiCall("NewObjectiveReady", count);
    }
    void Objectives() {
        read = ParseObjectives(root);
        if (id == 51) Register(id, path);
        if (!data.waitingForScreen) GameUiCall("ObjectiveListReady");
    }
    void MyTactics() {
        read = ParseMyTactics(root);
        Register(id, path);
        GameUiCall("TacticsListReady");
    }
    void Images() {
        (void)ParseImages(root);
        Register(id, path);
    }
    void Purchase() {
        // An answer that names another transaction credits none of this one.
        const char* named =
            JsonTree::Value::GetString(JsonTree::Node::GetValue(JsonTree::Node::GetChild(root, "ServerResponse"), "transactionID"));
        if (transaction && *transaction && (!named || strcmp(named, transaction) != 0)) {
            read = false;
            return;
        }
        read = ParsePurchase(root);
    }
    void Promos() {
        if (ParsePromos(root)) GameUiCall("RefreshPromo");
    }
    void Tooltips() {
        if (ParseTooltips(root)) {
            GameUiCall("OnMarqueeLeagueReady");
            data.marqueePending = false;
        }
    }
    void MarqueeLeagueAnswer() {
        read = ParseMarqueeLeague(root);
        const MarqueeLeague* league = data.GetMarqueeLeague();
        if (league && league->GetHeldSeasonCount() != size_t(league->GetSeasonCount())) {
            GameRequests::SendTooltips();
        } else {
            if (!data.marqueePending) GameUiCall("OnMarqueeLeagueReady");
            data.marqueePending = false;
        }
    }
    void Countries() {
        (void)ParseCountries(root);
    }
    void Staff() {
        read = ParseStaff(root);
        Register(id, path);
        Handshake(data, "OnStaffReady");
    }
    void Roulette() {
        read = ParseRoulette(root);
        data.waitingForScreen = false;
        GameUiCall("RouletteReady");
    }
    void FreeItems() {
        read = ParseRewardBundles(root, 1);
        data.freeItemsReceived = true;
        data.freeItemsShown = false;
        data.claimResetPending = false;
    }
    void LockLevels() {
        read = ParseLockLevels(root);
    }

    struct Row {
        int32_t id;
        void (Answer::*handle)();
    };
    static constexpr Row kRows[] = {
        {11, &Answer::LeaguesList}, {13, &Answer::NewUser}, {14, &Answer::Ratings}, {15, &Answer::OpponentTeam},
        {16, &Answer::Login}, {17, &Answer::Formations}, {18, &Answer::RatingsThenNextScreen},
        {19, &Answer::DeveloperMatch}, {20, &Answer::LeagueTeams}, {21, &Answer::TrainingList},
        {22, &Answer::TrainingAction}, {23, &Answer::TrainingAction}, {24, &Answer::TrainingAction},
        {25, &Answer::TrainingActionWithHud}, {26, &Answer::TrainingActionWithHud}, {27, &Answer::DailyRewards},
        {28, &Answer::DailyRewardsToShow}, {29, &Answer::DailyRewardClaimed}, {30, &Answer::DailyBonusReady},
        {31, &Answer::ProLeagueMatch}, {32, &Answer::ProLeagueOpponent}, {33, &Answer::FinishLeagueAward},
        {34, &Answer::GameConstantsAnswer}, {35, &Answer::Constants}, {36, &Answer::MyEquipment},
        {37, &Answer::EquipmentCommitted}, {38, &Answer::EquipmentList}, {39, &Answer::HudUpdate},
        {40, &Answer::Categories}, {41, &Answer::Store}, {42, &Answer::TransferItems},
        {43, &Answer::MatchCreditItems}, {44, &Answer::RouletteTicketItems}, {45, &Answer::StoreEquipment},
        {46, &Answer::Packs}, {47, &Answer::TacticsList}, {48, &Answer::TeamTransfers}, {49, &Answer::RewardBundles},
        {50, &Answer::NewObjectiveCount}, {51, &Answer::Objectives}, {52, &Answer::Objectives},
        {54, &Answer::MyTactics}, {55, &Answer::TacticChosen}, {56, &Answer::TacticChosen}, {58, &Answer::Images},
        {60, &Answer::SessionRefresh}, {61, &Answer::UserStatsRefresh}, {kPurchaseRequestId, &Answer::Purchase},
        {63, &Answer::Promos}, {64, &Answer::RewardBundles}, {65, &Answer::Tooltips}, {66, &Answer::MarqueeLeagueAnswer},
        {67, &Answer::MarqueeLeagueUpdate}, {68, &Answer::MarqueeMatch}, {69, &Answer::MarqueeOpponent},
        {70, &Answer::BestTeamFilter}, {71, &Answer::Countries}, {72, &Answer::PlayerSold},
        {73, &Answer::EquipmentSold}, {74, &Answer::TacticSold}, {75, &Answer::Staff}, {76, &Answer::StaffStarted},
        {77, &Answer::StaffCollect}, {78, &Answer::StaffCollect}, {79, &Answer::Friends},
        {83, &Answer::FriendRewardCollected}, {84, &Answer::FriendMatch}, {85, &Answer::FriendOpponent},
        {86, &Answer::LosingStreakCollected}, {87, &Answer::Roulette}, {88, &Answer::RewardTicket},
        {90, &Answer::FreeItems}, {91, &Answer::LockLevels},
    };
};

// Home can be shown once the login is answered and the team and the constants are read.
void EndStartupWhenHomeCanShow(GameData& data) {
    if (!data.startingUp || !data.startDataRequested || data.loginPending || !data.startupTeamRead) return;
    const std::string constants = GameRequests::PathOf(GameSession::kConstantsRequest, {GetAppGlue().AppGetBundleVersion()});
    if (LoadedRequestRegistry::GetInstance()->Contains(constants.c_str())) data.startingUp = false;
}

// The success handling of the id; false marks the answer unread.
bool HandleSuccess(GameSession* session, GameData& data, const HttpRequest& request, const JsonTree::Node* root,
                   bool serverMoved, const char* transaction) {
    Answer answer{session, data, request.GetType(), request.GetPath(), root, serverMoved, transaction};
    for (const Answer::Row& row : Answer::kRows) {
        if (row.id != answer.id) continue;
        (answer.*row.handle)();
        break;
    }
    if (answer.read) {
        for (const auto& [id, path] : answer.loaded) LoadedRequestRegistry::GetInstance()->Add(id, path.c_str());
    }
    return answer.read;
}

// The HUD refresh a success answer may bring along.
void AfterSuccess(GameSession* session, GameData& data, const JsonTree::Node* root) {
    if (session && session->mbHudRefreshRequested) {
        if (ResponseParser::ParseHudUpdate(root)) data.hudRefreshRequested = true;
        session->mbHudRefreshRequested = false;
    }
}

// An answer its parser could not read: "izmv_client_json_err" with the request id.
void ReportUnread(int32_t id, bool retry) {
    char text[256];
    snprintf(text, sizeof text, "%s%d", Localised("izmv_client_json_err"), int(id));
    TellError("GameError", text, retry ? "true" : "false");
}

// The premium credit's rule, over every answer's status and body. A paid receipt is dropped only
// on the game server's own readable no: an HTTP 4xx but 401, 408 and 429, or an error status of
// its own with its message, but those that ask for another try. Anything else that credits
// nothing (no answer, a 5xx, a page or a body that cannot be read, a success that does not name
// the transaction) is no verdict: the receipt stays pending for the payer's next login, told with
// a Retry. A credit answered after its session ended is none of this session's: dropped unseen.

// Statuses that ask for another try, as HTTP statuses and as the game server's own: a sign-in, a
// wait, a slower pace, a server failing.
bool IsTryLaterStatus(int status) { return status == 401 || status == 408 || status == 429 || (status >= 500 && status < 600); }

// Whether the game server's error status, given with its message, is its no to the credit: not a
// status that asks for another try, moves the server (301), ends the person's session (510) or
// only carries a message to show (700).
bool IsRefusalGameStatus(int status) {
    return status != 0 && status != 301 && status != 510 && status != 700 && !IsTryLaterStatus(status);
}

// The server's own words in the body of an HTTP error (its message, as a game answer carries it),
// else the transfer's error text; empty without either.
std::string ErrorAnswerWords(const HttpRequest& request) {
    if (const QZStreamMemory* stream = request.GetResponseStream()) {
        const int32_t size = stream->GetSize();
        if (stream->GetData() && size > 0 && size_t(size) <= kMaxBodyBytes && stream->GetData()[0] != '<') {
            JsonTree::Node* root = JsonTree::Parse(reinterpret_cast<const char*>(stream->GetData()), uint32_t(size));
            ResponseStatus status;
            std::string words;
            if (root && ResponseParser::CheckError(root, &status) && status.mpMessage) words = status.mpMessage;
            JsonTree::Node::Release(&root);
            if (!words.empty()) return words;
        }
    }
    return request.GetErrorText() ? request.GetErrorText() : std::string();
}

// The server's no to the credit, in its words where it gave them (with the status of an HTTP
// error), without a Retry, which cannot change it. The glue tells that the payment was taken, with
// the transaction to quote.
void TellCreditRefused(const std::string& words, int http) {
    std::string text = words.empty() ? HttpErrorText(http) : words;
    if (!words.empty() && http != 200) text += " (HTTP " + std::to_string(http) + ")";
    TellError("GameError", text.c_str(), "false");
}

// How a credit's answer ended it: its end for the glue, or the request gone back to its queue
// after a 401 (its end comes with its next answer).
struct CreditEnd {
    int event = kSystemEventPurchaseNotAnswered;
    bool requeued = false;
};

// An answer of 200 to the credit.
CreditEnd CreditAnswer(GameSession* session, GameData* data, HttpRequest* request, const std::string& transaction) {
    const char* body = request->GetBody();
    if (!body || !*body) {
        TellError("GameError", Localised("izmv_client_unknown_err"), "true");
        return {};
    }
    const bool serverMoved = AnswerHeaders::Apply(session, request);
    // A page where the answer should be is a proxy's or a portal's, not the game server's.
    if (body[0] == '<') {
        TellError("GameError", Localised("izmv_client_unknown_err"), "true");
        return {};
    }
    const size_t length = strlen(body);
    JsonTree::Node* root = length > kMaxBodyBytes ? nullptr : JsonTree::Parse(body, uint32_t(length));
    CreditEnd end;
    ResponseStatus status;
    if (!root) {
        ReportUnread(kPurchaseRequestId, true);
    } else if (ResponseParser::CheckError(root, &status)) {
        if (status.mStatus == 401) {
            end.requeued = HandleError(session, data, request, root, status) == ErrorEnd::kRequeued;
        } else if (status.mpMessage && IsRefusalGameStatus(status.mStatus)) {
            TellCreditRefused(status.mpMessage, 200);
            end.event = kSystemEventPurchaseRefused;
        } else {
            TellError("GameError", status.mpMessage ? status.mpMessage : Localised("izmv_client_unknown_err"), "true");
        }
    } else if (data) {
        data->SetRequestPending(kPurchaseRequestId, false);
        // Read, the answer's parser told the glue it was credited.
        if (HandleSuccess(session, *data, *request, root, serverMoved, transaction.c_str())) end.event = 0;
        else ReportUnread(kPurchaseRequestId, true);
        AfterSuccess(session, *data, root);
    }
    JsonTree::Node::Release(&root);
    return end;
}

bool DispatchCredit(GameSession* session, HttpRequest* request) {
    GameData* data = GameData::GetInstance();
    if (data && !data->IsPurchaseOut(request)) {
        if (session) session->mReloginTried.erase(request);
        return true;
    }
    const std::string transaction = GameRequests::PurchaseTransactionOf(*request);
    const int32_t http = request->GetStatus();
    CreditEnd end;
    if (http == 200) {
        end = CreditAnswer(session, data, request, transaction);
    } else if (http == 0) {
        ReportTransferFailure(*request);
    } else if (http > 0) {
        GetAppGlue().AppResetTransferState();
        const std::string words = ErrorAnswerWords(*request);
        if (IsRefusalStatus(http)) {
            TellCreditRefused(words, http);
            end.event = kSystemEventPurchaseRefused;
        } else {
            TellError("GameError", (HttpErrorText(http) + (words.empty() ? "" : ": " + words)).c_str(), "true");
        }
    }
    // A negative status: dropped before it finished, which is no answer and tells nothing.
    if (end.requeued) return false;
    Ended(session, *request, end.event);
    return true;
}

}  // namespace

bool IsRefusalStatus(int status) { return status >= 400 && status < 500 && !IsTryLaterStatus(status); }

bool Dispatch(GameSession* session, HttpRequest* request) {
    if (!request) return true;
    // An answer of an ended round (a session that ended, a login sent again) changes nothing.
    if (!GameRequests::IsOfRound(*request)) return true;
    GameData* data = GameData::GetInstance();
    const int32_t id = request->GetType();
    const bool holds = HoldsStartup(id);
    gStartupRetryFlag = holds && data && data->startingUp                 ? "true"
                        : !holds && GameRequests::SentStartingUp(*request) ? "false"
                                                                           : nullptr;
    const struct FlagReset {
        ~FlagReset() { gStartupRetryFlag = nullptr; }
    } flagReset;
    if (id == GameRequests::kPurchaseRequest) return DispatchCredit(session, request);
    if (request->GetStatus() >= 0 && request->GetStatus() != 200) ReportTransferFailure(*request);
    bool release = true;
    bool serverMoved = false;
    if (const char* body = request->GetBody()) {
        serverMoved = AnswerHeaders::Apply(session, request);
        const size_t length = strlen(body);
        if (body[0] == '<') {
            TellError("GameError", Localised("izmv_client_unknown_err"), "true");
        } else {
            bool unread = length > kMaxBodyBytes;
            JsonTree::Node* root = unread ? nullptr : JsonTree::Parse(body, uint32_t(length));
            ResponseStatus status;
            if (unread) {
                // Too large to parse: reported below as unread.
            } else if (ResponseParser::CheckError(root, &status)) {
                release = HandleError(session, data, request, root, status) != ErrorEnd::kRequeued;
            } else if (data) {
                data->SetRequestPending(id, false);
                unread = !HandleSuccess(session, *data, *request, root, serverMoved, nullptr);
                if (id == 13 && !unread) data->startupTeamRead = true;
                EndStartupWhenHomeCanShow(*data);
                AfterSuccess(session, *data, root);
            }
            if (unread) ReportUnread(id, true);
            JsonTree::Node::Release(&root);
        }
    }
    if (id == GameSession::kReloginRequest && release) {
        // What waited for the session goes now.
        if (HttpMgr* http = HttpMgr::Instance()) {
            http->ResumeServer(request->GetServer());
            http->Dispatch();
        }
    }
    if (release) Ended(session, *request, 0);
    if (release && id == 14) SubstitutionEnded(GameData::GetInstance(), true);
    return release;
}

void Run(GameSession* session) {
    while (HttpRequest* request = ServerRequestManager::Instance()->PopResponse()) {
        if (Dispatch(session, request)) delete request;
    }
}

void DropAll(GameSession* session) {
    while (HttpRequest* request = ServerRequestManager::Instance()->PopResponse()) {
        Ended(session, *request,
              request->GetType() == GameRequests::kPurchaseRequest ? kSystemEventPurchaseNotAnswered : 0);
        if (request->GetType() == 14) SubstitutionEnded(GameData::GetInstance(), false);
        delete request;
    }
    if (session) session->mReloginTried.clear();
}

}  // namespace ResponseDispatcher
