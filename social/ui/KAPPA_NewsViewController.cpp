/*
 * Runs the two tabs of the news screen, updates and invites: it asks the broker for a tab's list,
 * takes the answer from a notification and draws it as table rows. An observer is set before its
 * request goes out and removed when the answer is handled or the wait is given up. The opened row
 * is remembered by its record as well as its position, so it can be found again when a list is
 * replaced. Changes to an invitation pass through StartInviteRequest one at a time and end in
 * InviteRequestAnswered or resultsLoadingCancelled. The banner lies in the root's view, not in
 * this one, and takes its room from the table's height.
 */
#include "social/ui/KAPPA_NewsViewController.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Image.h"
#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/ui/KappaChallenges.h"
#include "social/ui/KappaOutcome.h"

namespace QZ::Social {

namespace {

// Broker notifications.
constexpr int32_t kDMUpdates = 0;
// These numbers are turned into notification names by getNotificationTypeAsString; a handler must
// stop observing with the same number it was registered under.
constexpr int32_t kDMBanner = 2;
constexpr int32_t kDMInvites = 3;
constexpr int32_t kDMAccept = 24;
constexpr int32_t kDMReject = 25;
constexpr int32_t kDMDeleteStory = 26;
constexpr int32_t kDMBlocked = 28;
constexpr int32_t kDMReported = 29;

// Texts.
constexpr int32_t kTextDismiss = 60;
constexpr int32_t kTextErrorTitle = 78;
constexpr int32_t kTextPendingChange = 358;  // "KAPPA_FRIENDS_PENDING_STR"
constexpr int32_t kTextFriendRequest = 99;
constexpr int32_t kTextGetIt = 110;
constexpr int32_t kTextInvites = 128;
constexpr int32_t kTextLoading = 136;
constexpr int32_t kTextNews = 154;
constexpr int32_t kTextUpdates = 302;
constexpr int32_t kTextCannotConnect = 286;
constexpr int32_t kTextLaunchManually = 360;
constexpr int32_t kTextNoInvites = 384;
constexpr int32_t kTextNoInvitesDescription = 385;
constexpr int32_t kTextIgnoring = 400;
constexpr int32_t kTextAccepting = 401;
constexpr int32_t kTextDeclining = 402;
constexpr int32_t kTextBlocking = 403;
constexpr int32_t kTextReporting = 404;

// Telemetry.
constexpr int32_t kTrackNewsAction = 80047;
constexpr int32_t kTrackBanner = 80048;
constexpr int32_t kTrackAccept = 80045;
constexpr int32_t kTrackMoreGames = 30001;
// Kinds of the values sent with an event. Track takes two pairs of kind and value; an unused pair
// is 0 with no value.
constexpr int32_t kKeyBannerId = 17;
constexpr int32_t kKeyProductId = 12;
constexpr int32_t kKeyText = 15;

constexpr const char* kChallengeSource = "Challenge_NewsFeed";

// A missing id becomes 0, so a story without a sell or product id is still looked up, as id 0,
// instead of being skipped.
int32_t IntOf(const OptText& text) { return text ? Fdn::IntValueOf(*text) : 0; }

std::string DisplayName(const std::shared_ptr<SocialUser>& user) {
    return user ? user->displayname.value_or("") : std::string();
}

// The user's avatar picture when his avatar is known.
OptText AvatarUrl(const std::shared_ptr<SocialUser>& user) {
    // The fetched check comes first because avatar is dereferenced right after it. No result tells
    // the callers to try the story's own picture.
    if (!user || !user->isAvatarFetched()) return std::nullopt;
    return user->avatar->imageUrl;
}

// The button state of an expanded story from the broker's game action.
int32_t ButtonStateOf(int32_t action) {
    // The two numberings cross and must not be cast: action 2 is state 1 (challenge) and action 1
    // is state 2 (launch), while 3 and 4 happen to agree. Other actions leave the row without an
    // action button.
    switch (action) {
        case 2: return KappaNewsFeedActionCell::kChallenge;
        case 1: return KappaNewsFeedActionCell::kLaunch;
        case 3: return KappaNewsFeedActionCell::kLaunchNotInstalled;
        case 4: return KappaNewsFeedActionCell::kBuy;
        default: return KappaNewsFeedActionCell::kNoButton;
    }
}

// A challenge's metadata is another player's text: only a plain path (no scheme, no authority,
// no control characters) goes to the challenged game.
bool IsPlainPath(const OptText& metadata) {
    // A leading "//" would name an authority, so "//host/x" is refused while "/level/3" and
    // "level/3" go on to the next checks.
    if (!metadata || metadata->empty() || metadata->starts_with("//")) return false;
    // Read as unsigned char: where char is signed, the bytes of a UTF-8 letter would be negative,
    // fall below 0x20 and refuse an ordinary path.
    for (const unsigned char c : *metadata)
        if (c < 0x20 || c == 0x7f) return false;
    // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first colon.
    const size_t colon = metadata->find(':');
    // Without a colon, or with nothing before it, there can be no scheme.
    if (colon == std::string::npos || colon == 0) return true;
    if (!std::isalpha(static_cast<unsigned char>((*metadata)[0]))) return true;
    // In "play?level=1:2" the "?" at index 4 cannot belong to a scheme, so the colon at 12 is just
    // part of the path and the result is true. In "http:x" nothing interrupts the letters before
    // the colon, so it is refused.
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>((*metadata)[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return true;
    }
    return false;
}

template <class T>
std::shared_ptr<T> Dequeue(SocialContext& context, UI::TableView& table) {
    // The cast below is right only while each cell class has an identifier of its own. A reused
    // cell gets viewWillAppear by hand, which renews its titles; this happens before the caller
    // fills it, so the caller's values win. A new cell comes from createCell, and callers check
    // the result for null.
    if (auto reused = table.DequeueReusableCell(T::getIBIdentifier())) {
        auto cell = std::static_pointer_cast<T>(reused);
        cell->viewWillAppear(false);
        return cell;
    }
    return KAPPA_TableViewCell::createCell<T>(context);
}

}  // namespace

KAPPA_NewsViewController::KAPPA_NewsViewController(SocialContext& context, UI::Application& application,
                                                   ISocialCore& core, KAPPA_DataManager& broker,
                                                   KAPPA_PopupMessageManager* popups, IKappaScreenRoot* root,
                                                   std::string nibName)
    : KAPPA_TabsAndTableViewController(context, application, std::move(nibName)),
      mCore(core),
      mBroker(broker),
      mpPopups(popups),
      mRoot(root) {}

KAPPA_NewsViewController::~KAPPA_NewsViewController() {
    // Observers and timers hold callbacks that capture this, so they are removed before anything
    // else is taken apart.
    removeDataManagerObservers();
    // Cancels by owner: the avatar timer was added with this as its owner.
    App().Foundation().Loop().CancelTimers(this);
    if (mUpdateHeaderView) mUpdateHeaderView->RemoveFromSuperview();
    mCurrSelRow.reset();
    mPrevSelRow.reset();
    closeFeedBanner();
}

std::string KAPPA_NewsViewController::getNavTitle() { return Text(kTextNews); }
std::string KAPPA_NewsViewController::getLeftTabName() { return Text(kTextUpdates); }
std::string KAPPA_NewsViewController::getRightTabName() { return Text(kTextInvites); }

// Mode 1 is landscape in itself, mode 3 follows the device's orientation, and mode 2, the
// tablet's, never counts as landscape here.
bool KAPPA_NewsViewController::IsLandscapeLayout() {
    const int32_t mode = UIMode();
    return mode == 1 || (mode == 3 && mContext.sharedUniversalUtilities().isLandscape());
}

void KAPPA_NewsViewController::ViewDidLoad() {
    KAPPA_TabsAndTableViewController::ViewDidLoad();
    if (IsLandscapeLayout() && mContentView) {
        const UI::Rect frame = mContentView->Frame();
        mContentView->SetFrame({frame.origin, {frame.size.width, frame.size.height - 58}});
    }
    // mainTableViewHeight is the table's height without a banner. The banner's share is always
    // taken from this value, never from the present frame, so it must not be read from a table
    // that a banner has already shortened.
    if (mMainTableView) mainTableViewHeight = mMainTableView->Frame().size.height;
    setEditBackTabState(kDisabled);
    setRightTabNumber(0);
    // The flags start afresh because a view can be loaded again after it was unloaded.
    mMustResetInvitesBadgeCount = false;
    mNewsViewVisible = true;
    mNetworkOpInProgress = false;
    mReloadAvatarsTimer = 0;
}

void KAPPA_NewsViewController::ViewWillAppear(bool animated) {
    KAPPA_TabsAndTableViewController::ViewWillAppear(animated);
    // The base fitted the table to what its column shows (in landscape less than the nib's 347
    // points): without a banner that is its whole height, or a banner would cover its last rows.
    if (mMainTableView && !mFeedBanner) mainTableViewHeight = mMainTableView->Frame().size.height;
    resetFrames();
}

void KAPPA_NewsViewController::orientationChanged() {
    KAPPA_TabsAndTableViewController::orientationChanged();
    resetFrames();
}

// The timer's id is zeroed as well as cancelled: a number other than 0 means "already waiting",
// and SetInvitationIcon would then never start another.
void KAPPA_NewsViewController::ViewDidUnload() {
    if (mReloadAvatarsTimer) App().Foundation().Loop().CancelTimer(mReloadAvatarsTimer);
    mReloadAvatarsTimer = 0;
    KAPPA_TabsAndTableViewController::ViewDidUnload();
}

// The count is read from the broker each time; highlighted tells whether the invites tab is the
// one on show.
void KAPPA_NewsViewController::ShowRightTabCount(bool highlighted) {
    setRightTabNumber(mBroker.fetchNewsInvitesBadgeCount());
    if (mRightCounter) mRightCounter->hilightNumberCounter(highlighted, App());
}

void KAPPA_NewsViewController::openingView() {
    KAPPA_TabsAndTableViewController::openingView();
    mMustResetInvitesBadgeCount = false;
    mNewsViewVisible = true;
    ShowRightTabCount(false);
    // closingView took the banner out of the root's view but kept the controller, so it is put
    // back here, provided this screen's own view is in place and the updates tab is the one shown.
    if (mFeedBanner && mFeedTab == kUpdates && IsViewLoaded())
        if (mRoot && GetView()->Superview()) mRoot->addSubview(mFeedBanner->GetView());
    // Draws the lists already held and asks the server for nothing.
    reloadData();
}

// The held rows are drawn first, so there is something to see while the new list is on its way.
void KAPPA_NewsViewController::resumingView() {
    reloadData();
    reloadTableViewDataSource(true);
}

void KAPPA_NewsViewController::CloseLoading() {
    if (mpPopups) mpPopups->closePopupMessage();
}

void KAPPA_NewsViewController::closingView() {
    // The banner is a child of the root's view and would stay on the screen if only this screen's
    // view went.
    if (mFeedBanner && mFeedBanner->IsViewLoaded()) mFeedBanner->GetView()->RemoveFromSuperview();
    KAPPA_TabsAndTableViewController::closingView();
    CloseLoading();
    removeDataManagerObservers();
    if (mRoot) mRoot->resizeBGImage(0);
    mNewsViewVisible = false;
    // Must come before the count is read again on the next line, or the tab would keep the number
    // from before the reset.
    checkResetInvitesBadgeCount();
    ShowRightTabCount(false);
}

// Notifications.

void KAPPA_NewsViewController::Observe(int32_t notification, Handler handler) {
    // Removing the old observer first keeps one handler per notification. Asking for the same tab
    // twice would otherwise run the handler twice for one answer.
    StopObserving(notification);
    App().Foundation().Notifications().AddObserver(
        this, KAPPA_DataManager::getNotificationTypeAsString(notification),
        [this, handler](const Fdn::Notification& posted) { (this->*handler)(posted); });
}

void KAPPA_NewsViewController::StopObserving(int32_t notification) {
    App().Foundation().Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(notification));
}

void KAPPA_NewsViewController::removeDataManagerObservers() {
    for (const int32_t dm : {kDMUpdates, kDMInvites, kDMAccept, kDMReject, kDMDeleteStory, kDMBlocked, kDMReported})
        StopObserving(dm);
}

// Tabs and loading.

void KAPPA_NewsViewController::reloadTableViewDataSource(bool showPopup) {
    if (showPopup && mpPopups) mpPopups->showPopupLoadingMessage(Text(kTextLoading), this);
    if (mFeedTab == kInvites) {
        mCore.ClearReceivedInvites();
        // Set before the fetch, so that an answer posted at once is not missed.
        Observe(kDMInvites, &KAPPA_NewsViewController::handleInvitesRetrieved);
        mBroker.fetchNewsInvitesBatch(false);
    } else if (mFeedTab == kUpdates) {
        Observe(kDMUpdates, &KAPPA_NewsViewController::handleUpdatesRetrieved);
        mBroker.fetchNewsUpdatesBatch();
    }
}

// Also called after a finished change to read the tab again, so it has to work when the invites
// tab is already the current one.
void KAPPA_NewsViewController::rightTabPressed() {
    KAPPA_TabsAndTableViewController::rightTabPressed();
    // Has to look at mFeedTab and mFeedBanner before the next lines change them: only a banner on
    // the updates tab has shortened the table, and closeFeedBanner does not give the height back.
    if (mFeedTab == kUpdates && mFeedBanner) SetTableHeight(mainTableViewHeight);
    mFeedTab = kInvites;
    closeFeedBanner();
    if (mRightCounter) mRightCounter->hilightNumberCounter(true, App());
    // The tab's last rows stay until the server's answer replaces them.
    reloadData();
    reloadTableViewDataSource(true);
    if (mUpdateHeaderView) mUpdateHeaderView->setMLastUpdateDate(App().Foundation().Now());
}

void KAPPA_NewsViewController::leftTabPressed() {
    KAPPA_TabsAndTableViewController::leftTabPressed();
    mFeedTab = kUpdates;
    // Leaving the invites tab is the moment its rows count as seen. The reset comes before
    // ShowRightTabCount, so that the new count is shown.
    checkResetInvitesBadgeCount();
    ShowRightTabCount(false);
    reloadData();
    reloadTableViewDataSource(true);
    if (mUpdateHeaderView) mUpdateHeaderView->setMLastUpdateDate(App().Foundation().Now());
}

// Does nothing unless an invites list has been shown since the last reset; handleInvitesRetrieved
// raises the flag. The broker is reset before the root redraws its counter from it.
void KAPPA_NewsViewController::checkResetInvitesBadgeCount() {
    if (!mMustResetInvitesBadgeCount) return;
    mBroker.resetNewsInvitesBadgeCount();
    if (mRoot) mRoot->updateNewsBadgeCounter();
    mMustResetInvitesBadgeCount = false;
}

namespace {

// A value that is no array gives an empty list, and entries of another class are left out. A
// failed read would therefore look like an empty list, which is why the handlers ask readFailed
// first.
KAPPA_NewsViewController::FeedList FeedsOf(const Fdn::Value& value) {
    KAPPA_NewsViewController::FeedList list;
    if (!value.IsArray()) return list;
    for (const Fdn::Value& entry : value.GetArray())
        if (auto feed = entry.As<KAPPA_NewsFeed>(KAPPA_NewsFeed::kClassName)) list.push_back(std::move(feed));
    return list;
}

}  // namespace

void KAPPA_NewsViewController::handleUpdatesRetrieved(const Fdn::Notification& notification) {
    synchingDone();
    CloseLoading();
    if (KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchNewsUpdates")) {
        // No answer is no list: the rows on show stay, and "Cannot connect" says why.
        reloadData();
        StopObserving(kDMUpdates);
        ReadFailed(notification.mUserInfo);
        return;
    }
    // From here on the optional holds a list, even an empty one, and that is what tells "read,
    // nothing there" from "not read yet".
    mUpdatesList = FeedsOf(notification.mUserInfo["fetchNewsUpdates"]);
    // The answer may arrive after the user has moved to the other tab, so the highlight follows
    // the tab and not the kind of answer.
    ShowRightTabCount(mFeedTab == kInvites);
    reloadData();
    StopObserving(kDMUpdates);
    // The banner is asked for only once a list of updates has arrived; a failed read returns above
    // without asking.
    Observe(kDMBanner, &KAPPA_NewsViewController::handleNewsBannerRetrieved);
    mBroker.fetchBanner(kBannerType);
}

void KAPPA_NewsViewController::ReadFailed(const Fdn::Value& userInfo) {
    // Silent when serverErrorTold says the user already knows, so that one failure does not bring
    // up two messages.
    if (mpPopups && !KAPPA_DataManager::serverErrorTold(userInfo))
        mpPopups->showPopupErrorMessage(Text(kTextErrorTitle), Text(kTextCannotConnect), nullptr, Text(kTextDismiss),
                                        std::nullopt, 1);
}

void KAPPA_NewsViewController::handleNewsBannerRetrieved(const Fdn::Notification& notification) {
    synchingDone();
    const Fdn::Value& banners = notification.mUserInfo["fetchBanner:"];
    // Only the first banner is used. An answer without one leaves a banner already on show where
    // it is.
    if (banners.IsArray() && !banners.GetArray().empty())
        showFeedBanner(banners.GetArray().front().As<Banner>(Banner::kClassName));
    StopObserving(kDMBanner);
}

void KAPPA_NewsViewController::handleInvitesRetrieved(const Fdn::Notification& notification) {
    synchingDone();
    // One notification carries both reads, and the tab's list is made of both: if either failed,
    // showing the other alone would pass for a complete list.
    if (KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchReceivedInvites") ||
        KAPPA_DataManager::readFailed(notification.mUserInfo, "fetchNewsChallenges")) {
        // No answer is no list: the rows on show (and the badge) stay, and "Cannot connect" says
        // why; an empty list is shown only from an answer.
        reloadData();
        CloseLoading();
        StopObserving(kDMInvites);
        ReadFailed(notification.mUserInfo);
        return;
    }
    // Friend invitations come first; the challenges that are kept follow in the order of the
    // answer.
    FeedList list = FeedsOf(notification.mUserInfo["fetchReceivedInvites"]);
    const int32_t badge = mBroker.getChallengesBadgeCount();
    int32_t dropped = 0;
    const Fdn::Value& friends = notification.mUserInfo["fetchMyFriends"];
    for (auto& challenge : FeedsOf(notification.mUserInfo["fetchNewsChallenges"])) {
        // A sender not known either way keeps the row: the next reading judges it.
        const ChallengeSender sender = SenderOfChallenge(*challenge, friends, mCore);
        // Dropped are challenges whose sender is known not to be a friend, and those a friend sent
        // that are not challengeable although the user owns the game. Each is also deleted through
        // the broker and counted in dropped, so that the badge can be lowered.
        if (sender == ChallengeSender::kNotAFriend ||
            (sender == ChallengeSender::kFriend && !challenge->mChallengeable && OwnsGame(IntOf(challenge->mSellId)))) {
            // Not asked again while a deletion of it may have been made.
            if (!RowPending(*challenge)) mBroker.deleteStory(challenge->mNewsFeedId.value_or(""));
            ++dropped;
            continue;
        }
        list.push_back(std::move(challenge));
    }
    // Replaced in one step at the end, so the rows on show change only when the new list is
    // complete.
    mInvitesList = std::move(list);
    // Seen once shown: a tab left before its rows came (the interface opened from the game on
    // another page passes through it) leaves the badge as it was.
    mMustResetInvitesBadgeCount = true;
    // A new list has a redraw for missing pictures to its credit again.
    mAvatarsRedrawn = false;
    // The dropped rows leave the badge: with 5 counted and 2 dropped it becomes 3. With 1 counted
    // and 2 dropped, max holds it at 0.
    mBroker.setChallengesBadgeCount(std::max(0, badge - dropped));
    ShowRightTabCount(true);
    reloadData();
    CloseLoading();
    // Comes after setChallengesBadgeCount, so that the root's counter takes in the lowered number.
    if (mRoot) mRoot->updateNewsBadgeCounter();
    StopObserving(kDMInvites);
}

// Table.

int KAPPA_NewsViewController::NumberOfRows(UI::TableView&, int) {
    if (mFeedTab == kUpdates) return mUpdatesList ? int(mUpdatesList->size()) : 0;
    // No list yet gives no rows, but a list read and found empty gives one, which InvitesCell
    // fills with the "no invites" cell. The updates tab has no such row: there both cases give 0.
    if (mFeedTab == kInvites) return !mInvitesList ? 0 : mInvitesList->empty() ? 1 : int(mInvitesList->size());
    return 0;
}

// The one place where a row number is checked against a list. It returns null for no list, a
// number out of range, an empty entry or another kind of story. The kind matters because a tap may
// refer to a row whose list has been replaced since. The result shares ownership, so a record
// stays valid even if its list goes while it is in use.
std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsViewController::Row(const std::optional<FeedList>& list, int32_t row,
                                                              std::optional<int32_t> kind) const {
    if (!list || row < 0 || size_t(row) >= list->size()) return nullptr;
    const std::shared_ptr<KAPPA_NewsFeed>& feed = (*list)[size_t(row)];
    if (!feed || (kind && feed->mFeedType != *kind)) return nullptr;
    return feed;
}

std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsViewController::CurrentTabRow(int32_t row) const {
    return Row(mFeedTab == kInvites ? mInvitesList : mUpdatesList, row);
}

std::shared_ptr<UI::TableViewCell> KAPPA_NewsViewController::CellForRow(UI::TableView& table, UI::IndexPath path) {
    return mFeedTab == kInvites ? InvitesCell(table, path.row) : UpdatesCell(table, path.row);
}

// The order of the cases decides the form: promotions first, then opened achievement, score and
// gameplay stories, then information and news. What is left, closed stories and unknown kinds
// alike, gets the compact row at the end.
std::shared_ptr<UI::TableViewCell> KAPPA_NewsViewController::UpdatesCell(UI::TableView& table, int32_t row) {
    const std::shared_ptr<KAPPA_NewsFeed> feed = Row(mUpdatesList, row);
    if (!feed) return nullptr;
    const auto user = feed->mLatticeId ? mCore.VELD_GetSocialUserByLatticeId(*feed->mLatticeId) : nullptr;
    const int32_t buttonState =
        ButtonStateOf(mBroker.getGameActionType(IntOf(feed->mSellId), IntOf(feed->mProductId), 2));
    const UI::IndexPath path{0, row};
    // The icon: the user's avatar, else the story's picture, else as it is.
    auto icon = [&](auto& cell) {
        if (const OptText avatar = AvatarUrl(user)) cell.setIconUrl(*avatar);
        else if (feed->mPictureLink) cell.setIconUrl(*feed->mPictureLink);
    };
    // Gives a story cell its place and both its delegates: the one of the common table cell and
    // the one that hears the story buttons.
    auto story = [&](auto cell) -> std::shared_ptr<UI::TableViewCell> {
        if (!cell) return nullptr;
        cell->mIndexPath = path;
        cell->mDelegate = this;
        cell->setMDelegate(this);
        return cell;
    };
    const int32_t kind = feed->mFeedType;
    if (kind == KAPPA_NewsFeed::kPromotion) {
        auto cell = Dequeue<KAPPA_NewsFeedPromotionCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setTitle(feed->mTitle.value_or(""));
        if (cell->mDescriptionLblView) cell->mDescriptionLblView->SetText(feed->mMessage.value_or(""));
        if (feed->mPictureLink) cell->setIconUrl(*feed->mPictureLink);
        // Replaces the state 0 the cell starts with, so promotions in this list carry the launch
        // title.
        cell->setButtonState(1);
        return story(cell);
    }
    if (Expanded(row) && (kind == KAPPA_NewsFeed::kAchievement || kind == KAPPA_NewsFeed::kScore ||
                          kind == KAPPA_NewsFeed::kGameplay)) {
        std::shared_ptr<KappaNewsFeedActionCell> cell;
        if (kind == KAPPA_NewsFeed::kAchievement) cell = Dequeue<KAPPA_NewsFeedAchievementCell>(mContext, table);
        else if (kind == KAPPA_NewsFeed::kScore) cell = Dequeue<KAPPA_NewsFeedScoreCell>(mContext, table);
        else cell = Dequeue<KAPPA_NewsFeedGameplayCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setTitle(DisplayName(user));
        // In an opened action row the description label holds the time of the story, not its
        // message.
        if (cell->mDescriptionLblView) cell->mDescriptionLblView->SetText(feed->mCreatedTime.value_or(""));
        // The opened row keeps the picture its closed row showed.
        icon(*cell);
        // Has to follow Dequeue, which has just given a reused cell the look of its former state
        // again.
        cell->setButtonState(buttonState);
        return story(cell);
    }
    if (kind == KAPPA_NewsFeed::kInfo || kind == KAPPA_NewsFeed::kInformation) {
        auto cell = Dequeue<KAPPA_NewsFeedInfoCell>(mContext, table);
        if (!cell) return nullptr;
        if (user) cell->setTitle(DisplayName(user));
        else if (feed->mTitle) cell->setTitle(*feed->mTitle);
        cell->setDescText(feed->mMessage.value_or(""));
        if (cell->mDateView) cell->mDateView->SetText(feed->mCreatedTime.value_or(""));
        icon(*cell);
        return story(cell);
    }
    if (kind == KAPPA_NewsFeed::kNews) {
        auto cell = Dequeue<KAPPA_NewsFeedNewsCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setTitle(feed->mTitle.value_or(""));
        if (cell->mDescriptionLblView) cell->mDescriptionLblView->SetText(feed->mMessage.value_or(""));
        if (cell->mDateView) cell->mDateView->SetText(feed->mCreatedTime.value_or(""));
        if (feed->mPictureLink) cell->setIconUrl(*feed->mPictureLink);
        return story(cell);
    }
    auto cell = Dequeue<KAPPA_NewsFeedCell>(mContext, table);
    if (!cell) return nullptr;
    cell->setDesc(feed->mMessage.value_or("(null)"));
    cell->setTime(feed->mCreatedTime.value_or(""));
    icon(*cell);
    cell->setName(DisplayName(user));
    cell->setMoreButton(true);
    // Set by hand because story() also sets the feed delegate, a part of KAPPA_NewsFeedSuperCell,
    // from which this cell does not derive.
    cell->mIndexPath = path;
    cell->mDelegate = this;
    return cell;
}

// Tries the sender's avatar, then the invitation's own picture. Failing both it shows the default
// icon and plans one later redraw, by which time the avatar may have come.
void KAPPA_NewsViewController::SetInvitationIcon(KAPPA_CommonUserCell& cell, const KAPPA_NewsFeed& feed) {
    const auto user = feed.mKeystoneId ? mBroker.getUserImmediateByKeystoneId(*feed.mKeystoneId) : nullptr;
    if (const OptText avatar = AvatarUrl(user)) return cell.setIconUrl(*avatar);
    if (feed.mPictureLink) return cell.setIconUrl(*feed.mPictureLink);
    cell.setIconDefault();
    mCore.CoreMainLog("No avatar loaded, setting to default and creating timer to reload after "
                      "RELOAD_AVATARS_TIME_INTERVAL=3 seconds");
    // One redraw per list: the redraw makes these rows again, and a row still without a picture
    // would otherwise ask for the next one, for ever.
    if (mReloadAvatarsTimer || mAvatarsRedrawn) return;
    // Several rows without a picture share this timer: the first one starts it and the others find
    // its id set. The last argument makes this the owner, which is what the destructor cancels by.
    mReloadAvatarsTimer = App().Foundation().Loop().AddTimer(kReloadAvatarsInterval, false, [this] { updateAvatars(); }, this);
}

void KAPPA_NewsViewController::updateAvatars() {
    if (mReloadAvatarsTimer) App().Foundation().Loop().CancelTimer(mReloadAvatarsTimer);
    mReloadAvatarsTimer = 0;
    // Returning before the flag is set keeps the list's one redraw unspent when the invites tab is
    // not on show.
    if (mFeedTab != kInvites || !mMainTableView) return;
    // Raised before the reload, because the reload builds the rows again and a row still without a
    // picture would start a new timer.
    mAvatarsRedrawn = true;
    // The rows are drawn again as they are: a row the user opened stays open.
    mMainTableView->ReloadData();
}

std::shared_ptr<UI::TableViewCell> KAPPA_NewsViewController::InvitesCell(UI::TableView& table, int32_t row) {
    // The single row NumberOfRows reports for an empty list. It has no record behind it, so it
    // must be dealt with before Row is asked.
    if (mInvitesList && mInvitesList->empty()) {
        auto cell = Dequeue<KAPPA_FriendsBlankCell>(mContext, table);
        if (!cell) return nullptr;
        cell->hideGoButton();
        if (cell->mNameLblView) cell->mNameLblView->SetHidden(true);
        if (cell->mNameLongLblView) cell->mNameLongLblView->SetText(Text(kTextNoInvites));
        if (cell->mDescriptionLblView) cell->mDescriptionLblView->SetText(Text(kTextNoInvitesDescription));
        if (cell->mImageView) {
            cell->mImageView->SetImage(App().ImageNamed("no_invites_icon.png"));
            cell->mImageView->SetImageName("no_invites_icon.png");
        }
        cell->mCellDelegate = this;
        return cell;
    }
    const std::shared_ptr<KAPPA_NewsFeed> feed = Row(mInvitesList, row);
    if (!feed) return nullptr;
    const UI::IndexPath path{0, row};
    const int32_t sell = IntOf(feed->mSellId), product = IntOf(feed->mProductId);
    auto challenger = [&] {
        return feed->mLatticeId ? mCore.VELD_GetSocialUserByLatticeId(*feed->mLatticeId) : nullptr;
    };
    // Does not check for null: the callers have returned already when no cell could be made.
    auto placed = [&](auto cell) -> std::shared_ptr<UI::TableViewCell> {
        cell->mIndexPath = path;
        cell->mDelegate = this;
        return cell;
    };
    // A row whose change's outcome is not known says so and offers nothing until a read settled it.
    const bool pending = RowPending(*feed);
    // The pending check keeps an opened row from offering its buttons again: it falls through to a
    // closed form that says the change is pending.
    if (feed->mFeedType == KAPPA_NewsFeed::kChallenge && Expanded(row) && !pending) {
        auto cell = Dequeue<KAPPA_FriendChallengeAcceptCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setUserName(DisplayName(challenger()));
        cell->setMessage(feed->mCreatedTime.value_or(""));
        // The same test launchFriendChallenge makes on a press, so that the button shown and what
        // it does agree.
        const bool playable =
            OwnsGame(sell) || mCore.VELD_IsCurrentGame(sell, product);
        cell->showGetIt(!playable);
        cell->mCellDelegate = this;
        return placed(cell);
    }
    if (feed->mFeedType == KAPPA_NewsFeed::kFriendInvitation && Expanded(row) && !pending) {
        auto cell = Dequeue<KAPPA_FriendReqAcceptCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setUserName(feed->mUserName.value_or(""));
        cell->setMessage(Text(kTextFriendRequest));
        cell->mCellDelegate = this;
        return placed(cell);
    }
    if (feed->mFeedType == KAPPA_NewsFeed::kFriendInvitation) {
        auto cell = Dequeue<KAPPA_FriendRequestCell>(mContext, table);
        if (!cell) return nullptr;
        cell->setName(feed->mUserName.value_or(""));
        cell->setDesc(pending ? Text(kTextPendingChange) : feed->mMessage.value_or(""));
        // No disclosure mark on a row that opens nothing (a reused row gets its own back).
        cell->setSelectable(!pending);
        SetInvitationIcon(*cell, *feed);
        cell->setTime(feed->mCreatedTime.value_or(""));
        return placed(cell);
    }
    // Closed or pending challenges end up here, as does any kind not handled above.
    auto cell = Dequeue<KAPPA_NewsFeedCell>(mContext, table);
    if (!cell) return nullptr;
    const auto user = challenger();
    cell->setName(DisplayName(user));
    cell->setDesc(pending ? Text(kTextPendingChange) : feed->mMessage.value_or(""));
    if (const OptText avatar = AvatarUrl(user)) cell->setIconUrl(*avatar);
    else if (feed->mPictureLink) cell->setIconUrl(*feed->mPictureLink);
    cell->setTime(feed->mCreatedTime.value_or(""));
    // Also makes a pending row not selectable, since the setter ties that to the disclosure mark.
    cell->setMoreButton(!pending);
    return placed(cell);
}

// Opens the tapped row. Three taps change nothing: on the "no invites" row, on a row already open,
// and on an invitation whose change is pending.
void KAPPA_NewsViewController::DidSelectRow(UI::TableView& table, UI::IndexPath path) {
    table.DeselectRow(path);
    if (mFeedTab == kInvites && mInvitesList && mInvitesList->empty()) return;
    if (Expanded(path.row)) return;
    if (mFeedTab == kInvites)
        if (const auto feed = CurrentTabRow(path.row); feed && RowPending(*feed)) return;
    mPrevSelRow = mCurrSelRow;
    mCurrSelRow = path;
    // The record is kept beside the position, because a position stops being right as soon as a
    // new list arrives.
    mOpenedFeed = CurrentTabRow(path.row);
    // The row open until now is redrawn too, or it would stay drawn as opened. With row 4 open and
    // row 2 tapped, rows 2 and 4 are reloaded.
    std::vector<UI::IndexPath> rows{path};
    if (mPrevSelRow) rows.push_back(*mPrevSelRow);
    table.ReloadRows(rows);
}

void KAPPA_NewsViewController::CollapseRow(const UI::IndexPath& path) {
    // Cleared before the reload, which asks CellForRow for the row again. Without dropping
    // mOpenedFeed the next reloadData would find the record and open it once more.
    mCurrSelRow.reset();
    mPrevSelRow.reset();
    mOpenedFeed.reset();
    if (mMainTableView) mMainTableView->ReloadRows({path});
}

namespace {

// The same invitation (by its sender) or the same story, wherever its list holds it now.
bool SameRecord(const KAPPA_NewsFeed& a, const KAPPA_NewsFeed& b) {
    // A record without its id matches nothing, not even itself: two absent ids must not make two
    // different records look the same.
    if (a.mFeedType != b.mFeedType) return false;
    if (a.mFeedType == KAPPA_NewsFeed::kFriendInvitation) return a.mKeystoneId && a.mKeystoneId == b.mKeystoneId;
    return a.mNewsFeedId && a.mNewsFeedId == b.mNewsFeedId;
}

}  // namespace

// Looks only in the current tab's list, so an opened row is not found after a change of tab. If
// two new stories come in ahead of an opened row 0, the result is row 2.
std::optional<UI::IndexPath> KAPPA_NewsViewController::OpenedRowNow() const {
    const std::optional<FeedList>& list = mFeedTab == kInvites ? mInvitesList : mUpdatesList;
    if (!mOpenedFeed || !list) return std::nullopt;
    for (size_t row = 0; row < list->size(); ++row)
        if ((*list)[row] && SameRecord(*(*list)[row], *mOpenedFeed)) return UI::IndexPath{0, int32_t(row)};
    return std::nullopt;
}

void KAPPA_NewsViewController::reloadData() {
    // A list read again (a refresh, a late answer, pictures come) keeps the row the person opened
    // open while its record is still listed, at the row it holds now; a row whose record went
    // (or whose tab was left) closes.
    if (const std::optional<UI::IndexPath> opened = OpenedRowNow()) {
        // Both fields get the same row because resetFrames copies mPrevSelRow over mCurrSelRow; an
        // older value there would open the wrong row after a rotation.
        mCurrSelRow = mPrevSelRow = opened;
    } else {
        mOpenedFeed.reset();
        mPrevSelRow = mCurrSelRow;
        mCurrSelRow.reset();
    }
    if (!mMainTableView) return;
    // Must precede the layout below, which reads the content height of the new rows.
    mMainTableView->ReloadData();
    if (UIMode() != 2 || !mRoot || !mContentView) return;
    // The tablet's column follows the content.
    const double navBar = mRoot->getNavBarHeight();
    // With the content at y = 30 and a bar of 44, top is 30 + 44 - 22 = 52. For 400 points of rows
    // the root is asked for 452. If it answers 440, content and table become 388 high and the
    // screen's view 440 - 44 = 396.
    const double top = mContentView->Frame().origin.y + navBar - 22;
    // The root's answer decides, not the height asked for: the sizes below are all taken from the
    // returned bottom.
    const double bottom = mRoot->resizeBGImage(top + mMainTableView->ContentSize().height);
    const UI::Rect content = mContentView->Frame();
    mContentView->SetFrame({content.origin, {content.size.width, bottom - top}});
    const UI::Rect table = mMainTableView->Frame();
    mMainTableView->SetFrame(UI::Rect::Make(table.origin.x, 0, table.size.width, bottom - top));
    mainTableViewHeight = bottom - top;
    const UI::Rect view = GetView()->Frame();
    GetView()->SetFrame({view.origin, {view.size.width, bottom - navBar}});
    // Comes last, since it reads the view frame and the table height set just above and shortens
    // the table again for the banner.
    PlaceBanner();
}

// Layout.

void KAPPA_NewsViewController::SetTableHeight(double height) {
    if (!mMainTableView) return;
    const UI::Rect frame = mMainTableView->Frame();
    mMainTableView->SetFrame({frame.origin, {frame.size.width, height}});
}

// Places the banner at the bottom of the screen and shortens the table by its height. It can be
// repeated after any layout change without adding up, and does nothing while there is no loaded
// banner.
void KAPPA_NewsViewController::PlaceBanner() {
    if (!mFeedBanner || !mFeedBanner->IsViewLoaded()) return;
    UI::View& banner = *mFeedBanner->GetView();
    const UI::Size size = banner.Frame().size;
    const UI::Rect main = mRoot ? mRoot->getMainRect() : UI::Rect{};
    const UI::Rect view = GetView()->Frame();
    const int32_t mode = UIMode();
    UI::Point origin;
    if (mode == 2) {
        // For a view 396 high, a banner of 50 and a bar of 44, y is 396 - 50 + 44 + 10 - 2 = 398.
        origin = {view.origin.x, view.size.height - size.height + (mRoot ? mRoot->getNavBarHeight() : 0) + 10 - 2};
    } else if (IsLandscapeLayout()) {
        origin = {view.origin.x, main.size.height - size.height};
    } else {
        const double catBar = mRoot ? mRoot->getCatBarHeight() : 0;
        // The universal layout's portrait frame sits the banner 4 points lower than the phone's.
        const double gap = mode == 3 ? -2 : 2;
        // With a main height of 480, a category bar of 49 and a banner of 50, the phone gets y =
        // 480 - 49 - 52 = 379 and the universal layout 480 - 49 - 48 = 383. The width is centred.
        origin = {(main.size.width - size.width) * 0.5, main.size.height - catBar - (size.height + gap)};
    }
    banner.SetFrame({origin, size});
    // The banner and 4 points between come off the full height: 339 with a banner of 50 gives 285,
    // however often this runs.
    SetTableHeight(mainTableViewHeight - size.height - 4);
}

void KAPPA_NewsViewController::resetFrames() {
    if (UIMode() != 3) return;
    const bool landscape = mContext.sharedUniversalUtilities().isLandscape();
    // Set before PlaceBanner, which takes the banner's share from it. The fixed numbers serve mode
    // 3 alone; the other modes have returned already.
    mainTableViewHeight = landscape ? 291 : 339;
    if (mContentView) mContentView->SetFrame(UI::Rect::Make(0, 53, 320, landscape ? 296 : 354));
    PlaceBanner();
    if (mPrevSelRow) mCurrSelRow = mPrevSelRow;
}

void KAPPA_NewsViewController::showFeedBanner(const std::shared_ptr<Banner>& banner) {
    // Remembered before closeFeedBanner clears it: if there was a banner, the table is still
    // shortened and needs its height back when no new one follows.
    const bool shown = mFeedBanner != nullptr;
    closeFeedBanner();
    // The answer may come late, after the user has changed tabs or the screen was closed; a banner
    // added to the root then would lie over something else.
    if (!banner || mFeedTab != kUpdates || !mNewsViewVisible) return;
    // The banner is its picture: without one it can draw it is not shown, rather than lie as an
    // empty strip that takes the clicks; the table keeps its whole height.
    std::shared_ptr<UI::Image> image = banner->m_ImgData ? UI::Image::FromData(*banner->m_ImgData) : nullptr;
    if (!image) {
        if (shown) SetTableHeight(mainTableViewHeight);
        return;
    }
    auto controller = std::make_unique<KAPPA_FeedBannerViewController>(mContext, App());
    // The view is asked for before anything is attached. If it cannot be had, the local controller
    // is simply destroyed and mFeedBanner stays empty.
    if (!controller->GetView()) return;
    if (mRoot) mRoot->addSubview(controller->GetView());
    controller->setImage(std::move(image));
    controller->mBannerId = banner->m_iBannerId;
    controller->mBannerUrl = banner->m_URL;
    controller->mDelegate = this;
    // Must be stored before PlaceBanner, which works on the member. The controller's delegate is
    // this screen, which also owns the controller and so outlives it.
    mFeedBanner = std::move(controller);
    PlaceBanner();
}

// Leaves the table's height alone: rightTabPressed restores it before calling, and showFeedBanner
// afterwards when the new banner has no picture to draw.
void KAPPA_NewsViewController::closeFeedBanner() {
    if (!mFeedBanner) return;
    if (mFeedBanner->IsViewLoaded()) mFeedBanner->GetView()->RemoveFromSuperview();
    mFeedBanner.reset();
}

bool KAPPA_NewsViewController::isGameOwned(const std::optional<std::string>& sellId) {
    return mBroker.isUserLoggedIn() && OwnsGame(IntOf(sellId));
}

bool KAPPA_NewsViewController::OwnsGame(int32_t sellId) {
    // An answer may arrive once the user signed out: nobody then owns anything.
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    // Only the answer 2 counts as owning; the other values of ownsSellId are treated as not owned.
    return me && me->ownsSellId(sellId) == 2;
}

// Row actions.

void KAPPA_NewsViewController::Track(int32_t event, int32_t keyType1, const std::optional<std::string>& value1,
                                     int32_t keyType2, const std::optional<std::string>& value2) {
    mCore.LogTrackingEvent(event, keyType1, value1, keyType2, value2, App().Foundation().Now());
}

bool KAPPA_NewsViewController::OpenLink(const std::optional<std::string>& link) {
    // No link counts as success, since there was nothing that could fail. The callers show their
    // error only when a link was there and the core did not open it.
    if (!link || link->empty()) return true;
    return mCore.OpenActionLink(*link) != 0;
}

// Shared by the promotion and news buttons. The tap is tracked before the link is opened, so it is
// counted even if the opening fails.
void KAPPA_NewsViewController::LinkStory(const UI::IndexPath& path, int32_t kind, const char* label) {
    const auto feed = Row(mUpdatesList, path.row, kind);
    if (!feed) return;
    Track(kTrackNewsAction, kKeyText, label, kKeyProductId, feed->mProductId);
    if (!OpenLink(feed->mTargetLink) && mpPopups) mpPopups->showPopupErrorMessage(1);
}

void KAPPA_NewsViewController::newsFeedPromotionLaunch(const UI::IndexPath& path) {
    LinkStory(path, KAPPA_NewsFeed::kPromotion, "Launch");
}
// Differs from the launch button only in the label that is tracked; both open the story's target
// link.
void KAPPA_NewsViewController::newsFeedPromotionGetIt(const UI::IndexPath& path) {
    LinkStory(path, KAPPA_NewsFeed::kPromotion, "Get Game");
}
void KAPPA_NewsViewController::newsFeedNewsGoTo(const UI::IndexPath& path) { LinkStory(path, KAPPA_NewsFeed::kNews, "Go To"); }

namespace {
// There are just these two names: gameplay stories go out under the score name as well.
const char* SourceName(bool achievement) { return achievement ? "Achievement_NewsFeed" : "Score_NewsFeed"; }
}  // namespace

void KAPPA_NewsViewController::LaunchStory(const UI::IndexPath& path, int32_t kind, Source source) {
    const auto feed = Row(mUpdatesList, path.row, kind);
    if (!feed) return;
    Track(kTrackNewsAction, kKeyText, "Launch", kKeyProductId, feed->mProductId);
    mCore.VELD_LaunchGameWithParams(IntOf(feed->mSellId), IntOf(feed->mProductId),
                                    SourceName(source == Source::kAchievement), std::nullopt);
}

void KAPPA_NewsViewController::ChallengeStory(const UI::IndexPath& path, int32_t kind, Source source) {
    const auto feed = Row(mUpdatesList, path.row, kind);
    const std::shared_ptr<SocialUser> me = mCore.VELD_GetNimbusCurrentUser();
    // Checked before the interface is closed: with no signed in user there is nobody to challenge
    // as, and the user should not lose the screen for nothing.
    if (!feed || !me) return;
    // The feed and the user are held by shared pointers, so they stay valid for the calls below
    // whatever closing the interface does to the lists.
    mCore.VELD_ExitNimbusUI();
    Track(kTrackNewsAction, kKeyText, "Challenge", kKeyProductId, feed->mProductId);
    mCore.VELD_InitiateChallenge(me->qzmobileUserId, feed->mLatticeId,
                                 IntOf(feed->mSellId), IntOf(feed->mProductId),
                                 SourceName(source == Source::kAchievement));
}

void KAPPA_NewsViewController::StoryProfile(const UI::IndexPath& path, int32_t kind) {
    const auto feed = Row(mUpdatesList, path.row, kind);
    if (!feed) return;
    Track(kTrackNewsAction, kKeyText, "Profile", kKeyProductId, feed->mProductId);
    // The root is called even when the user cannot be found, with a null pointer in his place.
    if (mRoot)
        mRoot->goToFriendProfile(feed->mLatticeId ? mCore.VELD_GetSocialUserByLatticeId(*feed->mLatticeId) : nullptr);
}

void KAPPA_NewsViewController::newsFeedAchievementLaunch(const UI::IndexPath& path) {
    LaunchStory(path, KAPPA_NewsFeed::kAchievement, Source::kAchievement);
}
void KAPPA_NewsViewController::newsFeedScoreLaunch(const UI::IndexPath& path) {
    LaunchStory(path, KAPPA_NewsFeed::kScore, Source::kScore);
}
void KAPPA_NewsViewController::newsFeedGameplayLaunch(const UI::IndexPath& path) {
    LaunchStory(path, KAPPA_NewsFeed::kGameplay, Source::kScore);
}
void KAPPA_NewsViewController::newsFeedAchievementChallenge(const UI::IndexPath& path) {
    ChallengeStory(path, KAPPA_NewsFeed::kAchievement, Source::kAchievement);
}
void KAPPA_NewsViewController::newsFeedScoreChallenge(const UI::IndexPath& path) {
    ChallengeStory(path, KAPPA_NewsFeed::kScore, Source::kScore);
}
void KAPPA_NewsViewController::newsFeedGameplayChallenge(const UI::IndexPath& path) {
    ChallengeStory(path, KAPPA_NewsFeed::kGameplay, Source::kScore);
}
void KAPPA_NewsViewController::newsFeedAchievementProfile(const UI::IndexPath& path) {
    StoryProfile(path, KAPPA_NewsFeed::kAchievement);
}
void KAPPA_NewsViewController::newsFeedScoreProfile(const UI::IndexPath& path) { StoryProfile(path, KAPPA_NewsFeed::kScore); }
void KAPPA_NewsViewController::newsFeedGameplayProfile(const UI::IndexPath& path) {
    StoryProfile(path, KAPPA_NewsFeed::kGameplay);
}

void KAPPA_NewsViewController::buyAction(int32_t row) {
    // Looked up in the current tab, because both opened stories and challenges on the invites tab
    // lead here.
    const auto feed = CurrentTabRow(row);
    if (!feed) return;
    const int32_t product = IntOf(feed->mProductId);
    // Product 1 together with sell id 1 stands for no single game: the general "more games" link
    // is opened in place of a product's.
    if (product == 1 && IntOf(feed->mSellId) == 1) {
        Track(kTrackMoreGames, kKeyText, "KAPPA Profile", 0, std::nullopt);
        OpenLink(mBroker.getMoreGamesLink());
        return;
    }
    Track(kTrackNewsAction, kKeyText, "Get It", kKeyProductId, feed->mProductId);
    OpenLink(mBroker.getProductLink(product));
}

void KAPPA_NewsViewController::showLaunchErrorPopup(const UI::IndexPath& path) {
    // Remembered for errorPopupClickedButtonAtIndex, which is told only the button's number and
    // has to know which row the popup was about.
    currRow = path.row;
    const auto feed = CurrentTabRow(path.row);
    const auto info = mCore.VELD_GetCachedGameInfo(feed ? IntOf(feed->mSellId) : -1);
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    if (!mpPopups || !texts) return;
    mpPopups->showPopupErrorMessage(
        Text(kTextErrorTitle),
        texts->getStringWithKeyAndData(kTextLaunchManually, "%GAMENAME%", info ? info->m_title : std::nullopt), this,
        Text(kTextGetIt), std::nullopt, 1);
}

bool KAPPA_NewsViewController::errorPopupClickedButtonAtIndex(int32_t index) {
    // Button 0 is the "get it" button of showLaunchErrorPopup and buys for the row noted there.
    if (index == 0) buyAction(currRow);
    if (mpPopups) mpPopups->closePopupErrorMessage();
    return true;
}

// Common start of accepting, rejecting, ignoring, reporting and blocking. It lets one change
// through at a time, shows the loading message, finds the record, sets the observer and only then
// makes the call. With no kind given, any row of the invites list will do.
void KAPPA_NewsViewController::StartInviteRequest(const UI::IndexPath& path, int32_t loadingText,
                                                  std::optional<int32_t> kind, int32_t notification, Handler handler,
                                                  const std::function<void(const KAPPA_NewsFeed&)>& call) {
    // Held until the answer comes or the wait is cancelled, so a second tap meanwhile sends
    // nothing. A path that returns early has to release it, as the missing row does below.
    if (mNetworkOpInProgress) return;
    mNetworkOpInProgress = true;
    if (mpPopups) mpPopups->showPopupLoadingMessage(Text(loadingText), this);
    const auto feed = Row(mInvitesList, path.row, kind);
    if (!feed || RowPending(*feed)) {
        // No such row: nothing is asked, so nothing would end the wait.
        mNetworkOpInProgress = false;
        CloseLoading();
        return;
    }
    // The observer and mChangeFeed are both in place before the call, because the answer's handler
    // needs them, however soon it comes.
    Observe(notification, handler);
    mChangeFeed = feed;
    call(*feed);
}

// A row is pending while a change to its person is unsettled, or, for anything but a friend
// invitation, while the deletion of its story is. An invitation is known by its sender alone, so
// its story id is not asked about.
bool KAPPA_NewsViewController::RowPending(const KAPPA_NewsFeed& feed) const {
    if (feed.mKeystoneId && mBroker.isPersonPending(*feed.mKeystoneId)) return true;
    return feed.mFeedType != KAPPA_NewsFeed::kFriendInvitation && feed.mNewsFeedId &&
           mBroker.isPending(KappaChange::kDeleteStory, *feed.mNewsFeedId);
}

// Tells the user about a change that did not succeed, first match first: its outcome is not known,
// it was never sent, or it failed and the server's error has not been shown yet.
void KAPPA_NewsViewController::ChangeNotMade(const Fdn::Value& userInfo, int32_t notKnownText) {
    // Whether it is pending is the broker's word: a 5xx is no answer too. The tab is read again;
    // its rows stay, pending, while that read fails.
    if (mChangeFeed && RowPending(*mChangeFeed)) {
        // Without this reloadData would find the record and keep the row open, although a pending
        // row has nothing to offer.
        mCurrSelRow.reset();
        mOpenedFeed.reset();
        reloadData();
        ShowOutcomeNotKnown(mpPopups, mContext.sharedStringManager(), notKnownText);
        reloadTableViewDataSource(true);
    } else if (KAPPA_DataManager::notSent(userInfo)) {
        ShowChangeNotSent(mpPopups, mContext.sharedStringManager());
    } else if (mpPopups && !KAPPA_DataManager::serverErrorTold(userInfo)) {
        mpPopups->showPopupErrorMessage(1);
    }
}

void KAPPA_NewsViewController::acceptFriend(const UI::IndexPath& path) {
    StartInviteRequest(path, kTextAccepting, KAPPA_NewsFeed::kFriendInvitation, kDMAccept,
                       &KAPPA_NewsViewController::handleAceeptedFriendRequest, [this](const KAPPA_NewsFeed& feed) {
                           // Tracked inside the call, so a tap that StartInviteRequest turns away
                           // is not counted as an acceptance.
                           Track(kTrackAccept, 0, std::nullopt, 0, std::nullopt);
                           mBroker.acceptFriend(feed.mKeystoneId.value_or(""));
                       });
}

void KAPPA_NewsViewController::rejectFriend(const UI::IndexPath& path) {
    StartInviteRequest(path, kTextDeclining, KAPPA_NewsFeed::kFriendInvitation, kDMReject,
                       &KAPPA_NewsViewController::handleDeclinedFriendRequest,
                       [this](const KAPPA_NewsFeed& feed) { mBroker.rejectFriend(feed.mKeystoneId.value_or("")); });
}

void KAPPA_NewsViewController::ignoreFriendChallenge(const UI::IndexPath& path) {
    StartInviteRequest(path, kTextIgnoring, KAPPA_NewsFeed::kChallenge, kDMDeleteStory,
                       &KAPPA_NewsViewController::handleDeleteStoryRequest,
                       [this](const KAPPA_NewsFeed& feed) { mBroker.deleteStory(feed.mNewsFeedId.value_or("")); });
}

void KAPPA_NewsViewController::reportUserAtIndex(const UI::IndexPath& path, const std::string& message) {
    // The message is captured by reference, which holds because StartInviteRequest runs the call
    // before it returns. Storing the call for later would leave the reference dangling.
    StartInviteRequest(path, kTextReporting, std::nullopt, kDMReported, &KAPPA_NewsViewController::handleUserReported,
                       [this, &message](const KAPPA_NewsFeed& feed) {
                           mBroker.reportUser(feed.mKeystoneId.value_or(""), message);
                       });
}

void KAPPA_NewsViewController::blockUserAtIndex(const UI::IndexPath& path) {
    StartInviteRequest(path, kTextBlocking, std::nullopt, kDMBlocked, &KAPPA_NewsViewController::handleUserBlocked,
                       [this](const KAPPA_NewsFeed& feed) { mBroker.blockUser(feed.mKeystoneId.value_or("")); });
}

// Finds the person by keystone id, whereas profilePressed below uses the lattice id; the two are
// not interchangeable.
void KAPPA_NewsViewController::profileFriendPressed(const UI::IndexPath& path) {
    const auto feed = Row(mInvitesList, path.row);
    if (feed && mRoot)
        mRoot->goToFriendProfile(feed->mKeystoneId ? mCore.VELD_GetSocialUserByKeystoneId(*feed->mKeystoneId) : nullptr);
}

void KAPPA_NewsViewController::profilePressed(const UI::IndexPath& path) {
    const auto feed = Row(mInvitesList, path.row);
    if (feed && mRoot)
        mRoot->goToFriendProfile(feed->mLatticeId ? mCore.VELD_GetSocialUserByLatticeId(*feed->mLatticeId) : nullptr);
}

// Common end of the invitation changes. A failure goes to ChangeNotMade; a success with reload
// removes the row and reads the tab again; a success without it, after blocking or reporting,
// leaves the list as it is.
void KAPPA_NewsViewController::InviteRequestAnswered(const Fdn::Notification& notification, int32_t dm,
                                                     const char* key, bool reload) {
    CloseLoading();
    const bool done = notification.mUserInfo[key].BoolValue();
    StopObserving(dm);
    // Released before the outcome is handled, so that the rows drawn next can take a new action.
    mNetworkOpInProgress = false;
    if (!done) {
        synchingDone();
        // A report has its own wording for an unknown outcome; the other changes share one.
        ChangeNotMade(notification.mUserInfo, dm == kDMReported ? kTextReportNotKnown : kTextChangeNotKnown);
    } else if (reload) {
        synchingDone();
        // Done: its row goes at once, not offered while the tab is read again.
        if (mInvitesList && mChangeFeed) std::erase(*mInvitesList, mChangeFeed);
        // Cleared before the tab is drawn again, so that no row opens in the place of the one that
        // went.
        mCurrSelRow.reset();
        mOpenedFeed.reset();
        rightTabPressed();
    }
    // Kept to the end: ChangeNotMade asks whether it is pending, and the erasing above finds the
    // row by this very pointer.
    mChangeFeed.reset();
}

// This handler and its four siblings differ only in notification, answer key and reload. The key,
// colons included, must be exactly the one the broker posts its result under.
void KAPPA_NewsViewController::handleAceeptedFriendRequest(const Fdn::Notification& notification) {
    InviteRequestAnswered(notification, kDMAccept, "acceptFriend:", true);
}
void KAPPA_NewsViewController::handleDeclinedFriendRequest(const Fdn::Notification& notification) {
    InviteRequestAnswered(notification, kDMReject, "rejectFriend:", true);
}
void KAPPA_NewsViewController::handleDeleteStoryRequest(const Fdn::Notification& notification) {
    InviteRequestAnswered(notification, kDMDeleteStory, "deleteStory:", true);
}
void KAPPA_NewsViewController::handleUserBlocked(const Fdn::Notification& notification) {
    InviteRequestAnswered(notification, kDMBlocked, "blockUser:", false);
}
void KAPPA_NewsViewController::handleUserReported(const Fdn::Notification& notification) {
    InviteRequestAnswered(notification, kDMReported, "reportUser:withMessage:", false);
}

// Takes up a challenge. Neither owned nor the current game: it goes to buying. Installed: the
// story is deleted and the game started. Otherwise an owner is told to start the game himself, and
// someone who does not own it is sent to buy.
void KAPPA_NewsViewController::launchFriendChallenge(const UI::IndexPath& path) {
    const auto feed = Row(mInvitesList, path.row, KAPPA_NewsFeed::kChallenge);
    // Taking it up deletes the story: not while a deletion of it may have been made.
    if (!feed || RowPending(*feed)) return;
    const int32_t sell = IntOf(feed->mSellId), product = IntOf(feed->mProductId);
    const bool current = mCore.VELD_IsCurrentGame(sell, product);
    const bool installed = mCore.VELD_IsGameInstalled(sell, product);
    const bool owned = OwnsGame(sell);
    // This is the running app's own game, not the challenged one; whether it is challengeable
    // decides below if the metadata may be used at all.
    const auto host = mCore.VELD_GetCachedGameInfo(mCore.GetAppSellId());
    const bool hostChallengeable = host && host->m_isChallengeable;
    if (!owned && !current) {
        mCore.CoreMainLog("Challenge is not launchable");
        return buyAction(path.row);
    }
    if (installed) {
        mCore.VELD_ExitNimbusUI();
        // Observed directly instead of through StartInviteRequest: there is no loading message and
        // mChangeFeed is not set, since the game is launched without waiting for the answer.
        Observe(kDMDeleteStory, &KAPPA_NewsViewController::handleDeleteStoryRequest);
        mBroker.deleteStory(feed->mNewsFeedId.value_or(""));
        // The metadata is passed on only when both tests hold. With "level/3" the game is launched
        // with that path; with "http:x" or none it is launched plainly, so the challenge still
        // starts it.
        if (hostChallengeable && IsPlainPath(feed->mMetadata))
            mCore.VELD_LaunchGameWithURL(*feed->mMetadata, sell, product, kChallengeSource);
        else
            mCore.VELD_LaunchGame(sell, product, kChallengeSource);
        return;
    }
    mCore.CoreMainLog("Challenge is not launchable");
    if (owned) showLaunchErrorPopup(path);
    else buyAction(path.row);
}

void KAPPA_NewsViewController::bannerSelectedWithUrl(const std::optional<std::string>& url, int32_t bannerId) {
    // Counted whether or not the link opens; without a link the product id is worked out from an
    // empty text.
    Track(kTrackBanner, kKeyBannerId, std::to_string(bannerId), kKeyProductId,
          KAPPA_Utilities::getProdIdFromUrl(url.value_or("")));
    if (!OpenLink(url) && mpPopups) mpPopups->showPopupErrorMessage(1);
}

// Ends the wait for either a list or a change. For a list there is nothing more to do; for a
// change the user also has to learn what became of it.
void KAPPA_NewsViewController::resultsLoadingCancelled() {
    // Read before the flag is cleared, as it is the only sign that a change and not a plain read
    // was being waited for.
    const bool changing = mNetworkOpInProgress;
    mNetworkOpInProgress = false;
    // Removed before the requests are cancelled, so that an answer posted by the cancelling itself
    // reaches no handler.
    removeDataManagerObservers();
    mBroker.cancelAllPendingNetworkRequests();
    CloseLoading();
    if (!changing) return;
    // A request that had gone out may still be made: only the wait stopped, and the tab is read
    // again; one that never left was not made.
    Fdn::Dictionary end;
    // The mark does not override the broker: ChangeNotMade asks first whether the row is pending,
    // so "not sent" is said only of a change the broker does not hold as pending.
    end.Set(KAPPA_DataManager::kNotSentKey, Fdn::Value(true));
    ChangeNotMade(Fdn::Value(std::move(end)), kTextStoppedWaiting);
    mChangeFeed.reset();
}

}  // namespace QZ::Social
