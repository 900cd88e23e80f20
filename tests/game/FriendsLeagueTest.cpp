/*
 * Exercises the friends league from single records up to a whole parsed answer: two legs become a
 * tie status, the friend list drives ranking and removal, and lost ties add up to streak rewards.
 * The league lives inside the shared game data, so the fixture, the response parser and
 * GameServices reach the same object. Statuses derive from the legs, which are set before
 * UpdateStatus is called. Collecting a reward and recording a result take no friend argument; they
 * act on the selected friend, so selection comes first.
 */
#include <gtest/gtest.h>


#include "game/ResponseParser.h"
#include "net/game/GameServices.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/GameFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using QZTest::GameFixture;

// Goals are given from the user's side, scored first. A leg of -1 and -1 counts as not played,
// which is how the status table below expresses missing legs.
std::unique_ptr<MatchScore> Leg(int16_t scored, int16_t received) {
    auto score = std::make_unique<MatchScore>();
    score->SetGoals(scored, received);
    return score;
}

class FriendsLeagueTest : public GameFixture {
protected:
    // Creates the league on first use, so calling this after the league was set to null installs a
    // new one. Checks that the league is gone must therefore ask Data() or GameServices instead.
    FriendsLeague& League() {
        if (!Data().GetFriendsLeague()) Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
        return *Data().GetFriendsLeague();
    }
    // The record stays owned by the league and the pointer is good until the friend is removed.
    // Calling this again for a known id gives that record a new team.
    FriendRecord* Friend(const char* id, int32_t rating) {
        FriendRecord* record = League().AddOrMarkFriend(id);
        auto team = std::make_unique<TeamRecord>();
        team->SetRating(rating);
        record->SetTeam(std::move(team));
        return record;
    }
};

TEST_F(FriendsLeagueTest, TieStatusFromTheLegs) {
    struct Case {
        const char* name;
        int16_t homeScored, homeReceived, awayScored, awayReceived;
        int32_t status;
    };
    // Away goals break a tied aggregate. In the first row 2-1 and 0-1 add up to 2-2, but the
    // friend scored one goal away and the user none, so the tie is lost. In the third row 0-1 and
    // 2-1 also give 2-2, with two away goals against one, so it is won.
    const Case cases[] = {
        {"away goals decide a loss", 2, 1, 0, 1, FriendRecord::kLost},
        {"level on aggregate and away goals", 1, 1, 1, 1, FriendRecord::kLevel},
        {"away goals decide a win", 0, 1, 2, 1, FriendRecord::kWon},
        {"aggregate win", 3, 0, 0, 1, FriendRecord::kWon},
        {"aggregate loss", 0, 3, 1, 1, FriendRecord::kLost},
        {"only the away leg played", -1, -1, 2, 0, FriendRecord::kRespond},
        {"only the home leg played", 2, 0, -1, -1, FriendRecord::kWaiting},
        {"neither played", -1, -1, -1, -1, FriendRecord::kChallenge},
    };
    for (const Case& c : cases) {
        FriendRecord record;
        record.SetHomeResult(Leg(c.homeScored, c.homeReceived));
        record.SetAwayResult(Leg(c.awayScored, c.awayReceived));
        record.UpdateStatus();
        EXPECT_EQ(record.GetStatus(), c.status) << c.name;
    }

    // Collecting a won tie; recording the user's leg with its telemetry.
    FriendRecord* won = Friend("f1", 70);
    won->SetHomeResult(Leg(0, 1));
    won->SetAwayResult(Leg(2, 1));
    won->UpdateStatus();
    League().SetSelectedFriend(won);
    League().CollectSelectedReward();
    EXPECT_EQ(won->GetStatus(), FriendRecord::kCollected);

    FriendRecord* responding = Friend("f2", 60);
    responding->SetAwayResult(Leg(1, 0));
    responding->UpdateStatus();
    EXPECT_EQ(responding->GetStatus(), FriendRecord::kRespond);
    League().SetSelectedFriend(responding);
    // The home result object already exists although that leg has not been played, so a grade can
    // be put on it before the goals arrive.
    responding->GetHomeResult()->SetWinGrade(2);
    // Records the home leg: 3-0 joins the 1-0 away leg for 4-0 on aggregate, and the status is
    // recomputed without a separate UpdateStatus call.
    League().RecordSelectedResult(3, 0);
    EXPECT_EQ(responding->GetStatus(), FriendRecord::kWon);
    FriendRecord* fresh = Friend("f3", 50);
    League().SetSelectedFriend(fresh);
    // With no leg played before, this result fills the home leg and leaves the away leg open. The
    // tie waits for the friend, and the event is a sent challenge rather than a response.
    League().RecordSelectedResult(1, 1);
    EXPECT_EQ(fresh->GetStatus(), FriendRecord::kWaiting);
    // The whole list is compared, so collecting the reward of "f1" must not have tracked an event
    // through the glue.
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{"AppTrackEvent1(1716,15,responds challenge)",
                                                      "AppTrackEvent1(1716,15,sends challenge)"}));
    // No localised texts are loaded here: the result text stays empty rather than faulting.
    EXPECT_STREQ(responding->GetHomeResult()->GetResultText(), "");
    MatchScore score;
    // A grade of 9 is not kept; the score still reads 0.
    score.SetWinGrade(9);
    EXPECT_EQ(score.GetWinGrade(), 0);
}

TEST_F(FriendsLeagueTest, RankingPresenceAndLosingStreak) {
    Friend("a", 70);
    Friend("b", 80);
    Friend("c", 80);
    Friend("d", 60);
    // This record has no team, so code walking the ranking has to check GetTeam() before reading a
    // rating.
    League().AddOrMarkFriend("noteam");
    League().RebuildRanking();
    // Friends with a team by rating; one without a team goes wherever the map order appends it.
    std::vector<int32_t> ratings;
    for (const FriendRecord* f : League().GetRanking())
        if (f->GetTeam()) ratings.push_back(f->GetTeam()->GetRating());
    EXPECT_EQ(ratings, (std::vector<int32_t>{80, 80, 70, 60}));
    EXPECT_EQ(League().GetRanking().size(), 5u);

    // The avatar cache finds friends by social id while the game data is installed.
    League().FindFriend("a")->SetAvatar("/avatars/a.png", 3);
    ASSERT_NE(GameServices::GetFriendsLeague(), nullptr);
    EXPECT_STREQ(GameServices::GetFriendsLeague()->FindFriendAvatarUrl("a"), "/avatars/a.png");
    EXPECT_EQ(GameServices::GetFriendsLeague()->FindFriendAvatarUrl("zz"), nullptr);

    // A new social list without "b": it is deleted and a refresh is owed.
    League().SetNeedsRefresh(false);
    League().SetSelectedFriend(League().FindFriend("b"));
    // The update is a mark and sweep: clear the marks, mark each id of the new list, then remove
    // what stayed unmarked. Sweeping before marking would delete the friends who are still listed.
    League().ClearPresenceMarks();
    for (const char* id : {"a", "c", "d", "noteam"}) League().AddOrMarkFriend(id);
    EXPECT_FALSE(League().NeedsRefresh());
    League().RemoveAbsentFriends();
    EXPECT_TRUE(League().NeedsRefresh());
    EXPECT_EQ(League().FindFriend("b"), nullptr);
    // The deleted friend was the selected one, so the selection is dropped too and does not point
    // to a dead record.
    EXPECT_EQ(League().GetSelectedFriend(), nullptr);
    // The ranking loses the entry as part of the removal, with no RebuildRanking call here.
    EXPECT_EQ(League().GetRanking().size(), 4u);
    EXPECT_TRUE(League().HasPendingActions());

    // Losing streaks: "lss" 3, seven lost ties.
    League().ClearPresenceMarks();
    // Nobody was marked after the clearing, so this empties the league and the seven ties below
    // are the ones that count.
    League().RemoveAbsentFriends();
    for (int i = 0; i < 7; ++i) {
        FriendRecord* lost = Friend(("lost" + std::to_string(i)).c_str(), 50);
        lost->SetHomeResult(Leg(0, 1));
        lost->SetAwayResult(Leg(0, 1));
        lost->UpdateStatus();
    }
    // Lost ties leave nothing for the user to do, unlike the unplayed ties of the friends above.
    EXPECT_FALSE(League().HasPendingActions());
    EXPECT_FALSE(League().ComputeLosingStreak());  // "lss" 0 earns nothing
    // Seven lost ties hold two full streaks of three. With one reward collected one is still owed;
    // with two collected nothing is left.
    Constants().SetLosingStreakSize(3);
    Data().collectedLosingStreakRewards = 1;
    EXPECT_TRUE(League().ComputeLosingStreak());
    EXPECT_EQ(League().GetLosingStreak(), 1);
    Data().collectedLosingStreakRewards = 2;
    EXPECT_FALSE(League().ComputeLosingStreak());
    // The stored streak stays at 1 after the false answer, so the return value decides whether a
    // reward is due.
    EXPECT_EQ(League().GetLosingStreak(), 1);

    // Replacing the league takes the old one out of the avatar cache's reach.
    Data().SetFriendsLeague(nullptr);
    EXPECT_EQ(GameServices::GetFriendsLeague(), nullptr);
}

TEST_F(FriendsLeagueTest, CountdownAndLeagueById) {
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, hence 1:02:05.
    League().SetSecondsToReset(3725);
    EXPECT_EQ(League().GetResetHours(), 1);
    EXPECT_EQ(League().GetResetMinutes(), 2);
    EXPECT_EQ(League().GetResetSeconds(), 5);
    // Tick takes milliseconds: 5000 removes five seconds and leaves 3720, which is 1:02:00.
    League().Tick(5000);
    EXPECT_EQ(League().GetSecondsToReset(), 3720);
    EXPECT_EQ(League().GetResetMinutes(), 2);
    EXPECT_EQ(League().GetResetSeconds(), 0);
    League().SetSecondsToReset(2000000000);
    // The cap is 2147483 seconds, the largest count whose milliseconds still fit an int32_t.
    EXPECT_EQ(League().GetSecondsToReset(), INT32_MAX / 1000);

    auto league = std::make_unique<LeagueRecord>();
    league->SetId(40);
    league->SetLeagueType("F");
    Constants().AddLeague(std::move(league));
    League().SetLeague(Constants().FindLeague(40));
    // The constants own the league record, so clearing them must leave the friends league with
    // null rather than a dangling pointer.
    Constants().ClearLeagues();
    EXPECT_EQ(League().GetLeague(), nullptr);

    auto row = std::make_unique<FriendSpinThreshold>();
    EXPECT_EQ(row->GetFriendCount(), -1);
    row->SetFriendCount(5);
    Constants().AddFriendSpinThreshold(std::move(row));
    // A null row is skipped, so the count stays at one.
    Constants().AddFriendSpinThreshold(nullptr);
    EXPECT_EQ(Constants().GetFriendSpinThresholds().size(), 1u);
    Constants().Clear();
    EXPECT_TRUE(Constants().GetFriendSpinThresholds().empty());
}

TEST_F(FriendsLeagueTest, FriendsAnswerFillsTheLeague) {
    // The tree is released whether or not the read succeeds, so what the parser stores must not
    // point into it.
    auto parse = [](const char* name) {
        const auto bytes = QZTest::ReadFileBytes(QZTest::Joined({QZ_TEST_DATA_DIR, "/game/", name}));
        const std::string text(bytes.begin(), bytes.end());
        JsonTree::Node* root = nullptr;
        JsonTree::Parse(&root, text.c_str(), uint32_t(text.size()));
        const bool read = ResponseParser::ParseFriends(root);
        JsonTree::Node::Release(&root);
        return read;
    };
    ASSERT_TRUE(parse("friends.json"));
    FriendsLeague& league = *Data().GetFriendsLeague();
    EXPECT_EQ(league.GetResetHours(), 1);
    EXPECT_EQ(league.GetResetMinutes(), 2);
    EXPECT_EQ(league.GetResetSeconds(), 5);
    EXPECT_EQ(Data().collectedLosingStreakRewards, 1);
    EXPECT_EQ(league.GetFriendCount(), 3u);  // "f100" twice is one record, updated by the second
    EXPECT_EQ(league.FindFriend("f100")->GetStatus(), FriendRecord::kLevel);
    EXPECT_EQ(league.FindFriend("f100")->GetTeam()->GetRating(), 72);
    EXPECT_EQ(league.FindFriend("f200")->GetStatus(), FriendRecord::kCollected);
    EXPECT_EQ(league.FindFriend("f300")->GetStatus(), FriendRecord::kRespond);
    std::string ranking;
    for (const FriendRecord* f : league.GetRanking()) ranking += std::string(f->GetSocialId()) + " ";
    EXPECT_EQ(ranking, "f200 f100 f300 ");
    EXPECT_TRUE(league.NeedsRefresh());
    QZTest::ExpectGolden("friends_answer.txt", QZTest::DumpGameState());

    // A friend without its away leg fails the answer; the friends read before it stay.
    Data().SetFriendsLeague(nullptr);
    EXPECT_FALSE(parse("friends_missing_leg.json"));
    ASSERT_NE(Data().GetFriendsLeague(), nullptr);
    EXPECT_NE(Data().GetFriendsLeague()->FindFriend("f1"), nullptr);
    EXPECT_EQ(Data().GetFriendsLeague()->FindFriend("f1")->GetStatus(), FriendRecord::kWon);
    EXPECT_FALSE(ResponseParser::ParseFriends(nullptr));
}

}  // namespace
