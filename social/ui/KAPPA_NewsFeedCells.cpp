/*
 * Fills the news feed's rows and its banner and passes their taps on. Constructors tie outlets and
 * actions to the names used in the nibs, initialize then records the frames as laid out, and the
 * setters fill a cell that may have shown another story before. Taps go to a delegate that is not
 * owned, with the index path or row number the screen stored in the cell, so both must be set
 * whenever a cell is filled. Outlets, string manager and application may be absent: the code
 * checks for them and does less instead of stopping.
 */
#include "social/ui/KAPPA_NewsFeedCells.h"

#include "social/core/Banner.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/PictureImageCache.h"
#include "social/ui/KAPPA_FriendCells.h"

namespace QZ::Social {

namespace {

// Keys for the string manager, not words: the text is looked up when a title is set, so a row
// shows what the manager returns at that moment.
constexpr int32_t kTextBuy = 34;
constexpr int32_t kTextChallenge = 39;
constexpr int32_t kTextGetIt = 110;
constexpr int32_t kTextGoTo = 112;
constexpr int32_t kTextLaunch = 134;
constexpr int32_t kTextProfile = 206;

}  // namespace

// Story base.

KAPPA_NewsFeedSuperCell::KAPPA_NewsFeedSuperCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    // The string is the name the outlet is known by and stands apart from the C++ member: renaming
    // the member must leave the string alone.
    Outlet("mCloseBtnView", mCloseBtnView);
    Outlet("mAlternateBtnView", mAlternateBtnView);
    Outlet("mNameLblView", mNameLblView);
    Outlet("mDescriptionLblView", mDescriptionLblView);
    Outlet("mImageView", mImageView);
    Outlet("mDateView", mDateView);
    Action("alternatePressed:", [this](UI::Control&) { alternatePressed(); });
    Action("closePressed:", [this](UI::Control&) { closePressed(); });
}

// The callback handed to the cache captures this, so a request still waiting must be withdrawn
// before the cell goes. The flag keeps a cell that never asked for a picture from troubling the
// cache.
KAPPA_NewsFeedSuperCell::~KAPPA_NewsFeedSuperCell() {
    if (mbAskedForPicture)
        if (PictureImageCache* cache = mContext.sharedPictureImageCache()) cache->cancelDelegate(this);
}

std::string KAPPA_NewsFeedSuperCell::Text(int32_t number) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

// Records the label frames before a title or a shift moves them; shiftLabels and the action rows'
// setTitle go back to these values. A derived initialize therefore calls this one first.
void KAPPA_NewsFeedSuperCell::initialize() {
    KAPPA_TableViewCell::initialize();
    if (mAlternateBtnView) mAlternateBtnView->SetHidden(true);
    if (mNameLblView) mOriginalNameRect = mNameLblView->Frame();
    if (mDescriptionLblView) mOriginalDescriptionRect = mDescriptionLblView->Frame();
    if (mDateView) mOriginalDateRect = mDateView->Frame();
}

void KAPPA_NewsFeedSuperCell::HideCloseButton() {
    // The row is drawn the same opened or closed: its close button would do nothing.
    if (mCloseBtnView) mCloseBtnView->SetHidden(true);
}

void KAPPA_NewsFeedSuperCell::setTitle(const std::string& title) {
    if (mNameLblView) mNameLblView->SetText(title);
}

// The picture and its name are set together, so that a reused row does not keep the name of the
// picture it showed before.
void KAPPA_NewsFeedSuperCell::ShowIcon(std::shared_ptr<UI::Image> image, const std::string& name) {
    if (!mImageView) return;
    mImageView->SetImage(std::move(image));
    mImageView->SetImageName(name);
}

// A reused row may still wait for its former story's picture. Cancelling before asking keeps that
// late answer from covering the new icon. Without a cache the default icon stays.
void KAPPA_NewsFeedSuperCell::setIconUrl(const std::string& url) {
    ShowIcon(App() ? App()->ImageNamed(kDefaultIcon) : nullptr, kDefaultIcon);
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    cache->cancelDelegate(this);
    mbAskedForPicture = true;
    cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); }, url);
}

void KAPPA_NewsFeedSuperCell::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    auto image = ImageOf(answer.Get("image"));
    if (!image) return ShowIcon(App() ? App()->ImageNamed(kDefaultIcon) : nullptr, kDefaultIcon);
    // The cache's pictures are shared and never changed.
    ShowIcon(std::const_pointer_cast<UI::Image>(image), "");
}

// Shifting starts from the present frames, while undoing it puts back the ones initialize
// recorded, so a row returns to its layout however often it was shifted. Without a picture view
// the labels go to x = 0.
void KAPPA_NewsFeedSuperCell::shiftLabels(bool shift) {
    if (shift) {
        const double x = mImageView ? mImageView->Frame().origin.x : 0;
        for (UI::Label* label : {mNameLblView.get(), mDescriptionLblView.get(), mDateView.get()})
            if (label) KAPPA_CommonUserCell::shiftLabelLeft(*label, x);
    } else {
        if (mNameLblView) mNameLblView->SetFrame(mOriginalNameRect);
        if (mDescriptionLblView) mDescriptionLblView->SetFrame(mOriginalDescriptionRect);
        if (mDateView) mDateView->SetFrame(mOriginalDateRect);
    }
    // The text does not change, but setTitle is virtual: in the action rows it places the
    // separator and the date after the name, which has just moved.
    if (mNameLblView) setTitle(std::string(mNameLblView->Text()));
}

void KAPPA_NewsFeedSuperCell::alternatePressed() {
    if (mFeedDelegate) mFeedDelegate->newsFeedSuperAlternate(mIndexPath);
}

void KAPPA_NewsFeedSuperCell::closePressed() {
    if (mFeedDelegate) mFeedDelegate->newsFeedSuperClose(mIndexPath);
}

// Score, achievement and gameplay rows.

KappaNewsFeedActionCell::KappaNewsFeedActionCell(SocialContext& context, std::string reuseIdentifier, Kind kind,
                                                 const char* actionOutlet, const char* actionSelector)
    : KAPPA_NewsFeedSuperCell(context, std::move(reuseIdentifier)), mKind(kind) {
    // One member serves differently named outlets: achievement rows pass mLaunchChallengeBtnView,
    // score and gameplay rows mChallengeLaunchBtnView. The selector is passed in the same way.
    Outlet(actionOutlet, mActionBtnView);
    Outlet("mProfileBtnView", mProfileBtnView);
    Outlet("mSeparator", mSeparator);
    Action(actionSelector, [this](UI::Control&) { actionPressed(); });
    Action("profilePressed:", [this](UI::Control&) { profilePressed(); });
}

void KappaNewsFeedActionCell::initialize() {
    KAPPA_NewsFeedSuperCell::initialize();
    if (mProfileBtnView) {
        mProfileBtnView->SetTitle(Text(kTextProfile));
        // Kept because setButtonState moves the profile button onto the action button's place in
        // state 0 and must be able to move it back.
        mProfileBtnFrame = mProfileBtnView->Frame();
    }
    // Only the field is set here; the action button's title and visibility follow when
    // setButtonState runs.
    state = kLaunch;
}

// Lays out name, separator and date in a line. With the name at x = 50 and a text 80 wide, the
// name ends at 130; a separator 5 wide goes to 133 and ends at 138; if the date's recorded right
// edge is 300, the date becomes 162 wide. Without a separator the date starts right at the name's
// end.
void KappaNewsFeedActionCell::setTitle(const std::string& title) {
    if (!mNameLblView) return;
    mNameLblView->SetHidden(false);
    mNameLblView->SetText(title);
    const UI::Rect name = mNameLblView->Frame();
    // With no application to measure the text, the label keeps the width it has.
    const double width = App() ? App()->Text().SizeWithFont(title, mNameLblView->GetFont()).width : name.size.width;
    mNameLblView->SetFrame(UI::Rect::Make(name.origin.x, name.origin.y, width, name.size.height));
    double x = name.origin.x + width;
    if (mSeparator) {
        const UI::Rect separator = mSeparator->Frame();
        mSeparator->SetFrame(UI::Rect::Make(x + 3, separator.origin.y, separator.size.width, separator.size.height));
        mSeparator->SetHidden(false);
        x = x + 3 + separator.size.width;
    }
    if (mDescriptionLblView) {
        const UI::Rect date = mDescriptionLblView->Frame();
        // The right edge comes from the recorded frame, not the present one, so filling a reused
        // row again and again does not make the date drift.
        mDescriptionLblView->SetFrame(
            UI::Rect::Make(x, date.origin.y, mOriginalDescriptionRect.MaxX() - x, date.size.height));
    }
}

// Both launch states share a title and differ only when pressed. State 0 and unknown numbers give
// no title, and setButtonState then leaves the old one in place.
std::optional<int32_t> KappaNewsFeedActionCell::TitleText(int32_t forState) const {
    switch (forState) {
        case kChallenge: return kTextChallenge;
        case kLaunch:
        case kLaunchNotInstalled: return kTextLaunch;
        case kBuy: return mKind == kAchievement ? kTextBuy : kTextGetIt;
        default: return std::nullopt;
    }
}

// First undoes what state 0 may have done to a reused row (action button hidden, profile button
// moved), then applies the new state. Without that first step a row going from 0 to kChallenge
// would keep its action button hidden.
void KappaNewsFeedActionCell::setButtonState(int32_t newState) {
    state = newState;
    if (mActionBtnView) mActionBtnView->SetHidden(false);
    if (mProfileBtnView) mProfileBtnView->SetFrame(mProfileBtnFrame);
    if (const auto text = TitleText(state); text && mActionBtnView) mActionBtnView->SetTitle(Text(*text));
    if (state == kNoButton && mActionBtnView) {
        if (mProfileBtnView) mProfileBtnView->SetFrame(mActionBtnView->Frame());
        mActionBtnView->SetHidden(true);
    }
    // Achievement rows keep whatever mIsSelectable they had; score and gameplay rows stop being
    // selectable at the first state they are given.
    if (mKind != kAchievement) mIsSelectable = false;
}

void KappaNewsFeedActionCell::profilePressed() {
    if (!mFeedDelegate) return;
    switch (mKind) {
        case kAchievement: return mFeedDelegate->newsFeedAchievementProfile(mIndexPath);
        case kScore: return mFeedDelegate->newsFeedScoreProfile(mIndexPath);
        case kGameplay: return mFeedDelegate->newsFeedGameplayProfile(mIndexPath);
    }
}

// The effect is read from state at the moment of the tap. Change state through setButtonState, or
// the title would promise something else than the press does.
void KappaNewsFeedActionCell::actionPressed() {
    if (!mFeedDelegate) return;
    switch (state) {
        case kChallenge:
            if (mKind == kAchievement) mFeedDelegate->newsFeedAchievementChallenge(mIndexPath);
            else if (mKind == kScore) mFeedDelegate->newsFeedScoreChallenge(mIndexPath);
            else mFeedDelegate->newsFeedGameplayChallenge(mIndexPath);
            break;
        case kLaunch:
            if (mKind == kAchievement) mFeedDelegate->newsFeedAchievementLaunch(mIndexPath);
            else if (mKind == kScore) mFeedDelegate->newsFeedScoreLaunch(mIndexPath);
            else mFeedDelegate->newsFeedGameplayLaunch(mIndexPath);
            break;
        // The button reads like a plain launch, but the screen is asked to explain why the game
        // cannot be started.
        case kLaunchNotInstalled: mFeedDelegate->showLaunchErrorPopup(mIndexPath); break;
        case kBuy: mFeedDelegate->buyAction(mIndexPath.row); break;
        default: break;
    }
}

// The screen also calls this by hand on a reused cell before filling it, so state may still be the
// former story's; the setButtonState that follows corrects it.
void KappaNewsFeedActionCell::viewWillAppear(bool animated) {
    if (mKind == kAchievement) {
        KAPPA_NewsFeedSuperCell::viewWillAppear(animated);
        if (mProfileBtnView) mProfileBtnView->SetTitle(Text(kTextProfile));
        // The state's title, or the one button of state 0.
        setButtonState(state);
        return;
    }
    if (mActionBtnView) {
        // The font is fitted to the challenge text whichever title is then shown. States other
        // than challenge and launch keep the title setButtonState gave them.
        FitButtonTitleFont(mContext, *mActionBtnView, Text(kTextChallenge), mActionBtnView->Frame().size.width, 11);
        if (state == kChallenge) mActionBtnView->SetTitle(Text(kTextChallenge));
        else if (state == kLaunch) mActionBtnView->SetTitle(Text(kTextLaunch));
    }
    if (mProfileBtnView) {
        FitButtonTitleFont(mContext, *mProfileBtnView, Text(kTextProfile), mProfileBtnView->Frame().size.width, 10);
        mProfileBtnView->SetTitle(Text(kTextProfile));
    }
}

// Information row.

void KAPPA_NewsFeedInfoCell::initialize() {
    KAPPA_NewsFeedSuperCell::initialize();
    HideCloseButton();
    // setDescText changes this label's height later. Recording the frame a second time would take
    // the shrunken height as the limit for the texts that follow.
    if (mOnce) return;
    mOnce = true;
    if (mDescriptionLblView) mOriginalLabelRect = mDescriptionLblView->Frame();
}

// Measures within the recorded size, not the present one. In a label recorded as 200 by 60, a text
// 15 high shrinks it to 15, and the next, longer text may still use up to 60. The origin stays
// where the label is now.
void KAPPA_NewsFeedInfoCell::setDescText(const std::string& text) {
    if (!mDescriptionLblView) return;
    const UI::Rect frame = mDescriptionLblView->Frame();
    double height = frame.size.height;
    if (App())
        height = App()->Text()
                     .SizeWithFont(text, mDescriptionLblView->GetFont(), mOriginalLabelRect.size,
                                   mDescriptionLblView->GetLineBreakMode())
                     .height;
    mDescriptionLblView->SetFrame({frame.origin, {mOriginalLabelRect.size.width, height}});
    mDescriptionLblView->SetText(text);
}

// News row.

KAPPA_NewsFeedNewsCell::KAPPA_NewsFeedNewsCell(SocialContext& context)
    : KAPPA_NewsFeedSuperCell(context, getIBIdentifier()) {
    Outlet("mGoToBtnView", mGoToBtnView);
    Action("goToPressed:", [this](UI::Control&) { goToPressed(); });
}

void KAPPA_NewsFeedNewsCell::initialize() {
    KAPPA_NewsFeedSuperCell::initialize();
    HideCloseButton();
    if (mGoToBtnView) mGoToBtnView->SetTitle(Text(kTextGoTo));
}

void KAPPA_NewsFeedNewsCell::viewWillAppear(bool) {
    if (mGoToBtnView) mGoToBtnView->SetTitle(Text(kTextGoTo));
}

void KAPPA_NewsFeedNewsCell::goToPressed() {
    if (mFeedDelegate) mFeedDelegate->newsFeedNewsGoTo(mIndexPath);
}

// Promotion row.

KAPPA_NewsFeedPromotionCell::KAPPA_NewsFeedPromotionCell(SocialContext& context)
    : KAPPA_NewsFeedSuperCell(context, getIBIdentifier()) {
    Outlet("mGetItLaunchBtnView", mGetItLaunchBtnView);
    Action("getItLaunchPressed:", [this](UI::Control&) { getItLaunchPressed(); });
}

void KAPPA_NewsFeedPromotionCell::initialize() {
    KAPPA_NewsFeedSuperCell::initialize();
    HideCloseButton();
    // Goes through the setter instead of the field, so that the button's title and visibility
    // agree with the state from the start.
    setButtonState(0);
}

// State 2 hides the button and leaves its title alone. A number other than 1 or 2 counts as "get
// it", both here and in getItLaunchPressed, so the title and the press agree.
void KAPPA_NewsFeedPromotionCell::setButtonState(int32_t newState) {
    state = newState;
    if (mGetItLaunchBtnView) {
        mGetItLaunchBtnView->SetHidden(state == 2);
        if (state != 2) mGetItLaunchBtnView->SetTitle(Text(state == 1 ? kTextLaunch : kTextGetIt));
    }
    mIsSelectable = false;
}

void KAPPA_NewsFeedPromotionCell::viewWillAppear(bool) { setButtonState(state); }

void KAPPA_NewsFeedPromotionCell::getItLaunchPressed() {
    if (!mFeedDelegate) return;
    if (state == 1) mFeedDelegate->newsFeedPromotionLaunch(mIndexPath);
    else mFeedDelegate->newsFeedPromotionGetIt(mIndexPath);
}

// Compact row.

KAPPA_NewsFeedCell::KAPPA_NewsFeedCell(SocialContext& context) : KAPPA_CommonUserCell(context, getIBIdentifier()) {
    Outlet("mGetItBtnView", mGetItBtnView);
    Action("getItPressed:", [this](UI::Control&) { getItPressed(); });
}

// The disclosure mark and the "get it" button exclude each other. Passing false leaves the row
// with neither, and not selectable; showGetIt is what brings the button in.
void KAPPA_NewsFeedCell::setMoreButton(bool more) {
    if (mMoreImgView) mMoreImgView->SetHidden(!more);
    if (mGetItBtnView) mGetItBtnView->SetHidden(true);
    mIsSelectable = more;
}

void KAPPA_NewsFeedCell::showGetIt() {
    if (mMoreImgView) mMoreImgView->SetHidden(true);
    if (mGetItBtnView) {
        mGetItBtnView->SetHidden(false);
        mGetItBtnView->SetTitle(mContext.sharedStringManager() ? mContext.sharedStringManager()->getStringWithKey(kTextGetIt)
                                                               : std::string());
    }
    mIsSelectable = false;
}

// Without a string manager the title stays as it is, whereas showGetIt then sets an empty one.
void KAPPA_NewsFeedCell::viewWillAppear(bool) {
    if (mGetItBtnView && mContext.sharedStringManager())
        mGetItBtnView->SetTitle(mContext.sharedStringManager()->getStringWithKey(kTextGetIt));
}

// Banner.

KAPPA_FeedBannerViewController::KAPPA_FeedBannerViewController(SocialContext& context, UI::Application& application,
                                                               std::string nibName)
    : KappaViewController(context, application, std::move(nibName)) {
    mBindings.Outlet("mBannerImgView", mBannerImgView);
    mBindings.Action("bannerClicked:", [this](UI::Control&) { bannerClicked(); });
}

void KAPPA_FeedBannerViewController::setImage(std::shared_ptr<UI::Image> image) {
    // Called only for its effect: asking for the view loads it and with it connects the picture
    // outlet. Before that there is nothing to put the picture in.
    GetView();
    if (mBannerImgView) mBannerImgView->SetImage(std::move(image));
}

void KAPPA_FeedBannerViewController::bannerClicked() {
    if (mDelegate) mDelegate->bannerSelectedWithUrl(mBannerUrl, mBannerId);
}

KAPPA_FeedBannerCell::KAPPA_FeedBannerCell(SocialContext& context) : KAPPA_TableViewCell(context, kReuseIdentifier) {
    Outlet("mBannerImgView", mBannerImgView);
    Action("bannerClicked:", [this](UI::Control&) { bannerClicked(); });
}

void KAPPA_FeedBannerCell::setImage(std::shared_ptr<UI::Image> image) {
    if (mBannerImgView) mBannerImgView->SetImage(std::move(image));
}

void KAPPA_FeedBannerCell::bannerClicked() {
    if (mBannerDelegate) mBannerDelegate->bannerSelected();
}

}  // namespace QZ::Social
