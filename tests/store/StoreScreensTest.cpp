// The module's own store screens, driven through the store context and the social core's double.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Renderer.h"
#include "social/core/SocialClasses.h"
#include "store/context/StoreContext.h"
#include "store/screens/MTXStoreBars.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"
#include "store/screens/MTXStoreViewController.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/social/support/ViewChecks.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZ::Social::MTXCategory;
using QZ::Social::MTXProduct;
using QZ::Social::SocialEvent;
using QZ::Store::MTXStoreInfo;
using Lines = std::vector<std::string>;

Fdn::Value Entry(int32_t sellId, const char* granted = nullptr) {
    Fdn::Dictionary entry;
    entry.Set("itemSellId", Fdn::Value(std::to_string(sellId)));
    if (granted) entry.Set("granted", Fdn::Value(granted));
    return Fdn::Value(std::move(entry));
}

using QZTest::StoreRun;

// The store's requests to the core since the last look, in order.
Lines TakeRequests(StoreRun& run) {
    Lines requests;
    requests.swap(run.core.mRequests);
    return requests;
}

TEST(StoreScreens, WithoutAControllerNothingHappens) {
    StoreRun run;
    const QZ::Social::StoreScreenHooks& hooks = run.core.mStoreScreenHooks;
    ASSERT_TRUE(hooks.MTXStoreDidBecomeActive && hooks.MTXStoreDidEnterBackground);
    hooks.MTXStoreDidBecomeActive();
    hooks.MTXStoreWillEnterForeground();
    hooks.MTXStorePauseApp();
    hooks.MTXStoreDidEnterBackground();
    run.Screens().ShowMTXStoreError(-1111, true);
    run.Screens().StartMTXStoreLoading(0);
    run.Screens().CheckMTXStoreSupport();
    EXPECT_TRUE(run.core.TakeEvents().empty());
    EXPECT_TRUE(TakeRequests(run).empty());
    EXPECT_EQ(run.Controller(), nullptr);
}

TEST(StoreScreens, LoadingMessagesErrorsAndLeaving) {
    StoreRun run;
    run.Open();
    EXPECT_EQ(TakeRequests(run), Lines{"GetNewStoreItems"});
    EXPECT_EQ(run.core.mBindings[run.core.mLastRequestId], 1);
    EXPECT_EQ(run.Message(), "Loading items...\n\n\n");
    EXPECT_EQ(run.Button(), "Cancel");
    run.Screens().StartMTXStoreLoading(7);
    EXPECT_EQ(run.Message(), "Loading ...\n\n\n");
    run.Screens().ShowMTXStoreError(-4242, false);  // no text of its own
    EXPECT_EQ(run.Message(), "Something went wrong. Please try again later.");
    EXPECT_EQ(run.Button(), "Dismiss");
    run.Screens().ShowMTXStoreError(-3333, false);
    EXPECT_EQ(run.Message(), "The purchase was cancelled.");
    // The list answer fills the table and leaves the message with a button to its button.
    run.AnswerList(3);
    EXPECT_EQ(run.Screen().itemsView->NumberOfRows(0), 3);
    EXPECT_EQ(run.Message(), "The purchase was cancelled.");
    run.Screen().msgView->TapButton(0);
    // Exit: event 34 to the game, the item states written, and the status bar's orientation
    // found on entering (landscape) back, though something turned it while the store was open.
    QZ::Platform::SetStatusBarOrientation(1);
    UI::Tap(*run.Screen().navBar->exitBt);
    EXPECT_EQ(run.Controller(), nullptr);
    EXPECT_EQ(QZ::Platform::GetStatusBarOrientation(), 3);
    EXPECT_EQ(run.core.TakeEvents().back(), "game 34 0");
    EXPECT_TRUE(std::filesystem::exists(run.Docs() + "/itemState"));
    run.loop.Advance(0.1);
    EXPECT_TRUE(run.app->Windows().empty());
}

TEST(StoreScreens, BackgroundInAFirstLoadWithoutAStoreLeavesSilently) {
    StoreRun run;
    run.core.mbStoreSupported = false;
    run.Open();
    QZ::Store::MTXStoreViewController* screen = &run.Screen();
    run.core.mStoreScreenHooks.MTXStoreDidEnterBackground();
    EXPECT_EQ(run.Controller(), nullptr);
    EXPECT_EQ(run.core.TakeEvents(), Lines{"game 34 0"});
    // The -9999 text never went up: the application was paused.
    EXPECT_FALSE(screen->msgView && screen->msgView->Message().find("no items") != std::string::npos);

    // In the foreground the same answer shows it, and its dismissal leaves the store.
    StoreRun shown;
    shown.core.mbStoreSupported = false;
    shown.Open();
    shown.AnswerList(0);
    EXPECT_EQ(shown.Message(), "The store is not available and has no items to show.");
    shown.Screen().msgView->TapButton(0);
    EXPECT_EQ(shown.Controller(), nullptr);
    EXPECT_EQ(shown.core.TakeEvents().back(), "game 34 0");
}

TEST(StoreScreens, TextsInUtf16FallBackToEnglish) {
    StoreRun run;
    // Files written by Python's json and UTF-16 codec: "de" and "en" only; the help has no "fr".
    const auto written = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import json,sys\n"
         "d=sys.argv[1]\n"
         "def put(n,o): open(d+'/'+n,'wb').write(json.dumps(o).encode('utf-16'))\n"
         "put('store_strings.json',{'strings':[{'de':[{'LoadingItems':'Lade...'}]},{'en':[{'LoadingItems':'Loading (en)'}]}]})\n"
         "put('store_images.json',{'image_names':[{'de':[{'ExitImg':'x.png'}]}]})\n"
         "put('store_help.json',{'de':'<p>Hilfe</p>','en':'<p>Help (en)</p>'})\n",
         run.Bundle()});
    ASSERT_EQ(written.mExitCode, 0);
    run.Open("fr");
    EXPECT_EQ(run.Controller()->getString("LoadingItems"), "Loading (en)");
    EXPECT_EQ(run.Message(), "Loading (en)\n\n\n");
    // A file without "en" gives no table; the help page without French is the English one.
    EXPECT_FALSE(run.Controller()->imageNames);
    EXPECT_EQ(run.Controller()->getImageName("ExitImg"), std::nullopt);
    EXPECT_EQ(run.Controller()->getHelpText(), "<p>Help (en)</p>");
    // The shipped help has French of its own.
    StoreRun shipped;
    shipped.Open("fr");
    EXPECT_NE(shipped.Controller()->getHelpText().find("Aide de la boutique"), std::string::npos);
    EXPECT_NE(std::find(run.core.mLog.begin(), run.core.mLog.end(),
                        "Error!!!!!!Error messages file or targeted language not found: " + run.Bundle() +
                            "/store_images.json"),
              run.core.mLog.end());
}

TEST(StoreScreens, ItemStatesAndTheirFile) {
    StoreRun run;
    {
        MTXStoreInfo& info = run.Screens().CreateStoreInfo();
        info.mtxItemsList = std::vector<std::shared_ptr<MTXProduct>>{run.Item(1), run.Item(2, true), run.Item(3), run.Item(4)};
        (*info.mtxItemsList)[2]->m_bConsumable = true;
        EXPECT_EQ(info.getItemStatus(1), 0);
        EXPECT_EQ(info.getItemStatus(2), 2);  // granted by the server: stored from the first lookup
        EXPECT_EQ(info.mtxItemState.Get("2").String(), "2");
        info.updateItemStatus(3, 3);
        EXPECT_EQ(info.getItemStatus(3), 1);  // a consumable install is stored as bought again
        info.updateItemStatus(4, 3);
        (*info.mtxItemsList)[3]->m_Version = "1.1";
        EXPECT_EQ(info.getItemStatus(4), 2);  // installed at 1.0, now 1.1
        EXPECT_EQ(info.mtxItemState.Get("4").String(), "3");
        EXPECT_EQ(info.findItemIndex(99), -1);
        EXPECT_EQ(info.getDownloadedItemsList(), Lines{"4"});
        run.Screens().ReleaseMTXStoreGlobals();
    }
    // Python's plistlib reads the keyed archive's root as [states, versions].
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib,sys\n"
         "p=plistlib.load(open(sys.argv[1],'rb'));o=p['$objects']\n"
         "def v(x):\n"
         "  x=o[x.data] if isinstance(x,plistlib.UID) else x\n"
         "  if isinstance(x,dict) and 'NS.keys' in x: return {v(k):v(w) for k,w in zip(x['NS.keys'],x['NS.objects'])}\n"
         "  if isinstance(x,dict) and 'NS.objects' in x: return [v(w) for w in x['NS.objects']]\n"
         "  return x\n"
         "r=v(p['$top']['root']);print(sorted(r[0].items()), sorted(r[1].items()))",
         run.Docs() + "/itemState"});
    EXPECT_EQ(read.mOutput,
              "[('2', '2'), ('3', '1'), ('4', '3')] [('2', '1.0'), ('3', '1.0'), ('4', '1.0')]\n");
    // The next store reads them; a damaged file leaves empty states.
    EXPECT_EQ(run.Screens().CreateStoreInfo().mtxItemState.Get("4").String(), "3");
    run.Screens().ReleaseMTXStoreGlobals();
    run.loop.Advance(0.1);
    QZTest::WriteFileText(run.Docs() + "/itemState", "bplist00 broken");
    EXPECT_TRUE(run.Screens().CreateStoreInfo().mtxItemState.Empty());
    EXPECT_EQ(run.core.mLog.back(), "Exception unarchiving 'itemState'");
}

TEST(StoreScreens, InitialSelectionByItemCount) {
    for (const auto& [count, row] : std::vector<std::pair<int, int>>{{7, 2}, {2, 1}, {0, -1}}) {
        SCOPED_TRACE(count);
        StoreRun run;
        run.Open();
        run.AnswerList(count);
        EXPECT_EQ(run.Screen().selection ? run.Screen().selection->row : -1, row);
        EXPECT_EQ(run.Message(), "(none)");
    }
    // A row the host names first.
    StoreRun named;
    named.Open();
    named.Controller()->m_InitialHighlightRow = 4;
    named.AnswerList(7);
    EXPECT_EQ(named.Screen().selection->row, 3);
}

// The selected free item's button: its free face stays two ticks, turns into the free face with
// its blank title, and that one turns back to the install face after one tick.
TEST(StoreScreens, TheFreeButtonFaceTurnsBack) {
    StoreRun run;
    run.Open();
    auto free = run.Item(1002);
    free->m_bFreeItem = true;
    run.core.Answer(SocialEvent::kStoreItemList, run.core.mLastRequestId,
                    Fdn::Value(Fdn::Array{Fdn::Value(std::shared_ptr<Fdn::Object>(run.Item(1001))),
                                          Fdn::Value(std::shared_ptr<Fdn::Object>(free))}));
    ASSERT_TRUE(run.Screen().selection);
    ASSERT_EQ(run.Screen().selection->row, 1);
    UI::TableViewCell* cell = run.Screen().itemsView->CellForRow({0, 1});
    ASSERT_NE(cell, nullptr);
    auto* button = static_cast<UI::Button*>(UI::FindByOutlet(*cell, "itemButton"));
    ASSERT_NE(button, nullptr);
    const std::string freeWord = run.Controller()->wordOfImage("FreeImg");
    const std::string installWord = run.Controller()->wordOfImage("InstallImg");
    ASSERT_NE(freeWord, installWord);
    std::vector<std::string> faces{button->CurrentTitle()};
    for (int tick = 0; tick < 5; ++tick) {
        run.loop.Advance(1.5);
        faces.push_back(button->CurrentTitle());
    }
    EXPECT_EQ(faces, (Lines{freeWord, freeWord, freeWord, installWord, installWord, freeWord}));
}

// Install on a bought item that has nothing to download: the item is ready, its progress ends and
// the row turns to its installed face, in the store's row and after a restore alike.
TEST(StoreScreens, AnInstallWithoutContentEnds) {
    StoreRun run;
    run.Open();
    run.AnswerList(2);
    for (auto& item : *run.Info().mtxItemsList) {
        item->m_bDownlodable = false;
        item->m_bGranted = true;
    }
    run.Screen().loadMtxProductsList();
    TakeRequests(run);
    run.core.TakeEvents();
    run.Screen().downloadAction(0);
    EXPECT_EQ(run.Message(), "Installing item...\n\n\n");
    run.loop.Advance(0.1);
    EXPECT_EQ(run.Message(), "(none)");
    EXPECT_EQ(run.Controller()->loadingState, -1);
    EXPECT_EQ(run.Info().getItemStatus(1001), QZ::Store::kItemInstalled);
    EXPECT_TRUE(TakeRequests(run).empty());
    const Lines notified = run.core.TakeEvents();
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].rfind("game 14 0 ", 0), 0u) << notified[0];
    UI::TableViewCell* cell = run.Screen().itemsView->CellForRow({0, 0});
    ASSERT_NE(cell, nullptr);
    auto* button = static_cast<UI::Button*>(UI::FindByOutlet(*cell, "itemButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->CurrentTitle(), run.Controller()->wordOfImage("InstalledImg"));

    // Restored: the install runs to its end as well.
    run.Screen().itemsRestored(Fdn::Array{Entry(1002, "1")});
    run.loop.Advance(0.1);
    EXPECT_EQ(run.Message(), "Restore finished: 1 of 1 items installed.");
    EXPECT_EQ(run.Info().getItemStatus(1002), QZ::Store::kItemInstalled);
}

// A double tap on Buy Now asks the core once; once the result is in, the button works again.
TEST(StoreScreens, BuyNowIsInertWhileItsPurchaseIsUnderWay) {
    StoreRun run;
    run.Open();
    run.AnswerList(2);
    TakeRequests(run);
    run.Screen().buyAction(0);
    run.Screen().buyAction(0);
    EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
    run.Screen().buyAction(1);  // another item is not held up
    EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1002"});
    Fdn::Value refused = Entry(1001);
    refused.MutableDictionary().Set("resultCode", Fdn::Value("-4444"));
    run.core.Answer(SocialEvent::kPurchaseFailed, run.core.IdOf("PurchaseStoreItem 1001"), refused);
    run.Screen().buyAction(0);
    EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
}

TEST(StoreScreens, RestoreInstallsWhatIsNotInstalled) {
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    run.Info().updateItemStatus(1002, 3);
    TakeRequests(run);
    UI::Tap(*run.Screen().navBar->restoreBt);  // not on show outside "MyStuff"
    run.Screen().navBar->restoreItemsAction();
    // The wait for the platform store has its Cancel, as a purchase from the buy button has.
    EXPECT_EQ(run.Message(), "Restoring your items...\n\n\n");
    EXPECT_EQ(run.Button(), "Cancel");
    Fdn::Array restored;
    for (int id : {1001, 1002, 1003, 1999}) restored.push_back(Entry(id, "1"));
    run.core.Answer(SocialEvent::kRestoreFinished, run.core.mLastRequestId, Fdn::Value(restored));
    EXPECT_EQ(run.Message(), "Installing restored item 1 of 2\n\n\n");
    run.core.Answer(SocialEvent::kItemDownloaded, run.core.mLastRequestId, Entry(1003));
    EXPECT_EQ(run.Message(), "Installing restored item 2 of 2\n\n\n");
    run.core.Answer(SocialEvent::kItemDownloaded, run.core.mLastRequestId, Entry(1001));
    EXPECT_EQ(run.Message(), "Restore finished: 2 of 2 items installed.");
    EXPECT_EQ(TakeRequests(run), (Lines{"RestoreStoreItems", "DownloadStoreItem 1003", "DownloadStoreItem 1001"}));
    EXPECT_EQ(run.Info().getItemStatus(1001), 3);

    // Nothing granted: nothing to restore.
    run.Screen().itemsRestored(Fdn::Array{Entry(1001, "0")});
    EXPECT_EQ(run.Message(), "No purchases were found to restore.");

    // Cancel gives the restore's wait up: its request is cancelled and the message goes.
    run.Screen().navBar->restoreItemsAction();
    const int32_t restore = run.core.mLastRequestId;
    TakeRequests(run);
    ASSERT_EQ(run.Button(), "Cancel");
    run.Screen().msgView->TapButton(0);
    EXPECT_EQ(TakeRequests(run), Lines{"CancelCoreRequest " + std::to_string(restore)});
    EXPECT_EQ(run.Message(), "(none)");
    EXPECT_EQ(run.Controller()->loadingState, -1);
}

// A wait whose request gets no answer (36), or whose list is refused (8), ends in the failure,
// which its button closes and the store stays open: the item list's load and the restore.
TEST(StoreScreens, AWaitWithoutAnAnswerEndsInItsFailure) {
    struct Case {
        SocialEvent event;
        Fdn::Value data;
    };
    for (const Case& c : {Case{SocialEvent::kRequestTimedOut, Fdn::Value()}, Case{SocialEvent(8), Fdn::Value("-10512")}}) {
        SCOPED_TRACE(int(c.event));
        StoreRun run;
        run.Open();
        EXPECT_EQ(run.Message(), "Loading items...\n\n\n");
        run.core.Answer(c.event, run.core.mLastRequestId, c.data);
        EXPECT_EQ(run.Message(), "Something went wrong. Please try again later.");
        ASSERT_EQ(run.Button(), "Dismiss");
        run.Screen().msgView->TapButton(0);
        EXPECT_EQ(run.Message(), "(none)");
        ASSERT_NE(run.Controller(), nullptr);
        EXPECT_EQ(run.Controller()->loadingState, -1);
    }
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    run.Screen().navBar->restoreItemsAction();
    EXPECT_EQ(run.Message(), "Restoring your items...\n\n\n");
    run.core.Answer(SocialEvent::kRequestTimedOut, run.core.mLastRequestId);
    EXPECT_EQ(run.Message(), "Your purchases could not be restored.");
    ASSERT_EQ(run.Button(), "Dismiss");
    run.Screen().msgView->TapButton(0);
    EXPECT_EQ(run.Message(), "(none)");
}

// Categories 1 to `count`, each with badge `badge`.
std::vector<std::shared_ptr<MTXCategory>> Categories(int count, int32_t badge = 0) {
    std::vector<std::shared_ptr<MTXCategory>> list;
    for (int i = 1; i <= count; ++i) {
        auto category = std::make_shared<MTXCategory>();
        category->m_iCategoryId = i;
        category->m_Title = "Cat " + std::to_string(i);
        category->m_BadgesCount = badge;
        list.push_back(category);
    }
    return list;
}

// The names of the bar's category buttons on show, left to right.
Lines Shown(const QZ::Store::MTXStoreCatBar& bar) {
    Lines names;
    for (const auto& view : bar.Subviews())
        if (view->ClassName() == std::string("ImageView") && !view->OutletName().empty())
            names.push_back(view->OutletName());
    return names;
}

TEST(StoreBars, PagesThumbnailsBadgesAndMyStuff) {
    StoreRun run;
    run.Screens().Layout().mSlots = 4;
    run.Screens().Layout().mSlotWidth = 80;
    run.Open();
    run.Info().mtxCatsList = Categories(9);
    run.AnswerList(2);
    QZ::Store::MTXStoreCatBar& bar = *run.Screen().catBar;
    EXPECT_EQ(Shown(bar), (Lines{"MyStuff", "New", "1", "2", "3", "More"}));
    for (const Lines& page : {Lines{"4", "5", "6"}, Lines{"7", "8", "9"}, Lines{"1", "2", "3"}}) {
        bar.touchesEnded({5 * 80 + 10, 20});  // "More", at slot S + 1
        EXPECT_EQ(Shown(bar), (Lines{"MyStuff", "New", page[0], page[1], page[2], "More"}));
    }
    // A category of the page: its list is asked for and the category left is remembered.
    run.core.TakeEvents();
    bar.touchesEnded({3 * 80 + 10, 20});
    EXPECT_EQ(run.Info().m_CurrCat, "2");
    EXPECT_EQ(run.Info().m_VisitedCats, Lines{"New"});
    EXPECT_EQ(TakeRequests(run).back(), "GetStoreItemsByCategory 2");
    EXPECT_EQ(run.core.mTracking.back(), "track 40001 3=2 0=(null)");

    // Two categories leave two free slots; one thumbnail record shows only "Thumb1".
    run.Info().mtxCatsList = Categories(2, 15);
    auto thumb = std::make_shared<QZ::Social::Banner>();
    thumb->m_URL = "https://thumb.example/1";
    run.Info().mtxThumbsList = {thumb};
    run.Info().m_CurrCat = "New";
    run.core.mNewItemsBadge = 0;
    bar.updateCategoriesList();
    EXPECT_EQ(bar.thumbsCount, 1);
    EXPECT_TRUE(bar.thumb1 && !bar.thumb2);
    EXPECT_EQ(Shown(bar), (Lines{"MyStuff", "New", "1", "2", "Thumb1"}));
    bar.touchesEnded({5 * 80 + 10, 20});
    EXPECT_EQ(run.core.TakeEvents(), Lines{"link https://thumb.example/1"});
    // Badges: 15 on a category shows the tenth image; 0 and 11 draw none.
    const auto badges = [&bar](const std::string& name) {
        const std::string dump = UI::DumpTree(bar);
        size_t count = 0;
        for (size_t at = dump.find(name); at != std::string::npos; at = dump.find(name, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(badges("image=badge_10.png"), 2u);
    EXPECT_EQ(badges("image=badge_"), 2u);
    const size_t before = bar.Subviews().size();
    bar.renderBadge(0, 0, 0);
    bar.renderBadge(11, 0, 0);
    EXPECT_EQ(bar.Subviews().size(), before);
    run.core.mNewItemsBadge = 15;  // "New" is current: the badge counts the items on show
    bar.updateCategoriesList();
    EXPECT_EQ(bar.buttonNew->m_iBadges, 2);

    // "MyStuff": the ticker hides and taps on it do nothing.
    auto ticker = std::make_shared<QZ::Social::Ticker>();
    ticker->m_Message = "News of the store";
    ticker->m_URL = "https://ticker.example";
    ticker->m_iTickerId = 9;
    run.Info().mtxTickerList = std::vector<std::shared_ptr<QZ::Social::Ticker>>{ticker};
    QZ::Store::MTXStoreNavBar& nav = *run.Screen().navBar;
    nav.updateTicker(-1);
    EXPECT_FALSE(nav.ticker->IsHidden());
    EXPECT_EQ(nav.ticker->Text(), "News of the store");
    nav.touchesEnded({200, 20});
    EXPECT_EQ(run.core.TakeEvents(), Lines{"link https://ticker.example"});
    EXPECT_EQ(run.core.mTracking.back(), "track 30014 16=9 0=(null)");
    bar.touchesEnded({10, 20});
    EXPECT_EQ(run.Info().m_CurrCat, "MyStuff");
    run.AnswerList(0);
    EXPECT_TRUE(nav.ticker->IsHidden());
    run.core.TakeEvents();
    nav.touchesEnded({200, 20});
    EXPECT_TRUE(run.core.TakeEvents().empty());
    EXPECT_EQ(run.Screen().itemsView->NumberOfRows(0), 1);  // the row saying the list is empty
}

// A finger pressed and lifted on either bar through the store window's own touch path, as the
// window's pointer sends it: the category bar chooses and pages, the top bar opens the ticker's
// link except over the patches at its ends.
TEST(StoreBars, TouchesThroughTheWindow) {
    struct Case {
        const char* what;
        bool onTopBar;
        UI::Point at;
        const char* category;  // current afterwards
        const char* firstShown;  // the first category of the page on show
        Lines requests;
        Lines events;
    };
    const Case cases[] = {
        {"a category of the page", false, {3 * 80 + 10, 20}, "2", "1", {"GetStoreItemsByCategory 2"}, {}},
        {"MyStuff", false, {10, 20}, "MyStuff", "1", {"GetOwnedStoreItems"}, {}},
        {"More", false, {5 * 80 + 10, 20}, "New", "4", {}, {}},
        {"the ticker", true, {200, 20}, "New", "1", {}, {"link https://ticker.example"}},
        {"the left patch", true, {62, 20}, "New", "1", {}, {}},
        {"the right patch", true, {480 - 60, 42}, "New", "1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRun run;
        run.Screens().Layout().mSlots = 4;
        run.Screens().Layout().mSlotWidth = 80;
        run.Open();
        run.Info().mtxCatsList = Categories(9);
        auto ticker = std::make_shared<QZ::Social::Ticker>();
        ticker->m_Message = "News of the store";
        ticker->m_URL = "https://ticker.example";
        run.Info().mtxTickerList = std::vector<std::shared_ptr<QZ::Social::Ticker>>{ticker};
        run.AnswerList(2);
        run.Screen().navBar->updateTicker(-1);
        run.core.TakeEvents();
        TakeRequests(run);
        UI::View& bar = c.onTopBar ? static_cast<UI::View&>(*run.Screen().navBar) : *run.Screen().catBar;
        ASSERT_TRUE(bar.GetWindow());
        UI::DragFrom(bar, c.at, 0, 0, 0);
        EXPECT_EQ(run.Info().m_CurrCat, c.category);
        EXPECT_EQ(Shown(*run.Screen().catBar).at(2), c.firstShown);
        EXPECT_EQ(TakeRequests(run), c.requests);
        EXPECT_EQ(run.core.TakeEvents(), c.events);
    }
}

// The item screen as a user reads it: every bar and item button shows its title (the price
// from the catalogue or the word its image stands for), no text is cut by its frame or the
// screen's edge, and the category titles lie under their icons; in every shipped language.
TEST(StoreScreens, EveryButtonReadsAndNoTextIsCut) {
    const auto seen = [](StoreRun& run) {
        const UI::View& window = *run.Controller()->window;
        EXPECT_EQ(QZTest::BlankButtons(window), Lines{});
        EXPECT_EQ(QZTest::CutTexts(window, run.app->Text()), Lines{});
        UI::Renderer drawn(run.app->Text());
        ASSERT_TRUE(drawn.Render(window));
        EXPECT_EQ(QZTest::FaintButtonTitles(window, drawn), Lines{});
        // The opened row's description reads on its panel (the panel bare at the view's corner).
        const auto& description = run.Screen().descTextView;
        ASSERT_TRUE(description && !description->Text().empty());
        const UI::Rect at = QZTest::ViewCheckDetail::InTop(*description);
        const std::vector<uint8_t> panel = drawn.PixelAt(int(at.MaxX()) - 2, int(at.MaxY()) - 2);
        const UI::Color& ink = description->TextColor();
        EXPECT_GE(QZTest::ContrastRatio({ink.r, ink.g, ink.b}, {panel[0] / 255.0, panel[1] / 255.0, panel[2] / 255.0}), 4.5);
        QZ::Store::MTXStoreCatBar& bar = *run.Screen().catBar;
        for (const auto* button : {bar.buttonMyStuff.get(), bar.buttonNew.get()}) {
            ASSERT_TRUE(button->myTitleLabel->Superview());
            EXPECT_FALSE(QZTest::TextOverlaps(*button->myTitleLabel, *button->myImgView, run.app->Text()))
                << button->myTitleLabel->Text();
        }
    };
    for (const std::string language : {"fr", "de", "it", "es", "ja", "ko", "zh"}) {
        SCOPED_TRACE(language);
        StoreRun other;
        other.Open(language);
        other.AnswerList(4);
        seen(other);
    }
    StoreRun run;
    run.Open();
    run.AnswerList(4);
    seen(run);
    // The selected row alternates its price with the buy face, which reads "Buy Now".
    const auto* price = static_cast<const UI::Button*>(UI::FindByText(*run.Controller()->window, "$0.99"));
    ASSERT_NE(price, nullptr);
    EXPECT_NE(UI::FindByText(*run.Controller()->window, "Buy Now"), nullptr);
}

TEST(StoreScreens, ItemScreenGoldenAndRendering) {
    StoreRun run;
    run.Open();
    run.AnswerList(4);
    ASSERT_TRUE(run.Screen().selection);
    EXPECT_EQ(run.Screen().selection->row, 2);
    const std::string dump = UI::DumpTree(*run.Controller()->window);
    const std::string goldenPath = QZ_TEST_DATA_DIR "/store/item_screen.golden";
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(QZTest::WriteFileText(goldenPath, dump));
    }
    const auto golden = QZTest::ReadFileBytes(goldenPath);
    EXPECT_EQ(dump, std::string(golden.begin(), golden.end())) << dump;

    UI::Renderer renderer(run.app->Text());
    ASSERT_TRUE(renderer.Render(*run.Controller()->window));
    ASSERT_TRUE(renderer.WritePng(run.dir / "store.png"));
    const auto expect = [&renderer](int x, int y, std::vector<uint8_t> rgb) {
        const std::vector<uint8_t> pixel = renderer.PixelAt(x, y);
        EXPECT_EQ(std::vector<uint8_t>(pixel.begin(), pixel.begin() + 3), rgb) << x << "," << y;
    };
    // Rows run left to right: 0 and 1 at 120 points each, the selected row 2 from x = 240.
    expect(250, 200, {0x5b, 0x2c, 0x6f});  // open_panel.png of the selected row
    expect(60, 100, {200, 60, 40});        // row 0's screenshot
    expect(252, 240, {0x1e, 0x84, 0x49});  // the selected row's price face
    expect(90, 295, {0xf3, 0x9c, 0x12});   // "New", pressed, in the category bar
    expect(30, 295, {0x85, 0x92, 0x9e});   // "MyStuff"
    expect(240, 22, {0x15, 0x43, 0x60});   // the top bar
}

}  // namespace

namespace {

TEST(StoreScreens, StoreStateArchivesByItsKeys) {
    StoreRun run;
    MTXStoreInfo::Register(run.foundation->Classes());
    QZ::Social::RegisterSocialCoreClasses(run.foundation->Classes());
    MTXStoreInfo info;
    info.mtxItemState.Set("1001", Fdn::Value("3"));
    info.mtxItemsList = std::vector<std::shared_ptr<MTXProduct>>{run.Item(1001)};
    info.mtxCatsList = Categories(2);
    auto ticker = std::make_shared<QZ::Social::Ticker>();
    ticker->m_Message = "News";
    info.mtxTickerList = std::vector<std::shared_ptr<QZ::Social::Ticker>>{ticker};
    info.mtxBanner = std::make_shared<QZ::Social::Banner>();
    info.mtxBanner->m_iBannerId = 4;
    info.m_CurrCat = "New";
    info.m_VisitedCats = {"MyStuff"};
    const auto archive = Fdn::ArchiveRootObject(Fdn::Value(std::shared_ptr<Fdn::Object>(info.clone())));
    ASSERT_TRUE(archive.Ok()) << archive.error;
    const auto read = Fdn::UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(archive.value.data()), archive.value.size()),
        run.foundation->Classes());
    ASSERT_TRUE(read.Ok()) << read.error;
    const auto copy = read.value.As<MTXStoreInfo>(MTXStoreInfo::kClassName);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mtxItemState.Get("1001").String(), "3");
    ASSERT_TRUE(copy->mtxItemsList && copy->mtxItemsList->size() == 1);
    EXPECT_TRUE((*copy->mtxItemsList)[0]->isEqual(*(*info.mtxItemsList)[0]));
    EXPECT_EQ(copy->mtxCatsList.size(), 2u);
    ASSERT_TRUE(copy->mtxTickerList && copy->mtxTickerList->size() == 1);
    EXPECT_EQ((*copy->mtxTickerList)[0]->m_Message, "News");
    ASSERT_TRUE(copy->mtxBanner);
    EXPECT_EQ(copy->mtxBanner->m_iBannerId, 4);
    EXPECT_EQ(copy->m_CurrCat, "New");
    EXPECT_EQ(copy->m_VisitedCats, Lines{"MyStuff"});
}

}  // namespace

namespace {

TEST(StoreScreens, PurchaseInstallAndTheirFailures) {
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    TakeRequests(run);
    // Too little space for the pack: nothing is asked.
    run.core.mFreeSpace = 10;
    (*run.Info().mtxItemsList)[0]->m_iPackSize = 1000;
    run.Screen().buyAction(0);
    EXPECT_EQ(run.Message(), "There is not enough free space for this item.");
    EXPECT_TRUE(TakeRequests(run).empty());
    run.core.mFreeSpace = uint64_t(1) << 30;
    run.Screen().buyAction(0);
    EXPECT_EQ(run.Message(), "Purchasing item...\n\n\n");
    EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
    EXPECT_EQ(run.core.mTracking, (Lines{"track 40003 2=1001 3=New", "track 40009 2=1001 15=Slot #1"}));
    // Granted: state 2 and the install; its end closes the message and the item is installed.
    Fdn::Value granted = Entry(1001, "1");
    run.core.Answer(SocialEvent::kPurchaseRecorded, run.core.mLastRequestId, granted);
    EXPECT_EQ(TakeRequests(run), Lines{"DownloadStoreItem 1001"});
    EXPECT_EQ(run.Message(), "Installing item...\n\n\n");
    EXPECT_EQ(run.Info().mtxItemState.Get("1001").String(), "2");
    run.core.Answer(SocialEvent::kItemDownloaded, run.core.mLastRequestId, Entry(1001));
    EXPECT_EQ(run.Message(), "(none)");
    EXPECT_EQ(run.Info().getItemStatus(1001), 3);
    // A refused purchase: the item stays unbought and the code's text shows.
    run.Screen().buyAction(1);
    Fdn::Value refused = Entry(1002);
    refused.MutableDictionary().Set("resultCode", Fdn::Value("-3333"));
    run.core.Answer(SocialEvent::kPurchaseFailed, run.core.mLastRequestId, refused);
    EXPECT_EQ(run.Message(), "The purchase was cancelled.");
    EXPECT_FALSE((*run.Info().mtxItemsList)[1]->m_bGranted);
    // Cancel on a progress message cancels the request in the core.
    run.Screen().downloadAction(0);
    TakeRequests(run);
    ASSERT_TRUE(run.Screen().msgView);
    run.Screen().msgView->TapButton(0);
    EXPECT_EQ(TakeRequests(run), Lines{"CancelCoreRequest " + std::to_string(run.core.mLastRequestId)});
    EXPECT_EQ(run.Controller()->loadingState, -1);
}

}  // namespace

namespace {

// The row button of the selected row as it stands now.
UI::Button* SelectedButton(StoreRun& run) {
    if (!run.Screen().selection) return nullptr;
    UI::TableViewCell* cell = run.Screen().itemsView->CellForRow(*run.Screen().selection);
    return cell ? static_cast<UI::Button*>(UI::FindByOutlet(*cell, "itemButton")) : nullptr;
}

Fdn::Value Failure(int32_t sellId, const char* code) {
    Fdn::Value failure = Entry(sellId);
    failure.MutableDictionary().Set("resultCode", Fdn::Value(code));
    return failure;
}

// The selected item's button swaps its price for "Buy Now": a click on the price collapses the
// column, a click on "Buy Now" buys.
TEST(StoreScreens, TheSelectedButtonActsAsTheFaceItShows) {
    StoreRun run;
    run.Open();
    run.AnswerList(4);
    TakeRequests(run);
    ASSERT_NE(SelectedButton(run), nullptr);
    const int row = run.Screen().selection->row;
    EXPECT_EQ(SelectedButton(run)->CurrentTitle(), "$0.99");
    ASSERT_TRUE(UI::Tap(*SelectedButton(run)));
    EXPECT_FALSE(run.Screen().selection);
    EXPECT_TRUE(TakeRequests(run).empty());
    run.Screen().selectRow({0, row}, false);
    run.loop.Advance(1.5);
    ASSERT_NE(SelectedButton(run), nullptr);
    ASSERT_EQ(SelectedButton(run)->CurrentTitle(), "Buy Now");
    ASSERT_TRUE(UI::Tap(*SelectedButton(run)));
    EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1003"});
    EXPECT_EQ(run.Message(), "Purchasing item...\n\n\n");
}

// What the user has is not offered again: the selected row of a bought or installed item keeps
// its install or installed face tick after tick (no price flashing as for sale), and no "NEW"
// ribbon stays on it, in My Stuff or elsewhere; the item for sale beside it still alternates its
// price and keeps its ribbon.
TEST(StoreScreens, AnItemTheUserHasShowsNoPriceNorNewRibbon) {
    for (const int32_t state : {2, 3}) {
        SCOPED_TRACE(state);
        StoreRun run;
        run.Open();
        auto had = run.Item(1001, true), sold = run.Item(1002);
        had->m_bItemNew = sold->m_bItemNew = true;
        run.Info().updateItemStatus(1001, state);
        for (const char* category : {"New", "MyStuff"}) {
            SCOPED_TRACE(category);
            run.Info().m_CurrCat = category;
            run.core.Answer(SocialEvent::kStoreItemList, run.core.mLastRequestId,
                            Fdn::Value(Fdn::Array{Fdn::Value(std::shared_ptr<Fdn::Object>(had)),
                                                  Fdn::Value(std::shared_ptr<Fdn::Object>(sold))}));
            const std::string ribbon = "image=" + run.Info().getImageName("NewRibbonImg").value_or("?");
            for (const int row : {0, 1}) {
                run.Screen().selectRow({0, row}, false);
                UI::TableViewCell* cell = run.Screen().itemsView->CellForRow({0, row});
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(UI::DumpTree(*cell).find(ribbon) != std::string::npos, row == 1) << "row " << row;
                Lines faces;
                for (int tick = 0; tick < 4; ++tick) {
                    ASSERT_NE(SelectedButton(run), nullptr);
                    faces.push_back(SelectedButton(run)->CurrentTitle());
                    run.loop.Advance(1.5);
                }
                const bool priced = std::find(faces.begin(), faces.end(), "$0.99") != faces.end();
                EXPECT_EQ(priced, row == 1) << "row " << row << ": " << ::testing::PrintToString(faces);
                if (row == 0) {
                    const std::string word = run.Controller()->wordOfImage(state == 3 ? "InstalledImg" : "InstallImg");
                    EXPECT_EQ(faces, Lines(4, word));
                }
            }
        }
    }
}

// A message is changed only by the request it waits on: a late list answer, the end of a
// purchase given up or a restore's second failure leave a message with a button, or the
// progress of the purchase under way, as they were; the list still fills.
TEST(StoreScreens, OnlyTheRequestAMessageWaitsOnChangesIt) {
    struct Case {
        const char* name;
        std::function<void(StoreRun&)> before;  // leaves the message that must stay
        std::function<void(StoreRun&)> late;
        std::string message;
    };
    const auto owned = [](StoreRun& run) {
        run.Screen().catBar->receiveTouchPoint({1, 1});  // My Stuff: its list is asked for
        return run.core.IdOf("GetOwnedStoreItems");
    };
    const auto lateList = [](StoreRun& run, int32_t id) {
        run.core.Answer(SocialEvent::kStoreItemList, id,
                        Fdn::Value(Fdn::Array{Fdn::Value(std::shared_ptr<Fdn::Object>(run.Item(1001, true)))}));
    };
    int32_t givenUp = 0;
    const auto buyThenCancel = [](StoreRun& run) {
        run.Screen().buyAction(0);
        const int32_t given = run.core.mLastRequestId;
        run.Screen().msgView->TapButton(0);
        run.Screen().buyAction(1);
        return given;
    };
    const std::vector<Case> cases = {
        {"restore found nothing after My Stuff was asked for",
         [&](StoreRun& run) {
             owned(run);
             run.Screen().navBar->restoreItemsAction();
             run.core.Answer(SocialEvent::kRestoreFinished, run.core.mLastRequestId, Fdn::Value(Fdn::Array{}));
         },
         [&](StoreRun& run) { lateList(run, run.core.IdOf("GetOwnedStoreItems")); }, "No purchases were found to restore."},
        {"a failure over the list's loading",
         [&](StoreRun& run) {
             owned(run);
             run.Screens().ShowMTXStoreError(-4444, false);
         },
         [&](StoreRun& run) { lateList(run, run.core.IdOf("GetOwnedStoreItems")); }, "The purchase could not be completed."},
        {"a purchase under way, then a list answer",
         [&](StoreRun& run) { run.Screen().buyAction(0); },
         [&](StoreRun& run) { lateList(run, run.Controller()->m_listRequestId); }, "Purchasing item...\n\n\n"},
        {"a purchase under way, then the failure of one given up",
         [&](StoreRun& run) { givenUp = buyThenCancel(run); },
         [&](StoreRun& run) { run.core.Answer(SocialEvent::kPurchaseFailed, givenUp, Failure(1001, "-3333")); },
         "Purchasing item...\n\n\n"},
        {"a purchase under way, then the record of one given up",
         [&](StoreRun& run) { givenUp = buyThenCancel(run); },
         [&](StoreRun& run) { run.core.Answer(SocialEvent::kPurchaseRecorded, givenUp, Entry(1001, "1")); },
         "Purchasing item...\n\n\n"},
        {"a restore's second failure",
         [&](StoreRun& run) {
             run.Screen().navBar->restoreItemsAction();
             run.core.Answer(SocialEvent::kRestoreFailed, run.core.mLastRequestId, Failure(0, "-8888"));
         },
         [&](StoreRun& run) { run.core.Answer(SocialEvent::kRestoreFailed, run.core.mLastRequestId, Failure(0, "-5555")); },
         "There is not enough free space to restore this item."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun run;
        run.Open();
        run.AnswerList(3);
        c.before(run);
        ASSERT_EQ(run.Message(), c.message);
        c.late(run);
        EXPECT_EQ(run.Message(), c.message);
    }
    // The list answered late still fills the list; the record of a purchase given up still
    // grants its item.
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    cases[0].before(run);
    cases[0].late(run);
    EXPECT_EQ(run.Screen().itemsView->NumberOfRows(0), 1);
    StoreRun given;
    given.Open();
    given.AnswerList(3);
    cases[4].before(given);
    cases[4].late(given);
    EXPECT_TRUE((*given.Info().mtxItemsList)[0]->m_bGranted);
    EXPECT_EQ(given.Info().getItemStatus(1001), QZ::Store::kItemBought);
}

// The background while "Purchasing item..." shows: the message stays, and the purchase's end,
// in the background or after, shows its result once the store is in front again; Buy Now then
// buys that item again.
TEST(StoreScreens, APurchaseUnderWayOutlivesTheBackground) {
    for (const bool endsInTheBackground : {true, false}) {
        SCOPED_TRACE(endsInTheBackground);
        StoreRun run;
        run.Open();
        run.AnswerList(3);
        TakeRequests(run);
        run.Screen().buyAction(0);
        const int32_t purchase = run.core.mLastRequestId;
        run.core.mStoreScreenHooks.MTXStoreDidEnterBackground();
        EXPECT_EQ(run.Message(), "Purchasing item...\n\n\n");
        if (endsInTheBackground) {
            run.core.Answer(SocialEvent::kPurchaseFailed, purchase, Failure(1001, "-4444"));
            EXPECT_EQ(run.Message(), "(none)");
        }
        run.core.mStoreScreenHooks.MTXStoreWillEnterForeground();
        if (!endsInTheBackground) run.core.Answer(SocialEvent::kPurchaseFailed, purchase, Failure(1001, "-4444"));
        EXPECT_EQ(run.Message(), "The purchase could not be completed.");
        ASSERT_TRUE(run.Screen().msgView);
        run.Screen().msgView->TapButton(0);
        TakeRequests(run);
        run.Screen().buyAction(0);
        EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
    }
}

// An empty My Stuff says so, in every shipped language, and its text fits its box.
TEST(StoreScreens, AnEmptyMyStuffSaysSo) {
    for (const auto& [language, text] : std::vector<std::pair<std::string, std::string>>{
             {"en", "You have no items yet."}, {"de", "Du hast noch keine Objekte."}, {"fr", "Tu n'as encore aucun objet."},
             {"it", "Non hai ancora nessun oggetto."}, {"es", "Todavía no tienes objetos."}, {"ja", "まだアイテムがありません。"},
             {"ko", "아직 아이템이 없습니다."}, {"zh", "你还没有物品。"}}) {
        SCOPED_TRACE(language);
        StoreRun run;
        run.Open(language);
        run.AnswerList(3);
        run.Screen().catBar->receiveTouchPoint({1, 1});
        run.AnswerList(0);
        ASSERT_EQ(run.Screen().itemsView->NumberOfRows(0), 1);
        UI::TableViewCell* cell = run.Screen().itemsView->CellForRow({0, 0});
        ASSERT_NE(cell, nullptr);
        const auto* said = static_cast<const UI::Label*>(UI::FindByOutlet(*cell, "noItems"));
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->Text(), text);
        EXPECT_EQ(QZTest::CutTexts(*run.Controller()->window, run.app->Text()), Lines{});
    }
}

// The end of a paid purchase whose record the server refused, or never answered: the person hears
// what became of the payment (taken and refused, with the server's reason and the transaction to
// quote; or kept for the next try), the item is not given, and the next Buy Now asks anew.
TEST(StoreScreens, APaymentWhoseRecordWasRefusedOrUnansweredIsTold) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        std::string told;
    };
    const std::string refused = "The store took your payment, but the server refused to record this purchase: the item was not given.";
    const std::vector<Case> cases = {
        {"refused with a reason",
         {{"resultCode", "-10"}, {QZ::Social::kPurchaseRecordRefusedKey, "1"}, {QZ::Social::kPurchaseTransactionKey, "1000000042"},
          {QZ::Social::kPurchaseRefusalMessageKey, "Receipt does not hold"}},
         refused + "\nThe server said: Receipt does not hold\nTransaction to quote: 1000000042"},
        {"refused by a 4xx, no reason", {{"resultCode", "-1111"}, {QZ::Social::kPurchaseRecordRefusedKey, "1"}, {QZ::Social::kPurchaseTransactionKey, "7"}},
         refused + "\nTransaction to quote: 7"},
        {"refused by its result code alone", {{"resultCode", "-5"}}, refused},
        {"no answer", {{"resultCode", "-1111"}}, "The server did not answer: your payment is kept and will be recorded at your next try."},
        {"the payment itself failed", {{"resultCode", "-4444"}}, "The purchase could not be completed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun run;
        run.Open();
        run.AnswerList(3);
        TakeRequests(run);
        run.Screen().buyAction(0);
        ASSERT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
        Fdn::Value end = Entry(1001);
        for (const auto& [key, value] : c.keys) end.MutableDictionary().Set(key, Fdn::Value(value));
        run.core.Answer(SocialEvent::kPurchaseFailed, run.core.mLastRequestId, end);
        EXPECT_EQ(run.Message(), c.told);
        ASSERT_EQ(run.Button(), "Dismiss");
        EXPECT_FALSE((*run.Info().mtxItemsList)[0]->m_bGranted);
        run.Screen().msgView->TapButton(0);
        run.Screen().buyAction(0);
        EXPECT_EQ(TakeRequests(run), Lines{"PurchaseStoreItem 1001"});
    }
}

// Every message of the store shows whole in each language, however long: a refused record with
// a long reason and the transaction to quote, a restore naming three items it did not install,
// and each error text. The alert grows with its text and stays within the window.
TEST(StoreScreens, EveryMessageShowsWholeInEveryLanguage) {
    const auto whole = [](StoreRun& run, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(run.Screen().msgView);
        EXPECT_EQ(QZTest::CutTexts(*run.Controller()->window, run.app->Text()), Lines{});
    };
    for (const std::string language : {"en", "fr", "de", "it", "es", "ja", "ko", "zh"}) {
        SCOPED_TRACE(language);
        StoreRun run;
        run.Open(language);
        run.AnswerList(3);
        run.Screen().buyAction(0);
        Fdn::Value end = Entry(1001);
        end.MutableDictionary().Set("resultCode", Fdn::Value("-1111"));
        end.MutableDictionary().Set(QZ::Social::kPurchaseRecordRefusedKey, Fdn::Value("1"));
        end.MutableDictionary().Set(QZ::Social::kPurchaseTransactionKey, Fdn::Value("1000000042"));
        end.MutableDictionary().Set(QZ::Social::kPurchaseRefusalMessageKey,
                                    Fdn::Value("The receipt's signature does not match the one the store issued for this device"));
        run.core.Answer(SocialEvent::kPurchaseFailed, run.core.mLastRequestId, end);
        ASSERT_NE(run.Message().find("1000000042"), std::string::npos);
        whole(run, "refused record");
        run.Screen().msgView->TapButton(0);

        run.Screen().navBar->restoreItemsAction();
        Fdn::Array restored;
        for (int id : {1001, 1002, 1003}) restored.push_back(Entry(id, "1"));
        run.core.Answer(SocialEvent::kRestoreFinished, run.core.mLastRequestId, Fdn::Value(restored));
        for (int i = 0; i < 3; ++i) run.core.Answer(SocialEvent::kRequestTimedOut, run.core.mLastRequestId);
        ASSERT_NE(run.Message().find("1003"), std::string::npos);
        whole(run, "restore with three items not installed");
        run.Screen().msgView->TapButton(0);

        for (const int32_t code : {-1111, -3333, -4444, -5555, -6666, -7777, -8888, -9999}) {
            run.Controller()->showError(code, false);
            whole(run, "error " + std::to_string(code));
            run.Screen().msgView->TapButton(0);
        }
    }
}

// A purchase's end that comes while the Item shop is closed (its payment delivered again at a
// relaunch) is told when the shop opens, once: a refused record with its transaction, a record
// granted (the item shows as the person's). An end that came while another message was up is
// told once that message is closed.
TEST(StoreScreens, AnEndNoMessageToldIsToldAtTheNextOpeningOnce) {
    const std::string refused = "The store took your payment, but the server refused to record this purchase: the item was not given.";
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        StoreRun run;
        // The observer's record of an earlier run's payment, bound to the store screens.
        run.core.mBindings[77] = QZ::Social::kListenerStoreScreens;
        Fdn::Value end = Entry(1002, granted ? "1" : nullptr);
        if (!granted) {
            end.MutableDictionary().Set("resultCode", Fdn::Value("-1111"));
            end.MutableDictionary().Set(QZ::Social::kPurchaseRecordRefusedKey, Fdn::Value("1"));
            end.MutableDictionary().Set(QZ::Social::kPurchaseTransactionKey, Fdn::Value("1000000077"));
        }
        run.core.Answer(granted ? SocialEvent::kPurchaseRecorded : SocialEvent::kPurchaseFailed, 77, end);
        run.Open();
        EXPECT_EQ(run.Message(), granted ? "A purchase made while the shop was closed was recorded: the item is yours."
                                         : refused + "\nTransaction to quote: 1000000077");
        EXPECT_EQ(run.Button(), "Dismiss");
        run.AnswerList(3);
        EXPECT_EQ((*run.Info().mtxItemsList)[1]->m_bGranted, granted);
        run.Screen().msgView->TapButton(0);
        EXPECT_EQ(run.Message(), "(none)");
        // Once: the shop opened again tells nothing.
        run.Controller()->m_bExitFromStore = true;
        run.Screens().ExitMTXStore();
        run.Open();
        run.AnswerList(3);
        EXPECT_EQ(run.Message(), "(none)");
    }
    // Open, with the end of an abandoned purchase coming while another message is up.
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    run.Screen().buyAction(0);
    const int32_t purchase = run.core.mLastRequestId;
    run.Screen().msgView->TapButton(0);  // Cancel: the purchase goes on without its message
    run.Controller()->showError(-4444, false);
    const std::string shown = run.Message();
    Fdn::Value end = Entry(1001);
    end.MutableDictionary().Set("resultCode", Fdn::Value("-10"));
    end.MutableDictionary().Set(QZ::Social::kPurchaseRecordRefusedKey, Fdn::Value("1"));
    end.MutableDictionary().Set(QZ::Social::kPurchaseTransactionKey, Fdn::Value("5"));
    run.core.Answer(SocialEvent::kPurchaseFailed, purchase, end);
    EXPECT_EQ(run.Message(), shown);
    run.Screen().msgView->TapButton(0);
    EXPECT_EQ(run.Message(), refused + "\nTransaction to quote: 5");
    run.Screen().msgView->TapButton(0);
    EXPECT_EQ(run.Message(), "(none)");
}

// The store relaunched over the same Documents, as the program's next launch makes it.
void Relaunch(StoreRun& run) {
    run.store.reset();
    run.store = std::make_unique<QZ::Store::StoreContext>(run.core, *run.foundation, *run.app);
    run.store->InstallHooks();
}

// A refused record of item 1002, as the core ends its purchase.
Fdn::Value Refusal(const std::string& transaction, const std::string& reason = "Receipt already used") {
    Fdn::Value end = Entry(1002);
    end.MutableDictionary().Set("resultCode", Fdn::Value("-1111"));
    end.MutableDictionary().Set(QZ::Social::kPurchaseRecordRefusedKey, Fdn::Value("1"));
    end.MutableDictionary().Set(QZ::Social::kPurchaseTransactionKey, Fdn::Value(transaction));
    end.MutableDictionary().Set(QZ::Social::kPurchaseRefusalMessageKey, Fdn::Value(reason));
    return end;
}

// The same ends outlive the program: one that came while the shop was closed and was never told
// is told at the next launch's first opening, once, from Documents; the file keeps the newest ends
// that tell something, the largest it writes reads back whole, ill-formed UTF-8 in it reads as
// U+FFFD, and a damaged one is set aside with nothing told and nothing lost but itself.
TEST(StoreScreens, AnEndNoMessageToldOutlivesARelaunch) {
    const std::string refused = "The store took your payment, but the server refused to record this purchase: the item was not given.";
    const std::string granted = "A purchase made while the shop was closed was recorded: the item is yours.";
    const auto refusal = [](const std::string& transaction) { return Refusal(transaction); };
    struct Case {
        const char* name;
        std::function<void(StoreRun&)> before;  // with the shop closed, before the relaunch
        std::string told;                        // at the first opening after it, if not empty
        Lines within;                            // else what the told text holds
        Lines notWithin;                         // and what it does not
    };
    const std::string file = QZ::Store::MTXStoreScreens::kUntoldFile;
    const size_t bound = QZ::Store::MTXStoreScreens::kUntoldReasonBytes;
    // Every text of a failure at the bound, each byte one the file escapes in six.
    const auto largest = [&](const std::string& text) { return text + std::string(bound - text.size(), '\x01'); };
    Lines largestTold;
    for (int i = 10; i < 10 + int(QZ::Store::MTXStoreScreens::kUntoldKept); ++i)
        largestTold.push_back("Transaction to quote: tx" + std::to_string(i) + "\x01");
    const Case cases[] = {
        {"refused", [&](StoreRun& run) { run.core.Answer(SocialEvent::kPurchaseFailed, 77, refusal("1000000077")); },
         refused + "\nThe server said: Receipt already used\nTransaction to quote: 1000000077", {}, {}},
        {"granted", [&](StoreRun& run) { run.core.Answer(SocialEvent::kPurchaseRecorded, 77, Entry(1002, "1")); }, granted, {}, {}},
        // Forty ends: the newest sixteen are told, the oldest dropped.
        {"bounded",
         [&](StoreRun& run) {
             for (int i = 1; i <= 40; ++i)
                 run.core.Answer(SocialEvent::kPurchaseFailed, 77, refusal("tx" + std::to_string(i)));
         },
         "", {"Transaction to quote: tx40", "Transaction to quote: tx25\n"}, {"Transaction to quote: tx24\n"}},
        // Failures told to no one (the payment itself failed or was cancelled) take no place.
        {"ends that tell nothing after one that does",
         [&](StoreRun& run) {
             run.core.Answer(SocialEvent::kPurchaseFailed, 77, refusal("1000000077"));
             for (int i = 0; i < 40; ++i) {
                 Fdn::Value end = Entry(1001);
                 end.MutableDictionary().Set("resultCode", Fdn::Value(i % 2 ? "-4444" : "-3333"));
                 run.core.Answer(SocialEvent::kPurchaseFailed, 77, end);
             }
         },
         refused + "\nThe server said: Receipt already used\nTransaction to quote: 1000000077", {}, {}},
        {"the largest file saved",
         [&](StoreRun& run) {
             for (int i = 10; i < 10 + int(QZ::Store::MTXStoreScreens::kUntoldKept); ++i) {
                 Fdn::Value end = Refusal(largest("tx" + std::to_string(i)), largest(""));
                 for (const char* key : {"resultCode", "itemSellId", QZ::Social::kPurchaseRecordRefusedKey})
                     end.MutableDictionary().Set(key, Fdn::Value(largest(end[key].String())));
                 run.core.Answer(SocialEvent::kPurchaseFailed, 77, end);
             }
         },
         "", largestTold, {}},
        {"ill-formed UTF-8 in the file",
         [&](StoreRun& run) {
             QZTest::WriteFileText(run.Docs() + "/" + file,
                                   "{\"ends\": [{\"failure\": {\"resultCode\": -10, \"transactionId\": \"7\", "
                                   "\"message\": \"Beleg\xFF ung\xC3\xBCltig \xE6\x97\"}}, {\"granted\": 1002}]}");
         },
         refused + "\nThe server said: Beleg\uFFFD ung\u00FCltig \uFFFD\nTransaction to quote: 7\n\n" + granted, {}, {}},
        {"damaged", [&](StoreRun& run) { QZTest::WriteFileText(run.Docs() + "/" + file, "{\"ends\": [{\"failure\""); }, "(none)", {}, {}},
        {"not a list", [&](StoreRun& run) { QZTest::WriteFileText(run.Docs() + "/" + file, "{\"ends\": 7}"); }, "(none)", {}, {}},
        // An entry of another shape is skipped, the others told.
        {"odd entry",
         [&](StoreRun& run) {
             QZTest::WriteFileText(run.Docs() + "/" + file,
                                   "{\"ends\": [{\"granted\": \"x\"}, 5, {\"granted\": 1002}, {\"failure\": 3}]}");
         },
         granted, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun run;
        run.core.mBindings[77] = QZ::Social::kListenerStoreScreens;
        c.before(run);
        Relaunch(run);
        run.Open();
        const bool damaged = c.told == "(none)";
        EXPECT_EQ(std::filesystem::exists(run.Docs() + "/" + file + ".damaged"), damaged);
        if (damaged) {
            run.AnswerList(3);
            EXPECT_EQ(run.Message(), "(none)");
        } else if (c.told.empty()) {
            const std::string told = run.Message();
            for (const std::string& part : c.within) {
                EXPECT_NE(told.find(part), std::string::npos) << part;
            }
            for (const std::string& part : c.notWithin) {
                EXPECT_EQ(told.find(part), std::string::npos) << part;
            }
        } else {
            EXPECT_EQ(run.Message(), c.told);
        }
        if (!damaged) {
            run.Screen().msgView->TapButton(0);
            // A wrong message's button (the first load's Cancel) left the shop: nothing more to see.
            if (!run.Controller()) continue;
            run.AnswerList(3);
        }
        // Once: told, it is gone from Documents, and the next launch tells nothing.
        EXPECT_FALSE(std::filesystem::exists(run.Docs() + "/" + file));
        run.Controller()->m_bExitFromStore = true;
        run.Screens().ExitMTXStore();
        Relaunch(run);
        run.Open();
        run.AnswerList(3);
        EXPECT_EQ(run.Message(), "(none)");
    }
}

// A server's reason is kept to its bound in whole characters: a cut never splits a UTF-8
// sequence (whose bytes would show as U+FFFD and make the file unreadable), never keeps more than
// the bound, and a reason at the bound is kept whole.
TEST(StoreScreens, AKeptReasonIsCutOnACharactersBoundary) {
    const size_t bound = QZ::Store::MTXStoreScreens::kUntoldReasonBytes;
    const std::string refused = "The store took your payment, but the server refused to record this purchase: the item was not given.";
    struct Case {
        size_t ascii;      // ASCII bytes first
        const char* then;  // the characters after them, at or over the bound
        size_t kept;       // the bytes kept
    };
    const Case cases[] = {
        {bound, "", bound},
        {bound, "x", bound},
        {bound - 2, "\u00E9", bound},
        {bound - 1, "\u00E9", bound - 1},
        {bound - 3, "\u65E5\u00FC", bound},
        {bound - 2, "\u65E5", bound - 2},
        {bound - 1, "\u65E5", bound - 1},
        {bound - 4, "\U0001F600", bound},
        {bound - 3, "\U0001F600", bound - 3},
        {bound - 2, "\U0001F600", bound - 2},
        {bound - 1, "\U0001F600", bound - 1},
    };
    for (const Case& c : cases) {
        const std::string reason = std::string(c.ascii, 'a') + c.then;
        SCOPED_TRACE(std::to_string(c.ascii) + " ASCII bytes then " + std::to_string(std::strlen(c.then)));
        for (const bool relaunched : {false, true}) {
            SCOPED_TRACE(relaunched ? "after a relaunch" : "in the same launch");
            StoreRun run;
            run.core.mBindings[77] = QZ::Social::kListenerStoreScreens;
            run.core.Answer(SocialEvent::kPurchaseFailed, 77, Refusal("7", reason));
            if (relaunched) Relaunch(run);
            run.Open();
            EXPECT_EQ(run.Message(), refused + "\nThe server said: " + reason.substr(0, c.kept) + "\nTransaction to quote: 7");
        }
    }
}

// A record refused for a free item took no payment, and one whose record never left the program
// (still queued at a Cancel) was not sent: neither says otherwise.
TEST(StoreScreens, AFreeItemsRefusalAndAnUnsentRecordSayWhatHappened) {
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    (*run.Info().mtxItemsList)[0]->m_bFreeItem = true;
    run.Screen().buyAction(0);
    Fdn::Value refusal = Entry(1001);
    refusal.MutableDictionary().Set("resultCode", Fdn::Value("-10"));
    refusal.MutableDictionary().Set(QZ::Social::kPurchaseRecordRefusedKey, Fdn::Value("1"));
    run.core.Answer(SocialEvent::kPurchaseFailed, run.core.mLastRequestId, refusal);
    EXPECT_EQ(run.Message(), "The server refused to record this item: it was not given.");
    run.Screen().msgView->TapButton(0);

    run.Screen().buyAction(1);
    const int32_t purchase = run.core.mLastRequestId;
    run.core.mRequestEnds[purchase] = QZ::Social::RequestEnd::kNotSent;
    Fdn::Value kept = Entry(1002);
    kept.MutableDictionary().Set("resultCode", Fdn::Value("-1111"));
    run.core.Answer(SocialEvent::kPurchaseFailed, purchase, kept);
    EXPECT_EQ(run.Message(), "The purchase's record was not sent: your payment is kept and will be recorded at your next try.");
}

// A restore whose installs fail counts only the items installed and names the others.
TEST(StoreScreens, ARestoreCountsTheItemsInstalledAndNamesTheRest) {
    StoreRun run;
    run.Open();
    run.AnswerList(3);
    run.Screen().navBar->restoreItemsAction();
    Fdn::Array restored;
    for (int id : {1001, 1002, 1003}) restored.push_back(Entry(id, "1"));
    run.core.Answer(SocialEvent::kRestoreFinished, run.core.mLastRequestId, Fdn::Value(restored));
    EXPECT_EQ(run.Message(), "Installing restored item 1 of 3\n\n\n");
    run.core.Answer(SocialEvent::kRequestTimedOut, run.core.mLastRequestId);  // 1003: no answer
    EXPECT_EQ(run.Message(), "Installing restored item 2 of 3\n\n\n");
    run.core.Answer(SocialEvent::kItemDownloaded, run.core.mLastRequestId, Entry(1002));
    run.core.Answer(SocialEvent(13), run.core.mLastRequestId, Entry(1001));  // 1001: refused
    EXPECT_EQ(run.Message(), "Restore finished: 1 of 3 items installed.\nNot installed: Item 1003, Item 1001.");
    EXPECT_EQ(run.Info().getItemStatus(1002), QZ::Store::kItemInstalled);
    EXPECT_NE(run.Info().getItemStatus(1001), QZ::Store::kItemInstalled);
    EXPECT_NE(run.Info().getItemStatus(1003), QZ::Store::kItemInstalled);
}

// The items run from left to right: a sideways drag scrolls them, an up-and-down one does not.
TEST(StoreScreens, TheColumnsScrollWithASidewaysDrag) {
    StoreRun run;
    run.Open();
    run.AnswerList(8);
    ASSERT_FALSE(run.Screen().msgView);
    UI::TableView& table = *run.Screen().itemsView;
    ASSERT_GT(table.ContentSize().height, table.Bounds().size.height);  // more columns than fit
    const UI::Point middle{table.Bounds().MidX(), table.Bounds().MidY()};
    const double before = table.ContentOffset().y;
    UI::DragFrom(table, middle, 0, -60, 6);  // up the screen
    EXPECT_EQ(table.ContentOffset().y, before);
    UI::DragFrom(table, middle, -120, 0, 6);  // to the left: the later columns come in
    EXPECT_NEAR(table.ContentOffset().y, before + 120, 1);
    UI::DragFrom(table, middle, 80, 0, 4);
    EXPECT_NEAR(table.ContentOffset().y, before + 40, 1);
}

}  // namespace
