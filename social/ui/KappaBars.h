#pragma once
// The frame of the social screens: the top bar (title, background, logo back to the game), the
// category bar (news, friends, profile, the news badge, a second logo) and the base of the
// tabbed table screens (two tabs, an edit or back tab, a counter, pull to update).

#include <cstdint>
#include <memory>
#include <string>

#include "social/ui/KAPPAUIViewController.h"

namespace QZ::Social {

class KAPPA_NAVBarDelagate {
public:
    virtual ~KAPPA_NAVBarDelagate() = default;
    virtual void logoPressed() {}
};

class KAPPA_NavBarViewController : public KappaViewController {
public:
    // The phone's portrait width the logo keeps its margin from.
    static constexpr double kBarWidth = 320;
    KAPPA_NavBarViewController(SocialContext& context, UI::Application& application,
                               std::string nibName = "KAPPA_NavBarView");
    const char* ClassName() const override { return "KAPPA_NavBarViewController"; }

    void logoPressed();
    void setTitle(const std::string& title);
    void setNavImage(std::shared_ptr<UI::Image> image);
    void disableLogoIcon(bool disabled);
    // YES mirrors the background and puts the logo at x 10; NO at 320 - width - 10.
    void flipImage(bool flip);

    KAPPA_NAVBarDelagate* mDelegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mTitleLblView;
    std::shared_ptr<UI::ImageView> mNavImgView;
    std::shared_ptr<UI::Button> mLogoImgView;
    std::shared_ptr<UI::ImageView> mDisabledImgView;
};

class KAPPA_CATBarDelagate {
public:
    virtual ~KAPPA_CATBarDelagate() = default;
    virtual void logoPressed() {}
    virtual void goToProfile() {}
    virtual void goToFriends() {}
    virtual void goToNewsFeed() {}
};

class KAPPA_CatBarViewController : public KappaViewController {
public:
    enum Category : int32_t { kNone = 0, kNews = 1, kFriends = 2, kProfile = 3 };
    // "KAPPA_CatBarView" (horizontal) or "KAPPA_LandscapeCatBar" (vertical).
    KAPPA_CatBarViewController(SocialContext& context, UI::Application& application,
                               std::string nibName = "KAPPA_CatBarView");
    const char* ClassName() const override { return "KAPPA_CatBarViewController"; }
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void selectCat(int32_t category);
    void setNewsBadgeCounter(int32_t count);
    // The telemetry name of the selected category.
    std::string getCurrCatString() const;
    // The vertical bar's mirror: YES moves the images, buttons and badge; NO only the badge back.
    void flipNavImage(bool flip);

    KAPPA_CATBarDelagate* mDelegate = nullptr;  // not owned
    std::shared_ptr<UI::Button> mNewsBtnView, mFriendsBtnView, mProfileBtnView, mLogoImgView;
    std::shared_ptr<UI::ImageView> mNewsImgView, mFriendsImgView, mProfileImgView, mNavImgView;
    std::shared_ptr<KAPPA_CounterView> mNewsBadgeCounter;
    int32_t mHighlightedCat = kNone;
    double arrowImgXPos = 0;
    double buttonsXPos = 0;

private:
    void SetButtonTitles();
};

// The base of the news and friends screens.
class KAPPA_TabsAndTableViewController : public KAPPAUIViewController,
                                         public UI::TableViewDataSource,
                                         public UI::TableViewDelegate {
public:
    static constexpr double kReloadThreshold = -65;
    enum EditBackState : int32_t { kDisabled = 0, kEdit = 1, kBack = 2 };
    using Insets = UI::EdgeInsets;

    KAPPA_TabsAndTableViewController(SocialContext& context, UI::Application& application,
                                     std::string nibName = "KAPPA_TabsAndTableViewController");
    const char* ClassName() const override { return "KAPPA_TabsAndTableViewController"; }
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // Hooks of the screens.
    virtual std::string getLeftTabName() { return {}; }
    virtual std::string getRightTabName() { return {}; }
    virtual void editBackTabPressed() {}
    // Screens that reload on a pull say so.
    virtual bool RespondsToReload() const { return false; }
    virtual void reloadTableViewDataSource() {}
    void orientationChanged() override;
    int NumberOfRows(UI::TableView&, int) override { return 0; }
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView&, UI::IndexPath) override { return nullptr; }

    virtual void leftTabPressed();
    virtual void rightTabPressed();
    // A finger down on a tab deselects it; dragged off, the tab goes back to how the finger found
    // it (the other tab, not current, is not drawn selected beside the current one).
    void leftTabTouchDown() { TouchDown(mLeftTabBtnView, mLeftTabWasSelected); }
    void rightTabTouchDown() { TouchDown(mRightTabBtnView, mRightTabWasSelected); }
    void leftTabDragExit() { Restore(mLeftTabBtnView, mLeftTabWasSelected); }
    void rightTabDragExit() { Restore(mRightTabBtnView, mRightTabWasSelected); }
    void leftTabDragEnter() { DeselectHighlighted(mLeftTabBtnView); }
    void rightTabDragEnter() { DeselectHighlighted(mRightTabBtnView); }
    void setEditBackTabState(int32_t state);
    void setRightTabNumber(int32_t count);
    void synchingDone();

    void ScrollViewWillBeginDragging(UI::ScrollView&) override { scrollViewWillBeginDragging(); }
    void ScrollViewDidScroll(UI::ScrollView& view) override { scrollViewDidScroll(view.ContentOffset().y); }
    void ScrollViewDidEndDragging(UI::ScrollView& view, bool) override { scrollViewDidEndDragging(view.ContentOffset().y); }
    // Pull to update, with the table's content offset y.
    void scrollViewWillBeginDragging();
    void scrollViewDidScroll(double y);
    void scrollViewDidEndDragging(double y);
    void showReloadAnimationAnimated(bool animated);
    void dataSourceDidFinishLoadingNewData();

    std::shared_ptr<UI::Button> mLeftTabBtnView, mRightTabBtnView, mEditBackTabBtnView;
    std::shared_ptr<UI::ImageView> mTabBarImgView;
    std::shared_ptr<KAPPA_CounterView> mRightCounter;
    std::shared_ptr<UI::TableView> mMainTableView;
    std::shared_ptr<UI::View> mContentView;
    int32_t mEditBackTabState = kDisabled;
    std::shared_ptr<KAPPA_UpdateTableHeaderView> mUpdateHeaderView;
    bool mCheckForRefresh = false;
    bool mReloadingTable = false;
    // The right tab's title insets and the table's content insets, as last applied.
    Insets mRightTabInsets;
    Insets mTableInsets;

private:
    static constexpr const char* kSelectedTabImage = "tab_selected_bg.png";
    static void Select(const std::shared_ptr<UI::Button>& tab) {
        if (tab) tab->SetSelected(true);
    }
    static void Deselect(const std::shared_ptr<UI::Button>& tab) {
        if (tab) tab->SetSelected(false);
    }
    static void TouchDown(const std::shared_ptr<UI::Button>& tab, bool& wasSelected) {
        if (!tab) return;
        wasSelected = tab->IsSelected();
        tab->SetSelected(false);
    }
    static void Restore(const std::shared_ptr<UI::Button>& tab, bool wasSelected) {
        if (tab) tab->SetSelected(wasSelected);
    }
    static void DeselectHighlighted(const std::shared_ptr<UI::Button>& tab) {
        if (tab && tab->IsHighlighted()) tab->SetSelected(false);
    }
    // Whether each tab was selected when the finger came down on it.
    bool mLeftTabWasSelected = false, mRightTabWasSelected = false;
    void SetTabTitles();
    void ApplyRightTabInsets(const Insets& insets);
    void ApplyTableInsets(const Insets& insets);
    // The right tab's title width over its label's width.
    double RightTitleShare();
};

}  // namespace QZ::Social
