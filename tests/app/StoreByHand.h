#pragma once
// The module's own store worked by hand: the Item shop opened from the game's Store tab, its
// alerts as a person sees them, and what the social server and the store simulator kept.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {

// The first item's button: Install once bought, Installed once installed.
inline constexpr long kStoreInstallBlue = 0x2874A6, kStoreInstalledGrey = 0x566573;
// The selected (wide) third item: a point of its open panel and of its button, whose face swaps
// between its price and Buy Now; the third item's picture once its column is collapsed.
inline constexpr Point kSelectedPanel{250, 200}, kSelectedButton{252, 246}, kThirdItem{300, 120};
inline constexpr long kPanelPurple = 0x5B2C6F;

class StoreByHand : public GameScreensByHand {
protected:
    // The demo's answers, after a route of the suite's own when it has one.
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), FirstRoute()));
    }
    virtual std::string FirstRoute() const { return {}; }
    // The Item shop, opened from the Store tab, once its first item offers Buy Now.
    void OpenItemShop() {
        ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
        ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
        ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";
    }
    size_t Records() const { return RequestsWith("/drm/api/iphone/recordPurchase").size(); }
    // The records of the item's purchases sent so far.
    size_t RecordsOf(int sellId) const {
        const std::vector<Request> records = RequestsWith("/drm/api/iphone/recordPurchase");
        return size_t(std::count_if(records.begin(), records.end(), [&](const Request& record) {
            return record.mLine.find("sellId=" + std::to_string(sellId) + "&") != std::string::npos;
        }));
    }
    // The one button of the alert on screen as a person sees it: its middle and the word on its
    // face (each point of a strip across the face's middle: face colour or not). The messages share
    // one frame, so only the word tells a result's Dismiss from the progress message's Cancel.
    struct AlertFace {
        Point mMiddle;
        std::vector<bool> mWord;
    };
    std::optional<AlertFace> ShownAlert() const {
        const auto screen = mServer->Screen();
        const std::optional<Point> middle = AlertButton(screen);
        if (!middle) return std::nullopt;
        AlertFace face{*middle, {}};
        for (int y = face.mMiddle.y - 9; y < face.mMiddle.y + 9; ++y)
            for (int x = face.mMiddle.x - 70; x < face.mMiddle.x + 70; ++x)
                face.mWord.push_back(Near(QZTest::XwdPixel(screen, uint32_t(std::clamp(x, 0, 479)), uint32_t(std::clamp(y, 0, 319))),
                                          kAlertButtonFace));
        return face;
    }
    // The alert the same in two looks in a row: a look may catch a frame half drawn, whose button
    // stands elsewhere.
    std::optional<AlertFace> SteadyAlert() const {
        const std::optional<AlertFace> first = ShownAlert();
        if (!first) return std::nullopt;
        const std::optional<AlertFace> second = ShownAlert();
        if (!second || OtherThan(*second, *first)) return std::nullopt;
        return second;
    }
    // A message other than `shown`, steady: its button stands elsewhere or bears another word.
    std::optional<AlertFace> ShownOtherThan(const AlertFace& shown) const {
        const std::optional<AlertFace> face = SteadyAlert();
        return face && OtherThan(*face, shown) ? face : std::nullopt;
    }
    static bool OtherThan(const AlertFace& face, const AlertFace& shown) {
        if (std::abs(face.mMiddle.x - shown.mMiddle.x) > 4 || std::abs(face.mMiddle.y - shown.mMiddle.y) > 4) return true;
        size_t differing = 0;
        for (size_t i = 0; i < face.mWord.size() && i < shown.mWord.size(); ++i) differing += face.mWord[i] != shown.mWord[i];
        return differing > 40;
    }
    // Buy Now on the first item, once "Purchasing item..." shows with its Cancel and the store
    // simulator has taken the payment: its button.
    AlertFace BuyFirstItemUntilPaid() {
        std::optional<AlertFace> cancel;
        EXPECT_TRUE(Click(kFirstBuyNow)) << Output();
        EXPECT_TRUE(WaitFor([&] { return !NoneUnfinished() && (cancel = SteadyAlert()).has_value(); })) << StoreState();
        return cancel.value_or(AlertFace{});
    }
    // The first item bought: its button offers Install, or Installed once its content is in.
    bool FirstItemBought() const {
        const long button = Pixel(kFirstBuyNow);
        return button == kStoreInstallBlue || button == kStoreInstalledGrey;
    }
    // The message that tells the end of a purchase whose record got no answer (not the progress
    // message `progress`), closed by its button.
    void CloseTheEndTold(const AlertFace& progress) {
        std::optional<AlertFace> told;
        ASSERT_TRUE(WaitFor([&] { return (told = ShownOtherThan(progress)).has_value(); })) << "the purchase's end was not told";
        ASSERT_TRUE(Click(told->mMiddle)) << Output();
        ASSERT_TRUE(WaitFor([&] { return !AlertButton(); })) << "the message stayed";
    }
    // After that end is told and closed, `records` records sent by then: the kept payment is
    // recorded once more, at the server's next answer or by Buy Now (clicked while the item offers
    // it and no message shows), whichever comes first, and the item is bought without paying again.
    void EndToldThenThatPaymentIsRecordedOnce(const AlertFace& progress, size_t records) {
        CloseTheEndTold(progress);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Until([&] { return Pixel(kFirstBuyNow) != kBuyNowOrange || AlertButton() || Click(kFirstBuyNow); },
                          [&] { return FirstItemBought() && NoneUnfinished(); }))
            << StoreState() << Output();
        EXPECT_EQ(Records(), records + 1);
        EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
    }
    // A double click on the first item's Buy Now, once: its second click must not buy again.
    bool DoubleClickBuyNow() {
        return Xdotool({"mousemove", std::to_string(kFirstBuyNow.x), std::to_string(kFirstBuyNow.y), "click", "--repeat", "2",
                        "--delay", "80", "1"});
    }
};

}  // namespace QZByHand
