#include "game/ResponseDispatcher.h"

#include <cstdio>
#include <cstring>
#include <string>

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

const char* Localised(const char* id) {
    const char* text = Localization::Instance()->GetString(id);
    return text ? text : id;
}

void Register(int32_t id, const char* path) { LoadedRequestRegistry::GetInstance()->Add(id, path); }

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
    if (!account.mpKeystoneId || !*account.mpKeystoneId) return;
    const int64_t clientTime = int64_t(GetAppGlue().AppGetClockNs() / 1000000.0);
    const std::string path =
        GameRequests::PathOf(16, {session ? session->GetUdid() : "", account.mpSocialUserId, account.mpLastHardwareId,
                                  account.mpKeystoneId, account.mpBundleVersion, account.mpAuthToken, account.mpSellId,
                                  clientTime});
    if (path.empty()) return;
    DownloadTracker::Instance()->RequestUrl(path.c_str(), 16, 1, false);
    data.loginPending = true;
    GetAppGlue().AppHideNimbusUI();
}

void ReportTransferFailure(const HttpRequest& request) {
    GetAppGlue().AppResetTransferState();
    if (request.GetErrorText()) {
        GameUiCall("GameError", request.GetErrorText(), "true");
    } else if (GetAppGlue().AppIsNetworkAvailable()) {
        GameUiCall("NetworkError", Localised(request.GetBody() ? "izmv_client_no_connection" : "izmv_client_no_servercall"),
                   "true");
    } else {
        GameUiCall("ConnectionError");
    }
}

// False when the request went back to its queue.
bool HandleError(GameSession* session, GameData* data, HttpRequest* request, const JsonTree::Node* root,
                 const ResponseStatus& status) {
    const int32_t id = request->GetType();
    if (id == 34 || id == 58) return true;
    const char* message = status.mpMessage;
    const char* unknown = Localised("izmv_client_unknown_err");
    switch (status.mStatus) {
        case 301:
            // Only a changed base is a redirect, so a server cannot make the login loop.
            if (id == 16 && data && ResponseParser::ParseRedirectUrl(root)) SendLoginAgain(session, *data);
            return true;
        case 401:
            // A refused login or re-login is not sent again: the user is told instead.
            if (HttpMgr* http = HttpMgr::Instance()) {
                if (id == 16 || id == GameSession::kReloginRequest) {
                    http->Reset();
                    http->ResumeServer(request->GetServer());
                    GameUiCall("UserWasDisconnected", Localised("izmv_client_user_disco"));
                    return true;
                }
                http->SuspendServer(request->GetServer());
                http->Requeue(request, 1);
                if (data) data->SetLoggedIn(false);
                if (session) session->mbReloginRequested = true;
                return false;
            }
            return true;
        case 402:
            GameUiCall("GameError", message ? message : unknown, "false");
            GameUiCall("BestTeamError");
            if (data) data->bestTeamNation = 0;
            return true;
        case 503:
            GameUiCall("NetworkError", message ? message : unknown, "true");
            return true;
        case 510:
            GameUiCall("UserWasDisconnected", message ? message : Localised("izmv_client_user_disco"));
            return true;
        case 700:
            GameUiCall("OpenPopupCustomServerMessage", message ? message : unknown, "1");
            return true;
        case 800:
            if (data) {
                if (data->proLeagueLoading && data->leagueTeamsPending) data->proLeagueLoading = data->leagueTeamsPending = false;
                data->keepEquipmentEdit = false;
                if (data->buyInProgress) {
                    data->buyInProgress = false;
                    GameUiCall("OnBuyReady");
                }
            }
            GameUiCall("GameError", message ? message : unknown, "false");
            return true;
        default:
            if (message) GameUiCall("GameError", message, "false");
            else GameUiCall("GameError", unknown, "true");
            return true;
    }
}

// The success handling of the id; false marks the answer unread.
bool HandleSuccess(GameSession* session, GameData& data, const HttpRequest& request, const JsonTree::Node* root,
                   bool serverMoved) {
    using namespace ResponseParser;
    const int32_t id = request.GetType();
    const char* path = request.GetPath();
    bool read = true;
    switch (id) {
        case 11:
            read = ParseLeaguesList(root);
            Register(id, path);
            break;
        case 13: {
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
            break;
        }
        case 14:
            read = ParseRatings(root);
            data.hudRefreshRequested = true;
            if (SubstitutionQueue* queue = data.GetMyTeam()->GetSubstitutionQueue()) queue->SendQueued();
            break;
        case 15:
            read = ParseTeam(root, data.GetOpponentTeam());
            break;
        case 16:
            // A login answer that moved the server goes again to the new base; an unchanged or
            // refused base is no redirect.
            if (serverMoved) {
                DownloadTracker::Instance()->RequestUrl(path, 16, 1, false);
                data.loginPending = true;
                break;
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
            break;
        case 19:
            read = ParseProLeagueMatch(root);
            AfterMatchStaffStep(data);
            break;
        case 20: {
            read = ParseLeagueTeams(root);
            const LeagueRecord* league = data.GetSelectedLeague();
            if (league && league->GetKind() == 4) data.GetMyTeam()->MarkEligibleForLeague(*league);
            GameUiCall("OnOpponentTeamReady");
            data.leagueTeamsPending = false;
            break;
        }
        case 31: {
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
            break;
        }
        case 32: {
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
            break;
        }
        case 33:
            read = ParseFinishLeagueAward(root);
            if (!data.GetProLeague() || data.GetProLeague()->GetFinishAwardType() != 1) data.claimResetPending = false;
            break;
        case 37: {
            EquipmentEditor* editor = data.GetEquipmentEditor();
            editor->OnCommitDone();
            editor->TakeSnapshot();
            const EquipmentRecord* selling = data.GetSellData()->GetSelectedEquipment();
            if (data.sellingEquipment && selling) {
                GameRequests::SendSellEquipment(selling->GetInventoryId());
            } else {
                editor->Reset();
                data.hudRefreshRequested = true;
            }
            break;
        }
        case 55:
        case 56:
            GameUiCall("TacticsActionReady");
            data.GetMyTeam()->SetTactic(id == 55 ? data.FindTacticCard(data.GetPendingTacticId()) : nullptr);
            break;
        case 60:
            if (ParseAuth(root, true)) {
                GetAppGlue().AppHandleSystemEvent(false, 6, nullptr);
                GameUiCall("RefreshHud");
            }
            if (ParseDailyFlag(root)) {
                DownloadTracker::Instance()->Reset();
                if (HttpMgr* http = HttpMgr::Instance()) http->Reset();
                ServerRequestManager::Instance()->ClearResponses();
                AssetCache::Instance()->ReloadIndex();
                data.showDailyBonus = true;
            }
            break;
        case 61:
            GameRequests::SendRefreshUserStats();
            break;
        case 67: {
            read = ParseMarqueeLeagueUpdate(root);
            GameUiCall("OnMarqueeLeagueReady");
            MarqueeLeague* league = data.GetMarqueeLeague();
            if (data.seasonCupsPending && league) {
                league->SelectSeason(league->GetSelectedSeasonNumber());
                data.seasonCupsPending = false;
            }
            break;
        }
        case 68: {
            read = ParseMarqueeMatch(root);
            if (session) ++session->mMatchesSinceForeground;
            const MatchReport& report = *data.GetMatchReport();
            if (MarqueeLeague* league = data.GetMarqueeLeague()) league->RecordResult(report.mHomeGoals, report.mAwayGoals);
            ResultStreak(session, data);
            AfterMatchStaffStep(data);
            break;
        }
        case 69: {
            const MarqueeLeague* league = data.GetMarqueeLeague();
            const MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
            const MarqueeFixture* fixture = season ? season->GetCurrentFixture() : nullptr;
            TeamRecord* team = fixture ? fixture->GetOpponentTeam() : nullptr;
            read = team && ParseTeam(root, team);
            if (team) team->RequestPlayerPictures(false);
            Handshake(data, "OnOpponentTeamReady");
            break;
        }
        case 70:
            read = ParseBestTeamFilter(root);
            GameUiCall("BestTeamFilterApplied");
            if (session) session->ApplyRatingPrompt(data.GetMyTeam()->GetRating());
            data.hudRefreshRequested = true;
            break;
        case 72:
            data.GetSellData()->SellPlayer();
            GameUiCall("OnSellPlayerReady");
            break;
        case 73:
            data.sellingEquipment = false;
            data.GetSellData()->SellEquipment();
            data.GetEquipmentEditor()->Reset();
            GameUiCall("OnSellEquipmentReady");
            data.hudRefreshRequested = true;
            break;
        case 74:
            data.GetSellData()->SellTactic();
            GameUiCall("OnSellTacticReady");
            break;
        case 76:
            data.GetStaff()->StartRequested();
            GameUiCall("OnStaffTimerOn");
            break;
        case 77:
        case 78:
            read = ParseStaffCollect(root);
            if (id == 77) data.GetStaff()->SetCollectTime(0);
            data.GetStaff()->ApplyCollect();
            GameUiCall("OnStaffColect");
            data.hudRefreshRequested = true;
            break;
        case 79: {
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
            break;
        }
        case 83:
            if (FriendsLeague* friends = data.GetFriendsLeague()) friends->CollectSelectedReward();
            GameUiCall("OnPYFCollectReady");
            break;
        case 84: {
            read = ParseFriendMatch(root);
            const MatchReport& report = *data.GetMatchReport();
            if (FriendsLeague* friends = data.GetFriendsLeague()) friends->RecordSelectedResult(report.mHomeGoals, report.mAwayGoals);
            AfterMatchStaffStep(data);
            break;
        }
        case 85: {
            const FriendsLeague* friends = data.GetFriendsLeague();
            const FriendRecord* selected = friends ? friends->GetSelectedFriend() : nullptr;
            TeamRecord* team = selected ? selected->GetTeam() : nullptr;
            read = team && ParseTeam(root, team);
            if (team) team->RequestPlayerPictures(false);
            Handshake(data, "OnOpponentTeamReady");
            data.opponentTeamPending = false;
            break;
        }
        case 86: {
            FriendsLeague* friends = data.GetFriendsLeague();
            const GameConstants* constants = GameConstants::GetInstance();
            const int32_t streak = friends ? friends->GetLosingStreak() : 0;
            const int64_t credits = int64_t(streak) * (constants ? constants->GetLosingStreakMatchCredits() : 0);
            GetAppGlue().AppTrackEvent(1717, 15, "Lose", 14, Decimal(credits).c_str());
            if (friends) friends->SetLosingStreak(0);
            GameUiCall("OnPYFCollectLosingStreakReady");
            break;
        }
        case 88:
            read = ParseRewardBundles(root, 1);
            if (const RewardBundle* bundle = data.GetFirstRewardBundle(1)) {
                GetAppGlue().AppTrackEvent1(1714, 15, bundle->GetName());
                if (RouletteData* roulette = data.GetRoulette()) roulette->ConsumeSelectedTicket();
            }
            break;
        case 17:
            read = ParseFormations(root);
            Register(id, path);
            data.manageTeamFormationsPending = false;
            break;
        case 18:
            read = ParseRatings(root);
            GameUiCall("GoNextScreen");
            break;
        case 21: {
            const bool status = ParseTrainingStatus(root);
            read = ParseTrainingList(root) && status;
            Register(id, "/tq/games/zorbmarquee/training/");
            data.GetTraining()->SetLoaded(true);
            GameUiCall("TrainingListReady");
            break;
        }
        case 25:
        case 26:
            data.hudRefreshRequested = true;
            [[fallthrough]];
        case 22:
        case 23:
        case 24:
            read = ParseTrainingStatus(root);
            data.GetTraining()->SetLoaded(true);
            GameUiCall("TrainingActionReady");
            break;
        case 27:
            read = ParseDailyRewards(root);
            Handshake(data, "OnDailyBonusReady", data.GetDailyReward()->eligibleDay >= 0 ? "true" : "false");
            break;
        case 28:
            read = ParseDailyRewards(root);
            data.showDailyBonus = true;
            break;
        case 29:
            read = ParseRewardClaim(root);
            GameUiCall("DailyBonusReady");
            data.waitingForScreen = false;
            break;
        case 30:
            GameUiCall("DailyBonusReady");
            data.waitingForScreen = false;
            break;
        case 34:
            read = ParseGameConstants(root);
            Register(id, path);
            break;
        case 35:
            read = ParseConstants(root);
            Register(id, path);
            Register(11, "/tq/games/zorbmarquee/leagues/");
            Register(58, GameRequests::kImagesPath);
            Register(34, GameRequests::kGameConstantsPath);
            break;
        case 36:
            read = ParseMyEquipment(root, data.GetMyTeam());
            Register(id, path);
            Handshake(data, "OnEquipmentReady");
            break;
        case 38:
            read = ParseEquipmentList(root);
            break;
        case 39:
            read = ParseHudUpdate(root);
            data.hudRefreshRequested = true;
            break;
        case 40:
            read = ParseCategories(root);
            Register(id, path);
            break;
        case 42:
            read = ParseTransferItems(root, 0);
            Register(id, path);
            break;
        case 43:
            read = ParseMatchCreditItems(root);
            Register(id, path);
            break;
        case 44:
            read = ParseRouletteTicketItems(root);
            Register(id, path);
            break;
        case 46:
            read = ParsePacks(root);
            Register(id, path);
            break;
        case 47:
            read = ParseTacticsList(root);
            Register(id, path);
            break;
        case 41: {
            read = ParseStore(root);
            Register(40, "/tq/games/store/game/100/action/1/store");
            static constexpr int32_t kCategories[][2] = {{9, 42}, {4, 43}, {13, 44}, {3, 45}, {8, 47}, {12, 46}};
            for (const auto& [category, page] : kCategories) Register(page, GameRequests::CategoryPath(category).c_str());
            break;
        }
        case 45:
            read = ParseStoreEquipment(root);
            if (data.storeEquipmentRefreshing) {
                data.storeEquipmentRefreshing = false;
                GameUiCall("OnStoreEqUpdated");
            } else {
                Register(id, path);
            }
            break;
        case 48:
            read = ParseTransferItems(root, 1);
            Register(id, path);
            data.manageTeamTransfersPending = false;
            break;
        case 49:
        case 64:
            read = ParseRewardBundles(root, 0);
            data.buyInProgress = false;
            break;
        case 50: {
            read = ParseNewObjectiveCount(root);
            char count[16];
            snprintf(count, sizeof count, "%d", int(data.unseenObjectiveCount));
            GameUiCall("NewObjectiveReady", count);
            break;
        }
        case 51:
        case 52:
            read = ParseObjectives(root);
            if (id == 51) Register(id, path);
            if (!data.waitingForScreen) GameUiCall("ObjectiveListReady");
            break;
        case 54:
            read = ParseMyTactics(root);
            Register(id, path);
            GameUiCall("TacticsListReady");
            break;
        case 58:
            (void)ParseImages(root);
            Register(id, path);
            break;
        case 62:
            (void)ParsePurchase(root);
            break;
        case 63:
            if (ParsePromos(root)) GameUiCall("RefreshPromo");
            break;
        case 65:
            if (ParseTooltips(root)) {
                GameUiCall("OnMarqueeLeagueReady");
                data.marqueePending = false;
            }
            break;
        case 66: {
            read = ParseMarqueeLeague(root);
            const MarqueeLeague* league = data.GetMarqueeLeague();
            if (league && league->GetHeldSeasonCount() != size_t(league->GetSeasonCount())) {
                GameRequests::SendTooltips();
            } else {
                if (!data.marqueePending) GameUiCall("OnMarqueeLeagueReady");
                data.marqueePending = false;
            }
            break;
        }
        case 71:
            (void)ParseCountries(root);
            break;
        case 75:
            read = ParseStaff(root);
            Register(id, path);
            Handshake(data, "OnStaffReady");
            break;
        case 87:
            read = ParseRoulette(root);
            data.waitingForScreen = false;
            GameUiCall("RouletteReady");
            break;
        case 90:
            read = ParseRewardBundles(root, 1);
            data.freeItemsReceived = true;
            data.freeItemsShown = false;
            data.claimResetPending = false;
            break;
        case 91:
            read = ParseLockLevels(root);
            break;
        default:
            break;
    }
    return read;
}

}  // namespace

bool Dispatch(GameSession* session, HttpRequest* request) {
    if (!request) return true;
    GameData* data = GameData::GetInstance();
    const int32_t id = request->GetType();
    if (request->GetStatus() >= 0 && request->GetStatus() != 200) ReportTransferFailure(*request);
    bool release = true;
    bool serverMoved = false;
    const char* body = request->GetBody();
    if (body) {
        serverMoved = AnswerHeaders::Apply(session, request);
        const size_t length = strlen(body);
        if (body[0] == '<') {
            GameUiCall("GameError", Localised("izmv_client_unknown_err"), "true");
        } else {
            bool unread = length > kMaxBodyBytes;
            JsonTree::Node* root = unread ? nullptr : JsonTree::Parse(body, uint32_t(length));
            ResponseStatus status;
            if (unread) {
                // Too large to parse: reported below as unread.
            } else if (ResponseParser::CheckError(root, &status)) {
                release = HandleError(session, data, request, root, status);
            } else if (data) {
                data->SetRequestPending(id, false);
                unread = !HandleSuccess(session, *data, *request, root, serverMoved);
                if (session && session->mbHudRefreshRequested) {
                    if (ResponseParser::ParseHudUpdate(root)) data->hudRefreshRequested = true;
                    session->mbHudRefreshRequested = false;
                }
            }
            if (unread) {
                char text[256];
                snprintf(text, sizeof text, "%s%d", Localised("izmv_client_json_err"), int(id));
                GameUiCall("GameError", text, "true");
            }
            JsonTree::Node::Release(&root);
        }
    }
    if (id == GameSession::kReloginRequest && release) {
        if (HttpMgr* http = HttpMgr::Instance()) http->ResumeServer(request->GetServer());
    }
    return release;
}

void Run(GameSession* session) {
    while (HttpRequest* request = ServerRequestManager::Instance()->PopResponse()) {
        if (Dispatch(session, request)) delete request;
    }
}

}  // namespace ResponseDispatcher
