// The popup scheduler: what blocks it, the pause after each popup counted in unblocked frames of
// the session, and the order of the popups it owes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/PopupScheduler.h"
#include "tests/game/support/SessionFixture.h"

namespace {

class PopupSchedulerTest : public QZTest::SessionFixture {
protected:
    // The script calls since the last look.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(mUi.mCalls);
        return calls;
    }
    void AddMessage(const char* text, bool update) {
        auto message = std::make_unique<ServerMessage>();
        message->SetMessage(text);
        message->SetUpdate(update);
        Data().AddServerMessage(std::move(message));
    }
    bool Run() { return PopupScheduler::Run(mpSession); }
    using CallList = std::vector<std::string>;
};

TEST_F(PopupSchedulerTest, ASecondMessageWaitsFiveHundredUnblockedMilliseconds) {
    AddMessage("first", true);
    AddMessage("second", false);
    Data().SetCurrentScreen("HomeScreen");
    mpSession->Update(10);
    EXPECT_EQ(Calls(), CallList{"OpenPopupCustomServerMessage(first,1)"});
    EXPECT_EQ(mpSession->mPopupDelay, 500);
    mpSession->Update(100);
    // Frames on a blocking screen or under an open popup do not count.
    Data().SetCurrentScreen("Simulation");
    mpSession->Update(1000);
    Data().SetCurrentScreen("HomeScreen");
    Data().popupOpen = true;
    mpSession->Update(1000);
    Data().popupOpen = false;
    EXPECT_EQ(mpSession->mPopupDelay, 400);
    for (int i = 0; i < 4; ++i) mpSession->Update(100);
    EXPECT_TRUE(Calls().empty());
    mpSession->Update(100);
    EXPECT_EQ(Calls(), CallList{"OpenPopupCustomServerMessage(second,0)"});
    EXPECT_EQ(Data().GetServerMessageCount(), 0u);
}

TEST_F(PopupSchedulerTest, BlockingFlagsAndScreens) {
    AddMessage("waiting", false);
    for (const char* screen : {"transition", "EpicWin", "LoadingOverlay", "OpenPackDynamic", "Simulation"}) {
        Data().SetCurrentScreen(screen);
        EXPECT_FALSE(Run()) << screen;
    }
    Data().SetCurrentScreen("HomeScreen");
    bool* flags[] = {&Data().freeItemsShown, &Data().popupOpen, &Data().newObjectivePopup, &Data().completedObjectivePending,
                     &mpSession->mbRatePromptShown};
    for (bool* flag : flags) {
        *flag = true;
        EXPECT_FALSE(Run());
        *flag = false;
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupCustomServerMessage(waiting,0)"});
}

TEST_F(PopupSchedulerTest, RatePromptOnceThenNothingUntilAnswered) {
    mpSession->mRatePromptReason = 2;
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupRateGame(2)"});
    EXPECT_EQ(mpSession->mRatePromptReason, 0);
    AddMessage("later", false);
    Data().showDailyBonus = true;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Calls().empty());
    // The answer to the prompt clears the shown flag.
    mpSession->mbRatePromptShown = false;
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"ShowDailyBonus()"});
}

TEST_F(PopupSchedulerTest, PopupsInTheirOrder) {
    // The Marquee season end raises its popup and the run goes on; with no coins it only clears.
    Data().SetMarqueeLeague(std::make_unique<MarqueeLeague>());
    MarqueeLeague* marquee = Data().GetMarqueeLeague();
    Data().marqueeFinishedPopup = true;
    marquee->SetFinishCoins(0);
    marquee->SetFinishMatchCredits(5);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(marquee->GetFinishMatchCredits(), 0);
    marquee->SetFinishCoins(300);
    marquee->SetFinishMatchCredits(4);
    Data().level = 7;
    Data().levelUpPending = true;
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), (CallList{"OpenPopupMQleagueFinished(300,4)", "OpenPopupLevelUp(7)"}));
    EXPECT_TRUE(Data().hudRefreshRequested);
    Data().marqueeFinishedPopup = false;

    // A bought single item names its kind; anything else is a pack. The bundle stays queued.
    auto single = std::make_unique<RewardBundle>();
    single->AddMatchCredits(10);
    Data().PushRewardBundle(std::move(single), 0);
    EXPECT_TRUE(Run());
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), (CallList{"SingleItemBought(4)", "SingleItemBought(4)"}));
    Data().PopRewardBundle(0);
    auto pack = std::make_unique<RewardBundle>();
    pack->AddMatchCredits(10);
    pack->AddGoldCoins(10);
    Data().PushRewardBundle(std::move(pack), 0);
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"PromoPackBought()"});
    Data().PopRewardBundle(0);

    // A completed objective, then the new one on the home screen by its index.
    auto objective = [](const char* id) {
        auto record = std::make_unique<ObjectiveRecord>();
        record->SetId(id);
        return record;
    };
    Data().AddObjective(objective("12"));
    Data().AddObjective(objective("40"));
    Data().MoveCompletedObjectives("12");
    Data().AddNewObjectiveIds("40");
    Data().SetCurrentScreen("HomeScreen");
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupObjectivesComplete(12)"});
    EXPECT_FALSE(Run());
    Data().completedObjectivePending = false;
    Data().ClearCompletedObjectives();
    Data().AddNewObjectiveIds("40");
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupNewObjective(0)"});
    Data().newObjectivePopup = false;
    // Announced away from the home screen, without an index.
    Data().newObjectivesToAnnounce = true;
    Data().SetCurrentScreen("Shop");
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupNewObjective()"});

    // The award in flight once a bundle came: its amount, hidden during a spin's reveal.
    Data().pendingRewardScreens = 1;
    Data().freeItemsPending = true;
    Data().awardAmount = 3;
    EXPECT_TRUE(Run());
    Data().freeItemsShown = false;
    Data().rewardTitleOverride = true;
    Data().comingBackPending = true;
    EXPECT_TRUE(Run());
    EXPECT_EQ(Calls(), (CallList{"FreeItemsReady(3)", "HookReceivedReady(0)"}));
    Data().freeItemsShown = false;
    Data().freeItemsPending = false;
}

TEST_F(PopupSchedulerTest, ReminderAndComingBackRewards) {
    Data().SetCurrentScreen("PremiereLeagueMain");
    EXPECT_TRUE(Run());
    EXPECT_FALSE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupRemindMatchCredits()"});

    auto hook = std::make_unique<ComingBackHook>();
    hook->SetFirstValue(9);
    Data().PushHookReward(std::move(hook));
    Data().PushHookReward(std::make_unique<ComingBackHook>());
    EXPECT_TRUE(Run());
    ASSERT_NE(Data().GetClaimedAward(), nullptr);
    EXPECT_EQ(Data().GetClaimedAward()->GetFirstValue(), 9);
    // While an award is being claimed the next one waits.
    EXPECT_FALSE(Run());
    EXPECT_EQ(Calls(), CallList{"OpenPopupComingBackHook()"});
    EXPECT_EQ(Data().GetHookRewardCount(), 1u);
}

}  // namespace
