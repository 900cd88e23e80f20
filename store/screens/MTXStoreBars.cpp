/*
 * Builds and drives the two bars of the store screen. The nav bar scrolls one ticker message at a
 * time and turns button taps into calls on the store view, the screens object and the core. The
 * category bar rebuilds its buttons from MTXStoreInfo in updateCategoriesList, places them by slot
 * in renderAtPoint and maps a tap back to the same slots in receiveTouchPoint. Both rely on
 * m_CurrCat: the category bar writes it, and the nav bar reads it to choose between ticker and
 * Restore. Answers to their requests come back through MTXStoreScreens, which compares ids with
 * those kept on the controller.
 */
#include "store/screens/MTXStoreBars.h"

#include <algorithm>

#include "store/context/StoreContext.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"
#include "store/screens/MTXStoreViewController.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
namespace UI = Platform::UI;

namespace {

std::shared_ptr<UI::ImageView> BundleImageView(UI::Application& app, const UI::Rect& frame, const std::string& name) {
    auto view = std::make_shared<UI::ImageView>(frame);
    view->SetImage(app.ImageNamed(name));
    view->SetImageName(name);
    return view;
}

void Detach(const std::shared_ptr<UI::View>& view) {
    if (view) view->RemoveFromSuperview();
}

// Gives an empty string when there is no store info or no category is chosen yet, so comparisons
// with a category name simply fail.
std::string CurrentCategoryOf(MTXStoreScreens& screens) {
    const MTXStoreInfo* info = screens.StoreInfo();
    return info && info->m_CurrCat ? *info->m_CurrCat : std::string();
}

std::optional<std::string> Text(MTXStoreScreens& screens, const std::string& name) {
    MTXStoreController* controller = screens.Controller();
    return controller ? controller->getString(name) : std::nullopt;
}

}  // namespace

// ---- MTXStoreNavBar ----

MTXStoreNavBar::MTXStoreNavBar(StoreContext& store, const UI::Rect& frame) : View(frame), mStore(store) {
    UI::Application& app = store.App();
    const double width = frame.size.width;
    const std::string background = Screens().OrientedImage("topbarbg.png");
    mBackground = BundleImageView(app, UI::Rect::Make(0, 0, width, frame.size.height), background);
    AddSubview(mBackground);
    const bool supported = store.Core().IsMTXStoreSupported();
    ticker = std::make_shared<UI::Label>(UI::Rect::Make(60, 14.5, 0, supported ? 17 : 16));
    ticker->SetFont(UI::Font::SystemFont(14));
    ticker->SetBackgroundColor(UI::Color::Clear());
    ticker->SetTextColor(UI::Color::Black());
    AddSubview(ticker);
    // The patches repeat the background image and are added after the ticker, so the moving text
    // slides beneath them at both ends instead of running under the buttons. Keep this order of
    // adding.
    patchLImg = BundleImageView(app, UI::Rect::Make(0, 0, 70, frame.size.height), background);
    patchRImg = BundleImageView(app, UI::Rect::Make(width - 115, 0, 115, frame.size.height), background);
    AddSubview(patchLImg);
    AddSubview(patchRImg);
    exitBt = MakeButton("ExitImg", 5, 50, &MTXStoreNavBar::exitAction);
    backBt = MakeButton("BackImg", 5, 50, &MTXStoreNavBar::backAction);
    restoreBt = MakeButton("RestoreImg", width - 188, 73, &MTXStoreNavBar::restoreItemsAction);
    mgBt = MakeButton("MoreGamesImg", width - 110, 50, &MTXStoreNavBar::moreGamesAction);
    helpBt = MakeButton("HelpImg", width - 55, 50, &MTXStoreNavBar::helpAction);
    // Back and Restore are built but not added: Back comes in through showBack or showBackOnly,
    // Restore only while "MyStuff" is the current category.
    for (const auto& button : {exitBt, mgBt, helpBt}) AddSubview(button);
    Screens().mbTickerStoreSupported = supported;
}

MTXStoreScreens& MTXStoreNavBar::Screens() { return mStore.StoreScreens(); }
bool MTXStoreNavBar::InMyStuff() const { return CurrentCategoryOf(mStore.StoreScreens()) == "MyStuff"; }

std::shared_ptr<UI::Button> MTXStoreNavBar::MakeButton(const std::string& imageKey, double x, double width,
                                                       void (MTXStoreNavBar::*action)()) {
    const MTXStoreController* controller = Screens().Controller();
    // Without a controller the button is still made, with an empty image name and no title, so the
    // constructor can place it by frame either way.
    const std::string image = controller ? controller->getImageName(imageKey).value_or("") : "";
    auto button = std::make_shared<UI::Button>(UI::Rect::Make(x, 6, width, 33));
    button->SetBackgroundImage(mStore.App().ImageNamed(image));
    if (controller) button->SetTitle(controller->wordOfImage(imageKey));
    button->SetOutletName(imageKey);
    if (mStore.Core().IsMTXStoreSupported()) {
        button->TitleLabel().SetFont(UI::Font::BoldSystemFont(11));
        button->TitleLabel().SetAlignment(UI::TextAlignment::kCenter);
        button->TitleLabel().SetNumberOfLines(1);
    }
    // The handler keeps a plain pointer to this bar and calls the given member function on it, so
    // a button must not be tapped after its bar is gone.
    button->AddTarget(this, UI::ControlEvent::kTouchUpInside, [this, action](UI::Control&, uint32_t) { (this->*action)(); });
    return button;
}

void MTXStoreNavBar::showExit() {
    Detach(backBt);
    AddSubview(exitBt);
}

void MTXStoreNavBar::showBack() {
    Detach(exitBt);
    AddSubview(backBt);
}

// Strips the bar down to Back for a web page. showingBrowser does more than record this:
// touchesEnded ignores taps while it is set, and updateTicker leaves Restore out.
void MTXStoreNavBar::showBackOnly() {
    showingBrowser = true;
    for (const std::shared_ptr<UI::View>& view :
         std::initializer_list<std::shared_ptr<UI::View>>{exitBt, ticker, restoreBt, mgBt, patchLImg, patchRImg, helpBt})
        Detach(view);
    AddSubview(backBt);
}

// Undoes showBackOnly. The ticker goes in before the patches and the patches before the buttons,
// which restores the stacking the constructor set up; Restore is added last, and only in
// "MyStuff".
void MTXStoreNavBar::hideBackOnly() {
    showingBrowser = false;
    Detach(backBt);
    for (const std::shared_ptr<UI::View>& view :
         std::initializer_list<std::shared_ptr<UI::View>>{ticker, patchLImg, patchRImg, exitBt, mgBt, helpBt})
        AddSubview(view);
    const double width = Bounds().size.width;
    if (InMyStuff()) AddSubview(restoreBt);
    UI::Rect patch = patchRImg->Frame();
    // In "MyStuff" the right patch moves left to lie behind Restore. On a bar 480 wide it starts
    // at 287, 5 points before Restore at 292; in other categories it starts at 365, 5 points
    // before More Games at 370.
    patch.origin.x = width - (InMyStuff() ? 193 : 115);
    patchRImg->SetFrame(patch);
}

void MTXStoreNavBar::helpAction() {
    MTXStoreController* controller = Screens().Controller();
    if (!controller) return;
    controller->storeView->hideProductPage();
    showingHelp = true;
    controller->storeView->displayWebViewFromData(controller->getHelpText());
}

// Steps back one level per tap, innermost first: an open product page closes, a page opened in the
// in-game browser gives way to the help text, and only then does help itself close and the full
// bar return.
void MTXStoreNavBar::backAction() {
    MTXStoreController* controller = Screens().Controller();
    if (!controller) return;
    MTXStoreViewController& screen = *controller->storeView;
    if (showingProductPage) return screen.hideProductPage();
    if (showingInGameBrowser) {
        screen.hideWebView();
        screen.displayWebViewFromData(controller->getHelpText());
        return;
    }
    showingHelp = false;
    screen.hideWebView();
    hideBackOnly();
}

void MTXStoreNavBar::exitAction() {
    MTXStoreController* controller = Screens().Controller();
    if (!controller) return;
    controller->storeView->hideProductPage();
    // The flag must be set before ExitMTXStore, because FinishExit does nothing without it: the
    // status bar would not get its former orientation back and the timer would not be cancelled
    // there. The controller is retired rather than destroyed at once, so this call can still
    // return.
    controller->m_bExitFromStore = true;
    Screens().ExitMTXStore();
}

void MTXStoreNavBar::moreGamesAction() {
    MTXStoreController* controller = Screens().Controller();
    if (!controller) return;
    controller->storeView->hideProductPage();
    // While this flag is set, MTXStoreScreens skips its pause, foreground and background handling.
    // It is set before the call so that leaving the app for More Games does not shut the store or
    // cancel its work.
    controller->m_bMGLaunchedInternal = true;
    mStore.Core().VELD_ShowMoreGames("store", Social::kListenerStoreScreens);
}

void MTXStoreNavBar::restoreItemsAction() {
    MTXStoreController* controller = Screens().Controller();
    if (!controller) return;
    controller->storeView->hideProductPage();
    if (mStore.Core().StoreHasPaidItems()) {
        // Cleared before loading starts, since OnStoreEvent reads it together with kRestoring:
        // while it is false, a timeout means the restore list itself got no answer and -6666 is
        // shown; once true, a timeout fails just the current item.
        controller->storeView->restoreDownloading = false;
        Screens().StartMTXStoreLoading(kRestoring);
        // Only m_currRequestId changes. m_listRequestId stays as it was, so an item list still on
        // its way is accepted when it arrives.
        controller->m_currRequestId = mStore.Core().VELD_RestoreStoreItems(Social::kListenerStoreScreens);
    } else {
        controller->storeView->showMessage(controller->getString("FreeItemsRestoreMsg"), true);
    }
}

void MTXStoreNavBar::touchesEnded(UI::Point point) {
    if (showingBrowser || InMyStuff()) return;
    // The patches cover the ticker's ends, so a tap on them is not a tap on the message.
    if (patchLImg->Frame().Contains(point) || patchRImg->Frame().Contains(point)) return;
    if (!tickerLink.empty())
        mStore.Core().LogTrackingEvent(30014, 16, std::to_string(tickerId), 0, std::nullopt, mStore.Foundation().Now());
    if (!tickerLink.empty())
        if (MTXStoreInfo* info = Screens().StoreInfo()) info->launchURL(tickerLink);
}

void MTXStoreNavBar::update() {
    UI::Rect frame = ticker->Frame();
    // Moves the text one point left per call until it has fully left the bar. A message 200 wide
    // on a bar 480 wide goes from 480 to -200 in 680 calls, and the next call loads the following
    // message.
    if (frame.origin.x > -tickerMsgWidth) {
        frame.origin.x -= 1;
        ticker->SetFrame(frame);
        return;
    }
    updateTicker(Screens().mTickerIndex);
}

void MTXStoreNavBar::updateTicker(int32_t index) {
    const double width = Bounds().size.width;
    const bool myStuff = InMyStuff();
    // An index of -1 also lays out the right end of the bar again: Restore is taken off first and
    // comes back only in "MyStuff", and the patch moves to match. Other indexes leave both alone.
    if (index == -1) {
        Detach(restoreBt);
        UI::Rect patch = patchRImg->Frame();
        patch.origin.x = width - (myStuff ? 203 : 125);
        // The back-only form (the help page, a page it opened) keeps Restore out until Back.
        if (myStuff && !showingBrowser) AddSubview(restoreBt);
        patchRImg->SetFrame(patch);
    }
    ticker->SetHidden(myStuff);
    // In "MyStuff" the ticker is hidden and the index is not advanced, so the messages resume from
    // the same place when another category is shown.
    if (myStuff) return;
    const MTXStoreInfo* info = Screens().StoreInfo();
    if (!info || !info->mtxTickerList) return;
    const auto& tickers = *info->mtxTickerList;
    if (tickers.empty()) {
        Screens().mTickerIndex = -1;
        return;
    }
    // Advances by one and wraps to the first message. With three messages, 0 gives 1, while 2 and
    // -1 both give 0; an index left over from a longer list also gives 0.
    const int32_t next = index + 1 < int32_t(tickers.size()) && index + 1 >= 0 ? index + 1 : 0;
    Screens().mTickerIndex = next;
    const Social::Ticker& record = *tickers[size_t(next)];
    tickerLink = record.m_URL.value_or("");
    tickerId = record.m_iTickerId;
    const std::string message = record.m_Message.value_or("");
    tickerMsgWidth =
        mStore.App().Text().SizeWithFont(message, UI::Font::SystemFont(14), {3000, 14}, UI::LineBreakMode::kWordWrap).width;
    // The message starts just beyond the bar's right edge. The label is 100 points wider than the
    // measured text, but update scrolls by tickerMsgWidth alone, so the extra width does not delay
    // the next message.
    ticker->SetFrame(UI::Rect::Make(width, 14.5, tickerMsgWidth + 100, Screens().mbTickerStoreSupported ? 17 : 16));
    ticker->SetText(message);
}

// ---- MTXStoreCatButton ----

MTXStoreCatButton::MTXStoreCatButton(MTXStoreScreens& screens, std::string name, const std::string& display,
                                     bool pressed)
    : m_Title(std::move(name)), m_bButPressed(pressed), mScreens(screens) {
    // m_Title holds the key, such as "New" or a category id as text, which receiveTouchPoint
    // stores as the current category. The caption on screen is the separate display text.
    const MTXStoreLayout& layout = screens.Layout();
    myImgView = std::make_shared<UI::ImageView>(UI::Rect::Make(0, 0, layout.mSlotWidth, layout.mSlotHeight));
    myTitleLabel = std::make_shared<UI::Label>();
    myTitleLabel->SetText(display);
    myTitleLabel->SetBackgroundColor(UI::Color::Clear());
    myTitleLabel->SetTextColor(UI::Color::White());
    myTitleLabel->SetAlignment(UI::TextAlignment::kCenter);
    myTitleLabel->SetFont(UI::Font::BoldSystemFont(11));
}

void MTXStoreCatButton::renderAtPoint(double x, double y, UI::View& parent) {
    const double width = mScreens.Layout().mSlotWidth, height = mScreens.Layout().mSlotHeight;
    const std::shared_ptr<UI::Image>& image = m_bButPressed ? m_SelImg : m_RegImg;
    myImgView->SetImage(image);
    myImgView->SetOutletName(m_Title);
    // The title's line ends 1 point inside the bar (the screen's edge), and the icon is centred
    // in the space above it, so the title is neither cut nor drawn over the icon.
    const double titleTop = height - 13;
    // In a slot 80 wide and 49 high the title starts at 36, so a 30 by 30 icon sits 25 points in
    // and 3 down. An icon taller than 36 is held at the top edge by the max rather than moved
    // above the bar.
    if (image) {
        myImgView->SetFrame(UI::Rect::Make(x + (width - image->Width()) / 2, y + std::max(0.0, (titleTop - image->Height()) / 2),
                                           image->Width(), image->Height()));
    } else {
        myImgView->SetFrame(UI::Rect::Make(x, y + 3, width - 2, height - 2));
    }
    myTitleLabel->SetFrame(UI::Rect::Make(x, y + titleTop, width, 12));
    parent.AddSubview(myImgView);
    parent.AddSubview(myTitleLabel);
}

// ---- MTXStoreCatBar ----

MTXStoreCatBar::MTXStoreCatBar(StoreContext& store, const UI::Rect& frame) : View(frame), mStore(store) {
    UI::Application& app = store.App();
    MTXStoreScreens& screens = Screens();
    background = BundleImageView(app, UI::Rect::Make(0, 0, screens.Layout().mScreenWidth, 49),
                                 screens.OrientedImage("bottombar.png"));
    AddSubview(background);
    // The three fixed buttons live as long as the bar and are only pressed or released later,
    // unlike the category buttons, which each update replaces. A caption missing from the string
    // table becomes empty.
    const auto fixed = [&](const char* name, bool pressed, const char* regular, const char* selected) {
        auto button = std::make_unique<MTXStoreCatButton>(screens, name, Text(screens, name).value_or(""), pressed);
        button->m_RegImg = app.ImageNamed(regular);
        button->m_SelImg = app.ImageNamed(selected);
        return button;
    };
    buttonMyStuff = fixed("MyStuff", false, "mystuff_lo.png", "mystuff_hi.png");
    buttonNew = fixed("New", true, "new_lo.png", "new_hi.png");
    buttonMore = fixed("More", false, "more_lo.png", "more_hi.png");
    for (int i = 1; i <= 10; ++i) badgeImgs.push_back(app.ImageNamed("badge_" + std::to_string(i) + ".png"));
    // Matches the "New" button, which is created pressed.
    if (MTXStoreInfo* info = screens.StoreInfo()) info->m_CurrCat = "New";
}

MTXStoreScreens& MTXStoreCatBar::Screens() { return mStore.StoreScreens(); }

void MTXStoreCatBar::unselectAll() {
    for (auto* button : {buttonMyStuff.get(), buttonNew.get(), buttonMore.get()}) button->setButtonPressed(false);
    for (auto& button : categoriesList) button->setButtonPressed(false);
}

void MTXStoreCatBar::removeAllViews() {
    // Works on a copy, because RemoveFromSuperview changes the bar's own list of subviews during
    // the loop.
    const std::vector<std::shared_ptr<UI::View>> subviews = Subviews();
    for (const auto& view : subviews) view->RemoveFromSuperview();
}

void MTXStoreCatBar::updateCategoriesList() {
    MTXStoreInfo* info = Screens().StoreInfo();
    if (!info) return;
    // At least 2, so that slots - 1, the divisor for the page start below, is never zero.
    const int32_t slots = std::max(2, Screens().Layout().mSlots);
    categoriesList.clear();
    if (!info->m_CurrCat) info->m_CurrCat = "New";
    const std::string current = *info->m_CurrCat;
    unselectAll();
    if (current == "MyStuff") buttonMyStuff->setButtonPressed(true);
    if (current == "New") buttonNew->setButtonPressed(true);
    removeAllViews();
    for (size_t i = 0; i < info->mtxCatsList.size(); ++i) {
        const Social::MTXCategory& category = *info->mtxCatsList[i];
        const std::string name = std::to_string(category.m_iCategoryId);
        const bool pressed = name == current;
        auto button = std::make_unique<MTXStoreCatButton>(Screens(), name, category.m_Title.value_or(""), pressed);
        // Rounds the current category's index down to the start of its page, so its button is
        // visible after a rebuild. With 4 slots a page holds 3 categories: index 7 gives 3 * (7 /
        // 3) = 6.
        if (pressed) currentArrayPos = (slots - 1) * (int32_t(i) / (slots - 1));
        if (category.m_RegImgData) button->m_RegImg = UI::Image::FromData(*category.m_RegImgData);
        if (category.m_SelImgData) button->m_SelImg = UI::Image::FromData(*category.m_SelImgData);
        if (category.m_BadgesCount > 0) button->m_iBadges = std::min(category.m_BadgesCount, 10);
        categoriesList.push_back(std::move(button));
    }
    newBadgesCount = mStore.Core().GetNewItemsBadgeCount();
    // With 14 new items the badge reads 10 while another category is open. With "New" open it
    // takes the length of the loaded list instead, and renderBadge draws nothing if that is above
    // 10.
    buttonNew->m_iBadges = current == "New" && newBadgesCount > 10
                               ? int32_t(info->mtxItemsList ? info->mtxItemsList->size() : 0)
                               : std::min(newBadgesCount, 10);
    thumb1.reset();
    thumb2.reset();
    thumbsCount = 0;
    // Thumbnails only fill slots the categories leave free. With 4 slots, 3 categories leave room
    // for one and 2 categories for two. The count then drops to the records that exist, and
    // receiveTouchPoint relies on it before using a URL, which may remain from an earlier update.
    if (int32_t(categoriesList.size()) < slots) {
        thumbsCount = std::min(slots - int32_t(categoriesList.size()), 2);
        const auto thumb = [&](size_t index, const char* name, std::string& url) {
            const Social::Banner& record = *info->mtxThumbsList[index];
            auto button = std::make_unique<MTXStoreCatButton>(Screens(), name, "", false);
            button->m_RegImg = button->m_SelImg = record.m_ImgData ? UI::Image::FromData(*record.m_ImgData) : nullptr;
            url = record.m_URL.value_or("");
            return button;
        };
        if (info->mtxThumbsList.empty()) {
            thumbsCount = 0;
        } else {
            thumb1 = thumb(0, "Thumb1", thumb1URL);
            if (thumbsCount == 2 && info->mtxThumbsList.size() > 1) thumb2 = thumb(1, "Thumb2", thumb2URL);
            else thumbsCount = 1;
        }
    }
    renderAtPoint();
}

void MTXStoreCatBar::renderBadge(int32_t number, double x, double y) {
    // Keeps number - 1 inside badgeImgs, which holds ten entries, and skips an image that did not
    // load.
    if (number < 1 || number > 10 || !badgeImgs[size_t(number - 1)]) return;
    const auto& image = badgeImgs[size_t(number - 1)];
    auto badge = std::make_shared<UI::ImageView>(UI::Rect::Make(x + 43, y + 5, image->Width(), image->Height()));
    badge->SetImage(image);
    badge->SetImageName("badge_" + std::to_string(number) + ".png");
    AddSubview(badge);
    // The number over its badge, so that it reads whatever the image holds.
    auto count = std::make_shared<UI::Label>(badge->Frame());
    count->SetText(std::to_string(number));
    count->SetFont(UI::Font::BoldSystemFont(10));
    count->SetTextColor(UI::Color::White());
    count->SetBackgroundColor(UI::Color::Clear());
    count->SetAlignment(UI::TextAlignment::kCenter);
    AddSubview(count);
}

void MTXStoreCatBar::renderAtPoint() {
    const MTXStoreLayout& layout = Screens().Layout();
    const double w = layout.mSlotWidth;
    const int32_t slots = std::max(2, layout.mSlots);
    // Everything is taken off and added again on each draw; the background goes in first so that
    // it stays behind the buttons.
    removeAllViews();
    AddSubview(background);
    buttonMyStuff->renderAtPoint(0, 0, *this);
    buttonNew->renderAtPoint(w, 0, *this);
    renderBadge(buttonNew->m_iBadges, w, 0);
    const int32_t count = int32_t(categoriesList.size());
    const int32_t first = count > slots ? currentArrayPos : 0;
    // When the categories do not fit, one slot goes to "More" and a page shows slots - 1 of them.
    // With 4 slots, 7 categories and currentArrayPos 6, min(3, 1) leaves a single button on the
    // last page.
    const int32_t shown = count > slots ? std::min(slots - 1, count - currentArrayPos) : count;
    for (int32_t k = 0; k < shown; ++k) {
        MTXStoreCatButton& button = *categoriesList[size_t(first + k)];
        button.renderAtPoint(w * (2 + k), 0, *this);
        renderBadge(button.m_iBadges, w * (2 + k), 0);
    }
    if (count > slots) buttonMore->renderAtPoint(w * (slots + 1), 0, *this);
    // Thumbnails are placed from the right edge, while receiveTouchPoint finds them by slot
    // number. The two agree when the screen is slots + 2 slots wide: with 4 slots of 80 on 480
    // points, thumb1 is at 400, slot 5, and thumb2 at 320, slot 4.
    if (thumb1) thumb1->renderAtPoint(layout.mScreenWidth - w, 0, *this);
    if (thumb2) thumb2->renderAtPoint(layout.mScreenWidth - 2 * w, 0, *this);
}

void MTXStoreCatBar::handleMoreButtonPress() {
    // The step is one page, the same slots - 1 that updateCategoriesList uses. With 4 slots and 7
    // categories the start goes 0, 3, 6 and then back to 0.
    const int32_t step = std::max(1, Screens().Layout().mSlots - 1);
    currentArrayPos += step;
    if (currentArrayPos >= int32_t(categoriesList.size())) currentArrayPos = 0;
}

void MTXStoreCatBar::receiveTouchPoint(UI::Point point) {
    MTXStoreInfo* info = Screens().StoreInfo();
    const MTXStoreLayout& layout = Screens().Layout();
    // The width is a divisor below, and a slightly negative x would be truncated to slot 0 and
    // open "MyStuff"; in these cases the bar is only redrawn.
    if (!info || layout.mSlotWidth <= 0 || point.x < 0) return renderAtPoint();
    const int32_t slots = std::max(2, layout.mSlots);
    const int32_t slot = int32_t(point.x / layout.mSlotWidth);
    const int32_t count = int32_t(categoriesList.size());
    std::optional<std::string> chosen;
    MTXStoreCatButton* touched = nullptr;
    if (slot == 0) {
        chosen = "MyStuff";
        touched = buttonMyStuff.get();
    } else if (slot == 1) {
        chosen = "New";
        touched = buttonNew.get();
    } else if (count > slots) {
        if (slot == slots + 1) {
            handleMoreButtonPress();
        } else if (slot <= slots && currentArrayPos + slot - 2 < count) {
            // Slots 0 and 1 are the fixed buttons, hence the - 2. With a page starting at 3, slot
            // 2 is category 3. A tap on an empty slot of a short last page fails the check above
            // and chooses nothing.
            touched = categoriesList[size_t(currentArrayPos + slot - 2)].get();
            chosen = touched->m_Title;
        }
    } else if (slot - 2 < count) {
        touched = categoriesList[size_t(slot - 2)].get();
        chosen = touched->m_Title;
    }
    // These slots cannot also hold a category, because thumbsCount is above zero only when there
    // are fewer categories than slots.
    if (thumbsCount >= 1 && slot == slots + 1 && !thumb1URL.empty()) info->launchURL(thumb1URL);
    if (thumbsCount == 2 && slot == slots && !thumb2URL.empty()) info->launchURL(thumb2URL);
    const std::string current = info->m_CurrCat.value_or("");
    // A tap on the category already on show sends no new request. Otherwise the category being
    // left is noted in m_VisitedCats, once at most, before m_CurrCat is overwritten.
    if (chosen && *chosen != current) {
        unselectAll();
        if (!current.empty() &&
            std::find(info->m_VisitedCats.begin(), info->m_VisitedCats.end(), current) == info->m_VisitedCats.end())
            info->m_VisitedCats.push_back(current);
        info->m_CurrCat = *chosen;
        setCategory(*chosen);
    }
    // Comes after unselectAll, which would release the button again. "More" leaves touched null,
    // so turning the page keeps the current selection.
    if (touched) touched->setButtonPressed(true);
    renderAtPoint();
}

void MTXStoreCatBar::setCategory(const std::string& category) {
    MTXStoreScreens& screens = Screens();
    // Loading starts before the request goes out, because OnStoreEvent looks at loadingState to
    // decide how a refusal or timeout is shown.
    screens.StartMTXStoreLoading(kLoadingItems);
    mStore.Core().LogTrackingEvent(40001, 3, category, 0, std::nullopt, mStore.Foundation().Now());
    int32_t requestId;
    if (category == "MyStuff") requestId = mStore.Core().VELD_GetOwnedStoreItems(Social::kListenerStoreScreens);
    else if (category == "New") requestId = mStore.Core().VELD_GetNewStoreItems(Social::kListenerStoreScreens);
    else requestId = mStore.Core().VELD_GetStoreItemsByCategory(category, Social::kListenerStoreScreens);
    // Both ids are replaced: OnStoreEvent drops an item list whose id is not m_listRequestId, so
    // after two quick taps the answer to the first cannot overwrite the second category's items.
    if (MTXStoreController* controller = screens.Controller()) controller->m_currRequestId = controller->m_listRequestId = requestId;
}

}  // namespace QZ::Store
