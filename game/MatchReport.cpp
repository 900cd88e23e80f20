/*
 * Keeps one simulated match readable even after its teams have gone. SetTeams copies names,
 * pictures and ratings into the report, while an event holds only a team reference and a player id
 * and searches the team on each call, so its players can turn null between two calls. The report
 * owns its events and performers, and a pointer to one of them ends with Clear or Destroy.
 */
#include "game/MatchReport.h"

#include "game/GameText.h"

PlayerRecord* MatchEvent::GetPlayer1() const {
    const TeamRecord* team = mTeam1.Get();
    return team ? team->FindPlayer(mPlayer1Id) : nullptr;
}

PlayerRecord* MatchEvent::GetPlayer2() const {
    const TeamRecord* team = mTeam2.Get();
    return team ? team->FindPlayer(mPlayer2Id) : nullptr;
}

void MatchEvent::SetPlayerTeams(const TeamRecord* team1, const TeamRecord* team2) {
    mTeam1 = TeamRef(team1);
    mTeam2 = TeamRef(team2);
}

void PlayerMatchStats::SetTeamName(const char* text) { GameText::Copy(mTeamName, text); }
void PlayerMatchStats::SetName(const char* text) { GameText::Copy(mName, text); }
void PlayerMatchStats::SetPicture(const char* text) { GameText::Copy(mPicture, text); }

void MatchReport::Clear() {
    mCoinsAward = mXpAward = mEpicCoinsAward = mEpicXpAward = 0;
    // The constructor runs this too.
    for (int side = 0; side < 2; ++side) {
        mTeamNames[side][0] = '\0';
        mPictures[side][0] = '\0';
        mFormations[side][0] = '\0';
    }
    mHomeTeam = TeamRef();
    mAwayTeam = TeamRef();
    mpHigh.reset();
    mpLow.reset();
    mEvents.clear();
}

// Lets go of the owned objects only; awards, texts and team references stay, unlike in Clear.
void MatchReport::Destroy() {
    mEvents.clear();
    mpHigh.reset();
    mpLow.reset();
}

void MatchReport::AddEvent(std::unique_ptr<MatchEvent> event) {
    if (event) mEvents.push_back(std::move(event));
}

void MatchReport::SetFormation(const char* text, int side) {
    if (side == 0 || side == 1) GameText::Copy(mFormations[side], text);
}

const char* MatchReport::GetFormation(int side) const { return side == 0 || side == 1 ? mFormations[side] : nullptr; }
const char* MatchReport::GetTeamName(int side) const { return side == 0 || side == 1 ? mTeamNames[side] : nullptr; }
const char* MatchReport::GetPicture(int side) const { return side == 0 || side == 1 ? mPictures[side] : nullptr; }

void MatchReport::SetTeams(const TeamRecord* userTeam, const TeamRecord* opponentTeam) {
    const TeamRecord* teams[2] = {userTeam, opponentTeam};
    int16_t* versions[2] = {&mHomePictureVersion, &mAwayPictureVersion};
    int16_t* ratings[2] = {&mHomeRating, &mAwayRating};
    // The pointer tables let one loop fill the home fields for side 0 and the away fields for side
    // 1. A null team gives version 0 and rating 0.
    for (int side = 0; side < 2; ++side) {
        const TeamRecord* team = teams[side];
        GameText::Copy(mTeamNames[side], team ? team->GetName() : nullptr);
        GameText::Copy(mPictures[side], team ? team->GetPicture(0) : nullptr);
        *versions[side] = team ? int16_t(team->GetPictureVersion(0)) : 0;
        *ratings[side] = team ? int16_t(team->GetRating()) : 0;
    }
    mHomeTeam = TeamRef(userTeam);
    mAwayTeam = TeamRef(opponentTeam);
}
