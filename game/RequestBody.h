#pragma once
// The JSON bodies of the game-server requests, each a new text from new[] that the caller hands to
// the HTTP manager's post.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/runtime/NameHash.h"
#include "game/EquipmentRecord.h"

class PlayerRecord;

namespace RequestBody {

// Maps keyed by a name's FNV-1 hash; the whole name is compared after a hash hit.
struct NameHasher {
    size_t operator()(const std::string& name) const { return QZ::NameHash(name); }
};

// What each player wore before the changes, keyed by the player's id text.
using EquipmentSnapshot = std::unordered_map<std::string, EquipmentPtr, NameHasher>;

// Compact {"tid": team id, "eqlst": [...]}: per changed player, {"plid", "invid": "-1", "eqid": 0}
// when he wore an item before, then {"plid", "invid", "eqid"} of the item he wears now.
char* WriteEquipment(const char* teamId, const std::vector<PlayerRecord*>& changedPlayers,
                     const EquipmentSnapshot& snapshot);

}  // namespace RequestBody
