#pragma once
// The store's item screen: a table of the store state's items (the selected row opens into a
// panel with the description and its button), the message alerts of loading, progress and
// errors, and a web view for the help page and links. It starts purchases, installs and restores
// through the social core and keeps the item states up to date.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

namespace QZ::Store {

class StoreContext;
class MTXStoreScreens;
class MTXStoreInfo;
class MTXStoreController;
class MTXStoreNavBar;
class MTXStoreCatBar;

class MTXStoreViewController final : public Platform::UI::ViewController,
                                     public Platform::UI::TableViewDataSource,
                                     public Platform::UI::TableViewDelegate,
                                     public Platform::UI::WebViewDelegate,
                                     public Platform::UI::AlertViewDelegate {
public:
    MTXStoreViewController(StoreContext& store, Platform::UI::Application& application);
    ~MTXStoreViewController() override;
    const char* ClassName() const override { return "MTXStoreViewController"; }

    void initDlg();
    void loadMtxProductsList();
    void selectRow(Platform::UI::IndexPath path, bool log);
    int32_t findItemIndex(int32_t sellId) const;
    void clearRestoreList();
    // Cell buttons; the tag is the item's index.
    void buyAction(int32_t tag);
    void downloadAction(int32_t tag);
    void hightlightAction(int32_t tag);
    // Results of the store operations.
    void itemPurchased(int32_t sellId, bool granted);
    void itemDownloaded(int32_t sellId, bool success);
    void itemsRestored(const Platform::Foundation::Array& restored);
    // Whether the message on screen waits on the request: only such a message may its events
    // change (a progress message of the request in progress).
    bool awaits(int32_t requestId);
    // The end of a purchase this screen asked for: its item's Buy Now works again. Gives the sell
    // id it was asked for (`fallback` when the request is not one of this screen's).
    int32_t purchaseEnded(int32_t requestId, int32_t fallback);
    // A purchase granted while no message waits on it (abandoned by its Cancel): the item is
    // bought all the same, with no message.
    void itemGrantedAside(int32_t sellId);
    void showMessage(const std::optional<std::string>& text, bool dismiss);
    void displayWebViewFromData(const std::string& html);
    void displayWebView(const std::string& url);
    void hideWebView();
    void hideProductPage() {}
    void update();

    // Platform::UI::ViewController
    bool ShouldAutorotateToInterfaceOrientation(int orientation) override;
    // Platform::UI::TableViewDataSource
    int NumberOfRows(Platform::UI::TableView&, int section) override;
    std::shared_ptr<Platform::UI::TableViewCell> CellForRow(Platform::UI::TableView&, Platform::UI::IndexPath path) override;
    // Platform::UI::TableViewDelegate
    double HeightForRow(Platform::UI::TableView&, Platform::UI::IndexPath path) override;
    bool ShouldSelectRow(Platform::UI::TableView&, Platform::UI::IndexPath path) override;
    // Platform::UI::WebViewDelegate
    bool ShouldStartLoad(Platform::UI::WebView&, const std::string& url, Platform::UI::NavigationType type) override;
    // Platform::UI::AlertViewDelegate
    void ClickedButtonAtIndex(Platform::UI::AlertView&, int index) override;
    void WillPresentAlertView(Platform::UI::AlertView&) override {}
    void DidPresentAlertView();

    std::shared_ptr<Platform::UI::TableView> itemsView;
    std::optional<Platform::UI::IndexPath> selection;
    Platform::RunLoop::TimerId buyBtTimer = 0;
    std::shared_ptr<Platform::UI::AlertView> msgView;
    std::vector<std::shared_ptr<Platform::UI::Image>> imgProducts;
    bool myStuffBanner = false;
    uint32_t restoreCount = 0;
    // Of the current restore: the items installed, and the titles of those whose install failed.
    uint32_t mRestoreInstalled = 0;
    std::vector<std::string> mRestoreFailed;
    std::optional<std::vector<int32_t>> restoreList;
    std::shared_ptr<MTXStoreNavBar> navBar;
    std::shared_ptr<MTXStoreCatBar> catBar;
    std::shared_ptr<Platform::UI::Image> bannerImg;
    std::string bannerLink;
    std::shared_ptr<Platform::UI::TextView> descTextView;
    double descMsgHeight = 0;
    int32_t frameCounter = 0;
    std::shared_ptr<Platform::UI::WebView> webView;
    bool restoreDownloading = false;
    bool mInsuffSpace = false;
    bool requestCancelled = false;
    int32_t dItemSellId = 0;
    std::shared_ptr<Platform::UI::ImageView> fillBar, loadingBar;
    std::string hardwareVersion;
    int32_t cellOffset = 0;
    bool itemDownloaded_ = false;

protected:
    void LoadView() override;

private:
    struct ButtonFace {
        std::string mImage;
        std::string mTitle;  // the price on the price face, else empty
        std::string mWord;   // the text the face's image stands for, shown as its title
    };
    ButtonFace WordFace(const std::string& imageKey);
    static std::string ShownTitle(const ButtonFace& face) { return face.mTitle.empty() ? face.mWord : face.mTitle; }
    MTXStoreScreens& Screens();
    MTXStoreController* Controller();
    MTXStoreInfo* Info();
    bool StoreSupported();
    std::string CurrentCategory();
    bool InMyStuff();
    size_t ItemCount();
    // The item of a row: in "MyStuff" with a banner, row 0 is the banner.
    int32_t ItemIndexOfRow(int row);
    // Owned: paid for (granted and not consumable, bought or installed) or free.
    bool Owned(int32_t index);
    bool PaidFor(int32_t index);
    std::shared_ptr<Platform::UI::View> initCellView(int row, bool selected);
    void initCellButton(Platform::UI::View& content, int32_t index, bool selected, double y);
    ButtonFace RestingFace(int32_t index, bool selected);
    void swapBuyBtLabel();
    // The action of a row button showing `faceImage`.
    using Action = void (MTXStoreViewController::*)(int32_t);
    Action ActionOfFace(const std::string& faceImage);
    void ReloadRows();
    // Asks for the item's content; an item without content is ready at once, and with
    // `endsWithoutContent` its install ends on the next turn as a content install does.
    void StartInstall(int32_t sellId, bool endsWithoutContent);
    void ShowRestoreProgress();
    // A new web view below the top bar, which turns to its back-only form.
    std::shared_ptr<Platform::UI::WebView> ShowWebView();
    bool NotEnoughSpace(int32_t index);
    void LogItem(int32_t event, int32_t index, int32_t keyType2, const std::string& value2);

    StoreContext& mStore;
    std::shared_ptr<Platform::UI::Button> mSelectedButton;
    int32_t mSelectedIndex = -1;
    bool mbPriceFace = false;
    int32_t mFaceTicks = 0;
    // The face the selected button shows now (its image name): it decides the click's action.
    std::string mSelectedFace;
    // Purchases asked for and not yet ended, request id to sell id: their Buy Now is inert.
    std::map<int32_t, int32_t> mPurchasesInFlight;
};

}  // namespace QZ::Store
