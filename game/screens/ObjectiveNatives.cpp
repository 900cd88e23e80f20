/*
 * Moves objectives from the game data to the movie and reports back what the player has viewed.
 * The start and ready natives settle when the list may be shown; the getters then build positional
 * arrays from the records in GameData. Viewing an objective or showing a completed one also
 * changes those records and sends requests, so these two are more than reads. Without game data
 * the natives change nothing and return undefined, or false for the yes-or-no question.
 */
#include "game/screens/ObjectiveNatives.h"

#include <string>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/ObjectiveRecord.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "net/game/HttpMgr.h"

namespace ScreenNatives {
namespace {

// Serves both to find the loaded answer's path and to ask whether the request is still pending, so
// the two checks must keep the same number.
constexpr int32_t kObjectivesRequest = 51;
constexpr int kEventObjectiveViewed = 1449;
// Both values go out under this one key, so only their order tells them apart.
constexpr int kKeyCount = 14;

// The 12 elements every objective shows.
void AddObjective(ScriptArray& array, const ObjectiveRecord& objective, bool isNew) {
    // The movie reads by position: four texts at 0 to 3, the type at 4, progress at 5 and 6, the
    // new mark at 7, and the rewards from 8.
    array.Str(objective.GetId()).Str(objective.GetText()).Str(objective.GetHint()).Str(objective.GetTitle());
    array.Str(objective.GetType()).Int(objective.progression).Int(objective.maxProgression).Bool(isNew);
    for (int32_t reward : objective.rewards) array.Int(reward);
}

ZinValue* Shape(const ObjectiveRecord& objective, bool isNew) {
    ScriptArray array;
    AddObjective(array, objective, isNew);
    return array.Make();
}

// Event 1449: the active objectives the user has seen and the completed ones.
void TrackViewed(const GameData& data) {
    // The size is made signed before subtracting; 3 objectives with 5 unseen would otherwise wrap
    // to a huge number instead of -2.
    const std::string seen = std::to_string(int64_t(data.GetObjectives().size()) - data.unseenObjectiveCount);
    const std::string completed = std::to_string(data.GetCompletedObjectives().size());
    ScreensContext::Current().Glue().AppTrackEvent(kEventObjectiveViewed, kKeyCount, seen.c_str(), kKeyCount,
                                                   completed.c_str());
}

}  // namespace

ZinValue* OnStartObjectives(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    if (LoadedRequestRegistry::GetInstance()->Contains(GameRequests::PathOf(kObjectivesRequest).c_str())) {
        data->waitingForScreen = false;
        GameUiCall("ObjectiveListReady");
    } else {
        GameRequests::SendObjectives(false);
        data->waitingForScreen = true;
        // Until this is set again, IsNewObjectives answers false, whatever the old count says.
        data->newObjectivesKnown = false;
    }
    return Undefined();
}

ZinValue* OnObjectivesReady(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    data->waitingForScreen = false;
    const HttpMgr* http = HttpMgr::Instance();
    // A pending request holds the call back; without an HTTP manager the screen is told at once.
    if (!http || !http->IsPending(kObjectivesRequest, 1)) GameUiCall("ObjectiveListReady");
    return Undefined();
}

ZinValue* GetObjectivesList(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // Counted afresh on each listing, so repeated calls do not add up. GetObjective lowers it as
    // new ones are viewed.
    data->newObjectiveCount = 0;
    ScriptArray list;
    for (const auto& objective : data->GetObjectives()) {
        if (objective->isNew) ++data->newObjectiveCount;
        ScriptArray array;
        AddObjective(array, *objective, objective->isNew);
        // These follow the shared elements, at positions 12 to 14.
        array.Str(objective->GetPicture()).Bool(objective->pictureVersion != 0).Bool(objective->completed);
        list.Add(array.Make());
    }
    return list.Make();
}

ZinValue* GetObjectivesCount(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    return data ? Integer(data->CountNewObjectives()) : Undefined();
}

ZinValue* GetNewObjectivesCount(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    return data ? Integer(data->unseenObjectiveCount) : Undefined();
}

ZinValue* IsNewObjectives(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    return Boolean(data && data->newObjectivesKnown && data->unseenObjectiveCount > 0);
}

ZinValue* GetObjective(ZinValue*, int32_t count) {
    int32_t index = 0;
    GameData* data = GameData::GetInstance();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (!data || !NativeArgs(count).Int(0, &index) || index < 0 || size_t(index) >= data->GetObjectives().size())
        return Undefined();
    ObjectiveRecord& objective = *data->GetObjectives()[size_t(index)];
    TrackViewed(*data);
    // Kept because the mark is cleared before the array is built, and the movie must still see the
    // objective as new this once.
    const bool wasNew = objective.isNew;
    if (wasNew) {
        --data->newObjectiveCount;
        objective.isNew = false;
        GameRequests::SendObjectiveSeen(objective.GetId());
    }
    return Shape(objective, wasNew);
}

ZinValue* GetCompletedObjective(ZinValue*, int32_t count) {
    std::string id;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &id)) return Undefined();
    // Remembers which lookup found the record, so that the removal below is told the same.
    bool completed = true;
    const ObjectiveRecord* objective = data->FindObjective(id.c_str(), true);
    if (!objective) {
        completed = false;
        objective = data->FindObjective(id.c_str(), false);
    }
    if (!objective) return Undefined();
    ScreensContext::Current().Glue().AppPostNewsObjectiveComplete(objective->GetTitle());
    // The array is built and the id sent before RemoveObjective; the record is not touched after
    // that.
    ZinValue* result = Shape(*objective, objective->isNew);
    TrackViewed(*data);
    GameRequests::SendObjectiveSeen(objective->GetId());
    data->RemoveObjective(id.c_str(), completed);
    data->completedObjectivePending = false;
    data->objectiveRewardPending = false;
    return result;
}

ZinValue* OnCloseNewObjective(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->newObjectivePopup = false;
    return Undefined();
}

}  // namespace ScreenNatives
