#pragma once
// The JSON bodies of the game-server requests, each a new text from new[] that the caller hands to
// the HTTP manager's post, which takes it over. Compact bodies have no blank outside strings;
// indented ones put each item on its own line, four blanks a level. Texts are escaped so that every
// body is JSON (control bytes as \u00XX).

#include <string>
#include <unordered_map>
#include <vector>

#include "core/runtime/NameHash.h"
#include "game/EquipmentRecord.h"

class PlayerRecord;
class MyTeamRecord;
class SubstitutionQueue;

namespace RequestBody {

// Maps keyed by a name's FNV-1 hash; the whole name is compared after a hash hit.
struct NameHasher {
    size_t operator()(const std::string& name) const { return QZ::NameHash(name); }
};

// What each player wore before the changes, keyed by the player's id text.
using EquipmentSnapshot = std::unordered_map<std::string, EquipmentPtr, NameHasher>;

// A completed platform purchase; the receipt is never logged.
struct Purchase {
    const char* mpTransactionId = nullptr;
    const char* mpSellId = nullptr;
    const char* mpReceipt = nullptr;
};

// Compact {"tid": team id, "eqlst": [...]}: per changed player, {"plid", "invid": "-1", "eqid": 0}
// when the equipment editor's snapshot holds an item for him, then {"plid", "invid", "eqid"} of
// the item he wears now.
char* WriteEquipment(const char* teamId, const std::vector<PlayerRecord*>& changedPlayers);
// Compact {"latticeids": [...]}: the social id of every friend of the game data's friends league.
char* WriteLatticeIds();
// Compact {"transactionID", "sellid", "receipt"}, after the purchase's telemetry (40030: the sell
// id and the user's level).
char* WritePurchase(const Purchase& purchase);
// Indented {"formation": text, "mentality": {"id", "percent"}} of the team.
char* WriteTactics(const MyTeamRecord& team);
// Indented {"substitution": [...], "formation", "mentality"}: drains the queue, writing each entry
// as {"player1id"?, "position1", "player2id"?, "position2"}, and adds its team's tactics.
char* WriteSubstitution(SubstitutionQueue& queue);

}  // namespace RequestBody
