// The data broker over the scriptable core: batches, completions by name, persistent
// registrations, cancelling, the event table and the records it builds.
#include "social/data/KAPPA_DataManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/Banner.h"
#include "social/core/NewsFeed.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;

// The virtual clock starts here, and expected times are counted from it: a news read from 300 s
// earlier, a login 7 * 86400 s earlier.
constexpr double kNow = 1767000000;

// A copy of one notification, so a test can look at it after the observer has returned.
struct Posted {
    std::string mName;
    Value mUserInfo;
};

// The tests below show what the two numbers do. For is_app_user, 2 puts a friend in resultHas, 1
// in resultDontHave, and 0 makes the broker ask the core first. For is_friend, 2 gives kFriend in
// a search and 1 gives kCanAdd. With the defaults, User("501", "k501") is a friend who uses the
// app and is shown as "user-501".
std::shared_ptr<SocialUser> User(const std::string& lattice, const std::string& keystone, int32_t isAppUser = 2,
                                 int32_t isFriend = 2) {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = lattice;
    user->keystoneId = keystone;
    user->displayname = "user-" + lattice;
    user->is_app_user = isAppUser;
    user->is_friend = isFriend;
    return user;
}

// Builds a dictionary with a single key, the shape in which the core's answers carry their payload
// and in which some results are expected.
Value Data(const std::string& key, Value value) {
    Dictionary data;
    data.Set(key, std::move(value));
    return Value(std::move(data));
}

// Joins a real broker to a scripted core. The constructor's body runs after the members are made,
// so the broker is constructed before the virtual clock, the current user and the observer are in
// place; what the tests see starts after that.
struct DataBrokerFixture {
    DataBrokerFixture() {
        loop.UseVirtualClock(kNow);
        core.mCurrentUser = User("500", "k500");
        // Only names that begin with DM_ are kept, in the order of posting. Other notifications of
        // the same foundation would otherwise upset the exact comparisons with Names().
        foundation.Notifications().AddObserver(this, "", [this](const Notification& n) {
            if (n.mName.rfind("DM_", 0) == 0) posted.push_back({n.mName, n.mUserInfo});
        });
    }
    // The observer writes to posted, which is destroyed before foundation, so it has to be taken
    // off while both still exist.
    ~DataBrokerFixture() { foundation.Notifications().RemoveObservers(this); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& p : posted) names.push_back(p.mName);
        return names;
    }
    // The request may be given in part: "GetFriendList" finds "GetFriendList 1". A negative id
    // means that no such request was made. The ASSERT then leaves this function only, so the
    // calling test goes on without the answer and its next check fails too.
    void Answer(int32_t event, const std::string& request, const Value& data = Value()) {
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    // Counts the calls the broker still holds under this name. It tells a registration that stays
    // from one that was completed or made twice.
    size_t CallsNamed(const std::string& function) const {
        size_t count = 0;
        for (const auto& call : broker.calls()) count += call->mFunctionName == function;
        return count;
    }

    // The order of declaration matters. The foundation needs the loop and the directory, the
    // services need the foundation, and the broker, which refers to core, foundation and services,
    // comes last so that it is destroyed before them.
    QZTest::TempDir docs;
    RunLoop loop;
    FoundationContext foundation{loop, {QZ_SOCIAL_BUNDLE_DIR, docs.Path(), docs.Path()}};
    QZ::Platform::Services::PlatformServices services{foundation};
    QZTest::FakeServices fakes{foundation, services};
    QZTest::FakeSocialCore core;
    std::vector<Posted> posted;
    KAPPA_DataManager broker{core, foundation, services};
};

// Numbers outside the table, here 40 and -1, answer an empty text, so a caller has to be ready for
// a name that is empty.
TEST(DataBroker, NamesAndTheListener) {
    EXPECT_EQ(KAPPA_DataManager::getNotificationTypeAsString(17), "DM_SAVE_SETTINGS_RETRIEVED");
    EXPECT_EQ(KAPPA_DataManager::getNotificationTypeAsString(39), "DM_FETCH_NIMBUS_DISABLED_MSG");
    EXPECT_EQ(KAPPA_DataManager::getNotificationTypeAsString(40), "");
    EXPECT_EQ(KAPPA_DataManager::getNotificationTypeAsString(-1), "");
    // The lookup goes by the exact letters of the key. DL_USER_RERPORTED has a callback name while
    // DL_USER_REPORTED has none, so respelling a key here or in the table breaks the match.
    EXPECT_EQ(KAPPA_DataManager::getCallbackNameFromNotificationName("DL_SAVE_SETTIGNS_RETRIEVED"),
              std::optional<std::string>("saveProfileSettings:values:"));
    EXPECT_EQ(KAPPA_DataManager::getCallbackNameFromNotificationName("DL_USER_RERPORTED"),
              std::optional<std::string>("reportUser:withMessage:"));
    EXPECT_FALSE(KAPPA_DataManager::getCallbackNameFromNotificationName("DL_USER_REPORTED"));
    DataBrokerFixture f;
    // The broker registers itself with the core while it is constructed; without that, no answer
    // would reach it.
    EXPECT_EQ(f.core.mListeners.count(KAPPA_DataManager::kListener), 1u);
    EXPECT_EQ(f.broker.getDeviceType(), 0);
}

// A batch waits for its last call, whatever the order of the answers. The calls are sent as
// invites, friends, challenges and answered the other way round; two answers post nothing, and the
// third posts one notification with the three results under the names of their calls.
TEST(DataBroker, ABatchAnsweredInReverseIsPostedOnceWithEveryResult) {
    DataBrokerFixture f;
    f.broker.fetchNewsInvitesBatch(false);
    EXPECT_EQ(f.core.mRequests, (std::vector<std::string>{"GetReceivedInvites", "GetFriendList 1",
                                                          "GetChallengeFeeds 500 1 -1 -1 (null)"}));
    f.Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Value(Array{})));
    f.Answer(103, "GetFriendList", Data("friendsList", Value(Array{Value(User("501", "k501"))})));
    EXPECT_TRUE(f.posted.empty());
    f.Answer(171, "GetReceivedInvites", Data("invitations", Value(Array{})));
    ASSERT_EQ(f.Names(), std::vector<std::string>{"DM_NEWS_INVITES_DATA_RETRIEVED"});
    const Dictionary& info = f.posted[0].mUserInfo.GetDictionary();
    // Exactly three entries: a batch in which nothing failed carries no extra marks beside its
    // results.
    EXPECT_EQ(info.Size(), 3u);
    EXPECT_EQ(info.Get("fetchMyFriends")["resultHas"].GetArray().size(), 1u);
    EXPECT_TRUE(info.Get("fetchNewsChallenges").IsArray());
    EXPECT_TRUE(info.Get("fetchReceivedInvites").IsArray());
    EXPECT_TRUE(f.broker.calls().empty());
    // What is still awaited: the friend's missing avatar.
    EXPECT_EQ(f.broker.pendingRequests(), std::set<int32_t>{f.core.IdOf("GetAvatarsByUserIds [k501]")});
}

// An answer completes calls by name and not by the batch that asked. Event 103 finishes
// fetchMyFriends in both batches: the single call is posted at once, while the larger batch still
// lacks its sent invitations and follows after event 169.
TEST(DataBroker, OneFriendListAnswerCompletesTwoBatches) {
    DataBrokerFixture f;
    f.broker.fetchMyFriendsBatch();
    f.broker.fetchMyFriends();
    f.Answer(103, "GetFriendList", Data("friendsList", Value(Array{})));
    EXPECT_EQ(f.Names(), std::vector<std::string>{"DM_MY_FRIENDS_RETRIEVED"});
    f.Answer(169, "GetSentInvites", Data("invitations", Value(Array{})));
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"DM_MY_FRIENDS_RETRIEVED", "DM_MY_FRIENDS_DATA_RETRIEVED"}));
}

// A persistent registration stays in the list after it has been posted, and registering it again
// adds no second one. CallsNamed therefore gives 1 both after the double registration and at the
// end, with two server errors told in between.
TEST(DataBroker, PersistentRegistrationsAndTimeOuts) {
    DataBrokerFixture f;
    f.broker.notifyServerError();
    f.broker.notifyServerError();
    EXPECT_EQ(f.CallsNamed("notifyServerError"), 1u);
    // A time-out of the banner: the server error, then the banner call's failure result.
    f.broker.fetchBanner(3);
    f.Answer(36, "GetBanners 3");
    ASSERT_EQ(f.Names(), (std::vector<std::string>{"DM_SERVER_ERROR", "DM_BANNER_RETRIEVED"}));
    EXPECT_EQ(f.posted[0].mUserInfo["notifyServerError"], Value("0"));
    EXPECT_EQ(f.posted[1].mUserInfo["fetchBanner:"], Value(Array{}));
    // Id 999 belongs to no request. The server error is still told, but there is no call to
    // complete, so the total rises from two notifications to three and not to four.
    f.core.Answer(SocialEvent::kRequestTimedOut, 999);
    EXPECT_EQ(f.Names().back(), "DM_SERVER_ERROR");
    EXPECT_EQ(f.posted.size(), 3u);
    EXPECT_EQ(f.CallsNamed("notifyServerError"), 1u);
}

// A batch whose reads go unanswered one after another (each after its own wait): the server error
// is told once, with the batch's end, while the screen still waits on it not at the first failure,
// nor again at the next. A read alone in its batch is told at once.
TEST(DataBroker, ABatchsUnansweredReadsAreToldOnceWithItsEnd) {
    DataBrokerFixture f;
    f.broker.notifyServerError();
    f.broker.fetchMyFriendsBatch();
    // The first of two reads fails. Its call has its result now, yet the batch still waits for the
    // sent invitations, so the error is held back.
    f.Answer(36, "GetFriendList");
    EXPECT_TRUE(f.Names().empty()) << "told while the batch still waits";
    f.Answer(36, "GetSentInvites");
    ASSERT_EQ(f.Names(), (std::vector<std::string>{"DM_SERVER_ERROR", "DM_MY_FRIENDS_DATA_RETRIEVED"}));
    // The batch carries a mark that the error was already told. A screen can read it and need not
    // report the same failure a second time.
    EXPECT_TRUE(KAPPA_DataManager::serverErrorTold(f.posted[1].mUserInfo));
    // This batch holds one call, so its failure is also its end: the server error and the banner's
    // result follow each other directly.
    f.broker.fetchBanner(3);
    f.Answer(36, "GetBanners 3");
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"DM_SERVER_ERROR", "DM_MY_FRIENDS_DATA_RETRIEVED", "DM_SERVER_ERROR",
                                                   "DM_BANNER_RETRIEVED"}));
    EXPECT_EQ(f.CallsNamed("notifyServerError"), 1u);
}

// Seven operations are started: four registrations, the logout and two reads. Cancelling sends
// exactly two cancel lines to the core and none for the logout. Four calls remain.
TEST(DataBroker, CancellingKeepsTheLogoutAndThePersistentCalls) {
    DataBrokerFixture f;
    f.broker.notifyAutoLoginDone();
    f.broker.notifyAvatarsLoaded();
    f.broker.notifyServerError();
    f.broker.notifyCustomServerErrorMessage();
    f.broker.fbLogout();
    f.broker.fetchBanner(1);
    f.broker.fetchMyFriends();
    // The id is read before the cancelling, so that the check at the end compares it with a value
    // the cancelling could not have touched.
    const int32_t logout = f.core.IdOf("FacebookLogout");
    f.broker.cancelAllPendingNetworkRequests();
    EXPECT_EQ(std::count(f.core.mRequests.begin(), f.core.mRequests.end(), "cancel " + std::to_string(logout)), 0);
    EXPECT_EQ(std::count_if(f.core.mRequests.begin(), f.core.mRequests.end(),
                            [](const std::string& line) { return line.rfind("cancel ", 0) == 0; }),
              2);
    EXPECT_EQ(f.broker.calls().size(), 4u);
    // The logout is not among the pending ids, although its request goes on. It is followed
    // through facebookLogoutRequestId instead, and code that looks for it among the pending
    // requests will not find it.
    EXPECT_TRUE(f.broker.pendingRequests().empty());
    EXPECT_EQ(f.broker.facebookLogoutRequestId(), logout);
}

TEST(DataBroker, AServerMessageCompletesItsRegistrationOnceAndIsRemoved) {
    DataBrokerFixture f;
    f.broker.notifyCustomServerErrorMessage();
    f.broker.deleteStory("n-1");
    const int32_t id = f.core.IdOf("DeleteStory n-1");
    // The core keeps a server's message under the id of its request, so it has to be there before
    // the failure event arrives.
    f.core.mErrorMessages[id] = "Try again later";
    f.core.Answer(SocialEvent(48), id);
    // The operation's own result is posted first and the server's words second.
    ASSERT_EQ(f.Names(), (std::vector<std::string>{"DM_NEWS_STORY_DELETED", "DM_CUSTOM_SERVER_ERROR_MSG"}));
    EXPECT_EQ(f.posted[1].mUserInfo["notifyCustomServerErrorMessage"]["userMessage"], Value("Try again later"));
    EXPECT_EQ(f.posted[1].mUserInfo["notifyCustomServerErrorMessage"]["requestId"], Value(int64_t(id)));
    // The core said no more than its words: not marked as a refused change.
    EXPECT_TRUE(f.posted[1].mUserInfo["notifyCustomServerErrorMessage"][KAPPA_DataManager::kChangeRefusedKey].IsNull());
    // The broker takes the message out of the core once it is told. With the message gone and the
    // deletion completed, the same event sent again finds nothing to do, and the count stays at
    // two.
    EXPECT_TRUE(f.core.mErrorMessages.empty());
    f.core.Answer(SocialEvent(48), id);
    EXPECT_EQ(f.posted.size(), 2u);
}

// Each operation's success and failure events and what its call gets.
TEST(DataBroker, EventTable) {
    // One row is one run: start mOperation, answer the request found by mRequest with mEvent and
    // mData, then expect mNotification with mResult stored under the name mCall. An operation with
    // two outcomes has two rows, such as deleteStory with 47 giving "1" and 48 giving "0".
    struct Row {
        std::function<void(KAPPA_DataManager&)> mOperation;
        std::string mRequest;
        int32_t mEvent;
        Value mData;
        std::string mNotification;
        std::string mCall;
        Value mResult;
    };
    const Value none;
    const Value emptyArray(Array{});
    const Value emptyDictionary(Dictionary{});
    // The logo message chain's answer: one message.
    auto message = std::make_shared<QZ::Social::LogoMessage>();
    message->m_messageId = 51;
    message->m_body = std::string("Welcome back to Zorb, ann!");
    const Value logoMessage(message);
    // The answer has two entries, but the row that uses it expects the content alone, so the
    // version must not reach the screen.
    Dictionary document;
    document.Set("content", "<p>terms</p>");
    document.Set("version", "webterms/us/en");
    // A failure completes its call as well, with an empty value of the kind the screen reads: a
    // dictionary for fetchMyFriends, an array for fetchProfilePrivacy, a text for
    // fetchRegistrationMessage. Without one, the batch would wait on. A failed search for contacts
    // differs: it answers a dictionary that names the error.
    const std::vector<Row> rows = {
        {[](auto& b) { b.deleteStory("n"); }, "DeleteStory", 47, none, "DM_NEWS_STORY_DELETED", "deleteStory:", Value("1")},
        {[](auto& b) { b.deleteStory("n"); }, "DeleteStory", 48, none, "DM_NEWS_STORY_DELETED", "deleteStory:", Value("0")},
        {[](auto& b) { b.fbLogin(); }, "FacebookLogin offline_access", 67, none, "DM_FB_LOGIN", "fbLogin", Value("1")},
        {[](auto& b) { b.fbLogin(); }, "FacebookLogin", 70, none, "DM_FB_LOGIN", "fbLogin", Value("0")},
        {[](auto& b) { b.acceptFriend("k9"); }, "AcceptInvite k9 nimbus_push_friendaccept {USERNAME=user-500} {LANDING_PAGE=redirozo://friends/myfriends}",
         199, none, "DM_ACCEPT_FRIEND_FETCHED", "acceptFriend:", Value("1")},
        {[](auto& b) { b.rejectFriend("k9"); }, "RejectInvitation k9", 202, none, "DM_REJECT_FRIEND_FETCHED", "rejectFriend:", Value("0")},
        {[](auto& b) { b.blockUser("k9"); }, "BlockUser k9", 207, none, "DM_USER_BLOCKED", "blockUser:", Value("1")},
        {[](auto& b) { b.reportUser("k9", "spam"); }, "ReportUser k9 1 spam", 240, none, "DM_USER_REPORTED", "reportUser:withMessage:", Value("0")},
        {[](auto& b) { b.fetchTemplateMessage("t", std::nullopt); }, "GetMessageFromTemplate t {USERNAME=user-500,GAMENAME=Zorb}", 95,
         Data("message", Value("Hi")), "DM_GET_TEMPLATE_MESSAGE", "fetchTemplateMessage:parameters:", Value("Hi")},
        {[](auto& b) { b.fetchTemplateMessage("t", std::nullopt); }, "GetMessageFromTemplate", 96, none, "DM_GET_TEMPLATE_MESSAGE",
         "fetchTemplateMessage:parameters:", Value("")},
        {[](auto& b) { b.fetchDocument("tos"); }, "GetDocument tos", 198, Value(document), "DM_FETCH_HTML_DOCUMENT", "fetchDocument:",
         Value("<p>terms</p>")},
        {[](auto& b) { b.fetchBanner(2); }, "GetBanners 2", 21, Value("banner"), "DM_BANNER_RETRIEVED", "fetchBanner:",
         Value(Array{Value("banner")})},
        {[](auto& b) { b.fetchMyFriends(); }, "GetFriendList 0", 102, none, "DM_MY_FRIENDS_RETRIEVED", "fetchMyFriends", emptyDictionary},
        {[](auto& b) { b.fetchProfilePrivacy(); }, "GetProfilePrivacy", 180, none, "DM_PROFILE_PRIVACY_RETRIEVED", "fetchProfilePrivacy", emptyArray},
        {[](auto& b) { b.fetchAvatarGallery(); }, "GetDefaultAvatarGallery", 220, none, "DM_AVATAR_GALLERY_RETRIEVED", "fetchAvatarGallery", emptyArray},
        {[](auto& b) { b.fetchSearchFriendsResult(3, {}); }, "GetGoogleContacts", 232, none, "DM_FRIENDS_SEARCH_RETRIEVED",
         "fetchSearchFriendsResult:parameters:", Data("googleContactsError", Value("YES"))},
        {[](auto& b) { b.fetchSearchFriendsResult(1, {}); }, "SearchUserByEmailOrUsername  1", 192, none, "DM_FRIENDS_SEARCH_RETRIEVED",
         "fetchSearchFriendsResult:parameters:", emptyDictionary},
        {[](auto& b) { b.fetchLogoMessage(std::nullopt, {}); }, "GetDynamicLogoMessages", 168, none, "DM_GET_LOGO_MESSAGE",
         "fetchLogoMessage:overrideValues:", emptyArray},
        {[](auto& b) { b.fetchLogoMessage(std::nullopt, {}); }, "GetDynamicLogoMessages", 167,
         Data("logoMessagesData", logoMessage), "DM_GET_LOGO_MESSAGE", "fetchLogoMessage:overrideValues:", logoMessage},
        {[](auto& b) { b.fetchRegistrationMessage(); }, "GetRegistrationMessages 10,11", 234, none, "DM_FETCH_REGISTRATION_MSG",
         "fetchRegistrationMessage", Value("")},
        {[](auto& b) { b.fetchOwnedGames(); }, "GetGamesOwned [500]", 175,
         Data("userInfo", Value(Array{Value(User("500", "k500")), Value(User("500", "k500"))})), "DM_OWNED_GAMES_RETRIEVED",
         "fetchOwnedGames", emptyArray},
    };
    // A fresh fixture for each row keeps requests and notifications of different rows apart. The
    // name check is an ASSERT because the next line reads posted[0]; its failure ends the test,
    // and the rows after it are not run.
    for (const Row& row : rows) {
        DataBrokerFixture f;
        row.mOperation(f.broker);
        f.Answer(row.mEvent, row.mRequest, row.mData);
        ASSERT_EQ(f.Names(), std::vector<std::string>{row.mNotification}) << row.mRequest << " " << row.mEvent;
        EXPECT_EQ(f.posted[0].mUserInfo[row.mCall], row.mResult) << row.mRequest << " " << row.mEvent;
        EXPECT_TRUE(f.broker.calls().empty());
    }
}

// The user signs out while the broker works: answers that arrive then, and the operations they
// lead to, find no current user. Nobody is then the user searched for or left out of an owned-games
// answer, nothing is owned, and requests carry no id or name of the user.
TEST(DataBroker, AnswersArrivingSignedOut) {
    // Each run ends in one text, a request line, a count or a number written out, so that rows
    // about quite different operations can share the same comparison.
    struct Row {
        const char* what;
        std::function<void(DataBrokerFixture&)> signedIn;  // before the user signs out
        std::function<std::string(DataBrokerFixture&)> signedOut;  // answers what it saw
        std::string seen;
        std::vector<std::string> names;
    };
    const auto lastRequest = [](DataBrokerFixture& f) { return f.core.mRequests.back(); };
    // This category makes the news answer lead on to a request for owned games, which is the
    // follow-up the first row looks at.
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_categoryLabel = "nimbus_score";
    // A second user who does own a game. The count of 0 in the owned-games row therefore comes
    // from the broker's decision and not from an answer without games.
    auto withGame = User("501", "k501");
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = 9;
    withGame->gamesOwned = GameList{game};
    // A missing user shows in different ways: as (null) where an id would stand, and as nothing
    // after USERNAME= where a name would. Signed in, the same template request carries
    // USERNAME=user-500, as the event table shows.
    const Row rows[] = {
        {"news updates, then the owned games",
         [](auto& f) { f.broker.fetchNewsUpdates(); },
         [&](auto& f) {
             f.Answer(42, "GetUserFeeds", Data("newsFeedData", Value(Array{Value(story)})));
             return lastRequest(f);
         },
         "GetGamesOwned [(null)]", {"DM_NEWS_UPDATES_RETRIEVED"}},
        {"owned games of two users",
         [](auto& f) { f.broker.fetchOwnedGames(); },
         [&](auto& f) {
             f.Answer(175, "GetGamesOwned", Data("userInfo", Value(Array{Value(User("500", "k500")), Value(withGame)})));
             return std::to_string(f.posted.at(0).mUserInfo["fetchOwnedGames"].GetArray().size());
         },
         "0", {"DM_OWNED_GAMES_RETRIEVED"}},
        {"a search finding the user's own account",
         [](auto& f) { f.broker.fetchSearchFriendsResult(1, Data("username", Value("user-500")).GetDictionary()); },
         [](auto& f) {
             // The account found is the one that was signed in a moment ago, with is_friend 1.
             // With no current user to compare it with, it is treated like any other person and
             // can be added.
             f.Answer(191, "SearchUserByEmailOrUsername", Data("userInfo", Value(Array{Value(User("500", "k500", 2, 1))})));
             const Value& found = f.posted.at(0).mUserInfo["fetchSearchFriendsResult:parameters:"]["resultInKappa"];
             return std::to_string(found.GetArray().at(0)
                                       .As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName)
                                       ->mFriendStatus);
         },
         std::to_string(KAPPA_SocialUserSearchResult::kCanAdd), {"DM_FRIENDS_SEARCH_RETRIEVED"}},
        {"a challenge's game not installed", [](auto&) {},
         [](auto& f) { return std::to_string(f.broker.getGameActionType(9, 90, 1)); }, "4", {}},
        {"a template message", [](auto&) {},
         [&](auto& f) {
             f.broker.fetchTemplateMessage("t", std::nullopt);
             return lastRequest(f);
         },
         "GetMessageFromTemplate t {USERNAME=,GAMENAME=Zorb}", {}},
        {"the news and invites", [](auto&) {},
         [&](auto& f) {
             f.broker.fetchNewsInvitesBatch(false);
             return lastRequest(f);
         },
         "GetChallengeFeeds (null) 1 -1 -1 (null)", {}},
        {"a friend's profile", [](auto&) {},
         [](auto& f) {
             f.broker.fetchProfileBatch(User("501", "k501"));
             f.core.mRequests.erase(f.core.mRequests.begin());  // the friend's missing avatar
             std::string requests;
             for (const std::string& line : f.core.mRequests) requests += line + ";";
             return requests;
         },
         "GetUserProfile k501;GetGamesOwned [501,(null)];", {}},
        {"the user's profile", [](auto&) {},
         [&](auto& f) {
             f.broker.fetchUserProfile();
             return lastRequest(f);
         },
         "GetUserProfile ", {}},
        {"the news with the owned games", [](auto&) {},
         [&](auto& f) {
             f.broker.fetchNewsUpdatesBatch();
             return lastRequest(f);
         },
         "GetGamesOwned [(null)]", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DataBrokerFixture f;
        row.signedIn(f);
        // The sign-out comes after signedIn, so requests already made keep their ids and can still
        // be answered. Rows that start nothing before it show an operation begun without a user.
        f.core.mbSignedOut = true;
        EXPECT_EQ(row.signedOut(f), row.seen);
        EXPECT_EQ(f.Names(), row.names);
    }
}

// Two stories differ only in their category. nimbus_score gives feed type 8; a category without a
// type of its own still gives a row, with type 0, so unknown news is not dropped.
TEST(DataBroker, NewsRecordsByCategory) {
    DataBrokerFixture f;
    f.broker.fetchNewsUpdates();
    EXPECT_EQ(f.core.mRequests.back(), "GetUserFeeds (null) (null) 1 -1 -1 (null)");
    Array items;
    for (const char* label : {"nimbus_score", "something_else"}) {
        auto story = std::make_shared<NewsFeed_Content>();
        story->m_categoryLabel = label;
        story->m_owner = "501";
        items.emplace_back(story);
    }
    // The stories carry just the owner's id 501. The cached user turns it into k501, the id by
    // which avatars are asked for. It appears twice in that request, once for each story, because
    // repeated ids are not merged.
    f.core.mCachedUsers = {User("501", "k501")};
    f.Answer(42, "GetUserFeeds", Data("newsFeedData", Value(items)));
    ASSERT_EQ(f.Names(), std::vector<std::string>{"DM_NEWS_UPDATES_RETRIEVED"});
    const Array& rows = f.posted[0].mUserInfo["fetchNewsUpdates"].GetArray();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].As<KAPPA_NewsFeed>(KAPPA_NewsFeed::kClassName)->mFeedType, 8);
    EXPECT_EQ(rows[1].As<KAPPA_NewsFeed>(KAPPA_NewsFeed::kClassName)->mFeedType, 0);
    EXPECT_FALSE(rows[0].As<KAPPA_NewsFeed>(KAPPA_NewsFeed::kClassName)->mTargetLink);
    // Then the owned games, the missing avatars, and the news date moves on.
    EXPECT_EQ(f.core.mRequests.end()[-2], "GetGamesOwned [500]");
    EXPECT_EQ(f.core.mRequests.back(), "GetAvatarsByUserIds [k501,k501]");
    // The clock stands still, so the stored date is exactly kNow. The next read asks from 300 s
    // before it, 1766999700 instead of 1767000000, so two reads overlap a little and news near the
    // border is not missed.
    EXPECT_EQ(f.broker.newsFeedLastUpdateDate, std::optional<Date>(Date{kNow}));
    f.broker.fetchNewsUpdates();
    EXPECT_EQ(f.core.mRequests.back(), "GetUserFeeds (null) (null) 1 -1 -1 " + DescribeDate(Date{kNow - 300}));
}

TEST(DataBroker, FriendsOfUnknownAppStatusAreCheckedFirst) {
    DataBrokerFixture f;
    f.broker.fetchMyFriends();
    // Three friends with is_app_user 0, so the list cannot yet be split into those who use the app
    // and those who do not.
    Array friends = {Value(User("601", "k601", 0)), Value(User("602", "k602", 0)), Value(User("603", "k603", 0))};
    f.Answer(103, "GetFriendList", Data("friendsList", Value(friends)));
    const auto checks = std::count_if(f.core.mRequests.begin(), f.core.mRequests.end(),
                                      [](const std::string& line) { return line.rfind("IsAppUser", 0) == 0; });
    // One request covers the three friends, by their qzmobileUserId and not their keystoneId.
    // Nothing is posted while the check is open.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(f.core.IdOf("IsAppUser [601,602,603]") >= 0, true);
    EXPECT_TRUE(f.posted.empty());
    // The check's answer brings no statuses to the broker; it leads to a second request for the
    // friend list. The result is built from that second list alone: 601 with status 2, 602 with
    // status 1, and no trace of 603, who is missing from it.
    f.Answer(106, "IsAppUser");
    EXPECT_EQ(f.core.mRequests.back(), "GetFriendList 0");
    f.Answer(103, "GetFriendList", Data("friendsList", Value(Array{Value(User("601", "k601", 2)), Value(User("602", "k602", 1))})));
    ASSERT_EQ(f.Names(), std::vector<std::string>{"DM_MY_FRIENDS_RETRIEVED"});
    EXPECT_EQ(f.posted[0].mUserInfo["fetchMyFriends"]["resultHas"].GetArray().size(), 1u);
    EXPECT_EQ(f.posted[0].mUserInfo["fetchMyFriends"]["resultDontHave"].GetArray().size(), 1u);
}

// Makes a contact as the address book delivers it. Both lists are set even when empty, so a
// contact without addresses still has an "emails" entry.
Value Person(const std::string& name, std::vector<std::string> emails, std::vector<std::string> phones) {
    Dictionary person;
    person.Set("name", name);
    Array e, p;
    for (auto& text : emails) e.emplace_back(text);
    for (auto& text : phones) p.emplace_back(text);
    person.Set("emails", Value(e));
    person.Set("phones", Value(p));
    return Value(std::move(person));
}

TEST(DataBroker, AddressBookSearch) {
    DataBrokerFixture f;
    f.core.mbNimbusUserSignedIn = false;
    // The people are out of order, and the request is expected in the order Al, Bo, Cy. Nobody has
    // neither an address nor a number.
    f.fakes.mAddressBookPeople = Value(Array{Person("Cy", {"cy@example.com"}, {}), Person("Al", {"al@example.com"}, {}),
                                             Person("Bo", {"bo@example.com"}, {"555"}), Person("Nobody", {}, {})});
    f.broker.fetchSearchFriendsResult(0, {});
    EXPECT_EQ(f.core.mRequests.back(), "SearchUsersByEmails [al@example.com,bo@example.com,cy@example.com]");
    // The found users are matched to contacts by e-mail address. Al is a friend already, Cy is
    // not, and Bo's address is not in the answer.
    auto al = User("701", "k701", 2, 2);
    al->email = "al@example.com";
    auto cy = User("703", "k703", 2, 1);
    cy->email = "cy@example.com";
    f.Answer(229, "SearchUsersByEmails", Data("registeredUsersData", Value(Array{Value(al), Value(cy)})));
    ASSERT_EQ(f.Names(), std::vector<std::string>{"DM_FRIENDS_SEARCH_RETRIEVED"});
    const Value& result = f.posted[0].mUserInfo["fetchSearchFriendsResult:parameters:"];
    const Array& in = result["resultInKappa"].GetArray();
    ASSERT_EQ(in.size(), 2u);
    const auto first = in[0].As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName);
    const auto second = in[1].As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName);
    EXPECT_EQ(first->mDisplayName, OptText("user-701"));
    EXPECT_EQ(first->mFriendStatus, KAPPA_SocialUserSearchResult::kFriend);
    EXPECT_EQ(first->mEmail, OptText("al@example.com"));
    EXPECT_EQ(second->mFriendStatus, KAPPA_SocialUserSearchResult::kCanAdd);
    // Bo is the one entry. Nobody, who cannot be reached by mail or phone, is left out; counting
    // him would make it two.
    EXPECT_EQ(result["resultNotInKappa"].GetArray().size(), 1u);
    EXPECT_EQ(f.core.mRequests.back(), "GetAvatarsByUserIds [k701,k703]");

    // Without e-mail addresses nothing is asked: every contact is not on the platform.
    DataBrokerFixture g;
    // The result is posted from within the call, as there is no answer to wait for. A contact
    // without a name is shown by its phone number, and "555-2" stands before "Zed" in the sorted
    // list.
    g.fakes.mAddressBookPeople = Value(Array{Person("Zed", {}, {"555-1"}), Person("", {}, {"555-2"})});
    g.broker.fetchSearchFriendsResult(0, {});
    ASSERT_EQ(g.Names(), std::vector<std::string>{"DM_FRIENDS_SEARCH_RETRIEVED"});
    const Value& local = g.posted[0].mUserInfo["fetchSearchFriendsResult:parameters:"];
    EXPECT_TRUE(local["resultInKappa"].GetArray().empty());
    ASSERT_EQ(local["resultNotInKappa"].GetArray().size(), 2u);
    EXPECT_EQ(local["resultNotInKappa"].GetArray()[0].As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName)->mDisplayName,
              OptText("555-2"));
    EXPECT_TRUE(g.core.mRequests.empty());

    // People in the platform's order of names, letters without regard to case.
    using Ordering = QZ::Platform::Services::PersonSortOrdering;
    const auto named = [](const char* first, const char* last, const char* email) {
        Value person = Person("", {email}, {});
        person.MutableDictionary().Set("firstName", first);
        person.MutableDictionary().Set("lastName", last);
        return person;
    };
    // Compared byte by byte, "ann" would come after "Bob" and "Cy", since capitals sort before
    // small letters. By last name, Cy has none and takes his place by his first name, between
    // Adams and Zed; an empty key would have put him first.
    const std::pair<Ordering, const char*> orders[] = {
        {Ordering::kByFirstName, "SearchUsersByEmails [ann@x.test,bob@x.test,cy@x.test]"},
        {Ordering::kByLastName, "SearchUsersByEmails [bob@x.test,cy@x.test,ann@x.test]"}};
    for (const auto& [ordering, asked] : orders) {
        DataBrokerFixture h;
        h.fakes.mAddressBookOrdering = ordering;
        h.fakes.mAddressBookPeople = Value(Array{named("ann", "Zed", "ann@x.test"), named("Bob", "Adams", "bob@x.test"),
                                                 named("Cy", "", "cy@x.test")});
        h.broker.fetchSearchFriendsResult(0, {});
        EXPECT_EQ(h.core.mRequests.back(), asked);
    }
}

TEST(DataBroker, SettingsSaves) {
    DataBrokerFixture f;
    // Setting a user without an avatar asks for it at once, so the avatar request is the newest
    // one before any save is made.
    f.broker.setUser(User("500", "k500"));
    EXPECT_EQ(f.core.mRequests.back(), "GetAvatarsByUserIds [k500]");
    Dictionary password;
    password.Set("password", "s3cret");
    f.broker.saveProfileSettings(0, password);
    // The recorded line says that a password was given, not which. The profile no longer holds it
    // even though the request is still unanswered, so the text is not kept for the time of the
    // wait.
    EXPECT_EQ(f.core.mRequests.back(), "ChangePassword given");
    EXPECT_FALSE(f.broker.mMyProfile->mPassword);
    f.Answer(196, "ChangePassword");
    EXPECT_EQ(f.Names().back(), "DM_SAVE_SETTINGS_RETRIEVED");

    // A privacy save answers when both of its requests did, with the first failure and, when the
    // other request was made, the part made.
    Dictionary privacy;
    // One privacy value goes out as two requests, and 0 becomes 4 in both of them.
    privacy.Set("privacy", 0);
    f.broker.saveProfileSettings(8, privacy);
    EXPECT_EQ(f.core.mRequests.end()[-2], "SetProfileVisibility 4");
    EXPECT_EQ(f.core.mRequests.back(), "ChangeEmailOptinStatus 4");
    f.Answer(258, "SetProfileVisibility", Data("errorCode", Value("-5")));
    // The count is still one, from the password save. The failure of the first request is kept
    // until the second one is answered, and then both outcomes go into one list: the error "-5",
    // then "emailOptin" for the part that was made.
    EXPECT_EQ(f.posted.size(), 1u);
    f.Answer(227, "ChangeEmailOptinStatus");
    ASSERT_EQ(f.posted.size(), 2u);
    EXPECT_EQ(f.posted[1].mUserInfo["saveProfileSettings:values:"], Value(Array{Value("-5"), Value("emailOptin")}));

    // A type with no request answers at once instead of waiting for ever.
    f.broker.saveProfileSettings(5, {});
    ASSERT_EQ(f.posted.size(), 3u);
    EXPECT_EQ(f.posted[2].mUserInfo["saveProfileSettings:values:"], Value(Array{}));
    EXPECT_TRUE(f.broker.calls().empty());

    // A save that times out, or fails without a reason, answers an unknown failure, never "saved".
    Dictionary gender;
    gender.Set("gender", 1);
    f.broker.saveProfileSettings(4, gender);
    f.Answer(36, "ChangeUserProfile");
    EXPECT_EQ(f.posted.back().mUserInfo["saveProfileSettings:values:"], Value(Array{Value("")}));
    f.broker.saveProfileSettings(0, password);
    f.Answer(36, "ChangePassword");
    EXPECT_EQ(f.posted.back().mUserInfo["saveProfileSettings:values:"], Value(Array{Value("")}));
    f.broker.saveProfileSettings(4, gender);
    f.Answer(244, "ChangeUserProfile");
    EXPECT_EQ(f.posted.back().mUserInfo["saveProfileSettings:values:"], Value(Array{Value("")}));
}

TEST(DataBroker, LastLoginTexts) {
    DataBrokerFixture f;
    // The wording comes from the string manager of a real social context on the same foundation,
    // handed to the scripted core. The ASSERT stops the test before the pointer is used further
    // down.
    QZ::Social::SocialContext context(f.foundation);
    f.core.mpTexts = context.sharedStringManager();
    ASSERT_NE(f.core.mpTexts, nullptr);
    const double day = 86400;
    // The largest unit that fits is used. 3 days stay days, 7 make a week and 14 two weeks, while
    // 28 days already read as a month and not as 4 weeks. A date in the future or no date gives an
    // empty text.
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 60}).rfind("Today at ", 0), 0u);
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 1 * day}), "1 day ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 3 * day}), "3 days ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 7 * day}), "1 week ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 14 * day}), "2 weeks ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 28 * day}), "1 month ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow - 60 * day}), "2 months ago");
    EXPECT_EQ(f.broker.getLastLoginString(Date{kNow + day}), "");
    EXPECT_EQ(f.broker.getLastLoginString(std::nullopt), "");
    // Today's time in the short time style of the interface's language.
    const time_t seen = time_t(kNow - 60);
    tm local{};
    localtime_r(&seen, &local);
    char clock[64];
    // The hour goes from 0 to 23 over to 1 to 12: hour 0 gives (0 + 11) % 12 + 1 = 12, hour 12
    // gives 12, and hour 13 gives 1.
    std::snprintf(clock, sizeof clock, "%d:%02d %s", (local.tm_hour + 11) % 12 + 1, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    EXPECT_NE(f.broker.getLastLoginString(Date{kNow - 60}).find(clock), std::string::npos) << clock;
    // The language can change while the broker lives, and the next text follows it. French uses 24
    // hours with two digits, and the absence of a capital M shows that no AM or PM is left over.
    f.core.mpTexts->setLanguage(QZ::Social::KAPPA_StringManager::LanguageNumberForCode("fr"));
    std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
    const std::string french = f.broker.getLastLoginString(Date{kNow - 60});
    EXPECT_NE(french.find(clock), std::string::npos) << french;
    EXPECT_EQ(french.find("M"), std::string::npos) << french;
    // A date in the short date and time styles of the interface's language.
    char date[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions. clock still holds the
    // French time from above, so the expected text is the date, a space and that time.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d ", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    EXPECT_EQ(f.broker.getStringFromDate(Date{kNow - 60}), date + std::string(clock));
    EXPECT_EQ(f.broker.getStringFromDate(std::nullopt), "");
}

// How a change's failure ended reaches its screen: the core's word first (a refusal, a request
// that never went, no answer), else a failure event without data is no answer and one carrying
// the server's error a refusal. A refusal with the server's own message is told by the root's
// popup of that message, so the screen adds none; nothing refused or unsent is "not known".
TEST(DataBroker, AChangesFailureSaysHowItEnded) {
    // A chain ends with its failure event after a step's time-out too (without data); the others
    // end so only when refused.
    struct Change {
        // request finds the operation's request, failure is the event that reports it as failed,
        // key is the call's name in the posted result, and start begins the operation. chain tells
        // the two kinds of failure event apart.
        const char* request;
        int32_t failure;
        const char* key;
        void (*start)(KAPPA_DataManager&);
        bool chain = true;
    };
    // The seven changes are combined with the nine cases below, 63 runs in all. chain is true
    // unless a row says otherwise, so just RejectInvitation, BlockUser and ReportUser differ.
    const Change changes[] = {
        {"DeleteFriend", 204, "deleteFriend:", [](KAPPA_DataManager& b) { b.deleteFriend(User("601", "k601")); }},
        {"InviteFriend", 101, "addFriend:", [](KAPPA_DataManager& b) {
             KAPPA_SocialUserSearchResult zoe;
             zoe.mKeystoneId = "k61";
             b.addFriend(zoe);
         }},
        {"AcceptInvite", 200, "acceptFriend:", [](KAPPA_DataManager& b) { b.acceptFriend("k62"); }},
        {"RejectInvitation", 202, "rejectFriend:", [](KAPPA_DataManager& b) { b.rejectFriend("k62"); }, false},
        {"DeleteStory", 48, "deleteStory:", [](KAPPA_DataManager& b) { b.deleteStory("n7"); }},
        {"BlockUser", 208, "blockUser:", [](KAPPA_DataManager& b) { b.blockUser("k63"); }, false},
        {"ReportUser", 240, "reportUser:withMessage:", [](KAPPA_DataManager& b) { b.reportUser("k63", "He cheated"); }, false},
    };
    // A failure reaches the broker in one of two ways: as the general time-out event or as the
    // operation's own failure event.
    enum class Via { kServerError, kFailureEvent };
    // coreSays is what the core reports about the request's end. When it is absent the broker has
    // to judge by the event alone, and errorData then decides whether that event carries an error
    // code.
    struct Case {
        const char* name;
        Via via;
        std::optional<RequestEnd> coreSays;
        bool errorData;
        std::optional<std::string> serverMessage;
        const char* expectedKey;
        bool told;
    };
    // expectedKey is written for a chain. For the other changes the case "chain's end without
    // data" is corrected in the loop, because there the bare failure event already means a
    // refusal.
    const Case cases[] = {
        {"time-out", Via::kServerError, std::nullopt, false, std::nullopt, KAPPA_DataManager::kOutcomeNotKnownKey, false},
        {"no answer by the core", Via::kServerError, RequestEnd::kNoAnswer, false, std::nullopt, KAPPA_DataManager::kOutcomeNotKnownKey, false},
        {"refused by status", Via::kServerError, RequestEnd::kRefused, false, std::nullopt, KAPPA_DataManager::kRefusedKey, false},
        {"refused with a message", Via::kServerError, RequestEnd::kRefused, false, "Not allowed", KAPPA_DataManager::kRefusedKey, true},
        {"never sent", Via::kServerError, RequestEnd::kNotSent, false, std::nullopt, KAPPA_DataManager::kNotSentKey, false},
        {"chain's end without data", Via::kFailureEvent, std::nullopt, false, std::nullopt, KAPPA_DataManager::kOutcomeNotKnownKey, false},
        {"chain's end refused by code", Via::kFailureEvent, std::nullopt, true, std::nullopt, KAPPA_DataManager::kRefusedKey, false},
        {"chain's end never sent", Via::kFailureEvent, RequestEnd::kNotSent, false, std::nullopt, KAPPA_DataManager::kNotSentKey, false},
        {"chain's end refused, said by the core", Via::kFailureEvent, RequestEnd::kRefused, false, std::nullopt, KAPPA_DataManager::kRefusedKey, false},
    };
    const char* const keys[] = {KAPPA_DataManager::kOutcomeNotKnownKey, KAPPA_DataManager::kRefusedKey, KAPPA_DataManager::kNotSentKey};
    for (const Change& change : changes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(change.request) + ", " + c.name);
            DataBrokerFixture f;
            // Both registrations are needed for the checks to mean something: a server error or
            // message would not be posted without them, and its absence would then prove nothing.
            f.broker.notifyServerError();
            f.broker.notifyCustomServerErrorMessage();
            change.start(f.broker);
            const int32_t id = f.core.IdOf(change.request);
            ASSERT_GE(id, 0);
            // The end and the message are stored before the event is sent, since the broker looks
            // them up while it handles the event.
            if (c.coreSays) f.core.mRequestEnds[id] = *c.coreSays;
            if (c.serverMessage) f.core.mErrorMessages[id] = *c.serverMessage;
            if (c.via == Via::kServerError)
                f.core.Answer(SocialEvent::kRequestTimedOut, id);
            else
                f.core.Answer(SocialEvent(change.failure), id, c.errorData ? Data("errorCode", Value("-5")) : Value());
            // The pointer leads into f.posted, which is not added to after this point, so it stays
            // valid. If several notifications held the key, the last would be taken.
            const Posted* posted = nullptr;
            for (const Posted& p : f.posted)
                if (!p.mUserInfo[change.key].IsNull()) posted = &p;
            ASSERT_NE(posted, nullptr);
            // No "Cannot connect" for a change: it reads as "not made".
            for (const Posted& p : f.posted) EXPECT_NE(p.mName, "DM_SERVER_ERROR");
            EXPECT_EQ(posted->mUserInfo[change.key], Value("0"));
            // For RejectInvitation with a bare failure event and no word from the core, this is
            // true and the expected key becomes kRefusedKey instead of kOutcomeNotKnownKey. If the
            // core says kNotSent it is false: the core's word goes before the event.
            const bool refusedEvent = !change.chain && c.via == Via::kFailureEvent && !c.coreSays;
            const std::string expected = refusedEvent ? KAPPA_DataManager::kRefusedKey : c.expectedKey;
            // Exactly one of the three marks may be set, so the two others are checked to be
            // absent. expected is a std::string, which makes the comparison go by text and not by
            // address.
            for (const char* key : keys) EXPECT_EQ(posted->mUserInfo[key].BoolValue(), key == expected) << key;
            // A plain refusal leaves the telling to the screen; the mark is expected just in the
            // case with a server message, where the message popup does it.
            EXPECT_EQ(KAPPA_DataManager::serverErrorTold(posted->mUserInfo), c.told);
            // The server's words come marked as a refused change's: the root says it was not made.
            const Posted* words = nullptr;
            for (const Posted& p : f.posted)
                if (p.mName == "DM_CUSTOM_SERVER_ERROR_MSG") words = &p;
            EXPECT_EQ(words != nullptr, c.serverMessage.has_value());
            if (words) {
                EXPECT_EQ(words->mUserInfo["notifyCustomServerErrorMessage"][KAPPA_DataManager::kChangeRefusedKey].BoolValue(),
                          expected == KAPPA_DataManager::kRefusedKey);
            }
        }
    }
}

// A read that failed is marked so, apart from an answer with an empty list: a screen keeps the
// list it shows rather than show "none".
TEST(DataBroker, AFailedReadIsNotAnEmptyList) {
    // Both passes deliver the same empty array for the invitations, so the value alone cannot tell
    // them apart. Only the mark read by readFailed differs, and it belongs to one call: the
    // challenges in the same batch stay unmarked.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "answered");
        DataBrokerFixture f;
        f.broker.fetchNewsInvitesBatch(false);
        f.Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Value(Array{})));
        f.Answer(103, "GetFriendList", Data("friendsList", Value(Array{})));
        if (fails) f.Answer(172, "GetReceivedInvites");
        else f.Answer(171, "GetReceivedInvites", Data("invitations", Value(Array{})));
        ASSERT_EQ(f.Names(), std::vector<std::string>{"DM_NEWS_INVITES_DATA_RETRIEVED"});
        EXPECT_EQ(KAPPA_DataManager::readFailed(f.posted[0].mUserInfo, "fetchReceivedInvites"), fails);
        EXPECT_FALSE(KAPPA_DataManager::readFailed(f.posted[0].mUserInfo, "fetchNewsChallenges"));
        EXPECT_EQ(f.posted[0].mUserInfo["fetchReceivedInvites"], Value(Array{}));
    }
    // A time-out of a friend list: "Cannot connect", and the list's call marked failed.
    DataBrokerFixture f;
    f.broker.notifyServerError();
    f.broker.fetchMyFriendsBatch();
    f.Answer(169, "GetSentInvites", Data("invitations", Value(Array{})));
    f.Answer(36, "GetFriendList");
    ASSERT_EQ(f.Names(), (std::vector<std::string>{"DM_SERVER_ERROR", "DM_MY_FRIENDS_DATA_RETRIEVED"}));
    EXPECT_TRUE(KAPPA_DataManager::readFailed(f.posted[1].mUserInfo, "fetchMyFriends"));
    EXPECT_FALSE(KAPPA_DataManager::readFailed(f.posted[1].mUserInfo, "fetchSentInvites"));
    EXPECT_TRUE(KAPPA_DataManager::serverErrorTold(f.posted[1].mUserInfo));
}

}  // namespace
