#pragma once
// The catalogue's phone bars: the top bar (back button, logo, "More Games" title) and the
// category bar of five buttons drawn from bundle images, laid out with the catalogue's metrics.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"

namespace QZ::Store {

class DMGController;
class DMGCatBar;

class DMGNavBar final : public Platform::UI::View {
public:
    const char* ClassName() const override { return "DMGNavBar"; }
    void initNavBar(DMGController* controller);
    // Leaves the catalogue.
    void backAction();

    DMGController* parentController = nullptr;
};

class DMGCatButton {
public:
    DMGCatButton(std::string key, std::optional<std::string> title, bool pressed);
    // Draws the button into the bar at (x, y).
    void renderAtPoint(double x, double y, DMGCatBar& parent);
    void setButtonPressed(bool pressed) { m_bButPressed = pressed; }

    std::shared_ptr<Platform::UI::Image> m_RegImg;
    std::shared_ptr<Platform::UI::Image> m_SelImg;
    std::string m_RegImgName, m_SelImgName;
    std::string m_Title;
    bool m_bButPressed = false;
    std::shared_ptr<Platform::UI::ImageView> myImgView;
    std::shared_ptr<Platform::UI::Label> myTitleLabel;
    int32_t m_iBadges = 0;
};

class DMGCatBar final : public Platform::UI::View {
public:
    const char* ClassName() const override { return "DMGCatBar"; }
    void initCatBar(const Platform::UI::Rect& frame, DMGController* controller);
    void renderAtPoint();
    // A touch at a point of the bar chooses the category under it.
    void receiveTouchPoint(Platform::UI::Point point);
    void touchesEnded(Platform::UI::Point point) { receiveTouchPoint(point); }
    // The finger lifted from the bar (its images and titles take no touches).
    void TouchesEnded(const Platform::UI::Touch& touch) override { receiveTouchPoint(touch.LocationIn(this)); }
    void setCategory(const std::string& key);
    void unselectAll();
    void removeAllViews();
    double ButtonWidth() const;
    double ButtonHeight() const;

    std::unique_ptr<DMGCatButton> buttonNew, buttonHot, buttonYou, buttonAll, buttonSoon;
    std::shared_ptr<Platform::UI::ImageView> background;
    std::string m_CurrCat;
    DMGController* parentController = nullptr;

private:
    // In bar order: you, new, hot, all, soon.
    DMGCatButton* ButtonAt(size_t index) const;
};

}  // namespace QZ::Store
