/*
 * Keeps the user's squad filed in several lists at once: pitch, bench, reserve slots, the
 * not-reserved players and bench players by kind. The map mPlayers owns the players and the lists
 * only point to them, so a player must leave the lists before he is deleted. AddOne files a
 * newcomer, RemovePlayer and ClearPlayers take players out, and ExchangePlayers and ChangeReserve
 * move them by changing lists and slots together. A change of formation or of the pitch also
 * renews position ratings and talent. The remaining methods search these lists or look after the
 * equipment inventory.
 */
#include "game/MyTeamRecord.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"

namespace {

constexpr int kEventEquipmentWorn = 1454;
constexpr int kKeyReason = 15;
constexpr int kKeyLevel = 21;

// The list order and the talent use this boosted rating; HasBetterBenchPlayer and IsBestAtPosition
// compare the plain one.
int32_t RatingWithBoost(const PlayerRecord* player) { return player->GetAttributeWithBoost(kAttrRating); }

// A null id equals nothing, not even another null.
bool SameId(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

}  // namespace

MyTeamRecord::~MyTeamRecord() {
    mBench.clear();
    mNotReserved.clear();
    mCandidates.clear();
    for (auto& list : mPositionLists) list.clear();
    mReserves.fill(nullptr);
    DestroyLooseEquipment();
}

// Called while the player still exists, so the observer may still look at him. The candidates are
// cleared here because UnlinkBenchPlayer does not touch them.
void MyTeamRecord::Gone(const PlayerRecord* player) {
    std::erase(mCandidates, player);
    if (mpObserver) mpObserver->OnPlayerGone(player);
}

// The queue is made on first use and refers to this team. ClearPlayers deletes it, so the
// reference answered must not be kept across that call.
SubstitutionQueue& MyTeamRecord::EnsureSubstitutionQueue() {
    if (!mpSubstitutions) mpSubstitutions = std::make_unique<SubstitutionQueue>(*this);
    return *mpSubstitutions;
}

void MyTeamRecord::ClearPlayers() {
    mpSubstitutions.reset();
    mBench.clear();
    mNotReserved.clear();
    mCandidates.clear();
    for (auto& list : mPositionLists) list.clear();
    mReserves.fill(nullptr);
    // Null tells the observer that all players are going, not one. It is sent before the base
    // class clears them.
    if (mpObserver) mpObserver->OnPlayerGone(nullptr);
    TeamRecord::ClearPlayers();
}

// The position lists run by rating; the not-reserved list by rating, then by kind downwards. A
// player goes after the players of his rating in a position list and before those of his rating
// and kind in the not-reserved list. The lists are only in order while no listed player's rating
// has changed since he was placed, so only a caller that knows it asks for the binary search.
namespace {

bool RatesAbove(const PlayerRecord* p, int32_t rating) { return RatingWithBoost(p) > rating; }

// The not-reserved order: true when `p` goes at or after a player of this rating and kind.
bool NotReservedAtOrAfter(const PlayerRecord* p, int32_t rating, int32_t kind) {
    const int32_t other = RatingWithBoost(p);
    return other > rating || (other == rating && p->GetKind() <= kind);
}

}  // namespace

// Places the player before the first one rated above him: 75 going into 70, 75, 80 lands between
// 75 and 80. Both searches find the same place in an ordered list. The binary one needs a test
// that is true for the front part, hence the negation.
void MyTeamRecord::InsertByRating(std::vector<PlayerRecord*>& list, PlayerRecord* player, bool ordered) {
    const int32_t rating = RatingWithBoost(player);
    auto above = [rating](const PlayerRecord* p) { return RatesAbove(p, rating); };
    const auto at = ordered ? std::partition_point(list.begin(), list.end(), std::not_fn(above))
                            : std::find_if(list.begin(), list.end(), above);
    list.insert(at, player);
}

// Places the player before the first one for whom the test holds. With rating and kind 75/3, 75/2,
// 80/1 in the list, a new 75/2 goes right after 75/3.
void MyTeamRecord::InsertNotReserved(PlayerRecord* player, bool ordered) {
    const int32_t rating = RatingWithBoost(player);
    auto after = [rating, kind = player->GetKind()](const PlayerRecord* p) { return NotReservedAtOrAfter(p, rating, kind); };
    const auto at = ordered ? std::partition_point(mNotReserved.begin(), mNotReserved.end(), std::not_fn(after))
                            : std::find_if(mNotReserved.begin(), mNotReserved.end(), after);
    mNotReserved.insert(at, player);
}

// Covers the bench lists and the reserve slots but neither the pitch nor the candidates;
// RemovePlayer deals with those itself, through RemoveFromPitch and Gone.
void MyTeamRecord::UnlinkBenchPlayer(PlayerRecord* player) {
    std::erase(mBench, player);
    std::erase(mNotReserved, player);
    for (auto& list : mPositionLists) std::erase(list, player);
    for (PlayerRecord*& reserve : mReserves) {
        if (reserve == player) reserve = nullptr;
    }
}

void MyTeamRecord::AddPlayer(std::unique_ptr<PlayerRecord> player, bool sortBench) {
    // Nothing has checked the order of the lists for a single player, so the search goes one by
    // one.
    AddOne(std::move(player), sortBench, false);
}

void MyTeamRecord::AddPlayers(std::vector<std::unique_ptr<PlayerRecord>> players, bool sortBench) {
    // No listed player's rating changes while the batch goes in, so lists in order at its start
    // stay in order.
    auto inOrder = [](const std::vector<PlayerRecord*>& list, auto goesBefore) {
        // A list is in order when no player belongs strictly before the one ahead of him. Ratings
        // 70, 75, 72 fail at the pair 75, 72, while equal neighbours pass.
        return std::adjacent_find(list.begin(), list.end(), [&](const PlayerRecord* a, const PlayerRecord* b) {
                   return goesBefore(b, a);
               }) == list.end();
    };
    bool ordered = inOrder(mNotReserved, [](const PlayerRecord* a, const PlayerRecord* b) {
        return !NotReservedAtOrAfter(a, RatingWithBoost(b), b->GetKind());
    });
    // One flag serves all the lists: a single one out of order makes the whole batch use the
    // slower search.
    for (const auto& list : mPositionLists) {
        ordered = ordered && inOrder(list, [](const PlayerRecord* a, const PlayerRecord* b) {
                      return RatingWithBoost(a) < RatingWithBoost(b);
                  });
    }
    for (auto& player : players) AddOne(std::move(player), sortBench, ordered);
}

void MyTeamRecord::AddOne(std::unique_ptr<PlayerRecord> player, bool sortBench, bool ordered) {
    if (!player) return;
    // A second player under one id replaces the first everywhere.
    if (PlayerRecord* earlier = FindPlayer(player->GetNumericId())) {
        // The earlier player is unlinked and reported before the base class takes the new one
        // under the same id, while his pointer can still be used.
        UnlinkBenchPlayer(earlier);
        Gone(earlier);
    }
    PlayerRecord* added = player.get();
    TeamRecord::AddPlayer(std::move(player), sortBench);
    // Pitch players are in none of the lists below.
    if (IsOnPitch(*added)) return;
    mBench.push_back(added);
    if (sortBench) SortPlayers(mBench);
    const int32_t kind = added->GetKind();
    // A kind outside 0 to 3 has no position list; the player is still on the bench.
    if (kind >= 0 && kind < 4) InsertByRating(mPositionLists[size_t(kind)], added, ordered);
    const int32_t slot = added->GetSlot();
    // A reserve slot and the not-reserved list exclude each other. The slot number less
    // kFirstReserveSlot is the index into mReserves.
    if (slot >= kFirstReserveSlot) {
        if (slot < kFirstReserveSlot + kReserveSlots) mReserves[size_t(slot - kFirstReserveSlot)] = added;
    } else {
        InsertNotReserved(added, ordered);
    }
}

std::unique_ptr<PlayerRecord> MyTeamRecord::RemovePlayer(const char* id) {
    PlayerRecord* player = FindPlayerById(id);
    if (!player) return nullptr;
    auto entry = mPlayers.find(player->GetNumericId());
    // Ownership is taken out before the entry is erased, since erasing it with the player inside
    // would delete him while the lists still point to him. The caller owns the result, and
    // dropping it deletes the player.
    std::unique_ptr<PlayerRecord> owned = std::move(entry->second);
    mPlayers.erase(entry);
    RemoveFromPitch(player);
    UnlinkBenchPlayer(player);
    Gone(player);
    return owned;
}

bool MyTeamRecord::ExchangePlayers(PlayerRecord* first, PlayerRecord* second, int32_t reserveIndex) {
    // With nobody on the pitch, or with one player missing, this is a change of reserves. A pitch
    // player paired with null is refused there, because he is not the one in the reserve slot.
    if (!first || !second || (!IsOnPitch(*first) && !IsOnPitch(*second))) return ChangeReserve(first, second, reserveIndex);
    if (!IsOnPitch(*first)) return false;  // the pitch player comes first
    if (IsOnPitch(*second)) {
        auto a = std::find(mPitch.begin(), mPitch.end(), first);
        auto b = std::find(mPitch.begin(), mPitch.end(), second);
        if (a != mPitch.end() && b != mPitch.end()) std::iter_swap(a, b);
    } else {
        // The item moves with the place on the pitch.
        if (EquipmentPtr item = first->GetEquipmentPtr()) {
            second->SetEquipment(item, 0, false);
            first->SetEquipment(nullptr, 0, false);
        }
        std::replace(mPitch.begin(), mPitch.end(), first, second);
        // The bench player's entry is taken over by the one coming off, so the bench keeps its
        // size; it is sorted again below.
        std::replace(mBench.begin(), mBench.end(), second, first);
        for (auto& list : mPositionLists) std::erase(list, second);
        if (first->GetKind() >= 0 && first->GetKind() < 4) {
            auto& list = mPositionLists[size_t(first->GetKind())];
            list.push_back(first);
            SortPlayers(list);
        }
        SortPlayers(mBench);
        // Reads the slot the incoming player still has, so it must run before the slots are
        // exchanged further down.
        if (second->GetSlot() >= kFirstReserveSlot) {
            for (PlayerRecord*& reserve : mReserves) {
                if (reserve == second) reserve = first;
            }
        } else {
            std::erase(mNotReserved, second);
            InsertNotReserved(first);
        }
    }
    const int32_t slot = first->GetSlot();
    first->SetSlot(second->GetSlot());
    second->SetSlot(slot);
    UpdateTalent();
    ApplyPositionRatingPair(first, second);
    first->SetOutOfPosition(false);
    return true;
}

bool MyTeamRecord::ChangeReserve(PlayerRecord* first, PlayerRecord* second, int32_t reserveIndex) {
    if (reserveIndex < 0 || reserveIndex >= kReserveSlots) return false;
    // The outgoing player must sit in that slot (or the slot be free) and the incoming one be
    // unreserved; anything else would leave a player in two places or in none.
    if (mReserves[size_t(reserveIndex)] != first) return false;
    if (second && std::find(mNotReserved.begin(), mNotReserved.end(), second) == mNotReserved.end()) return false;
    if (second) std::erase(mNotReserved, second);
    if (first) InsertNotReserved(first);
    // With both players given, the slots are exchanged; with only an outgoing one, his slot
    // becomes 0; with only an incoming one, he gets the slot number of this index. Two nulls on a
    // free slot change nothing and answer true.
    mReserves[size_t(reserveIndex)] = second;
    if (first && second) {
        const int32_t slot = first->GetSlot();
        first->SetSlot(second->GetSlot());
        second->SetSlot(slot);
    } else if (first) {
        first->SetSlot(0);
    } else if (second) {
        second->SetSlot(reserveIndex + kFirstReserveSlot);
    }
    return true;
}

void MyTeamRecord::SelectFormation(int16_t index) {
    if (index == mFormationIndex) return;
    mFormationIndex = index;
    const GameConstants* constants = GameConstants::GetInstance();
    if (!constants || index < 0 || size_t(index) >= constants->GetFormations().size()) return;
    const TeamFormation& entry = *constants->GetFormations()[size_t(index)];
    if (!entry.IsUnlocked()) return;
    SetFormation(entry.GetName());
    GetFormation()->SetId(entry.GetIdText());
    GetFormation()->SetUnlockLevel(entry.GetUnlockLevel());
    // The line counts of the new formation are applied to the pitch players before the talent is
    // averaged.
    ApplyPositionRatingAll();
    UpdateTalent();
}

void MyTeamRecord::UpdateTalent() {
    if (mPitch.empty()) {
        SetTalent(0);
        return;
    }
    int64_t sum = 0;
    for (const PlayerRecord* player : mPitch) sum += RatingWithBoost(player);
    // The average is cut to a whole number: ratings 70, 75 and 78 add up to 223, a third of that
    // is 74.33, and the talent is 74.
    SetTalent(int32_t(float(sum) / float(mPitch.size())));
}

void MyTeamRecord::ApplyPositionRatingAll() {
    if (!GetFormation()) return;
    for (PlayerRecord* player : mPitch) player->ApplyPositionRating(GetFormation()->GetLineCounts());
}

void MyTeamRecord::ApplyPositionRatingPair(PlayerRecord* a, PlayerRecord* b) {
    if (!GetFormation()) return;
    if (a) a->ApplyPositionRating(GetFormation()->GetLineCounts());
    if (b) b->ApplyPositionRating(GetFormation()->GetLineCounts());
}

void MyTeamRecord::UpdateOutOfPositionFlags() {
    if (!GetFormation()) return;
    for (PlayerRecord* player : mPitch) player->UpdateOutOfPositionFlag(GetFormation()->GetLineCounts());
}

const std::vector<PlayerRecord*>* MyTeamRecord::GetPositionList(int32_t kind) const {
    return kind >= 0 && kind < 4 ? &mPositionLists[size_t(kind)] : nullptr;
}

int32_t MyTeamRecord::GetPlayerLine(const char* id) const {
    int32_t position = -1;
    for (size_t i = 0; i < mPitch.size(); ++i) {
        if (SameId(mPitch[i]->GetId(), id)) {
            position = int32_t(i);
            break;
        }
    }
    if (position < 0) return -1;
    LineCounts lines{};
    GetFormationLines(&lines);
    const int32_t d = lines.mDefenders, m = lines.mMidfielders, f = lines.mForwards;
    if (position >= 1 && position <= d) return 1;
    if (position > d && position <= d + m) return 2;
    if (position > d + m && position <= d + m + f) return 3;
    return 0;
}

bool MyTeamRecord::HasBetterBenchPlayer(const char* id) const {
    const PlayerRecord* pitchPlayer = FindPlayerInList(mPitch, id);
    const int32_t line = GetPlayerLine(id);
    if (!pitchPlayer) return false;
    // A player standing in another line than his own answers true at once, without a look at the
    // bench.
    if (line != LineOfPositionCode(pitchPlayer->GetPositionCode())) return true;
    if (line < 0) return false;
    const GameData* data = GameData::GetInstance();
    const int32_t nation = data ? data->bestTeamNation : 0;
    for (const PlayerRecord* bench : mBench) {
        if (LineOfPositionCode(bench->GetPositionCode()) != line) continue;
        if (bench->GetAttribute(kAttrRating) <= pitchPlayer->GetAttribute(kAttrRating)) continue;
        // Nation 0 sets no limit. Otherwise the bench player must be of that nation, or play in
        // league 13 for nation 14 or league 53 for nation 45.
        if (nation == 0 || bench->GetNationId() == nation || (nation == 14 && GameText::ToInt32(bench->GetLeagueId()) == 13) ||
            (nation == 45 && GameText::ToInt32(bench->GetLeagueId()) == 53))
            return true;
    }
    return false;
}

// Only a strictly higher rating beats the player, so ties count as best and he need not be left
// out of the lists. Pitch players are compared by position code, bench players by kind.
bool MyTeamRecord::IsBestAtPosition(const PlayerRecord& player) const {
    const int32_t rating = player.GetAttribute(kAttrRating);
    for (const PlayerRecord* other : mPitch) {
        if (SameId(other->GetPositionCode(), player.GetPositionCode()) && other->GetAttribute(kAttrRating) > rating)
            return false;
    }
    if (const auto* list = GetPositionList(player.GetKind())) {
        for (const PlayerRecord* other : *list) {
            if (other->GetAttribute(kAttrRating) > rating) return false;
        }
    }
    return true;
}

void MyTeamRecord::FilterSubstitutionCandidates(int32_t nationMask, int32_t leagueMask, int32_t positionMask) {
    mCandidates.clear();
    for (PlayerRecord* player : mBench) {
        // Nation or league is enough for the origin, but the position must match as well. The
        // candidates keep the order of the bench.
        const bool origin = MaskSelects(nationMask, NationGroup(player->GetNationId())) ||
                            MaskSelects(leagueMask, LeagueGroup(player->GetLeagueId()));
        if (origin && MaskSelects(positionMask, PositionGroup(player->GetPositionCode()))) mCandidates.push_back(player);
    }
}

void MyTeamRecord::MarkAllEligible() {
    for (auto& [id, player] : mPlayers) player->SetEligible(true);
}

void MyTeamRecord::MarkEligibleForLeague(const LeagueRecord& league) {
    for (auto& [id, player] : mPlayers)
        player->SetEligible(player->GetNationId() == league.GetCountryId() &&
                            strcmp(player->GetLeagueId(), league.GetLeagueCode()) == 0);
}

EquipmentPtr MyTeamRecord::FindInventoryEquipment(const char* inventoryId) const {
    for (const EquipmentPtr& item : mInventory) {
        if (SameId(item->GetInventoryId(), inventoryId)) return item;
    }
    return nullptr;
}

void MyTeamRecord::AddInventoryEquipment(EquipmentPtr equipment) {
    if (equipment) mInventory.push_back(std::move(equipment));
}

void MyTeamRecord::RemoveInventoryEquipment(const EquipmentRecord* equipment) {
    // Compares the object itself and not its inventory id, so another item with an equal id stays.
    std::erase_if(mInventory, [equipment](const EquipmentPtr& item) { return item.get() == equipment; });
}

void MyTeamRecord::UnequipPitchPlayers() {
    for (PlayerRecord* player : mPitch) {
        if (EquipmentPtr item = player->GetEquipmentPtr()) {
            // The item enters the inventory before the player lets go of it, so it has a holder
            // throughout.
            mInventory.push_back(item);
            player->SetEquipment(nullptr, 0, false);
        }
    }
}

void MyTeamRecord::DestroyLooseEquipment() { mInventory.clear(); }

void MyTeamRecord::CountEquipmentMatch() {
    const GameData* data = GameData::GetInstance();
    const std::string level = std::to_string(data ? data->level : 0);
    for (PlayerRecord* player : mPitch) {
        EquipmentRecord* item = player->GetEquipment();
        if (!item) continue;
        item->mUses = int16_t(item->mUses - 1);
        // Sent before the item is taken off, because the event reads its name. An item with 1 use
        // left drops to 0 here, is reported and then leaves the player.
        if (item->mUses <= 0) GetAppGlue().AppTrackEvent(kEventEquipmentWorn, kKeyReason, item->GetName(), kKeyLevel, level.c_str());
        if (item->mUses == 0) player->SetEquipment(nullptr, 0, true);
    }
}

// Gives the group number that FilterSubstitutionCandidates tests against its nation mask; nations
// not listed share group 5. LeagueGroup does the same for leagues.
int32_t MyTeamRecord::NationGroup(int32_t nationId) {
    switch (nationId) {
        case 14: return 0;
        case 45: return 1;
        case 21: return 2;
        case 27: return 3;
        case 18: return 4;
        default: return 5;
    }
}

int32_t MyTeamRecord::LeagueGroup(const char* leagueId) {
    switch (GameText::ToInt32(leagueId)) {
        case 13: return 0;
        case 53: return 1;
        case 19: return 2;
        case 31: return 3;
        case 16: return 4;
        default: return 5;
    }
}

// These numbers serve the position mask and run from ST 0 to GK 3, the reverse of the lines in
// LineOfPositionCode. An unknown or null code gives 4.
int32_t MyTeamRecord::PositionGroup(const char* positionCode) {
    const char* codes[] = {"ST", "MF", "DF", "GK"};
    for (int32_t i = 0; i < 4; ++i) {
        if (SameId(positionCode, codes[i])) return i;
    }
    return 4;
}

// Uses the same numbers as GetPlayerLine, so the two can be compared directly. An unknown code
// gives -1, which matches no line on the pitch.
int32_t MyTeamRecord::LineOfPositionCode(const char* positionCode) {
    if (SameId(positionCode, "ST")) return 3;
    if (SameId(positionCode, "MF")) return 2;
    if (SameId(positionCode, "DF")) return 1;
    if (SameId(positionCode, "GK")) return 0;
    return -1;
}
