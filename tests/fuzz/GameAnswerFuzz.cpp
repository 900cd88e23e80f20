// The game server's answers: the first byte picks the answer parser, the rest is the JSON text.
// Each input gets a fresh game data and constants (the parsers write into them) and the envelope
// check runs first, as the request queue does.
#include <iterator>
#include <memory>
#include <string>

#include "core/json/JsonTree.h"
#include "game/AnswerHeaders.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "game/ResponseParser.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using GameAnswerParser = bool (*)(const JsonTree::Node*);

// The Marquee answers in the order the game asks for them, over the answer's own league when it
// reads and an empty one otherwise.
bool ParseMarqueeAnswers(const JsonTree::Node* root) {
    if (!ResponseParser::ParseMarqueeLeague(root)) GameData::GetInstance()->SetMarqueeLeague(std::make_unique<MarqueeLeague>());
    (void)ResponseParser::ParseTooltips(root);
    return ResponseParser::ParseMarqueeLeagueUpdate(root);
}

MyTeamRecord* MyTeam() { return GameData::GetInstance()->GetMyTeam(); }

// The league answers in the order the game asks for them: the list, the first league's teams (a
// league of its own when the list gave none), its matches and results, the finish award.
bool ParseLeagueAnswers(const JsonTree::Node* root) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!ResponseParser::ParseLeaguesList(root) || constants->GetLeagues().empty()) {
        auto league = std::make_unique<LeagueRecord>();
        league->SetId(1);
        league->SetTeamCount(3);
        constants->AddLeague(std::move(league));
    }
    GameData* data = GameData::GetInstance();
    data->SetSelectedLeague(constants->GetLeagues().front().get());
    if (!ResponseParser::ParseLeagueTeams(root)) return false;
    (void)ResponseParser::ParseProLeagueMatch(root);
    data->GetProLeague()->RecordResult(2, 1);
    (void)ResponseParser::ParseFinishLeagueAward(root);
    data->GetProLeague()->UpdateRewardFlags();
    data->GetProLeague()->Reset();
    return ResponseParser::ParseProLeagueMatch(root);
}

// A Marquee match against the answer's own league's first fixture, then its result.
bool ParseMarqueeMatchAnswers(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    (void)ResponseParser::ParseMarqueeLeague(root);
    MarqueeLeague* league = data->GetMarqueeLeague();
    MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    if (season && !season->GetFixtures().empty()) {
        const TeamRecord* team = season->GetFixtures().front()->GetOpponentTeam();
        season->SelectFixtureByTeamId(team ? team->GetTeamId() : "");
    }
    const bool read = ResponseParser::ParseMarqueeMatch(root);
    if (league) league->RecordResult(1, 0);
    return read;
}

// A friends match against a selected friend with an empty team.
bool ParseFriendMatchAnswer(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data->GetFriendsLeague()) data->SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendRecord* selected = data->GetFriendsLeague()->AddOrMarkFriend("fuzz");
    if (!selected->GetTeam()) selected->SetTeam(std::make_unique<TeamRecord>());
    data->GetFriendsLeague()->SetSelectedFriend(selected);
    return ResponseParser::ParseFriendMatch(root);
}

// The answer's objectives, then the answer headers named as string members of the root, then the
// list operations the screens use.
bool ApplyAnswerHeaders(const JsonTree::Node* root) {
    (void)ResponseParser::ParseObjectives(root);
    HttpRequest request(HttpRequest::kKindGet, "/fuzz", nullptr, 0, nullptr, 1, false, 1, false, nullptr, 0);
    static constexpr const char* kNames[] = {"Gs_url",     "Obj_completed", "Obj_new",      "Obj_new_all",  "Obj_update",
                                             "New_level", "Hud_update",    "Free_items",   "Hook_rewards", "gs_url"};
    for (const char* name : kNames) {
        if (const char* value = JsonTree::Value::GetString(JsonTree::Node::GetValue(root, name)))
            request.AddResponseHeader(name, value);
    }
    const bool moved = AnswerHeaders::Apply(nullptr, &request);
    GameData* data = GameData::GetInstance();
    data->SetCurrentScreen("HomeScreen");
    (void)data->HasNewObjectiveOnHome();
    while (data->PopNewObjectiveIndex() >= 0 || !data->GetNewObjectiveIds().empty()) {
    }
    (void)data->CountNewObjectives();
    (void)ResponseParser::ParseNewObjectiveCount(root);
    return moved;
}

// New parsers go at the end, so that the first byte of the existing seeds keeps its parser.
constexpr GameAnswerParser kParsers[] = {
    ResponseParser::ParseTrainingStatus, ResponseParser::ParseTrainingList, ResponseParser::ParseStaff,
    ResponseParser::ParseStaffCollect,   ResponseParser::ParseFriends,      ResponseParser::ParseRoulette,
    ParseMarqueeAnswers,
    [](const JsonTree::Node* root) { return ResponseParser::ParseAuth(root, false); },
    [](const JsonTree::Node* root) { return ResponseParser::ParseAuth(root, true); },
    ResponseParser::ParseHudUpdate,
    [](const JsonTree::Node* root) { return ResponseParser::ParseNewUser(root, MyTeam()); },
    ResponseParser::ParseBestTeamFilter,
    ResponseParser::ParseRedirectUrl,
    ResponseParser::ParseDailyFlag,
    ResponseParser::ParsePurchase,
    ResponseParser::ParseCountries,
    [](const JsonTree::Node* root) { return ResponseParser::ParseTeam(root, GameData::GetInstance()->GetOpponentTeam()); },
    ResponseParser::ParseRatings,
    ResponseParser::ParseTacticsList,
    ResponseParser::ParseMyTactics,
    ResponseParser::ParseEquipmentList,
    [](const JsonTree::Node* root) { return ResponseParser::ParseMyEquipment(root, MyTeam()); },
    ResponseParser::ParseFormations,
    ResponseParser::ParseStore,
    ResponseParser::ParseCategories,
    [](const JsonTree::Node* root) { return ResponseParser::ParseTransferItems(root, 1); },
    ResponseParser::ParseMatchCreditItems,
    ResponseParser::ParseRouletteTicketItems,
    ResponseParser::ParseStoreEquipment,
    ResponseParser::ParsePacks,
    ResponseParser::ParsePromos,
    ResponseParser::ParseImages,
    [](const JsonTree::Node* root) { return ResponseParser::ParseRewardBundles(root, 0); },
    ResponseParser::ParseDailyRewards,
    ResponseParser::ParseRewardClaim,
    ParseLeagueAnswers,
    ParseMarqueeMatchAnswers,
    ParseFriendMatchAnswer,
    ResponseParser::ParseConstants,
    ResponseParser::ParseGameConstants,
    ResponseParser::ParseLockLevels,
    ApplyAnswerHeaders,
};

}  // namespace

QZ_FUZZ_TARGET(gameanswer) {
    QZFuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    std::string text = input.Rest();

    GameOptions::Get() = GameOptions{};
    auto game = std::make_unique<GameData>();
    GameData::SetInstance(game.get());
    auto constants = std::make_unique<GameConstants>();
    GameConstants::SetInstance(constants.get());

    JsonTree::Node* root = JsonTree::Parse(text.data(), uint32_t(text.size()));
    ResponseStatus status;
    if (ResponseParser::CheckError(root, &status) && status.mpMessage) (void)std::strlen(status.mpMessage);
    const GameAnswerParser parse = kParsers[choice % std::size(kParsers)];
    if (parse(root)) (void)parse(root);  // a second answer over the state the first one left
    JsonTree::Node::Release(&root);

    constants.reset();
    game.reset();
    DownloadTracker::Destroy();
    AssetCache::Destroy();
    ServerRequestManager::Destroy();
    LockLevels::Destroy();
    LoadedRequestRegistry::Destroy();
    GameOptions::Get() = GameOptions{};
    return 0;
}
