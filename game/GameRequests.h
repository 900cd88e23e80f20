#pragma once
// The game-server requests: for every request id its method, path, transport settings and sender.
// This is the one place that builds and sends them; every text parameter is percent-encoded where
// it enters a path. A path call gives the path exactly as it is sent, which is the key of the
// loaded-request registry. Main thread only.

#include <cstdint>
#include <initializer_list>
#include <string>

class HttpRequest;

namespace GameRequests {

inline constexpr int32_t kUnknownCategoryRequest = 255;
inline constexpr int32_t kPurchaseRequest = 62;

// How a request travels.
struct Spec {
    int32_t mId;
    const char* mpPath;  // printf-like: "%s" text (percent-encoded), "%d" 32-bit, "%lld" 64-bit
    bool mbPost;
    bool mbTracker;  // through the download tracker, counted in the download batch
    int32_t mRetries;
    bool mbSession;
    int32_t mLevel;
    bool mbPassSuspended;
};

// A parameter of a path: a text or a number.
struct Arg {
    Arg(const char* text) : mpText(text ? text : ""), mbText(true) {}  // NOLINT: implicit on purpose
    Arg(const std::string& text) : mpText(text.c_str()), mbText(true) {}  // NOLINT
    Arg(int32_t number) : mNumber(number) {}  // NOLINT
    Arg(int64_t number) : mNumber(number), mbWide(true) {}  // NOLINT
    const char* mpText = nullptr;
    int64_t mNumber = 0;
    bool mbText = false;
    bool mbWide = false;
};

// The request's settings, or null for an id that no sender uses.
const Spec* Find(int32_t id);
// The path of the format with the parameters; empty when they do not fit the format or the path
// would exceed the HTTP manager's 768 bytes.
std::string FormatPath(const char* format, std::initializer_list<Arg> args);
// The request id's path with its parameters; empty for an unknown id or parameters that do not fit.
std::string PathOf(int32_t id, std::initializer_list<Arg> args = {});
// Sends the request (the tracker ones through the download tracker). `body` (from new[]) goes to a
// POST and is freed otherwise. Null when nothing was queued: an unknown id, bad parameters, no HTTP
// manager, or a tracker request (queued all the same).
HttpRequest* Send(int32_t id, std::initializer_list<Arg> args = {}, char* body = nullptr);
// As Send, with the transport of another request (the same path by a different way: the login
// preload's tracker requests, the Marquee list's retries).
HttpRequest* SendAs(const Spec& spec, const std::string& path, char* body = nullptr);

// The store category page's request id: 3 -> 45, 4 -> 43, 8 -> 47, 9 -> 42, 13 -> 44, else 255.
int32_t CategoryRequest(int32_t category);
// The tactic request of "AssignTactic": 56 (take it off) when the chosen card is the assigned one,
// else 55.
int32_t AssignTacticRequest(const char* chosenInventoryId, const char* assignedInventoryId);

// True for a server base of the form "https://host[:port]": no user info, path, query or control
// character, at most 255 bytes. Bases from the server ("Gs_url", a login's "url") must pass it.
bool IsServerBase(const char* url);
// Makes `url` the game server's base when it passes IsServerBase and differs from the current one;
// true when the base changed.
bool TakeServerBase(const char* url);

// Paths registered for requests that have no sender of their own.
inline constexpr const char* kGameConstantsPath = "/tq/games/zorbmarquee/action/game/constants";  // 34
inline constexpr const char* kImagesPath = "/tq/games/zorbmarquee/images";                        // 58
// The category page path of a store category (category 12, the packs, is registered by 41).
std::string CategoryPath(int32_t category, int32_t screen = -1);

// The game server's round: the requests of one game session (a login and what follows it, its
// re-login included). Every request is sent with a tag of its round's number and of whether the
// game's start-up was under way; an answer of another round is applied to nothing.
uintptr_t Tag();
bool IsOfRound(const HttpRequest& request);
bool SentStartingUp(const HttpRequest& request);
// Ends the round: every request queued, in flight or answered and not yet handled is dropped, none
// reported (a premium credit among them ends as not answered), a re-login asked for is not sent and
// the server it held back is free again; the download batch starts afresh and the asset index is
// read again.
void EndRound();
// A round is one person's: a login naming another person than the round's earlier logins ends the
// round first (whichever road changed who the game plays as), so nothing sent for the earlier
// person, their login above all, is applied to the new one. Every login goes through here.
void LoginAs(const char* socialUserId);

// The transaction id a premium credit request carries (its body's "transactionID"), or empty.
std::string PurchaseTransactionOf(const HttpRequest& request);

// One sender per request id, named after what it asks.
HttpRequest* SendLeagues();                                                        // 11
HttpRequest* SendMyTeam(bool tracked = true);                                      // 13
HttpRequest* SendSubstitution(const char* teamId, char* body);                     // 14
HttpRequest* SendLogin(const char* udid, const char* socialUserId, const char* hardwareId,
                       const char* keystoneId, const char* version, const char* token,
                       const char* sellId, int64_t clientTime, bool relogin);      // 16 or 60
HttpRequest* SendFinishManage(const char* teamId, char* body);                     // 18
#ifdef QZ_DEVELOPER_REQUESTS
HttpRequest* SendTestMatch();                                                      // 19
HttpRequest* SendFreePremiumCurrency(int32_t premiumCoins);                        // 61
#endif
HttpRequest* SendLeagueTeams(int32_t leagueId);                                    // 20
HttpRequest* SendTraining(bool tracked);                                           // 21
HttpRequest* SendStartTraining(int32_t trainingId);                                // 22
HttpRequest* SendCancelTraining();                                                 // 23
HttpRequest* SendClaimTraining();                                                  // 24
HttpRequest* SendInstantTraining(int32_t trainingId, const char* pay);             // 25
HttpRequest* SendPrivateTrainer(int32_t trainingId, const char* pay);              // 26
HttpRequest* SendDailyReward();                                                    // 27
HttpRequest* SendUseDailyBonus();                                                  // 29
HttpRequest* SendUseDailyBonusDouble();                                            // 30
HttpRequest* SendProLeagueMatch(int32_t leagueId, const char* teamId, int32_t haveOpponentTeam);  // 31
HttpRequest* SendProLeagueOpponent(const char* teamId, int32_t teamType, int32_t leagueId);       // 32
HttpRequest* SendClaimAndReset(int32_t leagueId);                                  // 33
HttpRequest* SendConstants(const char* bundleVersion);                             // 35
HttpRequest* SendMyEquipment();                                                    // 36
HttpRequest* SendEquipmentChanges(char* body);                                     // 37
HttpRequest* SendRefreshUserStats();                                               // 39
HttpRequest* SendStoreFront();                                                     // 40
HttpRequest* SendStoreLoad();                                                      // 41
HttpRequest* SendStoreCategory(int32_t category);                                  // 42-45, 47 or 255
HttpRequest* SendTransfersPage();                                                  // 48
HttpRequest* SendBuy(int32_t item, const char* pay);                               // 49
HttpRequest* SendObjectives(bool tracked);                                         // 51
HttpRequest* SendObjectiveSeen(const char* objectiveId);                           // 52
HttpRequest* SendFriendAdded();                                                    // 53
HttpRequest* SendMyTactics(const char* teamId, bool tracked);                      // 54
HttpRequest* SendAssignTactic(const char* teamId, const char* inventoryId);        // 55
HttpRequest* SendClearTactic(const char* teamId);                                  // 56
HttpRequest* SendResetPlayer();                                                    // 59: this device only
// Not sent again while the same transaction's credit is out: that one's end answers for both.
HttpRequest* SendPurchase(char* body);                                             // 62
HttpRequest* SendPromos(bool tracked);                                             // 63
HttpRequest* SendBuyPromoPack(const char* item, const char* pay);                  // 64
HttpRequest* SendTooltips();                                                       // 65
HttpRequest* SendMarqueeLeague();                                                  // 66
HttpRequest* SendMarqueeSeason(int32_t seasonId);                                  // 67
HttpRequest* SendMarqueeMatch(const char* opponentTeamId, int32_t leagueId, const char* teamId,
                              int32_t haveOpponentTeam);                           // 68
HttpRequest* SendMarqueeOpponent(const char* teamId);                              // 69
HttpRequest* SendBestTeam(const char* teamId, const char* nationId, char* body);   // 70
HttpRequest* SendSellPlayer(const char* inventoryId);                              // 72
HttpRequest* SendSellEquipment(const char* inventoryId);                           // 73
HttpRequest* SendSellTactic(const char* inventoryId);                              // 74
HttpRequest* SendStaff(bool tracked);                                              // 75
HttpRequest* SendActivateStaff(const char* staffId);                               // 76
HttpRequest* SendInstantStaff(const char* staffId, const char* pay);               // 77
HttpRequest* SendCollectStaff(const char* staffId);                                // 78
HttpRequest* SendFriends(char* body);                                              // 79
HttpRequest* SendCollectFriendReward(const char* fsin);                            // 83
HttpRequest* SendFriendMatch(const char* teamId, const char* opponentTeamId, const char* fsin);  // 84
HttpRequest* SendFriendTeam(const char* teamId);                                   // 85
HttpRequest* SendCollectLosingStreak(int32_t streak);                              // 86
HttpRequest* SendRoulette();                                                       // 87
HttpRequest* SendSpinRoulette(const char* teamId, const char* ticketId);           // 88
HttpRequest* SendSocialPrize(const char* type);                                    // 89
HttpRequest* SendFreeItemAward(const char* itemId);                                // 90

}  // namespace GameRequests
