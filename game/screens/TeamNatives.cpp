/*
 * Serves the team screens by reading and changing the user's MyTeamRecord and returning it as
 * script arrays. Natives that show the pitch go through CompleteTeam and give undefined until all
 * eleven places are filled. Mentality and formation are changed on the local record, and
 * substitutions go into the team's queue. OnManageTeam takes a snapshot that OnLeaveManageTeam
 * compares with the team to decide whether a request is needed, so it has to run first.
 */
#include "game/screens/TeamNatives.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameText.h"
#include "game/IGameUi.h"
#include "game/LockLevels.h"
#include "game/MyTeamRecord.h"
#include "game/RequestBody.h"
#include "game/StoreData.h"
#include "game/SubstitutionQueue.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

// The team with its eleven pitch places filled, or null.
MyTeamRecord* CompleteTeam() {
    // A partly filled pitch counts as no team, so callers can rely on eleven players when they lay
    // out their arrays.
    MyTeamRecord* team = MyTeam();
    return team && team->GetPlayers().size() == kPitchPlayers ? team : nullptr;
}

LineCounts LinesOf(const TeamRecord& team) {
    // Zeroed first, so that a count GetFormationLines leaves unwritten reads as 0.
    LineCounts lines{};
    team.GetFormationLines(&lines);
    return lines;
}

ZinValue* LinesArray(const LineCounts& lines) {
    // The goalkeeper isn't counted: a 4-4-2 gives [4, 4, 2], which adds up to ten.
    return ArrayOf({Integer(lines.mDefenders), Integer(lines.mMidfielders), Integer(lines.mForwards)});
}

void AddPlayers(ScriptArray& array, const std::vector<PlayerRecord*>& players, bool withAttributes) {
    // The pointers are borrowed from the team and must not be null.
    for (const PlayerRecord* player : players) array.Add(ScriptShapes::Player(*player, withAttributes, false));
}

// The count minus one, the cards, then the store's second transfer list.
ZinValue* CardsAndTransfers(const std::vector<PlayerRecord*>& cards) {
    ScriptArray array;
    // The leading number is the zero-based index of the last card and marks where the transfers
    // begin. Five cards and three transfers give 4, then five cards, then three transfers. The
    // size is cast before the subtraction, so an empty list gives -1 and not a huge unsigned
    // number.
    array.Int(int32_t(cards.size()) - 1);
    AddPlayers(array, cards, true);
    const GameData* data = GameData::GetInstance();
    // Without a store the array simply ends after the cards.
    if (const StoreData* store = data ? data->GetStore() : nullptr) {
        for (const auto& item : store->GetTransferList(1)) array.Add(ScriptShapes::TransferItem(*item));
    }
    return array.Make();
}

// Clamping comes before the narrowing cast: 40000 becomes 32767, where a bare cast would wrap to
// -25536.
int16_t Clamp16(int32_t value) { return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

}  // namespace

ZinValue* OnBestTeamFormation(ZinValue*, int32_t) {
    // The best-team answer refills the user's team: its pitch is the best eleven.
    const MyTeamRecord* team = CompleteTeam();
    if (!team) return Undefined();
    ScriptArray array;
    // The line counts are one nested array at index 0, with the players at 1 to 11, sent without
    // attributes.
    array.Add(LinesArray(LinesOf(*team)));
    AddPlayers(array, team->GetPlayers(), false);
    return array.Make();
}

ZinValue* OnMyTeam(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = CompleteTeam();
    if (!data || !team) return Undefined();
    // Has to come before the players are converted, so that the script sees the ratings for their
    // present positions.
    team->ApplyPositionRatingAll();
    ScriptArray array;
    array.Int(data->newObjectiveCount).Add(LinesArray(LinesOf(*team)));
    AddPlayers(array, team->GetPlayers(), true);
    array.Int(data->matchCreditsAward);
    // The award is shown once: the next call reports 0. It is cleared only after the checks above,
    // so a call made while the team is incomplete doesn't lose it.
    data->matchCreditsAward = 0;
    return array.Make();
}

ZinValue* OnGetMentality(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    return team ? ArrayOf({Integer(team->mMentalityPercent)}) : Undefined();
}

ZinValue* OnGetFirst11RateMean(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    // Without a team the answer is 0 rather than undefined, so the script can treat it as a
    // number.
    return Integer(team ? team->GetMeanRating() : 0);
}

ZinValue* OnStartManageTeam(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) {
        // Both flags are written, so nothing is left over from an earlier visit to the screen.
        data->manageTeamFormationsPending = true;
        data->manageTeamTransfersPending = false;
    }
    return Undefined();
}

ZinValue* OnManageTeam(ZinValue*, int32_t) {
    const MyTeamRecord* team = CompleteTeam();
    if (!team) return Undefined();
    ScreensContext::TeamSnapshot& snapshot = ScreensContext::Current().mTeamSnapshot;
    // These two values are what OnLeaveManageTeam compares. They are taken at each call, before
    // the user can edit, and a team without a formation is stored as an empty name.
    snapshot.mMentalityId = team->mMentalityId;
    snapshot.mFormationName = team->GetFormation() ? team->GetFormation()->GetName() : "";
    const LineCounts lines = LinesOf(*team);
    ScriptArray array;
    // The counts are laid out flat here, unlike in OnMyTeam: lines at 0 to 2, mentality at 3 and
    // 4, players at 5 to 15 and formations from 16 on.
    array.Int(lines.mDefenders).Int(lines.mMidfielders).Int(lines.mForwards);
    array.Int(team->mMentalityId).Int(team->mMentalityPercent);
    AddPlayers(array, team->GetPlayers(), true);
    if (const GameConstants* constants = GameConstants::GetInstance()) {
        for (const auto& formation : constants->GetFormations()) {
            const LineCounts& counts = formation->GetLineCounts();
            const bool unlocked = formation->IsUnlocked();
            // Only a locked formation is looked up. A level of -1 means either unlocked or locked
            // without an entry, so the script needs the boolean before it to tell the two apart.
            // Entries keep the constants' order, because OnChangeTeamFormation takes an index into
            // that same list.
            const LockLevelEntry* lock = unlocked ? nullptr : LockLevels::GetInstance()->FindFormationLock(formation->GetId());
            ScriptArray entry;
            entry.Int(counts.mDefenders).Int(counts.mMidfielders).Int(counts.mForwards).Bool(unlocked);
            entry.Int(lock ? lock->mLevel : -1);
            array.Add(entry.Make());
        }
    }
    return array.Make();
}

ZinValue* OnLeaveManageTeam(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    if (!team) return Undefined();
    const ScreensContext::TeamSnapshot& snapshot = ScreensContext::Current().mTeamSnapshot;
    const std::string formation = team->GetFormation() ? team->GetFormation()->GetName() : "";
    // A new percent within the same mentality is not worth a request.
    if (team->mMentalityId == snapshot.mMentalityId && formation == snapshot.mFormationName) {
        // With nothing to send there is no answer to wait for, so the script is told at once to
        // move on.
        GameUiCall("GoNextScreen");
        return Undefined();
    }
    // The tactics are written from the live record, which already holds the edits made on the
    // screen.
    GameRequests::SendFinishManage(team->GetTeamId(), RequestBody::WriteTactics(*team));
    return Undefined();
}

ZinValue* OnChangeTeamMentality(ZinValue*, int32_t count) {
    int32_t percent = 0;
    MyTeamRecord* team = MyTeam();
    if (!team || !NativeArgs(count).AtoiText(0, &percent)) return Undefined();
    team->mMentalityPercent = Clamp16(percent);
    // The ends and the middle have ids of their own: 0 gives 1, 30 gives 2, 50 gives 3, 75 gives 4
    // and 100 gives 5. The tests use the percent as received, not the clamped one; above 100 no
    // branch matches and the id stays as it was.
    if (percent == 0) team->mMentalityId = 1;
    else if (percent < 50) team->mMentalityId = 2;
    else if (percent == 50) team->mMentalityId = 3;
    else if (percent < 100) team->mMentalityId = 4;
    else if (percent == 100) team->mMentalityId = 5;
    return Undefined();
}

ZinValue* OnChangeTeamFormation(ZinValue*, int32_t count) {
    int32_t index = 0;
    if (!NativeArgs(count).AtoiText(0, &index)) return Undefined();
    MyTeamRecord* team = CompleteTeam();
    if (!team) return Undefined();
    const GameConstants* constants = GameConstants::GetInstance();
    // An index outside the constants' list leaves the formation as it is.
    if (constants && index >= 0 && size_t(index) < constants->GetFormations().size())
        team->SelectFormation(int16_t(index));
    ScriptArray array;
    // Read after SelectFormation, since a new formation can put players out of position and change
    // the figures. With a rejected index the script still gets the values of the current
    // formation.
    array.Int(team->GetRating()).Int(team->GetTalent());
    for (const PlayerRecord* player : team->GetPlayers())
        array.Add(ArrayOf({Integer(player->GetRating()), Boolean(player->IsOutOfPosition())}));
    return array.Make();
}

ZinValue* IsOtherPlayerBetter(ZinValue*, int32_t count) {
    std::string id;
    const MyTeamRecord* team = MyTeam();
    if (!team || !NativeArgs(count).Text(0, &id)) return Undefined();
    return Boolean(team->HasBetterBenchPlayer(id.c_str()));
}

ZinValue* GetPlayerLine(ZinValue*, int32_t count) {
    std::string id;
    const MyTeamRecord* team = MyTeam();
    if (!team || !NativeArgs(count).Text(0, &id)) return Undefined();
    const int32_t line = team->GetPlayerLine(id.c_str());
    // A negative line means the player has none, and the script sees that as undefined.
    return line < 0 ? Undefined() : Integer(line);
}

ZinValue* OnSetSubsPlayerFilter(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t nation = 0, position = 0, league = 0;
    MyTeamRecord* team = MyTeam();
    if (!team || !args.Int(0, &nation) || !args.Int(1, &position) || !args.Int(2, &league)) return Undefined();
    // The script passes nation, position, league, but this call takes nation, league, position.
    // All three are plain integers, so the compiler wouldn't notice a swap.
    team->FilterSubstitutionCandidates(nation, league, position);
    return Undefined();
}

ZinValue* OnGetSubstitutionListByFilter(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    // Returns the candidates as OnSetSubsPlayerFilter last left them, so the filter has to be set
    // first.
    return team ? CardsAndTransfers(team->GetSubstitutionCandidates()) : Undefined();
}

ZinValue* OnGetSubstitutionList(ZinValue*, int32_t count) {
    std::string id;
    const MyTeamRecord* team = MyTeam();
    if (!team || !NativeArgs(count).Text(0, &id)) return Undefined();
    // Lines 0-3 are the goalkeepers', defenders', midfielders' and forwards' lists.
    const std::vector<PlayerRecord*>* candidates = team->GetPositionList(team->GetPlayerLine(id.c_str()));
    // An id without a line reaches GetPositionList as a negative number, so its result is tested
    // before use.
    return candidates ? CardsAndTransfers(*candidates) : Undefined();
}

ZinValue* OnMakeSubstitution(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string first, second;
    MyTeamRecord* team = MyTeam();
    if (!team || !args.Text(0, &first) || !args.Text(1, &second)) return Undefined();
    // The change is only queued here and no request is sent. Slot -1 marks a substitution that
    // names no reserve place; OnChangeReserves passes a real slot to the same queue.
    team->EnsureSubstitutionQueue().AddSubstitution(first.c_str(), second.c_str(), -1);
    return Undefined();
}

ZinValue* OnSubstitutionBench(ZinValue*, int32_t) {
    // The seven reserve places in order; the screen shows all seven, so one empty place leaves
    // nothing to show.
    const MyTeamRecord* team = MyTeam();
    if (!team) return Undefined();
    // The players are gathered first and converted only when all places are known to be filled.
    std::vector<PlayerRecord*> places;
    for (int index = 0; index < MyTeamRecord::kReserveSlots; ++index) {
        PlayerRecord* player = team->GetReserve(index);
        if (!player) return Undefined();
        places.push_back(player);
    }
    ScriptArray array;
    AddPlayers(array, places, true);
    return array.Make();
}

ZinValue* OnGetNotReservesList(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    return team ? CardsAndTransfers(team->GetNotReserved()) : Undefined();
}

ZinValue* OnChangeReserves(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string first, second;
    int32_t slot = 0;
    MyTeamRecord* team = MyTeam();
    if (!team || !args.Text(0, &first) || !args.Text(1, &second)) return Undefined();
    // This read is not checked and starts from 0, the first reserve place.
    args.AtoiText(2, &slot);
    // A slot outside the reserves changes nothing.
    if (slot < 0 || slot >= MyTeamRecord::kReserveSlots) return Undefined();
    team->EnsureSubstitutionQueue().AddSubstitution(first.c_str(), second.c_str(), slot);
    return Undefined();
}

ZinValue* OnGetBestTeamFilters(ZinValue*, int32_t) {
    const GameConstants* constants = GameConstants::GetInstance();
    ScriptArray array;
    if (constants) {
        const auto& names = constants->GetCountryNames();
        const auto& ids = constants->GetCountryIds();
        // Names and ids are parallel lists, so the walk stops at the shorter one and drops a pair
        // if either half is empty. Names A, "", C with ids 1, 2, 3 give the flat array [A, 1, C,
        // 3].
        for (size_t i = 0; i < names.size() && i < ids.size(); ++i) {
            if (names[i].empty() || ids[i].empty()) continue;
            array.Str(names[i].c_str()).Str(ids[i].c_str());
        }
    }
    // Without constants the script gets an empty array, not undefined.
    return array.Make();
}

ZinValue* OnGenerateBestTeam(ZinValue*, int32_t count) {
    std::string nation;
    GameData* data = GameData::GetInstance();
    // The team need not be complete here, because the answer fills the pitch anew.
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team || !NativeArgs(count).Text(0, &nation)) return Undefined();
    GameRequests::SendBestTeam(team->GetTeamId(), nation.c_str(), RequestBody::WriteTactics(*team));
    // The request needs the nation as text; its number is kept in GameData for later use.
    data->bestTeamNation = GameText::ToInt32(nation.c_str());
    return Undefined();
}

ZinValue* OnGetBestTeam(ZinValue*, int32_t) { return Undefined(); }

}  // namespace ScreenNatives
