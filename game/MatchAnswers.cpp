// The match answers of the pro league (19, 31), the Marquee league (68) and the friends league
// (84), their shared statistics block, and the pro league's finish award (33).

#include <memory>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// The event kind whose commentary ReadEvent takes by the group on a tactic card instead of by the
// kind itself.
constexpr int16_t kTacticEvent = 16;

// A block keeps what it read up to a missing key.
void ReadPerformer(const Node* node, PlayerMatchStats* block) {
    // Without a node the block keeps its defaults, -1 in the numbers and empty texts, and the
    // caller still puts it on the report.
    if (!node) return;
    Reader fields(node);
    char text[48];
    if (!fields.Text("name", text, true)) return;
    block->SetName(text);
    if (!fields.Text("img", text, true)) return;
    block->SetPicture(text);
    if (!fields.Int("imgv", block->mPictureVersion, true)) return;
    if (!fields.Text("tname", text, true)) return;
    block->SetTeamName(text);
    // The two arrays run in parallel: numbers[i] receives keys[i]. A new statistic has to go into
    // both at the same place.
    int16_t* const numbers[] = {&block->mGoals,       &block->mShots,     &block->mTackles,      &block->mPasses,
                                &block->mMissedShots, &block->mLostBalls, &block->mMissedTackles};
    static constexpr JsonTree::Key keys[] = {"goals", "shots", "tackles", "passes", "mshots", "lballs", "mtackles"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (!fields.Int(keys[i], *numbers[i], true)) return;
    }
}

// Ties an answer key to the report field that receives it, so ReadStatistics can run through a
// table. The loops unpack the pair by position, so the member order counts.
struct KeyedField {
    JsonTree::Key mKey;
    int16_t* mpField;
};

// Reads in a fixed order and stops at the first key it cannot read. What was read before that is
// already in the report and stays there, so a false answer can leave the statistics half new and
// half old.
bool ReadStatistics(const Node* stats, MatchReport* report) {
    Reader fields(stats);
    const KeyedField before[] = {{"homeGoals", &report->mHomeGoals},
                                                       {"awayGoals", &report->mAwayGoals},
                                                       {"homePossesion", &report->mHomePossession},
                                                       {"awayPossesion", &report->mAwayPossession}};
    for (const auto& [key, field] : before) {
        if (!fields.Int(key, *field, true)) return false;
    }
    char formation[32];
    if (!fields.Text("awayFormation", formation, true)) return false;
    // Only the opponent's side is set here; the formation text of side 0 is left alone.
    report->SetFormation(formation, 1);
    const KeyedField after[] = {
        {"homeTraining", &report->mHomeTraining},          {"awayTraining", &report->mAwayTraining},
        {"homeShotsOnTarget", &report->mHomeShotsOnTarget}, {"awayShotsOnTarget", &report->mAwayShotsOnTarget},
        {"homeTackles", &report->mHomeTackles},            {"awayTackles", &report->mAwayTackles},
        {"homePasses", &report->mHomePasses},              {"awayPasses", &report->mAwayPasses}};
    for (const auto& [key, field] : after) {
        if (!fields.Int(key, *field, true)) return false;
    }
    return true;
}

// A null player gives an empty value, so ReadEvent can build both names without checking first; it
// then hands over null for a player who was not found.
SimulationPlayer NamesOf(const PlayerRecord* player) {
    return player ? SimulationPlayer{player->GetCommonName(), player->GetSurname()} : SimulationPlayer{};
}

// Side, minute and kind are required, and without one of them the event is dropped and null
// answered. The player keys are optional: a missing id stays -1 and a missing home flag stays
// true, which points to the user's team.
std::unique_ptr<MatchEvent> ReadEvent(const Node* node, const TeamRecord* userTeam, const TeamRecord* opponent) {
    Reader fields(node);
    auto event = std::make_unique<MatchEvent>();
    if (!fields.Int("s", event->mSide, true) || !fields.Int("t", event->mMinute, true) ||
        !fields.Int("e", event->mKind, true))
        return nullptr;
    fields.Int("p1", event->mPlayer1Id);
    fields.Truth("p1home", event->mbPlayer1Home);
    fields.Int("p2", event->mPlayer2Id);
    fields.Truth("p2home", event->mbPlayer2Home);
    // The teams are chosen from the flags just read, and must be set before GetPlayer1 and
    // GetPlayer2 are used below, since these search the teams for the ids.
    event->SetPlayerTeams(event->mbPlayer1Home ? userTeam : opponent, event->mbPlayer2Home ? userTeam : opponent);

    // A tactic event speaks of the side's own card.
    int32_t group = event->mKind;
    if (event->mKind == kTacticEvent) {
        // Side 0 asks the user's team for GetTactic, while another side asks the opponent for
        // GetOwnTactic. Without a team or a card the group stays the event kind, 16.
        const TacticCard* card = event->mSide == 0 ? (userTeam ? userTeam->GetTactic() : nullptr)
                                                   : (opponent ? opponent->GetOwnTactic() : nullptr);
        if (card) group = card->mOtx;
    }
    // The message is made once, while the answer is read, so it does not change if a player leaves
    // his team later. Without a session it stays empty.
    if (const GameSession* session = GameSession::Peek()) {
        const SimulationPlayer first = NamesOf(event->GetPlayer1());
        const SimulationPlayer second = NamesOf(event->GetPlayer2());
        event->SetMessage(session->GetSimulationMessage(group, event->GetPlayer1() ? &first : nullptr,
                                                        event->GetPlayer2() ? &second : nullptr));
    }
    return event;
}

// The coins and experience of a pro-league or Marquee match, with the two teams on the report.
void CreditMatch(GameData& data, TeamRecord* opponent, const char* label) {
    // The report is used without a null check: both callers get here only after ReadMatch
    // succeeded, and that fails when there is no report.
    MatchReport& report = *data.GetMatchReport();
    report.SetTeams(data.GetMyTeam(), opponent);
    data.AddCoins(GameText::AddSaturated(report.mCoinsAward, report.mEpicCoinsAward), label);
    data.AddExperience(GameText::AddSaturated(report.mXpAward, report.mEpicXpAward), label);
    // Comes after AddExperience so that the check counts the experience of this match.
    data.CheckLevelUp();
}

// The statistics of an answer against the opponent, read again first when not held whole.
const Node* ReadMatch(const Node* root, GameData& data, TeamRecord* opponent, bool readTeam) {
    // The team has to be filled before the statistics, because the events look up their players in
    // it. A team holding 11 players is kept unless the caller asks for a new read. The result of
    // the parse is dropped, so a team that cannot be read does not by itself fail the match.
    if (opponent && (readTeam || opponent->GetPlayers().size() != 11)) (void)ParseTeam(root, opponent);
    if (!ReadMatchStats(root, data.GetMatchReport(), opponent)) return nullptr;
    return Node::GetChild(root, "ServerResponse");
}

}  // namespace

// Fills the report step by step: statistics, performers, events, awards. The stats object may be
// absent, and then the report's numbers stay as they were; but if it is there, it must be
// complete. A false answer does not undo the steps already done.
bool ReadMatchStats(const JsonTree::Node* root, MatchReport* report, TeamRecord* opponent) {
    GameData* data = GameData::GetInstance();
    if (!data || !report) return false;
    const Node* stats = Node::GetChild(root, "ServerResponse/stats");
    if (stats && !ReadStatistics(stats, report)) return false;
    // Both blocks are new for each answer, so the performers of an earlier match are replaced even
    // when this answer names none.
    auto high = std::make_unique<PlayerMatchStats>();
    auto low = std::make_unique<PlayerMatchStats>();
    ReadPerformer(Node::GetChild(stats, "highPerform"), high.get());
    ReadPerformer(Node::GetChild(stats, "lowPerform"), low.get());
    report->SetHighPerformer(std::move(high));
    report->SetLowPerformer(std::move(low));

    const TeamRecord* userTeam = data->GetMyTeam();
    for (const Node* element : Objects(Node::GetArray(root, "ServerResponse/eventList"))) {
        std::unique_ptr<MatchEvent> event = ReadEvent(element, userTeam, opponent);
        // One event without its required keys ends the reading; the events before it are already
        // on the report. New events are added behind those held.
        if (!event) return false;
        report->AddEvent(std::move(event));
    }

    Reader response(Node::GetChild(root, "ServerResponse"));
    // The chain stops at the first missing key, so the awards after it keep their old values. The
    // training points go to the game data and not to the report.
    return response.Int("coinsAward", report->mCoinsAward, true) && response.Int("xpAward", report->mXpAward, true) &&
           response.Int("epicCoinsAward", report->mEpicCoinsAward, true) &&
           response.Int("epicXpAward", report->mEpicXpAward, true) &&
           response.Int("training", data->matchTrainingPoints, true);
}

// Answers whether there was a node to read, not whether there was an award. Type -1 stands for no
// award, and is set both for a missing node and for a node without the award object.
bool ReadFinishLeagueAward(const JsonTree::Node* node) {
    GameData* data = GameData::GetInstance();
    ProLeagueState* state = data ? data->GetProLeague() : nullptr;
    if (!node) {
        if (state) state->SetFinishAwardType(-1);
        return false;
    }
    if (!state) return true;
    Reader award(Node::GetChild(node, "finishLeagueAward"));
    if (!award.GetNode()) {
        state->SetFinishAwardType(-1);
        return true;
    }
    int32_t value = 0;
    // Type and amount are stored separately, each only if it was read; a missing one leaves the
    // earlier value.
    if (award.Int("type", value)) state->SetFinishAwardType(value);
    if (award.Int("amount", value)) state->SetFinishAwardAmount(value);
    return true;
}

bool ParseFinishLeagueAward(const JsonTree::Node* root) {
    return ReadFinishLeagueAward(Node::GetChild(root, "ServerResponse"));
}

bool ParseProLeagueMatch(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    ProLeagueState* state = data->GetProLeague();
    TeamRecord* opponent = state ? state->GetCurrentOpponentTeam() : nullptr;
    const Node* response = ReadMatch(root, *data, opponent, false);
    if (!response) return false;
    // The answer can be ignored: the response is not null here, and a match without a finish award
    // is normal.
    ReadFinishLeagueAward(response);
    Reader fields(response);
    int32_t win5 = 0;
    int32_t grade = 0;
    if (!fields.Int("win5Award", win5, true)) return false;
    if (state) state->SelectWin5Reward(win5);
    if (!fields.Int("epicWinType", grade, true)) return false;
    if (state && state->GetCurrentOpponent()) state->GetCurrentOpponent()->SetWinGrade(grade);
    // The credit comes last, after both required keys, so an answer lacking one of them gives no
    // coins or experience. The finish award and the win5 reward may be set by then.
    CreditMatch(*data, opponent, "ProLeagueMatch");
    return true;
}

bool ParseMarqueeMatch(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    MarqueeLeague* league = data->GetMarqueeLeague();
    MarqueeSeason* season = league ? league->GetCurrentSeason() : nullptr;
    MarqueeFixture* fixture = season ? season->GetCurrentFixture() : nullptr;
    TeamRecord* opponent = fixture ? fixture->GetOpponentTeam() : nullptr;
    const Node* response = ReadMatch(root, *data, opponent, false);
    if (!response) return false;
    Reader fields(response);
    int32_t grade = 0;
    if (!fields.Int("epicWinType", grade, true)) return false;
    if (fixture) fixture->SetWinGrade(grade);
    // The finish object is optional. Its two values are stored one by one, and only when there is
    // a league to hold them.
    Reader finish(fields.Child("finishMarquee"));
    int32_t value = 0;
    if (league && finish.Int("scoins", value)) league->SetFinishCoins(value);
    if (league && finish.Int("smc", value)) league->SetFinishMatchCredits(value);
    CreditMatch(*data, opponent, "MarqueeMatch");
    return true;
}

// Differs from the other two matches: the opponent's team is read again each time, and CreditMatch
// is not called, so no coins or experience are added here and the report's teams are not set.
bool ParseFriendMatch(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    FriendsLeague* league = data->GetFriendsLeague();
    FriendRecord* selected = league ? league->GetSelectedFriend() : nullptr;
    TeamRecord* opponent = selected ? selected->GetTeam() : nullptr;
    const Node* response = ReadMatch(root, *data, opponent, true);
    if (!response) return false;
    Reader fields(response);
    int32_t grade = 0;
    if (!fields.Int("epicWinType", grade, true)) return false;
    if (selected) selected->GetHomeResult()->SetWinGrade(grade);
    return true;
}

}  // namespace ResponseParser
