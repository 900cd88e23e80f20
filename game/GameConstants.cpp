/*
 * Owns the formation, league, country, equipment and spin threshold tables and lends raw pointers
 * to their records, which stay valid until the matching table is cleared. Formations are sorted as
 * they are inserted, using the lock table, while the other tables keep arrival order. Lookups scan
 * from the front, so the first of two records with one id wins, and an unknown id gives null. The
 * league condition is kept as a template and filled in on request.
 */
#include "game/GameConstants.h"

#include <cstdlib>
#include <cstring>

#include "game/GameData.h"
#include "game/GameText.h"
#include "game/LockLevels.h"

namespace {

GameConstants* gConstants = nullptr;

constexpr char kCountryMark[] = "#country#";
constexpr char kLeagueMark[] = "#league#";

}  // namespace

GameConstants::~GameConstants() {
    Clear();
    if (gConstants == this) gConstants = nullptr;
}

GameConstants* GameConstants::GetInstance() { return gConstants; }

void GameConstants::SetInstance(GameConstants* constants) { gConstants = constants; }

void GameConstants::AddFormation(std::unique_ptr<TeamFormation> formation) {
    if (!formation) return;
    // Locks are looked up afresh at each insertion, but formations already stored are not moved if
    // their locks change later. The strict comparison puts equal levels behind those present: with
    // levels 3, 5 and 5 stored, a new 5 goes last, a 4 goes before the first 5 and an unlocked
    // formation before the 3.
    const LockLevels* locks = LockLevels::GetInstance();
    const LockLevelEntry* newLock = locks->FindFormationLock(formation->GetId());
    auto position = mFormations.begin();
    for (; position != mFormations.end(); ++position) {
        const LockLevelEntry* lock = locks->FindFormationLock((*position)->GetId());
        if (!lock) continue;
        if (!newLock || newLock->mLevel < lock->mLevel) break;
    }
    mFormations.insert(position, std::move(formation));
}

TeamFormation* GameConstants::FindFormation(int32_t id) const {
    for (const auto& formation : mFormations) {
        if (formation->GetId() == id) return formation.get();
    }
    return nullptr;
}

void GameConstants::AddLeague(std::unique_ptr<LeagueRecord> league) {
    if (league) mLeagues.push_back(std::move(league));
}

LeagueRecord* GameConstants::FindLeague(int32_t leagueId) const {
    for (const auto& league : mLeagues) {
        if (league->GetId() == leagueId) return league.get();
    }
    return nullptr;
}

void GameConstants::AddEquipment(std::unique_ptr<EquipmentRecord> equipment) {
    if (equipment) mEquipment.push_back(std::move(equipment));
}

EquipmentRecord* GameConstants::FindEquipment(int16_t id) const {
    for (const auto& equipment : mEquipment) {
        if (equipment->mId == id) return equipment.get();
    }
    return nullptr;
}

EquipmentRecord* GameConstants::PickRandomEquipment(int16_t levelId) const {
    std::vector<EquipmentRecord*> candidates;
    for (const auto& equipment : mEquipment) {
        if (equipment->mLevelId == levelId) candidates.push_back(equipment.get());
    }
    if (candidates.empty()) return nullptr;
    return candidates[size_t(rand()) % candidates.size()];
}

void GameConstants::AddFriendSpinThreshold(std::unique_ptr<FriendSpinThreshold> row) {
    if (row) mThresholds.push_back(std::move(row));
}

// The roulette may hold a raw pointer to one of these rows, so it has to let go before the rows
// are destroyed.
void GameConstants::ClearFriendSpinThresholds() {
    const GameData* data = GameData::GetInstance();
    RouletteData* roulette = data ? data->GetRoulette() : nullptr;
    if (roulette) {
        for (const auto& row : mThresholds) {
            if (roulette->GetNextThreshold() == row.get()) roulette->DropNextThreshold();
        }
    }
    mThresholds.clear();
}

// Ids and names are parallel lists matched by index, so a null is stored as an empty string to
// keep them aligned.
void GameConstants::AddCountry(const char* id, const char* name) {
    mCountryIds.emplace_back(id ? id : "");
    mCountryNames.emplace_back(name ? name : "");
}

void GameConstants::SetLeagueCondition(const char* text) { GameText::Copy(mLeagueCondition, text); }

void GameConstants::MakeLeagueCondition(char* output, size_t capacity, const char* country,
                                        const char* league) const {
    if (capacity == 0) return;
    output[0] = '\0';
    const std::string_view pattern(mLeagueCondition);
    const size_t countryAt = pattern.find(kCountryMark);
    if (countryAt == std::string_view::npos) return;
    const size_t countryEnd = countryAt + strlen(kCountryMark);
    // Both marks are found in the template itself, so a country text never supplies a league mark.
    size_t leagueAt = pattern.find(kLeagueMark);
    // The marks can share a '#'. In "#country#league#" the country mark covers 0 to 8 and the
    // league mark is found at 8, so the search resumes at 9, after the country mark. Without this
    // the pieces cut out below would overlap.
    if (leagueAt != std::string_view::npos && leagueAt < countryEnd && leagueAt + strlen(kLeagueMark) > countryAt)
        leagueAt = pattern.find(kLeagueMark, countryEnd);
    if (leagueAt == std::string_view::npos) return;
    const size_t leagueEnd = leagueAt + strlen(kLeagueMark);

    std::string result;
    if (countryAt < leagueAt) {
        result.append(pattern.substr(0, countryAt)).append(country ? country : "");
        result.append(pattern.substr(countryEnd, leagueAt - countryEnd)).append(league ? league : "");
        result.append(pattern.substr(leagueEnd));
    } else {
        result.append(pattern.substr(0, leagueAt)).append(league ? league : "");
        result.append(pattern.substr(leagueEnd, countryAt - leagueEnd)).append(country ? country : "");
        result.append(pattern.substr(countryEnd));
    }
    GameText::Copy(output, capacity, result.c_str());
}

void GameConstants::ClearCountries() {
    mCountryNames.clear();
    mCountryIds.clear();
}

void GameConstants::Clear() {
    ClearFormations();
    ClearLeagues();
    ClearCountries();
    ClearEquipment();
    ClearFriendSpinThresholds();
}
