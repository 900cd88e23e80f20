// The friends screen over the real data broker and the scriptable core: its groups and rows, the
// searches and their results, adding and inviting, the network list and the Gmail login form.
#include "social/ui/KAPPA_FriendsViewController.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "social/core/GameInfo.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_GmailLoginViewController.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/KappaScreenHost.h"
#include "tests/social/support/KappaUiServices.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

// The root as the screen sees it: records the routes and forms asked of it.
struct Root final : QZTest::KappaScreenHost {
    Root() : KappaScreenHost(2) {}
    void goToFriendProfile(std::shared_ptr<SocialUser> user) override {
        calls.push_back("profile " + (user ? user->keystoneId.value_or("?") : std::string("(null)")));
    }
    void showPopupRequiredSignIn() override { calls.push_back("signInRequired"); }
    void showGmailLoginView(KAPPA_GmailLoginViewControllerDelegate*) override { calls.push_back("gmailLogin"); }
    void closeGmailLoginView() override { calls.push_back("closeGmailLogin"); }
    void openSMSClient(const std::optional<std::string>& to, const std::optional<std::string>& text) override {
        calls.push_back("sms " + to.value_or("(null)") + " " + text.value_or("(null)"));
    }
    void openEmailClient(const std::optional<std::string>& to, const std::optional<std::string>& text) override {
        calls.push_back("mail " + to.value_or("(null)") + " " + text.value_or("(null)"));
    }
    bool canSendText() override { return true; }
    bool canSendMail() override { return true; }
};

std::shared_ptr<SocialUser> Person(const std::string& keystone, int32_t appUser = 2) {
    auto user = std::make_shared<SocialUser>();
    user->keystoneId = keystone;
    user->qzmobileUserId = "q" + keystone;
    user->displayname = "user " + keystone;
    user->is_app_user = appUser;
    return user;
}

std::shared_ptr<KAPPA_SocialUserSearchResult> Result(const std::string& keystone, int32_t status) {
    auto result = std::make_shared<KAPPA_SocialUserSearchResult>();
    result->mKeystoneId = keystone;
    result->mDisplayName = "found " + keystone;
    result->mFriendStatus = status;
    result->mEmail = keystone + "@example.com";
    return result;
}

Fdn::Array Array(const std::vector<std::shared_ptr<SocialUser>>& users) { return Fdn::Array(users.begin(), users.end()); }

struct Screen : QZTest::KappaUiServices {
    Screen() {
        loop.UseVirtualClock(1.7e9);
        core.mpTexts = social.sharedStringManager();
        core.mbNimbusUserSignedIn = true;
        root.window->SetBackgroundColor(UI::Color::White());
        application.MakeKeyAndVisible(root.window);
        friends = std::make_unique<KAPPA_FriendsViewController>(social, application, core, broker, &popups, &root);
        EXPECT_NE(friends->GetView(), nullptr) << friends->LoadError();
        friends->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        root.window->AddSubview(friends->GetView());
        friends->ViewWillAppear(false);
        friends->openingView();
    }
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    void Post(int32_t notification, Fdn::Dictionary info) {
        foundation.Notifications().Post(KAPPA_DataManager::getNotificationTypeAsString(notification), &broker,
                                        Fdn::Value(std::move(info)));
    }
    // My friends: the three groups as the broker posts them.
    void MyFriends(const std::vector<std::shared_ptr<SocialUser>>& have, const std::vector<std::shared_ptr<SocialUser>>& dont,
                   const std::vector<std::shared_ptr<SocialUser>>& sent) {
        friends->leftTabPressed();
        Fdn::Dictionary groups;
        groups.Set("resultHas", Fdn::Value(Array(have)));
        groups.Set("resultDontHave", Fdn::Value(Array(dont)));
        Fdn::Dictionary info;
        info.Set("fetchMyFriends", Fdn::Value(std::move(groups)));
        info.Set("fetchSentInvites", Fdn::Value(Array(sent)));
        Post(6, std::move(info));
    }
    void SearchResults(const std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>>& in,
                       const std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>>& notIn,
                       const std::vector<std::shared_ptr<SocialUser>>& sent = {}, bool gmailError = false) {
        Fdn::Dictionary found;
        found.Set("resultInKappa", Fdn::Value(Fdn::Array(in.begin(), in.end())));
        found.Set("resultNotInKappa", Fdn::Value(Fdn::Array(notIn.begin(), notIn.end())));
        if (gmailError) found.Set("googleContactsError", Fdn::Value("auth"));
        Fdn::Dictionary info;
        info.Set("fetchSearchFriendsResult:parameters:", Fdn::Value(std::move(found)));
        info.Set("fetchSentInvites", Fdn::Value(Array(sent)));
        Post(18, std::move(info));
    }
    UI::TableView& Table() { return *friends->mMainTableView; }
    KAPPA_FriendsNetworkSelectionTableView& Network() { return *friends->mNetworkView; }
    // Add Friends, `text` searched, nobody found: the search row's cell (null when missing).
    KAPPA_FriendsNetworkNimbusCell* SearchFindingNobody(const std::string& text) {
        friends->rightTabPressed();
        auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(Network().mTableView->CellForRow({0, 0}));
        if (!search) return nullptr;
        search->mSearchTextView->SetText(text);
        search->searchBtnPressed();
        SearchResults({}, {});
        return search;
    }
    std::string Alert() {
        KAPPA_PopupErrorMessageViewController* popup = popups.current();
        return popup ? popup->mMessageLblView->Text() : "none";
    }
    // Whether the request went out (besides the broker's own batch requests).
    bool Sent(const std::string& line) {
        const std::vector<std::string> lines = Requests();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        out.swap(core.mRequests);
        return out;
    }

    Root root;
    KAPPA_PopupMessageManager popups{social, application, root};
    std::unique_ptr<KAPPA_FriendsViewController> friends;
};

struct LoginDelegate final : KAPPA_GmailLoginViewControllerDelegate {
    void gmailLoginDoneSelected(const std::string& address, const std::string& password) override {
        calls.push_back("done " + address + " " + std::to_string(password.size()));
    }
    void gmailLoginCancelSelected() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

TEST(GmailLogin, SuffixOnceSecurePasswordAndA55PointRise) {
    const std::pair<const char*, const char*> addresses[] = {
        {"", ""}, {"a", "a"}, {"abc", "abc"}, {"abcd", "abcd@gmail.com"}, {"fan@gmail.com", "fan@gmail.com"},
        {"fan@example.com", "fan@example.com@gmail.com"}};
    for (const auto& [typed, passed] : addresses)
        EXPECT_EQ(KAPPA_GmailLoginViewController::CompleteAddress(typed), passed) << typed;

    QZTest::KappaUiServices s;
    UI::Keyboard keyboard(s.foundation.Notifications());
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    KAPPA_GmailLoginViewController login(s.social, s.application);
    ASSERT_TRUE(login.GetView()) << login.LoadError();
    window->AddSubview(login.GetView());
    login.GetView()->SetFrame(UI::Rect::Make(20, 140, 280, 200));
    EXPECT_TRUE(login.mPasswordTxfView->IsSecureTextEntry());
    EXPECT_EQ(login.mDoneBtnView->CurrentTitle(), s.social.sharedStringManager()->getStringWithKey(63));

    // Return while not raised leaves the view; editing raises it once, by 55 points.
    login.ShouldReturn(*login.mUsernameTxfView);
    EXPECT_EQ(login.GetView()->Frame().origin.y, 140);
    login.mUsernameTxfView->BecomeFirstResponder(keyboard);
    login.mPasswordTxfView->BecomeFirstResponder(keyboard);
    EXPECT_EQ(login.GetView()->Frame().origin.y, 85);
    login.mPasswordTxfView->PressReturn();
    EXPECT_EQ(login.GetView()->Frame().origin.y, 140);
    login.moveDown();
    EXPECT_EQ(login.GetView()->Frame().origin.y, 140);

    LoginDelegate delegate;
    login.delegate = &delegate;
    login.mUsernameTxfView->SetText("fan");
    login.mPasswordTxfView->SetText("secret1");
    login.mDoneBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
    login.mUsernameTxfView->SetText("fanatic");
    login.donePressed();
    login.mCancelBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"done fan 7", "done fanatic@gmail.com 7", "cancel"}));
}


TEST(FriendsScreen, MyFriendsGroupsAndRows) {
    Screen f;
    // Nobody: one section, the blank row, whose go button opens add friends.
    f.MyFriends({}, {}, {});
    EXPECT_EQ(f.friends->NumberOfSections(f.Table()), 1);
    EXPECT_EQ(f.Table().NumberOfRows(0), 1);
    auto* blank = static_cast<KAPPA_FriendsBlankCell*>(f.Table().CellForRow({0, 0}));
    ASSERT_NE(blank, nullptr);
    EXPECT_STREQ(blank->ClassName(), "KAPPA_FriendsBlankCell");
    EXPECT_EQ(blank->mNameLblView->Text(), f.Text(373));
    blank->mGoBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(f.friends->mCurrentTab, KAPPA_FriendsViewController::kAddFriends);
    EXPECT_EQ(f.friends->NumberOfSections(f.Table()), 4);
    EXPECT_EQ(f.friends->mNetworkView->GetView()->Superview(), f.friends->mContentView.get());

    // Three groups: headers and rows by group; a collapsed group keeps its counter.
    f.MyFriends({Person("a"), Person("b")}, {Person("c", 1)}, {Person("d")});
    ASSERT_EQ(f.friends->NumberOfSections(f.Table()), 6);
    const std::vector<int> rows = {1, 2, 1, 1, 1, 1};
    for (int section = 0; section < 6; ++section) EXPECT_EQ(f.Table().NumberOfRows(section), rows[size_t(section)]) << section;
    f.Table().TapRow({0, 0});
    EXPECT_EQ(f.Table().NumberOfRows(1), 0);
    auto* header = static_cast<KAPPA_FriendSectionHeaderCell*>(f.Table().CellForRow({0, 0}));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->mCounterView->mCounterLbl->Text(), "2");
    EXPECT_FALSE(header->mArrowImgView->Transform() == UI::AffineTransform::Identity());
    EXPECT_EQ(header->mTitleLblView->Text(),
              f.social.sharedStringManager()->getStringWithKeyAndData(104, "%GAMENAME%", std::string("Zorb")));
    f.Table().TapRow({0, 0});
    EXPECT_EQ(f.Table().NumberOfRows(1), 2);

    // One friend at a time expands; a pending invitation neither expands nor selects.
    f.Table().TapRow({1, 1});
    EXPECT_STREQ(f.Table().CellForRow({1, 1})->ClassName(), "KAPPA_FriendActionCell");
    f.Table().TapRow({3, 0});
    EXPECT_STREQ(f.Table().CellForRow({1, 1})->ClassName(), "KAPPA_FriendCell");
    EXPECT_STREQ(f.Table().CellForRow({3, 0})->ClassName(), "KAPPA_FriendActionCell");
    f.Table().TapRow({5, 0});
    EXPECT_EQ(*f.friends->mCurrSelRow, (UI::IndexPath{3, 0}));
    EXPECT_STREQ(f.Table().CellForRow({5, 0})->ClassName(), "KAPPA_FriendCell");
    // Its row shows no disclosure mark; a friend's row does, also made from a reused one.
    const auto disclosed = [&](UI::IndexPath path) {
        auto* row = dynamic_cast<KAPPA_FriendCell*>(f.Table().CellForRow(path));
        return row && row->mMoreImgView && !row->mMoreImgView->IsHidden();
    };
    EXPECT_FALSE(disclosed({5, 0}));
    EXPECT_TRUE(disclosed({1, 0}));
    f.Table().ReloadData();
    EXPECT_FALSE(disclosed({5, 0}));
    EXPECT_TRUE(disclosed({1, 0}));

    // The action row: profile, challenge (casual without a challengeable game), delete.
    auto* action = static_cast<KAPPA_FriendActionCell*>(f.Table().CellForRow({3, 0}));
    action->profileAction();
    EXPECT_EQ(f.root.calls.back(), "profile c");
    f.Requests();
    f.friends->challengePressed({1, 0});
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"PostChallengeStory qa (null) (null)"});
    auto game = std::make_shared<GameInfo>();
    game->m_isChallengeable = true;
    f.core.mGameInfos[f.core.mAppSellId] = game;
    f.core.TakeEvents();
    f.friends->challengePressed({1, 0});
    EXPECT_EQ(f.core.TakeEvents(), (std::vector<std::string>{"exit", "challenge (null) qa -1 -1 Friends_Page"}));
    f.friends->dismissPressed({1, 1});
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"DeleteFriend b"});
}

// A removal whose chain ended without an answer may have been made: "No answer" (no error mark),
// and the list is read once the popup is closed. That read failing too keeps the list on show
// (no "No friends yet", which only an answer shows) under "Cannot connect"; the server's answer
// then replaces it. A removal the server refused says so with the generic error.
TEST(FriendsScreen, ARemovalWithoutAnAnswerIsToldSoAndTheListKeptUntilTheServerAnswers) {
    Screen f;
    f.broker.notifyServerError();
    f.MyFriends({Person("a"), Person("b")}, {}, {});
    f.Requests();
    const auto asked = [&](const std::string& prefix) {
        const std::vector<std::string> lines = f.Requests();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    f.friends->dismissPressed({1, 1});
    f.core.Answer(SocialEvent(204), f.core.IdOf("DeleteFriend b"));
    ASSERT_NE(f.popups.current(), nullptr);
    EXPECT_EQ(f.popups.current()->mTitleLblView->Text(), f.Text(420));
    EXPECT_EQ(f.Alert(), f.Text(421));
    EXPECT_TRUE(f.popups.current()->mErrorImgView->IsHidden());
    EXPECT_EQ(asked("DeleteFriend"), 1);
    EXPECT_EQ(asked("GetFriendList"), 0);
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.popups.current(), nullptr);
    EXPECT_GE(f.core.IdOf("GetFriendList"), 0);
    f.core.Answer(SocialEvent(36), f.core.IdOf("GetFriendList"));
    f.core.Answer(SocialEvent(36), f.core.IdOf("GetSentInvites"));
    EXPECT_EQ(f.friends->NumberOfSections(f.Table()), 6);
    EXPECT_EQ(f.Table().NumberOfRows(1), 2);
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);

    // The server answers: b is gone.
    f.MyFriends({Person("a")}, {}, {});
    EXPECT_EQ(f.Table().NumberOfRows(1), 1);
    f.Requests();
    f.friends->dismissPressed({1, 0});
    f.core.mRequestEnds[f.core.IdOf("DeleteFriend a")] = RequestEnd::kRefused;
    f.core.Answer(SocialEvent(204), f.core.IdOf("DeleteFriend a"));
    ASSERT_NE(f.popups.current(), nullptr);
    EXPECT_EQ(f.popups.current()->mTitleLblView->Text(), f.Text(301));
    EXPECT_FALSE(f.popups.current()->mErrorImgView->IsHidden());
    f.popups.current()->button1Pressed();
    EXPECT_EQ(asked("GetFriendList"), 0);
    EXPECT_EQ(f.Table().NumberOfRows(1), 1);
}

TEST(FriendsScreen, SearchesAndResults) {
    Screen f;
    f.friends->rightTabPressed();
    KAPPA_FriendsNetworkSelectionTableView& network = f.Network();
    // Five rows; a search text of two characters is refused and nothing is sent.
    ASSERT_EQ(network.mTableView->NumberOfRows(0), 5);
    auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(network.mTableView->CellForRow({0, 0}));
    ASSERT_NE(search, nullptr);
    f.Requests();
    search->mSearchTextView->SetText(" ab ");
    search->searchBtnPressed();
    EXPECT_EQ(f.Alert(), f.Text(238));
    EXPECT_TRUE(f.Requests().empty());
    f.popups.closePopupErrorMessage();

    // A name search: results show the back tab; back keeps the typed text.
    search->mSearchTextView->SetText("fanatic");
    search->searchBtnPressed();
    EXPECT_TRUE(f.Sent("SearchUserByEmailOrUsername fanatic 1"));
    EXPECT_EQ(f.friends->mSearchState, 1);
    f.SearchResults({Result("k1", 0), Result("k2", 0)}, {Result("k3", 1)}, {Person("k2")});
    EXPECT_EQ(f.friends->mEditBackTabState, KAPPA_TabsAndTableViewController::kBack);
    EXPECT_EQ(network.GetView()->Superview(), nullptr);
    ASSERT_EQ(f.Table().NumberOfRows(1), 2);
    // Already invited: pending.
    EXPECT_EQ(f.friends->mSearchResults[0][0]->mFriendStatus, 0);
    EXPECT_EQ(f.friends->mSearchResults[0][1]->mFriendStatus, 2);
    auto* row = static_cast<KAPPA_FriendAddInviteCell*>(f.Table().CellForRow({1, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mType, 0);

    // Adding makes one request, then shows pending.
    row->addInviteBtnPressed();
    EXPECT_EQ(f.Requests().size(), 1u);
    Fdn::Dictionary added;
    added.Set("addFriend:", Fdn::Value(true));
    f.Post(23, std::move(added));
    EXPECT_EQ(f.friends->mSearchResults[0][0]->mFriendStatus, 2);

    // Resuming repeats the search with the same parameters.
    f.friends->resumingView();
    EXPECT_TRUE(f.Sent("SearchUserByEmailOrUsername fanatic 1"));
    f.SearchResults({Result("k1", 0)}, {});
    f.friends->editBackTabPressed();
    EXPECT_EQ(network.GetView()->Superview(), f.friends->mContentView.get());
    EXPECT_EQ(search->mSearchTextView->Text(), "fanatic");

    // No results: the list stays with its no-results row on top; touching the field removes it
    // and the rows below keep their networks.
    search->searchBtnPressed();
    f.SearchResults({}, {});
    EXPECT_EQ(f.friends->mSearchState, 0);
    ASSERT_TRUE(network.mShowNoResults);
    EXPECT_EQ(network.mTableView->NumberOfRows(0), 6);
    auto* facebook = static_cast<KAPPA_FriendsNetworkCell*>(network.mTableView->CellForRow({0, 2}));
    ASSERT_NE(facebook, nullptr);
    EXPECT_EQ(facebook->mNetworkNameLblView->Text(), f.Text(51));
    search->searchEditingStarted();
    EXPECT_EQ(network.mTableView->NumberOfRows(0), 5);
    facebook = static_cast<KAPPA_FriendsNetworkCell*>(network.mTableView->CellForRow({0, 1}));
    ASSERT_NE(facebook, nullptr);
    EXPECT_EQ(facebook->mNetworkNameLblView->Text(), f.Text(51));
    f.core.mbFacebookConnected = true;
    f.Requests();
    facebook->networkBtnPressed();
    EXPECT_EQ(f.friends->mSearchNetwork, KAPPA_FriendsViewController::kFacebook);
    EXPECT_TRUE(f.Sent("GetFacebookFriends"));
    f.friends->resultsLoadingCancelled();

    // A failed Facebook login leaves the list as it is.
    f.core.mbFacebookConnected = false;
    f.friends->connectToNetwork(KAPPA_FriendsViewController::kFacebook);
    Fdn::Dictionary login;
    login.Set("fbLogin", Fdn::Value(false));
    f.Post(31, std::move(login));
    EXPECT_EQ(f.friends->mSearchState, 0);
    EXPECT_EQ(network.GetView()->Superview(), f.friends->mContentView.get());

    // Leaving with results shown discards them.
    search->searchBtnPressed();
    f.SearchResults({Result("k1", 0)}, {});
    ASSERT_EQ(f.friends->mSearchState, 1);
    f.friends->closingView();
    EXPECT_EQ(f.friends->mSearchState, 0);
    EXPECT_TRUE(f.friends->mSearchResults[0].empty());
}

// After a search without results, Go on a network row, pressed through the window, acts as the
// network the row shows: a row made while the no-results row stood (which a first touch removes)
// and a row made again afterwards, once the list was scrolled and the row left sight and came back.
// Return in the search field, typed through the window's keys, searches as Go does and the
// keyboard goes; a text too short is refused the same way.
TEST(FriendsScreen, ReturnInTheSearchFieldSearches) {
    Screen f;
    f.friends->rightTabPressed();
    auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(f.Network().mTableView->CellForRow({0, 0}));
    ASSERT_NE(search, nullptr);
    f.Requests();
    UI::Keyboard& keyboard = f.application.GetKeyboard();
    ASSERT_TRUE(keyboard.Focus(*search->mSearchTextView));
    f.application.PressKey(0, "ab");
    f.application.PressKey(XK_Return, "");
    EXPECT_EQ(f.Alert(), f.Text(238));
    EXPECT_TRUE(f.Requests().empty());
    EXPECT_FALSE(keyboard.IsVisible());
    f.popups.closePopupErrorMessage();

    ASSERT_TRUE(keyboard.Focus(*search->mSearchTextView));
    f.application.PressKey(0, "c");
    f.application.PressKey(XK_KP_Enter, "");
    EXPECT_TRUE(f.Sent("SearchUserByEmailOrUsername abc 1"));
    EXPECT_EQ(f.friends->mSearchState, 1);
    EXPECT_FALSE(keyboard.IsVisible());
}

TEST(FriendsScreen, GoUnderTheNoResultsRowActsAsItsRow) {
    struct Case {
        int row;  // in the list as the search left it, under the no-results row
        int32_t network;
        bool remade;
    };
    for (const Case& c : {Case{2, KAPPA_FriendsViewController::kFacebook, false},
                          Case{3, KAPPA_FriendsViewController::kGmail, false},
                          Case{4, KAPPA_FriendsViewController::kContacts, false},
                          Case{2, KAPPA_FriendsViewController::kFacebook, true},
                          Case{3, KAPPA_FriendsViewController::kGmail, true},
                          Case{4, KAPPA_FriendsViewController::kContacts, true},
                          Case{5, KAPPA_FriendsViewController::kFreeInvite, true}}) {
        SCOPED_TRACE(std::to_string(c.row) + (c.remade ? " remade" : ""));
        Screen f;
        auto* search = f.SearchFindingNobody("fanatic");
        ASSERT_NE(search, nullptr);
        KAPPA_FriendsNetworkSelectionTableView& list = f.Network();
        UI::TableView& table = *list.mTableView;
        ASSERT_TRUE(list.mShowNoResults);
        f.core.mbFacebookConnected = true;
        f.friends->mSearchNetwork = -1;
        int row = c.row;
        if (c.remade) {
            // The field touched: the no-results row goes. The list, two rows high, scrolls to its
            // end and back, so that every row is made again.
            search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(table.CellForRow({0, 1}));
            ASSERT_NE(search, nullptr);
            search->searchEditingStarted();
            ASSERT_FALSE(list.mShowNoResults);
            --row;
            const UI::Rect frame = table.Frame();
            table.SetFrame(UI::Rect::Make(frame.origin.x, frame.origin.y, frame.size.width, 2 * 66));
            table.SetContentOffset({0, table.ContentSize().height});
            table.SetContentOffset({0, 0});
            table.ScrollToRow({0, row});
        }
        auto* cell = static_cast<KAPPA_FriendsNetworkCell*>(table.CellForRow({0, row}));
        ASSERT_NE(cell, nullptr);
        auto* invite = dynamic_cast<KAPPA_FriendsNetworkNimbusInviteCell*>(cell);
        ASSERT_EQ(invite != nullptr, c.network == KAPPA_FriendsViewController::kFreeInvite);
        ASSERT_TRUE(UI::Tap(invite ? *invite->mInviteBtnView : *cell->mNetworkBtnView));
        EXPECT_FALSE(list.mShowNoResults);
        EXPECT_EQ(f.friends->mSearchNetwork, c.network);
    }
}

// After a search without results, whatever takes the no-results row away (the search field
// touched, Go pressed again, a row tapped) leaves the rows where they stood in the window: a
// press at the search's Go right after still searches, and never reaches Facebook's Go below it.
TEST(FriendsScreen, RowsHoldStillWhenTheNoResultsRowGoes) {
    enum class Act { kTouchField, kGoAgain, kTapRow };
    for (const Act act : {Act::kTouchField, Act::kGoAgain, Act::kTapRow}) {
        SCOPED_TRACE(int(act));
        Screen f;
        auto* search = f.SearchFindingNobody("nobody");
        ASSERT_NE(search, nullptr);
        KAPPA_FriendsNetworkSelectionTableView& list = f.Network();
        UI::TableView& table = *list.mTableView;
        ASSERT_TRUE(list.mShowNoResults);
        const auto centre = [](UI::View& view) {
            const UI::Rect bounds = view.Bounds();
            return view.ConvertTo({bounds.MidX(), bounds.MidY()}, nullptr);
        };
        // The row showing Facebook (a reload may hand its cell to another row).
        const auto facebook = [&]() -> KAPPA_FriendsNetworkCell* {
            for (const UI::IndexPath& path : table.IndexPathsForVisibleRows()) {
                auto* cell = dynamic_cast<KAPPA_FriendsNetworkCell*>(table.CellForRow(path));
                if (cell && cell->mNetworkNameLblView && cell->mNetworkNameLblView->Text() == f.Text(51)) return cell;
            }
            return nullptr;
        };
        ASSERT_NE(facebook(), nullptr);
        const UI::Point go = centre(*search->mSearchBtnView), field = centre(*search->mSearchTextView),
                        facebookGo = centre(*facebook()->mNetworkBtnView);
        f.Requests();
        switch (act) {
        case Act::kTouchField: ASSERT_TRUE(UI::Tap(*search->mSearchTextView)); break;
        case Act::kGoAgain:
            ASSERT_TRUE(UI::Tap(*search->mSearchBtnView));
            f.friends->resultsLoadingCancelled();
            break;
        case Act::kTapRow: table.TapRow({0, 2}); break;
        }
        ASSERT_FALSE(list.mShowNoResults);
        EXPECT_EQ(centre(*search->mSearchBtnView), go);
        EXPECT_EQ(centre(*search->mSearchTextView), field);
        ASSERT_NE(facebook(), nullptr);
        EXPECT_EQ(centre(*facebook()->mNetworkBtnView), facebookGo);
        f.Requests();
        f.core.mbFacebookConnected = true;
        EXPECT_NE(UI::TouchAt(*f.root.window, go), nullptr);
        EXPECT_EQ(f.friends->mSearchNetwork, KAPPA_FriendsViewController::kManual);
        EXPECT_TRUE(f.Sent("SearchUserByEmailOrUsername nobody 1"));
        EXPECT_FALSE(f.Sent("GetFacebookFriends"));
        // A search that again finds nobody shows the row where it stood, the list at its top.
        f.SearchResults({}, {});
        ASSERT_TRUE(list.mShowNoResults);
        EXPECT_EQ(centre(*search->mSearchBtnView), go);
        EXPECT_EQ(table.ContentInset().top, 0);
    }
}

TEST(FriendsScreen, GmailSearchNeverKeepsThePassword) {
    Screen f;
    f.friends->rightTabPressed();
    f.friends->connectToNetwork(KAPPA_FriendsViewController::kGmail);
    EXPECT_EQ(f.root.calls.back(), "gmailLogin");
    f.friends->gmailLoginDoneSelected("fan@gmail.com", "");
    EXPECT_EQ(f.Alert(), f.Text(309));
    f.popups.closePopupErrorMessage();
    f.Requests();
    f.friends->gmailLoginDoneSelected("fan@gmail.com", "secret1");
    EXPECT_TRUE(f.Sent("GetGoogleContacts fan@gmail.com password given"));
    ASSERT_TRUE(f.friends->mPreviousSearchParameters);
    EXPECT_FALSE(f.friends->mPreviousSearchParameters->Contains("password"));
    f.SearchResults({Result("k1", 0)}, {Result("k9", 1)});
    // Resuming on contacts results asks for the login again instead of replaying.
    f.root.calls.clear();
    f.friends->resumingView();
    EXPECT_TRUE(f.Requests().empty());
    EXPECT_EQ(f.root.calls, std::vector<std::string>{"gmailLogin"});

    // A failed authentication: the error popup, whose button reopens the login form.
    f.friends->gmailLoginDoneSelected("fan@gmail.com", "wrong");
    f.SearchResults({}, {}, {}, true);
    EXPECT_EQ(f.Alert(), f.Text(353));
    EXPECT_EQ(f.friends->mSearchState, 0);
    f.popups.current()->button1Pressed();
    EXPECT_EQ(f.root.calls.back(), "gmailLogin");
}

TEST(FriendsScreen, Invitations) {
    Screen f;
    f.friends->rightTabPressed();
    KAPPA_FriendsNetworkSelectionTableView& network = f.Network();
    auto* invite = static_cast<KAPPA_FriendsNetworkNimbusInviteCell*>(network.mTableView->CellForRow({0, 4}));
    ASSERT_NE(invite, nullptr);
    // The tick boxes show the choice.
    const auto face = [](const UI::Button& box) { return box.ImageForState(box.State())->Pixels(); };
    const auto ticked = f.application.ImageNamed("checked.png")->Pixels();
    const auto empty = f.application.ImageNamed("checkbox.png")->Pixels();
    for (const bool sms : {true, false}) {
        SCOPED_TRACE(sms ? "sms" : "email");
        ASSERT_TRUE(UI::Tap(sms ? *invite->mSMSBtnView : *invite->mEmailBtnView));
        EXPECT_TRUE(face(*invite->mSMSBtnView) == (sms ? ticked : empty));
        EXPECT_TRUE(face(*invite->mEmailBtnView) == (sms ? empty : ticked));
    }
    // SMS chosen: the SMS template; neither chosen: the e-mail one.
    f.Requests();
    invite->smsBtnPressed();
    invite->inviteBtnPressed();
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"GetMessageFromTemplate nimbus_invite_sms {USERNAME=,GAMENAME=Zorb}"});
    Fdn::Dictionary text;
    text.Set("fetchTemplateMessage:parameters:", Fdn::Value("Join me"));
    f.Post(20, std::move(text));
    EXPECT_EQ(f.root.calls.back(), "sms  Join me");
    invite->mSMSBtnView->SetSelected(false);
    invite->inviteBtnPressed();
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"GetMessageFromTemplate nimbus_invite_email {USERNAME=,GAMENAME=Zorb}"});

    // Without the game's name no invitation goes out: the popup closes, the generic error shows.
    f.core.mGameName.reset();
    f.popups.closePopupErrorMessage();
    f.friends->inviteByEmail(Result("k5", 1));
    EXPECT_TRUE(f.Requests().empty());
    EXPECT_EQ(f.popups.mPopupMessageViewController(), nullptr);
    EXPECT_EQ(f.Alert(), f.Text(265));
    // Signed out: the sign-in-required popup.
    f.core.mbNimbusUserSignedIn = false;
    f.friends->addFriend({1, 0}, Result("k6", 0));
    EXPECT_EQ(f.root.calls.back(), "signInRequired");
}

TEST(FriendsScreen, ThreeGroupsGoldenAndRendered) {
    Screen f;
    f.MyFriends({Person("a"), Person("b")}, {Person("c", 1)}, {Person("d")});
    f.friends->mUpdateHeaderView->setMLastUpdateDate(std::nullopt);  // no local time in the dump
    QZTest::ExpectGoldenTree(*f.root.window, "friends_three_groups");
    QZTest::RenderedWindow png(f.application.Text(), *f.root.window, "friends_three_groups");
    for (int section : {0, 2, 4}) {
        const UI::Rect header = f.Table().RectForRow({section, 0});
        const UI::Point at = f.Table().ConvertTo({header.origin.x + 2, header.MidY()}, nullptr);
        png.Probe(int(at.x), int(at.y), {0x34, 0x49, 0x5e});
    }
}

}  // namespace
