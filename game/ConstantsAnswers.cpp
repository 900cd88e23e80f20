// The constants answer (lock levels, formations, leagues, settings, equipment catalogue, countries,
// image versions), the settings answer and the lock-level answer.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameConstants.h"
#include "game/GameSession.h"
#include "game/IAppGlue.h"
#include "game/LockLevels.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;
using JsonTree::Value;

// Element k of "msgs" becomes commentary group k; an element that is not an array of strings
// gives an empty group, so the later groups keep their numbers. The table is replaced whole; the
// strings of the previous table are written over rather than freed and made again.
void ReadSimulationMessages(const JsonTree::Array* groups) {
    GameSession* session = GameSession::Peek();
    if (!session) return;
    std::vector<std::vector<std::string>>& messages = session->GetSimulationMessageGroups();
    const uint32_t count = JsonTree::Array::GetCount(groups);
    // Surplus groups of the previous table go here; the kept ones still hold old strings, which
    // the loop below overwrites.
    messages.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<std::string>& group = messages[k];
        const JsonTree::Array* lines = JsonTree::Array::GetArray(groups, k);
        const uint32_t lineCount = JsonTree::Array::GetCount(lines);
        size_t used = 0;
        for (uint32_t i = 0; i < lineCount; ++i) {
            const std::string_view line = JsonTree::Array::GetText(lines, i);
            // Null data marks an element that gave no text. It is passed over without advancing
            // `used`, so the group stays free of gaps: if the second of three elements has none,
            // the third lands at index 1.
            if (!line.data()) continue;
            if (used < group.size()) group[used].assign(line);
            else group.emplace_back(line);
            ++used;
        }
        // Cuts off what the previous table left behind: a group that held 5 strings and now got 3
        // loses the last two.
        group.resize(used);
    }
}

}  // namespace

// Scalars are optional: a setter runs only when its own read succeeds, so a missing field keeps
// the present constant. Only a null node, missing constants or a bad threshold row give false.
bool ReadGameConstants(const JsonTree::Node* node) {
    GameConstants* constants = GameConstants::GetInstance();
    if (!node || !constants) return false;
    Reader fields(node);
    if (fields.Has("leagueCondition")) {
        constants->SetLeagueCondition(Value::GetString(Node::GetValue(node, "leagueCondition")));
    }
    // One scratch variable serves all the guarded reads below; a value left over from an earlier
    // field can't reach a setter, because each setter waits for its own read to answer true.
    int32_t value = 0;
    if (fields.Int32("boostPlayer", value)) constants->SetBoostPlayer(value);
    // The glue keeps the pacing counters one below the values sent.
    IAppGlue& glue = GetAppGlue();
    if (fields.Int32("b_st", value)) glue.AppSetInterstitialFirstCountdown(value);
    if (fields.Int32("b_fr", value)) glue.AppSetInterstitialRepeatCountdown(value);
    if (fields.Int32("b_lf", value)) glue.AppSetLogoMessageCountdown(value);
    if (fields.Int32("b_mc", value)) glue.AppSetWelcomeBackMatchCredits(value);
    if (fields.Int32("b_gc", value)) glue.AppSetWelcomeBackGoldCoins(value);
    fields.Int32("mc_limit", constants->mMatchCreditLimit);
    if (fields.Int32("maxp", value)) constants->SetMaxPlayers(value);
    if (fields.Int32("maxe", value)) constants->SetMaxEquipment(value);
    if (fields.Int32("maxt", value)) constants->SetMaxTactics(value);
    if (fields.Int32("lss", value)) constants->SetLosingStreakSize(value);
    if (fields.Int32("lsmc", value)) constants->SetLosingStreakMatchCredits(value);

    // All four numbers of a row are required. A bad third row ends the whole read: the first two
    // thresholds stay added, and the commentary in "msgs" is not reached.
    for (const Node* element : Objects(fields.Array("frspthr"))) {
        Reader row(element);
        int32_t ownLevel = 0, friends = 0, friendLevel = 0, spins = 0;
        row.Int32("mylv", ownLevel, true);
        row.Int32("nbfr", friends, true);
        row.Int32("frlv", friendLevel, true);
        row.Int32("nbsp", spins, true);
        // One check covers the four required reads above, so the threshold is built only from a
        // whole row.
        if (!row.Ok()) return false;
        auto threshold = std::make_unique<FriendSpinThreshold>();
        threshold->SetOwnLevel(ownLevel);
        threshold->SetFriendCount(friends);
        threshold->SetFriendLevel(friendLevel);
        threshold->SetSpins(spins);
        constants->AddFriendSpinThreshold(std::move(threshold));
    }
    ReadSimulationMessages(fields.Array("msgs"));
    return true;
}

// Here the constants lie directly in "ServerResponse", while ParseConstants finds them one level
// down in "gconst". A missing child is caught by the null test in ReadGameConstants.
bool ParseGameConstants(const JsonTree::Node* root) {
    return ReadGameConstants(Node::GetChild(root, "ServerResponse"));
}

// Adds to the table without clearing it; both callers in this file clear it first. An absent array
// is a failure, an empty one is not.
bool ReadLockLevels(const JsonTree::Array* array) {
    if (!array) return false;
    LockLevels* locks = LockLevels::GetInstance();
    for (const Node* element : Objects(array)) {
        Reader fields(element);
        int32_t level = 0;
        if (!fields.Int("level", level, true)) return false;
        // The entry goes to the table only after its last item was read, so a bad item drops its
        // whole level while the levels before it stay.
        auto entry = std::make_unique<LockLevelEntry>(level);
        for (const Node* itemNode : Objects(fields.Array("lockItems"))) {
            Reader itemFields(itemNode);
            LockItem item;
            itemFields.Int("type", item.mKind, true);
            itemFields.Int("id", item.mId, true);
            itemFields.Int("levelid", item.mLevelId, true);
            if (!itemFields.Ok()) return false;
            entry->AddItem(item);
        }
        locks->SetEntry(std::move(entry));
    }
    return true;
}

// The response is checked before the clear: an answer without "ServerResponse" leaves the old
// table, but one that merely lacks "lockLevels" empties it and gives false.
bool ParseLockLevels(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    LockLevels::GetInstance()->Clear();
    return ReadLockLevels(Node::GetArray(response, "lockLevels"));
}

// Unlike ParseLockLevels, this clears before it looks at the answer, so lock levels and constants
// are emptied even when the answer turns out to be unusable.
bool ParseConstants(const JsonTree::Node* root) {
    LockLevels::GetInstance()->Clear();
    GameConstants* constants = GameConstants::GetInstance();
    if (constants) constants->Clear();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response || !constants) return false;
    // Every part is read even after one failed; the image versions do not count.
    bool ok = ReadLockLevels(Node::GetArray(response, "lklvl"));
    // The call must stand to the left of `&& ok`; the other way round, an earlier failure would
    // short-circuit and leave this part unread.
    ok = ReadFormations(Node::GetArray(response, "tflist")) && ok;
    ok = ReadLeagues(Node::GetArray(response, "lglst")) && ok;
    ok = ReadGameConstants(Node::GetChild(response, "gconst")) && ok;
    ok = ReadEquipmentList(Node::GetArray(response, "eqlst")) && ok;
    const JsonTree::Array* countries = Node::GetArray(response, "natlst");
    ReadCountries(countries);
    // For the countries only the presence of the array counts towards the result, not how its
    // elements were read.
    ok = countries != nullptr && ok;
    ReadImageVersions(Node::GetArray(response, "imgs"));
    return ok;
}

}  // namespace ResponseParser
