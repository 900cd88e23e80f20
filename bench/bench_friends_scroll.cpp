// Scrolling the friends screen's list of 500 friends (three groups) through its table, one frame
// at a time: the cells leaving are reused, the ones arriving are filled (names, last-login lines,
// avatars' defaults) and laid out with their text measured; nothing is drawn. The printed budget
// line is a frame's work over the 33 ms frame of 30 frames a second (goal: below 0.1).

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/BenchRatios.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "tests/social/support/FakeSocialCore.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

// The least a root can be for the friends screen: fixed sizes for a 320 x 480 screen, and empty
// bodies for navigation, subviews and badges, so none of those add work to the frames.
struct NoRoot final : IKappaScreenRoot {
    int32_t getKAPPAUIMode() override { return 0; }
    UI::Rect getMainRect() override { return UI::Rect::Make(0, 0, 320, 480); }
    double getNavBarHeight() override { return 44; }
    double getCatBarHeight() override { return 49; }
    double resizeBGImage(double y) override { return y; }
    void addSubview(const std::shared_ptr<UI::View>&) override {}
    void updateNewsBadgeCounter() override {}
    void goToFriendProfile(std::shared_ptr<SocialUser>) override {}
};

// Makes count users numbered from `from`. The callers pass adjoining ranges (0 to 249, 250 to 449,
// 450 to 499), so the ids stay unique over the three groups.
Fdn::Array Friends(int from, int count, int32_t appUser) {
    Fdn::Array users;
    for (int i = from; i < from + count; ++i) {
        auto user = std::make_shared<SocialUser>();
        user->keystoneId = "k" + std::to_string(i);
        user->qzmobileUserId = std::to_string(100000 + i);
        // Numbers divisible by 7 get the long name, so the text measured varies in width between
        // rows.
        user->displayname = "Friend number " + std::to_string(i) + (i % 7 ? "" : " with a rather long name");
        user->is_app_user = appUser;
        // User i last logged in i hours before 1.7e9, the time at which Scroll sets its virtual
        // clock, so the ages do not depend on the day of the run.
        user->lastLogin = Fdn::Date{1.7e9 - 3600.0 * i};
        users.emplace_back(user);
    }
    return users;
}

void Scroll(benchmark::State& state) {
    // The process id keeps two runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zorbmq-bench-friends-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block destroys these objects, in reverse order of declaration, before the
        // folder they were given is removed.
        QZ::Platform::RunLoop loop;
        loop.UseVirtualClock(1.7e9);
        Fdn::FoundationContext foundation(loop, {QZ_SOCIAL_BUNDLE_DIR, dir.string(), dir.string()});
        SocialContext social(foundation);
        UI::Application application(foundation);
        social.SetApplication(&application);
        QZ::Platform::Services::PlatformServices services(foundation);
        QZTest::FakeSocialCore core;
        core.mpTexts = social.sharedStringManager();
        core.mbNimbusUserSignedIn = true;
        KAPPA_DataManager broker(core, foundation, services);
        NoRoot root;
        auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
        KAPPA_FriendsViewController friends(social, application, core, broker, nullptr, &root);
        if (!friends.GetView()) return state.SkipWithError("the screen's nib did not load");
        // The height is what the two bars of NoRoot leave free: 480 - 44 - 49 = 387, starting
        // below the 44-point navigation bar.
        friends.GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        window->AddSubview(friends.GetView());
        friends.ViewWillAppear(false);
        friends.leftTabPressed();
        Fdn::Dictionary groups;
        groups.Set("resultHas", Fdn::Value(Friends(0, 250, 2)));
        groups.Set("resultDontHave", Fdn::Value(Friends(250, 200, 1)));
        Fdn::Dictionary info;
        info.Set("fetchMyFriends", Fdn::Value(std::move(groups)));
        info.Set("fetchSentInvites", Fdn::Value(Friends(450, 50, 0)));
        // Hands the three groups to the screen as a notification with the broker as its sender, so
        // no request is needed to fill the list.
        foundation.Notifications().Post(KAPPA_DataManager::getNotificationTypeAsString(6), &broker,
                                        Fdn::Value(std::move(info)));
        UI::TableView& table = *friends.mMainTableView;
        // A fling's speed: 30 points a frame, down and back up.
        double y = 0, step = 30;
        // The largest offset that still fills the table's bounds with content; the scroll turns
        // round here and at 0.
        const double end = table.ContentSize().height - table.Bounds().size.height;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            y += step;
            // A step past either end is undone and taken the other way. With y at end - 20, the
            // step gives end + 10; the turn then subtracts 60, leaving end - 50, one step back
            // from where it was.
            if (y > end || y < 0) {
                step = -step;
                y += 2 * step;
            }
            table.SetContentOffset({0, y});
            // The manual time covers the step and SetContentOffset, where cells are reused and
            // filled.
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["visible_cells"] = double(table.VisibleCellCount());
        // Guards against a list that did not fill, which would make the frames look cheap: 500
        // rows over 25000 points is an average of 50 points a row.
        if (end < 25000) state.SkipWithError("the list is shorter than 500 rows");
    }
    std::filesystem::remove_all(dir);
}

// Does no work and reports 1/30 s, about 33.3 ms, as its time, giving the ratio a fixed value to
// compare with.
void FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

// UseManualTime makes the library report the times set in the loop. The part of the name after the
// prefix matches that of the budget entry below.
BENCHMARK(Scroll)->Name("Frame/Friends500")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
BENCHMARK(FrameBudget)->Name("FrameBudget/Friends500")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) {
    // With budgetFraction set, the result is printed as the frame's share of the budget: a frame
    // of 3.33 ms would be 0.1.
    QZBench::RatioPairing pairing{"Frame/", "FrameBudget/", "frame-budget"};
    pairing.budgetFraction = true;
    return QZBench::RunWithRatios(argc, argv, {pairing});
}
