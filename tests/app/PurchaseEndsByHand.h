#pragma once
// The game's Store worked by hand to the ends of a purchase: its rows, the Error screen the game's
// messages come on (its Retry, and the OK beside it), the receipts the game server was sent and
// the store simulator's payments.

#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {

class PurchaseEndsByHand : public GameScreensByHand {
protected:
    // The demo movie's Error screen: a point of its background, its button (Retry, or a message's
    // OK) and the OK beside Retry.
    static constexpr Point kErrorCorner{5, 5}, kErrorButton{240, 221}, kErrorOk{380, 221};
    static constexpr long kErrorScreenRed = 0x7A1E1E;
    // The Store's second row.
    static constexpr Point kSecondRow{kStoreRow.x, kStoreRow.y + 50};
    static constexpr const char* kPremium = "/tq/games/zorbmarquee/premium";

    bool ErrorShown() const { return Near(Pixel(kErrorCorner), kErrorScreenRed); }
    bool OkBesideRetry() const { return !Near(Pixel(kErrorOk), kErrorScreenRed); }
    // The Store's rows as the movie traced them ("Item <title> <currency> <price>"), their titles
    // in order.
    std::vector<std::string> RowTitles() const {
        std::vector<std::string> titles;
        const std::string output = Output();
        const std::string item = "zorbmq: trace Item ";
        for (size_t at = output.find(item); at != std::string::npos && titles.size() < 4; at = output.find(item, at + 1)) {
            const std::string line = output.substr(at + item.size(), output.find('\n', at) - at - item.size());
            const size_t price = line.rfind(' ');
            titles.push_back(line.substr(0, price == std::string::npos || price == 0 ? price : line.rfind(' ', price - 1)));
        }
        return titles;
    }
    // The Store tab, until its rows are listed.
    void OpenStore() {
        const size_t listed = Printed("zorbmq: trace Item ");
        ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
        // The movie traces its rows one by one; the first may be read before the second is out.
        ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Item ") >= listed + 2; })) << Output();
        ASSERT_GE(RowTitles().size(), 2u) << Output();
    }
    // A row clicked until the movie buys its product.
    bool Buy(Point row, const std::string& title) {
        const std::string bought = "zorbmq: trace Buy " + title + "\n";
        const size_t before = Printed(bought);
        return ClickUntil(row, [&] { return Printed(bought) > before; });
    }
    // The Error screen closed by the OK a person sees (a message's only button, or the OK beside
    // Retry), until the Store shows again.
    bool CloseErrorBackToStore() {
        const size_t stores = Printed("zorbmq: trace Store\n");
        const Point ok = OkBesideRetry() ? kErrorOk : kErrorButton;
        return ClickUntil(ok, [&] { return Printed("zorbmq: trace Store\n") > stores; }) && WaitFor([&] { return !ErrorShown(); });
    }
    // The alert over the game, once one shows, closed by its button.
    bool CloseAlert() {
        std::optional<Point> button;
        return WaitFor([&] { return (button = AlertButton()).has_value(); }) &&
               ClickUntil(*button, [&] { return !AlertButton(); });
    }
    // The game server's receipts, the transaction each names.
    std::vector<std::string> CreditedTransactions() const {
        std::vector<std::string> ids;
        const std::string key = "\"transactionID\":\"";
        for (const Request& receipt : GameServerRequests(std::string("POST ") + kPremium)) {
            const size_t at = receipt.mBody.find(key);
            ids.push_back(at == std::string::npos ? std::string()
                                                  : receipt.mBody.substr(at + key.size(),
                                                                         receipt.mBody.find('"', at + key.size()) - at - key.size()));
        }
        return ids;
    }
    // The demo's game routes with the premium route's answer replaced by `answer` (a route object).
    static std::string WithPremiumAnswer(const std::string& answer) {
        std::string routes = DemoGameRoutes();
        const std::string key = std::string("\"") + kPremium + "\": ";
        const size_t at = routes.find(key);
        if (at == std::string::npos) return {};
        const size_t end = routes.find("\n }", at);
        if (end == std::string::npos) return {};
        routes.replace(at + key.size(), end + 3 - at - key.size(), answer);
        return routes;
    }
    // The game server answers as the demo does from its next request on.
    void HealGameServer() { ASSERT_TRUE(QZTest::WriteFileText(mDir / "game_routes.json", DemoGameRoutes())); }
};

}  // namespace QZByHand
