/*
 * Builds the rows of a profile table: a user's details and picture, the links and popups for
 * acting on another user, the grid of games and the terms links. The constructors tie members to a
 * nib by outlet and action names; initialize then sets the starting state and the texts. Presses
 * go to delegates or, from a game tile, also to the social core. Pictures come from a shared cache
 * that calls back later, so a view that asked for one cancels its request when it is destroyed.
 */
#include "social/ui/KAPPA_ProfileCells.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Application.h"
#include "social/core/GameInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

namespace {

// Texts.
constexpr int32_t kTextBlock = 32;
constexpr int32_t kTextBuy = 34;
constexpr int32_t kTextChallenge = 38;
constexpr int32_t kTextLaunch = 134;
constexpr int32_t kTextLogout = 139;
constexpr int32_t kTextMyGames = 150;
constexpr int32_t kTextPending = 358;
constexpr int32_t kTextPrivacyPolicy = 203;
constexpr int32_t kTextRemoveFriend = 224;
constexpr int32_t kTextReport = 225;
constexpr int32_t kTextEdit = 252;
constexpr int32_t kTextTerms = 285;
constexpr int32_t kTextAbout = 382;

// Telemetry.
constexpr int32_t kTrackOwnGame = 80060;
constexpr int32_t kTrackOtherGame = 80057;
constexpr int32_t kKeyText = 15;
constexpr int32_t kKeyProductId = 12;
constexpr const char* kSource = "Profile_Page";

constexpr int32_t kCategoryEmail = 6;

// Empty text counts as blank too, because all_of holds when there is nothing to test. The unsigned
// char matters: isspace is undefined for negative values, which bytes outside ASCII become where
// char is signed.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Both states get the title, so a pressed button cannot show one left over from the nib or from an
// earlier game.
void TitleButton(UI::Button* button, const std::string& title) {
    if (!button) return;
    button->SetTitle(title, UI::ControlState::kNormal);
    button->SetTitle(title, UI::ControlState::kHighlighted);
}

// Gives empty text while there is no string manager, so callers can pass the result straight to a
// label.
std::string TextOf(SocialContext& context, int32_t number) {
    KAPPA_StringManager* texts = context.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

// A link's text, in the interface's text colour, highlighted or not.
void SetLink(SocialContext& context, UI::Label* link, int32_t text) {
    if (!link) return;
    link->SetText(TextOf(context, text));
    link->SetTextColor(context.GetCustomTextColor());
    link->SetHighlightedTextColor(context.GetCustomTextColor());
}

}  // namespace

// Detail line.

KAPPA_ProfileInfoEntryView::KAPPA_ProfileInfoEntryView(SocialContext& context) : mContext(context) {
    Outlet("mCategoryLbl", mCategoryLbl);
    Outlet("mDataLbl", mDataLbl);
}

std::shared_ptr<KAPPA_ProfileInfoEntryView> KAPPA_ProfileInfoEntryView::entryViewFromNib(SocialContext& context) {
    auto entry = LoadKappaNib(context, kNibName, std::make_shared<KAPPA_ProfileInfoEntryView>(context));
    // A line of the value is measured at the value's own font, never a shrunk one.
    if (entry && entry->mDataLbl) entry->mDataLbl->SetMinimumFontSize(entry->mDataLbl->GetFont().mSize);
    return entry;
}

// Keeps the frames as the nib laid them out. setEntry moves and resizes the labels, so each new
// entry has to start from these and not from what the last entry left behind.
void KAPPA_ProfileInfoEntryView::initializeOriginalRects() {
    mOriginalInfoEntryViewRect = Frame();
    if (mCategoryLbl) mOriginalCategoryRect = mCategoryLbl->Frame();
    if (mDataLbl) mOriginalDataRect = mDataLbl->Frame();
    mRectsInitialized = true;
}

void KAPPA_ProfileInfoEntryView::setEntry(int32_t, int32_t, const std::string& category, const std::string& data) {
    if (!mRectsInitialized) initializeOriginalRects();
    SetFrame(mOriginalInfoEntryViewRect);
    UI::Application* application = mContext.GetApplication();
    if (!mCategoryLbl || !mDataLbl || !application) return;
    mCategoryLbl->SetFrame(mOriginalCategoryRect);
    mDataLbl->SetFrame(mOriginalDataRect);
    mCategoryLbl->SetText(category);
    const double fitted = application->Text().SizeWithFont(category, mCategoryLbl->GetFont()).width;
    mCategoryLbl->SetFrame({mOriginalCategoryRect.origin, {fitted, mOriginalCategoryRect.size.height}});
    // The value follows the category and reaches the line's right edge.
    const double x = mOriginalCategoryRect.origin.x + fitted + 2;
    // A category wider than the line leaves a width of zero, not a negative one.
    const UI::Rect start =
        UI::Rect::Make(x, mOriginalDataRect.origin.y, std::max(0.0, mOriginalInfoEntryViewRect.size.width - x),
                       mOriginalDataRect.size.height);
    mDataLbl->SetFrame(start);
    mDataLbl->initialFrame = start;
    mDataLbl->mPreserveOriginalWidth = true;
    mDataLbl->setText(data, application->Text());
    // The height is read after setText, because a value that wraps makes its label taller.
    // activateEntry places the next line by this height.
    SetFrame({mOriginalInfoEntryViewRect.origin, {mOriginalInfoEntryViewRect.size.width, mDataLbl->Frame().size.height}});
}

void KAPPA_ProfileInfoEntryView::setMaxNumberOfLines(int32_t lines) {
    if (mDataLbl) mDataLbl->mMaxNumLines = lines;
}

void KAPPA_ProfileInfoEntryView::clearEntry() {
    if (!mRectsInitialized) initializeOriginalRects();
    if (mCategoryLbl) mCategoryLbl->SetText("");
    if (mDataLbl) mDataLbl->SetText("");
}

// Info rows.

KAPPA_ProfileBaseInfoCell::KAPPA_ProfileBaseInfoCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    Outlet("mAvatarImg", mAvatarImg);
    Outlet("mUserNameLbl", mUserNameLbl);
    Outlet("mFirstEntry", mFirstEntry);
    Outlet("mSecondEntry", mSecondEntry);
    Outlet("mThirdEntry", mThirdEntry);
    Outlet("mFourthEntry", mFourthEntry);
    Outlet("mFifthEntry", mFifthEntry);
    Action("switchLayoutPressed:", [this](UI::Control&) { switchLayoutPressed(); });
}

// The callback given to the cache captures this cell, so no request may outlive it. A cell that
// never asked leaves the cache alone.
KAPPA_ProfileBaseInfoCell::~KAPPA_ProfileBaseInfoCell() {
    if (mbAskedForPicture) mContext.sharedPictureImageCache()->cancelDelegate(this);
}

// Row nibs refer to detail lines by class name; this factory lets such a line be built from its
// own nib. The context is captured by reference, so it must outlive the registration.
void KAPPA_ProfileBaseInfoCell::RegisterNibClasses(SocialContext& context, UI::ViewRegistry& registry) {
    registry.Register(KAPPA_ProfileInfoEntryView::kClassName, [&context]() -> std::shared_ptr<UI::View> {
        return KAPPA_ProfileInfoEntryView::entryViewFromNib(context);
    });
}

// Turns a category into the number of its label text, for example 6, the e-mail address, into 68.
// For a category not listed here activateEntry still shows the value, with an empty label.
std::optional<int32_t> KAPPA_ProfileBaseInfoCell::getCatString(int32_t category) {
    switch (category) {
    case 2: return 305;
    case 3: return 117;
    case 4: return 108;
    case 5: return 24;
    case 6: return 68;
    case 7: return 145;
    case 8: return 355;
    case 10: return 214;
    case 11: return 131;
    default: return std::nullopt;
    }
}

std::string KAPPA_ProfileBaseInfoCell::Text(int32_t number) { return TextOf(mContext, number); }

void KAPPA_ProfileBaseInfoCell::initialize() {
    KAPPA_TableViewCell::initialize();
    mIsSelectable = false;
    // With the old address forgotten, setAvatarImg loads again even when it is given the same one.
    mPreviousAvatarUrl.clear();
    mEntries.clear();
    // Only lines that the nib connected are kept. activateEntry fills them from the front and
    // stacks each below the one before, so this order is the order on screen. The list must be
    // ready before clearEntry, which walks it.
    for (const auto& entry : {mFirstEntry, mSecondEntry, mThirdEntry, mFourthEntry, mFifthEntry})
        if (entry) mEntries.push_back(entry);
    clearEntry();
}

void KAPPA_ProfileBaseInfoCell::setUserName(const std::string& name) {
    if (mUserNameLbl) mUserNameLbl->SetText(name);
}

void KAPPA_ProfileBaseInfoCell::ShowAvatar(std::shared_ptr<UI::Image> image, const std::string& name) {
    if (!mAvatarImg) return;
    mAvatarImg->SetImage(std::move(image));
    mAvatarImg->SetImageName(name);
}

// No address, or the one asked for last, changes nothing, so refreshing a row neither flickers nor
// loads twice. A new address shows the default picture until the answer arrives. The earlier
// request is cancelled first, or its late answer could put the previous picture over the new one.
void KAPPA_ProfileBaseInfoCell::setAvatarImg(const std::optional<std::string>& url) {
    if (!url || *url == mPreviousAvatarUrl) return;
    mPreviousAvatarUrl = *url;
    UI::Application* application = mContext.GetApplication();
    ShowAvatar(application ? application->ImageNamed(kDefaultAvatar) : nullptr, kDefaultAvatar);
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    cache->cancelDelegate(this);
    mbAskedForPicture = true;
    cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); }, *url);
}

// An answer without an image falls back to the default picture. A loaded image gets an empty name
// because it is no bundled resource. The cast is needed since the image arrives as const while the
// image view takes a mutable pointer.
void KAPPA_ProfileBaseInfoCell::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    if (auto image = ImageOf(answer.Get("image"))) return ShowAvatar(std::const_pointer_cast<UI::Image>(image), "");
    UI::Application* application = mContext.GetApplication();
    ShowAvatar(application ? application->ImageNamed(kDefaultAvatar) : nullptr, kDefaultAvatar);
}

void KAPPA_ProfileBaseInfoCell::switchLayoutPressed() {
    if (mProfileDelegate) mProfileDelegate->switchLayout();
}

// Fills the next free line and returns whether it did. It refuses a blank value, and any value
// once the cell's own limit or the number of connected lines is reached. A refused value uses up
// no line, so the list has no gaps.
bool KAPPA_ProfileBaseInfoCell::activateEntry(int32_t category, const std::string& data) {
    if (mNumEntries >= getMaxEntries() || size_t(mNumEntries) >= mEntries.size() || IsBlank(data)) return false;
    KAPPA_ProfileInfoEntryView& entry = *mEntries[size_t(mNumEntries)];
    entry.SetHidden(false);
    // The limit has to be set before setEntry, which lays out the text. An e-mail address may take
    // two lines, other values one.
    entry.setMaxNumberOfLines(category == kCategoryEmail ? 2 : 1);
    const std::optional<int32_t> label = getCatString(category);
    entry.setEntry(0, 0, label ? Text(*label) : std::string(), data);
    if (mNumEntries > 0) {
        // Below the line before it, however far that one grew.
        const UI::Rect above = mEntries[size_t(mNumEntries - 1)]->Frame();
        // This must follow setEntry, which puts the line back at its nib position. If the line
        // above sits at y 20 and grew to a height of 30, this one moves to y 50.
        const UI::Rect frame = entry.Frame();
        entry.SetFrame(UI::Rect::Make(frame.origin.x, above.origin.y + above.size.height, frame.size.width,
                                      frame.size.height));
    }
    ++mNumEntries;
    return true;
}

// Setting the count back to zero makes the next activateEntry start at the first line again.
void KAPPA_ProfileBaseInfoCell::clearEntry() {
    for (const auto& entry : mEntries) {
        entry->clearEntry();
        entry->SetHidden(true);
    }
    mNumEntries = 0;
}

// The own rows.

KAPPA_ProfileInfoCell::KAPPA_ProfileInfoCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_ProfileBaseInfoCell(context, std::move(reuseIdentifier)) {
    Outlet("mLogoutBtn", mLogoutBtn);
    Outlet("mEditButton", mEditButton);
    Action("editPressed:", [this](UI::Control&) { editPressed(); });
    Action("logoutPressed:", [this](UI::Control&) { logoutPressed(); });
}

void KAPPA_ProfileInfoCell::initialize() {
    KAPPA_ProfileBaseInfoCell::initialize();
    // The texts are set in viewWillAppear, so they are renewed on each appearance; calling it here
    // gives the row its texts before the first one.
    viewWillAppear(false);
}

void KAPPA_ProfileInfoCell::viewWillAppear(bool) {
    SetLink(mContext, mLogoutBtn.get(), kTextLogout);
    TitleButton(mEditButton.get(), Text(kTextEdit));
}

void KAPPA_ProfileInfoCell::editPressed() {
    if (mInfoDelegate) mInfoDelegate->editPressed();
}

void KAPPA_ProfileInfoCell::logoutPressed() {
    if (mInfoDelegate) mInfoDelegate->logout();
}

// Another user's expanded rows.

KappaProfileActionsCell::KappaProfileActionsCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_ProfileFriendInfoCell(context, std::move(reuseIdentifier)) {
    Outlet("mBlockBtn", mBlockBtn);
    Outlet("mReportBtn", mReportBtn);
    Action("reportPressed:", [this](UI::Control&) { reportPressed(); });
    Action("blockPressed:", [this](UI::Control&) { blockPressed(); });
}

// An open popup has this cell as its delegate, so it must be gone before the cell is.
KappaProfileActionsCell::~KappaProfileActionsCell() { closePopups(); }

void KappaProfileActionsCell::SetLinkTexts() {
    // A change pending: the row says so where Block stands and offers nothing else.
    const bool pending = Pending();
    SetLink(mContext, mBlockBtn.get(), pending ? kTextPending : kTextBlock);
    SetLink(mContext, mReportBtn.get(), kTextReport);
    if (mReportBtn) mReportBtn->SetHidden(pending);
}

// Asked of the delegate each time and not stored here; without a delegate nothing counts as
// pending.
bool KappaProfileActionsCell::Pending() const { return mFriendDelegate && mFriendDelegate->changePending(); }

void KappaProfileActionsCell::initialize() {
    KAPPA_ProfileFriendInfoCell::initialize();
    SetLinkTexts();
}

// Appearing again drops a popup still open and asks for the pending state afresh, as the links
// depend on it.
void KappaProfileActionsCell::viewWillAppear(bool) {
    closePopups();
    SetLinkTexts();
}

// Opens a popup into its slot. closePopups empties both slots first, so the report and block
// popups are never open together. The slot stays empty when there is no application, no parent
// view to show the popup in, or no view from the nib, so callers must check it before use.
template <class Popup>
void KappaProfileActionsCell::Open(std::unique_ptr<Popup>& slot) {
    closePopups();
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    const KappaPopupPlace place = mFriendDelegate ? mFriendDelegate->popupPlace() : KappaPopupPlace{};
    if (!place.parent) return;
    auto popup = std::make_unique<Popup>(mContext, *application, place.root, place.navBarOverlay);
    if (!popup->GetView()) return;
    popup->delegate = this;
    place.parent->AddSubview(popup->GetView());
    popup->ViewWillAppear(false);
    popup->setUserName(mUserNameLbl ? mUserNameLbl->Text() : std::string());
    // The slot is filled last, so a popup found there has already appeared. closePopups counts on
    // that when it calls Leave.
    slot = std::move(popup);
}

void KappaProfileActionsCell::reportPressed() {
    // The state is checked at the press as well, because a change may have begun after the links
    // were last set.
    if (Pending()) return;
    Open(popupReportUserViewController);
    // Open may have left the slot empty. A report that was not sent is put back into the comment,
    // so the player need not write it again.
    if (popupReportUserViewController && mFriendDelegate)
        popupReportUserViewController->setComment(mFriendDelegate->unsentReport());
}
void KappaProfileActionsCell::blockPressed() {
    if (!Pending()) Open(popupBlockUserViewController);
}

void KappaProfileActionsCell::reportUserWithMessage(const std::string& message) {
    if (mFriendDelegate) mFriendDelegate->reportFriendWithMessage(message);
}

void KappaProfileActionsCell::blockUser() {
    if (mFriendDelegate) mFriendDelegate->blockFriend();
}

void KappaProfileActionsCell::closePopups() {
    // Each popup stops observing the keyboard in its disappearing step, before it is freed.
    if (popupBlockUserViewController) popupBlockUserViewController->Leave();
    popupBlockUserViewController.reset();
    if (popupReportUserViewController) popupReportUserViewController->Leave();
    popupReportUserViewController.reset();
}

KAPPA_ProfileFriendInfoExpandedCell::KAPPA_ProfileFriendInfoExpandedCell(SocialContext& context)
    : KappaProfileActionsCell(context, getIBIdentifier()) {
    Outlet("mRemoveBtn", mRemoveBtn);
    Action("removePressed:", [this](UI::Control&) { removePressed(); });
}

void KAPPA_ProfileFriendInfoExpandedCell::SetLinkTexts() {
    KappaProfileActionsCell::SetLinkTexts();
    SetLink(mContext, mRemoveBtn.get(), kTextRemoveFriend);
    if (mRemoveBtn) mRemoveBtn->SetHidden(Pending());
}

void KAPPA_ProfileFriendInfoExpandedCell::removePressed() {
    if (mFriendDelegate && !Pending()) mFriendDelegate->removeFriend();
}

// Game tile.

KAPPA_GameView::KAPPA_GameView(SocialContext& context) : mContext(context) {
    Outlet("mGameImg", mGameImg);
    Outlet("mGameBtn", mGameBtn);
    Action("gameBtnAction:", [this](UI::Control&) { gameBtnAction(); });
}

// The cache's callback captures this tile, and removeGames can drop a tile while its picture is
// still loading.
KAPPA_GameView::~KAPPA_GameView() {
    if (mbAskedForPicture) mContext.sharedPictureImageCache()->cancelDelegate(this);
}

std::shared_ptr<KAPPA_GameView> KAPPA_GameView::gameViewFromNib(SocialContext& context) {
    return LoadKappaNib(context, kNibName, std::make_shared<KAPPA_GameView>(context));
}

// The entry that leads to more games is no real game and is marked by product id 1 together with
// sell id 1. Both must match. addGame tests the same pair to keep it out of the counter, so the
// two checks must change together.
bool KAPPA_GameView::IsPlaceholder() const { return mGameInfo && mGameInfo->m_productId == 1 && mGameInfo->m_sellId == 1; }

void KAPPA_GameView::initialize() {
    UI::Application* application = mContext.GetApplication();
    if (!mGameBtn || !application) return;
    const std::string title = TextOf(mContext, kTextChallenge);
    // The longest title decides the font of every title.
    const UI::Size box = mGameBtn->Frame().size;
    UI::Label& label = mGameBtn->TitleLabel();
    // The text is measured in a box 20 wider than the button, so that a result above the button's
    // width can show that the title does not fit. On a button 60 wide, a title measuring 70 gets
    // font size 10 and one measuring 55 gets 12.
    const double width =
        application->Text().SizeWithFont(title, label.GetFont(), {box.width + 20, box.height}, label.GetLineBreakMode()).width;
    label.SetFont(UI::Font::WithName("Arial", width > box.width ? 10 : 12));
    TitleButton(mGameBtn.get(), title);
}

// Settles the action first, then the button's title and the picture from it. The order of the
// steps decides who wins: the broker's answer comes first, the more-games entry overrides it, and
// a challenge to someone who is no friend becomes a launch.
void KAPPA_GameView::setGameInfo(std::shared_ptr<GameInfo> game, std::shared_ptr<SocialUser> profileUser) {
    mGameInfo = std::move(game);
    mProfileUser = std::move(profileUser);
    // Reset before any early exit, so that the action of an earlier game cannot stay behind the
    // button when there is no game or nobody is signed in.
    mGameActionType = kNone;
    if (!mGameInfo) return;
    // Signed out (an answer may come after), no game offers an action.
    const std::shared_ptr<SocialUser> me = delegate ? delegate->ProfileCore().VELD_GetNimbusCurrentUser() : nullptr;
    if (me && mProfileUser) {
        // The broker is told whose profile this is by its last argument: 0 for the player's own, 1
        // for someone else's.
        const bool own = mProfileUser->qzmobileUserId == me->qzmobileUserId;
        mGameActionType =
            delegate->ProfileBroker().getGameActionType(mGameInfo->m_sellId, mGameInfo->m_productId, own ? 0 : 1);
    }
    // This stands outside the sign-in check, so the more-games entry keeps its button even when
    // nobody is signed in.
    if (IsPlaceholder()) mGameActionType = kMoreGames;
    // A player who is no friend cannot be challenged: his game is only launched.
    if (mGameActionType == kChallenge && (!mProfileUser || mProfileUser->is_friend != 2)) mGameActionType = kLaunch;

    if (mGameBtn) {
        std::optional<int32_t> title;
        // An action without a title here, such as kNone, hides the button altogether.
        switch (mGameActionType) {
        case kLaunch:
        case kLaunchNotCurrent:
        case kMoreGames: title = kTextLaunch; break;
        case kChallenge: title = kTextChallenge; break;
        case kGetIt: title = kTextBuy; break;
        default: break;
        }
        mGameBtn->SetHidden(!title);
        if (title) TitleButton(mGameBtn.get(), TextOf(mContext, *title));
    }

    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (IsPlaceholder()) {
        UI::Application* application = mContext.GetApplication();
        if (mGameImg) {
            mGameImg->SetImage(application ? application->ImageNamed(kMoreGamesImage) : nullptr);
            mGameImg->SetImageName(kMoreGamesImage);
        }
    } else if (cache) {
        // The old request is cancelled even when the new game has no picture address; otherwise
        // its answer could put another game's picture on this tile.
        cache->cancelDelegate(this);
        if (mGameInfo->m_imageUrl) {
            mbAskedForPicture = true;
            cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); },
                                        *mGameInfo->m_imageUrl);
        }
    }
}

// A failed load leaves the present picture in place, unlike the avatar, which goes back to its
// default.
void KAPPA_GameView::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    auto image = ImageOf(answer.Get("image"));
    if (image && mGameImg) mGameImg->SetImage(std::const_pointer_cast<UI::Image>(image));
}

void KAPPA_GameView::gameBtnAction() {
    if (!delegate || !mGameInfo) return;
    ISocialCore& core = delegate->ProfileCore();
    // The user is read anew at the press, since a sign-out may have come after setGameInfo chose
    // the action.
    const std::shared_ptr<SocialUser> me = core.VELD_GetNimbusCurrentUser();
    // This only picks the telemetry event of a launch; what the button does was settled by
    // setGameInfo.
    const bool own = mProfileUser && me && mProfileUser->keystoneId == me->keystoneId;
    const int32_t sell = mGameInfo->m_sellId, product = mGameInfo->m_productId;
    const std::string productText = std::to_string(product);
    UI::Application* application = mContext.GetApplication();
    const Fdn::Date now = application ? application->Foundation().Now() : Fdn::Date{};
    switch (mGameActionType) {
    case kLaunch:
    case kLaunchNotCurrent:
        core.LogTrackingEvent(own ? kTrackOwnGame : kTrackOtherGame, kKeyText, std::string("Launch"), kKeyProductId,
                              productText, now);
        // The core takes the sell id first, the delegate's popup and buyAction take the product id
        // first. Both are plain int32_t, so the compiler will not catch a swap.
        if (!core.VELD_LaunchGame(sell, product, kSource)) delegate->showLaunchErrorPopup(product, sell);
        break;
    case kChallenge:
        // A profile left open across a sign-out: nobody to challenge from.
        if (!me) return;
        core.VELD_ExitNimbusUI();
        core.LogTrackingEvent(kTrackOtherGame, kKeyText, std::string("Challenge"), kKeyProductId, productText, now);
        core.VELD_InitiateChallenge(me->qzmobileUserId, mProfileUser ? mProfileUser->qzmobileUserId : std::nullopt,
                                    sell, product, kSource);
        break;
    case kGetIt:
        core.LogTrackingEvent(kTrackOtherGame, kKeyText, std::string("Get It"), kKeyProductId, productText, now);
        delegate->buyAction(product, sell);
        break;
    // The more-games entry also goes through buyAction, with 1 for both ids, but logs no event.
    case kMoreGames: delegate->buyAction(product, sell); break;
    default: break;
    }
}

// Games row.

KAPPA_ProfileGamesCell::KAPPA_ProfileGamesCell(SocialContext& context) : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mTitleLbl", mTitleLbl);
    Outlet("mCounter", mCounter);
    Outlet("mActivityIndicatorView", mActivityIndicatorView);
}

// Rounds up to whole rows of 94 and adds 45 for the rest of the cell. No tiles give 45, a single
// tile gives 94 + 45 = 139, and one tile more than a full row gives 188 + 45 = 233.
double KAPPA_ProfileGamesCell::getNewHeight(int32_t tiles) {
    const int32_t rows = tiles > 0 ? (tiles + kTilesPerRow - 1) / kTilesPerRow : 0;
    return 94.0 * rows + 45;
}

// Two counts are kept: mNumGames is the number shown to the player, while mNumGameEntries also
// includes the more-games entry and decides where the next tile goes.
void KAPPA_ProfileGamesCell::ResetCounts() {
    mNumGames = 0;
    mNumGameEntries = 0;
    if (mCounter) mCounter->setLblValue(0);
}

void KAPPA_ProfileGamesCell::initialize() {
    KAPPA_TableViewCell::initialize();
    mIsSelectable = false;
    viewWillAppear(false);
}

void KAPPA_ProfileGamesCell::viewWillAppear(bool) {
    ResetCounts();
    setTitle(TextOf(mContext, kTextMyGames));
}

void KAPPA_ProfileGamesCell::setTitle(const std::string& title) {
    if (mTitleLbl) mTitleLbl->SetText(title);
}

// Tiles are found among the subviews by class name, so there is no second list to keep in step.
// Returning a separate list matters to removeGames, which changes the subviews while it walks. The
// pointers are not owning: a tile may be freed once it leaves its superview.
std::vector<KAPPA_GameView*> KAPPA_ProfileGamesCell::Tiles() const {
    std::vector<KAPPA_GameView*> tiles;
    for (const auto& view : Subviews())
        if (std::string_view(view->ClassName()) == KAPPA_GameView::kClassName)
            tiles.push_back(static_cast<KAPPA_GameView*>(view.get()));
    return tiles;
}

void KAPPA_ProfileGamesCell::removeGames() {
    for (KAPPA_GameView* tile : Tiles()) tile->RemoveFromSuperview();
    ResetCounts();
    // Clearing the grid starts the spinner, which runs until stopAnimation is called.
    if (mActivityIndicatorView && !mActivityIndicatorView->IsAnimating()) mActivityIndicatorView->StartAnimating();
}

void KAPPA_ProfileGamesCell::stopAnimation() {
    if (mActivityIndicatorView && mActivityIndicatorView->IsAnimating()) mActivityIndicatorView->StopAnimating();
}

void KAPPA_ProfileGamesCell::addGame(const std::shared_ptr<GameInfo>& game,
                                     const std::shared_ptr<SocialUser>& profileUser) {
    if (!game) return;
    auto tile = KAPPA_GameView::gameViewFromNib(mContext);
    if (!tile) return;
    tile->initialize();
    // The delegate must be set before setGameInfo, which asks it for the signed-in user and the
    // broker; without it a real game would get no action and no button.
    tile->delegate = delegate;
    AddSubview(tile);
    tile->setGameInfo(game, profileUser);
    const UI::Size size = tile->Frame().size;
    // Tiles fill a row from the left, then start the next, 4 apart. With tiles 70 by 90, column 1
    // of row 1 lands at x 74 + 22 = 96 and y 94 + 33 = 127. A height of 90 matches the 94 per row
    // in getNewHeight, so the two must agree.
    const int32_t column = mNumGameEntries % kTilesPerRow, row = mNumGameEntries / kTilesPerRow;
    tile->SetFrame(UI::Rect::Make(column * (size.width + 4) + 22, row * (size.height + 4) + 33, size.width, size.height));
    // The more-games entry takes a place in the grid but is not counted: with five games beside it
    // the counter shows 5 while six places are used.
    if (!(game->m_productId == 1 && game->m_sellId == 1)) ++mNumGames;
    ++mNumGameEntries;
    if (mCounter) mCounter->setLblValue(mNumGames);
}

// Terms row.

KAPPA_ProfileTermsAndPolicyCell::KAPPA_ProfileTermsAndPolicyCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mTermsBtn", mTermsBtn);
    Outlet("mPrivacyBtn", mPrivacyBtn);
    Outlet("mAboutBtn", mAboutBtn);
    Action("aboutAction:", [this](UI::Control&) { aboutAction(); });
    Action("privacyPolicyAction:", [this](UI::Control&) { privacyPolicyAction(); });
    Action("termsOfUseAction:", [this](UI::Control&) { termsOfUseAction(); });
}

void KAPPA_ProfileTermsAndPolicyCell::SetLinks() {
    // A label that the nib did not connect arrives here as null, and SetLink skips it.
    const std::pair<UI::Label*, int32_t> links[] = {
        {mTermsBtn.get(), kTextTerms}, {mPrivacyBtn.get(), kTextPrivacyPolicy}, {mAboutBtn.get(), kTextAbout}};
    for (const auto& [link, text] : links) SetLink(mContext, link, text);
}

void KAPPA_ProfileTermsAndPolicyCell::initialize() {
    KAPPA_TableViewCell::initialize();
    mIsSelectable = false;
    SetLinks();
}

// Setting the links again on each appearance picks up a text or colour that has changed since
// initialize.
void KAPPA_ProfileTermsAndPolicyCell::viewWillAppear(bool) { SetLinks(); }

// Like the two handlers below, this does nothing until a delegate is set.
void KAPPA_ProfileTermsAndPolicyCell::aboutAction() {
    if (mTermsDelegate) mTermsDelegate->showAbout();
}
void KAPPA_ProfileTermsAndPolicyCell::privacyPolicyAction() {
    if (mTermsDelegate) mTermsDelegate->showPrivacyPolicy();
}
void KAPPA_ProfileTermsAndPolicyCell::termsOfUseAction() {
    if (mTermsDelegate) mTermsDelegate->showTermsOfUse();
}

}  // namespace QZ::Social
