// Reward bundles (49, 64 into queue 0; 88, 90 into queue 1), the daily reward list (27, 28) and the
// daily reward claim (29).

#include <memory>
#include <string>

#include "game/GameData.h"
#include "game/IAppGlue.h"
#include "game/ResponseParser.h"
#include "game/RewardBundle.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

constexpr int kEventCoins = 40011;
constexpr int kEventPremiumCoins = 40012;
constexpr int kKeyAmount = 14;
constexpr int kKeyReason = 15;

// The amount goes out as decimal text. Its temporary string lives until the end of this statement,
// so the pointer is valid for the duration of the call.
void TrackAmount(int event, int32_t amount, const char* reason) {
    GetAppGlue().AppTrackEvent(event, kKeyAmount, std::to_string(amount).c_str(), kKeyReason, reason);
}

// Each element that reads is handed to `add`; those that do not are dropped.
template <typename Record, typename ReadFn, typename AddFn>
void ReadItems(const JsonTree::Array* array, ReadFn read, AddFn add) {
    // A fresh record is made for each element, so a half-filled one from a failed read is freed at
    // the end of its turn and cannot leak values into the next.
    for (const Node* element : Objects(array)) {
        auto record = std::make_unique<Record>();
        if (read(element, record.get())) add(std::move(record));
    }
}

// Equipment items are shared records once they reach a team.
template <typename AddFn>
void ReadEquipmentItems(const JsonTree::Array* array, AddFn add) {
    // Works like ReadItems but creates the record as shared from the start, because the receivers
    // take an EquipmentPtr.
    for (const Node* element : Objects(array)) {
        auto item = std::make_shared<EquipmentRecord>();
        if (ReadEquipment(element, item.get())) add(std::move(item));
    }
}

// Fits the three-argument ReadTacticCard to the two-argument form that ReadItems calls.
bool ReadCard(const Node* node, TacticCard* card) { return ReadTacticCard(node, card, nullptr); }

}  // namespace

// Returns false only for a null node or bundle. A missing list or amount leaves that part empty,
// and an element that does not read is dropped without failing the bundle. The bundle is cleared
// first, so a reused one keeps nothing of its former contents.
bool ReadRewardBundle(const JsonTree::Node* node, RewardBundle* bundle) {
    if (!node || !bundle) return false;
    bundle->Clear();
    Reader fields(node);
    char name[512];
    // Without the key the bundle keeps the empty name that Clear left.
    if (fields.Has("name")) {
        fields.Text("name", name);
        bundle->SetName(name);
    }
    ReadEquipmentItems(fields.Array("eqlst"), [&](EquipmentPtr item) { bundle->AddEquipment(std::move(item)); });
    ReadItems<PlayerRecord>(fields.Array("players"), ReadPlayer, [&](auto p) { bundle->AddPlayer(std::move(p)); });
    ReadItems<TacticCard>(fields.Array("tactics"), ReadCard, [&](auto c) { bundle->AddTactic(std::move(c)); });
    ReadItems<TrainingRecord>(fields.Array("training"), ReadTrainingOffer, [&](auto t) { bundle->AddTraining(std::move(t)); });
    // One variable serves all three currencies. It is used only after its own read succeeded, so a
    // value left by the previous field is not added twice. Zero and negative amounts are skipped
    // and therefore neither count as an item nor change the last kind. The order decides the last
    // kind: premiumCoins 5 followed by goldCoins 100 counts two items and ends on kGoldCoins.
    int32_t amount = 0;
    if (fields.Int("matchCredits", amount) && amount > 0) bundle->AddMatchCredits(amount);
    if (fields.Int("premiumCoins", amount) && amount > 0) {
        bundle->AddPremiumCoins(amount);
        TrackAmount(kEventPremiumCoins, amount, "Pack recived");
    }
    if (fields.Int("goldCoins", amount) && amount > 0) {
        bundle->AddGoldCoins(amount);
        TrackAmount(kEventCoins, amount, "Pack recived");
    }
    const JsonTree::Array* tickets = fields.Array("tickets");
    // Leaving here without a list keeps CountItem from running. AddTicket itself does not count,
    // so a list of three tickets raises the item count by 1, not by 3, and sets the last kind to
    // kTickets.
    if (!tickets) return true;
    ReadItems<RouletteTicket>(tickets, ReadRouletteTicket, [&](auto t) { bundle->AddTicket(std::move(t)); });
    bundle->CountItem();
    return true;
}

// Fails without game data or a "ServerResponse" object. An answer with no "data" list succeeds and
// leaves the queue and the pending count as they were.
bool ParseRewardBundles(const JsonTree::Node* root, int32_t queue) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    const JsonTree::Array* bundles = Node::GetArray(response, "data");
    if (!bundles) return true;
    // The count starts over with each answer that has a list and goes up by one per queued bundle,
    // so an answer with two bundles brings it to 2 whichever queue they go to.
    data->pendingRewardScreens = 0;
    for (const Node* element : Objects(bundles)) {
        auto bundle = std::make_unique<RewardBundle>();
        if (!ReadRewardBundle(element, bundle.get())) return false;
        data->PushRewardBundle(std::move(bundle), queue);
        ++data->pendingRewardScreens;
    }
    return true;
}

// The old entries are dropped before the new ones are read. A failure part of the way through
// returns false with the entries read so far still in the list.
bool ParseDailyRewards(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    DailyRewardData& reward = *data->GetDailyReward();
    reward.ClearEntries();
    Reader fields(response);
    for (const Node* element : Objects(fields.Array("dailyRewardList"))) {
        Reader day(element);
        auto entry = std::make_unique<DailyRewardEntry>();
        // These five fields are required, and the first one missing ends the whole parse. This is
        // stricter than ReadItems, which skips a bad element and goes on.
        if (!day.Int("id", entry->mId, true) || !day.Int("day", entry->mDay, true) ||
            !day.Int("catalogid", entry->mCatalogId, true) || !day.Int("amount", entry->mAmount, true) ||
            !day.Truth("rewarddouble", entry->mbRewardDouble, true))
            return false;
        // The results of the two text reads are ignored, so a missing text does not reject the
        // entry.
        day.Text("text", entry->mText);
        day.Text("doubletext", entry->mDoubleText);
        reward.AddEntry(std::move(entry));
    }
    // Read last, so an entry that fails above leaves the previous eligible day in place.
    return fields.Int("eligibleDailyReward", reward.eligibleDay, true);
}

// Adds the claimed contents to what the daily reward already holds instead of replacing it.
// DailyRewardData::ApplyReward is what empties it, so it has to run between two claims if their
// contents are to stay apart.
bool ParseRewardClaim(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    DailyRewardData& reward = *data->GetDailyReward();
    Reader fields(response);
    // Without a status nothing of the reward is taken. The value itself is only stored here, and
    // the lists are read whatever it says.
    if (!fields.Int("status", reward.claimStatus, true)) return false;
    ReadEquipmentItems(fields.Array("equipmentReward"), [&](EquipmentPtr item) { reward.AddEquipment(std::move(item)); });
    ReadItems<RouletteTicket>(fields.Array("rTicketReward"), ReadRouletteTicket, [&](auto t) { reward.AddTicket(std::move(t)); });
    ReadItems<PlayerRecord>(fields.Array("playerReward"), ReadPlayer, [&](auto p) { reward.AddPlayer(std::move(p)); });
    // The currency rewards are lists of numbers that are summed: 100 and 50 add 150 match credits.
    for (int32_t amount : Integers(fields.Array("matchCreditsReward"))) reward.AddMatchCredits(amount);
    for (int32_t amount : Integers(fields.Array("coinsReward"))) reward.AddCoins(amount);
    // One event is sent per list element, not one for the sum: 5 and 10 add 15 premium coins and
    // send two events.
    for (int32_t amount : Integers(fields.Array("premiumcoinsReward"))) {
        reward.AddPremiumCoins(amount);
        TrackAmount(kEventPremiumCoins, amount, "Reward");
    }
    ReadItems<TacticCard>(fields.Array("tacticsReward"), ReadCard, [&](auto c) { reward.AddTactic(std::move(c)); });
    return true;
}

}  // namespace ResponseParser
