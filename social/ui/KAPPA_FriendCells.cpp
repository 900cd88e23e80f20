/*
 * Fills the rows of the friends screen and the news feed with texts, pictures and button states,
 * and passes button presses on to the screen. Constructors bind widgets and button actions by
 * name, initialize() sets the starting texts, and the setters then adapt the row to its data.
 * Pressed buttons reach the screen through mCellDelegate with the row's mIndexPath, and a press
 * without a delegate is dropped. Widgets are checked before use, as a row may lack some of them.
 * Rows are meant to take new data repeatedly, so setters work from the current frames or undo what
 * the previous data left behind.
 */
#include "social/ui/KAPPA_FriendCells.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

namespace {

// Numbers handed to the string manager, with the key each one belongs to quoted beside it. Two
// profile titles exist: kTextCatProfile is for the action-feed row, kTextProfile for the friend
// request row.
constexpr int32_t kTextAccept = 10;           // "KAPPA_NEWS_ACCEPT_STR"
constexpr int32_t kTextAdd = 17;              // "KAPPA_FRIENDS_ADD_STR"
constexpr int32_t kTextAlreadyAdded = 27;     // "KAPPA_FRIENDS_ALREADY_ADDED_STR"
constexpr int32_t kTextChallenge = 39;        // "KAPPA_NEWS_CHALLENGE_STR"
constexpr int32_t kTextDismiss = 60;          // "KAPPA_NEWS_DISMISS_STR"
constexpr int32_t kTextInvite = 124;          // "KAPPA_FRIENDS_INVITE_STR"
constexpr int32_t kTextLastLogin = 130;       // "KAPPA_FRIENDS_LAST_LOGIN_STR"
constexpr int32_t kTextCatProfile = 206;      // "KAPPA_CAT_PROFILE_STR"
constexpr int32_t kTextRemoveFriend = 224;    // "KAPPA_FRIENDS_REMOVE_FRIEND_STR"
constexpr int32_t kTextPending = 358;         // "KAPPA_FRIENDS_PENDING_STR"
constexpr int32_t kTextFriendRequest = 99;    // "KAPPA_NEWS_FRIEND_REQUEST_STR"
constexpr int32_t kTextGetIt = 110;           // "KAPPA_NEWS_GET_IT_STR"
constexpr int32_t kTextIgnore = 121;          // "KAPPA_NEWS_IGNORE_STR"
constexpr int32_t kTextProfile = 208;         // "KAPPA_NEWS_PROFILE_STR"
constexpr int32_t kTextReject = 220;          // "KAPPA_NEWS_REJECT_STR"

// Gives an empty string when the context has no string manager, so callers can set the result
// without a check.
std::string Text(SocialContext& context, int32_t number) {
    KAPPA_StringManager* texts = context.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

// The image and its name are set together so that they keep matching. Without an application the
// view loses its image but still gets the name.
void SetImage(SocialContext& context, UI::ImageView& view, const char* name) {
    UI::Application* application = context.GetApplication();
    view.SetImage(application ? application->ImageNamed(name) : nullptr);
    view.SetImageName(name);
}

}  // namespace

// The measuring box is 20 wider than the button so that a text too long for it can measure above
// the limit. For a button 80 wide and a limit of 70, the box is 100 wide: a text measuring 75 gets
// the small size, one measuring 70 gets 12. Without an application the font stays as it is.
void FitButtonTitleFont(SocialContext& context, UI::Button& button, const std::string& text, double limit,
                        double smallSize) {
    UI::Application* application = context.GetApplication();
    if (!application) return;
    const UI::Label& label = button.TitleLabel();
    const UI::Size size = button.Frame().size;
    const UI::Size measured =
        application->Text().SizeWithFont(text, label.GetFont(), {size.width + 20, size.height}, label.GetLineBreakMode());
    button.TitleLabel().SetFont(UI::Font::WithName("Arial", measured.width > limit ? smallSize : 12));
}

// Action-feed row.

KAPPA_FRAFeedCell::KAPPA_FRAFeedCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    Outlet("mUserNameLblView", mUserNameLblView);
    Outlet("mMessageLblView", mMessageLblView);
    Outlet("mDecorationLblView", mDecorationLblView);
    Outlet("mCloseBtnView", mCloseBtnView);
    Outlet("mChallengeBtnView", mChallengeBtnView);
    Outlet("mDismissBtnView", mDismissBtnView);
    Outlet("mProfileBtnView", mProfileBtnView);
    Action("feedCloseAction:", [this](UI::Control&) { feedCloseAction(); });
    Action("profileAction:", [this](UI::Control&) { profileAction(); });
    Action("dismissAction:", [this](UI::Control&) { dismissAction(); });
    Action("challengeAction:", [this](UI::Control&) { challengeAction(); });
}

// May run more than once: the titles are set each time, the name's width is read only the first
// time. setUserName() narrows that label, so a later reading could take a shortened width for the
// nib's and cap all later names at it.
void KAPPA_FRAFeedCell::initialize() {
    KAPPA_TableViewCell::initialize();
    setChallengeText(Text(mContext, kTextChallenge));
    setDismissText(Text(mContext, kTextDismiss));
    setProfileText(Text(mContext, kTextCatProfile));
    if (mbOnce) return;
    mbOnce = true;
    if (mUserNameLblView) userNameOriginalWidth = mUserNameLblView->Frame().size.width;
}

// The margin is the room kept free beside the title: a button 90 wide with a margin of 10 turns to
// size 10 once its text measures more than 80.
void KAPPA_FRAFeedCell::SetButtonText(const std::shared_ptr<UI::Button>& button, const std::string& text,
                                      double margin) {
    if (!button) return;
    FitButtonTitleFont(mContext, *button, text, button->Frame().size.width - margin, 10);
    button->SetTitle(text);
}

void KAPPA_FRAFeedCell::setChallengeText(const std::string& text) { SetButtonText(mChallengeBtnView, text, 0); }
void KAPPA_FRAFeedCell::setDismissText(const std::string& text) { SetButtonText(mDismissBtnView, text, 0); }
void KAPPA_FRAFeedCell::setProfileText(const std::string& text) { SetButtonText(mProfileBtnView, text, 10); }

// Works from the frames as they stand, so it can be called again for each new name. With the name
// at 60, 100 wide, and the message at 165, the gap is 5. A name measuring 40 gives a shift of 60 +
// 40 + 5 - 165 = -60: the message moves to 105 and grows by 60, keeping its right edge. A longer
// name later shifts it back the same way. initialize() must have run before, since the width limit
// is 0 until then.
void KAPPA_FRAFeedCell::setUserName(const std::string& name) {
    if (!mUserNameLblView) return;
    const UI::Rect old = mUserNameLblView->Frame();
    // Without a message label the gap is 0 and the decoration simply follows the name's right
    // edge.
    const double messageX = mMessageLblView ? mMessageLblView->Frame().origin.x : old.MaxX();
    const double gap = messageX - old.MaxX();
    mUserNameLblView->SetText(name);
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    const double width =
        std::min(application->Text().SizeWithFont(name, mUserNameLblView->GetFont()).width, userNameOriginalWidth);
    mUserNameLblView->SetFrame(UI::Rect::Make(old.origin.x, old.origin.y, width, old.size.height));
    // Truncated to whole points, so the message and decoration move by whole steps even when the
    // measured text has a fractional width.
    const double shift = std::trunc(old.origin.x + width + std::trunc(gap) - messageX);
    if (mMessageLblView) {
        const UI::Rect frame = mMessageLblView->Frame();
        mMessageLblView->SetFrame(
            UI::Rect::Make(frame.origin.x + shift, frame.origin.y, frame.size.width - shift, frame.size.height));
    }
    // Only moved, not resized: the message alone absorbs the change in width.
    if (mDecorationLblView) {
        const UI::Rect frame = mDecorationLblView->Frame();
        mDecorationLblView->SetFrame(
            UI::Rect::Make(frame.origin.x + shift, frame.origin.y, frame.size.width, frame.size.height));
    }
}

void KAPPA_FRAFeedCell::setMessage(const std::string& message) {
    if (mMessageLblView) mMessageLblView->SetText(message);
}

// The value is only stored; the challenge button is shown for any value. Call this before
// setMIsChallengeable(), as the reverse order would show a button that was just hidden. With the
// challenge button at 20 and 80 wide, the profile button goes to 110.
void KAPPA_FRAFeedCell::setMIsAppUser(int32_t isAppUser) {
    mIsAppUser = isAppUser;
    if (!mChallengeBtnView) return;
    mChallengeBtnView->SetHidden(false);
    if (!mProfileBtnView) return;
    const UI::Rect challenge = mChallengeBtnView->Frame(), profile = mProfileBtnView->Frame();
    mProfileBtnView->SetFrame(
        UI::Rect::Make(challenge.MaxX() + 10, profile.origin.y, profile.size.width, profile.size.height));
}

// True changes no view: only setMIsAppUser() brings a hidden challenge button back and moves the
// profile button to its right again.
void KAPPA_FRAFeedCell::setMIsChallengeable(bool challengeable) {
    mIsChallengeable = challengeable;
    if (challengeable || !mChallengeBtnView) return;
    mChallengeBtnView->SetHidden(true);
    if (!mProfileBtnView) return;
    const UI::Rect challenge = mChallengeBtnView->Frame(), profile = mProfileBtnView->Frame();
    mProfileBtnView->SetFrame({challenge.origin, profile.size});
}

void KAPPA_FRAFeedCell::feedCloseAction() {
    if (mCellDelegate) mCellDelegate->feedClosed(mIndexPath);
}
void KAPPA_FRAFeedCell::profileAction() {
    if (mCellDelegate) mCellDelegate->profilePressed(mIndexPath);
}
void KAPPA_FRAFeedCell::dismissAction() {
    if (mCellDelegate) mCellDelegate->dismissPressed(mIndexPath);
}
void KAPPA_FRAFeedCell::challengeAction() {
    if (mCellDelegate) mCellDelegate->challengePressed(mIndexPath);
}

// The base sets the ordinary dismiss title, so the remove title has to come after it. The press
// still arrives as dismissPressed(), and the delegate has to know which kind of row sent it.
void KAPPA_FriendActionCell::initialize() {
    KAPPA_FRAFeedCell::initialize();
    setDismissText(Text(mContext, kTextRemoveFriend));
}

// Friend row.

void KAPPA_FriendCell::Reset() {
    if (mDescLblView) mDescLblView->SetText(Text(mContext, kTextLastLogin));
    setIconDefault();
}

void KAPPA_FriendCell::initialize() {
    KAPPA_CommonUserCell::initialize();
    Reset();
}

// Each appearance puts the default line and avatar back, so values set by the screen before this
// call are overwritten and have to be set after it.
void KAPPA_FriendCell::viewWillAppear(bool animated) {
    KAPPA_CommonUserCell::viewWillAppear(animated);
    Reset();
}

// Group header.

KAPPA_FriendSectionHeaderCell::KAPPA_FriendSectionHeaderCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mTitleLblView", mTitleLblView);
    Outlet("mIconImgView", mIconImgView);
    Outlet("mArrowImgView", mArrowImgView);
    Outlet("mCounterView", mCounterView);
}

void KAPPA_FriendSectionHeaderCell::setTitle(const std::string& title) {
    if (mTitleLblView) mTitleLblView->SetText(title);
}

// Counter and network icon exclude each other: this and setIconImg() each hide the other's view,
// and the later call wins.
void KAPPA_FriendSectionHeaderCell::setCounterValue(int32_t value) {
    if (mCounterView) {
        mCounterView->SetHidden(false);
        mCounterView->setLblValue(value);
    }
    if (mIconImgView) mIconImgView->SetHidden(true);
}

void KAPPA_FriendSectionHeaderCell::setIconImg(int32_t network) {
    if (mCounterView) mCounterView->SetHidden(true);
    if (!mIconImgView) return;
    mIconImgView->SetHidden(false);
    // Indexed by the network number, so the order matters and the bound in the check below must
    // match the number of names.
    static constexpr const char* kIcons[] = {"icon_mini_contact.png", "icon_mini_kappa.png", "icon_mini_facebook.png",
                                             "btn_gmail.png", "icon_mini_twitter.png"};
    if (network >= 0 && network < 5) SetImage(mContext, *mIconImgView, kIcons[network]);
}

// The transform is set outright rather than added to the current one, so repeating a call does not
// turn the arrow further.
void KAPPA_FriendSectionHeaderCell::setIsCollapsed(bool collapsed) {
    if (mArrowImgView) mArrowImgView->SetTransform(collapsed ? UI::AffineTransform::Rotation(-M_PI / 2) : UI::AffineTransform::Identity());
}

// Search result row.

KAPPA_FriendAddInviteCell::KAPPA_FriendAddInviteCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mIconImgView", mIconImgView);
    Outlet("mUserNameLblView", mUserNameLblView);
    Outlet("mMessageLblView", mMessageLblView);
    Outlet("mAddInviteBtnView", mAddInviteBtnView);
    Outlet("mPendingBtnView", mPendingBtnView);
    Action("addInviteBtnPressed:", [this](UI::Control&) { addInviteBtnPressed(); });
}

// The picture load's callback holds a bare pointer to this row, so an answer arriving after its
// destruction would reach freed memory. The cache is asked for only if a load was ever started.
KAPPA_FriendAddInviteCell::~KAPPA_FriendAddInviteCell() {
    if (mbAskedForPicture)
        if (PictureImageCache* cache = mContext.sharedPictureImageCache()) cache->cancelDelegate(this);
    // The result is shared and may outlive the row. It may also have been given to another row
    // since, whose registration must stay, hence the comparison.
    if (cellUser && cellUser->pictureDelegate() == this) cellUser->setPictureDelegate(nullptr);
}

// Starts as an add row until setCellUser() brings the real status.
void KAPPA_FriendAddInviteCell::initialize() {
    KAPPA_TableViewCell::initialize();
    mIsSelectable = false;
    setType(0);
}

void KAPPA_FriendAddInviteCell::ShowPicture(const std::shared_ptr<const UI::Image>& picture) {
    // Pictures are shared and never changed.
    if (mIconImgView) mIconImgView->SetImage(std::const_pointer_cast<UI::Image>(picture));
}

// Leaves the previous result before taking the new one, so a picture change of the old user no
// longer reaches this row. Passing the same result again just registers the row anew. Null drops
// the result but leaves the shown name, button and picture as they were.
void KAPPA_FriendAddInviteCell::setCellUser(std::shared_ptr<KAPPA_SocialUserSearchResult> user) {
    if (cellUser && cellUser->pictureDelegate() == this) cellUser->setPictureDelegate(nullptr);
    cellUser = std::move(user);
    if (!cellUser) return;
    cellUser->setPictureDelegate(this);
    setName(cellUser->mDisplayName.value_or(""));
    setType(cellUser->mFriendStatus);
    if (UI::Application* application = mContext.GetApplication())
        ShowPicture(cellUser->mPicture(application->Foundation().MainBundle()));
}

// At most one of the three widgets stays visible: the add or invite button for 0 and 1, the
// pending button for 2, the message for 3. Any other value, such as 7, hides all three.
void KAPPA_FriendAddInviteCell::setType(int32_t type) {
    mType = type;
    if (mPendingBtnView) mPendingBtnView->SetHidden(true);
    if (mAddInviteBtnView) mAddInviteBtnView->SetHidden(type != 0 && type != 1);
    if (mMessageLblView) mMessageLblView->SetHidden(type != 3);
    switch (type) {
        case 0:
        case 1:
            if (mAddInviteBtnView) mAddInviteBtnView->SetTitle(Text(mContext, type == 0 ? kTextAdd : kTextInvite));
            break;
        case 2:
            if (mPendingBtnView) {
                mPendingBtnView->SetHidden(false);
                mPendingBtnView->SetTitle(Text(mContext, kTextPending));
            }
            break;
        default:
            // Replaces whatever setMessage() wrote, so a different message has to be set after the
            // type.
            if (mMessageLblView) mMessageLblView->SetText(Text(mContext, kTextAlreadyAdded));
            break;
    }
}

void KAPPA_FriendAddInviteCell::setName(const std::string& name) {
    if (mUserNameLblView) mUserNameLblView->SetText(name);
}

void KAPPA_FriendAddInviteCell::setMessage(const std::string& message) {
    if (mMessageLblView) mMessageLblView->SetText(message);
}

// A row can be given another address while the first picture still loads; cancelling first keeps
// the older picture from arriving late and covering the newer one.
void KAPPA_FriendAddInviteCell::setIconUrl(const std::string& url) {
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    cache->cancelDelegate(this);
    // Tells the destructor to cancel. It is not cleared when a picture arrives, so that cancel
    // also follows finished loads.
    mbAskedForPicture = true;
    cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); }, url);
}

// An answer without an image leaves the current icon in place.
void KAPPA_FriendAddInviteCell::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    if (auto image = ImageOf(answer.Get("image"))) ShowPicture(image);
}

// Called by the result this row registered with in setCellUser(); the picture is read anew from
// the result passed in.
void KAPPA_FriendAddInviteCell::userDidChangePicture(KAPPA_SocialUserSearchResult& user) {
    if (UI::Application* application = mContext.GetApplication())
        ShowPicture(user.mPicture(application->Foundation().MainBundle()));
}

// The type picks the call, as one button serves both add and invite; for other types nothing is
// sent. The result is passed as held, and is null if none was set.
void KAPPA_FriendAddInviteCell::addInviteBtnPressed() {
    if (!mCellDelegate) return;
    if (mType == 0) mCellDelegate->addFriend(mIndexPath, cellUser);
    else if (mType == 1) mCellDelegate->inviteFriend(mIndexPath, cellUser);
}

// Empty-list row.

KAPPA_FriendsBlankCell::KAPPA_FriendsBlankCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mGoBtnView", mGoBtnView);
    Outlet("mNameLblView", mNameLblView);
    Outlet("mNameLongLblView", mNameLongLblView);
    Outlet("mDescriptionLblView", mDescriptionLblView);
    Outlet("mImageView", mImageView);
    Action("goPressed:", [this](UI::Control&) { goPressed(); });
}

void KAPPA_FriendsBlankCell::goPressed() {
    if (mCellDelegate) mCellDelegate->friendsBlankGoPressed();
}

// Uses the row's width at the time of the call, so the row should have its final size by then. In
// a row 320 wide the right end is 310, and a label starting at 70 becomes 240 wide.
void KAPPA_FriendsBlankCell::hideGoButton() {
    if (mGoBtnView) mGoBtnView->SetHidden(true);
    const double right = Frame().size.width - 10;
    for (UI::Label* label : {mNameLblView.get(), mDescriptionLblView.get()}) {
        if (!label) continue;
        const UI::Rect frame = label->Frame();
        label->SetFrame(UI::Rect::Make(frame.origin.x, frame.origin.y, right - frame.origin.x, frame.size.height));
    }
}

KAPPA_FriendReqAcceptCell::KAPPA_FriendReqAcceptCell(SocialContext& context)
    : KAPPA_TwoBtnUserDescriptionCell(context, getIBIdentifier()) {
    Outlet("mProfileButton", mProfileButton);
    Action("profilePressed:", [this](UI::Control&) { profilePressed(); });
}

// Kept apart from the message so that viewWillAppear() can refresh the button titles without
// replacing a message the screen has set since initialize().
void KAPPA_FriendReqAcceptCell::SetTitles() {
    setFirstBtnTitle(Text(mContext, kTextAccept));
    setSecondBtnTitle(Text(mContext, kTextReject));
    if (mProfileButton) mProfileButton->SetTitle(Text(mContext, kTextProfile));
}

void KAPPA_FriendReqAcceptCell::initialize() {
    KAPPA_TwoBtnUserDescriptionCell::initialize();
    SetTitles();
    setMessage(Text(mContext, kTextFriendRequest));
}

void KAPPA_FriendReqAcceptCell::viewWillAppear(bool) { SetTitles(); }

void KAPPA_FriendReqAcceptCell::firstBtnPressed() {
    if (mCellDelegate) mCellDelegate->acceptFriend(mIndexPath);
}

void KAPPA_FriendReqAcceptCell::secondBtnPressed() {
    if (mCellDelegate) mCellDelegate->rejectFriend(mIndexPath);
}

void KAPPA_FriendReqAcceptCell::profilePressed() {
    if (mCellDelegate) mCellDelegate->profileFriendPressed(mIndexPath);
}

void KAPPA_FriendChallengeAcceptCell::initialize() {
    KAPPA_TwoBtnUserDescriptionCell::initialize();
    setFirstBtnTitle(Text(mContext, kTextAccept));
    setSecondBtnTitle(Text(mContext, kTextIgnore));
}

// Refreshes only the second title: the first depends on showGetIt(), and resetting it here would
// lose that choice.
void KAPPA_FriendChallengeAcceptCell::viewWillAppear(bool) { setSecondBtnTitle(Text(mContext, kTextIgnore)); }

// Changes the title only. A press calls launchFriendChallenge() in both cases, so the delegate
// itself must tell getting the game from accepting the challenge.
void KAPPA_FriendChallengeAcceptCell::showGetIt(bool getIt) {
    setFirstBtnTitle(Text(mContext, getIt ? kTextGetIt : kTextAccept));
}

void KAPPA_FriendChallengeAcceptCell::firstBtnPressed() {
    if (mCellDelegate) mCellDelegate->launchFriendChallenge(mIndexPath);
}

void KAPPA_FriendChallengeAcceptCell::secondBtnPressed() {
    if (mCellDelegate) mCellDelegate->ignoreFriendChallenge(mIndexPath);
}

}  // namespace QZ::Social
