// The answers of the training requests (21 to 26) and of the staff requests (75, 77, 78).

#include <memory>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/ResponseParser.h"
#include "game/StaffData.h"
#include "game/TrainingData.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// The keys every staff member has, in answer order, with the member class's own in between.
template <typename Member, typename Own>
bool ReadMember(const Node* node, Member* member, Own readOwn) {
    // Each value goes to the member as soon as it is read, and a key that fails does not stop the
    // ones after it. The verdict comes from the reader at the end, so a false result can leave a
    // partly filled member.
    if (!node || !member) return false;
    Reader reader(node);
    char id[45];
    if (reader.Text("id", id, true)) member->SetId(id);
    int32_t value = 0;
    if (reader.Int("quantity", value, true)) member->SetQuantity(value);
    if (reader.Int("activeTime", value, true)) member->SetActiveTime(value);
    // Optional: a new member without it keeps a countdown of 0, and if it is working, its next
    // tick of zero or more milliseconds makes it ready.
    if (reader.Int("collectTime", value)) member->SetCollectTime(value);
    readOwn(reader);
    // A number outside 0..3 is ignored by SetState, so a new member then stays idle.
    if (reader.Int("state", value, true)) member->SetState(value);
    char name[45];
    if (reader.Text("name", name, true)) member->SetName(name);
    if (reader.Int("instantcoins", value, true)) member->SetInstantCoins(value);
    if (reader.Int("instantpremium", value, true)) member->SetInstantPremium(value);
    char text[514];
    if (reader.Text("text", text)) member->SetText(text);
    return reader.Ok();
}

// A missing array fails, an empty one is a valid empty list. The first element that does not read
// ends the list: it is freed with its unique_ptr, while the members added before it stay.
template <typename Member, typename ReadFn, typename AddFn>
bool ReadList(const Node* root, const char* path, ReadFn read, AddFn add) {
    const JsonTree::Array* array = Node::GetArray(root, path);
    if (!array) return false;
    for (const Node* element : Objects(array)) {
        auto member = std::make_unique<Member>();
        if (!read(element, member.get())) return false;
        add(std::move(member));
    }
    return true;
}

}  // namespace

// Takes over the team rating if there is one, then the training part, which may be absent without
// making the answer fail.
bool ParseTrainingStatus(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    GameData* data = GameData::GetInstance();
    if (!response || !data) return false;
    Reader reader(response);
    int32_t rating = 0;
    if (reader.Int("teamRating", rating)) {
        data->GetMyTeam()->SetRating(rating);
        // The prompt gets the new rating only when a session exists; the rating itself is stored
        // either way.
        if (GameSession* session = GameSession::Peek()) session->ApplyRatingPrompt(rating);
    }
    const Node* object = reader.Child("training");
    if (!object) return true;
    TrainingData& training = *data->GetTraining();
    training.SetLoaded(true);
    Reader fields(object);
    int16_t status = 0;
    // From here each value is stored once read, and the first missing one ends the parse. The
    // values before it stay set and HandleStatus is not reached.
    if (!fields.Int("status", status, true)) return false;
    training.SetStatus(status);
    int32_t value = 0;
    if (!fields.Int("activeTrainingID", value, true)) return false;
    training.SetActiveTrainingId(value);
    if (!fields.Int("remainingTrainingTime", value, true)) return false;
    training.SetRemainingTime(value);
    int16_t points = 0;
    if (!fields.Int("trainingPoints", points, true)) return false;
    training.SetTrainingPoints(points);
    // Runs last, when the status, training id, remaining time and points of this answer are all in
    // place.
    training.HandleStatus();
    return true;
}

// Reads in a fixed order and stops at the first required key that fails, so a false result leaves
// the offer with the values read up to there.
bool ReadTrainingOffer(const JsonTree::Node* node, TrainingRecord* offer) {
    if (!node || !offer) return false;
    Reader reader(node);
    int16_t id = 0;
    if (!reader.Int("trainingid", id, true)) return false;
    offer->SetId(id);
    const char* name = JsonTree::Value::GetString(Node::GetValue(node, "name"));
    if (!Node::GetValue(node, "name")) return false;
    offer->SetName(name);
    int16_t booster = 0;
    if (!reader.Int("booster", booster, true)) return false;
    offer->SetBooster(booster);
    int64_t duration = 0;
    if (!reader.Int64("duration", duration, true)) return false;
    // Only the low 32 bits are kept: 4294967301 becomes 5.
    offer->SetDuration(uint32_t(uint64_t(duration)));
    bool instant = false;
    if (!reader.Truth("instant", instant, true)) return false;
    offer->SetInstant(instant);
    int32_t value = 0;
    if (!reader.Int("coins", value, true)) return false;
    offer->SetCoins(value);
    if (!reader.Int("premiumcoins", value, true)) return false;
    offer->SetPremiumCoins(value);
    // The instant prices are optional; without them the offer keeps its own values and still
    // counts as read.
    if (reader.Int("instantcoins", value)) offer->SetInstantCoins(value);
    if (reader.Int("instantpremium", value)) offer->SetInstantPremium(value);
    return true;
}

bool ParseTrainingList(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    GameData* data = GameData::GetInstance();
    if (!response || !data) return false;
    TrainingData& training = *data->GetTraining();
    Reader reader(response);
    int16_t value = 0;
    // Both pool values are stored before the list is looked at, so they can change even when the
    // answer then fails.
    if (!reader.Int("trainingpool", value, true)) return false;
    training.SetTrainingPool(value);
    if (!reader.Int("maxTrainingpool", value, true)) return false;
    training.SetMaxTrainingPool(value);
    const JsonTree::Array* list = reader.Array("trainingList", true);
    if (!list) return false;
    // The old offers are freed only once the new array is there; an answer without it leaves them
    // as they were.
    training.FreeList();
    for (const Node* element : Objects(list)) {
        auto offer = std::make_unique<TrainingRecord>();
        ReadTrainingOffer(element, offer.get());  // kept even when its read stopped early
        training.AddTraining(std::move(offer));
    }
    // Sorted once after the last offer was added, so the order does not depend on the answer's.
    training.SortByDuration();
    training.SetLoaded(true);
    return true;
}

// A coach has no keys of its own, so the callback for them is empty.
bool ReadCoach(const JsonTree::Node* node, CoachStaff* member) {
    return ReadMember(node, member, [](Reader&) {});
}

bool ReadTrainer(const JsonTree::Node* node, TrainerStaff* member) {
    // The callback runs inside ReadMember, after its null check, so the member is valid here. The
    // uses left and the maximum are separate: the first is the current count, the second is what a
    // restart refills.
    return ReadMember(node, member, [member](Reader& reader) {
        int32_t value = 0;
        if (reader.Int("noOfUses", value, true)) member->SetUsesLeft(value);
        if (reader.Int("noMaxOfUses", value, true)) member->SetMaxUses(value);
    });
}

bool ReadInvestor(const JsonTree::Node* node, InvestorStaff* member) {
    return ReadMember(node, member, [](Reader&) {});
}

bool ParseStaff(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    if (!data) return false;
    StaffData& staff = *data->GetStaff();
    // Cleared before anything is read, which also sets the active pointers to null; after a failed
    // read they stay null. The lists are joined with &&, so broken coaches leave the trainers and
    // investors unread and empty.
    staff.ClearLists();
    const bool read =
        ReadList<CoachStaff>(root, "ServerResponse/coach", ReadCoach, [&](auto m) { staff.AddCoach(std::move(m)); }) &&
        ReadList<TrainerStaff>(root, "ServerResponse/trainer", ReadTrainer,
                               [&](auto m) { staff.AddTrainer(std::move(m)); }) &&
        ReadList<InvestorStaff>(root, "ServerResponse/investors", ReadInvestor,
                                [&](auto m) { staff.AddInvestor(std::move(m)); });
    // A broken answer names no active member: its lists may stop before the real one.
    if (read) staff.FindActiveStaff();
    return read;
}

// Only stores the collect time and text; StaffData::ApplyCollect acts on them for the requested
// member. Without a text the one stored before remains, and without a time nothing is changed.
bool ParseStaffCollect(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* object = Node::GetChild(root, "ServerResponse/staff");
    if (!object || !data) return false;
    Reader reader(object);
    int32_t time = 0;
    if (!reader.Int("collectTime", time, true)) return false;
    data->GetStaff()->SetCollectTime(time);
    char text[515];
    if (reader.Text("text", text)) data->GetStaff()->SetCollectText(text);
    return true;
}

}  // namespace ResponseParser
