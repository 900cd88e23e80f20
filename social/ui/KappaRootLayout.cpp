// The root controller's geometry by UI mode: sizes, the screen column, the bars and backgrounds,
// popup placement and rotation.
#include <algorithm>

#include "platform/uikit/Device.h"
#include "social/ui/KAPPAUIMainViewController.h"

namespace QZ::Social {

namespace {

// Orientations 3 and 4 count as landscape. A value other than 1 to 4 falls on the portrait side
// here, so the iPad sizes below become 768 by 1024 for it.
bool IsLandscapeOrientation(int32_t orientation) { return orientation == 3 || orientation == 4; }

}  // namespace

// False in iPad mode whatever the orientation, and so is IsPortraitLayout; that is why the
// geometry methods test kIpad separately. Universal mode answers from Universal(), so its
// orientation has to be set before any layout runs.
bool KAPPAUIMainViewController::IsLandscapeLayout() {
    return mKAPPAUIMode == kPhoneLandscape || (mKAPPAUIMode == kUniversal && Universal().isLandscape());
}

bool KAPPAUIMainViewController::IsPortraitLayout() {
    return mKAPPAUIMode == kPhonePortrait || (mKAPPAUIMode == kUniversal && Universal().isPortrait());
}

// Nominal sizes by mode, not measured ones. On iPad they follow kappaOrientation, which
// checkAutoRotation stores before it moves anything.
double KAPPAUIMainViewController::getScreenWidth() {
    if (IsLandscapeLayout()) return 480;
    if (mKAPPAUIMode == kIpad) return IsLandscapeOrientation(kappaOrientation) ? 1024 : 768;
    return 320;
}

double KAPPAUIMainViewController::getScreenHeight() {
    if (IsLandscapeLayout()) return 320;
    if (mKAPPAUIMode == kIpad) return IsLandscapeOrientation(kappaOrientation) ? 768 : 1024;
    return 480;
}

UI::Rect KAPPAUIMainViewController::getMainRect() {
    if (IsLandscapeLayout()) return UI::Rect::Make(0, 0, 480, 320);
    if (mKAPPAUIMode == kIpad) return UI::Screen::Bounds();
    return UI::Rect::Make(0, 0, 320, 480);
}

// Left edge of the content column. On iPad it stands 15 beyond the category bar: with a bar 100
// wide it starts at 115, or with mRightNavBar on a 1024 screen at 1024 - 115 - kColumnWidth. A
// missing bar counts as width 0, so on iPad the bar must be made before this is asked.
double KAPPAUIMainViewController::getContentXOffset() {
    if (IsLandscapeLayout()) return 80;
    if (mKAPPAUIMode == kIpad) {
        const double bar = mCatBar && mCatBar->GetView() ? mCatBar->GetView()->Frame().size.width : 0;
        return mRightNavBar ? getScreenWidth() - (15 + bar) - kColumnWidth : 15 + bar;
    }
    return 0;
}

// Zero in phone landscape, where BuildBars makes the navigation bar but does not put it in the
// view.
double KAPPAUIMainViewController::getNavBarHeight() {
    if (mKAPPAUIMode == kPhoneLandscape || !mNavBar || !mNavBar->GetView()) return 0;
    return mNavBar->GetView()->Frame().size.height;
}

// The bar takes height from the content just in portrait layout, where it lies along the bottom
// edge; in the other layouts it stands at the side.
double KAPPAUIMainViewController::getCatBarHeight() {
    if (!IsPortraitLayout() || !mCatBar || !mCatBar->GetView()) return 0;
    return mCatBar->GetView()->Frame().size.height;
}

// Centres a popup in the content column and keeps its width; the height may be cut to fit. The
// result depends on the height passed in, so a caller that passes an already cut frame gets the
// cut height back.
UI::Rect KAPPAUIMainViewController::getLoadingPopupRect(const UI::Rect& frame) {
    const double w = frame.size.width;
    double h = frame.size.height;
    const double x0 = (kColumnWidth - w) / 2;
    if (IsLandscapeLayout()) {
        // A height of 200 gives y = 60; a height of 400 is cut to 320 and gives y = 0.
        h = std::min(h, 320.0);
        return UI::Rect::Make(getContentXOffset() + x0, (320 - h) / 2, w, h);
    }
    if (mKAPPAUIMode == kIpad) {
        // Without a loaded screen the column is taken as 480 high. With H = 480 and a navigation
        // bar of 44, a popup 200 high lands at (524 - 200) / 2 + 10 = 172, while one 600 high is
        // cut to 524 and lands at 10, the top margin BuildBars gives the iPad column.
        const bool hasScreen = mCurrentViewController && mCurrentViewController->IsViewLoaded();
        const double H = hasScreen ? mCurrentViewController->GetView()->Frame().size.height : 480;
        if (hasScreen && h > H) h = H + getNavBarHeight();
        return UI::Rect::Make(getContentXOffset() + x0, (H + getNavBarHeight() - h) / 2 + 10, w, h);
    }
    h = std::min(h, 480.0);
    return UI::Rect::Make(x0, (480 - h) / 2, w, h);
}

// Returns the height really used, or 0 outside iPad mode. Asking for 900 gives 748 in landscape
// and 900 in portrait; asking for 300 gives 425 in both. The limit follows mOrientationLandscape,
// not kappaOrientation. The value is returned even when there is no image view to resize.
double KAPPAUIMainViewController::resizeBGImage(double height) {
    if (mKAPPAUIMode != kIpad) return 0;
    const double applied = std::clamp(height, 425.0, mOrientationLandscape ? 748.0 : 1000.0);
    if (defaultBGImgView) {
        UI::Rect frame = defaultBGImgView->Frame();
        frame.size.height = applied;
        defaultBGImgView->SetFrame(frame);
    }
    return applied;
}

// In portrait layout the whole bar is switched. At the side, just the three category buttons are,
// so the rest of the bar's view keeps its interaction setting.
void KAPPAUIMainViewController::enableCatBar(bool enable) {
    if (!mCatBar || !mCatBar->GetView()) return;
    if (IsPortraitLayout()) {
        mCatBar->GetView()->SetUserInteractionEnabled(enable);
        return;
    }
    for (const auto& button : {mCatBar->mNewsBtnView, mCatBar->mFriendsBtnView, mCatBar->mProfileBtnView})
        if (button) button->SetUserInteractionEnabled(enable);
}

// Bars and backgrounds.

std::shared_ptr<KAPPA_CatBarViewController> KAPPAUIMainViewController::MakeCatBar(const char* nib) {
    auto bar = std::make_shared<KAPPA_CatBarViewController>(mContext, App(), nib);
    // A bar without a view is dropped, so callers need to test just the pointer before they use
    // the new bar's view.
    if (!bar->GetView()) return nullptr;
    bar->mDelegate = this;
    return bar;
}

// Side bars sit flush with an edge: x = 0, or with mRightNavBar the screen width less the bar,
// such as 1024 - 100 = 924.
double KAPPAUIMainViewController::CatBarX(double barWidth) { return mRightNavBar ? getScreenWidth() - barWidth : 0; }

// Keeps the logo's frame in the root view's coordinates by adding the bar's origin: a bar at (400,
// 5) with its logo at (10, 20) gives (410, 25). Has to be called again after each move or
// replacement of the bar. Without a bar or logo the previous value stays.
void KAPPAUIMainViewController::UpdateCatLogoFrame() {
    if (!mCatBar || !mCatBar->GetView() || !mCatBar->mLogoImgView) return;
    const UI::Rect bar = mCatBar->GetView()->Frame();
    UI::Rect logo = mCatBar->mLogoImgView->Frame();
    logo.origin.x += bar.origin.x;
    logo.origin.y += bar.origin.y;
    mCatLogoFrame = logo;
}

void KAPPAUIMainViewController::SetBackgroundImage(const UI::Rect& frame, const char* image) {
    mBGImage->SetFrame(frame);
    mBGImage->SetImage(App().ImageNamed(image));
    mBGImage->SetImageName(image);
}

// The image name counts on the first call alone, when the view is created; later calls just move
// that view and put it back into the root, from which updateUniversalUI takes it in portrait.
void KAPPAUIMainViewController::ColumnBackground(const UI::Rect& frame, const char* image) {
    if (!defaultBGImgView) {
        defaultBGImgView = std::make_shared<UI::ImageView>(frame);
        defaultBGImgView->SetImage(App().ImageNamed(image));
        defaultBGImgView->SetImageName(image);
    }
    defaultBGImgView->SetFrame(frame);
    // Just above the full-screen background.
    defaultBGImgView->RemoveFromSuperview();
    GetView()->InsertSubview(defaultBGImgView, 1);
}

void KAPPAUIMainViewController::BuildBars() {
    std::shared_ptr<UI::View> root = GetView();
    mNavBar = std::make_shared<KAPPA_NavBarViewController>(mContext, App());
    // As with the category bar, a navigation bar without a view is dropped, so a set mNavBar has
    // had a view from the start.
    if (!mNavBar->GetView()) mNavBar.reset();
    else mNavBar->mDelegate = this;
    const double screenHeight = UI::Screen::Bounds().size.height;

    if (IsPortraitLayout()) {
        mCatBar = MakeCatBar("KAPPA_CatBarView");
        if (mNavBar) root->AddSubview(mNavBar->GetView());
        if (mCatBar) {
            UI::Rect frame = mCatBar->GetView()->Frame();
            // Uses the real screen height rather than the nominal 480, so the bar reaches the
            // bottom of a taller screen: 568 - 50 = 518 for a bar 50 high.
            frame.origin = {0, screenHeight - frame.size.height};
            mCatBar->GetView()->SetFrame(frame);
            root->AddSubview(mCatBar->GetView());
        }
    } else {
        const bool ipad = mKAPPAUIMode == kIpad;
        mCatBar = MakeCatBar("KAPPA_LandscapeCatBar");
        if (mCatBar) {
            UI::Rect frame = mCatBar->GetView()->Frame();
            frame.origin = {CatBarX(frame.size.width), ipad ? 10.0 : 5.0};
            mCatBar->GetView()->SetFrame(frame);
        }
        if (ipad) {
            // Comes after the category bar is made, because on iPad getContentXOffset reads that
            // bar's width.
            ColumnBackground(UI::Rect::Make(getContentXOffset(), 10, kColumnWidth, 480), "ipad_global_bg.png");
            if (mNavBar) {
                UI::Rect frame = mNavBar->GetView()->Frame();
                // Moved down by 10 to line up with the column background, which starts at y = 10.
                frame.origin = {getContentXOffset(), frame.origin.y + 10};
                mNavBar->GetView()->SetFrame(frame);
                mNavBar->setNavImage(App().ImageNamed("ipad_global_top_header_bar.png"));
                mNavBar->disableLogoIcon(true);
                root->AddSubview(mNavBar->GetView());
            }
        } else {
            ColumnBackground(UI::Rect::Make(getContentXOffset(), 0, kColumnWidth, 422), "global_bg.png");
            // In phone landscape the bar object exists but stays out of the view; setTitle can
            // still be called on it.
            if (mNavBar && mKAPPAUIMode == kUniversal) root->AddSubview(mNavBar->GetView());
        }
        if (mCatBar) root->AddSubview(mCatBar->GetView());
    }
    UpdateCatLogoFrame();
}

// The two bars take opposite flags: the navigation bar is flipped when the bar is on the left, the
// category bar when it is on the right. iPad counts as the side-bar case.
void KAPPAUIMainViewController::FlipBars() {
    if (IsPortraitLayout()) {
        if (mNavBar) mNavBar->flipImage(!mRightNavBar);
    } else if (mCatBar) {
        mCatBar->flipNavImage(mRightNavBar);
    }
}

void KAPPAUIMainViewController::ViewWillAppear(bool animated) {
    KappaViewController::ViewWillAppear(animated);
    std::shared_ptr<UI::View> root = GetView();
    // Done once, on the first appearance in phone landscape: the category bar is replaced and both
    // backgrounds are set. The flag is raised first, so later appearances keep that bar.
    if (mKAPPAUIMode == kPhoneLandscape && !mIsLandscapeModeCatBarFixChecked) {
        mIsLandscapeModeCatBarFixChecked = true;
        if (mCatBar && mCatBar->IsViewLoaded()) mCatBar->GetView()->RemoveFromSuperview();
        mCatBar = MakeCatBar("KAPPA_LandscapeCatBar");
        if (mCatBar) {
            mCatBar->flipNavImage(mRightNavBar);
            root->AddSubview(mCatBar->GetView());
        }
        ColumnBackground(UI::Rect::Make(getContentXOffset(), 0, kColumnWidth, 422), "global_bg.png");
        SetBackgroundImage(getMainRect(), "land_global_bg.png");
        if (mNavBar && mNavBar->IsViewLoaded()) mNavBar->GetView()->RemoveFromSuperview();
    }
    // Runs after the replacement above, since a new bar still has the origin from its nib.
    // UpdateCatLogoFrame follows for the same reason.
    if ((IsLandscapeLayout() || mKAPPAUIMode == kIpad) && mCatBar) {
        UI::Rect frame = mCatBar->GetView()->Frame();
        frame.origin = {CatBarX(frame.size.width), mKAPPAUIMode == kIpad ? 10.0 : 5.0};
        mCatBar->GetView()->SetFrame(frame);
    }
    if (mCatBar) mCatBar->ViewWillAppear(false);
    UpdateCatLogoFrame();
    // Registration takes precedence over the current screen: while it shows, the screen below is
    // not told that it appears and does not set the title.
    if (isRegUIShowing()) {
        mRegViewController->viewWillAppear(false);
        SetNavTitle(Text(319));
    } else if (mCurrentViewController) {
        mCurrentViewController->ViewWillAppear(false);
        SetNavTitle(mCurrentViewController->getNavTitle());
    } else {
        SetNavTitle(Text(154));
    }
}

void KAPPAUIMainViewController::SetNavTitle(const std::string& title) {
    if (mNavBar) mNavBar->setTitle(title);
}

// Rotation.

bool KAPPAUIMainViewController::ShouldAutorotateToInterfaceOrientation(int orientation) {
    // While a mail or SMS is being composed off the iPad, 1, 3 and 4 are accepted without calling
    // checkAutoRotation, so nothing is laid out again and the stored orientations stay as they
    // were.
    if (composingMailorSMS && mKAPPAUIMode != kIpad) return orientation == 1 || orientation == 3 || orientation == 4;
    const bool allowed = checkAutoRotation(orientation);
    if (allowed) windowOrientation = orientation;
    return allowed;
}

// More than a query: it stores the orientation and, in universal and iPad modes, lays the
// interface out before answering. In universal mode a changed orientation is accepted at once; a
// repeated one falls through to the plain checks below and causes no new layout.
bool KAPPAUIMainViewController::checkAutoRotation(int32_t orientation) {
    if (mKAPPAUIMode == kUniversal && orientation != kappaOrientation) {
        kappaOrientation = orientation;
        Universal().setOrientation(orientation);
        updateUniversalUI();
        return true;
    }
    // Must be stored before orientationChanged, whose positions come from getScreenWidth and so
    // from this value.
    kappaOrientation = orientation;
    if (IsLandscapeLayout()) return IsLandscapeOrientation(orientation);
    if (mKAPPAUIMode == kIpad) {
        orientationChanged(orientation);
        if (orientation == 1 || orientation == 2) {
            SetBackgroundImage(UI::Rect::Make(0, 0, 768, 1024), "ipad_portrait_black_bg.png");
            mOrientationLandscape = false;
        } else if (IsLandscapeOrientation(orientation)) {
            SetBackgroundImage(UI::Rect::Make(0, 0, 1024, 768), "ipad_landscape_black_bg.png");
            mOrientationLandscape = true;
        }
        // Told last, when the background and mOrientationLandscape are already new, so a screen
        // that calls resizeBGImage from here gets the new height limit.
        if (mCurrentViewController) mCurrentViewController->orientationChanged();
        return true;
    }
    return orientation == 1 || orientation == 2;
}

// Starts from the popup's present frame. A popup that is null or not yet loaded is skipped, so
// asking here does not load a view.
void KAPPAUIMainViewController::PlacePopup(KappaViewController* popup) {
    if (popup && popup->IsViewLoaded()) popup->GetView()->SetFrame(getLoadingPopupRect(popup->GetView()->Frame()));
}

// The iPad's bars, column and screens change just their x; y and size stay. With mRightNavBar and
// a bar 100 wide, turning from portrait to landscape moves the bar from 668 to 924 and the column
// by the same 256. With the bar on the left these positions do not change.
void KAPPAUIMainViewController::orientationChanged(int32_t orientation) {
    if (mKAPPAUIMode != kIpad) return;
    auto moveX = [](UI::View* view, double x) {
        if (!view) return;
        UI::Rect frame = view->Frame();
        frame.origin.x = x;
        view->SetFrame(frame);
    };
    if (mCatBar) moveX(mCatBar->GetView().get(), CatBarX(mCatBar->GetView()->Frame().size.width));
    UpdateCatLogoFrame();
    const double x = getContentXOffset();
    if (mNavBar) moveX(mNavBar->GetView().get(), x);
    moveX(defaultBGImgView.get(), x);
    if (mCurrentViewController && mCurrentViewController->IsViewLoaded())
        moveX(mCurrentViewController->GetView().get(), x);
    moveX(mRegViewController.get(), x);
    PlacePopup(mGmailLoginView.get());
    PlacePopup(mPopupRegSuccessViewController.get());
    PlacePopup(mPopupRequiredSignViewController.get());
    PlacePopup(mPopupManager->mPopupMessageViewController());
    PlacePopup(mPopupManager->current());
    PlaceLogoMessage(orientation, isKAPPAUIShowing());
}

// Rebuilds the layout for the orientation already set in Universal(); getMainRect and the layout
// tests depend on it. The category bar is a different nib in each orientation, so it is replaced
// rather than moved.
void KAPPAUIMainViewController::updateUniversalUI() {
    std::shared_ptr<UI::View> root = GetView();
    // Read before the old bar goes, so that the same category can be selected on the new one.
    const int32_t category = mCatBar ? mCatBar->mHighlightedCat : 0;
    if (mCatBar && mCatBar->IsViewLoaded()) mCatBar->GetView()->RemoveFromSuperview();
    mCatBar.reset();
    const UI::Rect main = getMainRect();
    const double navH = getNavBarHeight();
    if (Universal().isLandscape()) {
        mCatBar = MakeCatBar("KAPPA_LandscapeCatBar");
        if (mCatBar) {
            UI::Rect frame = mCatBar->GetView()->Frame();
            frame.origin = {CatBarX(frame.size.width), 5};
            mCatBar->GetView()->SetFrame(frame);
            mCatBar->flipNavImage(mRightNavBar);
        }
        updateNewsBadgeCounter();
        UpdateCatLogoFrame();
        ColumnBackground(UI::Rect::Make(getContentXOffset(), 0, kColumnWidth, 422), "global_bg.png");
        SetBackgroundImage(main, "land_global_bg.png");
        if (mNavBar && mNavBar->IsViewLoaded()) mNavBar->GetView()->RemoveFromSuperview();
        if (mCurrentViewController && mCurrentViewController->IsViewLoaded()) {
            // Starts 22 above the root's top edge; the height of 342 makes it end at -22 + 342 =
            // 320, the bottom of the screen.
            mCurrentViewController->GetView()->SetFrame(UI::Rect::Make(getContentXOffset(), -22, kColumnWidth, 342));
            mCurrentViewController->orientationChanged();
        }
        if (mRegViewController) {
            mRegViewController->SetFrame(UI::Rect::Make(getContentXOffset(), 0, kColumnWidth, 320));
            mRegViewController->orientationChanged();
        }
    } else {
        mCatBar = MakeCatBar("KAPPA_CatBarView");
        if (mCatBar) {
            UI::Rect frame = mCatBar->GetView()->Frame();
            frame.origin = {0, UI::Screen::Bounds().size.height - frame.size.height};
            mCatBar->GetView()->SetFrame(frame);
        }
        updateNewsBadgeCounter();
        // Portrait has no column background, as the full-screen image takes its place. The view
        // object is kept for ColumnBackground to insert again in landscape.
        if (defaultBGImgView) defaultBGImgView->RemoveFromSuperview();
        SetBackgroundImage(main, "global_bg.png");
        if (mNavBar) {
            // Landscape takes the bar out of the root. After a turn between the two portrait
            // orientations it is still there and is not added twice.
            if (!mNavBar->GetView()->Superview()) root->AddSubview(mNavBar->GetView());
            mNavBar->flipImage(!mRightNavBar);
        }
        // Read after the new bar is made; earlier in this method mCatBar is empty and the height
        // would be 0.
        const double catH = getCatBarHeight();
        if (mCurrentViewController && mCurrentViewController->IsViewLoaded()) {
            // The screen tucks 22 under the navigation bar and ends at the category bar: with bars
            // of 44 and 50 on 320 by 480, y = 22 and the height is 480 - 72 = 408, so it ends at
            // 430.
            mCurrentViewController->GetView()->SetFrame(
                UI::Rect::Make(0, navH - 22, main.size.width, main.size.height - (navH + catH - 22)));
            mCurrentViewController->orientationChanged();
        }
        if (mRegViewController) {
            mRegViewController->SetFrame(
                UI::Rect::Make(0, navH, main.size.width, main.size.height - (navH + catH - 22)));
            mRegViewController->orientationChanged();
        }
    }
    if (mCatBar) {
        // Added after the navigation bar and backgrounds, so it lies above them.
        root->AddSubview(mCatBar->GetView());
        if (!mCore.IsNimbusUIDisabled()) mCatBar->selectCat(category);
        mCatBar->mDelegate = this;
    }
    updateNewsBadgeCounter();
    PlacePopup(mGmailLoginView.get());
    PlacePopup(mPopupRegSuccessViewController.get());
    PlacePopup(mPopupRequiredSignViewController.get());
    PlacePopup(mPopupManager->mPopupMessageViewController());
    if (auto* head = mPopupManager->current()) {
        // Placed from originalFrameRect rather than the present frame, so a cut made in landscape
        // does not last: an original height of 400 becomes 320 there and 400 again in portrait.
        head->GetView()->SetFrame(getLoadingPopupRect(head->originalFrameRect));
        // The bars were just added to the root again and would otherwise lie over the popup.
        root->BringSubviewToFront(head->GetView().get());
    }
    // The message is made again with the new orientation's bubble.
    if (mLogoMessageViewController && mCurrLogoMessageParams) {
        mCurrLogoMessageParams->mArrowStyle = Universal().isLandscape() ? 1 : 2;
        // The old view has to leave the root before its controller is replaced, or the root would
        // go on showing the old bubble beside the new one.
        if (mLogoMessageViewController->IsViewLoaded()) mLogoMessageViewController->GetView()->RemoveFromSuperview();
        mLogoMessageViewController =
            KAPPA_LogoMessageViewController::createLogoMessageViewController(mContext, App(), *mCurrLogoMessageParams);
        PlaceLogoMessage(Universal().getOrientation(), isKAPPAUIShowing());
    }
}

}  // namespace QZ::Social
