#pragma once
// The friends screen: my friends (who have this game, who do not, pending invitations) in three
// collapsible groups, one friend at a time expanded into its action row; and add friends, which
// starts on the network list and shows a search's results in two groups (platform users to add,
// others to invite). Data comes from the broker's notifications; searches by Gmail go through
// the root's login form and never keep the password.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_SocialUserSearchResult.h"
#include "social/data/SocialUser.h"
#include "social/ui/KAPPA_FriendCells.h"
#include "social/ui/KAPPA_FriendsNetworkSelectionTableView.h"
#include "social/ui/KAPPA_GmailLoginViewController.h"
#include "social/ui/KappaBars.h"
#include "social/ui/KappaOutcome.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KappaScreenRoot.h"

namespace QZ::Social {

class KAPPA_FriendsViewController final : public KAPPA_TabsAndTableViewController,
                                          public KAPPA_FRAFeedDelegate,
                                          public KAPPA_FriendAddInviteDelegate,
                                          public KAPPA_FriendsBlankCellDelegate,
                                          public KAPPA_FriendsNetworkSelectionViewDelegate,
                                          public KAPPA_GmailLoginViewControllerDelegate,
                                          public KAPPA_PopupResultsLoadingDelegate,
                                          public KAPPA_PopupErrorDelegate {
public:
    enum Tab : int32_t { kMyFriends = 0, kAddFriends = 1 };
    // Network types of a search.
    enum Network : int32_t { kContacts = 0, kManual = 1, kFacebook = 2, kGmail = 3, kFreeInvite = 5 };
    static constexpr double kRowHeight = 65, kHeaderHeight = 30;

    // The broker, popups and root are not owned.
    KAPPA_FriendsViewController(SocialContext& context, UI::Application& application, ISocialCore& core,
                                KAPPA_DataManager& broker, KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root);
    ~KAPPA_FriendsViewController() override;
    const char* ClassName() const override { return "KAPPA_FriendsViewController"; }

    // Screen hooks.
    std::string getNavTitle() override { return Text(100); }
    std::string getLeftTabName() override { return Text(149); }
    std::string getRightTabName() override { return Text(18); }
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void openingView() override;
    void updateView() override { reloadData(); }
    void resumingView() override;
    void pausingView() override { synchingDone(); }
    void closingView() override;
    void orientationChanged() override;
    void reloadData() override;
    void resetFrames();
    void resetInfoForPrivacy();
    void showFriendFinder() { rightTabPressed(); }

    // Tabs and loading.
    void leftTabPressed() override;
    void rightTabPressed() override;
    void editBackTabPressed() override;
    bool RespondsToReload() const override { return true; }
    void reloadTableViewDataSource() override { reloadTableViewDataSource(false); }
    void reloadTableViewDataSource(bool showPopup);
    void clearData();
    void goToSearchResult(const std::optional<Fdn::Dictionary>& parameters);
    static std::string getSearchNetworkString(int32_t network);

    // Table.
    int NumberOfSections(UI::TableView&) override;
    int NumberOfRows(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath path) override {
        return path.section % 2 ? kRowHeight : kHeaderHeight;
    }
    void DidSelectRow(UI::TableView& table, UI::IndexPath path) override;
    void ScrollViewWillBeginDragging(UI::ScrollView& view) override;
    void ScrollViewDidScroll(UI::ScrollView& view) override;
    void ScrollViewDidEndDragging(UI::ScrollView& view, bool decelerate) override;

    // Broker answers.
    void handleMyFriendsRetrieved(const Fdn::Notification& notification);
    void handleSearchResultsRetrieved(const Fdn::Notification& notification);
    void handleFriendAdded(const Fdn::Notification& notification);
    void handleFriendDeleted(const Fdn::Notification& notification);
    void handleFacebookInviteDone(const Fdn::Notification& notification);
    void handleFBLogin(const Fdn::Notification& notification);
    void smsMessageReceived(const Fdn::Notification& notification);
    void emailMessageReceived(const Fdn::Notification& notification);
    void removeDataManagerObservers();

    // Rows, network list, login form and popups.
    void challengePressed(const UI::IndexPath& path) override;
    void dismissPressed(const UI::IndexPath& path) override;
    void profilePressed(const UI::IndexPath& path) override;
    void feedClosed(const UI::IndexPath& path) override;
    void addFriend(const UI::IndexPath& path, const std::shared_ptr<KAPPA_SocialUserSearchResult>& result) override;
    void inviteFriend(const UI::IndexPath& path, const std::shared_ptr<KAPPA_SocialUserSearchResult>& result) override;
    void friendsBlankGoPressed() override { rightTabPressed(); }
    void searchFriend(const std::string& text) override;
    void connectToNetwork(int32_t network) override;
    void inviteBySMS(std::shared_ptr<KAPPA_SocialUserSearchResult> result) override;
    void inviteByEmail(std::shared_ptr<KAPPA_SocialUserSearchResult> result) override;
    void setSearchNetworkType(int32_t network) override { mSearchNetwork = network; }
    void networkSearchNimbusError() override;
    void gmailLoginDoneSelected(const std::string& address, const std::string& password) override;
    void gmailLoginCancelSelected() override;
    void resultsLoadingCancelled() override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;
    bool isCurrentGameChallengeable();

    std::array<bool, 100> mSectionIsCollapsed{};
    std::optional<UI::IndexPath> mCurrSelRow, mPrevSelRow;
    int32_t mCurrentTab = kMyFriends;
    int32_t mSearchState = 0;
    int32_t mSearchNetwork = kManual;
    std::unique_ptr<KAPPA_FriendsNetworkSelectionTableView> mNetworkView;
    std::array<std::vector<std::shared_ptr<SocialUser>>, 3> mMyFriends;
    std::array<std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>>, 2> mSearchResults;
    bool mIsSearchingFriends = false;
    std::shared_ptr<KAPPA_SocialUserSearchResult> currentUser;
    // The change whose answer the screen waits on.
    enum class Change : uint8_t { kNone, kInvite, kRemove };
    Change mChangeInFlight = Change::kNone;
    // Asks the last search again (a contacts search asks its login again).
    void ReadSearchAgain();
    // An invitation whose outcome is not known: its row shows it pending, and Add is not offered
    // again until a read of the server succeeded. The read goes when the person closes the popup
    // that tells it, and again at the screen's next showing while it failed.
    void InvitationNotKnown(int32_t message);
    // A removal whose outcome is not known: the list is read once the popup telling it closes.
    void RemovalNotKnown(int32_t message);
    // A change that did not succeed: pending (not known), never sent, or refused.
    void ChangeNotMade(const Fdn::Value& userInfo, Change change, int32_t notKnownText);
    // A change of this friend whose outcome is not known: his row offers nothing.
    bool Pending(const SocialUser& user) const;
    std::string mChangeTarget;  // the keystone id of the friend being removed
    bool mSearchReadOwed = false;
    bool mEmptyFriendsList = false;
    // Never holds a password: a contacts search asks for the login again instead.
    std::optional<Fdn::Dictionary> mPreviousSearchParameters;

private:
    using Handler = void (KAPPA_FriendsViewController::*)(const Fdn::Notification&);
    void Observe(int32_t notification, Handler handler);
    void StopObserving(int32_t notification);
    void ShowLoading(int32_t text);
    void CloseLoading();
    void ShowError(int32_t message, int32_t button);
    // What the root says for a failed read: the screen says it for a failure the root did not hear.
    void ShowCannotConnect();
    std::shared_ptr<SocialUser> Friend(const UI::IndexPath& path) const;
    std::string LastLogin(const SocialUser& user);
    std::optional<std::string> AvatarUrl(const std::optional<std::string>& keystoneId);
    void loadSearchView();
    void unloadSearchView();
    // The invitation text for SMS or mail, then the composer.
    void Invite(bool sms, std::shared_ptr<KAPPA_SocialUserSearchResult> result);
    void Track(int32_t event, const std::string& value1, const std::optional<std::string>& value2);
    int32_t UIMode() { return mRoot ? mRoot->getKAPPAUIMode() : 0; }
    bool SignedIn();

    ISocialCore& mCore;
    KAPPA_DataManager& mBroker;
    KAPPA_PopupMessageManager* mpPopups;
    IKappaScreenRoot* mRoot;
    KappaOnPopupClosed mOutcomeClosed{mpPopups};
};

}  // namespace QZ::Social
