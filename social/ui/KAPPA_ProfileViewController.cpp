/*
 * Shows a player's profile as a table of details, games and, once one has been fetched, a banner,
 * first for the signed-in user and then, in a derived screen, for another player. Opening clears
 * the old games and lets the derived hook start a load; the request hides the table behind a
 * loading popup, and the broker answers by notification. The profile answer fills the shared user
 * and game list, shows the table again and asks for the banner. Each wait registers its observer
 * before it sends its request, so an immediate answer is not missed. Reports, blocks and removals
 * go through the broker too, and one whose outcome is unknown leads to a fresh read of the user.
 */
#include "social/ui/KAPPA_ProfileViewController.h"

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Image.h"
#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/ui/KappaOutcome.h"

namespace QZ::Social {

namespace {

// Broker notifications.
constexpr int32_t kDMBanner = 2;
// These numbers become notification names through getNotificationTypeAsString, and the same number
// must be used to observe and to stop observing.
constexpr int32_t kDMProfile = 9;
constexpr int32_t kDMDocument = 27;

// Texts.
constexpr int32_t kTextBack = 30;
constexpr int32_t kTextErrorTitle = 78;
constexpr int32_t kTextGetIt = 110;
constexpr int32_t kTextLoading = 136;
constexpr int32_t kTextOk = 161;
constexpr int32_t kTextCatProfile = 206;
constexpr int32_t kTextNetNotReached = 286;
constexpr int32_t kTextLaunchManually = 360;
constexpr int32_t kTextProfileInfo = 386;
constexpr int32_t kTextMale = 143;
constexpr int32_t kTextFemale = 88;

// Telemetry.
constexpr int32_t kTrackOwnBanner = 80059;
constexpr int32_t kTrackOtherBanner = 80056;
// The keys go with the values in a tracking event: the banner's id under one, the product id taken
// from the banner's link under the other.
constexpr int32_t kKeyBannerId = 17;
constexpr int32_t kKeyProductId = 12;

// Detail-line categories.
constexpr int32_t kCatGender = 4;
constexpr int32_t kCatEmail = 6;
constexpr int32_t kCatMobile = 7;
constexpr int32_t kCatRealName = 10;
constexpr int32_t kCatLastLogin = 11;

// Height of the details row while mUseExpandedInfo is false, when CellForRow builds
// KAPPA_ProfileInfoExpandedCell. With the flag true it builds KAPPA_ProfileInfoCell, 150 high.
// HeightForRow and CellForRow must keep reading the flag the same way, or a cell gets the other
// one's height.
constexpr double kOwnExpandedHeight = 165;
constexpr double kOwnCompactHeight = 150;
constexpr double kBannerHeight = 60;
constexpr double kTermsHeight = 80;

// The extra entry that ends the games list of one's own profile. Its pair of ids, 1 and 1, is what
// buyAction recognises to open the "more games" link in place of a product's page, so both places
// must change together.
std::shared_ptr<GameInfo> Placeholder() {
    auto game = std::make_shared<GameInfo>();
    game->m_productId = 1;
    game->m_sellId = 1;
    return game;
}

// A row of this kind the table kept for reuse, or a new one.
template <class T>
std::shared_ptr<T> Reuse(SocialContext& context, UI::TableView& table, const char* identifier = T::getIBIdentifier()) {
    // The cast is unchecked: an identifier must belong to one cell class only, or a kept row of
    // another class would be used as a T.
    if (auto reused = table.DequeueReusableCell(identifier)) return std::static_pointer_cast<T>(reused);
    return KAPPA_TableViewCell::createCell<T>(context);
}

}  // namespace

// The outlet and action names must match those in the nib. The actions capture this, and the
// broker, popups and root are kept as plain references or pointers, so they have to outlive the
// screen.
KAPPA_ProfileViewController::KAPPA_ProfileViewController(SocialContext& context, UI::Application& application,
                                                         ISocialCore& core, KAPPA_DataManager& broker,
                                                         KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root)
    : KAPPAUIViewController(context, application, kNibName), mCore(core), mBroker(broker), mpPopups(popups), mRoot(root) {
    mBindings.Outlet("mMainTableView", mMainTableView);
    mBindings.Outlet("mPageTitle", mPageTitle);
    mBindings.Outlet("mBackView", mBackView);
    mBindings.Action("backTouchDown:", [this](UI::Control&) { backTouchDown(); });
    mBindings.Action("backTouchUp:", [this](UI::Control&) { backTouchUp(); });
    mBindings.Action("backPressed:", [this](UI::Control&) { backPressed(); });
}

KAPPA_ProfileViewController::~KAPPA_ProfileViewController() {
    // The handlers registered through Observe capture this; a notification posted after
    // destruction would otherwise call into a dead object.
    App().Foundation().Notifications().RemoveObservers(this);
    CloseDocument();
    // Its rows act on it and their popups on the application: the view goes with the screen.
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
    // The table is shared and may outlive the screen, while its data source and delegate are plain
    // pointers to it, so both are cleared here.
    if (mMainTableView) {
        mMainTableView->SetDataSource(nullptr);
        mMainTableView->SetDelegate(nullptr);
    }
}

std::string KAPPA_ProfileViewController::getNavTitle() { return Text(kTextCatProfile); }

// Mode 1 counts as landscape whatever the device reports, while mode 3 follows the device's
// present orientation. The other modes answer false.
bool KAPPA_ProfileViewController::IsLandscapeLayout() {
    const int32_t mode = UIMode();
    return mode == 1 || (mode == 3 && mContext.sharedUniversalUtilities().isLandscape());
}

// Puts the player's name in place of %USERNAME% in the numbered text. Without a string manager the
// result is an empty string.
std::string KAPPA_ProfileViewController::TextWithName(int32_t number, const OptText& name) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    return texts ? texts->getStringWithKeyAndData(number, "%USERNAME%", name) : std::string();
}

void KAPPA_ProfileViewController::ViewDidLoad() {
    // True means that cancelling the loading popup leaves the screen. ShowDocument turns it off
    // for the length of its own wait.
    canCancelReload = true;
    mUseExpandedInfo = false;
    if (mPageTitle) mPageTitle->SetText(Text(kTextProfileInfo));
    if (mMainTableView) {
        mMainTableView->SetDataSource(this);
        mMainTableView->SetDelegate(this);
    }
    if (mBackView) {
        if (KAPPA_Utilities* utilities = mContext.sharedUtilities()) {
            const UI::Rect frame = mBackView->Frame();
            mBackBtnNotPressed = utilities->getBackButton(Text(kTextBack), frame, false);
            mBackBtnPressed = utilities->getBackButton(Text(kTextBack), frame, true);
            // Below the nib's button, which takes the touches.
            mBackView->InsertSubview(mBackBtnPressed, 0);
            // Also inserted at index 0, so it ends up beneath the pressed picture. Both keep the
            // same frame and one of them is hidden at a time; the touch handlers swap them.
            mBackView->InsertSubview(mBackBtnNotPressed, 0);
            mBackBtnPressed->SetHidden(true);
        }
    }
    if (IsLandscapeLayout() && mMainTableView) {
        const UI::Rect frame = mMainTableView->Frame();
        // Takes 58 points off the nib's height, keeping origin and width. This happens once, at
        // loading, because repeating it would shrink the table again each time.
        mMainTableView->SetFrame({frame.origin, {frame.size.width, frame.size.height - 58}});
    }
}

void KAPPA_ProfileViewController::ViewWillAppear(bool animated) {
    // The label inside each button picture is found by its tag and set again, so a text that
    // changed since loading shows at the next appearance.
    for (const auto& image : {mBackBtnNotPressed, mBackBtnPressed})
        if (image)
            if (UI::View* tagged = image->ViewWithTag(KAPPA_Utilities::backButtonLabelTag()); tagged && tagged->AsLabel())
                static_cast<UI::Label*>(tagged)->SetText(Text(kTextBack));
    KAPPAUIViewController::ViewWillAppear(animated);
    if (mPageTitle) mPageTitle->SetText(Text(kTextProfileInfo));
    if (mMainTableView)
        for (const UI::IndexPath& path : mMainTableView->IndexPathsForVisibleRows())
            // Every row of these tables is a social cell.
            if (UI::TableViewCell* cell = mMainTableView->CellForRow(path))
                static_cast<KAPPA_TableViewCell*>(cell)->viewWillAppear(false);
    // Has to come before the fitting: in mode 3 it gives the table a fixed frame, which would
    // overwrite a fitted one.
    resetFrames();
    FitTableToScreen(nullptr, mMainTableView.get());
}

// Notifications.

void KAPPA_ProfileViewController::Observe(int32_t notification, Handler handler) {
    // Dropping an earlier registration first keeps one observer for each notification, so a load
    // started twice does not run its handler twice. The handler is a pointer to a member of the
    // base class; the derived screen casts its own handlers to that type, which holds because this
    // really is that derived object.
    StopObserving(notification);
    App().Foundation().Notifications().AddObserver(
        this, KAPPA_DataManager::getNotificationTypeAsString(notification),
        [this, handler](const Fdn::Notification& posted) { (this->*handler)(posted); });
}

// Removes this screen's observer for the one notification and leaves its other waits running,
// unlike the destructor's call, which drops them all.
void KAPPA_ProfileViewController::StopObserving(int32_t notification) {
    App().Foundation().Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(notification));
}

void KAPPA_ProfileViewController::removeDataManagerObservers() {
    StopObserving(kDMProfile);
    StopObserving(kDMDocument);
}

void KAPPA_ProfileViewController::ShowLoading(int32_t text) {
    if (mpPopups) mpPopups->showPopupLoadingMessage(Text(text), this);
}

void KAPPA_ProfileViewController::CloseLoading() {
    if (mpPopups) mpPopups->closePopupMessage();
}

void KAPPA_ProfileViewController::ShowTable(bool shown) {
    if (mMainTableView) mMainTableView->SetHidden(!shown);
}

void KAPPA_ProfileViewController::ReloadTable() {
    if (mMainTableView) mMainTableView->ReloadData();
}

// Opening and closing.

void KAPPA_ProfileViewController::openingView() {
    // The flag and the games are reset before the reload, so the previous player's list does not
    // show while the new one loads. specificOpening comes last because it may start the load,
    // which shows a popup and hides the table.
    KAPPAUIViewController::openingView();
    mUseExpandedInfo = false;
    mGames.reset();
    ReloadTable();
    specificOpening();
}

void KAPPA_ProfileViewController::reloadProfile() {
    // Popup, hidden table and observer are in place before the request goes out, so an answer
    // given at once finds them ready and can undo them. handleMyProfileDataRetrieved closes the
    // popup and shows the table again.
    ShowLoading(kTextLoading);
    ShowTable(false);
    Observe(kDMProfile, &KAPPA_ProfileViewController::handleMyProfileDataRetrieved);
    mBroker.fetchProfileBatch(mCore.VELD_GetNimbusCurrentUser());
}

void KAPPA_ProfileViewController::closingView() {
    KAPPAUIViewController::closingView();
    CloseLoading();
    // A load cut short by closing has left the table hidden, and its handler will no longer run to
    // show it.
    ShowTable(true);
    CloseDocument();
    removeDataManagerObservers();
    // Runs after the shared clean-up, so a derived screen can end the waits that
    // removeDataManagerObservers does not know of.
    specificClosing();
}

void KAPPA_ProfileViewController::updateView() {
    if (mMainTableView) reloadData();
}

void KAPPA_ProfileViewController::orientationChanged() {
    // The document is placed first from the screen's present frame; resetFrames then moves the
    // table and, in mode 3, brings the document back in front of it.
    placeWebViewController();
    resetFrames();
}

void KAPPA_ProfileViewController::setMCurrentUser(std::shared_ptr<SocialUser> user) {
    // Compares the class name's text. A user who already is a KAPPA_MyProfile is shared, not
    // copied, so changes to it, such as the is_friend set by the profile answer, reach its other
    // holders. A plain SocialUser is turned into a new profile, and null clears the current user.
    if (user && std::string_view(user->className()) == KAPPA_MyProfile::kClassName)
        mCurrentUser = std::static_pointer_cast<KAPPA_MyProfile>(user);
    else
        mCurrentUser = user ? KAPPA_MyProfile::initWithSocialUser(*user) : nullptr;
}

bool KAPPA_ProfileViewController::IsOwnProfile() {
    // Signed out (an answer may come after), no profile is one's own.
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    // Both sides must exist before the ids are compared, so with no shown user or nobody signed in
    // the answer is false.
    return mCurrentUser && me && mCurrentUser->qzmobileUserId == me->qzmobileUserId;
}

// Broker answers.

void KAPPA_ProfileViewController::handleMyProfileDataRetrieved(const Fdn::Notification& notification) {
    // Takes the one answer to fetchProfileBatch, which may carry the profile, the friend list and
    // the owned games. Each part is read on its own, so a missing one does not stop the rest, and
    // the popup closes and the table returns in each case.
    CloseLoading();
    // A failed fetch answers no profile: the one shown stays.
    if (auto profile = notification.mUserInfo["fetchUserProfile"].As<KAPPA_MyProfile>(KAPPA_MyProfile::kClassName))
        mCurrentUser = std::move(profile);
    // Read with him while a change of his was pending: the friend list read from the server says
    // whether he is still a friend.
    if (const Fdn::Value& friends = notification.mUserInfo["fetchMyFriends"]; friends.IsDictionary() && mCurrentUser) {
        // Friends are listed in two groups, and being in either counts. An entry without a
        // keystoneId is skipped, since two absent ids would compare equal and make a stranger a
        // friend.
        bool listed = false;
        for (const char* group : {"resultHas", "resultDontHave"})
            for (const Fdn::Value& entry : friends[group].GetArray())
                if (const auto user = entry.As<SocialUser>(SocialUser::kClassName))
                    listed = listed || (user->keystoneId && user->keystoneId == mCurrentUser->keystoneId);
        // 2 marks a friend and 1 someone who is not. The friend screen tests for 2 before it shows
        // the last login.
        mCurrentUser->is_friend = listed ? 2 : 1;
    }
    // Splits the games so installed ones come first, each group keeping the order of the answer:
    // with A and C not installed and B installed, the list becomes B, A, C.
    std::vector<std::shared_ptr<GameInfo>> installed, others;
    const Fdn::Value& games = notification.mUserInfo["fetchOwnedGames"];
    if (games.IsArray())
        for (const Fdn::Value& entry : games.GetArray())
            if (auto game = entry.As<GameInfo>(GameInfo::kClassName))
                (mCore.VELD_IsGameInstalled(game->m_sellId, game->m_productId) ? installed : others)
                    .push_back(std::move(game));
    // Made present even when no games came, so a list from an earlier answer is replaced by an
    // empty one and not kept.
    if (!mGames) mGames.emplace();
    mGames->clear();
    mGames->insert(mGames->end(), installed.begin(), installed.end());
    mGames->insert(mGames->end(), others.begin(), others.end());
    const bool own = IsOwnProfile();
    // Added after the sorted games so that it stays last, and only on one's own profile.
    if (own) mGames->push_back(Placeholder());
    ShowTable(true);
    ReloadTable();
    // The profile is asked for once per load, so its observer goes. The banner request follows
    // because its type depends on whose profile this turned out to be.
    StopObserving(kDMProfile);
    Observe(kDMBanner, &KAPPA_ProfileViewController::handleBannerRetrieved);
    mBroker.fetchBanner(own ? kOwnBannerType : kOtherBannerType);
}

void KAPPA_ProfileViewController::handleBannerRetrieved(const Fdn::Notification& notification) {
    const Fdn::Value& banners = notification.mUserInfo["fetchBanner:"];
    // Only the first banner is used. An empty or unreadable answer leaves the banner that was
    // there, and since its presence decides the number of rows, the table is reloaded after it is
    // set.
    if (banners.IsArray() && !banners.GetArray().empty())
        if (auto banner = banners.GetArray().front().As<Banner>(Banner::kClassName)) mProfileBanner = std::move(banner);
    ReloadTable();
    StopObserving(kDMBanner);
}

// Table.

int KAPPA_ProfileViewController::NumberOfRows(UI::TableView&, int) { return mProfileBanner ? 4 : 3; }

double KAPPA_ProfileViewController::GamesRowHeight() const {
    // Before the first answer there is no list, and the height is that for zero games.
    return KAPPA_ProfileGamesCell::getNewHeight(mGames ? int32_t(mGames->size()) : 0);
}

double KAPPA_ProfileViewController::HeightForRow(UI::TableView&, UI::IndexPath path) {
    switch (path.row) {
    case 0: return mUseExpandedInfo ? kOwnCompactHeight : kOwnExpandedHeight;
    case 1: return GamesRowHeight();
    // Row 2 is 60 high as a banner and 80 as the terms row; in the first case the terms take row
    // 3.
    case 2: return mProfileBanner ? kBannerHeight : kTermsHeight;
    case 3: return mProfileBanner ? kTermsHeight : 0;
    default: return 0;
    }
}

template <class T, class Delegate>
std::shared_ptr<T> KAPPA_ProfileViewController::Dequeue(UI::TableView& table, UI::IndexPath path, Delegate* delegate) {
    // Gets a reused or new cell and ties it to its row and its delegate. The path is set each time
    // because a reused cell still carries the row it served before.
    std::shared_ptr<T> cell = Reuse<T>(mContext, table);
    if (!cell) return nullptr;
    cell->mIndexPath = path;
    cell->setMDelegate(delegate);
    return cell;
}

std::shared_ptr<UI::TableViewCell> KAPPA_ProfileViewController::GamesCell(UI::TableView& table, UI::IndexPath path) {
    std::shared_ptr<KAPPA_ProfileGamesCell> cell = Reuse<KAPPA_ProfileGamesCell>(mContext, table);
    if (!cell) return nullptr;
    cell->mIndexPath = path;
    // Sets the delegate as well as the games, which is why this cell does not go through Dequeue.
    setupProfileGamesCell(*cell);
    return cell;
}

std::shared_ptr<UI::TableViewCell> KAPPA_ProfileViewController::BannerCell(UI::TableView& table, UI::IndexPath path) {
    std::shared_ptr<KAPPA_FeedBannerCell> cell =
        Reuse<KAPPA_FeedBannerCell>(mContext, table, KAPPA_FeedBannerCell::kReuseIdentifier);
    // Without a banner the cell is returned as it is, with neither image nor delegate set.
    // CellForRow asks for it only when there is one.
    if (!cell || !mProfileBanner) return cell;
    cell->mIndexPath = path;
    cell->mBannerDelegate = this;
    // A banner whose image data is absent gets a null image, which also replaces the picture a
    // reused cell had.
    cell->setImage(mProfileBanner->m_ImgData ? UI::Image::FromData(*mProfileBanner->m_ImgData) : nullptr);
    return cell;
}

std::shared_ptr<UI::TableViewCell> KAPPA_ProfileViewController::CellForRow(UI::TableView& table, UI::IndexPath path) {
    if (path.row == 0) {
        // Held through the type of KAPPA_ProfileInfoCell, so either layout is set up by the same
        // code below. switchLayout flips the flag and reloads, which brings execution back here.
        std::shared_ptr<KAPPA_ProfileInfoCell> cell;
        if (mUseExpandedInfo) cell = Dequeue<KAPPA_ProfileInfoCell>(table, path, this);
        else cell = Dequeue<KAPPA_ProfileInfoExpandedCell>(table, path, this);
        if (!cell) return nullptr;
        setupProfileInfoCell(*cell);
        cell->viewWillAppear(false);
        return cell;
    }
    if (path.row == 1) return GamesCell(table, path);
    if (path.row == 2 && mProfileBanner) return BannerCell(table, path);
    if (path.row == 2 || (path.row == 3 && mProfileBanner)) {
        auto cell = Dequeue<KAPPA_ProfileTermsAndPolicyCell>(table, path, this);
        if (cell) cell->viewWillAppear(false);
        return cell;
    }
    return nullptr;
}

void KAPPA_ProfileViewController::setupProfileInfoCell(KAPPA_ProfileBaseInfoCell& cell) {
    // Cleared before the check for a user, so a reused cell does not keep the details of the one
    // shown earlier.
    cell.clearEntry();
    if (!mCurrentUser) return;
    const KAPPA_MyProfile& user = *mCurrentUser;
    if (user.isAvatarFetched()) cell.setAvatarImg(user.avatar->imageUrlMedium);
    cell.setUserName(user.displayname.value_or(""));
    cell.activateEntry(kCatLastLogin, mBroker.getLastLoginString(user.lastLogin));
    ActivateDetails(cell, user);
    cell.viewWillAppear(false);
}

void KAPPA_ProfileViewController::ActivateDetails(KAPPA_ProfileBaseInfoCell& cell, const KAPPA_MyProfile& user) {
    cell.activateEntry(kCatRealName, KAPPA_DataManager::getFullnameString(user.first_name, user.last_name));
    // 0 gives the male text and 1 the female one; for other values the entry gets an empty text,
    // as missing e-mail and mobile values do.
    cell.activateEntry(kCatGender, user.gender == 0 ? Text(kTextMale) : user.gender == 1 ? Text(kTextFemale) : "");
    cell.activateEntry(kCatEmail, user.email.value_or(""));
    cell.activateEntry(kCatMobile, user.mobileNumber.value_or(""));
}

void KAPPA_ProfileViewController::setupProfileGamesCell(KAPPA_ProfileGamesCell& cell) {
    // A reused cell still has its old games, and adding to them would show entries twice.
    cell.removeGames();
    cell.setDelegate(this);
    if (mGames)
        for (const auto& game : *mGames) cell.addGame(game, mCurrentUser);
    cell.stopAnimation();
}

// Cells' actions.

void KAPPA_ProfileViewController::switchLayout() {
    mUseExpandedInfo = !mUseExpandedInfo;
    // A full reload, since the flag changes the class and the height of row 0. In the friend
    // screen the same flag picks between the compact and the expanded cell.
    reloadData();
}

void KAPPA_ProfileViewController::editPressed() {
    if (mRoot) mRoot->goToProfileSettings(mCurrentUser);
}

void KAPPA_ProfileViewController::logout() {
    // Both sessions, the broker's own and the social network's, are ended before the screen is
    // left for the game.
    mBroker.userLogout();
    mBroker.fbLogout();
    if (mRoot) mRoot->exitAndGoToGamePlay();
}

bool KAPPA_ProfileViewController::OpenLink(const std::string& link) { return mCore.OpenActionLink(link) != 0; }

void KAPPA_ProfileViewController::bannerSelected() {
    if (!mProfileBanner) return;
    const std::string url = mProfileBanner->m_URL.value_or("");
    // Logged before the link is tried, so a tap counts even when the link does not open. The event
    // number depends on whether this is one's own profile.
    mCore.LogTrackingEvent(IsOwnProfile() ? kTrackOwnBanner : kTrackOtherBanner, kKeyBannerId,
                           std::to_string(mProfileBanner->m_iBannerId), kKeyProductId,
                           KAPPA_Utilities::getProdIdFromUrl(url), App().Foundation().Now());
    if (!OpenLink(url) && mpPopups) mpPopups->showPopupErrorMessage(1);
}

void KAPPA_ProfileViewController::showLaunchErrorPopup(int32_t productId, int32_t sellId) {
    // Kept for the popup's answer, which brings only a button index: button 0 then calls buyAction
    // with these two ids.
    gameProdId = productId;
    gameSellId = sellId;
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    if (!mpPopups || !texts) return;
    mpPopups->showPopupErrorMessage(Text(kTextErrorTitle),
                                    texts->getStringWithKeyAndData(kTextLaunchManually, "%GAMENAME%", mCore.VELD_GetGameName()),
                                    this, Text(kTextGetIt), std::nullopt, 1);
}

void KAPPA_ProfileViewController::buyAction(int32_t productId, int32_t sellId) {
    // The pair 1 and 1 is the placeholder and opens the "more games" link. For other games the
    // sell id plays no part and the link is made from the product id alone.
    OpenLink(productId == 1 && sellId == 1 ? mBroker.getMoreGamesLink() : mBroker.getProductLink(productId));
}

bool KAPPA_ProfileViewController::errorPopupClickedButtonAtIndex(int32_t index) {
    if (index == 0) buyAction(gameProdId, gameSellId);
    if (mpPopups) mpPopups->closePopupErrorMessage();
    return true;
}

void KAPPA_ProfileViewController::resultsLoadingCancelled() {
    // Observers go before the requests are cancelled, so a notification posted by the cancelling
    // does not reach a handler of a wait that has ended.
    removeDataManagerObservers();
    mBroker.cancelAllPendingNetworkRequests();
    CloseLoading();
    // A cancelled profile load has nothing to show, so the screen is left. A cancelled document
    // load stays on the profile, and the flag goes back to true for the next wait.
    if (canCancelReload) {
        if (mRoot) mRoot->goBackToPreviousScreen();
    } else {
        canCancelReload = true;
    }
}

// Documents.

void KAPPA_ProfileViewController::ShowDocument(const char* name) {
    // Set before the popup appears, because its cancel button reads the flag to decide between
    // staying and leaving.
    canCancelReload = false;
    ShowLoading(kTextLoading);
    Observe(kDMDocument, &KAPPA_ProfileViewController::handleDocumentRetrieved);
    mBroker.fetchDocument(name);
}

void KAPPA_ProfileViewController::handleDocumentRetrieved(const Fdn::Notification& notification) {
    // The wait for the document is over, so cancelling a later profile load leaves the screen
    // again.
    canCancelReload = true;
    CloseLoading();
    const Fdn::Value& html = notification.mUserInfo["fetchDocument:"];
    if (html.IsString() && !html.String().empty()) {
        displayHTMLModalView(html.String());
    } else if (mpPopups) {
        // An answer without text is reported by its likely cause: error 1 when the network is
        // there, and the "not reached" text with an OK button when it is not.
        if (mCore.IsNetworkAccessAvailable())
            mpPopups->showPopupErrorMessage(1);
        else
            mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(kTextNetNotReached), nullptr, Text(kTextOk),
                                            std::nullopt, 1);
    }
    StopObserving(kDMDocument);
}

void KAPPA_ProfileViewController::CloseDocument() {
    if (!webViewController) return;
    // The parent view holds the document's view too, so it must be taken out of the parent;
    // resetting the controller alone would leave it on the screen.
    if (webViewController->IsViewLoaded()) webViewController->GetView()->RemoveFromSuperview();
    webViewController.reset();
}

void KAPPA_ProfileViewController::displayHTMLModalView(const std::string& html) {
    // One document at a time: an open one is removed before its controller would be replaced.
    CloseDocument();
    auto viewer = std::make_unique<HTMLDocumentViewController>(mContext, App());
    const std::shared_ptr<UI::View> view = viewer->GetView();
    const std::shared_ptr<UI::View> screen = GetView();
    if (!view || !screen) return;
    // The frame from the nib, kept untouched as the starting point for each later placement.
    mWebViewOriginalRect = view->Frame();
    // Over the screen: into the view that holds it.
    if (UI::View* parent = screen->Superview()) parent->AddSubview(view);
    else screen->AddSubview(view);
    // Stored only once its view has a parent; when a view is missing, the early return above drops
    // the new viewer and no document counts as open. Placement needs the stored controller, so it
    // follows.
    webViewController = std::move(viewer);
    placeWebViewController();
    webViewController->displayHTML(html);
}

void KAPPA_ProfileViewController::placeWebViewController() {
    if (!webViewController || !webViewController->IsViewLoaded() || !IsViewLoaded()) return;
    const int32_t mode = UIMode();
    // Starts from the kept frame, not the present one, because the offset below is added. With a
    // kept x of 0 and the screen at x 80, each call gives 80; starting from the present frame, the
    // second call would give 160. Mode 3 in portrait matches neither branch and gets the kept
    // frame as it is.
    UI::Rect frame = mWebViewOriginalRect;
    if (mode == 1 || mode == 2 || (mode == 3 && mContext.sharedUniversalUtilities().isLandscape())) {
        const UI::Rect screen = GetView()->Frame();
        frame.origin.x += screen.origin.x;
        if (mode == 2) {
            // The document lies in the view that holds the screen, so in mode 2 it covers the
            // navigation bar's height as well. With a screen 400 high and a bar of 40 it becomes
            // 440.
            frame.size.height = screen.size.height + (mRoot ? mRoot->getNavBarHeight() : 0);
            frame.origin.y = 10;
        } else {
            frame.size.height = mRoot ? mRoot->getMainRect().size.height : frame.size.height;
        }
    } else if (mode == 0) {
        // The portrait column is taller than the nib's page: the page reaches the column's foot,
        // or the rows below it would show and take taps while the document is up.
        if (const UI::View* parent = webViewController->GetView()->Superview())
            frame = ReachingFootOf(frame, *GetView(), *parent);
    }
    webViewController->GetView()->SetFrame(frame);
}

// Layout.

void KAPPA_ProfileViewController::resetFrames() {
    // Fixed frames apply to mode 3 alone; elsewhere the nib, the landscape cut in ViewDidLoad or
    // reloadData decides the table's size.
    if (UIMode() != 3 || !mMainTableView) return;
    const bool landscape = mContext.sharedUniversalUtilities().isLandscape();
    mMainTableView->SetFrame(UI::Rect::Make(0, 51, 320, landscape ? 281 : 339));
    // The document is put back on top of its siblings, so the table just laid out does not cover
    // it.
    if (webViewController && webViewController->IsViewLoaded())
        if (UI::View* parent = webViewController->GetView()->Superview())
            parent->BringSubviewToFront(webViewController->GetView().get());
    const UI::Rect frame = mMainTableView->Frame();
    char line[160];
    // The write is bounded by the buffer, so an unusually long number cuts the log line short and
    // does not overrun it.
    std::snprintf(line, sizeof line, "| mMainTableView.frame = (%.2f, %.2f) (%.2f, %.2f)", frame.origin.x, frame.origin.y,
                  frame.size.width, frame.size.height);
    const std::string ruler(60, '-');
    mCore.CoreMainLog(ruler);
    mCore.CoreMainLog(line);
    mCore.CoreMainLog(ruler);
}

void KAPPA_ProfileViewController::reloadData() {
    // The reload must come first, as the content height read below has to be that of the new rows.
    ReloadTable();
    if (UIMode() != 2 || !mMainTableView || !mRoot || !IsViewLoaded()) return;
    const double navBar = mRoot->getNavBarHeight();
    const UI::Rect table = mMainTableView->Frame();
    // The table's top measured from above the navigation bar. With a bar of 40, a table at y 50
    // and content of 400, top is 90 and 490 is asked for. If the root grants 500, the table gets
    // 500 - 90 = 410 and the view 500 - 40 = 460, so the table ends exactly at the view's foot (50
    // + 410).
    const double top = table.origin.y + navBar;
    const double bottom = mRoot->resizeBGImage(top + mMainTableView->ContentSize().height);
    mMainTableView->SetFrame({table.origin, {table.size.width, bottom - top}});
    const UI::Rect view = GetView()->Frame();
    GetView()->SetFrame({view.origin, {view.size.width, bottom - navBar}});
    if (webViewController && webViewController->IsViewLoaded()) {
        const UI::Rect document = webViewController->GetView()->Frame();
        // Only x is taken from the screen, so the document stays in line with it; its y and size
        // are kept.
        webViewController->GetView()->SetFrame({{view.origin.x, document.origin.y}, document.size});
    }
}

void KAPPA_ProfileViewController::backTouchDown() {
    if (mBackBtnPressed) mBackBtnPressed->SetHidden(false);
    if (mBackBtnNotPressed) mBackBtnNotPressed->SetHidden(true);
}

void KAPPA_ProfileViewController::backTouchUp() {
    if (mBackBtnPressed) mBackBtnPressed->SetHidden(true);
    if (mBackBtnNotPressed) mBackBtnNotPressed->SetHidden(false);
}

void KAPPA_ProfileViewController::backPressed() {
    // Acts only while the back view is shown. The released picture is restored in either case,
    // since the touch that led here had shown the pressed one.
    if (mBackView && !mBackView->IsHidden() && mRoot) mRoot->goBackToPreviousScreen();
    backTouchUp();
}


// Another user's profile.

namespace {

// Numbers of the notifications that answer the friend screen's own requests; they are used with
// Observe in the same way as those above.
constexpr int32_t kDMDeleteFriend = 22;
constexpr int32_t kDMBlocked = 28;
constexpr int32_t kDMReported = 29;

constexpr int32_t kTextGameListTitle = 3;
constexpr int32_t kTextBlockUserTitle = 33;
constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextDeletingFriend = 59;
constexpr int32_t kTextCatFriends = 100;
constexpr int32_t kTextFriendsProfile = 207;
constexpr int32_t kTextBlockingExplained = 222;
constexpr int32_t kTextRemove = 223;
constexpr int32_t kTextReportUserTitle = 226;
constexpr int32_t kTextRemoveConfirmation = 398;
constexpr int32_t kTextRemoveConfirmationDescription = 399;
constexpr int32_t kTextSendingBlock = 403;
constexpr int32_t kTextSendingReport = 404;

// Row 0 has three heights here: 133 compact for anyone, and expanded 184 for a friend or 150 for
// someone who is not.
constexpr double kFriendCompactHeight = 133;
constexpr double kFriendExpandedHeight = 184;
constexpr double kNotFriendExpandedHeight = 150;

constexpr const char* kRemoveButtonImage = "btn_gray_ex_large_on.png";

}  // namespace

std::string KAPPA_ProfileFriendViewController::getNavTitle() { return Text(kTextCatFriends); }

void KAPPA_ProfileFriendViewController::specificOpening() {
    mUseExpandedInfo = false;
    ReloadTable();
    // The back button must be visible here, because backPressed does nothing while its view is
    // hidden.
    if (mBackView) mBackView->SetHidden(false);
    if (mPageTitle) mPageTitle->SetText(Text(kTextFriendsProfile));
    loadFriendsgames();
}

void KAPPA_ProfileFriendViewController::loadFriendsgames() {
    // The resting value: a popup that is neither a launch error nor a block notice has its button
    // 1 read as the confirmation of a removal.
    mPopupType = kRemoving;
    // Without a user nothing is asked, so nothing would end a wait.
    if (!mCurrentUser) return;
    ShowLoading(kTextLoading);
    ShowTable(false);
    Observe(kDMProfile, &KAPPA_ProfileViewController::handleMyProfileDataRetrieved);
    // Answered by the shared handler, which also corrects is_friend when a friend list comes with
    // the profile. That is how a change with an unknown outcome gets settled.
    mBroker.fetchProfileBatch(mCurrentUser);
}

void KAPPA_ProfileFriendViewController::specificClosing() {
    // Popups are closed only for the expanded layout. The table returns null when row 0 has no
    // cell at the moment; the cast holds because CellForRow keeps each of the three row 0 classes
    // as a KAPPA_ProfileFriendInfoCell.
    if (mUseExpandedInfo && mMainTableView)
        if (UI::TableViewCell* cell = mMainTableView->CellForRow({0, 0}))
            static_cast<KAPPA_ProfileFriendInfoCell*>(cell)->closePopups();
    StopObserving(kDMProfile);
    // A report or block still under way is no longer waited on: its text stays for the next try.
    StopWaitingForActions();
    // The next showing reads the user.
    mOutcomeClosed.Disarm();
}

// This screen has no terms row and so no document to wait for. Waits for a report or a block are
// ended by specificClosing.
void KAPPA_ProfileFriendViewController::removeDataManagerObservers() { StopObserving(kDMProfile); }

void KAPPA_ProfileFriendViewController::resultsLoadingCancelled() {
    // Both flags are read before the lines below clear them; afterwards nothing would tell whether
    // a change or just a profile load was cancelled.
    const bool changing = mActionInProgress || mRemoving;
    const bool report = mActionInProgress && mActionDm == kDMReported;
    StopObserving(kDMProfile);
    StopObserving(kDMDeleteFriend);
    mRemoving = false;
    StopWaitingForActions();
    mBroker.cancelAllPendingNetworkRequests();
    CloseLoading();
    // Cancelling a mere load ends here and the screen stays open, unlike the base, which may go
    // back.
    if (!changing) return;
    // A change that had left may still be made: only the wait stopped, and it stays pending
    // until the user is read again; one that never left was not made.
    Fdn::Dictionary end;
    // Asked after the requests were cancelled, so it goes by what the broker still holds as
    // pending. The dictionary imitates a broker answer, which lets ChangeNotMade treat a cancelled
    // wait and a failed one alike.
    end.Set(changePending() ? KAPPA_DataManager::kOutcomeNotKnownKey : KAPPA_DataManager::kNotSentKey, Fdn::Value(true));
    ChangeNotMade(Fdn::Value(std::move(end)), kTextStoppedWaiting, report);
}

bool KAPPA_ProfileFriendViewController::changePending() {
    // A user without a keystoneId is not reported as pending. So a true answer also guarantees
    // that the user and the id exist, and ChangeNotMade relies on this when it dereferences them.
    return mCurrentUser && mCurrentUser->keystoneId && mBroker.isPersonPending(*mCurrentUser->keystoneId);
}

// Settles a change that was not confirmed, in one of three ways: outcome unknown (tell the person,
// then read the user again), not sent (say so, with its own text for a report), or refused (error
// 1, unless the person was already told). The pending test comes first, as it overrides what the
// answer says.
void KAPPA_ProfileFriendViewController::ChangeNotMade(const Fdn::Value& userInfo, int32_t notKnownText, bool report) {
    // Whether it is pending is the broker's word: a 5xx is no answer too.
    if (changePending()) {
        // A report that may have been filed is not offered again with its text: the server
        // could not tell a second one from the first.
        if (mBroker.isPending(KappaChange::kReport, *mCurrentUser->keystoneId)) ForgetUnsentReport();
        ReloadTable();
        // Read again (with the friend list, from the server) once the person is back on the screen.
        mOutcomeClosed.Arm([this] { loadFriendsgames(); });
        // The closer was armed just before, so closing the popup, however soon, starts the new
        // read.
        ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(), notKnownText, &mOutcomeClosed);
    } else if (KAPPA_DataManager::notSent(userInfo)) {
        // A report not sent keeps its words for the next box, and says so.
        ShowChangeNotSent(mpPopups, mContext.sharedStringManager(), report ? kTextReportNotSent : kTextChangeNotSent);
    } else if (mpPopups && !KAPPA_DataManager::serverErrorTold(userInfo)) {
        // A time-out of a read, or the server's own words, is told by the root already.
        mpPopups->showPopupErrorMessage(1);
    }
}

// Details, games and, when there is one, the banner. There is no terms row here.
int KAPPA_ProfileFriendViewController::NumberOfRows(UI::TableView&, int) { return mProfileBanner ? 3 : 2; }

double KAPPA_ProfileFriendViewController::HeightForRow(UI::TableView&, UI::IndexPath path) {
    switch (path.row) {
    case 0:
        // The order of tests matches CellForRow: compact first, then friend or not. A change to
        // one needs the same change in the other.
        if (!mUseExpandedInfo) return kFriendCompactHeight;
        return IsFriend() ? kFriendExpandedHeight : kNotFriendExpandedHeight;
    case 1: return GamesRowHeight();
    case 2: return mProfileBanner ? kBannerHeight : 0;
    default: return 0;
    }
}

std::shared_ptr<UI::TableViewCell> KAPPA_ProfileFriendViewController::CellForRow(UI::TableView& table,
                                                                                 UI::IndexPath path) {
    if (path.row == 0) {
        // Converted once to the interface the three cell classes share, so that Dequeue is given
        // that type and not the screen's own.
        KAPPA_ProfileFriendInfoExpandedDelegate* delegate = this;
        std::shared_ptr<KAPPA_ProfileFriendInfoCell> cell;
        if (!mUseExpandedInfo) cell = Dequeue<KAPPA_ProfileFriendInfoCell>(table, path, delegate);
        else if (IsFriend()) cell = Dequeue<KAPPA_ProfileFriendInfoExpandedCell>(table, path, delegate);
        else cell = Dequeue<KAPPA_ProfileNotFriendInfoExpandedCell>(table, path, delegate);
        if (cell) setupProfileFriendInfoCell(*cell);
        return cell;
    }
    if (path.row == 1) return GamesCell(table, path);
    if (path.row == 2 && mProfileBanner) return BannerCell(table, path);
    return nullptr;
}

void KAPPA_ProfileFriendViewController::setupProfileFriendInfoCell(KAPPA_ProfileFriendInfoCell& cell) {
    cell.clearEntry();
    // The name is emptied too, so a reused cell shows nobody's name when there is no user.
    cell.setUserName("");
    if (!mCurrentUser) return;
    const KAPPA_MyProfile& user = *mCurrentUser;
    if (user.isAvatarFetched()) cell.setAvatarImg(user.avatar->imageUrlMedium);
    cell.setUserName(user.displayname.value_or(""));
    // The last login is shown for friends only; the other details are filled in for anyone.
    if (user.is_friend == 2) cell.activateEntry(kCatLastLogin, mBroker.getLastLoginString(user.lastLogin));
    ActivateDetails(cell, user);
    if (mUseExpandedInfo) cell.viewWillAppear(false);
}

void KAPPA_ProfileFriendViewController::setupProfileGamesCell(KAPPA_ProfileGamesCell& cell) {
    // The title names the player, so it is set here before the base fills in the games and the
    // delegate.
    cell.setTitle(TextWithName(kTextGameListTitle, mCurrentUser ? mCurrentUser->displayname : std::nullopt));
    KAPPA_ProfileViewController::setupProfileGamesCell(cell);
}

KappaPopupPlace KAPPA_ProfileFriendViewController::popupPlace() {
    return {GetView(), mRoot, mRoot ? mRoot->getNavBarDisabledOverlay() : nullptr};
}

// Report, block, remove.

void KAPPA_ProfileFriendViewController::reportFriendWithMessage(const std::string& message) {
    // SendAction stands last because it has effects: it opens the progress popup and starts
    // observing. With no user or with a change still pending it is not reached, and nothing is
    // left waiting.
    if (!mCurrentUser || changePending() || !SendAction(kTextSendingReport, kDMReported,
                                     static_cast<Handler>(&KAPPA_ProfileFriendViewController::handleUserReported)))
        return;
    // Kept until the server takes it, so a failed send loses nothing typed.
    mUnsentReport = message;
    // The words are kept together with the player they are about, so unsentReport does not offer
    // them in the box for someone else.
    mUnsentReportUser = mCurrentUser->keystoneId;
    mBroker.reportUser(mCurrentUser->keystoneId.value_or(""), message);
}

void KAPPA_ProfileFriendViewController::blockFriend() {
    if (!mCurrentUser || changePending() ||
        !SendAction(kTextSendingBlock, kDMBlocked, static_cast<Handler>(&KAPPA_ProfileFriendViewController::handleUserBlocked)))
        return;
    // Sent after SendAction has set up the popup and the observer, so that an immediate answer
    // finds both.
    mBroker.blockUser(mCurrentUser->keystoneId.value_or(""));
}

std::string KAPPA_ProfileFriendViewController::unsentReport() {
    return mCurrentUser && mUnsentReportUser == mCurrentUser->keystoneId ? mUnsentReport : std::string();
}

bool KAPPA_ProfileFriendViewController::SendAction(int32_t progressText, int32_t dm, Handler handler) {
    // One report or block at a time: a second tap during the wait is refused and sends nothing.
    if (mActionInProgress) return false;
    mActionInProgress = true;
    // Remembered so that a cancelled wait can tell a report from a block and choose its text.
    mActionDm = dm;
    // Shown first, so an answer given at once closes it.
    ShowLoading(progressText);
    Observe(dm, handler);
    return true;
}

// Ends the wait for either action without asking which one runs; removing an observer that was not
// set does no harm here. The flag is cleared so that a new action can start.
void KAPPA_ProfileFriendViewController::StopWaitingForActions() {
    StopObserving(kDMReported);
    StopObserving(kDMBlocked);
    mActionInProgress = false;
}

// The shared end of a report or block. It closes the wait, notes which popup comes next and
// returns whether the server did it. On false the person has been dealt with through
// ChangeNotMade, and the caller just returns.
bool KAPPA_ProfileFriendViewController::ActionAnswered(const Fdn::Notification& notification, int32_t dm,
                                                       const char* key, int32_t popupType) {
    StopObserving(dm);
    mActionInProgress = false;
    CloseLoading();
    mPopupType = popupType;
    const bool done = notification.mUserInfo[key].BoolValue();
    // Not made (its text stays for the next box), or not known (offered again only once the user
    // was read again).
    if (!done)
        ChangeNotMade(notification.mUserInfo, dm == kDMReported ? kTextReportNotKnown : kTextChangeNotKnown,
                      dm == kDMReported);
    return done;
}

void KAPPA_ProfileFriendViewController::ForgetUnsentReport() {
    mUnsentReport.clear();
    mUnsentReportUser.reset();
}

void KAPPA_ProfileFriendViewController::handleUserReported(const Fdn::Notification& notification) {
    if (!ActionAnswered(notification, kDMReported, "reportUser:withMessage:", kReported)) return;
    // Copied first, because forgetting the report clears the text that the confirmation is about
    // to show.
    const std::string sent = mUnsentReport;
    ForgetUnsentReport();
    // The answer names what was done: the report on that player, with the words he sent.
    ShowDone(kTextReportUserTitle, sent);
}

void KAPPA_ProfileFriendViewController::handleUserBlocked(const Fdn::Notification& notification) {
    // On success mPopupType is now kBlocked, so closing the confirmation leads to the friends
    // screen.
    if (!ActionAnswered(notification, kDMBlocked, "blockUser:", kBlocked)) return;
    // The answer names what was done and what it means.
    ShowDone(kTextBlockUserTitle, Text(kTextBlockingExplained));
}

void KAPPA_ProfileFriendViewController::ShowDone(int32_t title, const std::string& message) {
    if (!mpPopups) return;
    // This screen is the popup's delegate, so its OK button comes back to
    // errorPopupClickedButtonAtIndex, where mPopupType decides what follows.
    KAPPA_PopupErrorMessageViewController* popup = mpPopups->showPopupErrorMessage(
        TextWithName(title, mCurrentUser ? mCurrentUser->displayname : std::nullopt), message, this, Text(kTextOk),
        std::nullopt, 1);
    // Not an error: no error mark.
    if (popup) popup->hideErrorImage();
}

void KAPPA_ProfileFriendViewController::removeFriend() {
    mPopupType = kRemoving;
    if (!mpPopups || changePending()) return;
    // Only asks. Cancel is button 0 and Remove button 1, and the answer handler goes on to
    // confirmRemoveFriend for index 1, so the order of the two texts matters.
    mpPopups->showPopupErrorMessage(Text(kTextRemoveConfirmation),
                                    TextWithName(kTextRemoveConfirmationDescription,
                                                 mCurrentUser ? mCurrentUser->displayname : std::nullopt),
                                    this, Text(kTextCancel), Text(kTextRemove), true, App().ImageNamed(kRemoveButtonImage),
                                    1);
}

void KAPPA_ProfileFriendViewController::confirmRemoveFriend() {
    mPopupType = kRemoving;
    // Checked again because the popup may have stood open for a while: the user may be gone or a
    // change pending by now. mRemoving stops a second confirmation from sending a second request.
    if (!mCurrentUser || changePending() || mRemoving) return;
    ShowLoading(kTextDeletingFriend);
    Observe(kDMDeleteFriend, static_cast<Handler>(&KAPPA_ProfileFriendViewController::handleFriendDeleted));
    // Set before the request, since the handler clears it; set afterwards, an immediate answer
    // would leave it true and block later removals.
    mRemoving = true;
    mBroker.deleteFriend(mCurrentUser);
}

void KAPPA_ProfileFriendViewController::handleFriendDeleted(const Fdn::Notification& notification) {
    CloseLoading();
    mPopupType = kRemoving;
    // Cleared before the result is looked at, so a removal that failed can be tried again once
    // nothing is pending.
    mRemoving = false;
    StopObserving(kDMDeleteFriend);
    if (notification.mUserInfo["deleteFriend:"].BoolValue()) {
        if (mRoot) mRoot->goToFriends();
    } else {
        // He may be gone: the screen stays with the popup until the person closes it, and his
        // profile, read again from the server, says.
        ChangeNotMade(notification.mUserInfo, kTextChangeNotKnown, false);
    }
}

// Error popups.

void KAPPA_ProfileFriendViewController::showLaunchErrorPopup(int32_t productId, int32_t sellId) {
    // Its answer is the own profile's: get the game.
    mPopupType = kLaunchError;
    KAPPA_ProfileViewController::showLaunchErrorPopup(productId, sellId);
}

bool KAPPA_ProfileFriendViewController::errorPopupClickedButtonAtIndex(int32_t index,
                                                                       KAPPA_PopupErrorMessageViewController&) {
    if (mPopupType == kLaunchError) {
        // Back to the resting value before the base acts, so the next popup is not taken for a
        // launch error. The base opens the game's link on button 0 and closes the popup itself.
        mPopupType = kRemoving;
        return KAPPA_ProfileViewController::errorPopupClickedButtonAtIndex(index);
    }
    if (mPopupType == kBlocked) {
        // Any button of the block notice leads to the friends screen, as the profile of a blocked
        // player is not returned to.
        if (mRoot) mRoot->goToFriendsWithForceToMyFriends(true);
    } else if (index == 1) {
        confirmRemoveFriend();
    }
    if (mpPopups) mpPopups->closePopupErrorMessage();
    return true;
}

bool KAPPA_ProfileFriendViewController::errorPopupClickedButtonAtIndex(int32_t index) {
    if (index == 1) confirmRemoveFriend();
    if (mpPopups) mpPopups->closePopupErrorMessage();
    return true;
}

}  // namespace QZ::Social
