// The objectives answer and the count of new objectives.

#include <memory>

#include "game/GameData.h"
#include "game/ObjectiveRecord.h"
#include "game/ResponseParser.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;
using JsonTree::Value;

// A required string key into a text of the record; false without it.
template <typename Setter>
bool RequiredText(const Node* node, const char* key, Setter set) {
    // Only the key's absence fails; whatever GetString gives is handed on, and the record's
    // setters store null as empty text.
    const Value* value = Node::GetValue(node, key);
    if (!value) return false;
    set(Value::GetString(value));
    return true;
}

}  // namespace

// Fills a record from one JSON object and answers false as soon as a required key fails. Fields
// read before that point are already written, so the caller has to discard the record on false.
bool ReadObjective(const JsonTree::Node* node, ObjectiveRecord* objective) {
    if (!node || !objective) return false;
    if (!RequiredText(node, "id", [&](const char* t) { objective->SetId(t); }) ||
        !RequiredText(node, "type", [&](const char* t) { objective->SetType(t); }) ||
        !RequiredText(node, "title", [&](const char* t) { objective->SetTitle(t); }) ||
        !RequiredText(node, "text", [&](const char* t) { objective->SetText(t); }) ||
        !RequiredText(node, "hint", [&](const char* t) { objective->SetHint(t); }))
        return false;
    Reader fields(node);
    if (!fields.Int("progression", objective->progression, true) ||
        !fields.Int("maxProgression", objective->maxProgression, true) ||
        !fields.Truth("isnew", objective->isNew, true))
        return false;
    // From here on the results are ignored, so an objective without these keys is still accepted.
    fields.Truth("completed", objective->completed);
    if (fields.Has("picture")) objective->SetPicture(Value::GetString(Node::GetValue(node, "picture")));
    fields.Int("pictureversion", objective->pictureVersion);
    if (const JsonTree::Array* rewards = fields.Array("rewards")) {
        // Entries are read by position in the order of ObjectiveRecord::Reward: entry 0 is
        // experience, entry 3 premium coins. Entries past the fourth are ignored.
        for (uint32_t i = 0; i < ObjectiveRecord::kRewardCount; ++i)
            objective->rewards[i] = JsonTree::Array::GetInt(rewards, i);
    }
    return true;
}

bool ParseObjectives(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    // List and count are emptied together, so a repeated answer replaces the earlier one instead
    // of adding to it.
    data->ClearActiveObjectives();
    data->unseenObjectiveCount = 0;
    const JsonTree::Array* list = Node::GetArray(response, "objectives");
    for (const Node* element : Objects(list)) {
        auto objective = std::make_unique<ObjectiveRecord>();
        // One bad element ends the read; the objectives before it stay added and counted.
        if (!ReadObjective(element, objective.get())) return false;
        // Must come before the move below, which leaves `objective` null.
        if (objective->isNew) ++data->unseenObjectiveCount;
        data->AddObjective(std::move(objective));
    }
    return true;
}

// Sets the same count as ParseObjectives but leaves the list of objectives alone. The result of
// the read is ignored, so an answer without the key still succeeds.
bool ParseNewObjectiveCount(const JsonTree::Node* root) {
    GameData* data = GameData::GetInstance();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!data || !response) return false;
    data->unseenObjectiveCount = 0;
    Reader(response).Int("newObjectiveCount", data->unseenObjectiveCount);
    return true;
}

}  // namespace ResponseParser
