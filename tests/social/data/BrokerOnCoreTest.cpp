// The data broker on the real core against tools/fake_social_server.py (the friends fixture, with
// one of the two friends an app user) on the virtual clock: the my-friends batch posts the
// friends split by app users with the sent invitations, and a second batch within the friend
// list's 1,200 s asks the server for no friend list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "social/data/KAPPA_DataManager.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/ShowValue.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;

class BrokerOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/data/broker_routes.json", QZ_TEST_DATA_DIR "/social/friends/routes.json"}));
        mLoop.UseVirtualClock(1767000000);
        StartCore(QZTest::KnownDevice("DEV1"));
        mCore->SignIn(4242, "tok1");
        mBroker = std::make_unique<KAPPA_DataManager>(mCore->social, mCore->foundation, mCore->services);
        mCore->foundation.Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(6),
                                                      [this](const Fdn::Notification& n) { mPosted.push_back(n.mUserInfo); });
    }
    void TearDown() override {
        if (mCore) mCore->foundation.Notifications().RemoveObservers(this);
        mBroker.reset();
        mCore.reset();
    }
    // Real time for the sockets, virtual time for the timers, until `done` or 20 real seconds.
    bool Run(const std::function<bool()>& done) {
        return mLoop.RunUntil([&] {
            if (done()) return true;
            mLoop.Advance(0.05);
            return done();
        }, 20);
    }
    static std::string Names(const Fdn::Value& users) {
        std::string names;
        for (const Fdn::Value& user : users.GetArray()) names += (names.empty() ? "" : " ") + QZTest::Show(user);
        return names;
    }

    std::unique_ptr<KAPPA_DataManager> mBroker;
    std::vector<Fdn::Value> mPosted;
};

TEST_F(BrokerOnCoreTest, TheMyFriendsBatchSplitsByAppUsersAndKeepsTheListForItsAge) {
    mBroker->fetchMyFriendsBatch();
    ASSERT_TRUE(Run([&] { return mPosted.size() == 1; })) << mServer->Log();
    const Fdn::Value& friends = mPosted[0]["fetchMyFriends"];
    EXPECT_EQ(Names(friends["resultHas"]), "user(22 Eve nil friend 2)");
    EXPECT_EQ(Names(friends["resultDontHave"]), "user(21 dee nil friend 2)");
    EXPECT_TRUE(mPosted[0]["fetchSentInvites"].IsArray());
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds").size(), 1u);

    // Within the list's 1,200 s the second batch is answered without asking for the ids again.
    mLoop.Advance(600);
    mBroker->fetchMyFriendsBatch();
    ASSERT_TRUE(Run([&] { return mPosted.size() == 2; })) << mServer->Log();
    EXPECT_EQ(Names(mPosted[1]["fetchMyFriends"]["resultHas"]), "user(22 Eve nil friend 2)");
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/user/4242/globalgroup/friendIds").size(), 1u);
}

}  // namespace
