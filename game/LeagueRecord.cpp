/*
 * Copies the league's texts into fixed-size fields and answers what is asked of a league: which
 * mode it runs, whether it is locked, which teams may enter and which team has a given id. The
 * mode and the lock state are worked out on each call from the stored type, status and id, so a
 * changed value takes effect at once.
 */
#include "game/LeagueRecord.h"

#include <cstring>

#include "game/GameOptions.h"
#include "game/GameText.h"
#include "game/LockLevels.h"

void LeagueRecord::SetName(const char* text) { GameText::Copy(mName, text); }
void LeagueRecord::SetDescription(const char* text) { GameText::Copy(mDescription, text); }
void LeagueRecord::SetCountry(const char* text) { GameText::Copy(mCountry, text); }
void LeagueRecord::SetLeagueType(const char* text) { GameText::Copy(mLeagueType, text); }
void LeagueRecord::SetLogo(const char* text) { GameText::Copy(mLogo, text); }
void LeagueRecord::SetCupPicture(const char* text) { GameText::Copy(mCupPicture, text); }
void LeagueRecord::SetLeagueCode(const char* text) { GameText::Copy(mLeagueCode, text); }
void LeagueRecord::SetRn(const char* text) { GameText::Copy(mRn, text); }

int32_t LeagueRecord::GetKind() const {
    switch (mLeagueType[0]) {
        case 'P': return kPro;
        case 'F': return kFriends;
        case 'B': return kMarquee;
        case 'E': return kRestricted;
        case 'R': return kRoulette;
        default: return kNone;
    }
}

int32_t LeagueRecord::GetLockState() const {
    // A level lock is answered as status 2 without being stored, so the league falls back to its
    // own status once the user's level reaches the entry.
    if (mStatus == kLockedStatus || LockLevels::GetInstance()->FindLeagueLock(mId)) return kLockedStatus;
    return mStatus;
}

bool LeagueRecord::AcceptsTeam(const TeamRecord& team) const {
    if (GameOptions::Get().mbUnlockAll) return true;
    // One player who fails both tests rejects the team; an empty list passes.
    for (const PlayerRecord* player : team.GetPlayers()) {
        if (player->GetNationId() == mCountryId) continue;
        if (strcmp(player->GetLeagueId(), mLeagueCode) == 0) continue;
        return false;
    }
    return true;
}

TeamRecord* LeagueRecord::FindTeam(const char* teamId) const {
    if (!teamId) return nullptr;
    for (const auto& team : mTeams) {
        if (strcmp(team->GetTeamId(), teamId) == 0) return team.get();
    }
    return nullptr;
}

void LeagueRecord::AddTeam(std::unique_ptr<TeamRecord> team) {
    if (team) mTeams.push_back(std::move(team));
}
