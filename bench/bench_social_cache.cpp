// Save then load of a full social cache ("kappaCache": 200 news items, 1,000 users with avatars and
// profiles), against the 33 ms budget of a frame at 30 frames a second. The printed ratio is the
// budget over the round trip's time: the round trip takes 1/ratio of a frame (goal: below 0.5, a
// ratio above 2).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchRatios.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;

// Builds every record from the loop index, so each run saves the same contents: user 0 has id
// "100000" and keystoneId "k100000", and that keystoneId keys its avatar and profile entries.
// Users go in twice: piece by piece into the avatar, profile and id maps, then as one array for
// the basic user infos. SaveLoad calls this once, ahead of its timed loop.
void FillCache(QZMTX_KAPPAData& data) {
    Fdn::Array users;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = std::to_string(100000 + i);
        auto user = std::make_shared<SocialUser>();
        user->keystoneId = "k" + id;
        user->qzmobileUserId = id;
        user->displayname = "Player " + id;
        user->username = "player" + id;
        user->email = "player" + id + "@example.com";
        auto profile = std::make_shared<IdentityUserProfile>();
        profile->keystoneId = user->keystoneId;
        profile->first_name = "First" + id;
        profile->last_name = "Last" + id;
        user->setProfile(profile);
        auto avatar = std::make_shared<IdentityAvatar>();
        avatar->avatarId = i;
        avatar->imageUrl = "https://cdn.example.com/avatars/" + id + ".png";
        user->avatar = avatar;
        users.emplace_back(user);
        data.updateAvatarCache(avatar);
        // The number passed here is the avatarId set above, so both must come from the same i.
        data.updateUserAvatarMapWithKeystoneId(user->keystoneId, i);
        data.updateUserProfileCache(user->keystoneId, profile);
        data.updateLatticeIdTempestIdMap(id, "t" + id);
    }
    data.updateBasicUserInfoWithSocialUsers(users);
    NewsFeed news;
    for (int i = 0; i < 200; ++i) {
        auto story = std::make_shared<NewsFeed_Content>();
        story->m_newsFeedId = std::to_string(900000 + i);
        // Owners 100000 to 100199 are the ids of the first 200 users above, so each story has a
        // cached owner.
        story->m_owner = std::to_string(100000 + i);
        story->m_message = "Player " + std::to_string(i) + " won the friends league with a late goal";
        story->m_createdDate = Fdn::Date{1767000000.0 + i};
        news.m_newsFeed.push_back(story);
    }
    data.updateNewsFeeds(news);
}

void SaveLoad(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zorbmq-bench-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // These objects live in an inner block so that they are destroyed before remove_all
        // deletes the folder they were given.
        QZ::Platform::RunLoop loop;
        Fdn::FoundationContext foundation(loop, {dir.string(), dir.string(), dir.string()});
        SocialContext context(foundation);
        QZMTX_KAPPAData& data = context.CreateKappaData();
        FillCache(data);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            data.save();
            const auto saved = std::chrono::steady_clock::now();
            // The load goes into a new object, so the size check below does not count what
            // FillCache put into data. Its construction is part of the timed round trip.
            QZMTX_KAPPAData loaded(context);
            const bool ok = loaded.load();
            // Assigned anew in each iteration, so the counter ends up with the last save, not an
            // average.
            state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saved - start).count();
            benchmark::DoNotOptimize(ok);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Checked after the time is set, so the check costs nothing in the result; 1000 must
            // match the user count in FillCache.
            if (!ok || loaded.BasicUserInfos().Size() != 1000) state.SkipWithError("the cache did not load whole");
        }
    }
    std::filesystem::remove_all(dir);
}

void FrameBudget(benchmark::State& state) {
    // Reports 33.3 ms without waiting for it.
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

BENCHMARK(SaveLoad)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FrameBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// The two names must match the registered functions above. A round trip of 11 ms would print about
// 33.3 / 11 = 3.
int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "SaveLoad", "FrameBudget", "frame-budget"); }
