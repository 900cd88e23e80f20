/*
 * The navigation bar and the category bar turn presses into delegate calls and let their owner set
 * what they show, while the tabbed table manages two tabs, an edit or back button and a
 * pull-to-refresh header. Setters call GetView first so that the nib's outlets are filled, and
 * still check each outlet for null. A refresh passes through three scroll events: the start of a
 * drag arms it, scrolling switches the header's status, and letting go far enough down starts the
 * reload. From then on mReloadingTable blocks all three until dataSourceDidFinishLoadingNewData
 * clears it, so a reload that never reports its end would leave refreshing blocked.
 */
#include "social/ui/KappaBars.h"

#include "platform/foundation/runloop/RunLoop.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextFriendsBack = 30;
constexpr int32_t kTextEdit = 65;
constexpr int32_t kTextCatFriends = 100;
constexpr int32_t kTextCatNews = 154;
constexpr int32_t kTextCatProfile = 206;

void MoveX(UI::View* view, double x) {
    if (!view) return;
    UI::Rect frame = view->Frame();
    frame.origin.x = x;
    view->SetFrame(frame);
}

// A mirror about the vertical axis, or none.
void Mirror(UI::View* view, bool mirror) {
    // The transform is replaced, not combined with the current one, so mirroring twice leaves the
    // view mirrored and passing false restores it. The -1 negates x: a point 10 to the right of
    // the axis lands 10 to its left.
    if (view) view->SetTransform(mirror ? UI::AffineTransform{-1, 0, 0, 1, 0, 0} : UI::AffineTransform{});
}

}  // namespace

// Navigation bar.

KAPPA_NavBarViewController::KAPPA_NavBarViewController(SocialContext& context, UI::Application& application,
                                                       std::string nibName)
    : KappaViewController(context, application, std::move(nibName)) {
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mNavImgView", mNavImgView);
    mBindings.Outlet("mLogoImgView", mLogoImgView);
    mBindings.Outlet("mDisabledImgView", mDisabledImgView);
    mBindings.Action("logoPressed:", [this](UI::Control&) { logoPressed(); });
}

void KAPPA_NavBarViewController::logoPressed() {
    if (mDelegate) mDelegate->logoPressed();
}

void KAPPA_NavBarViewController::setTitle(const std::string& title) {
    GetView();
    if (mTitleLblView) mTitleLblView->SetText(title);
}

void KAPPA_NavBarViewController::setNavImage(std::shared_ptr<UI::Image> image) {
    GetView();
    if (mNavImgView) mNavImgView->SetImage(std::move(image));
}

void KAPPA_NavBarViewController::disableLogoIcon(bool disabled) {
    GetView();
    if (mLogoImgView) mLogoImgView->SetHidden(disabled);
}

void KAPPA_NavBarViewController::flipImage(bool flip) {
    GetView();
    Mirror(mNavImgView.get(), flip);
    // The logo keeps a 10 point margin on either side. With a bar width of 320 and a logo 40 wide
    // it would sit at x 270, and at x 10 when flipped.
    if (mLogoImgView) MoveX(mLogoImgView.get(), flip ? 10 : kBarWidth - mLogoImgView->Frame().size.width - 10);
}

// Category bar.

KAPPA_CatBarViewController::KAPPA_CatBarViewController(SocialContext& context, UI::Application& application,
                                                       std::string nibName)
    : KappaViewController(context, application, std::move(nibName)) {
    mBindings.Outlet("mNewsBtnView", mNewsBtnView);
    mBindings.Outlet("mFriendsBtnView", mFriendsBtnView);
    mBindings.Outlet("mProfileBtnView", mProfileBtnView);
    mBindings.Outlet("mLogoImgView", mLogoImgView);
    mBindings.Outlet("mNewsImgView", mNewsImgView);
    mBindings.Outlet("mFriendsImgView", mFriendsImgView);
    mBindings.Outlet("mProfileImgView", mProfileImgView);
    mBindings.Outlet("mNavImgView", mNavImgView);
    mBindings.Outlet("mNewsBadgeCounter", mNewsBadgeCounter);
    // These presses only inform the delegate. The highlight does not change until selectCat is
    // called.
    mBindings.Action("logoPressed:", [this](UI::Control&) {
        if (mDelegate) mDelegate->logoPressed();
    });
    mBindings.Action("profilePressed:", [this](UI::Control&) {
        if (mDelegate) mDelegate->goToProfile();
    });
    mBindings.Action("friendsPressed:", [this](UI::Control&) {
        if (mDelegate) mDelegate->goToFriends();
    });
    mBindings.Action("newsFeedPressed:", [this](UI::Control&) {
        if (mDelegate) mDelegate->goToNewsFeed();
    });
}

void KAPPA_CatBarViewController::SetButtonTitles() {
    if (mNewsBtnView) mNewsBtnView->SetTitle(Text(kTextCatNews));
    if (mFriendsBtnView) mFriendsBtnView->SetTitle(Text(kTextCatFriends));
    if (mProfileBtnView) mProfileBtnView->SetTitle(Text(kTextCatProfile));
}

void KAPPA_CatBarViewController::ViewDidLoad() {
    SetButtonTitles();
    if (mNewsBadgeCounter) mNewsBadgeCounter->hilightNumberCounter(false, App());
    // The unflipped positions are recorded once, before flipNavImage can move anything. It
    // computes from these values and not from the current frames, so repeated flips do not add up.
    // The profile image stands for all three images and the news button for all three buttons.
    if (mProfileImgView) arrowImgXPos = mProfileImgView->Frame().origin.x;
    if (mNewsBtnView) buttonsXPos = mNewsBtnView->Frame().origin.x;
    setNewsBadgeCounter(0);
}

void KAPPA_CatBarViewController::ViewWillAppear(bool) { SetButtonTitles(); }

void KAPPA_CatBarViewController::selectCat(int32_t category) {
    GetView();
    mHighlightedCat = category;
    // The highlight images show only for their category.
    const std::pair<UI::ImageView*, UI::Button*> rows[] = {{mNewsImgView.get(), mNewsBtnView.get()},
                                                           {mFriendsImgView.get(), mFriendsBtnView.get()},
                                                           {mProfileImgView.get(), mProfileBtnView.get()}};
    for (int32_t i = 0; i < 3; ++i) {
        // Categories count from 1 in the order of the rows: 2 shows the friends image and selects
        // the friends button, and clears the other two. A value outside 1 to 3 clears all of them,
        // after which getCurrCatString gives its default.
        const bool on = category == i + 1;
        if (rows[i].first) rows[i].first->SetHidden(!on);
        if (rows[i].second) rows[i].second->SetSelected(on);
    }
    if (mNewsBadgeCounter) mNewsBadgeCounter->hilightNumberCounter(category == kNews, App());
}

void KAPPA_CatBarViewController::setNewsBadgeCounter(int32_t count) {
    GetView();
    if (mNewsBadgeCounter) mNewsBadgeCounter->setLblValue(count);
}

std::string KAPPA_CatBarViewController::getCurrCatString() const {
    // The answer comes from the buttons' selected state, not from mHighlightedCat, and the view is
    // not loaded for it. Before the first selection it is therefore the default.
    if (mNewsBtnView && mNewsBtnView->IsSelected()) return "Newsfeed";
    if (mFriendsBtnView && mFriendsBtnView->IsSelected()) return "Friends";
    if (mProfileBtnView && mProfileBtnView->IsSelected()) return "Profile";
    return "Default At Entrance";
}

void KAPPA_CatBarViewController::flipNavImage(bool flip) {
    GetView();
    Mirror(mNavImgView.get(), flip);
    if (!flip) {
        MoveX(mNewsBadgeCounter.get(), buttonsXPos + 15);
        return;
    }
    for (UI::View* image : {static_cast<UI::View*>(mNewsImgView.get()), static_cast<UI::View*>(mFriendsImgView.get()),
                            static_cast<UI::View*>(mProfileImgView.get())})
        MoveX(image, arrowImgXPos + 3);
    // With buttonsXPos at 20, the news and friends buttons go to 22, the profile button to 24 and
    // the badge to 37, against 35 for the badge when not flipped.
    MoveX(mNewsBtnView.get(), buttonsXPos + 2);
    MoveX(mFriendsBtnView.get(), buttonsXPos + 2);
    MoveX(mProfileBtnView.get(), buttonsXPos + 4);
    MoveX(mNewsBadgeCounter.get(), buttonsXPos + 17);
}

// Tabbed table.

KAPPA_TabsAndTableViewController::KAPPA_TabsAndTableViewController(SocialContext& context,
                                                                   UI::Application& application, std::string nibName)
    : KAPPAUIViewController(context, application, std::move(nibName)) {
    mBindings.Outlet("mLeftTabBtnView", mLeftTabBtnView);
    mBindings.Outlet("mRightTabBtnView", mRightTabBtnView);
    mBindings.Outlet("mEditBackTabBtnView", mEditBackTabBtnView);
    mBindings.Outlet("mTabBarImgView", mTabBarImgView);
    mBindings.Outlet("mRightCounter", mRightCounter);
    mBindings.Outlet("mMainTableView", mMainTableView);
    mBindings.Outlet("mContentView", mContentView);
    mBindings.Action("leftTabPressed:", [this](UI::Control&) { leftTabPressed(); });
    mBindings.Action("rightTabPressed:", [this](UI::Control&) { rightTabPressed(); });
    mBindings.Action("leftTabTouchDown:", [this](UI::Control&) { leftTabTouchDown(); });
    mBindings.Action("rightTabTouchDown:", [this](UI::Control&) { rightTabTouchDown(); });
    mBindings.Action("editBackTabPressed:", [this](UI::Control&) { editBackTabPressed(); });
    mBindings.Action("leftTabDragExit:", [this](UI::Control&) { leftTabDragExit(); });
    mBindings.Action("rightTabDragExit:", [this](UI::Control&) { rightTabDragExit(); });
    mBindings.Action("leftTabDragEnter:", [this](UI::Control&) { leftTabDragEnter(); });
    mBindings.Action("rightTabDragEnter:", [this](UI::Control&) { rightTabDragEnter(); });
}

void KAPPA_TabsAndTableViewController::SetTabTitles() {
    if (mLeftTabBtnView) mLeftTabBtnView->SetTitle(getLeftTabName());
    if (mRightTabBtnView) mRightTabBtnView->SetTitle(getRightTabName());
}

void KAPPA_TabsAndTableViewController::ViewDidLoad() {
    SetTabTitles();
    // The current tab stands out from the bar: the tabs are selected and deselected, and a
    // selected face of its own is what shows it.
    for (const auto& tab : {mLeftTabBtnView, mRightTabBtnView})
        if (tab) tab->SetBackgroundImage(App().ImageNamed(kSelectedTabImage), UI::ControlState::kSelected);
    if (mMainTableView) {
        mMainTableView->SetDataSource(this);
        mMainTableView->SetDelegate(this);
    }
    auto header = LoadKappaNib(mContext, "KAPPA_UpdateTableHeaderView",
                               std::make_shared<KAPPA_UpdateTableHeaderView>(mContext));
    // The table works without a header. The scroll handler then does nothing, but a long enough
    // pull can still start a reload, so later uses of mUpdateHeaderView check for null.
    if (!header) return;
    mUpdateHeaderView = header;
    mUpdateHeaderView->initialize();
    if (mMainTableView) mMainTableView->AddSubview(mUpdateHeaderView);
}

double KAPPA_TabsAndTableViewController::RightTitleShare() {
    if (!mRightTabBtnView) return 0;
    UI::Label& label = mRightTabBtnView->TitleLabel();
    const UI::Rect frame = label.Frame();
    // A label with no width yet would mean dividing by zero; 0 makes the callers treat the title
    // as short.
    if (frame.size.width <= 0) return 0;
    const UI::Size measured = App().Text().SizeWithFont(
        mRightTabBtnView->TitleForState(UI::ControlState::kNormal), label.GetFont(),
        {frame.size.width, frame.size.height * std::max(1, label.NumberOfLines())}, UI::LineBreakMode::kWordWrap);
    // The result is the part of the label's width that the title takes: 57 points measured in a
    // label of 60 give 0.95. That is above both limits used by the callers, 0.9 on appearing and
    // 0.8 when a count is shown.
    return measured.width / frame.size.width;
}

void KAPPA_TabsAndTableViewController::ViewWillAppear(bool animated) {
    SetTabTitles();
    FitTableToScreen(mContentView.get(), mMainTableView.get());
    ApplyRightTabInsets(RightTitleShare() > 0.9 ? Insets{2, 1, -2, 0} : Insets{2, 0, -2, 0});
    if (!mMainTableView) return;
    for (const UI::IndexPath& path : mMainTableView->IndexPathsForVisibleRows()) {
        UI::TableViewCell* cell = mMainTableView->CellForRow(path);
        // The cast is unchecked and relies on the name alone, so a cell class whose name starts
        // with "KAPPA_" must derive from KAPPA_TableViewCell if it is used in this table.
        if (cell && std::string_view(cell->ClassName()).starts_with("KAPPA_"))
            static_cast<KAPPA_TableViewCell*>(cell)->viewWillAppear(animated);
    }
}

void KAPPA_TabsAndTableViewController::orientationChanged() {
    if (mMainTableView) mMainTableView->ReloadData();
}

void KAPPA_TabsAndTableViewController::leftTabPressed() {
    Select(mLeftTabBtnView);
    Deselect(mRightTabBtnView);
}

void KAPPA_TabsAndTableViewController::rightTabPressed() {
    Select(mRightTabBtnView);
    Deselect(mLeftTabBtnView);
}

void KAPPA_TabsAndTableViewController::setEditBackTabState(int32_t state) {
    GetView();
    if (mEditBackTabBtnView) {
        // Any state other than kEdit and kBack disables and hides the button. The state is
        // recorded below even when the nib has no such button.
        const bool active = state == kEdit || state == kBack;
        if (active) mEditBackTabBtnView->SetTitle(Text(state == kEdit ? kTextEdit : kTextFriendsBack));
        mEditBackTabBtnView->SetEnabled(active);
        // A disabled tab keeps its title but is not shown: a greyed "Back" that does nothing
        // would still read as a way back.
        mEditBackTabBtnView->SetHidden(!active);
    }
    mEditBackTabState = state;
}

void KAPPA_TabsAndTableViewController::setRightTabNumber(int32_t count) {
    GetView();
    if (mRightCounter) mRightCounter->setLblValue(count);
    // A title share of 0.85 with a count of 3 gets the 8 point inset; the same title with a count
    // of 0 does not. The whole set of insets is replaced, here and in ViewWillAppear, so the later
    // call decides.
    ApplyRightTabInsets(RightTitleShare() > 0.8 && count > 0 ? Insets{2, 0, -2, 8} : Insets{2, 0, -2, 0});
}

void KAPPA_TabsAndTableViewController::ApplyRightTabInsets(const Insets& insets) {
    mRightTabInsets = insets;
    if (mRightTabBtnView) mRightTabBtnView->SetContentEdgeInsets(insets);
}

// While a reload runs the table rests 60 points down, its header in sight; after it, 6.
void KAPPA_TabsAndTableViewController::ApplyTableInsets(const Insets& insets) {
    mTableInsets = insets;
    if (mMainTableView) mMainTableView->SetContentInset(insets);
}

void KAPPA_TabsAndTableViewController::synchingDone() {
    if (mUpdateHeaderView) mUpdateHeaderView->setMLastUpdateDate(Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
    dataSourceDidFinishLoadingNewData();
}

void KAPPA_TabsAndTableViewController::scrollViewWillBeginDragging() {
    if (!mReloadingTable) mCheckForRefresh = true;
}

void KAPPA_TabsAndTableViewController::scrollViewDidScroll(double y) {
    // Scrolling counts only between the start and the end of a drag, so the table gliding on after
    // release leaves the header alone.
    if (mReloadingTable || !mCheckForRefresh || !mUpdateHeaderView) return;
    const int32_t status = mUpdateHeaderView->getStatus();
    // Pulling down past the top makes y negative. If kReloadThreshold were -65, a pull to -70
    // would switch to kReleaseToUpdate and easing back to -40 would switch back. Acting only on a
    // change of side avoids setting the same status on every scroll step.
    if (status == KAPPA_UpdateTableHeaderView::kReleaseToUpdate && y > kReloadThreshold && y < 0)
        mUpdateHeaderView->setStatus(KAPPA_UpdateTableHeaderView::kPullDownToUpdate);
    else if (status != KAPPA_UpdateTableHeaderView::kReleaseToUpdate && y < kReloadThreshold)
        mUpdateHeaderView->setStatus(KAPPA_UpdateTableHeaderView::kReleaseToUpdate);
}

void KAPPA_TabsAndTableViewController::scrollViewDidEndDragging(double y) {
    if (mReloadingTable) return;
    if (y <= kReloadThreshold && RespondsToReload()) {
        // The reloading state must be set before the load starts. A source that finishes at once
        // calls dataSourceDidFinishLoadingNewData inside the next call, and the reverse order
        // would set the flag again after it was cleared.
        showReloadAnimationAnimated(true);
        reloadTableViewDataSource();
    }
    mCheckForRefresh = false;
}

void KAPPA_TabsAndTableViewController::showReloadAnimationAnimated(bool) {
    mReloadingTable = true;
    if (mUpdateHeaderView) mUpdateHeaderView->toggleActivityView(true);
    ApplyTableInsets({60, 0, 0, 0});
}

void KAPPA_TabsAndTableViewController::dataSourceDidFinishLoadingNewData() {
    // The flag and the insets are reset before the header is checked, so a table without a header
    // also returns to rest and can be refreshed again.
    mReloadingTable = false;
    ApplyTableInsets({6, 0, 0, 0});
    if (!mUpdateHeaderView) return;
    mUpdateHeaderView->setStatus(KAPPA_UpdateTableHeaderView::kPullDownToUpdate);
    mUpdateHeaderView->toggleActivityView(false);
}

}  // namespace QZ::Social
