/*
 * Turns game records into flat script arrays by appending their fields in a fixed order to a
 * ScriptArray and closing it with Make. A value that is absent still takes up its places as
 * undefined, so the elements after it keep their index. Small helpers add the runs shared by
 * several shapes, such as times, lock levels and match scores. Reward builds on the other
 * converters: it nests their arrays behind kind codes, and it also changes state, by posting news,
 * filling the rating-prompt slot and collecting the bundle at the end.
 */
#include "game/screens/ScriptShapes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/locale/Localization.h"
#include "game/EquipmentRecord.h"
#include "game/FriendsLeague.h"
#include "game/GameData.h"
#include "game/LockLevels.h"
#include "game/MyTeamRecord.h"
#include "game/PlayerRecord.h"
#include "game/RewardBundle.h"
#include "game/StaffData.h"
#include "game/StoreItem.h"
#include "game/TacticCard.h"
#include "game/TeamRecord.h"
#include "game/TrainingData.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"

namespace ScriptShapes {
namespace {

using ScreenNatives::ScriptArray;

constexpr int32_t kGoldQuality = 4;
constexpr int32_t kGoldRatingPrompt = 3;
constexpr int32_t kBestPlayerNewsRating = 79;

// The key skill's boost name by the player's position kind.
const char* MainSkillName(const PlayerRecord& player) {
    switch (player.GetKind()) {
        case kGoalkeeper: return "goalkeeping";
        case kDefender: return "defending";
        default: return "shooting";
    }
}

// An item without the named boost counts as a boost of 0, so the caller adds one integer in both
// cases and the element count stays the same.
int32_t BoostOf(const EquipmentRecord& item, const char* name) {
    const EquipmentBoost* boost = item.FindBoost(name);
    return boost ? boost->mAmount : 0;
}

// The lock table's level for an entry, 0 when nothing locks it.
int32_t LevelOf(const LockLevelEntry* entry) { return entry ? entry->mLevel : 0; }

// Adds exactly one element whatever the price: 0 and -1 both become undefined, 1 is the lowest
// price passed on.
ScriptArray& PriceOrUndefined(ScriptArray& array, int32_t price) {
    return price < 1 ? array.Undef() : array.Int(price);
}

ScriptArray& Hms(ScriptArray& array, int32_t hours, int32_t minutes, int32_t seconds) {
    return array.Int(hours).Int(minutes).Int(seconds);
}

// Adds 11 elements: id, name and state, then two times of three integers each, then the two
// instant prices. The converters below append their own fields after them, so an element added
// here moves the places of every staff kind.
void StaffCommon(ScriptArray& array, const StaffMember& member) {
    array.Str(member.GetId()).Str(member.GetName()).Int(member.GetState());
    Hms(array, member.GetActiveHours(), member.GetActiveMinutes(), member.GetActiveSeconds());
    Hms(array, member.GetCollectHours(), member.GetCollectMinutes(), member.GetCollectSeconds());
    array.Int(member.GetInstantCoins()).Int(member.GetInstantPremium());
}

// Locked flag and the unlocking level (undefined when unlocked).
void StaffLock(ScriptArray& array, const StaffMember& member) {
    // The lock table is asked by the member's numeric id, while the array itself carries the id as
    // text. A null entry means that nothing locks the member now.
    const LockLevelEntry* lock = LockLevels::GetInstance()->FindStaffLock(member.GetNumericId());
    array.Bool(lock != nullptr);
    lock ? array.Int(lock->mLevel) : array.Undef();
}

// A missing score gives -1 for both numbers, which keeps a match without a result apart from a
// real 0:0.
void Goals(ScriptArray& array, const MatchScore* score) {
    array.Int(score ? score->GetGoalsScored() : -1).Int(score ? score->GetGoalsReceived() : -1);
}

}  // namespace

// The places are counted by hand: 8 for identity and rating, 4 attributes, 7 for boost, pictures
// and logo, the improvement flag, the numeric id, 8 for equipment, then 6 more, which makes 35.
// Each branch with an else has to add the same number of elements on both sides.
ZinValue* Player(const PlayerRecord& player, bool withAttributes, bool withImprovement) {
    ScriptArray array;
    array.Str(player.GetFirstName()).Str(player.GetSurname()).Str(player.GetCommonName());
    array.Str(player.GetId()).Str(player.GetPositionCode()).Int(player.GetRating()).Int(player.GetSlot());
    array.Int(player.GetRr());
    if (withAttributes) {
        // These values already include boosts, and the order of the list is the order of places 8
        // to 11.
        for (int32_t index : {int32_t(kAttrShooting), int32_t(kAttrPassing), int32_t(kAttrStamina), int32_t(kAttrPace)})
            array.Int(player.GetAttributeWithBoost(index));
    } else {
        array.Undef(4);
    }
    array.Int(player.GetBoost(kAttrRating));
    array.Str(player.GetPicture()).Int(player.mPictureVersion);
    array.Str(player.GetFlagPicture()).Int(player.mNationPictureVersion);
    array.Bool(player.IsOutOfPosition()).Str(player.GetLeagueLogo());
    if (withImprovement) {
        const GameData* data = GameData::GetInstance();
        const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
        // Without game data or a team of one's own the flag is false, not undefined; undefined is
        // kept for callers that did not ask for it.
        array.Bool(team && team->IsBestAtPosition(player));
    } else {
        array.Undef();
    }
    array.Int(player.GetNumericId());
    if (const EquipmentRecord* item = player.GetEquipment()) {
        array.Str(item->GetIcon()).Int(item->mIconVersion).Int(item->mUses);
        // Five boosts follow the three item fields and fill the 8 places that the other branch
        // leaves undefined. The second name depends on the position: a goalkeeper's item shows
        // "goalkeeping" there, a defender's "defending".
        for (const char* name : {"rating", MainSkillName(player), "passing", "stamina", "pace"})
            array.Int(BoostOf(*item, name));
    } else {
        array.Undef(8);
    }
    array.Int(player.mLch).Bool(player.mbHch).Bool(player.mbBch);
    array.Str(player.GetNationName()).Str(player.GetClubName()).Str(player.GetLeagueName());
    return array.Make();
}

ZinValue* PlayerShort(const PlayerRecord& player) {
    ScriptArray array;
    array.Str(player.GetFirstName()).Str(player.GetSurname()).Str(player.GetCommonName()).Str(player.GetId());
    array.Str(player.GetPositionCode()).Int(player.GetRating()).Int(player.GetRr());
    array.Str(player.GetPicture()).Int(player.mPictureVersion);
    array.Str(player.GetFlagPicture()).Int(player.mNationPictureVersion);
    array.Str(player.GetLeagueLogo()).Int(player.mLeagueLogoVersion);
    array.Str(player.GetNationName()).Str(player.GetClubName()).Str(player.GetLeagueName());
    array.Int(player.GetSalePrice());
    return array.Make();
}

ZinValue* TeamCrest(const TeamRecord& team) {
    // The team keeps its layers as league logo, up, middle, down, centre; the movies read them as
    // league logo, up, down, middle, centre.
    static constexpr int kShown[TeamRecord::kLayers] = {0, 1, 3, 2, 4};
    ScriptArray array;
    // The index in kShown is the place in the movie's order and the value is the team's own layer,
    // so the third group shows layer 3 and the fourth shows layer 2.
    for (int layer : kShown) {
        // A missing layer still takes its three places; without them the next layer would be read
        // in its position.
        if (team.GetPictureVersion(layer) < 0) {
            array.Undef(3);
            continue;
        }
        array.Str(team.GetPicture(layer)).Int(team.GetPictureVersion(layer)).Int(team.GetColour(layer));
    }
    return array.Make();
}

ZinValue* FriendCrest(const FriendRecord& friendRecord) {
    ScriptArray array;
    // Two values and 13 undefined ones make the 15 elements of TeamCrest. The colour of layer 0 is
    // among the undefined ones.
    array.Str(friendRecord.GetSocialId()).Int(friendRecord.GetAvatarVersion()).Undef(13);
    return array.Make();
}

ZinValue* Tactic(const TacticCard& card, int32_t coinsPrice, int32_t premiumPrice) {
    ScriptArray array;
    array.Str(card.GetTextId()).Str(card.GetName()).Str(card.GetText()).Int(card.mCh);
    array.Str(card.GetPicture()).Int(card.mPictureVersion).Int(card.mQuantity).Int(card.mType);
    array.Int(card.mAby).Bool(card.mbAbys).Str(card.GetSchemePicture()).Int(card.mSchemeVersion);
    array.Bool(card.IsAssigned()).Str(card.GetInventoryId()).Bool(card.mbOff);
    // The two prices take places 15 and 16 even when they are undefined, so the category stays at
    // place 17.
    PriceOrUndefined(array, coinsPrice);
    PriceOrUndefined(array, premiumPrice);
    array.Int(kTacticCategory).Int(card.mLevel);
    // A level of 0 stands for a card that no lock entry covers; unlike the equipment shape, no
    // separate locked flag is sent.
    array.Int(LevelOf(LockLevels::GetInstance()->FindTacticLock(card.mId)));
    array.Int(card.mSalePrice);
    return array.Make();
}

ZinValue* Equipment(const EquipmentRecord& item, int32_t coinsPrice, int32_t premiumPrice) {
    ScriptArray array;
    array.Int(item.mId).Str(item.GetName()).Str(item.GetPicture()).Int(item.mTypeId).Int(item.mUses);
    array.Int(item.mLevelId).Str(item.GetLevelName()).Str(item.GetInventoryId());
    // Both prices must be negative for the places to be left out. With prices of -1 and 200 the -1
    // is sent as it is, together with the category.
    if (coinsPrice < 0 && premiumPrice < 0) {
        array.Undef(3);
    } else {
        array.Int(coinsPrice).Int(premiumPrice).Int(kEquipmentCategory);
    }
    // The boosts sit in the middle of the array, so the four closing values move with their
    // number: with two boosts the picture version is at place 13 and the array has 17 elements.
    for (const EquipmentBoost& boost : item.GetBoosts()) {
        ScriptArray pair;
        pair.Int(boost.mIndex).Int(boost.mAmount).Str(boost.GetName());
        array.Add(pair.Make());
    }
    const LockLevelEntry* lock = LockLevels::GetInstance()->FindEquipmentLock(item.mId, item.mLevelId);
    array.Int(item.mPictureVersion).Bool(lock != nullptr).Int(LevelOf(lock)).Int(item.mSalePrice);
    return array.Make();
}

ZinValue* TransferItem(const StoreTransferItem& item) {
    const LockLevelEntry* lock = LockLevels::GetInstance()->FindTransferLock(item.GetId(), item.mLevelType);
    ScriptArray array;
    array.Str(item.GetName()).Str(item.GetSmallImage()).Int(item.mSmallImageVersion);
    array.Int(item.mCoinPrice).Int(item.mPremiumPrice).Bool(true).Str(item.GetDescription()).Int(item.GetId());
    array.Int(kTransferCategory).Bool(lock != nullptr).Int(LevelOf(lock));
    return array.Make();
}

ZinValue* Category(const StoreCategory& category) {
    ScriptArray array;
    array.Str(category.GetPicture()).Int(category.mPictureVersion).Str(category.GetName()).Bool(category.mbPromo);
    array.Str(category.GetDescription()).Int(category.mId).Bool(category.mbLocked);
    // The transfers' category is known by its name, compared exactly and with regard to case, not
    // by its id.
    array.Bool(strcmp(category.GetName(), "TRANSFERS") == 0);
    return array.Make();
}

ZinValue* Pack(const StorePack& pack) {
    ScriptArray array;
    array.Str(pack.GetIdText()).Int(pack.mCoinPrice).Int(pack.mPremiumPrice).Str(pack.GetName());
    array.Str(pack.GetPicture()).Int(pack.mPictureVersion).Int(kPackCategory);
    // Every slot is sent, whatever its values are, so the lock level that follows is found at
    // place 7 plus kSlots.
    for (int32_t slot = 0; slot < StorePack::kSlots; ++slot) {
        ScriptArray content;
        content.Int(pack.GetContentValueA(slot)).Int(pack.GetContentValueB(slot)).Int(pack.GetContentValueC(slot));
        array.Add(content.Make());
    }
    array.Int(pack.mLockLevel);
    return array.Make();
}

ZinValue* CatalogItem(const StoreCatalogItem& item) {
    ScriptArray array;
    array.Str(item.GetName()).Str(item.GetPicture()).Int(item.mPictureVersion).Int(item.mCoinPrice);
    array.Int(item.mPremiumPrice).Bool(item.mbLocked).Str(item.GetDescription()).Int(item.mCatalogueId);
    return array.Make();
}

ZinValue* Training(const TrainingRecord& training) {
    // The duration is an array of its own inside the record and takes one place there, unlike the
    // staff times, which are spread flat.
    ScriptArray duration;
    Hms(duration, training.GetDurationHours(), training.GetDurationMinutes(), training.GetDurationSeconds());
    ScriptArray array;
    array.Int(training.GetId()).Str(training.GetName()).Int(training.GetBooster()).Add(duration.Make());
    array.Bool(training.IsInstant()).Int(training.GetCoins()).Int(training.GetPremiumCoins());
    array.Int(training.GetInstantCoins()).Int(training.GetInstantPremium());
    return array.Make();
}

ZinValue* Staff(const CoachStaff& coach) {
    ScriptArray array;
    StaffCommon(array, coach);
    array.Int(coach.GetQuantity()).Str(coach.GetText());
    StaffLock(array, coach);
    return array.Make();
}

ZinValue* Staff(const TrainerStaff& trainer) {
    ScriptArray array;
    StaffCommon(array, trainer);
    array.Int(trainer.GetQuantity());
    // One place serves two meanings: the uses left while the trainer is in use, otherwise the full
    // number he starts with. The state at place 2 tells the reader which one it is.
    array.Int(trainer.GetState() == StaffMember::kInUse ? trainer.GetUsesLeft() : trainer.GetMaxUses());
    array.Str(trainer.GetText());
    StaffLock(array, trainer);
    return array.Make();
}

ZinValue* Staff(const InvestorStaff& investor) {
    ScriptArray array;
    StaffCommon(array, investor);
    array.Int(investor.GetQuantity()).Str(investor.GetText());
    StaffLock(array, investor);
    return array.Make();
}

ZinValue* Friend(const FriendRecord& friendRecord) {
    const TeamRecord* team = friendRecord.GetTeam();
    ScriptArray array;
    array.Str(friendRecord.GetName()).Str(friendRecord.GetSocialId()).Str(friendRecord.GetAvatarUrl());
    array.Int(friendRecord.GetAvatarVersion()).Int(team ? team->GetRating() : 0).Int(friendRecord.GetStatus());
    array.Bool(friendRecord.GetRewardCollected());
    Goals(array, friendRecord.GetHomeResult());
    Goals(array, friendRecord.GetAwayResult());
    return array.Make();
}

ZinValue* Reward(RewardBundle& bundle) {
    GameData* data = GameData::GetInstance();
    ScreensContext& screens = ScreensContext::Current();
    // Each bundle shown settles one owed reward screen; the test keeps the counter from going
    // below 0.
    if (data && data->pendingRewardScreens > 0) --data->pendingRewardScreens;

    const char* title = bundle.GetName();
    if (data && data->rewardTitleOverride) {
        const Localization* localization = Localization::Instance();
        const char* collected = localization ? localization->GetString("izmv_whl_you_collected") : nullptr;
        // The bundle's own name stays the title when the text is not found.
        if (collected) title = collected;
    }
    ScriptArray array;
    array.Int(bundle.GetLastKind()).Str(title);

    // Players: the best card may make news, then they are shown in a random order.
    std::vector<const PlayerRecord*> left;
    const PlayerRecord* best = nullptr;
    for (const auto& player : bundle.GetPlayers()) {
        left.push_back(player.get());
        // Only a strictly higher base rating replaces the best, so the first of several equal
        // players is kept. The choice is made before the shuffle and does not depend on rand().
        if (!best || player->GetBaseRating() > best->GetBaseRating()) best = player.get();
    }
    // The limit itself makes no news: a base rating of 79 is passed over, 80 is posted.
    if (best && best->GetBaseRating() > kBestPlayerNewsRating) {
        const std::string name = std::string(best->GetFirstName()) + " " + best->GetSurname();
        screens.Glue().AppPostNewsBestPlayerGold(name.c_str());
    }
    if (!left.empty()) {
        // This looks at the bundle's name and not at the title, which the override above may have
        // replaced with a localised text.
        const bool goldTransfers = std::string(bundle.GetName()) == "GOLD TRANSFERS";
        ScriptArray players;
        while (!left.empty()) {
            // Drawing one of the remaining cards and removing it shows each card once. The vector
            // holds plain pointers, and the cards stay owned by the bundle.
            const size_t pick = size_t(rand()) % left.size();
            const PlayerRecord* player = left[pick];
            left.erase(left.begin() + long(pick));
            // The improvement flag is worked out here, before Collect applies the bundle, so it
            // compares the card with the team as it was before the reward.
            players.Add(Player(*player, true, true));
            // The glue is asked last, only for a matching card and while the slot is empty. A
            // prompt already owed for another reason is therefore not overwritten.
            if (goldTransfers && player->GetRr() == kGoldQuality && screens.GetRatingPromptSlot() == 0 &&
                screens.Glue().AppShouldAskForRating())
                screens.SetRatingPromptSlot(kGoldRatingPrompt);
        }
        array.Int(RewardBundle::kPlayer).Add(players.Make());
    }
    if (!bundle.GetEquipment().empty()) {
        ScriptArray items;
        // Two negative prices leave the price and category places undefined, since a reward is not
        // for sale.
        for (const auto& item : bundle.GetEquipment()) items.Add(Equipment(*item, -1, -1));
        array.Int(RewardBundle::kEquipment).Add(items.Make());
    }
    if (!bundle.GetTactics().empty()) {
        ScriptArray cards;
        // Prices of 0 fall below the limit of 1 and are sent as undefined.
        for (const auto& card : bundle.GetTactics()) cards.Add(Tactic(*card, 0, 0));
        array.Int(RewardBundle::kTactic).Add(cards.Make());
    }
    if (!bundle.GetTrainings().empty()) {
        ScriptArray offers;
        for (const auto& offer : bundle.GetTrainings()) offers.Add(Training(*offer));
        array.Int(RewardBundle::kTraining).Add(offers.Make());
    }
    // Parts that are zero or empty are left out together with their kind code, so a reader has to
    // go by the codes and not by fixed places.
    if (bundle.GetGoldCoins() != 0) array.Int(RewardBundle::kGoldCoins).Int(bundle.GetGoldCoins());
    if (bundle.GetPremiumCoins() != 0) array.Int(RewardBundle::kPremiumCoins).Int(bundle.GetPremiumCoins());
    if (bundle.GetMatchCredits() != 0) array.Int(RewardBundle::kMatchCredits).Int(bundle.GetMatchCredits());
    // The value of this pair is the number of tickets, not the tickets themselves.
    if (!bundle.GetTickets().empty()) array.Int(RewardBundle::kTickets).Int(int32_t(bundle.GetTickets().size()));
    ZinValue* result = array.Make();
    // Collecting comes last because it empties the bundle, while the converters above read records
    // that the bundle owns. The array is finished by then and no longer needs them.
    bundle.Collect();
    return result;
}

}  // namespace ScriptShapes
