#include "game/AnswerHeaders.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"
#include "net/game/HttpRequest.h"

namespace AnswerHeaders {
namespace {

constexpr size_t kElementLimit = 44;
constexpr size_t kFreeItemLimit = 259;
constexpr int kEventLevelCoins = 40028;
constexpr int kEventLevelPremiumCoins = 40029;
constexpr int kKeyAmount = 14;
constexpr int kKeyLevel = 21;
constexpr int32_t kTrainingPoolMax = 100;

using Parts = std::vector<std::string>;

int32_t Number(const std::string& text) { return GameText::ToInt32(text.c_str()); }

// The colon-separated parts of each element of `value`; elements without a colon or longer than
// `limit` are left out.
std::vector<Parts> Elements(const char* value, size_t limit) {
    std::vector<Parts> elements;
    for (const std::string& element : GameText::Split(value, ',', limit)) {
        if (element.find(':') == std::string::npos) continue;
        elements.push_back(GameText::Split(element.c_str(), ':', limit));
    }
    return elements;
}

// Each objective this header moved pays its rewards once.
void ApplyCompleted(GameData& data, const char* value) {
    for (ObjectiveRecord* objective : data.MoveCompletedObjectives(value)) {
        if (objective->rewardsPaid) continue;
        objective->rewardsPaid = true;
        data.AddCoins(objective->rewards[ObjectiveRecord::kCoins], kObjectiveReason);
        data.AddPremiumCoins(objective->rewards[ObjectiveRecord::kPremiumCoins], kObjectiveReason);
        data.matchCredits = GameText::AddSaturated(data.matchCredits, objective->rewards[ObjectiveRecord::kMatchCredits]);
        data.AddExperience(objective->rewards[ObjectiveRecord::kExperience], kObjectiveReason);
    }
    data.objectiveRewardPending = true;
    data.hudRefreshRequested = true;
}

void ApplyProgressions(GameData& data, const char* value) {
    // Each part is at most 44 bytes, so an element is at most two parts and their colon.
    for (const Parts& parts : Elements(value, 2 * kElementLimit + 1)) {
        if (parts.size() < 2 || parts[0].size() > kElementLimit || parts[1].size() > kElementLimit) continue;
        if (ObjectiveRecord* objective = data.FindObjective(parts[0].c_str(), false))
            objective->progression = Number(parts[1]);
    }
}

void ApplyNewLevel(GameData& data, const char* value) {
    // The values are known by their places: an over-long element would move the later ones
    // into the wrong fields, so such a header is left unread.
    const std::vector<std::string> elements = GameText::Split(value, ',', SIZE_MAX);
    for (size_t i = 0; i < elements.size() && i < 6; ++i) {
        if (elements[i].size() > kElementLimit) return;
    }
    GameRequests::SendRefreshUserStats();
    data.levelUpPending = true;
    data.freeItemsReceived = false;
    // Elements 3 to 6 are the level-up values 1, 3, 2 and 4; a seventh and later are ignored.
    static constexpr int kValueOf[] = {-1, -1, 0, 2, 1, 3};
    for (size_t i = 0; i < elements.size() && i < 6; ++i) {
        const int32_t number = Number(elements[i]);
        if (i == 0) data.maxExperience = number;
        else if (i == 1) data.previousExperience = number;
        else data.levelUpRewards[kValueOf[i]] = number;
    }
    // The training points never lift the pool above its maximum.
    const int32_t pool = data.GetTraining() ? data.GetTraining()->GetTrainingPool() : 0;
    const int32_t room = kTrainingPoolMax - pool;
    if (data.levelUpRewards[3] > room) data.levelUpRewards[3] = room;

    const int32_t nextLevel = GameText::AddSaturated(data.level, 1);
    char levelText[16];
    char amount[16];
    snprintf(levelText, sizeof levelText, "%d", int(nextLevel));
    IAppGlue& glue = GetAppGlue();
    snprintf(amount, sizeof amount, "%d", int(data.levelUpRewards[0]));
    glue.AppTrackEvent(kEventLevelCoins, kKeyAmount, amount, kKeyLevel, levelText);
    snprintf(amount, sizeof amount, "%d", int(data.levelUpRewards[1]));
    glue.AppTrackEvent(kEventLevelPremiumCoins, kKeyAmount, amount, kKeyLevel, levelText);
    glue.AppTrackLevelReached(nextLevel);
    if (nextLevel % 5 == 0) glue.AppPostNewsLevel(levelText);
}

void ApplyFreeItems(GameData& data, const char* value) {
    for (const Parts& parts : Elements(value, kFreeItemLimit)) {
        auto award = std::make_unique<FreeItemAward>();
        award->SetKind(Number(parts[0]));
        award->SetItemId(parts[1].c_str());
        if (parts.size() >= 3) award->SetCount(Number(parts[2]));
        // Only six or seven parts carry a hook: a longer element is no hook of the known form.
        if (parts.size() == 6 || parts.size() == 7) {
            auto hook = std::make_unique<ComingBackHook>();
            hook->SetFirstValue(Number(parts[3]));
            hook->SetSecondValue(Number(parts[4]));
            hook->SetThirdValue(Number(parts[5]));
            if (parts.size() == 7) hook->SetText(parts[6].c_str());
            award->SetHook(std::move(hook));
        }
        data.AddFreeItemAward(std::move(award));
    }
}

// One record per header: each element fills it in turn, so the last one's numbers remain.
void ApplyHookRewards(GameData& data, const char* value) {
    const std::vector<Parts> elements = Elements(value, kElementLimit);
    if (elements.empty()) return;
    auto hook = std::make_unique<ComingBackHook>();
    for (const Parts& parts : elements) {
        hook->SetFirstValue(Number(parts[0]));
        hook->SetSecondValue(Number(parts[1]));
        if (parts.size() >= 3) hook->SetThirdValue(Number(parts[2]));
    }
    data.PushHookReward(std::move(hook));
}

}  // namespace

bool Apply(GameSession* session, const HttpRequest* request) {
    if (!request) return false;
    const bool moved = GameRequests::TakeServerBase(request->GetResponseHeader("Gs_url"));
    GameData* data = GameData::GetInstance();
    if (!data) return moved;
    if (const char* value = request->GetResponseHeader("Obj_completed")) ApplyCompleted(*data, value);
    if (const char* value = request->GetResponseHeader("Obj_new")) {
        GameRequests::SendObjectives(false);
        data->AddNewObjectiveIds(value);
    }
    if (request->GetResponseHeader("Obj_new_all")) {
        data->newObjectivesKnown = true;
        data->newObjectivesToAnnounce = true;
    }
    if (const char* value = request->GetResponseHeader("Obj_update")) ApplyProgressions(*data, value);
    if (const char* value = request->GetResponseHeader("New_level")) ApplyNewLevel(*data, value);
    if (request->GetResponseHeader("Hud_update") && session) session->mbHudRefreshRequested = true;
    if (const char* value = request->GetResponseHeader("Free_items")) ApplyFreeItems(*data, value);
    if (const char* value = request->GetResponseHeader("Hook_rewards")) ApplyHookRewards(*data, value);
    return moved;
}

}  // namespace AnswerHeaders
