// The friends answer (79).

#include <memory>

#include "game/GameData.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// The score is written after the null and Ok checks, so a leg that fails them keeps its -1 goals,
// which FriendRecord::UpdateStatus takes for a leg not played.
bool ReadLeg(const Node* node, MatchScore* score) {
    Reader reader(node);
    int16_t received = -1;
    int16_t scored = -1;
    reader.Int("gr", received, true);
    reader.Int("gs", scored, true);
    if (!node || !reader.Ok()) return false;
    score->SetGoals(scored, received);
    return true;
}

}  // namespace

// The countdown, the league result and the collected losing streak are stored as they are read, so
// a later field that fails returns false with the earlier ones already changed.
bool ParseFriends(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    if (!data->GetFriendsLeague()) data->SetFriendsLeague(std::make_unique<FriendsLeague>());
    FriendsLeague& league = *data->GetFriendsLeague();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    Reader reader(response);
    int32_t value = 0;
    if (!reader.Int("reset", value, true)) return false;
    league.SetSecondsToReset(value);
    if (!reader.Int("fLRes", value, true)) return false;
    league.SetLeagueResult(value);
    if (!reader.Int("lstr", value, true)) return false;
    data->collectedLosingStreakRewards = value;

    bool complete = true;
    for (const Node* element : Objects(reader.Array("friends"))) {
        auto team = std::make_unique<TeamRecord>();
        auto home = std::make_unique<MatchScore>();
        auto away = std::make_unique<MatchScore>();
        Reader fields(element);
        char socialId[32];
        if (!fields.Text("fsin", socialId, true)) {
            complete = false;
            break;
        }
        // From here the league holds the friend, marked present. If a field or leg fails below,
        // the level and the collected flag may already be new while team, legs and status stay as
        // they were.
        FriendRecord* record = league.AddOrMarkFriend(socialId);
        if (fields.Int("flvl", value, true)) record->SetFriendLevel(value);
        char teamId[48];
        if (fields.Text("tid", teamId, true)) team->SetTeamId(teamId);
        if (fields.Int("tlvl", value, true)) team->SetTalent(value);
        if (fields.Int("trt", value, true)) team->SetRating(value);
        bool collected = false;
        if (fields.Flag("mcc", collected)) record->SetRewardCollected(collected);
        if (!fields.Ok() || !ReadLeg(fields.Child("hm"), home.get()) || !ReadLeg(fields.Child("am"), away.get())) {
            complete = false;
            break;
        }
        record->SetAwayResult(std::move(away));
        record->SetHomeResult(std::move(home));
        record->SetTeam(std::move(team));
        // Last, since it reads both legs and the collected flag set above.
        record->UpdateStatus();
    }
    // Runs after a broken entry too: the friends before it have new teams, and the ranking sorts
    // by team rating.
    league.RebuildRanking();
    return complete;
}

}  // namespace ResponseParser
