/*
 * Keeps a team's players in two linked containers and works out ratings from them. mPlayers owns
 * them by numeric id, while mPitch holds bare pointers to those in slots 1-11, sorted by slot. Any
 * step that destroys a player therefore has to take his pointer out of mPitch as well. The line
 * ratings rely on that order, and they are computed only when UpdateLineRatings is called.
 */
#include "game/TeamRecord.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/GameText.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"

namespace {

constexpr int32_t kPlayerPictureType = 4;

bool ValidLayer(int layer) { return layer >= 0 && layer < TeamRecord::kLayers; }

}  // namespace

// Shares the team's life cell instead of its address, so the reference can outlast the team and
// then read null.
TeamRef::TeamRef(const TeamRecord* team) : mpLife(team ? team->mpLife : nullptr) {}

TeamRecord::~TeamRecord() {
    *mpLife = nullptr;
    // The pointers go before the players they refer to.
    mPitch.clear();
    mPlayers.clear();
}

void TeamRecord::ClearPlayers() {
    mPitch.clear();
    mPlayers.clear();
}

void TeamRecord::RemoveFromPitch(const PlayerRecord* player) {
    std::erase(mPitch, player);
}

void TeamRecord::AddPlayer(std::unique_ptr<PlayerRecord> player, bool) {
    if (!player) return;
    PlayerRecord* added = player.get();
    // Creates an empty entry for a new id. For a known id the earlier player must leave the pitch
    // list first, because the assignment below destroys him.
    auto& entry = mPlayers[added->GetNumericId()];
    if (entry) RemoveFromPitch(entry.get());
    entry = std::move(player);
    if (!IsOnPitch(*added)) return;
    // Searching for the first higher slot keeps the list sorted: with slots 1, 3 and 5, a new
    // player of slot 3 goes between 3 and 5.
    const auto position = std::upper_bound(mPitch.begin(), mPitch.end(), added->GetSlot(),
                                           [](int32_t slot, const PlayerRecord* p) { return slot < p->GetSlot(); });
    mPitch.insert(position, added);
}

void TeamRecord::AddPlayers(std::vector<std::unique_ptr<PlayerRecord>> players, bool sortBench) {
    // AddPlayer is virtual, so a derived team's own version handles each player.
    for (auto& player : players) AddPlayer(std::move(player), sortBench);
}

void TeamRecord::SetName(const char* text) { GameText::Copy(mName, text); }
void TeamRecord::SetTeamId(const char* text) { GameText::Copy(mTeamId, text); }

const char* TeamRecord::GetPicture(int layer) const { return ValidLayer(layer) ? mPictures[layer] : ""; }

void TeamRecord::SetPicture(int layer, const char* text) {
    if (ValidLayer(layer)) GameText::Copy(mPictures[layer], text);
}

int32_t TeamRecord::GetPictureVersion(int layer) const { return ValidLayer(layer) ? mPictureVersions[layer] : -1; }

void TeamRecord::SetPictureVersion(int layer, int32_t version) {
    if (ValidLayer(layer)) mPictureVersions[layer] = version;
}

int32_t TeamRecord::GetColour(int layer) const { return ValidLayer(layer) ? mColours[layer] : -1; }

void TeamRecord::SetColour(int layer, int32_t colour) {
    if (ValidLayer(layer)) mColours[layer] = colour;
}

void TeamRecord::DeletePitchPlayers() {
    // Taken aside so that the member list holds no pointer to a player destroyed below.
    const std::vector<PlayerRecord*> pitch = std::move(mPitch);
    mPitch.clear();
    for (const PlayerRecord* player : pitch) {
        const auto found = mPlayers.find(player->GetNumericId());
        // The address is compared too, so another player stored under the same id is not erased.
        if (found != mPlayers.end() && found->second.get() == player) mPlayers.erase(found);
    }
}

PlayerRecord* TeamRecord::FindPlayer(int32_t numericId) const {
    const auto found = mPlayers.find(numericId);
    return found == mPlayers.end() ? nullptr : found->second.get();
}

PlayerRecord* TeamRecord::FindPlayerById(const char* id) const {
    if (!id) return nullptr;
    // The map is keyed by numeric id, so a text id needs a walk through all players.
    for (const auto& [key, player] : mPlayers) {
        if (strcmp(player->GetId(), id) == 0) return player.get();
    }
    return nullptr;
}

PlayerRecord* TeamRecord::FindPlayerInList(const std::vector<PlayerRecord*>& list, const char* id) {
    if (!id) return nullptr;
    for (PlayerRecord* player : list) {
        if (player && strcmp(player->GetId(), id) == 0) return player;
    }
    return nullptr;
}

bool TeamRecord::IsOnPitch(const PlayerRecord& player) { return player.GetSlot() >= 1 && player.GetSlot() <= 11; }

bool TeamRecord::SetFormation(const char* text) {
    mpFormation = std::make_unique<TeamFormation>();
    return mpFormation->Parse(text);
}

void TeamRecord::GetFormationLines(LineCounts* lines) const {
    if (mpFormation && lines) mpFormation->GetLines(lines);
}

void TeamRecord::UpdateLineRatings() {
    mAttackRating = mMidfieldRating = mDefenceRating = 0;
    if (!mpFormation) return;
    const LineCounts& lines = mpFormation->GetLineCounts();
    const int64_t d = lines.mDefenders, m = lines.mMidfielders, f = lines.mForwards;
    int64_t defence = 0, midfield = 0, attack = 0;
    // Starts at 1 to pass over the goalkeeper at position 0. With 4-4-2, positions 1-4 count as
    // defence, 5-8 as midfield and 9-10 as attack.
    for (size_t i = 1; i < mPitch.size(); ++i) {
        const int64_t rating = mPitch[i]->GetRating();
        const int64_t position = int64_t(i);
        if (position <= d) defence += rating;
        else if (position <= d + m) midfield += rating;
        else if (position <= d + m + f) attack += rating;
    }
    // Divides by the formation's count, not by the players found, so a gap lowers the mean: three
    // defenders of 80 in a line of four give 60. The checks prevent division by zero.
    if (f > 0) mAttackRating = int32_t(attack / f);
    if (m > 0) mMidfieldRating = int32_t(midfield / m);
    if (d > 0) mDefenceRating = int32_t(defence / d);
}

int32_t TeamRecord::GetMeanRating() const {
    if (mPitch.empty()) return 0;
    int64_t sum = 0;
    for (const PlayerRecord* player : mPitch) sum += player->GetRating();
    return int32_t(sum / int64_t(mPitch.size()));
}

void TeamRecord::SortPlayers(std::vector<PlayerRecord*>& list) {
    // Kind outweighs rating while base ratings stay below 100: kind 1 with 90 gives 190, before
    // kind 2 with 75 at 275. The list must hold no null.
    auto key = [](const PlayerRecord* p) { return int64_t(p->GetKind()) * 100 + p->GetBaseRating(); };
    std::sort(list.begin(), list.end(), [&](const PlayerRecord* a, const PlayerRecord* b) { return key(a) < key(b); });
}

void TeamRecord::RequestPlayerPictures(bool trackProgress) const {
    for (const auto& [id, player] : mPlayers) {
        const std::string version = std::to_string(player->mPictureVersion);
        if (trackProgress) {
            DownloadTracker::Instance()->RequestAssetVersion(player->GetPicture(), version.c_str());
        } else {
            AssetCache::Instance()->Request(player->GetPicture(), version.c_str(), kPlayerPictureType, true, nullptr, 0);
        }
    }
}
