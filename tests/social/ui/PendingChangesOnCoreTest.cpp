// Every change whose outcome can be left unknown, on the real core against tools/fake_social_server.py
// serving the demo's own social routes (Ann signed in, her friends Mia and Leo, Kai's invitation,
// Mia's challenge, Zoe found by a search), through the screen that offers it, with every way it can
// end: made, refused, no answer with the server making it, no answer with the server not making it
// (a 5xx), Cancel before it was sent and after, and the read after no answer failing. A change
// whose outcome is not known leaves its target pending: the screen offers it no more (pressed
// again, nothing goes) until a read of the server succeeded, which then shows what the server did;
// one that was made, refused or never sent is settled at once. Each change's requests are counted
// in the server's log. The table asks only what the screens do, so it runs on any build of them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/ui/KAPPA_FriendCells.h"
#include "social/ui/KAPPA_FriendsNetworkSelectionTableView.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "social/ui/KAPPA_NewsViewController.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "social/ui/KappaPopups.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/KappaScreenHost.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

enum class Screen { kProfile, kFriends, kNews, kSearch };
enum class Kind { kBlock, kReport, kRemove, kAccept, kDecline, kIgnore, kInvite };

struct Change {
    const char* name;
    Screen screen;
    Kind kind;
    const char* target;    // the keystone id or story id it concerns
    const char* path;      // its request
    const char* readPath;  // the read that shows what the server did, and the one that fails
};

enum class Outcome { kMade, kRefused, kNoAnswerMade, kNoAnswerNotMade, kCancelBeforeSent, kCancelAfterSent, kReadFails };

constexpr const char* kFriendIds = "/friends/user/5001/globalgroup/friendIds";

const Change kChanges[] = {
    {"Block", Screen::kProfile, Kind::kBlock, "5003", "/friends/blockUser", kFriendIds},
    {"Report", Screen::kProfile, Kind::kReport, "5003", "/user/api/core/reportUser", "/user/api/core/getUserProfile"},
    {"RemoveFromProfile", Screen::kProfile, Kind::kRemove, "5003", "/friends/deleteFriend", kFriendIds},
    {"RemoveFromRow", Screen::kFriends, Kind::kRemove, "5002", "/friends/deleteFriend", kFriendIds},
    {"Accept", Screen::kNews, Kind::kAccept, "5005", "/friends/confirmInvitation", "/friends/retrieveInvitation"},
    {"Decline", Screen::kNews, Kind::kDecline, "5005", "/friends/rejectInvitation", "/friends/retrieveInvitation"},
    {"Ignore", Screen::kNews, Kind::kIgnore, "ch1", "/z2e/api/core/deleteStory", "/z2e/api/core/getUserFeedsForAllGames"},
    {"Invite", Screen::kSearch, Kind::kInvite, "5004", "/friends/inviteFriend", "/user/api/core/searchUserByEmailOrUsername"},
};

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::kMade: return "Made";
    case Outcome::kRefused: return "Refused";
    case Outcome::kNoAnswerMade: return "NoAnswerThenMade";
    case Outcome::kNoAnswerNotMade: return "NoAnswerThenNotMade";
    case Outcome::kCancelBeforeSent: return "CancelBeforeSent";
    case Outcome::kCancelAfterSent: return "CancelAfterSent";
    case Outcome::kReadFails: return "ReadAfterItFails";
    }
    return "";
}

struct Case {
    const Change* change;
    Outcome outcome;
};

std::string TextOf(const Fdn::Value& value) { return value.IsNull() ? std::string() : value.Describe(); }

// The demo's route for a path, as JSON, with `extra` members merged in: the server makes the
// change as the demo does.
std::string DemoRoute(const std::string& path, const std::string& extra) {
    const auto bytes = QZTest::ReadFileBytes(QZTest::ToolPath("demobundle/social_routes.json"));
    const auto routes = Fdn::ValueFromJson(std::string(bytes.begin(), bytes.end()));
    if (!routes.Ok()) return "";
    for (const Fdn::Value& route : routes.value["routes"].GetArray()) {
        if (TextOf(route["path"]) != path) continue;
        Fdn::Value merged = route;
        const auto more = Fdn::ValueFromJson(extra);
        if (more.Ok())
            for (const auto& [key, value] : more.value.GetDictionary().Entries()) merged.MutableDictionary().Set(key, value);
        return Fdn::ValueToJson(merged).value;
    }
    return "";
}

class PendingChangesOnCoreTest : public QZTest::CoreOnServerTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        // The screens' views and their rows leave the window before the core they draw from ends.
        for (UI::View* view : {mProfile ? mProfile->GetView().get() : nullptr, mFriends ? mFriends->GetView().get() : nullptr,
                               mNews ? mNews->GetView().get() : nullptr})
            if (view) view->RemoveFromSuperview();
        mProfile.reset();
        mFriends.reset();
        mNews.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }

    // The routes the outcome needs before the demo's own.
    std::string Overrides(const Change& change, Outcome outcome) {
        std::vector<std::string> routes;
        const std::string path = change.path;
        switch (outcome) {
        case Outcome::kRefused:
            routes.push_back(R"({"path": ")" + path + R"(", "status": 403, "body": "{\"resultCode\": -1, \"message\": \"Not allowed\"}"})");
            break;
        case Outcome::kNoAnswerMade:
        case Outcome::kCancelAfterSent: routes.push_back(DemoRoute(path, R"({"stall": 3})")); break;
        case Outcome::kNoAnswerNotMade: routes.push_back(R"({"path": ")" + path + R"(", "status": 500, "body": ""})"); break;
        case Outcome::kReadFails:
            routes.push_back(R"({"path": ")" + path + R"(", "status": 500, "body": ""})");
            // The first read after it finds the server silent.
            routes.push_back(R"({"path": ")" + std::string(change.readPath) + R"(", "after": ")" + path +
                             R"(", "times": 1, "stall": 3, "body": ""})");
            break;
        default: break;
        }
        std::string json = R"({"routes": [)";
        for (size_t i = 0; i < routes.size(); ++i) json += (i ? "," : "") + routes[i];
        return json + "]}";
    }

    void Start(const Change& change, Outcome outcome) {
        const std::string overrides = mDir / "overrides.json";
        ASSERT_TRUE(QZTest::WriteFileText(overrides, Overrides(change, outcome)));
        ASSERT_TRUE(Serve({overrides, QZTest::ToolPath("demobundle/social_routes.json")}));
        auto device = QZTest::KnownDevice("DEMO-1");
        device->m_iAppSellId = 100;
        device->m_iAppProdId = 42;
        device->m_LangCode = std::string("en");
        device->m_QZUID = "1001";
        mSocial = &StartCore(device);
        mSocial->GetController().mBases.mProduct = mSocial->GetController().mBases.mCipgl = mServer->Url("");
        mCore->SignIn(5001, "auth-ann");
        // The report's country is known: the report is its first request.
        if (QZMTX_KAPPAData* cache = mSocial->GetKappaData()) cache->updateCountryCache("GB");
        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(*mSocial, mCore->application, mHost);
        switch (change.screen) {
        case Screen::kProfile: OpenProfile(); break;
        case Screen::kFriends: OpenFriends(); break;
        case Screen::kNews: OpenNews(); break;
        case Screen::kSearch: OpenSearch(); break;
        }
    }
    template <class S>
    S& Place(std::unique_ptr<S>& screen) {
        screen = std::make_unique<S>(*mSocial, mCore->application, *mSocial, *mBroker, mPopups.get(), &mHost);
        EXPECT_NE(screen->GetView(), nullptr) << screen->LoadError();
        screen->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(screen->GetView());
        screen->ViewWillAppear(false);
        return *screen;
    }
    bool Idle() { return !mPopups->mPopupMessageViewController(); }
    void OpenProfile() {
        auto leo = std::make_shared<SocialUser>();
        leo->keystoneId = "5003";
        leo->qzmobileUserId = "1003";
        leo->displayname = "Leo";
        leo->is_friend = 2;
        Place(mProfile).setMCurrentUser(leo);
        mProfile->openingView();
        ASSERT_TRUE(mLoop.RunUntil([&] { return mProfile->mGames.has_value() && Idle(); }, 30)) << mServer->Log() << mLog;
        mProfile->switchLayout();
    }
    void OpenFriends() {
        Place(mFriends).openingView();
        mFriends->leftTabPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return MiaRow().has_value() && Idle(); }, 30)) << mServer->Log() << mLog;
    }
    void OpenNews() {
        Place(mNews).openingView();
        mNews->rightTabPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return NewsRow().has_value() && Idle(); }, 30)) << mServer->Log() << mLog;
    }
    void OpenSearch() {
        Place(mFriends).openingView();
        ASSERT_TRUE(mLoop.RunUntil([&] { return Idle(); }, 30)) << mServer->Log() << mLog;
        mFriends->rightTabPressed();
        auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(mFriends->mNetworkView->mTableView->CellForRow({0, 0}));
        ASSERT_NE(search, nullptr);
        search->mSearchTextView->SetText("zoe");
        search->searchBtnPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return !mFriends->mSearchResults[0].empty() && Idle(); }, 30)) << mServer->Log() << mLog;
    }
    // Mia's row on My Friends.
    std::optional<UI::IndexPath> MiaRow() {
        for (int group = 0; group < 2; ++group)
            for (size_t i = 0; i < mFriends->mMyFriends[size_t(group)].size(); ++i)
                if (mFriends->mMyFriends[size_t(group)][i]->keystoneId == std::string("5002")) return UI::IndexPath{group * 2 + 1, int(i)};
        return std::nullopt;
    }
    // The row of the change's target on News' invites tab.
    std::optional<UI::IndexPath> NewsRow() {
        if (!mNews->mInvitesList) return std::nullopt;
        const Change& change = *GetParam().change;
        for (size_t i = 0; i < mNews->mInvitesList->size(); ++i) {
            const KAPPA_NewsFeed& feed = *(*mNews->mInvitesList)[i];
            const bool invitation = feed.mFeedType == KAPPA_NewsFeed::kFriendInvitation;
            if ((change.kind == Kind::kIgnore) != invitation &&
                (invitation ? feed.mKeystoneId : feed.mNewsFeedId) == std::string(change.target))
                return UI::IndexPath{0, int(i)};
        }
        return std::nullopt;
    }

    // The control that makes the change pressed, as the person would (the screen's own guard
    // answers for a row on show that offers it no more).
    void Press(const Change& change) {
        switch (change.screen) {
        case Screen::kProfile:
            if (change.kind == Kind::kBlock) mProfile->blockFriend();
            else if (change.kind == Kind::kReport) mProfile->reportFriendWithMessage("He cheated");
            else mProfile->confirmRemoveFriend();
            break;
        case Screen::kFriends:
            if (const auto row = MiaRow()) mFriends->dismissPressed(*row);
            break;
        case Screen::kNews:
            if (const auto row = NewsRow()) {
                if (change.kind == Kind::kAccept) mNews->acceptFriend(*row);
                else if (change.kind == Kind::kDecline) mNews->rejectFriend(*row);
                else mNews->ignoreFriendChallenge(*row);
            }
            break;
        case Screen::kSearch:
            if (!mFriends->mSearchResults[0].empty()) {
                auto* row = static_cast<KAPPA_FriendAddInviteCell*>(mFriends->mMainTableView->CellForRow({1, 0}));
                if (row && mFriends->mSearchResults[0][0]->mFriendStatus == 0) row->addInviteBtnPressed();
            }
            break;
        }
    }
    // Whether the screen offers the change now: pressed, and stopped before anything left (its
    // progress's Cancel at once), so the probe itself sends nothing.
    bool Offered(const Change& change) {
        const size_t sent = Sent(change);
        Press(change);
        if (Idle()) return false;
        if (KAPPA_PopupResultsLoadingViewController* progress = mPopups->mPopupMessageViewController()) progress->cancelPressed();
        ClosePopups();
        mLoop.RunUntil([&] { return Idle(); }, 30);
        ClosePopups();
        EXPECT_EQ(Sent(change), sent) << "the probe sent the change";
        return true;
    }
    // The screen's data read again from the server, as the person would ask for it, and awaited.
    void ReadAgain(const Change& change) {
        ClosePopups();
        switch (change.screen) {
        case Screen::kProfile: mProfile->loadFriendsgames(); break;
        case Screen::kNews:
            mNews->mInvitesList.reset();
            mNews->reloadTableViewDataSource(true);
            break;
        case Screen::kFriends: mFriends->leftTabPressed(); break;
        case Screen::kSearch: mFriends->ReadSearchAgain(); break;
        }
        ASSERT_TRUE(mLoop.RunUntil([&] { return Idle() && (!mNews || mNews->mInvitesList.has_value()); }, 30))
            << mServer->Log() << mLog;
        ClosePopups();
    }
    // The screen shows the change the server made.
    bool MadeShown(const Change& change) {
        switch (change.kind) {
        case Kind::kBlock:
        case Kind::kRemove:
            if (change.screen == Screen::kFriends) return !MiaRow().has_value();
            return mProfile->mCurrentUser && mProfile->mCurrentUser->is_friend != 2;
        case Kind::kAccept:
        case Kind::kDecline:
        case Kind::kIgnore: return !NewsRow().has_value();
        case Kind::kInvite: return !mFriends->mSearchResults[0].empty() && mFriends->mSearchResults[0][0]->mFriendStatus != 0;
        case Kind::kReport: return true;  // nothing of it shows
        }
        return false;
    }
    // Requests of `path` in the server's log (the path whole: followed by its query or the line's end).
    size_t Count(const std::string& kind, const std::string& path) {
        size_t count = 0;
        for (const std::string& line : mServer->Logged(kind)) {
            const size_t at = line.find(" " + path);
            const size_t end = at + 1 + path.size();
            if (at != std::string::npos && (end == line.size() || line[end] == '?' || line[end] == ' ')) ++count;
        }
        return count;
    }
    size_t Sent(const Change& change) { return Count("REQUEST ", change.path); }
    // Its answer in the server's log (a refusal's words go to the root, not here).
    bool Answered(const Change& change) { return Count("ANSWER ", change.path) > 0; }
    std::string Text(int32_t n) { return mSocial->sharedStringManager()->getStringWithKey(n); }
    std::string PopupText() { return mPopups->current() ? mPopups->current()->mMessageLblView->Text() : std::string(); }
    void ClosePopups() {
        while (KAPPA_PopupErrorMessageViewController* popup = mPopups->current()) popup->button1Pressed();
    }

    SocialContext* mSocial = nullptr;
    std::unique_ptr<KAPPA_DataManager> mBroker;
    QZTest::KappaScreenHost mHost{2};
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_ProfileFriendViewController> mProfile;
    std::unique_ptr<KAPPA_FriendsViewController> mFriends;
    std::unique_ptr<KAPPA_NewsViewController> mNews;
};

TEST_P(PendingChangesOnCoreTest, AChangeNotKnownIsOfferedAgainOnlyAfterAReadAndGoesOnce) {
    const Change& change = *GetParam().change;
    const Outcome outcome = GetParam().outcome;
    Start(change, outcome);
    if (HasFatalFailure()) return;
    const bool cancelled = outcome == Outcome::kCancelBeforeSent || outcome == Outcome::kCancelAfterSent;
    // The server makes it (late, past the limit, where it has no answer in time).
    const bool serverMakes = outcome == Outcome::kMade || outcome == Outcome::kNoAnswerMade || outcome == Outcome::kCancelAfterSent;
    mSocial->GetController().dTransferLimit = outcome == Outcome::kCancelAfterSent ? 20 : 1;
    // The reads of what the server did asked so far (a read after the change shows as one more).
    const auto asked = [&] { return Count("REQUEST ", change.readPath); };
    const size_t askedBefore = asked();
    // The reads of it the server answered: one answered after the change may already have settled it
    // (News reads at once after a change with no answer).
    const auto readAnswered = [&] { return Count("ANSWER 200 ", change.readPath); };
    const size_t answeredBefore = readAnswered();

    Press(change);
    ASSERT_FALSE(Idle()) << "the change was not offered\n" << mServer->Log();
    if (outcome == Outcome::kCancelAfterSent) {
        ASSERT_TRUE(mLoop.RunUntil([&] { return Sent(change) == 1; }, 30)) << mServer->Log() << mLog;
    }
    if (cancelled) {
        mPopups->mPopupMessageViewController()->cancelPressed();
    } else {
        ASSERT_TRUE(mLoop.RunUntil([&] { return Idle() && (mPopups->current() || Answered(change)); }, 30)) << mServer->Log() << mLog;
    }

    const bool notKnown = outcome == Outcome::kNoAnswerMade || outcome == Outcome::kNoAnswerNotMade ||
                          outcome == Outcome::kCancelAfterSent || outcome == Outcome::kReadFails;
    if (notKnown) {
        // Said not known, never as "Cannot connect" or the generic error.
        EXPECT_EQ(PopupText(), Text(cancelled ? 424 : change.kind == Kind::kReport ? 422 : 421));
        // Offered no more while it is not known, that is until a read after it was answered.
        if (readAnswered() == answeredBefore) {
            EXPECT_FALSE(Offered(change)) << "offered while not known\n" << mServer->Log();
        }
        // The person closes the popup once the server made it, where it does.
        if (serverMakes) {
            ASSERT_TRUE(mLoop.RunUntil([&] { return Answered(change); }, 30)) << mServer->Log() << mLog;
        }
    } else if (outcome == Outcome::kCancelBeforeSent) {
        EXPECT_EQ(PopupText(), Text(change.kind == Kind::kReport ? 432 : 427));
    }
    ClosePopups();
    if (notKnown) {
        // The person back on the screen: the server is read again.
        ASSERT_TRUE(mLoop.RunUntil([&] { return Idle() && asked() > askedBefore; }, 30)) << mServer->Log() << mLog;
        ClosePopups();
        if (outcome == Outcome::kReadFails) {
            // The read found the server silent: still offered nowhere.
            EXPECT_FALSE(Offered(change)) << "offered again after a failed read";
        }
    }
    // A read that succeeds shows what the server did, and offers what it did not make.
    ReadAgain(change);
    if (HasFatalFailure()) return;
    if (serverMakes) {
        // A profile shows a block or removal made when it was read with the friend list, that is
        // after one whose outcome was not known.
        if (notKnown || change.screen != Screen::kProfile || change.kind == Kind::kReport) {
            EXPECT_TRUE(MadeShown(change)) << "what the server made is not shown\n" << mServer->Log() << mLog;
        }
        if (change.kind == Kind::kReport) {
            EXPECT_TRUE(Offered(change)) << "Report not offered after a read";
        }
    } else {
        EXPECT_TRUE(Offered(change)) << "not offered again after a read that shows it was not made\n" << mServer->Log() << mLog;
    }
    // Once at most: a change not known is never sent twice, one cancelled before it left never went.
    EXPECT_EQ(Sent(change), outcome == Outcome::kCancelBeforeSent ? 0u : 1u) << mServer->Log();
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Change& change : kChanges)
        for (Outcome outcome : {Outcome::kMade, Outcome::kRefused, Outcome::kNoAnswerMade, Outcome::kNoAnswerNotMade,
                                Outcome::kCancelBeforeSent, Outcome::kCancelAfterSent, Outcome::kReadFails})
            cases.push_back({&change, outcome});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryChange, PendingChangesOnCoreTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.change->name) + "_" + OutcomeName(info.param.outcome);
                         });

}  // namespace
