#pragma once
// The positional script arrays through which natives hand game records to the movies. Each record
// has one converter, always with the same element order and count: the order is the interface
// with the movies' display code. Strings are copies, numbers integers, flags booleans; missing
// values are undefined. Under the runtime lock, inside a native.

#include <cstdint>

struct ZinValue;
class PlayerRecord;
class TeamRecord;
class FriendRecord;
class TacticCard;
class EquipmentRecord;
class StoreTransferItem;
class StorePack;
class StoreCatalogItem;
class StoreCategory;
class TrainingRecord;
class CoachStaff;
class TrainerStaff;
class InvestorStaff;
class RewardBundle;

namespace ScriptShapes {

// Store categories the store shapes carry.
inline constexpr int32_t kEquipmentCategory = 3;
inline constexpr int32_t kTacticCategory = 8;
inline constexpr int32_t kTransferCategory = 9;
inline constexpr int32_t kPackCategory = 12;

// A player card in 35 elements; without attributes places 8-11 are undefined, without the
// improvement flag place 19.
ZinValue* Player(const PlayerRecord& player, bool withAttributes, bool withImprovement);
// A player card in 17 elements (the selling screen).
ZinValue* PlayerShort(const PlayerRecord& player);
// Five crest layers of (image, version, colour); a layer of negative version is undefined.
ZinValue* TeamCrest(const TeamRecord& team);
// The same 15 elements for a friend's team: the avatar in layer 0, the rest undefined.
ZinValue* FriendCrest(const FriendRecord& friendRecord);
// A tactic card in 21 elements; a price below 1 is undefined.
ZinValue* Tactic(const TacticCard& card, int32_t coinsPrice, int32_t premiumPrice);
// An equipment item in 15 elements plus one 3-element array per boost; both prices negative give
// three undefined values in places 8-10.
ZinValue* Equipment(const EquipmentRecord& item, int32_t coinsPrice, int32_t premiumPrice);
ZinValue* TransferItem(const StoreTransferItem& item);
ZinValue* Pack(const StorePack& pack);
ZinValue* CatalogItem(const StoreCatalogItem& item);
// A store category in 8 elements, the last whether it is the transfers' category.
ZinValue* Category(const StoreCategory& category);
ZinValue* Training(const TrainingRecord& training);
// Staff members: 11 common elements, then 4 (coach, investor) or 5 (trainer) of their kind.
ZinValue* Staff(const CoachStaff& coach);
ZinValue* Staff(const TrainerStaff& trainer);
ZinValue* Staff(const InvestorStaff& investor);
ZinValue* Friend(const FriendRecord& friendRecord);

// A received bundle: kind, title, then a (kind code, value) pair per part present, players in a
// random order (rand()). Showing it applies it to the game state and leaves it empty; the caller
// then deletes it.
ZinValue* Reward(RewardBundle& bundle);

}  // namespace ScriptShapes
