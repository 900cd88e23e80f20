#pragma once
// The store screen's bars: the top bar (Exit, Back, Restore, More Games and Help, and a ticker of
// the store's messages) and the category bar ("MyStuff", "New", a page of store categories with
// their new-item badges, "More" and up to two thumbnail links).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"

namespace QZ::Store {

class StoreContext;
class MTXStoreScreens;

class MTXStoreNavBar final : public Platform::UI::View {
public:
    MTXStoreNavBar(StoreContext& store, const Platform::UI::Rect& frame);
    const char* ClassName() const override { return "MTXStoreNavBar"; }

    void showExit();
    void showBack();
    void showBackOnly();
    void hideBackOnly();
    void helpAction();
    void backAction();
    void exitAction();
    void moreGamesAction();
    void restoreItemsAction();
    // A tap at a point of the bar: the ticker's link.
    void touchesEnded(Platform::UI::Point point);
    // The finger lifted from the ticker's area (the buttons take their own touches); pressing and
    // moving do nothing, and go no further up the chain.
    void TouchesBegan(const Platform::UI::Touch&) override {}
    void TouchesMoved(const Platform::UI::Touch&) override {}
    void TouchesEnded(const Platform::UI::Touch& touch) override { touchesEnded(touch.LocationIn(this)); }
    void update();
    void updateTicker(int32_t index);

    std::shared_ptr<Platform::UI::Label> ticker;
    std::string tickerLink;
    double tickerMsgWidth = 0;
    std::shared_ptr<Platform::UI::Button> restoreBt, exitBt, mgBt, helpBt, backBt;
    std::shared_ptr<Platform::UI::ImageView> patchRImg, patchLImg;
    bool showingHelp = false;
    bool showingBrowser = false;
    bool showingInGameBrowser = false;
    bool showingProductPage = false;
    int32_t tickerId = 0;

private:
    std::shared_ptr<Platform::UI::Button> MakeButton(const std::string& imageKey, double x, double width,
                                                     void (MTXStoreNavBar::*action)());
    bool InMyStuff() const;
    MTXStoreScreens& Screens();
    StoreContext& mStore;
    std::shared_ptr<Platform::UI::ImageView> mBackground;
};

class MTXStoreCatButton {
public:
    MTXStoreCatButton(MTXStoreScreens& screens, std::string name, const std::string& display, bool pressed);
    void setButtonPressed(bool pressed) { m_bButPressed = pressed; }
    void renderAtPoint(double x, double y, Platform::UI::View& parent);

    std::shared_ptr<Platform::UI::Image> m_RegImg;
    std::shared_ptr<Platform::UI::Image> m_SelImg;
    std::string m_Title;
    bool m_bButPressed = false;
    std::shared_ptr<Platform::UI::ImageView> myImgView;
    std::shared_ptr<Platform::UI::Label> myTitleLabel;
    int32_t m_iBadges = 0;

private:
    MTXStoreScreens& mScreens;
};

class MTXStoreCatBar final : public Platform::UI::View {
public:
    MTXStoreCatBar(StoreContext& store, const Platform::UI::Rect& frame);
    const char* ClassName() const override { return "MTXStoreCatBar"; }

    void updateCategoriesList();
    void renderAtPoint();
    void receiveTouchPoint(Platform::UI::Point point);
    void touchesEnded(Platform::UI::Point point) { receiveTouchPoint(point); }
    // The finger lifted from the bar (its images and titles take no touches); pressing and moving
    // do nothing, and go no further up the chain.
    void TouchesBegan(const Platform::UI::Touch&) override {}
    void TouchesMoved(const Platform::UI::Touch&) override {}
    void TouchesEnded(const Platform::UI::Touch& touch) override { receiveTouchPoint(touch.LocationIn(this)); }
    void handleMoreButtonPress();
    void setCategory(const std::string& category);
    // The badge of a number from 1 to 10 at (x + 43, y + 5); other numbers draw nothing.
    void renderBadge(int32_t number, double x, double y);
    void unselectAll();
    void removeAllViews();

    std::unique_ptr<MTXStoreCatButton> buttonMyStuff, buttonNew, buttonMore;
    int32_t currentArrayPos = 0;
    std::vector<std::unique_ptr<MTXStoreCatButton>> categoriesList;
    int32_t newBadgesCount = 0;
    std::vector<std::shared_ptr<Platform::UI::Image>> badgeImgs;
    int32_t thumbsCount = 0;
    std::unique_ptr<MTXStoreCatButton> thumb1, thumb2;
    std::string thumb1URL, thumb2URL;
    std::shared_ptr<Platform::UI::ImageView> background;

private:
    MTXStoreScreens& Screens();
    StoreContext& mStore;
};

}  // namespace QZ::Store
