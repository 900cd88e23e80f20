/*
 * Runs the friends screen with its two tabs, the person's own friends and the search for new ones.
 * A request shows a loading popup, registers a handler with Observe and calls mBroker; the
 * notification's handler closes the popup, stops observing, fills the lists and calls reloadData.
 * mCurrentTab and mSearchState choose what is on show: in the add tab, 0 is the network list and 1
 * a search running or its results. mChangeInFlight lets one add or removal run at a time. When a
 * change's outcome is unknown, the broker's pending state marks the row and the list is read again
 * later.
 */
#include "social/ui/KAPPA_FriendsViewController.h"

#include <algorithm>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/GameInfo.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/ui/KappaOutcome.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextDeletingFriend = 59;
constexpr int32_t kTextDismiss = 60;
constexpr int32_t kTextErrorTitle = 78;
constexpr int32_t kTextCannotConnect = 286;
constexpr int32_t kTextWhoHave = 104;
constexpr int32_t kTextWhoDontHave = 105;
constexpr int32_t kTextContactsIn = 122;
constexpr int32_t kTextLastLogin = 130;
constexpr int32_t kTextLoading = 136;
constexpr int32_t kTextContactsNotIn = 160;
constexpr int32_t kTextOk = 161;
constexpr int32_t kTextPendingInvites = 188;
constexpr int32_t kTextPendingChange = 358;  // "KAPPA_FRIENDS_PENDING_STR"
constexpr int32_t kTextResultsLoading = 229;
constexpr int32_t kTextSearchRestrictions = 238;
constexpr int32_t kTextSearching = 249;
constexpr int32_t kTextSendingRequest = 250;
constexpr int32_t kTextUsernamePasswordRequired = 309;
constexpr int32_t kTextNoText = 342;
constexpr int32_t kTextNoMail = 343;
constexpr int32_t kTextGmailAuthFailed = 353;
constexpr int32_t kTextGo = 363;
constexpr int32_t kTextFacebookFailed = 407;  // "KAPPA_PROFILE_ERROR_FACEBOOK_STR"
constexpr int32_t kTextNoFriendsTitle = 373;
constexpr int32_t kTextNoFriendsDescription = 374;

// The broker's notifications.
constexpr int32_t kDMMyFriends = 6;
constexpr int32_t kDMSearch = 18;
constexpr int32_t kDMTemplate = 20;
constexpr int32_t kDMDeleteFriend = 22;
constexpr int32_t kDMAddFriend = 23;
constexpr int32_t kDMFacebookLogin = 31;
constexpr int32_t kDMFacebookInvite = 34;

constexpr int32_t kKeyText = 15;
constexpr int32_t kSearchEvent = 80043;
constexpr int32_t kInviteEvent = 80044;

// Entries of another class are skipped, so the lists hold no null users and the table code can use
// them without a test.
std::vector<std::shared_ptr<SocialUser>> Users(const Fdn::Value& list) {
    std::vector<std::shared_ptr<SocialUser>> users;
    for (const Fdn::Value& entry : list.GetArray())
        if (auto user = entry.As<SocialUser>(SocialUser::kClassName)) users.push_back(user);
    return users;
}

// Drops entries of another class as Users does; CellForRow relies on this when it uses a result
// directly.
std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> Results(const Fdn::Value& list) {
    std::vector<std::shared_ptr<KAPPA_SocialUserSearchResult>> results;
    for (const Fdn::Value& entry : list.GetArray())
        if (auto result = entry.As<KAPPA_SocialUserSearchResult>(KAPPA_SocialUserSearchResult::kClassName))
            results.push_back(result);
    return results;
}

template <class Cell>
std::shared_ptr<Cell> Dequeue(SocialContext& context, UI::TableView& table) {
    std::shared_ptr<UI::TableViewCell> reused = table.DequeueReusableCell(Cell::getIBIdentifier());
    // The cast is right as long as a cell class keeps an identifier of its own.
    if (reused) return std::static_pointer_cast<Cell>(reused);
    return KAPPA_TableViewCell::createCell<Cell>(context);
}

}  // namespace

// The core and the broker are held by reference and must outlive this screen. The popups and the
// root may be null, so they are tested before use.
KAPPA_FriendsViewController::KAPPA_FriendsViewController(SocialContext& context, UI::Application& application,
                                                         ISocialCore& core, KAPPA_DataManager& broker,
                                                         KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root)
    : KAPPA_TabsAndTableViewController(context, application), mCore(core), mBroker(broker), mpPopups(popups),
      mRoot(root) {}

KAPPA_FriendsViewController::~KAPPA_FriendsViewController() {
    // The registered handlers capture this screen's plain pointer, so they must go before it does.
    App().Foundation().Notifications().RemoveObservers(this);
    if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->GetView()->RemoveFromSuperview();
}

// Loading and layout.

void KAPPA_FriendsViewController::ViewDidLoad() {
    KAPPA_TabsAndTableViewController::ViewDidLoad();
    mSectionIsCollapsed.fill(false);
    mSearchState = 0;
    mIsSearchingFriends = false;
    mNetworkView = std::make_unique<KAPPA_FriendsNetworkSelectionTableView>(mContext, App());
    if (mNetworkView->GetView()) {
        mNetworkView->initialize();
        // The list keeps this pointer without owning it. The screen owns the list in turn, so the
        // list does not outlive it.
        mNetworkView->mDelegate = this;
    }
    const int32_t mode = UIMode();
    auto shorten = [](UI::View* view, double by) {
        if (!view) return;
        UI::Rect frame = view->Frame();
        frame.size.height -= by;
        view->SetFrame(frame);
    };
    // These cuts are relative to the present frame, so they must run once per load. In mode 3 they
    // last until resetFrames sets fixed frames at the next appearance.
    if (mode == 1 || (mode == 3 && mContext.sharedUniversalUtilities().isLandscape())) {
        shorten(mNetworkView->IsViewLoaded() ? mNetworkView->GetView().get() : nullptr, 58);
        shorten(mContentView.get(), 58);
    } else {
        shorten(mMainTableView.get(), 10);
    }
    setRightTabNumber(0);
}

void KAPPA_FriendsViewController::ViewWillAppear(bool animated) {
    KAPPA_TabsAndTableViewController::ViewWillAppear(animated);
    if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->ViewWillAppear(animated);
    resetFrames();
}

void KAPPA_FriendsViewController::orientationChanged() {
    KAPPA_TabsAndTableViewController::orientationChanged();
    resetFrames();
}

void KAPPA_FriendsViewController::resetFrames() {
    // Other modes keep the frames made at loading or in reloadData. The frames here are absolute,
    // so repeated rotations do not add up.
    if (UIMode() != 3) return;
    const bool landscape = mContext.sharedUniversalUtilities().isLandscape();
    if (mContentView) mContentView->SetFrame(UI::Rect::Make(0, 53, 320, landscape ? 296 : 354));
    if (mMainTableView) mMainTableView->SetFrame(UI::Rect::Make(0, 0, 320, landscape ? 291 : 339));
    if (mNetworkView && mNetworkView->IsViewLoaded())
        mNetworkView->GetView()->SetFrame(UI::Rect::Make(0, 0, 320, landscape ? 281 : 339));
    // A rotation closes the Gmail login form.
    if (mSearchNetwork == kGmail && mSearchState != 1) gmailLoginCancelSelected();
}

void KAPPA_FriendsViewController::reloadData() {
    // Any reload closes the expanded friend row, since its path may stand for another friend in
    // the new lists.
    mCurrSelRow.reset();
    if (mMainTableView) mMainTableView->ReloadData();
    // Just mode 2 fits the frames to the content. The table is reloaded first because its content
    // height is read below.
    if (UIMode() != 2 || !mRoot || !mMainTableView || !mContentView) return;
    const double navBar = mRoot->getNavBarHeight();
    double background = 0;
    if (mCurrentTab == kAddFriends && mSearchState == 0 && mNetworkView && mNetworkView->IsViewLoaded()) {
        UI::View& network = *mNetworkView->GetView();
        background = mRoot->resizeBGImage(network.Frame().size.height);
        UI::Rect frame = network.Frame();
        // The height follows what the root granted, not what was asked. If it returns 500 and the
        // navigation bar is 44 high, the list gets 500 - 58 - 44 + 22 = 420.
        frame.size.height = background - 58 - navBar + 22;
        network.SetFrame(frame);
    } else {
        const UI::Rect content = mContentView->Frame();
        // Asks for room for the whole table. With a bar of 44, a holder at y 53 and 400 of rows,
        // it asks for 497; if that is granted, the height is 497 - 97 + 22 = 422.
        background = mRoot->resizeBGImage(navBar + content.origin.y + mMainTableView->ContentSize().height);
        const double height = background - (navBar + content.origin.y) + 22;
        mContentView->SetFrame(UI::Rect::Make(content.origin.x, content.origin.y, content.size.width, height));
        mMainTableView->SetFrame(UI::Rect::Make(content.origin.x, 0, content.size.width, height));
    }
    UI::Rect frame = GetView()->Frame();
    frame.size.height = background - navBar;
    GetView()->SetFrame(frame);
}

void KAPPA_FriendsViewController::openingView() {
    reloadData();
    // A read still owed from a change with an unknown outcome is made up here, but just while
    // search results are on show; elsewhere there are no such rows to correct.
    if (mSearchReadOwed && mCurrentTab == kAddFriends && mSearchState == 1) ReadSearchAgain();
}

void KAPPA_FriendsViewController::resumingView() {
    // Draws what is already held first, then asks the server, so the screen is not blank during
    // the wait.
    reloadData();
    reloadTableViewDataSource(true);
}

void KAPPA_FriendsViewController::resetInfoForPrivacy() {
    if (mNetworkView) mNetworkView->resetInfoForPrivacy();
}

// Observers and popups.

void KAPPA_FriendsViewController::Observe(int32_t notification, Handler handler) {
    // Leaves one handler per notification. The SMS and e-mail templates share kDMTemplate, so
    // without this an abandoned SMS request would leave its handler to run on the e-mail's answer
    // as well.
    StopObserving(notification);
    App().Foundation().Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(notification),
                                                   [this, handler](const Fdn::Notification& n) { (this->*handler)(n); });
}

void KAPPA_FriendsViewController::StopObserving(int32_t notification) {
    App().Foundation().Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(notification));
}

void KAPPA_FriendsViewController::removeDataManagerObservers() {
    for (int32_t notification : {kDMMyFriends, kDMSearch, kDMTemplate, kDMDeleteFriend, kDMFacebookInvite})
        StopObserving(notification);
}

void KAPPA_FriendsViewController::ShowLoading(int32_t text) {
    if (mpPopups) mpPopups->showPopupLoadingMessage(Text(text), this);
}

void KAPPA_FriendsViewController::CloseLoading() {
    if (mpPopups) mpPopups->closePopupMessage();
}

// Passes this screen as the popup's listener, so the button comes back to
// errorPopupClickedButtonAtIndex. ShowCannotConnect passes null where the button should do no more
// than close.
void KAPPA_FriendsViewController::ShowError(int32_t message, int32_t button) {
    if (mpPopups)
        mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(message), this, Text(button), std::nullopt, 1);
}

void KAPPA_FriendsViewController::Track(int32_t event, const std::string& value1,
                                        const std::optional<std::string>& value2) {
    // The second key is 0 when there is no second value, so no key is sent without its text.
    mCore.LogTrackingEvent(event, kKeyText, value1, value2 ? kKeyText : 0, value2,
                           Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

// Has a side effect: when nobody is signed in it asks for a sign-in itself, so callers simply
// return on false.
bool KAPPA_FriendsViewController::SignedIn() {
    if (mBroker.isUserLoggedIn()) return true;
    if (mRoot) mRoot->showPopupRequiredSignIn();
    return false;
}

std::string KAPPA_FriendsViewController::getSearchNetworkString(int32_t network) {
    switch (network) {
    case kContacts: return "Contacts";
    case kFacebook: return "Facebook";
    case kGmail: return "Google";
    // Covers typed searches and also any network number without a name of its own, such as
    // kFreeInvite.
    default: return "Manual Input";
    }
}

// Tabs and loading.

void KAPPA_FriendsViewController::reloadTableViewDataSource(bool showPopup) {
    // Reads again whatever the current tab shows. In the add tab that means repeating the last
    // search; with mSearchState 0 there is just the network list, and nothing is read.
    if (mCurrentTab == kMyFriends) {
        if (showPopup && mSearchState != 1) ShowLoading(kTextLoading);
        Observe(kDMMyFriends, &KAPPA_FriendsViewController::handleMyFriendsRetrieved);
        mBroker.fetchMyFriendsBatch();
    } else if (mSearchState == 1) {
        // A contacts search is not replayed: its password was never kept.
        if (mSearchNetwork == kGmail) {
            // Back to 0 first, as the login form belongs to the network list. The search starts
            // anew when the form is filled in.
            mSearchState = 0;
            return connectToNetwork(kGmail);
        }
        goToSearchResult(mPreviousSearchParameters);
    }
}

// Takes the answer to fetchMyFriendsBatch, which carries the friends and the sent invitations
// together. Both must have been read, or neither is shown.
void KAPPA_FriendsViewController::handleMyFriendsRetrieved(const Fdn::Notification& notification) {
    synchingDone();
    CloseLoading();
    if (KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchMyFriends") ||
        KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchSentInvites")) {
        // No answer is no list: the last one stays on show, and "Cannot connect" says why.
        StopObserving(kDMMyFriends);
        // The popup is left out when the server's error has been told already, so the person does
        // not get two for one failure.
        if (!KAPPA_DataManager::serverErrorTold(notification.mUserInfo)) ShowCannotConnect();
        return;
    }
    // Old rows go after the failure test above, so a failed read cannot empty the screen.
    clearData();
    const Fdn::Value& friends = notification.mUserInfo["fetchMyFriends"];
    mMyFriends[0] = Users(friends["resultHas"]);
    mMyFriends[1] = Users(friends["resultDontHave"]);
    mMyFriends[2] = Users(notification.mUserInfo["fetchSentInvites"]);
    // This flag switches the table to a single blank row, so it must be set again with the lists
    // and before reloadData.
    mEmptyFriendsList = mMyFriends[0].empty() && mMyFriends[1].empty() && mMyFriends[2].empty();
    mSectionIsCollapsed.fill(false);
    reloadData();
    StopObserving(kDMMyFriends);
}

// Empties the lists of both tabs and hides the no-results row. It draws nothing in the main table;
// callers follow with reloadData.
void KAPPA_FriendsViewController::clearData() {
    for (auto& group : mMyFriends) group.clear();
    for (auto& group : mSearchResults) group.clear();
    if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->resetTableView();
}

void KAPPA_FriendsViewController::loadSearchView() {
    if (mMainTableView) mMainTableView->SetHidden(true);
    if (mNetworkView && mNetworkView->GetView() && mContentView) {
        // Where the table of my friends lies, under the tab bar: the tabs stay seen and pressable,
        // and the list ends with its holder.
        const std::shared_ptr<UI::View> list = mNetworkView->GetView();
        UI::Rect frame = list->Frame();
        if (mMainTableView) frame.origin = mMainTableView->Frame().origin;
        // The list may shrink here but not grow: a list 339 high at y 0 in a holder 296 high
        // becomes 296.
        frame.size.height = std::min(frame.size.height, mContentView->Bounds().size.height - frame.origin.y);
        list->SetFrame(frame);
        mContentView->AddSubview(list);
    }
    // Showing the network list and mSearchState 0 belong together; other methods read the state to
    // know which view is up.
    mSearchState = 0;
}

void KAPPA_FriendsViewController::unloadSearchView() {
    if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->GetView()->RemoveFromSuperview();
    if (mMainTableView) mMainTableView->SetHidden(false);
}

void KAPPA_FriendsViewController::leftTabPressed() {
    // Tested before the base class switches the tab, so a signed-out person stays on the present
    // tab, and the typed search text is cleared.
    if (!mBroker.isUserLoggedIn()) {
        if (mRoot) mRoot->showPopupRequiredSignIn();
        resetInfoForPrivacy();
        return;
    }
    KAPPA_TabsAndTableViewController::leftTabPressed();
    setEditBackTabState(kDisabled);
    // Must be tested before mSearchState is set to 0 below.
    if (mSearchState == 0) unloadSearchView();
    // The last list of my friends stays until the server's answers replace it.
    for (auto& group : mSearchResults) group.clear();
    if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->resetTableView();
    // The results are dropped here, so no read of them is owed any more.
    mSearchReadOwed = false;
    mCurrentTab = kMyFriends;
    mSearchState = 0;
    // Shows the friends already held while the request below runs.
    reloadData();
    if (mUpdateHeaderView) {
        mUpdateHeaderView->SetHidden(false);
        mUpdateHeaderView->setMLastUpdateDate(Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
    }
    // With mSearchState now 0, the loading popup is shown for this read.
    reloadTableViewDataSource(true);
    resetInfoForPrivacy();
}

// Starts the add tab afresh: the results and the owed read are dropped, and loadSearchView puts
// the network list back. Other methods use it as a reset, not just the tab itself.
void KAPPA_FriendsViewController::rightTabPressed() {
    KAPPA_TabsAndTableViewController::rightTabPressed();
    setEditBackTabState(kDisabled);
    dataSourceDidFinishLoadingNewData();
    if (mUpdateHeaderView) mUpdateHeaderView->SetHidden(true);
    mCurrentTab = kAddFriends;
    clearData();
    mSearchReadOwed = false;
    reloadData();
    loadSearchView();
}

void KAPPA_FriendsViewController::editBackTabPressed() {
    if (mpPopups) mpPopups->closePopupErrorMessage();
    // Back from the results means opening the add tab anew, which drops them.
    rightTabPressed();
}

// Table.

int KAPPA_FriendsViewController::NumberOfSections(UI::TableView&) {
    // A group takes two sections, an even one for its header and the odd one after it for its
    // people. Three friend groups make 6 and two result groups 4; section 5, for example, holds
    // the people of group 2, the pending invitations.
    if (mCurrentTab == kMyFriends) return mEmptyFriendsList ? 1 : 6;
    return 4;
}

int KAPPA_FriendsViewController::NumberOfRows(UI::TableView&, int section) {
    if (mCurrentTab == kMyFriends && mEmptyFriendsList) return section == 0 ? 1 : 0;
    const size_t group = size_t(section / 2);
    const size_t count = mCurrentTab == kMyFriends ? (group < 3 ? mMyFriends[group].size() : 0)
                                                   : (group < 2 ? mSearchResults[group].size() : 0);
    // An empty group shows no header either, so its two sections take no room.
    if (section % 2 == 0) return count ? 1 : 0;
    return mSectionIsCollapsed[size_t(section)] ? 0 : int(count);
}

// Turns a friend row's path into the user: section 3, row 1 is the second user of group 1. The
// bounds are tested because a cell can hand back a path from before the lists changed; callers
// must expect null.
std::shared_ptr<SocialUser> KAPPA_FriendsViewController::Friend(const UI::IndexPath& path) const {
    const size_t group = size_t(path.section / 2);
    if (group >= 3 || path.row < 0 || size_t(path.row) >= mMyFriends[group].size()) return nullptr;
    return mMyFriends[group][size_t(path.row)];
}

std::string KAPPA_FriendsViewController::LastLogin(const SocialUser& user) {
    return Text(kTextLastLogin) + " " + mBroker.getLastLoginString(user.lastLogin);
}

std::optional<std::string> KAPPA_FriendsViewController::AvatarUrl(const std::optional<std::string>& keystoneId) {
    if (!keystoneId) return std::nullopt;
    std::shared_ptr<SocialUser> cached = mBroker.getUserImmediateByKeystoneId(*keystoneId);
    // Must be tested before avatar is used. Without a fetched avatar the caller leaves the row's
    // icon unset.
    if (!cached || !cached->isAvatarFetched()) return std::nullopt;
    return cached->avatar->imageUrl;
}

std::shared_ptr<UI::TableViewCell> KAPPA_FriendsViewController::CellForRow(UI::TableView& table, UI::IndexPath path) {
    const int32_t group = path.section / 2;
    const bool header = path.section % 2 == 0;
    // The blank row has section 0 like a header, so it must be handled before the header test.
    if (mCurrentTab == kMyFriends && mEmptyFriendsList) {
        auto cell = Dequeue<KAPPA_FriendsBlankCell>(mContext, table);
        if (!cell) return nullptr;
        if (cell->mGoBtnView) cell->mGoBtnView->SetTitle(Text(kTextGo));
        if (cell->mNameLblView) cell->mNameLblView->SetText(Text(kTextNoFriendsTitle));
        if (cell->mNameLongLblView) cell->mNameLongLblView->SetHidden(true);
        if (cell->mDescriptionLblView) cell->mDescriptionLblView->SetText(Text(kTextNoFriendsDescription));
        if (cell->mImageView) cell->mImageView->SetImage(App().ImageNamed("my_friends_no_friends.png"));
        cell->mCellDelegate = this;
        cell->mIndexPath = path;
        return cell;
    }
    if (header) {
        auto cell = Dequeue<KAPPA_FriendSectionHeaderCell>(mContext, table);
        if (!cell) return nullptr;
        if (mCurrentTab == kMyFriends) {
            std::string title = Text(kTextPendingInvites);
            // The first two titles contain the game's name, filled in for %GAMENAME%. Group 2
            // keeps the plain title for pending invitations.
            if (group < 2) {
                KAPPA_StringManager* texts = mContext.sharedStringManager();
                title = texts ? texts->getStringWithKeyAndData(group == 0 ? kTextWhoHave : kTextWhoDontHave, "%GAMENAME%",
                                                               mBroker.gameName())
                              : std::string();
            }
            cell->setTitle(title);
            cell->setCounterValue(int32_t(mMyFriends[size_t(group)].size()));
        } else {
            cell->setTitle(Text(group == 0 ? kTextContactsIn : kTextContactsNotIn));
            cell->setIconImg(mSearchNetwork);
        }
        // The flag is kept under the number of the people's section, one after the header: header
        // 2 shows flag 3, the same one DidSelectRow flips and NumberOfRows reads.
        cell->setIsCollapsed(mSectionIsCollapsed[size_t(path.section + 1)]);
        cell->mIndexPath = path;
        return cell;
    }
    if (mCurrentTab == kAddFriends) {
        if (group > 1 || size_t(path.row) >= mSearchResults[size_t(group)].size()) return nullptr;
        const auto& result = mSearchResults[size_t(group)][size_t(path.row)];
        auto cell = Dequeue<KAPPA_FriendAddInviteCell>(mContext, table);
        if (!cell) return nullptr;
        // An invitation whose outcome is not known shows pending until a read settles it.
        if (result->mFriendStatus == 0 && result->mKeystoneId && mBroker.isPending(KappaChange::kInvite, *result->mKeystoneId))
            result->mFriendStatus = 2;
        // Set after the pending test above, so the cell is filled with the corrected status.
        cell->setCellUser(result);
        // The result's own picture comes first; the cached avatar is the fallback.
        if (auto url = result->mPictureUrl ? result->mPictureUrl : AvatarUrl(result->mKeystoneId)) cell->setIconUrl(*url);
        cell->mCellDelegate = this;
        cell->mIndexPath = path;
        return cell;
    }
    std::shared_ptr<SocialUser> user = Friend(path);
    if (!user) return nullptr;
    const bool pending = Pending(*user);
    // One friend row at a time is drawn as the action cell. A pending one stays plain even when
    // selected, so no second change can be started from it.
    if (mCurrSelRow && *mCurrSelRow == path && !pending) {
        auto cell = Dequeue<KAPPA_FriendActionCell>(mContext, table);
        if (!cell) return nullptr;
        cell->initialize();
        cell->setUserName(user->displayname.value_or(""));
        cell->setMIsAppUser(user->is_app_user);
        if (user->is_app_user == 2) cell->setMIsChallengeable(isCurrentGameChallengeable());
        cell->setMessage(LastLogin(*user));
        cell->mCellDelegate = this;
        cell->mIndexPath = path;
        return cell;
    }
    // Done without the helper above because this code must know whether the cell was reused: a
    // reused one gets viewWillAppear before it is filled.
    std::shared_ptr<UI::TableViewCell> reused = table.DequeueReusableCell(KAPPA_FriendCell::getIBIdentifier());
    std::shared_ptr<KAPPA_FriendCell> cell =
        reused ? std::static_pointer_cast<KAPPA_FriendCell>(reused) : KAPPA_TableViewCell::createCell<KAPPA_FriendCell>(mContext);
    if (!cell) return nullptr;
    if (reused) cell->viewWillAppear(false);
    cell->setName(user->displayname.value_or(""));
    // A removal or block whose outcome is not known: the row says so and opens nothing.
    cell->setTime(pending ? Text(kTextPendingChange) : LastLogin(*user));
    if (auto url = AvatarUrl(user->keystoneId)) cell->setIconUrl(*url);
    // A pending invitation opens nothing: no disclosure mark (a reused row gets its own back).
    cell->setSelectable(group != 2 && !pending);
    cell->mIndexPath = path;
    return cell;
}

// A header press folds or unfolds its group. A press on a friend opens his actions and closes the
// row that was open before.
void KAPPA_FriendsViewController::DidSelectRow(UI::TableView& table, UI::IndexPath path) {
    if (mCurrentTab == kMyFriends && mEmptyFriendsList) return;
    if (path.section % 2 == 0) {
        const size_t flag = size_t(path.section + 1);
        if (flag < mSectionIsCollapsed.size()) mSectionIsCollapsed[flag] = !mSectionIsCollapsed[flag];
        table.ReloadData();
        return;
    }
    // Pending invitations and result rows do not expand.
    if (path.section == 5 || mCurrentTab != kMyFriends) return;
    // Pressing the open row again does nothing here; feedClosed is what closes it.
    if (mCurrSelRow && *mCurrSelRow == path) return;
    if (const std::shared_ptr<SocialUser> user = Friend(path); user && Pending(*user)) return;
    mPrevSelRow = mCurrSelRow;
    mCurrSelRow = path;
    std::vector<UI::IndexPath> rows{path};
    // Both rows are redrawn. If section 1, row 0 was open and section 3, row 2 is pressed,
    // CellForRow now builds the action cell for the second and a plain cell for the first.
    if (mPrevSelRow) rows.push_back(*mPrevSelRow);
    table.ReloadRows(rows);
}

void KAPPA_FriendsViewController::feedClosed(const UI::IndexPath& path) {
    // Reset before the reload, or CellForRow would build the action cell again for the same path.
    mCurrSelRow.reset();
    if (mMainTableView) mMainTableView->ReloadRows({path});
}

void KAPPA_FriendsViewController::ScrollViewWillBeginDragging(UI::ScrollView& view) {
    // Dragging to refresh belongs to the friends tab alone; rightTabPressed hides the header view
    // that goes with it.
    if (mCurrentTab == kMyFriends) KAPPA_TabsAndTableViewController::ScrollViewWillBeginDragging(view);
}

void KAPPA_FriendsViewController::ScrollViewDidScroll(UI::ScrollView& view) {
    if (mCurrentTab == kMyFriends) KAPPA_TabsAndTableViewController::ScrollViewDidScroll(view);
}

void KAPPA_FriendsViewController::ScrollViewDidEndDragging(UI::ScrollView& view, bool decelerate) {
    if (mCurrentTab != kMyFriends) return;
    mBroker.ReadFriendsFromServer();
    KAPPA_TabsAndTableViewController::ScrollViewDidEndDragging(view, decelerate);
}

// Searches.

void KAPPA_FriendsViewController::goToSearchResult(const std::optional<Fdn::Dictionary>& parameters) {
    // The password reaches the broker once; it is never kept for a replay.
    mPreviousSearchParameters = parameters;
    // Wipes the copy kept for a replay, while the broker is still given `parameters`. On a replay
    // the two are the same object, so a search that needs its password cannot be repeated this
    // way; reloadTableViewDataSource sends Gmail to the login form instead.
    if (mPreviousSearchParameters) WipeSecretValue(*mPreviousSearchParameters, "password");
    mSectionIsCollapsed.fill(false);
    mCurrSelRow.reset();
    mSearchState = 1;
    // Marks an answer as awaited. handleSearchResultsRetrieved leaves the lists alone when this is
    // off.
    mIsSearchingFriends = true;
    ShowLoading(kTextResultsLoading);
    Track(kSearchEvent, getSearchNetworkString(mSearchNetwork), std::nullopt);
    // Registered before the request goes out, so that an answer given at once is not missed.
    Observe(kDMSearch, &KAPPA_FriendsViewController::handleSearchResultsRetrieved);
    mBroker.fetchSearchFriendsResult(mSearchNetwork, parameters.value_or(Fdn::Dictionary()));
}

void KAPPA_FriendsViewController::searchFriend(const std::string& text) {
    mSearchNetwork = kManual;
    Fdn::Dictionary parameters;
    parameters.Set("username", Fdn::Value(text));
    goToSearchResult(parameters);
}

// Gmail needs the login form first, and Facebook a connection; their handlers go on to
// goToSearchResult once that is done. Other networks are searched at once without parameters.
void KAPPA_FriendsViewController::connectToNetwork(int32_t network) {
    mSearchNetwork = network;
    if (network == kGmail) {
        if (mRoot) mRoot->showGmailLoginView(this);
    } else if (network == kFacebook && !mCore.VELD_IsFacebookConnected()) {
        Observe(kDMFacebookLogin, &KAPPA_FriendsViewController::handleFBLogin);
        mBroker.fbLogin();
    } else {
        goToSearchResult(std::nullopt);
    }
}

void KAPPA_FriendsViewController::handleFBLogin(const Fdn::Notification& notification) {
    StopObserving(kDMFacebookLogin);
    if (notification.mUserInfo["fbLogin"].BoolValue()) return goToSearchResult(std::nullopt);
    // Without a word the Go would seem dead (no Facebook client on this platform). The popup
    // only closes: this screen's own answers would take its button for an invitation's.
    if (mpPopups)
        mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(kTextFacebookFailed), nullptr, Text(kTextDismiss),
                                        std::nullopt, 1);
}

void KAPPA_FriendsViewController::gmailLoginDoneSelected(const std::string& address, const std::string& password) {
    // With either one empty nothing is sent and the form is not closed, so the person can go on
    // from it.
    if (address.empty() || password.empty()) return ShowError(kTextUsernamePasswordRequired, kTextDismiss);
    if (mRoot) mRoot->closeGmailLoginView();
    Fdn::Dictionary parameters;
    parameters.Set("username", Fdn::Value(address));
    parameters.Set("password", Fdn::Value(password));
    goToSearchResult(parameters);
    // Wiped after the search has been handed over, so this local copy does not outlast its use.
    WipeSecretValue(parameters, "password");
}

void KAPPA_FriendsViewController::gmailLoginCancelSelected() {
    if (mRoot) mRoot->closeGmailLoginView();
    // Back to the default network, so a later error popup or rotation does not treat Gmail as the
    // current choice.
    mSearchNetwork = kManual;
}

// Takes an awaited answer in one of five ways: a failed repeat read keeps the old rows, a Gmail
// refusal or failed search returns to the network list, an empty result shows the no-results row,
// and found users replace the list.
void KAPPA_FriendsViewController::handleSearchResultsRetrieved(const Fdn::Notification& notification) {
    synchingDone();
    const Fdn::Value& found = notification.mUserInfo["fetchSearchFriendsResult:parameters:"];
    if (mIsSearchingFriends && mSearchReadOwed &&
        (!found["resultInKappa"].IsArray() || KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchSentInvites"))) {
        // A read after a change whose outcome is not known failed: the rows stay as they are
        // (the change pending), "Cannot connect" says why, and the next showing reads again.
        CloseLoading();
        mIsSearchingFriends = false;
        StopObserving(kDMSearch);
        if (!KAPPA_DataManager::serverErrorTold(notification.mUserInfo)) ShowCannotConnect();
        return;
    }
    if (mIsSearchingFriends) {
        CloseLoading();
        clearData();
        // The read has been made and answered, so it is no longer owed.
        mSearchReadOwed = false;
        mSearchResults[0] = Results(found["resultInKappa"]);
        mSearchResults[1] = Results(found["resultNotInKappa"]);
        const bool none = mSearchResults[0].empty() && mSearchResults[1].empty();
        // An empty answer with this error means the contacts could not be read, not that nobody
        // was found. It is tested first so that its own message is shown.
        if (none && mSearchNetwork == kGmail && !found["googleContactsError"].IsNull()) {
            ShowError(kTextGmailAuthFailed, kTextDismiss);
            // With the network list's state back, the popup's first button can open the login form
            // again.
            mSearchState = 0;
        } else if (!found["resultInKappa"].IsArray()) {
            // The search failed (its failure is told by a popup): nothing was searched, so no
            // "No results found." either.
            if (mNetworkView && mNetworkView->IsViewLoaded()) mNetworkView->showNoResultsFound(false);
            mSearchState = 0;
            if (!KAPPA_DataManager::serverErrorTold(notification.mUserInfo) && mpPopups)
                mpPopups->showPopupErrorMessage(1);
        } else {
            // A platform user already invited is shown as pending.
            const std::vector<std::shared_ptr<SocialUser>> sent = Users(notification.mUserInfo["fetchSentInvites"]);
            for (const auto& result : mSearchResults[0]) {
                // A user who already has another status keeps it, and one without an id cannot be
                // matched with an invitation.
                if (result->mFriendStatus != 0 || !result->mKeystoneId) continue;
                for (const auto& invited : sent)
                    if (invited->keystoneId == result->mKeystoneId) {
                        result->mFriendStatus = 2;
                        break;
                    }
            }
            if (mNetworkView && mNetworkView->IsViewLoaded()) {
                if (mRoot) mNetworkView->customTextColor = mRoot->getCustomTextColor();
                mNetworkView->showNoResultsFound(none);
            }
            if (none) {
                mSearchState = 0;
            } else {
                setEditBackTabState(kBack);
                unloadSearchView();
            }
            // Comes after mSearchState is settled, because the mode 2 layout uses it to choose
            // which view to fit.
            reloadData();
        }
    }
    // Runs for an unawaited answer too, so its popup and handler do not stay behind.
    CloseLoading();
    mIsSearchingFriends = false;
    StopObserving(kDMSearch);
}

// Adding and inviting.

void KAPPA_FriendsViewController::addFriend(const UI::IndexPath&,
                                            const std::shared_ptr<KAPPA_SocialUserSearchResult>& result) {
    // One change at a time: currentUser and mChangeInFlight hold a single change, and a second
    // would overwrite what the first answer needs.
    if (!result || !SignedIn() || mChangeInFlight != Change::kNone) return;
    if (result->mKeystoneId && mBroker.isPending(KappaChange::kInvite, *result->mKeystoneId)) return;
    currentUser = result;
    Track(kInviteEvent, getSearchNetworkString(mSearchNetwork), std::string("Nimbus User Invite"));
    ShowLoading(kTextSendingRequest);
    Observe(kDMAddFriend, &KAPPA_FriendsViewController::handleFriendAdded);
    // Set before the broker is called, so the handler's reset comes after it even if the answer
    // comes at once.
    mChangeInFlight = Change::kInvite;
    mBroker.addFriend(*result);
}

void KAPPA_FriendsViewController::handleFriendAdded(const Fdn::Notification& notification) {
    CloseLoading();
    synchingDone();
    StopObserving(kDMAddFriend);
    // Cleared on success and failure alike; otherwise no further add or removal could start.
    mChangeInFlight = Change::kNone;
    if (notification.mUserInfo["addFriend:"].BoolValue()) {
        // The row shows the invitation as pending at once, without a new search.
        if (currentUser) currentUser->mFriendStatus = 2;
        reloadData();
    } else {
        // The invitation may have been made: Add is offered again only as the server's list says.
        ChangeNotMade(notification.mUserInfo, Change::kInvite, kTextChangeNotKnown);
    }
}

void KAPPA_FriendsViewController::ReadSearchAgain() {
    // The search's answer marks the users already invited as pending.
    mSearchState = 1;
    reloadTableViewDataSource(true);
}

// Chooses what to tell the person after a change without a success. Pending comes first, as the
// change may still have been made; next one that never left, and last a general error, unless the
// server's error was told already.
void KAPPA_FriendsViewController::ChangeNotMade(const Fdn::Value& userInfo, Change change, int32_t notKnownText) {
    // Whether it is pending is the broker's word: a 5xx is no answer too.
    const bool pending = change == Change::kInvite
                             ? currentUser && currentUser->mKeystoneId &&
                                   mBroker.isPending(KappaChange::kInvite, *currentUser->mKeystoneId)
                             : mBroker.isPersonPending(mChangeTarget);
    if (pending && change == Change::kInvite) InvitationNotKnown(notKnownText);
    else if (pending) RemovalNotKnown(notKnownText);
    else if (KAPPA_DataManager::notSent(userInfo)) ShowChangeNotSent(mpPopups, mContext.sharedStringManager());
    else if (mpPopups && !KAPPA_DataManager::serverErrorTold(userInfo)) mpPopups->showPopupErrorMessage(1);
}

bool KAPPA_FriendsViewController::Pending(const SocialUser& user) const {
    // A user without an id cannot be looked up and counts as not pending.
    return user.keystoneId && mBroker.isPersonPending(*user.keystoneId);
}

void KAPPA_FriendsViewController::InvitationNotKnown(int32_t message) {
    reloadData();
    // Set before the popup opens. If the popup's closing does not lead to the read, openingView
    // finds it still owed.
    mSearchReadOwed = true;
    // The tests are repeated when the popup closes, since the person may have changed tabs or left
    // the results by then.
    mOutcomeClosed.Arm([this] {
        if (mSearchReadOwed && mCurrentTab == kAddFriends && mSearchState == 1) ReadSearchAgain();
    });
    ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(), message, &mOutcomeClosed);
}

void KAPPA_FriendsViewController::RemovalNotKnown(int32_t message) {
    // The row closes and shows him pending.
    mCurrSelRow.reset();
    reloadData();
    // The list read then is the server's: his removal is pending.
    mOutcomeClosed.Arm([this] { leftTabPressed(); });
    // Closing the popup runs leftTabPressed, which reads the friends again from the server.
    ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(), message, &mOutcomeClosed);
}

void KAPPA_FriendsViewController::ShowCannotConnect() {
    if (mpPopups)
        mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(kTextCannotConnect), nullptr, Text(kTextDismiss),
                                        std::nullopt, 1);
}

void KAPPA_FriendsViewController::inviteFriend(const UI::IndexPath&,
                                               const std::shared_ptr<KAPPA_SocialUserSearchResult>& result) {
    if (!result || !SignedIn()) return;
    Track(kInviteEvent, getSearchNetworkString(mSearchNetwork), std::string("Other User Invite"));
    if (mSearchNetwork == kContacts || mSearchNetwork == kGmail) {
        // E-mail wins when a contact has both: one with an address and a number gets an e-mail.
        // With neither, nothing is opened.
        if (result->mEmail) inviteByEmail(result);
        else if (result->mMobileNo) inviteBySMS(result);
    } else if (mSearchNetwork == kFacebook) {
        ShowLoading(kTextLoading);
        Observe(kDMFacebookInvite, &KAPPA_FriendsViewController::handleFacebookInviteDone);
        mBroker.inviteFacebookFriend(*result);
    }
}

void KAPPA_FriendsViewController::handleFacebookInviteDone(const Fdn::Notification&) {
    CloseLoading();
    synchingDone();
    StopObserving(kDMFacebookInvite);
}

void KAPPA_FriendsViewController::inviteBySMS(std::shared_ptr<KAPPA_SocialUserSearchResult> result) {
    Invite(true, std::move(result));
}

void KAPPA_FriendsViewController::inviteByEmail(std::shared_ptr<KAPPA_SocialUserSearchResult> result) {
    Invite(false, std::move(result));
}

void KAPPA_FriendsViewController::Invite(bool sms, std::shared_ptr<KAPPA_SocialUserSearchResult> result) {
    // A missing root counts as unable to send. This is tested before the sign-in, so nobody is
    // asked to sign in for a message the device cannot send.
    if (!mRoot || !(sms ? mRoot->canSendText() : mRoot->canSendMail())) return ShowError(sms ? kTextNoText : kTextNoMail, kTextDismiss);
    if (!SignedIn()) return;
    ShowLoading(kTextSearching);
    // Kept for the template's handler, which takes the recipient from it. Null, as from the
    // network list's invitation row, means no recipient.
    currentUser = std::move(result);
    const std::optional<std::string> game = mCore.VELD_GetGameName();
    if (!game) {
        // No invitation can be built without the game's name.
        mCore.CoreMainLog("************** SetGameName has not been called before action requiring game name! **************");
        CloseLoading();
        if (mpPopups) mpPopups->showPopupErrorMessage(1);
        return;
    }
    Fdn::Dictionary parameters;
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    // The name is empty when there is no current user; the template is still asked for.
    parameters.Set("USERNAME", Fdn::Value(me ? me->displayname.value_or("") : std::string()));
    parameters.Set("GAMENAME", Fdn::Value(*game));
    if (sms) ShowLoading(kTextLoading);
    // Both kinds answer with the same notification, so the handler registered here decides which
    // client opens.
    Observe(kDMTemplate, sms ? &KAPPA_FriendsViewController::smsMessageReceived
                             : &KAPPA_FriendsViewController::emailMessageReceived);
    mBroker.fetchTemplateMessage(sms ? "nimbus_invite_sms" : "nimbus_invite_email", parameters);
}

void KAPPA_FriendsViewController::smsMessageReceived(const Fdn::Notification& notification) {
    CloseLoading();
    synchingDone();
    StopObserving(kDMTemplate);
    const std::string text = notification.mUserInfo["fetchTemplateMessage:parameters:"].String();
    // An empty template opens nothing. Without a chosen person or a number the client opens with
    // an empty recipient.
    if (!text.empty() && mRoot)
        mRoot->openSMSClient(currentUser ? currentUser->mMobileNo.value_or("") : std::string(), text);
}

void KAPPA_FriendsViewController::emailMessageReceived(const Fdn::Notification& notification) {
    CloseLoading();
    synchingDone();
    StopObserving(kDMTemplate);
    // As for SMS, an empty template means the e-mail client is not opened.
    const std::string text = notification.mUserInfo["fetchTemplateMessage:parameters:"].String();
    if (!text.empty() && mRoot)
        mRoot->openEmailClient(currentUser ? currentUser->mEmail.value_or("") : std::string(), text);
}

// Friend rows.

void KAPPA_FriendsViewController::dismissPressed(const UI::IndexPath& path) {
    std::shared_ptr<SocialUser> user = Friend(path);
    // A friend whose removal is still pending, or any change under way, blocks a new removal.
    if (!user || Pending(*user) || mChangeInFlight != Change::kNone) return;
    ShowLoading(kTextDeletingFriend);
    Observe(kDMDeleteFriend, &KAPPA_FriendsViewController::handleFriendDeleted);
    mChangeInFlight = Change::kRemove;
    // Kept by id because the answer comes later, when the row's path may stand for someone else;
    // ChangeNotMade asks the broker about this id.
    mChangeTarget = user->keystoneId.value_or("");
    mBroker.deleteFriend(user);
}

void KAPPA_FriendsViewController::handleFriendDeleted(const Fdn::Notification& notification) {
    CloseLoading();
    synchingDone();
    StopObserving(kDMDeleteFriend);
    mChangeInFlight = Change::kNone;
    if (notification.mUserInfo["deleteFriend:"].BoolValue()) {
        // The list is read again from the server rather than having the friend taken out here.
        leftTabPressed();
    } else {
        // The friend may be gone: the list is read again once the person is back on the screen.
        ChangeNotMade(notification.mUserInfo, Change::kRemove, kTextChangeNotKnown);
    }
}

void KAPPA_FriendsViewController::profilePressed(const UI::IndexPath& path) {
    if (std::shared_ptr<SocialUser> user = Friend(path); user && mRoot) mRoot->goToFriendProfile(user);
}

bool KAPPA_FriendsViewController::isCurrentGameChallengeable() {
    std::shared_ptr<GameInfo> game = mCore.VELD_GetCachedGameInfo(mCore.GetAppSellId());
    // Unknown game information counts as challengeable; just a cached game that says no turns it
    // off.
    return !game || game->m_isChallengeable;
}

void KAPPA_FriendsViewController::challengePressed(const UI::IndexPath& path) {
    std::shared_ptr<SocialUser> user = Friend(path);
    if (!user) return;
    std::shared_ptr<GameInfo> game = mCore.VELD_GetCachedGameInfo(mCore.GetAppSellId());
    // A direct challenge needs cached information that allows it. Without any, the story below is
    // posted instead.
    if (game && game->m_isChallengeable) {
        const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
        // Tested before the social screens are closed, so they are not left with no challenge to
        // start.
        if (!me) return;
        mCore.VELD_ExitNimbusUI();
        mCore.VELD_InitiateChallenge(me->qzmobileUserId, user->qzmobileUserId, -1, -1,
                                     "Friends_Page");
    } else {
        mCore.PostChallengeStory(user->qzmobileUserId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
}

// Popups and the network list's refusal.

void KAPPA_FriendsViewController::networkSearchNimbusError() {
    // With the network list on show, kManual makes the popup's first button just close it. A
    // leftover kGmail would open the login form instead.
    mSearchNetwork = kManual;
    ShowError(kTextSearchRestrictions, kTextOk);
}

bool KAPPA_FriendsViewController::errorPopupClickedButtonAtIndex(int32_t index) {
    if (index == 1) {
        if (mpPopups) mpPopups->closePopupErrorMessage();
        rightTabPressed();
        if (mRoot) mRoot->openEmailClient(std::nullopt, std::nullopt);
    } else if (index == 0) {
        // The first button has two meanings. Over the network list it closes the popup, and after
        // a Gmail error it opens the login form again; otherwise it opens the SMS client with no
        // recipient or text.
        const bool listShown = mCurrentTab == kAddFriends && mSearchState == 0;
        const bool searchNetwork = mSearchNetwork == kContacts || mSearchNetwork == kManual ||
                                   mSearchNetwork == kGmail || mSearchNetwork == kFreeInvite;
        if (listShown && searchNetwork) {
            if (mpPopups) mpPopups->closePopupErrorMessage();
            if (mSearchNetwork == kGmail) connectToNetwork(kGmail);
        } else if (mRoot) {
            mRoot->openSMSClient(std::nullopt, std::nullopt);
        }
    } else if (mpPopups) {
        mpPopups->closePopupErrorMessage();
    }
    return true;
}

void KAPPA_FriendsViewController::resultsLoadingCancelled() {
    // Saved before the reset, because the ending differs: a stopped read just goes back to state
    // 0, while a stopped change must still be accounted for.
    const Change given = mChangeInFlight;
    mChangeInFlight = Change::kNone;
    removeDataManagerObservers();
    mBroker.cancelAllPendingNetworkRequests();
    CloseLoading();
    if (given == Change::kNone) {
        mSearchState = 0;
        return;
    }
    // A request that had gone out may still be made: the person is told that only the wait
    // stopped, and the list is read again; one that never left was not made.
    Fdn::Dictionary end;
    // Read by ChangeNotMade only if the broker does not hold the change as pending. A request that
    // went out is thus told as unknown, and one that did not as not sent.
    end.Set(KAPPA_DataManager::kNotSentKey, Fdn::Value(true));
    ChangeNotMade(Fdn::Value(std::move(end)), given, kTextStoppedWaiting);
}

void KAPPA_FriendsViewController::closingView() {
    KAPPA_TabsAndTableViewController::closingView();
    // The next showing reads what it shows.
    mOutcomeClosed.Disarm();
    CloseLoading();
    // A search still running is dropped together with its login form and its popup, and the add
    // tab is reset. Results already shown need just the reset.
    if (mIsSearchingFriends) {
        if (mpPopups) mpPopups->closePopupErrorMessage();
        gmailLoginCancelSelected();
        rightTabPressed();
        mIsSearchingFriends = false;
    } else if (mSearchState == 1) {
        rightTabPressed();
    }
    removeDataManagerObservers();
    if (mRoot) mRoot->resizeBGImage(0);
}

}  // namespace QZ::Social
