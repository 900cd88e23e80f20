// Answers held back for the friend list, when the friend-id fetch itself fails, against
// tools/fake_social_server.py with routes of this test's own: a search and a contacts chain still
// end, with the failure event, however the fetch fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;

// Each account's friend ids fail another way; the searches answer everyone alike.
constexpr const char* kRoutes = R"({"routes": [
  {"path": "/friends/user/501/globalgroup/friendIds", "cut": 0, "headers": {"Content-Type": "application/xml"},
   "body": "<?xml version=\"1.0\"?><users><user><userId>11</userId></user></users>"},
  {"path": "/friends/user/502/globalgroup/friendIds", "status": 500, "body": "down"},
  {"path": "/friends/user/503/globalgroup/friendIds", "headers": {"Content-Type": "application/xml"},
   "body": "<?xml version=\"1.0\"?><error code=\"20001\"/>"},
  {"path": "/user/api/core/searchUserByEmailOrUsername", "headers": {"Content-Type": "application/json"},
   "body": "{\"resultCode\":0,\"userInfo\":[{\"keystoneId\":\"11\",\"username\":\"ann\"}]}"},
  {"path": "/user/api/core/searchUserByEmails", "method": "POST", "headers": {"Content-Type": "application/json"},
   "body": "{\"resultCode\":0,\"bulkEmailSearchResults\":[{\"userId\":11,\"emailAddress\":\"ann@mail.example\"}]}"}
]})";

class FriendIdsFailureServerTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        const std::string routes = mDir / "own_routes.json";
        ASSERT_TRUE(QZTest::WriteFileText(routes, kRoutes));
        ASSERT_TRUE(Serve({routes}));
        mLoop.UseVirtualClock(1767000000);
        mCore = std::make_unique<QZTest::CoreOnServer>(mLoop, mDir.Path(), mLog);
        mFakes = std::make_unique<QZTest::FakeServices>(mCore->foundation, mCore->services);
        mFakes->mContactsFeed =
            QZ::Platform::Foundation::ValueFromJson(R"([{"title": "Ann", "email": "ann@mail.example"}])").value;
        auto user = QZTest::KnownDevice("DEV1");
        user->m_QZUID = "u1";
        mCore->Start(user, mServer->Url(""));
        mSocial = &mCore->social;
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + QZTest::Show(data));
        });
    }
    // The first event heard for the request, as "event data"; "" when none came in time.
    std::string Await(int32_t requestId) {
        std::string found;
        mLoop.RunUntil(
            [&] {
                if (!(found = QZTest::TakeHeard(mHeard, requestId)).empty()) return true;
                mLoop.Advance(0.05);
                return !(found = QZTest::TakeHeard(mHeard, requestId)).empty();
            },
            20);
        return found;
    }

    std::unique_ptr<QZTest::FakeServices> mFakes;
    QZ::Social::SocialContext* mSocial = nullptr;
    std::vector<std::string> mHeard;
};

TEST_F(FriendIdsFailureServerTest, HeldAnswersEndWhenTheFriendIdsFail) {
    struct Case {
        uint64_t mKeystoneId;
        const char* mHow;
    };
    const Case cases[] = {{501, "transfer cut short"}, {502, "server error"}, {503, "error reply"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mHow);
        mCore->SignIn(c.mKeystoneId, "tok1");
        mSocial->GetKappaData()->clearCachedAllFriendsIds();  // stale: answers wait for the ids
        const std::string fetch = "REQUEST GET /friends/user/" + std::to_string(c.mKeystoneId) + "/globalgroup/friendIds";

        // The search comes as its failure event, its user no friend.
        EXPECT_EQ(Await(mSocial->SearchUserByEmailOrUsername("ann", 1)),
                  "192 {resultCode: 0, userInfo: [user(11 ann nil friend 1)]}");
        EXPECT_EQ(mServer->Logged(fetch).size(), 1u);

        // The contacts chain ends with its error event.
        const int32_t contacts = mSocial->GetGoogleContacts("me@gmail.com", "pw");
        EXPECT_EQ(Await(contacts), "232 nil");
        EXPECT_EQ(mServer->Logged(fetch).size(), 2u);

        EXPECT_EQ(mSocial->GetKappaAccount().FriendListManager().PendingCount(), 0u);
        ASSERT_TRUE(mLoop.RunUntil(
            [&] {
                mLoop.Advance(0.05);
                return mSocial->GetChainedRequestManager().ChainCount() == 0;
            },
            20));
    }
}

// Signed in without a token the ids are refused at once: the held answer goes out as a failure.
TEST_F(FriendIdsFailureServerTest, HeldAnswerEndsWhenTheFriendIdsAreRefused) {
    mCore->SignIn(501, "tok1");
    QZ::Social::KappaAccount& account = mSocial->GetKappaAccount();
    account.KappaSetAuthToken(std::nullopt);
    QZ::Platform::Foundation::Dictionary reply;
    reply.Set("resultCode", 0);
    account.KappaModuleEventHandler(SocialEvent(191), 77, Value(reply), false);
    EXPECT_EQ(account.FriendListManager().PendingCount(), 0u);
    EXPECT_EQ(QZTest::TakeHeard(mHeard, 77), "192 {resultCode: 0, userInfo: []}");
}

}  // namespace
