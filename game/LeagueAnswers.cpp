// The league list (11, and inside the constants 35) and the league-teams answer (20), which builds
// the pro-league state of the selected league.

#include <cstdio>
#include <memory>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// Leagues the client never lists.
constexpr int32_t kHiddenLeagues[] = {1000010, 1000020};

// Builds one league from its JSON object; the caller has already read the id to sort out hidden
// leagues. Only "description" and "rn" may be missing: a failed read of another field returns
// null, which drops this record and makes ReadLeagues fail.
std::unique_ptr<LeagueRecord> ReadLeague(const Node* node, int32_t id) {
    Reader fields(node);
    auto league = std::make_unique<LeagueRecord>();
    league->SetId(id);
    char text[512];
    int32_t value = 0;
    if (!fields.Int("countryid", value, true)) return nullptr;
    league->SetCountryId(value);
    if (!fields.Int("status", value, true)) return nullptr;
    league->SetStatus(value);
    if (!fields.Text("name", text, true)) return nullptr;
    league->SetName(text);
    fields.Text("description", text);
    league->SetDescription(text);
    if (!fields.Text("country", text, true)) return nullptr;
    league->SetCountry(text);
    if (!fields.Text("leaguetype", text, true)) return nullptr;
    league->SetLeagueType(text);
    if (!fields.Int("level", value, true)) return nullptr;
    league->SetLevel(value);
    if (!fields.Text("logo", text, true)) return nullptr;
    league->SetLogo(text);
    if (!fields.Int("logoversion", value, true)) return nullptr;
    league->SetLogoVersion(value);
    if (!fields.Int("noteams", value, true)) return nullptr;
    league->SetTeamCount(value);
    if (!fields.Int("lorewards", value, true)) return nullptr;
    league->SetRewardCount(value);
    if (!fields.Text("cp", text, true)) return nullptr;
    league->SetCupPicture(text);
    if (!fields.Int("cpv", value, true)) return nullptr;
    league->SetCupPictureVersion(value);
    if (!fields.Int("bgidx", value, true)) return nullptr;
    league->SetBackgroundIndex(value);
    if (!fields.Text("lid", text, true)) return nullptr;
    league->SetLeagueCode(text);
    bool isNew = false;
    if (!fields.Flag("isnew", isNew, true)) return nullptr;
    league->SetNew(isNew);
    fields.Text("rn", text);
    league->SetRn(text);
    return league;
}

// Builds one team of the league-teams answer, or returns null when a checked field cannot be read.
// The result of the crest layers is not checked, so they do not decide whether the team is
// accepted.
std::unique_ptr<TeamRecord> ReadLeagueTeam(const Node* node) {
    Reader fields(node);
    auto team = std::make_unique<TeamRecord>();
    char text[48];
    int32_t value = 0;
    if (!fields.Text("tn", text, true)) return nullptr;
    team->SetName(text);
    if (!fields.Text("tid", text, true)) return nullptr;
    team->SetTeamId(text);
    if (!fields.Text("lg", text, true)) return nullptr;
    team->SetPicture(0, text);
    if (!fields.Int("lver", value, true)) return nullptr;
    team->SetPictureVersion(0, value);
    ReadCrestLayers(fields, team.get());
    if (!fields.Int("rt", value, true)) return nullptr;
    team->SetRating(value);
    return team;
}

// Builds one opponent of the pro league. Its team is not in this object, only the team's id, so
// the league's teams must have been added before this runs.
std::unique_ptr<ProLeagueOpponent> ReadOpponent(const Node* node, const LeagueRecord& league, int32_t index) {
    Reader fields(node);
    auto opponent = std::make_unique<ProLeagueOpponent>();
    char teamId[48];
    if (!fields.Text("tid", teamId, true)) return nullptr;
    opponent->SetTeam(league.FindTeam(teamId));
    bool pw = false;
    int32_t value = 0;
    if (!fields.Truth("pw", pw, true)) return nullptr;
    opponent->SetPwFlag(pw);
    if (!fields.Int("nr", value, true)) return nullptr;
    opponent->SetNeededRating(value);
    if (!fields.Int("trt", value, true)) return nullptr;
    opponent->SetTeamRating(value);
    if (!fields.Int("tr", value, true)) return nullptr;
    opponent->SetTraining(value);
    // The place in "proLeagueTeams", counted from 0; ReadHistory finds opponents by the same
    // numbering.
    opponent->SetIndex(index);
    return opponent;
}

bool ReadProgression(const Node* node, ProLeagueState* state) {
    Reader fields(node);
    int32_t last = 0;
    if (!node || !fields.Int("pidx", last, true)) return false;
    // The state holds the index after the answer's "pidx": 4 gives 5, and -1 gives 0. The largest
    // int32 has no successor and gives 0 too, which avoids a signed overflow.
    state->SetMatchIndex(last == INT32_MAX ? 0 : last + 1);
    auto progression = std::make_unique<ProLeagueProgression>();
    ProLeagueProgression& p = *progression;
    // The first count that cannot be read ends the chain, and the progression made here is
    // destroyed on return.
    if (!fields.Int("wins", p.mWins, true) || !fields.Int("losses", p.mLosses, true) ||
        !fields.Int("draws", p.mDraws, true) || !fields.Int("sgt", p.mSgt, true) || !fields.Int("sgr", p.mSgr, true) ||
        !fields.Int("rgt", p.mRgt, true) || !fields.Int("rgr", p.mRgr, true))
        return false;
    // These run once all the counts above are filled in, and before the state takes the
    // progression over.
    p.UpdatePlayed();
    p.UpdatePoints();
    p.UpdateGoalDifference();
    state->SetProgression(std::move(progression));
    int32_t hc = 0;
    if (!fields.Int("hc", hc, true)) return false;
    state->SetHc(hc);
    // Comes last, when the match index, the progression and hc are set and the caller has added
    // the opponents.
    state->BuildRequirements();
    return true;
}

// Puts the scores of played matches on the opponents already in the state, so it must run after
// they are added. An entry without a readable index or score fails the whole answer.
bool ReadHistory(const JsonTree::Array* array, ProLeagueState* state) {
    for (const Node* element : Objects(array)) {
        Reader fields(element);
        int32_t index = 0;
        int16_t scored = 0;
        int16_t received = 0;
        if (!fields.Int("pidx", index, true) || !fields.Int("gs", scored, true) || !fields.Int("gr", received, true))
            return false;
        // An index naming no opponent is left out.
        if (index >= 0 && size_t(index) < state->GetOpponents().size())
            state->GetOpponents()[size_t(index)]->SetScore(scored, received);
    }
    return true;
}

// Adds one reward for each object. No read here is required, so a reward with missing fields is
// still added and the answer does not fail over it.
void ReadRewards(const JsonTree::Array* array, ProLeagueState* state) {
    for (const Node* element : Objects(array)) {
        Reader fields(element);
        auto reward = std::make_unique<ProLeagueReward>();
        fields.Int("minpoints", reward->mMinPoints);
        fields.Int("maxpoints", reward->mMaxPoints);
        fields.Text("message", reward->mMessage);
        int32_t picture = 0;
        // The answer gives a number and the field holds a file name: 7 becomes "7.png". Without a
        // number the name keeps its initial value.
        if (fields.Int("picture", picture)) snprintf(reward->mPicture, sizeof reward->mPicture, "%d.png", int(picture));
        fields.Int("version", reward->mVersion);
        state->AddReward(std::move(reward));
    }
}

// Entry k of "victoryBar" with the number at place k of "victoryBarRewards", 0 past its end.
void ReadVictoryBar(Reader& response, ProLeagueState* state) {
    const JsonTree::Array* rewards = response.Array("victoryBarRewards");
    const JsonTree::Array* bar = response.Array("victoryBar");
    const uint32_t count = JsonTree::Array::GetCount(bar);
    for (uint32_t k = 0; k < count; ++k) {
        // A skipped entry still uses up its place k, so the two arrays stay paired: "10", 5, "20"
        // with rewards 1, 2, 3 gives "10" with 1 and "20" with 3.
        if (JsonTree::Array::GetElementKind(bar, k) != JsonTree::kArrayString) continue;
        auto entry = std::make_unique<VictoryBarReward>();
        GameText::Copy(entry->mText, JsonTree::Array::GetString(bar, k));
        const uint32_t kind = JsonTree::Array::GetElementKind(rewards, k);
        if (kind == JsonTree::kArrayInteger || kind == JsonTree::kArrayFloat) entry->mRewardId = JsonTree::Array::GetInt(rewards, k);
        // Read from the stored copy, so from the text as cut to the field. "25 pts" gives 25, and
        // a text that does not start with a number gives 0.
        entry->mNumber = GameText::ToInt32(entry->mText);
        state->AddVictoryBarReward(std::move(entry));
    }
}

}  // namespace

// Adds the array's leagues to the constants without clearing those already there; that is left to
// the caller. Leagues are added one by one, so when a later one is refused and this returns false,
// the earlier ones stay.
bool ReadLeagues(const JsonTree::Array* array) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!array || !constants) return false;
    for (const Node* element : Objects(array)) {
        Reader fields(element);
        int32_t id = 0;
        if (!fields.Int("leagueid", id, true)) return false;
        bool hidden = false;
        for (int32_t skipped : kHiddenLeagues) hidden = hidden || id == skipped;
        // Checked before the other fields are read, so a hidden league with incomplete data does
        // not fail the list.
        if (hidden) continue;
        std::unique_ptr<LeagueRecord> league = ReadLeague(element, id);
        if (!league) return false;
        constants->AddLeague(std::move(league));
    }
    return true;
}

bool ParseLeaguesList(const JsonTree::Node* root) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!constants) return false;
    // Cleared first so that the new list replaces the old one. This happens before the answer is
    // checked, so a refused answer also leaves the old leagues gone.
    constants->ClearLeagues();
    Reader response(Node::GetChild(root, "ServerResponse"));
    // Only the presence of "status" counts here; its value is not looked at.
    if (!response.GetNode() || !response.Has("status")) return false;
    return ReadLeagues(response.Array("LeaguesList"));
}

// Fills the selected league's teams and builds a new pro-league state in a local pointer. The
// state reaches the game data only after every required part was read; an earlier return destroys
// it and leaves the game data's state pointers as they were.
bool ParseLeagueTeams(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    LeagueRecord* league = data ? data->GetSelectedLeague() : nullptr;
    if (!league) return false;
    auto state = std::make_unique<ProLeagueState>();
    // Without this, a second answer for the same league would add its teams to those of the first.
    league->ClearTeams();
    state->SetLeague(league);
    state->ComputeRewardInterval();
    const Node* node = Node::GetChild(root, "ServerResponse");
    if (!node) return false;
    Reader response(node);

    for (const Node* element : Objects(response.Array("leagueTeams"))) {
        std::unique_ptr<TeamRecord> team = ReadLeagueTeam(element);
        if (!team) return false;
        league->AddTeam(std::move(team));
    }
    // Opponents come after the loop over the teams, because ReadOpponent looks each one up in the
    // league by team id.
    int32_t index = 0;
    for (const Node* element : Objects(response.Array("proLeagueTeams"))) {
        std::unique_ptr<ProLeagueOpponent> opponent = ReadOpponent(element, *league, index++);
        if (!opponent) return false;
        state->AddOpponent(std::move(opponent));
    }
    if (!ReadProgression(response.Child("userProgression"), state.get())) return false;
    // Needs the opponents added above, since each history entry names one by index.
    if (!ReadHistory(response.Array("userProgressionHistory"), state.get())) return false;
    ReadRewards(response.Array("rewards"), state.get());
    ReadVictoryBar(response, state.get());
    // Both steps wait until the rewards and the victory bar have been added to the state.
    state->BuildRewardRangeTexts();
    state->UpdateRewardFlags();
    // Taken before the move, which leaves `state` null. Both calls below then refer to the same
    // object, first handed over under the league's id and then named as the current pro league.
    ProLeagueState* made = state.get();
    data->SetProLeagueState(league->GetId(), std::move(state));
    data->SetProLeague(made);
    return true;
}

}  // namespace ResponseParser
