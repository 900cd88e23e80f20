/*
 * Checks the pending popups in a fixed order that serves as their priority: a branch returning
 * true ends the pass and leaves the later ones waiting. What is pending lives in flags and queues
 * of GameData and GameSession, which the branches update around the UI events. Some of the flags
 * set here are the ones Blocked tests, so an opened popup holds back further passes until its flag
 * is cleared.
 */
#include "game/PopupScheduler.h"

#include <cstdio>
#include <cstring>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"

namespace PopupScheduler {
namespace {

// Screens over which no popup may open.
constexpr const char* kBlockingScreens[] = {"transition", "EpicWin", "LoadingOverlay", "OpenPackDynamic", "Simulation"};

// Holds the digits for the length of a UI call: a temporary lives until the full expression ends,
// so its text must not be kept beyond that. The longest value, -2147483648, takes 12 bytes with
// its terminator.
struct Decimal {
    explicit Decimal(int32_t value) { snprintf(text, sizeof text, "%d", int(value)); }
    char text[16];
};

bool Blocked(const GameSession& session, const GameData& data) {
    if (data.freeItemsShown || data.popupOpen || data.newObjectivePopup || data.completedObjectivePending ||
        session.mbRatePromptShown)
        return true;
    for (const char* screen : kBlockingScreens) {
        if (strcmp(data.GetCurrentScreen(), screen) == 0) return true;
    }
    return false;
}

bool IsSingleItemKind(int32_t kind) {
    return kind == RewardBundle::kEquipment || kind == RewardBundle::kMatchCredits || kind == RewardBundle::kTactic ||
           kind == RewardBundle::kTickets;
}

// Steps 13: the rate prompt, the match-credit reminder and the coming-back rewards.
bool RunLast(GameSession& session, GameData& data) {
    if (session.mRatePromptReason >= 1) {
        session.mbRatePromptShown = true;
        GameUiCall("OpenPopupRateGame", Decimal(session.mRatePromptReason).text);
        session.mRatePromptReason = 0;
        return true;
    }
    // The reminder stays armed until PremiereLeagueMain is the current screen and fewer than one
    // match credit is left.
    if (data.remindMatchCredits && data.matchCredits < 1 && strcmp(data.GetCurrentScreen(), "PremiereLeagueMain") == 0) {
        GameUiCall("OpenPopupRemindMatchCredits");
        data.remindMatchCredits = false;
        return true;
    }
    // Tested before PopHookReward, so that a reward is taken off its queue only once no claimed
    // award is held.
    if (data.GetClaimedAward()) return false;
    std::unique_ptr<ComingBackHook> hook = data.PopHookReward();
    if (!hook) return false;
    data.SetClaimedAward(std::move(hook), false);
    GameUiCall("OpenPopupComingBackHook");
    return true;
}

}  // namespace

bool Run(GameSession* session) {
    GameData* data = GameData::GetInstance();
    if (!session || !data || Blocked(*session, *data)) return false;
    if (session->mPopupDelay >= 1) {
        // A delay of 500 with a 16.7 ms frame gives 483.3, cut to 483; a remainder of 10 gives -6
        // and ends the pause. This frame still raises nothing. Blocked is tested earlier, so the
        // pause stands still while a popup or blocking screen is up.
        session->mPopupDelay = int32_t(float(session->mPopupDelay) - session->mFrameSeconds * 1000.0f);
        return false;
    }
    if (data->showDailyBonus) {
        GameUiCall("ShowDailyBonus");
        data->showDailyBonus = false;
        return true;
    }
    if (data->HasServerMessages()) {
        const ServerMessage* message = data->GetFirstServerMessage();
        // The text is read from the queued message, so the removal has to follow the event.
        GameUiCall("OpenPopupCustomServerMessage", message->GetMessage(), message->IsUpdate() ? "1" : "0");
        data->RemoveFirstServerMessage();
        return true;
    }
    MarqueeLeague* marquee = data->GetMarqueeLeague();
    if (data->marqueeFinishedPopup && marquee) {
        if (marquee->GetFinishCoins() != 0 && marquee->GetFinishMatchCredits() != 0)
            GameUiCall("OpenPopupMQleagueFinished", Decimal(marquee->GetFinishCoins()).text,
                       Decimal(marquee->GetFinishMatchCredits()).text);
        marquee->SetFinishCoins(0);
        marquee->SetFinishMatchCredits(0);
    }
    // A bought bundle stays queued until a native takes it.
    if (const RewardBundle* bundle = data->GetFirstRewardBundle(0)) {
        // A lone ticket item is reported by its kind; two items, or one of a kind outside the
        // list, count as a pack.
        if (bundle->GetItemCount() == 1 && IsSingleItemKind(bundle->GetLastKind()))
            GameUiCall("SingleItemBought", Decimal(bundle->GetLastKind()).text);
        else
            GameUiCall("PromoPackBought");
        return true;
    }
    const char* completedId = data->GetFirstCompletedObjectiveId();
    if (completedId && *completedId && !data->buyInProgress && !data->marqueeFinishedPopup) {
        // Blocked tests this flag, which keeps the same objective from being announced on the next
        // pass.
        data->completedObjectivePending = true;
        GameUiCall("OpenPopupObjectivesComplete", completedId);
        return true;
    }
    if (data->levelUpPending) {
        data->levelUpPending = false;
        GameUiCall("OpenPopupLevelUp", Decimal(data->level).text);
        data->hudRefreshRequested = true;
        return true;
    }
    // The popups of a finished or expired training. A training to be claimed was claimed by the
    // answer that reported it; claiming again every frame would flood the server.
    TrainingData* training = data->GetTraining();
    if (training->GetStatus() != TrainingData::kToClaim) training->HandleStatus();
    if (!data->newObjectivePopup && data->HasNewObjectiveOnHome() && !data->buyInProgress) {
        const int32_t index = data->PopNewObjectiveIndex();
        // A negative index raises nothing, and the checks below get their turn.
        if (index >= 0) {
            data->newObjectivePopup = true;
            GameUiCall("OpenPopupNewObjective", Decimal(index).text);
            return true;
        }
    }
    if (!data->newObjectivePopup && data->newObjectivesToAnnounce && strcmp(data->GetCurrentScreen(), "HomeScreen") != 0 &&
        !data->objectiveRewardPending && !data->completedObjectivePending && !data->freeItemsReceived &&
        !data->freeItemsShown) {
        GameUiCall("OpenPopupNewObjective");
        data->newObjectivesToAnnounce = false;
        return true;
    }
    if (!data->objectiveRewardPending && !data->completedObjectivePending && !data->claimResetShown &&
        data->pendingRewardScreens >= 1 && !data->spinInProgress && data->freeItemsPending) {
        data->freeItemsShown = true;
        // An award of 25 is sent as "25", or as "0" when the title override is set.
        const Decimal amount(data->rewardTitleOverride ? 0 : data->awardAmount);
        GameUiCall(data->comingBackPending ? "HookReceivedReady" : "FreeItemsReady", amount.text);
        return true;
    }
    return RunLast(*session, *data);
}

}  // namespace PopupScheduler
