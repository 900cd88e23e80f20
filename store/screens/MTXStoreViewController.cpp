/*
 * Runs the store's item table, the selected row's button, the message box and an in-app web view.
 * loadMtxProductsList decodes the pictures and reloads the table, which builds its rows anew from
 * the store info; selecting a row reloads too, so that it opens. Buttons start purchases and
 * installs, whose request id is kept in the controller; their ends come back through itemPurchased
 * and itemDownloaded, which close the message or start the next restored item. The controller's
 * loadingState links these steps: it decides what showMessage presents and when update moves the
 * progress bar.
 */
#include "store/screens/MTXStoreViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "store/context/StoreContext.h"
#include "store/pack/PackFile.h"
#include "store/screens/MTXStoreBars.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
namespace UI = Platform::UI;
using Social::MTXProduct;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Seconds between two calls of swapBuyBtLabel for the selected row's button.
constexpr double kFaceSeconds = 1.5;
// Calls of update between two scrolling steps of the description.
constexpr int32_t kDescriptionTicks = 82;
// The progress bar in its message, below the message's line and above its button; the fill sits
// inside the frame's border.
constexpr double kBarX = 40, kBarY = 76, kFillInset = 2;

// A text of the bundle with counts put in: each "%d" (or "%i", "%u") takes the next number and
// "%%" is "%"; anything else stays as it is, so the text is never a format of its own.
std::string FormatCounts(const std::optional<std::string>& format, std::initializer_list<long> counts) {
    if (!format) return "";
    std::string out;
    // Counts are taken from left to right: "%d of %d" with {2, 5} gives "2 of 5". Once they run
    // out, a further "%d" is copied as it stands, and so is a "%" that ends the text.
    auto next = counts.begin();
    for (size_t i = 0; i < format->size(); ++i) {
        const char c = (*format)[i];
        const char following = i + 1 < format->size() ? (*format)[i + 1] : '\0';
        if (c == '%' && following == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && (following == 'd' || following == 'i' || following == 'u') && next != counts.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Characters, not bytes, of a UTF-8 text.
size_t CharacterCount(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx and are not counted. The euro sign is the three
    // bytes E2 82 AC, of which only E2 counts, so it is one character.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The symbol stands directly before the amount, which has two decimals: "$" and 0.99 give "$0.99".
// Without a symbol the bare number is shown.
std::string PriceTitle(const MTXProduct& item) {
    char price[64];
    std::snprintf(price, sizeof price, "%.2f", item.m_dItemPrice);
    return item.m_CurrencySymbol.value_or("") + price;
}

}  // namespace

MTXStoreViewController::MTXStoreViewController(StoreContext& store, UI::Application& application)
    : UI::ViewController(application), mStore(store) {}

// The timers capture this, and the table and the web view are shared objects that may outlive the
// screen while still pointing to it, so these links are cut here.
MTXStoreViewController::~MTXStoreViewController() {
    mStore.Foundation().Loop().CancelTimers(this);
    if (itemsView) {
        itemsView->SetDataSource(nullptr);
        itemsView->SetDelegate(nullptr);
    }
    if (webView) webView->SetDelegate(nullptr);
    if (msgView) msgView->RemoveFromSuperview();
}

MTXStoreScreens& MTXStoreViewController::Screens() { return mStore.StoreScreens(); }
MTXStoreController* MTXStoreViewController::Controller() { return Screens().Controller(); }
MTXStoreInfo* MTXStoreViewController::Info() { return Screens().StoreInfo(); }
bool MTXStoreViewController::StoreSupported() { return mStore.Core().IsMTXStoreSupported(); }

// An empty text stands for both a missing store info and no chosen category.
std::string MTXStoreViewController::CurrentCategory() {
    MTXStoreInfo* info = Info();
    return info && info->m_CurrCat ? *info->m_CurrCat : std::string();
}

// This category has rows of its own kind: a banner row above the items, or a single notice when
// there are none. The row and index calculations below depend on it.
bool MTXStoreViewController::InMyStuff() { return CurrentCategory() == "MyStuff"; }

size_t MTXStoreViewController::ItemCount() {
    MTXStoreInfo* info = Info();
    return info && info->mtxItemsList ? info->mtxItemsList->size() : 0;
}

// The banner takes row 0 of My Stuff, so row 3 shows the item at index 2. Row 0 itself gives -1,
// which callers must reject, as LogItem and initCellView do.
int32_t MTXStoreViewController::ItemIndexOfRow(int row) {
    return InMyStuff() && bannerImg ? row - 1 : row;
}

void MTXStoreViewController::LoadView() {
    auto view = std::make_shared<UI::View>(UI::Rect::Make(0, 0, Screens().Layout().mScreenWidth,
                                                          Screens().Layout().mScreenHeight));
    view->SetUserInteractionEnabled(true);
    SetView(view);
}

bool MTXStoreViewController::ShouldAutorotateToInterfaceOrientation(int orientation) {
    // Values 1 and 2 are the portrait orientations and 3 and 4 the landscape ones, so the screen
    // turns over but does not change between the two kinds.
    return Screens().IsLandscape() ? orientation == 3 || orientation == 4 : orientation == 1 || orientation == 2;
}

// Sets up the fields and adds the subviews from back to front. The sizes come from the layout at
// the time of the call.
void MTXStoreViewController::initDlg() {
    mInsuffSpace = false;
    restoreList.reset();
    myStuffBanner = false;
    cellOffset = 0;
    hardwareVersion = mStore.Core().VELD_GetDeviceModel();
    const MTXStoreLayout& layout = Screens().Layout();
    const double width = layout.mScreenWidth, height = layout.mScreenHeight;
    UI::Application& app = App();
    const std::shared_ptr<UI::View> view = GetView();
    navBar = std::make_shared<MTXStoreNavBar>(mStore, UI::Rect::Make(0, 0, width, 44));
    view->AddSubview(navBar);
    const std::string backgroundName = Screens().OrientedImage("itemsbackground.png");
    auto background = std::make_shared<UI::ImageView>(UI::Rect::Make(0, 44, width, height - 44));
    background->SetImage(app.ImageNamed(backgroundName));
    background->SetImageName(backgroundName);
    view->AddSubview(background);
    // The two bars of the progress display are made here but not added to the screen; showMessage
    // places them in the message that needs them.
    loadingBar = std::make_shared<UI::ImageView>();
    loadingBar->SetImage(app.ImageNamed("loadingbar.png"));
    loadingBar->SetImageName("loadingbar.png");
    fillBar = std::make_shared<UI::ImageView>();
    fillBar->SetImage(app.ImageNamed("fillbar.png"));
    fillBar->SetImageName("fillbar.png");
    // The table gets the height that the 44 points of the navigation bar and the category bar
    // leave over: a screen of 320 with slots of 60 leaves 216.
    const UI::Rect area = UI::Rect::Make(0, 44, width, height - 44 - layout.mSlotHeight);
    itemsView = std::make_shared<UI::TableView>(area);
    itemsView->SetDataSource(this);
    itemsView->SetDelegate(this);
    itemsView->SetBackgroundColor(UI::Color::Clear());
    if (Screens().IsLandscape()) {
        // Rows run from left to right as columns: the table mirrored, then turned by 90 degrees.
        itemsView->SetBounds(UI::Rect::Make(0, 0, area.size.height, area.size.width));
        itemsView->SetCenter({area.MidX(), area.MidY()});
        itemsView->SetTransform(UI::AffineTransform::Scale(1, -1).Concat(UI::AffineTransform::Rotation(kPi / 2)));
    }
    view->AddSubview(itemsView);
    catBar = std::make_shared<MTXStoreCatBar>(mStore, UI::Rect::Make(0, height - layout.mSlotHeight, width,
                                                                        layout.mSlotHeight));
    view->AddSubview(catBar);
}

int32_t MTXStoreViewController::findItemIndex(int32_t sellId) const {
    // The cast is there because Info is not a const method; nothing is changed through it.
    MTXStoreInfo* info = const_cast<MTXStoreViewController*>(this)->Info();
    return info ? info->findItemIndex(sellId) : -1;
}

void MTXStoreViewController::ReloadRows() {
    if (itemsView) itemsView->ReloadData();
}

// Brings the screen in line with the store info after its lists changed: pictures, banner,
// selection, rows, bars and the check for space. Without a store info it leaves the screen as it
// is.
void MTXStoreViewController::loadMtxProductsList() {
    MTXStoreInfo* info = Info();
    if (!info) return;
    imgProducts.clear();
    if (info->mtxItemsList) {
        for (const auto& item : *info->mtxItemsList) {
            std::optional<Fdn::Bytes> data;
            if (item->m_BinPack) data = GetPackFileData(*item->m_BinPack, "item_screenshot.png");
            std::shared_ptr<UI::Image> image = data ? UI::Image::FromData(*data) : nullptr;
            if (!image)
                mStore.DebugLog("***No Image Data for store item ID, " + item->m_ProdIdentifier.value_or("(null)") + ", " +
                                item->m_Title.value_or("(null)") + ".");
            // A null picture is added too, because imgProducts must stay parallel to the item
            // list: rows look their picture up by item index.
            imgProducts.push_back(image);
        }
        if (!info->mtxItemsList->empty()) myStuffBanner = false;
    }
    if (info->mtxBanner) {
        // The image also decides whether My Stuff has a banner row, so a banner without usable
        // picture data gets none.
        bannerImg = info->mtxBanner->m_ImgData ? UI::Image::FromData(*info->mtxBanner->m_ImgData) : nullptr;
        bannerLink = info->mtxBanner->m_URL.value_or("");
    }
    // The selection must be cleared before selectRow is called below, which closes a row that is
    // already selected instead of opening it.
    selection.reset();
    ReloadRows();
    const size_t count = ItemCount();
    if (count > 0 && !InMyStuff()) {
        // The wanted row counts from 1 and is taken up to 5: with 8 items, 2 opens row index 1.
        // Zero, or a number beyond that range or the list, opens the third row, or the last one of
        // a shorter list: with 2 items, 4 opens row index 1. A negative number opens none. The
        // choice is not logged as the user's.
        const int32_t wanted = Controller() ? Controller()->m_InitialHighlightRow : 0;
        const int32_t n = int32_t(count);
        if (wanted >= 1 && wanted <= 5 && wanted <= n) selectRow({0, wanted - 1}, false);
        else if (wanted >= 0) selectRow({0, n > 3 ? 2 : n - 1}, false);
    }
    if (navBar) navBar->updateTicker(-1);
    if (catBar) catBar->updateCategoriesList();
    // NotEnoughSpace reads this result until the next load refreshes it.
    mInsuffSpace = !mStore.Core().HasSpaceForStoreCatalogue();
}

// An index outside the list logs nothing, so callers can pass the result of ItemIndexOfRow or
// findItemIndex unchecked.
void MTXStoreViewController::LogItem(int32_t event, int32_t index, int32_t keyType2, const std::string& value2) {
    MTXStoreInfo* info = Info();
    if (!info || !info->mtxItemsList || index < 0 || size_t(index) >= info->mtxItemsList->size()) return;
    mStore.Core().LogTrackingEvent(event, 2, std::to_string((*info->mtxItemsList)[size_t(index)]->m_iSellId), keyType2,
                                   value2, mStore.Foundation().Now());
}

// Opens a closed row and closes the open one. The banner row is never selected: a tap logs the
// banner and opens its link, and the row selected before stays open.
void MTXStoreViewController::selectRow(UI::IndexPath path, bool log) {
    if (InMyStuff() && ItemCount() > 0 && bannerImg && path.row == 0) {
        MTXStoreInfo* info = Info();
        const int32_t bannerId = info && info->mtxBanner ? info->mtxBanner->m_iBannerId : 0;
        mStore.Core().LogTrackingEvent(30013, 17, std::to_string(bannerId), 0, std::nullopt, mStore.Foundation().Now());
        if (!bannerLink.empty() && info) info->launchURL(bannerLink);
        return;
    }
    if (!selection || *selection != path) {
        selection = path;
        // The reload has to come before the row's rectangle is asked for below. The height depends
        // on the selection, and without the reload the row could be measured as still closed.
        ReloadRows();
        if (log) LogItem(40002, ItemIndexOfRow(path.row), 3, CurrentCategory());
        if (itemsView) {
            // Into view: only a row that is not whole on screen moves.
            const UI::Rect rect = itemsView->RectForRow(path);
            const double top = itemsView->ContentOffset().y, height = itemsView->Bounds().size.height;
            if (rect.MinY() < top || rect.MaxY() > top + height) itemsView->ScrollToRow(path);
        }
    } else {
        selection.reset();
        ReloadRows();
    }
}

int MTXStoreViewController::NumberOfRows(UI::TableView&, int) {
    const int count = int(ItemCount());
    // Four items with a banner make five rows. An empty My Stuff still has one row, which holds
    // the notice, whether there is a banner or not.
    if (InMyStuff()) return count > 0 ? count + (bannerImg ? 1 : 0) : 1;
    return count;
}

// The banner row and the notice keep the normal height even if the selection points to them. For
// item rows initCellView makes the same choice of height, so a change here must be made there too.
double MTXStoreViewController::HeightForRow(UI::TableView&, UI::IndexPath path) {
    const MTXStoreLayout& layout = Screens().Layout();
    const bool landscape = Screens().IsLandscape();
    const double normal = landscape ? layout.mRowHeight : layout.mPortraitRowHeight;
    const double selected = landscape ? layout.mSelectedRowHeight : layout.mPortraitSelectedRowHeight;
    const bool bannerRow = InMyStuff() && bannerImg && ItemCount() > 0 && path.row == 0;
    const bool emptyRow = InMyStuff() && ItemCount() == 0;
    return selection && *selection == path && !bannerRow && !emptyRow ? selected : normal;
}

bool MTXStoreViewController::ShouldSelectRow(UI::TableView&, UI::IndexPath path) {
    selectRow(path, true);
    return false;  // the screen keeps its own selection
}

std::shared_ptr<UI::TableViewCell> MTXStoreViewController::CellForRow(UI::TableView& table, UI::IndexPath path) {
    // Cells are not reused: each request builds a new one, so a reload also replaces the selected
    // row's button and description view.
    auto cell = std::make_shared<UI::TableViewCell>();
    cell->SetBackgroundColor(UI::Color::Clear());
    const double rowHeight = HeightForRow(table, path);
    const double tableWidth = table.Bounds().size.width;
    cell->SetFrame(UI::Rect::Make(0, 0, tableWidth, rowHeight));
    const bool selected = selection && *selection == path;
    std::shared_ptr<UI::View> content = initCellView(path.row, selected);
    if (Screens().IsLandscape()) {
        // The content is turned back, so it stands upright on the screen.
        content->SetBounds(UI::Rect::Make(0, 0, rowHeight, tableWidth));
        // This exchanges x and y just as the table's own transform does, and the two exchanges
        // cancel out. The bounds above are therefore the upright ones, with the row's height as
        // the width.
        content->SetTransform(UI::AffineTransform::Scale(-1, 1).Concat(UI::AffineTransform::Rotation(-kPi / 2)));
    } else {
        content->SetBounds(UI::Rect::Make(0, 0, tableWidth, rowHeight));
    }
    content->SetCenter({tableWidth / 2, rowHeight / 2});
    cell->AddSubview(content);
    return cell;
}

// Builds the content of one row: the banner, the notice of an empty My Stuff, or an item. An index
// outside the list gives an empty view. For the selected item it also sets the description fields
// that update uses to scroll.
std::shared_ptr<UI::View> MTXStoreViewController::initCellView(int row, bool selected) {
    const MTXStoreLayout& layout = Screens().Layout();
    const bool landscape = Screens().IsLandscape();
    const double rowHeight = selected ? (landscape ? layout.mSelectedRowHeight : layout.mPortraitSelectedRowHeight)
                                      : (landscape ? layout.mRowHeight : layout.mPortraitRowHeight);
    const double tableWidth = itemsView ? itemsView->Bounds().size.width : layout.mScreenWidth;
    // In the content's own upright coordinates.
    const double width = landscape ? rowHeight : tableWidth;
    const double height = landscape ? tableWidth : rowHeight;
    auto content = std::make_shared<UI::View>(UI::Rect::Make(0, 0, width, height));
    content->SetOutletName("cell" + std::to_string(row));
    UI::Application& app = App();
    // Scales an image down to fit, never up, and centres it: 600 by 100 in a space of 300 by 200
    // becomes 300 by 50 at (0, 75). The returned frame tells the notice's label where to go;
    // without an image it is a band 50 points high in the middle.
    const auto centred = [&content, width, height](const std::shared_ptr<UI::Image>& image, const std::string& name) {
        if (!image) return UI::Rect::Make(0, height / 2 - 25, width, 50);
        const double scale = std::min({1.0, width / image->Width(), height / image->Height()});
        const double w = image->Width() * scale, h = image->Height() * scale;
        auto view = std::make_shared<UI::ImageView>(UI::Rect::Make((width - w) / 2, (height - h) / 2, w, h));
        view->SetImage(image);
        view->SetImageName(name);
        content->AddSubview(view);
        return view->Frame();
    };
    if (InMyStuff() && ItemCount() > 0 && bannerImg && row == 0) {
        centred(bannerImg, "banner");
        return content;
    }
    if (InMyStuff() && ItemCount() == 0) {
        const std::string name = Info() ? Info()->getImageName("NoItemsImg").value_or("") : "";
        const UI::Rect box = centred(app.ImageNamed(name), name);
        // The row says that the list is empty: the image's word, in the user's language, on it.
        if (MTXStoreController* controller = Controller()) {
            auto label = std::make_shared<UI::Label>(UI::Rect::Make(box.origin.x + 4, box.origin.y, box.size.width - 8, box.size.height));
            label->SetText(controller->wordOfImage("NoItemsImg"));
            label->SetFont(UI::Font::BoldSystemFont(11));
            label->SetTextColor(UI::Color::White());
            label->SetBackgroundColor(UI::Color::Clear());
            label->SetAlignment(UI::TextAlignment::kCenter);
            label->SetNumberOfLines(3);
            label->SetOutletName("noItems");
            content->AddSubview(label);
        }
        return content;
    }
    const int32_t index = ItemIndexOfRow(row);
    if (index < 0 || size_t(index) >= ItemCount()) return content;
    const MTXProduct& item = *(*Info()->mtxItemsList)[size_t(index)];
    // In landscape the title and the screenshot keep the width of the closed row and the
    // description takes the rest. A row that opens from 110 to 300 leaves 300 - 110 - 8 = 182
    // points for the text.
    const double column = landscape ? layout.mRowHeight : width;  // the unselected part
    if (selected) {
        const std::string panel = Screens().OrientedImage("open_panel.png");
        auto panelView = std::make_shared<UI::ImageView>(UI::Rect::Make(0, 0, width, height));
        panelView->SetImage(app.ImageNamed(panel));
        panelView->SetImageName(panel);
        content->AddSubview(panelView);
    }
    auto title = std::make_shared<UI::Label>(UI::Rect::Make(4, 4, column - 8, 18));
    title->SetText(item.m_Title.value_or(""));
    title->SetFont(UI::Font::WithName("Helvetica-Bold", 12));
    title->SetTextColor(UI::Color::White());
    title->SetBackgroundColor(UI::Color::Clear());
    title->SetAlignment(UI::TextAlignment::kCenter);
    content->AddSubview(title);
    auto shot = std::make_shared<UI::ImageView>(UI::Rect::Make(8, 26, column - 16, column - 16));
    // The pictures come from the last loadMtxProductsList, so the index is checked against their
    // own number and not just against the item list.
    shot->SetImage(size_t(index) < imgProducts.size() ? imgProducts[size_t(index)] : nullptr);
    shot->SetImageName("item_screenshot.png");
    content->AddSubview(shot);
    // An item its owner has is not new to him: the ribbon sells.
    if (item.m_bItemNew && !PaidFor(index)) {
        // Over the screenshot's corner, at its own size: the title above stays whole.
        const std::string ribbon = Info()->getImageName("NewRibbonImg").value_or("");
        const std::shared_ptr<UI::Image> ribbonImage = app.ImageNamed(ribbon);
        // The ribbon is held to 40 points and to the screenshot's side, so that it cannot reach
        // beyond the picture. Without an image this side is used as it is.
        const double side = std::min(40.0, column - 16);
        auto ribbonView = std::make_shared<UI::ImageView>(
            UI::Rect::Make(8, 26, ribbonImage ? std::min(double(ribbonImage->Width()), side) : side,
                           ribbonImage ? std::min(double(ribbonImage->Height()), side) : side));
        ribbonView->SetImage(ribbonImage);
        ribbonView->SetImageName(ribbon);
        content->AddSubview(ribbonView);
    }
    // The dividers between rows: the light line one point after the dark one.
    const std::string dark = Screens().OrientedImage("divider_dark.png");
    const std::string light = Screens().OrientedImage("divider_light.png");
    for (const auto& [name, x] : {std::pair{dark, width - 2}, std::pair{light, width - 1}}) {
        auto line = std::make_shared<UI::ImageView>(UI::Rect::Make(x, 0, 1, height));
        line->SetImage(app.ImageNamed(name));
        line->SetImageName(name);
        content->AddSubview(line);
    }
    if (selected) {
        // The field lets update find and scroll the text of the open row. The view ends at 26 +
        // height - 70, which is height - 44, and so stays 4 points above the button at height -
        // 40.
        descTextView = std::make_shared<UI::TextView>(UI::Rect::Make(column, 26, width - column - 8, height - 70));
        descTextView->SetEditable(false);
        // With interaction off, a tap on the text is left to the row below it, and the scrolling
        // is left to update.
        descTextView->SetUserInteractionEnabled(false);
        descTextView->SetText(item.m_Desc.value_or(""));
        const UI::Font font = UI::Font::WithName("Helvetica", StoreSupported() ? 12 : 13);
        descTextView->SetFont(font);
        // Light on the dark open panel, as the row's title is.
        descTextView->SetTextColor(UI::Color::White());
        // The wrapped text is measured at the view's width with practically no limit on its
        // height. update compares its offset with this value to know when the end is reached, so
        // the font must be the one the view uses.
        descMsgHeight = app.Text()
                            .SizeWithFont(descTextView->Text(), font, {descTextView->Bounds().size.width, 100000},
                                          UI::LineBreakMode::kWordWrap)
                            .height;
        descTextView->SetContentSize({descTextView->Bounds().size.width, descMsgHeight});
        // Starting the count anew lets the beginning of the text rest for a full interval before
        // the first step.
        frameCounter = 0;
        content->AddSubview(descTextView);
    }
    initCellButton(*content, index, selected, height - 40);
    return content;
}

// Free items count as owned here but not in PaidFor. Both read the list without a check, so the
// caller must know that the store info and the list exist and that the index is in range.
bool MTXStoreViewController::Owned(int32_t index) { return PaidFor(index) || (*Info()->mtxItemsList)[size_t(index)]->m_bFreeItem; }

bool MTXStoreViewController::PaidFor(int32_t index) {
    const MTXProduct& item = *(*Info()->mtxItemsList)[size_t(index)];
    const int32_t state = Info()->getItemStatus(item.m_iSellId);
    // For a consumable the grant does not count by itself, its state decides. Once installed it is
    // stored as kItemBoughtConsumable, which is not among the states here, so it goes on sale
    // again.
    return (item.m_bGranted && !item.m_bConsumable) || state == kItemBought || state == kItemInstalled;
}

MTXStoreViewController::ButtonFace MTXStoreViewController::WordFace(const std::string& imageKey) {
    MTXStoreController* controller = Controller();
    // The title stays empty on purpose: initCellButton takes a face with a title for the price
    // face.
    return {Info()->getImageName(imageKey).value_or(""), "", controller ? controller->wordOfImage(imageKey) : std::string()};
}

// The face a button has when its row is built. A free item not yet granted shows the install face
// while closed and the free face once open. An item for sale shows the buy face while closed and,
// where the store is supported, its price once open.
MTXStoreViewController::ButtonFace MTXStoreViewController::RestingFace(int32_t index, bool selected) {
    MTXStoreInfo& info = *Info();
    const MTXProduct& item = *(*info.mtxItemsList)[size_t(index)];
    const bool freeUngranted = item.m_bFreeItem && !item.m_bGranted;
    if (Owned(index) && !(selected && freeUngranted))
        return WordFace(info.getItemStatus(item.m_iSellId) == kItemInstalled ? "InstalledImg" : "InstallImg");
    if (selected && freeUngranted) return WordFace("FreeImg");
    if (selected && StoreSupported()) return {"button_price.png", PriceTitle(item), ""};
    return WordFace("BuyNowImg");
}

void MTXStoreViewController::initCellButton(UI::View& content, int32_t index, bool selected, double y) {
    MTXStoreInfo& info = *Info();
    const MTXProduct& item = *(*info.mtxItemsList)[size_t(index)];
    const ButtonFace face = RestingFace(index, selected);
    const double width = std::min(100.0, content.Bounds().size.width - 10);
    auto button = std::make_shared<UI::Button>(UI::Rect::Make(5, y, width, 30));
    // The tag is the item's index in the list, not its row; the two differ by one below a banner.
    button->SetTag(index);
    button->SetBackgroundImage(App().ImageNamed(face.mImage));
    button->SetTitle(ShownTitle(face));
    button->SetOutletName("itemButton");
    if (StoreSupported()) {
        // A symbol of more than two characters gets the smaller font so that the price still fits:
        // "CHF" is set in 10 points, "$" in 12.
        button->TitleLabel().SetFont(UI::Font::BoldSystemFont(CharacterCount(item.m_CurrencySymbol.value_or("")) > 2 ? 10 : 12));
        button->TitleLabel().SetAlignment(UI::TextAlignment::kCenter);
        button->TitleLabel().SetNumberOfLines(1);
    }
    // The face shown when clicked decides the action: the selected button changes its face.
    button->AddTarget(this, UI::ControlEvent::kTouchUpInside, [this, index, resting = face.mImage](UI::Control& control, uint32_t) {
        // ActionOfFace uses the store info without a check, so a click that comes when there is
        // none has to stop here.
        if (!Info()) return;
        const std::string& shown = &control == mSelectedButton.get() ? mSelectedFace : resting;
        (this->*ActionOfFace(shown))(index);
    });
    content.AddSubview(button);
    if (selected && navBar && !navBar->showingProductPage) {
        mSelectedButton = button;
        mSelectedIndex = index;
        mSelectedFace = face.mImage;
        // A price face is already due to turn, so the first tick replaces it; a face without a
        // title waits its two ticks.
        mbPriceFace = !face.mTitle.empty();
        // Each reload builds a new button and comes through here again. Without the cancel, timers
        // would add up and the face would change ever faster.
        if (buyBtTimer) mStore.Foundation().Loop().CancelTimer(buyBtTimer);
        buyBtTimer = mStore.Foundation().Loop().AddTimer(kFaceSeconds, true, [this] { swapBuyBtLabel(); }, this);
    }
}

// Installed and price faces select, install and free faces install, the buy face buys.
MTXStoreViewController::Action MTXStoreViewController::ActionOfFace(const std::string& faceImage) {
    // Faces are told apart by image name alone, so faces with different actions need different
    // images. Whatever matches none of the names below leads to buying.
    MTXStoreInfo& info = *Info();
    if (faceImage == info.getImageName("InstalledImg").value_or("") || faceImage == "button_price.png")
        return &MTXStoreViewController::hightlightAction;
    if (faceImage == info.getImageName("InstallImg").value_or("") || faceImage == info.getImageName("FreeImg").value_or(""))
        return &MTXStoreViewController::downloadAction;
    return &MTXStoreViewController::buyAction;
}

// Turns the selected button between its two faces. For an unpaid item whose price rests on the
// button, the first tick shows the buy face, the second only counts and the third brings back the
// price. With ticks of 1.5 seconds the price then stands for 1.5 seconds and the buy face for 3.
void MTXStoreViewController::swapBuyBtLabel() {
    MTXStoreInfo* info = Info();
    // The timer goes on while lists are replaced, so the index kept from the last build is checked
    // again on each tick.
    if (!mSelectedButton || !info || !info->mtxItemsList || mSelectedIndex < 0 ||
        size_t(mSelectedIndex) >= info->mtxItemsList->size())
        return;
    const MTXProduct& item = *(*info->mtxItemsList)[size_t(mSelectedIndex)];
    ButtonFace face;
    // The price and the free faces carry a title (the free one a blank) and turn back after one
    // tick; the others stay two.
    bool turnsBack = false;
    if (!mbPriceFace) {
        // What the user has is not for sale: its install or installed face stays.
        if (PaidFor(mSelectedIndex)) return;
        // A face without a price stays two ticks (a count all buttons share).
        if (++mFaceTicks < 2) return;
        mFaceTicks = 0;
        if (!StoreSupported()) {
            face = WordFace("BuyNowImg");
        } else if (item.m_bFreeItem) {
            face = WordFace("FreeImg");
            turnsBack = true;
        } else {
            face = {"button_price.png", PriceTitle(item), ""};
            turnsBack = true;
        }
    } else {
        const bool installed = info->getItemStatus(item.m_iSellId) == kItemInstalled;
        face = Owned(mSelectedIndex) ? WordFace(installed ? "InstalledImg" : "InstallImg") : WordFace("BuyNowImg");
    }
    // The flag is also set for the free face: it means that the next tick turns the button back.
    mbPriceFace = turnsBack;
    // The click handler chooses its action by this name, so it has to change together with the
    // picture; otherwise a tap would do what the previous face said.
    mSelectedFace = face.mImage;
    mSelectedButton->SetBackgroundImage(App().ImageNamed(face.mImage));
    mSelectedButton->SetTitle(ShownTitle(face));
}

// The tag is an item index and has to become a row again, one further down when My Stuff shows its
// banner. As selectRow toggles, a tap on an open row's button closes it.
void MTXStoreViewController::hightlightAction(int32_t tag) {
    const bool productPage = navBar && navBar->showingProductPage;
    int row = tag;
    if (InMyStuff()) {
        if (bannerImg && !productPage) row = tag + 1;
    } else if (productPage) {
        return;
    }
    selectRow({0, row}, true);
}

bool MTXStoreViewController::NotEnoughSpace(int32_t index) {
    const MTXProduct& item = *(*Info()->mtxItemsList)[size_t(index)];
    // A negative pack size counts as 0. Converted to unsigned as it is, it would become a huge
    // number and no free space would be enough.
    return mInsuffSpace || mStore.Core().GetDownloadFreeSpace() < uint64_t(std::max(0, item.m_iPackSize));
}

// The checks come before the loading state is set, so a refused purchase leaves no loading behind
// and sends no request.
void MTXStoreViewController::buyAction(int32_t tag) {
    MTXStoreController* controller = Controller();
    if (!controller || tag < 0 || size_t(tag) >= ItemCount()) return;
    if (!StoreSupported()) {
        // The flag must be set before showMessage, which reads it to choose the button and the
        // layout of the text.
        controller->m_bLowVersionMessage = true;
        showMessage(controller->getString("LowVersionMsg"), true);
        return;
    }
    const int32_t sellId = (*Info()->mtxItemsList)[size_t(tag)]->m_iSellId;
    // A second tap (a double click) while the purchase is under way does nothing.
    for (const auto& [request, inFlight] : mPurchasesInFlight)
        if (inFlight == sellId) return;
    if (NotEnoughSpace(tag)) {
        showMessage(controller->getString("InsufficientSpaceMsg"), true);
        return;
    }
    LogItem(40003, tag, 3, CurrentCategory());
    // Slots are logged counting from 1, so index 0 is "Slot #1".
    LogItem(40009, tag, 15, "Slot #" + std::to_string(tag + 1));
    Screens().StartMTXStoreLoading(kPurchasingFromButton);
    controller->m_currRequestId = mStore.Core().VELD_PurchaseStoreItem(sellId, Social::kListenerStoreScreens);
    // The controller keeps just the latest request id, which Cancel uses; this map keeps the item
    // of each purchase still open, which blocks a second tap and lets purchaseEnded find the item.
    mPurchasesInFlight[controller->m_currRequestId] = sellId;
}

// Gives the item bought by this request and forgets the request, which lets the item be bought
// again. The fallback is returned for ids not in the map, such as a purchase whose entry the
// Cancel button erased.
int32_t MTXStoreViewController::purchaseEnded(int32_t requestId, int32_t fallback) {
    const auto found = mPurchasesInFlight.find(requestId);
    if (found == mPurchasesInFlight.end()) return fallback;
    const int32_t sellId = found->second;
    mPurchasesInFlight.erase(found);
    return sellId;
}

// Records a grant without touching the message box or starting an install, unlike itemPurchased.
// An item that is not in the current list is left alone.
void MTXStoreViewController::itemGrantedAside(int32_t sellId) {
    MTXStoreInfo* info = Info();
    const int32_t index = findItemIndex(sellId);
    if (!info || index < 0) return;
    MTXProduct& item = *(*info->mtxItemsList)[size_t(index)];
    item.m_bGranted = true;
    info->updateItemStatus(sellId, kItemBought);
    // Its content waits for the person's Install; an item without content is ready now.
    if (!item.m_bDownlodable) Screens().NotifyMTXItemReady(sellId);
    ReloadRows();
}

// True while the message waiting for this very request is still up. requestCancelled does not say
// that something was cancelled: showMessage sets it for a waiting message, and the click handler
// reads it to know what a click gives up.
bool MTXStoreViewController::awaits(int32_t requestId) {
    const MTXStoreController* controller = Controller();
    return controller && msgView && requestCancelled && controller->m_currRequestId == requestId;
}

void MTXStoreViewController::StartInstall(int32_t sellId, bool endsWithoutContent) {
    const int32_t index = findItemIndex(sellId);
    MTXStoreController* controller = Controller();
    // Cleared before the request goes out, so that a true flag afterwards speaks of this install
    // and not of an earlier one.
    itemDownloaded_ = false;
    if (index >= 0 && (*Info()->mtxItemsList)[size_t(index)]->m_bDownlodable) {
        // Bound to the store, so its result reaches itemDownloaded and a restore goes on.
        const int32_t requestId = mStore.Core().VELD_DownloadStoreItem(sellId, Social::kListenerStoreScreens);
        if (controller) controller->m_currRequestId = requestId;
    } else {
        // Items without content and ids missing from the list come here. The end is left to the
        // loop because itemDownloaded can call StartInstall for the next restored item: a direct
        // call would nest once per item and would run before the caller had finished.
        Screens().NotifyMTXItemReady(sellId);
        // No content comes for such an item: it is installed now, its progress ends and a restore
        // moves on to the next one.
        if (endsWithoutContent)
            mStore.Foundation().Loop().PerformAfter(0, [this, sellId] {
                if (MTXStoreInfo* info = Info()) info->updateItemStatus(sellId, kItemInstalled);
                itemDownloaded(sellId, true);
            }, this);
    }
    // update asks the core for the progress of this item.
    dItemSellId = sellId;
}

// Ends a purchase. The waiting message is closed first, which also resets the loading state, so
// that the download below can begin with its own. An item missing from the list only gets a
// reload.
void MTXStoreViewController::itemPurchased(int32_t sellId, bool granted) {
    showMessage(std::nullopt, false);
    const int32_t index = findItemIndex(sellId);
    if (buyBtTimer) mStore.Foundation().Loop().CancelTimer(buyBtTimer);
    // The button is about to be rebuilt by the reload, which starts a new timer; zero marks that
    // none is running.
    buyBtTimer = 0;
    if (index < 0) return ReloadRows();
    MTXProduct& item = *(*Info()->mtxItemsList)[size_t(index)];
    item.m_bGranted = granted;
    ReloadRows();
    if (granted) {
        LogItem(40006, index, 3, CurrentCategory());
        LogItem(40008, index, 15, Controller() ? Controller()->context : std::string());
        Info()->updateItemStatus(sellId, kItemBought);
        if (item.m_bDownlodable) Screens().StartMTXStoreLoading(kDownloading);
        // With false, a bought item without content is reported as ready but stays in the bought
        // state instead of being marked as installed.
        StartInstall(sellId, false);
    }
    dItemSellId = sellId;
}

void MTXStoreViewController::downloadAction(int32_t tag) {
    MTXStoreController* controller = Controller();
    if (!controller || tag < 0 || size_t(tag) >= ItemCount()) return;
    MTXProduct& item = *(*Info()->mtxItemsList)[size_t(tag)];
    // A free item needs no purchase, so the tap itself grants it. The core is still asked below
    // whether the item is owned, and a no ends the action without a message.
    if (item.m_bFreeItem) item.m_bGranted = true;
    if (!mStore.Core().IsStoreItemOwned(item.m_iSellId)) return;
    if (NotEnoughSpace(tag)) {
        showMessage(controller->getString("InsufficientSpaceMsg"), true);
        return;
    }
    Screens().StartMTXStoreLoading(kDownloading);
    StartInstall(item.m_iSellId, true);
}

// Must be called before the next id is taken from the list, because the position comes from what
// is left: with three items, 3 - 3 + 1 gives 1 of 3, and with two left, 3 - 2 + 1 gives 2 of 3.
void MTXStoreViewController::ShowRestoreProgress() {
    MTXStoreController* controller = Controller();
    if (!controller || !restoreList) return;
    const long remaining = long(restoreList->size());
    showMessage(FormatCounts(controller->getString("RestoreNumItems"), {long(restoreCount) - remaining + 1, long(restoreCount)}),
                false);
}

// Takes over the grants of a restore and queues the granted items that are not installed yet.
// Entries for items outside the current list are skipped, and a refused grant is written to the
// item as well.
void MTXStoreViewController::itemsRestored(const Fdn::Array& restored) {
    MTXStoreInfo* info = Info();
    MTXStoreController* controller = Controller();
    if (!info || !info->mtxItemsList || !controller) return;
    for (const Fdn::Value& entry : restored) {
        const int32_t sellId = entry["itemSellId"].IntValue();
        const int32_t index = info->findItemIndex(sellId);
        if (index < 0) continue;
        const bool granted = entry["granted"].BoolValue();
        (*info->mtxItemsList)[size_t(index)]->m_bGranted = granted;
        if (granted && info->getItemStatus(sellId) != kItemInstalled) {
            // The list is created with its first item, and its existence means that a restore is
            // running. It still exists, though empty, while the last item installs, and
            // itemDownloaded relies on that.
            if (!restoreList) restoreList.emplace();
            restoreList->push_back(sellId);
        }
    }
    if (!restoreList) {
        showMessage(controller->getString("RestoreNothing"), true);
        return;
    }
    loadMtxProductsList();
    // The total is fixed before ids are removed; the progress text and the final count both need
    // it.
    restoreCount = uint32_t(restoreList->size());
    mRestoreInstalled = 0;
    mRestoreFailed.clear();
    // Set before the message is shown, because showMessage then puts in the progress bar instead
    // of the spinner.
    restoreDownloading = true;
    ShowRestoreProgress();
    // Ids are taken from the back, so the item queued last is installed first.
    const int32_t next = restoreList->back();
    restoreList->pop_back();
    StartInstall(next, true);
}

// Ends one install, whether the result came from the core or from StartInstall for an item without
// content. Outside a restore it closes the message; within one it counts the result and goes on to
// the next item or to the summary. A failed item does not stop the others.
void MTXStoreViewController::itemDownloaded(int32_t sellId, bool success) {
    const int32_t index = findItemIndex(sellId);
    if (success && index >= 0 && (*Info()->mtxItemsList)[size_t(index)]->m_bFreeItem)
        LogItem(40005, index, 3, CurrentCategory());
    ReloadRows();
    if (restoreList) {
        if (success) {
            ++mRestoreInstalled;
        } else {
            const std::optional<std::string> title = index >= 0 ? (*Info()->mtxItemsList)[size_t(index)]->m_Title : std::nullopt;
            // An item without a title, or one no longer in the list, is named by its sell id.
            mRestoreFailed.push_back(title.value_or(std::to_string(sellId)));
        }
    }
    if (!restoreList) {
        // Tells DidPresentAlertView that a progress message coming up late has nothing left to
        // show.
        itemDownloaded_ = true;
        showMessage(std::nullopt, false);
        return;
    }
    if (!restoreList->empty()) {
        ShowRestoreProgress();
        const int32_t next = restoreList->back();
        restoreList->pop_back();
        const int32_t nextIndex = findItemIndex(next);
        // The loading state is set to downloading just for items with content.
        if (nextIndex >= 0 && (*Info()->mtxItemsList)[size_t(nextIndex)]->m_bDownlodable && Controller())
            Controller()->loadingState = kDownloading;
        StartInstall(next, true);
        return;
    }
    // The list exists but is empty, so the last item has ended. Three items with one failure are
    // summed up with the counts 2 and 3, followed by the name of the failed one.
    restoreList.reset();
    restoreDownloading = false;
    MTXStoreController* controller = Controller();
    // The items installed of those the restore gave, and the ones that failed by name.
    if (controller) {
        std::string told = FormatCounts(controller->getString("RestoreFinished"), {long(mRestoreInstalled), long(restoreCount)});
        if (!mRestoreFailed.empty()) {
            std::string names;
            for (const std::string& name : mRestoreFailed) names += (names.empty() ? "" : ", ") + name;
            told += "\n" + controller->getStringWith("RestoreNotInstalled", "Not installed: %@.", names);
        }
        showMessage(told, true);
    }
    ReloadRows();
}

// Expected to be called at regular intervals: the description moves one line on every 82nd call,
// and the fill bar follows the download on each call while one is running.
void MTXStoreViewController::update() {
    if (navBar) navBar->update();
    if (descTextView && ++frameCounter % kDescriptionTicks == 0) {
        const double size = StoreSupported() ? 12 : 13;
        const double line = App().Text().SizeWithFont("Ag", UI::Font::WithName("Helvetica", size)).height + 1;
        const double view = descTextView->Bounds().size.height;
        double offset = descTextView->ContentOffset().y;
        const bool tallFace = !StoreSupported() || hardwareVersion == "iPhone3,1" || hardwareVersion == "iPod4,1";
        if (tallFace) {
            // This variant returns to a small offset instead of 0 and scrolls a little beyond the
            // text. With a line of 17, top is 9; a view of 80 and a text of 140 let the offset run
            // 0, 17, 34, 51, 68, 85 and then go back to 9.
            const double top = std::floor((line - 1) / 2) + 1;
            offset = offset + view + top <= 3 * top + descMsgHeight ? offset + line : top;
        } else {
            // With a view of 80, a text of 140 and a line of 16 the offset runs 0, 16, 32, 48, 64
            // and then back to 0, since 64 + 80 is more than 140. A text shorter than the view
            // stays at 0.
            offset = offset + view <= descMsgHeight ? offset + line : 0;
        }
        // The content is made at least as tall as the end of the visible part, so the last steps
        // do not point beyond it.
        descTextView->SetContentSize({descTextView->Bounds().size.width, std::max(descMsgHeight, offset + view)});
        descTextView->SetContentOffset({0, offset});
    }
    MTXStoreController* controller = Controller();
    if (controller && fillBar && fillBar->GetImage() &&
        (controller->loadingState == kDownloading || (controller->loadingState == kRestoring && restoreDownloading))) {
        // Clamped so that the fill can neither get a negative width nor outgrow its image: 200
        // points wide at 35 percent gives 70.
        const int32_t progress = std::min(100, std::max(0, mStore.Core().GetStoreDownloadProgress(dItemSellId)));
        const auto& image = fillBar->GetImage();
        fillBar->SetFrame(UI::Rect::Make(kBarX + kFillInset, kBarY + kFillInset, image->Width() * progress / 100.0, image->Height()));
    }
}

// Has three uses. No text closes the current message; a text with dismiss is a notice to be read
// and closed; a text without it is a waiting message with a spinner or the progress bar. A new
// text replaces the message that is up, so there is one at a time.
void MTXStoreViewController::showMessage(const std::optional<std::string>& text, bool dismiss) {
    MTXStoreController* controller = Controller();
    if (!controller) return;
    if (!text) {
        if (msgView) {
            controller->m_bLoadStoreFirstTime = false;
            // A download whose message is not visible keeps its loading state, unless a stop is
            // forced. In the other cases the message is dismissed and the loading ends.
            const bool installPending = controller->loadingState == kDownloading && !msgView->IsVisible() &&
                                        !controller->m_ForceStopLoading;
            if (!installPending) {
                controller->m_ForceStopLoading = false;
                msgView->DismissWithClickedButtonIndex(-1, false);
                controller->loadingState = kLoadingNone;
            }
            msgView.reset();
        }
        return;
    }
    if (msgView) {
        msgView->DismissWithClickedButtonIndex(-1, false);
        msgView.reset();
    }
    std::string message = *text;
    std::string button;
    if (dismiss) {
        if (controller->m_bLowVersionMessage) {
            // The blank lines only make the box tall enough; the real text goes into the smaller
            // label added below.
            message = "\n\n\n\n\n";
            button = controller->getString("Close").value_or("");
        } else {
            button = controller->getString("Dismiss").value_or("");
        }
        // Closing a notice must not cancel a request, so the click handler has to find this false.
        requestCancelled = false;
        controller->m_bLoadStoreFirstTime = false;
    } else if (controller->loadingState == kPurchasing) {
        // A purchase that the platform store already runs is not given up halfway. A restore
        // keeps its Cancel as the buy button's purchase does: nothing is paid while it waits.
        button.clear();
    } else {
        // The extra lines make room between the text and the button for the spinner or the bar.
        message += "\n\n\n";
        button = controller->getString("Cancel").value_or("");
    }
    msgView = std::make_shared<UI::AlertView>("", message, this, button, std::vector<std::string>{});
    if (dismiss && controller->m_bLowVersionMessage) {
        auto label = std::make_shared<UI::Label>(UI::Rect::Make(12, 20, 260, 100));
        label->SetText(*text);
        label->SetNumberOfLines(8);
        label->SetFont(UI::Font::WithName("Helvetica", 13));
        label->SetTextColor(UI::Color::White());
        label->SetBackgroundColor(UI::Color::Clear());
        msgView->AddSubview(label);
    }
    if (!dismiss) {
        // From here on a click on this message gives up the running request, and awaits can answer
        // true for it.
        requestCancelled = true;
        if (controller->loadingState == kDownloading || restoreDownloading) {
            if (loadingBar && loadingBar->GetImage())
                loadingBar->SetFrame(UI::Rect::Make(kBarX, kBarY, loadingBar->GetImage()->Width(), loadingBar->GetImage()->Height()));
            // The fill starts with no width and grows through update. It is added after the frame
            // so that it lies on top of it.
            if (fillBar && fillBar->GetImage())
                fillBar->SetFrame(UI::Rect::Make(kBarX + kFillInset, kBarY + kFillInset, 0, fillBar->GetImage()->Height()));
            msgView->AddSubview(loadingBar);
            msgView->AddSubview(fillBar);
        } else {
            auto spinner = std::make_shared<UI::ActivityIndicatorView>(UI::Rect::Make(115, 50, 50, 50));
            msgView->AddSubview(spinner);
            spinner->StartAnimating();
        }
    }
    if (controller->window) msgView->Show(*controller->window);
    // The platform tells of the presentation after the caller went on (an install is asked for
    // after its message): so does this.
    mStore.Foundation().Loop().PerformAfter(0, [this] { DidPresentAlertView(); }, this);
}

void MTXStoreViewController::DidPresentAlertView() {
    MTXStoreController* controller = Controller();
    // StartInstall clears itemDownloaded_ when an install begins and itemDownloaded sets it
    // outside a restore, so a message for an install still running stays up.
    if (!controller || !msgView || controller->loadingState != kDownloading || !itemDownloaded_) return;
    // The install ended before its progress message came up.
    msgView->DismissWithClickedButtonIndex(-1, false);
    msgView.reset();
    controller->loadingState = kLoadingNone;
}

void MTXStoreViewController::ClickedButtonAtIndex(UI::AlertView&, int) {
    MTXStoreController* controller = Controller();
    // Dropped first, so that the calls below, which may show or close messages themselves, find
    // none waiting.
    msgView.reset();
    if (!controller) return;
    controller->m_bLowVersionMessage = false;
    if (requestCancelled) {
        requestCancelled = false;
        // Without the list the restore is over: an install that still ends is treated as a single
        // one and starts no other.
        restoreList.reset();
        // An abandoned purchase: its item's Buy Now works again, and its end, when it comes,
        // finds no message waiting and shows nothing.
        mPurchasesInFlight.erase(controller->m_currRequestId);
        controller->loadingState = kLoadingNone;
        mStore.Core().CancelCoreRequest(controller->m_currRequestId);
        // Cancelling the first load of the store leaves it altogether; a later cancel reloads the
        // rows, which also builds the buttons anew.
        if (controller->m_bLoadStoreFirstTime) {
            controller->m_bExitFromStore = true;
            Screens().ExitMTXStore();
        } else {
            loadMtxProductsList();
        }
    } else if (controller->m_bLowVersionError) {
        controller->m_bExitFromStore = true;
        Screens().ExitMTXStore();
    }
    controller->m_ForceStopLoading = false;
    controller->loadingState = kLoadingNone;
    // Comes last, when no message is up and the loading state is clear, and is skipped when the
    // store is being left.
    if (!controller->m_bExitFromStore) Screens().TellUntoldEnds();
}

// The two belong together: the list says that a restore is running, the flag makes its messages
// show the progress bar.
void MTXStoreViewController::clearRestoreList() {
    restoreList.reset();
    restoreDownloading = false;
}

// Puts a new web view under the navigation bar in place of an earlier one, so there is at most
// one. Loading is left to the caller, once the delegate is set.
std::shared_ptr<UI::WebView> MTXStoreViewController::ShowWebView() {
    if (navBar) navBar->showingInGameBrowser = false;
    hideWebView();
    const MTXStoreLayout& layout = Screens().Layout();
    webView = std::make_shared<UI::WebView>(UI::Rect::Make(0, 44, layout.mScreenWidth, layout.mScreenHeight - 44));
    webView->SetDelegate(this);
    GetView()->AddSubview(webView);
    if (navBar) navBar->showBackOnly();
    // The caller's hold: a load may replace the screen's web view before it returns.
    return webView;
}

void MTXStoreViewController::displayWebViewFromData(const std::string& html) {
    const std::shared_ptr<UI::WebView> web = ShowWebView();
    // A light grey, under which the page's grey text reads.
    web->SetBackgroundColor({0.92, 0.92, 0.92, 1});
    web->LoadHtmlString(html, "");
}

// The returned pointer lives until the end of the statement, which keeps the view alive during the
// load even if the field is replaced meanwhile.
void MTXStoreViewController::displayWebView(const std::string& url) { ShowWebView()->LoadRequest(url); }

void MTXStoreViewController::hideWebView() {
    if (!webView) return;
    // The delegate is cut before the view goes, so a load still under way cannot call back to the
    // screen through a view it has given up.
    webView->SetDelegate(nullptr);
    webView->RemoveFromSuperview();
    webView.reset();
}

// Store links are handed to the system and never load here, wherever the host name stands in the
// address. On the help page the page itself loads, but a tapped link opens outside. Other pages
// load and follow their links in place.
bool MTXStoreViewController::ShouldStartLoad(UI::WebView&, const std::string& url, UI::NavigationType type) {
    if (url.find("itunes.apple.com") != std::string::npos) {
        App().OpenUrl(url);
        return false;
    }
    if (navBar && navBar->showingHelp) {
        if (type != UI::NavigationType::kLinkClicked) return true;
        App().OpenUrl(url);
        navBar->showingInGameBrowser = true;
        return false;
    }
    return true;
}

}  // namespace QZ::Store
