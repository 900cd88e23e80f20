/*
 * Sets up a small program environment in a temporary folder and drives the store screens in it
 * against a fake social core. Constructing a StoreRun makes the folders, then the foundation, the
 * application and the store context, which is built on the two before it. A test then calls Open,
 * supplies products through Item or AnswerList, and reads the outcome back with Message, Button,
 * Screen and Info. Products made here are shared with the fake core through its catalogue and
 * carry the same pack bytes.
 */
#pragma once
// One run of the module's store screens: a bundle with the store's installed resources, empty
// Documents, a run loop on a virtual clock, the view layer's application, the social core's
// double and the store context with its hooks installed, on a landscape 480 x 320 screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialClasses.h"
#include "store/context/StoreContext.h"
#include "store/screens/MTXStoreController.h"
#include "store/screens/MTXStoreInfo.h"
#include "store/screens/MTXStoreViewController.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

namespace StoreFixtureTypes {
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZ::Social::MTXProduct;
using QZ::Social::SocialEvent;
using QZ::Store::MTXStoreInfo;
}  // namespace StoreFixtureTypes

using namespace StoreFixtureTypes;

// A store item's pack made by Python's zipfile: "item_screenshot.png", a 30 x 20 PNG of one colour.
inline Fdn::Bytes MakePack(const QZTest::TempDir& dir) {
    const std::string path = dir / "pack.zip";
    // The PNG is built by hand: each of its 20 rows is a filter byte 0 and 30 RGBA pixels, 1 + 30
    // * 4 = 121 bytes, so 2420 bytes before compression.
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import struct,sys,zipfile,zlib\n"
         "def chunk(k,d): return struct.pack('>I',len(d))+k+d+struct.pack('>I',zlib.crc32(k+d)&0xffffffff)\n"
         "raw=(b'\\0'+bytes([200,60,40,255])*30)*20\n"
         "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',30,20,8,6,0,0,0))+"
         "chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b'')\n"
         "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z: z.writestr('item_screenshot.png',png)\n",
         path});
    // Not an ASSERT, which needs a function returning void; on failure the test is marked failed
    // and the read below still runs.
    EXPECT_EQ(made.mExitCode, 0);
    const auto bytes = QZTest::ReadFileBytes(path);
    return Fdn::Bytes(bytes.begin(), bytes.end());
}

struct StoreRun {
    StoreRun() {
        QZ::Platform::SetMainScreenBounds(320, 480);
        QZ::Platform::SetStatusBarOrientation(3);
        namespace fs = std::filesystem;
        mkdir(Bundle().c_str(), 0700);
        mkdir(Docs().c_str(), 0700);
        // The resources' Info.plist is left out because an empty one is written below; subfolders
        // are not entered.
        for (const auto& entry : fs::directory_iterator(QZ_STORE_BUNDLE_DIR))
            if (entry.is_regular_file() && entry.path().filename() != "Info.plist")
                fs::copy_file(entry.path(), fs::path(Bundle()) / entry.path().filename());
        QZTest::WriteFileText(Bundle() + "/Info.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict/></plist>)");
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<Fdn::FoundationContext>(loop, Fdn::FoundationPaths{Bundle(), Docs(), Docs()});
        QZ::Social::RegisterMTXClasses(foundation->Classes());
        app = std::make_unique<UI::Application>(*foundation);
        core.mDocumentsPath = core.mCachesPath = Docs();
        store = std::make_unique<QZ::Store::StoreContext>(core, *foundation, *app);
        store->InstallHooks();
        pack = MakePack(dir);
    }
    // The destructor body runs before the members are destroyed, so the store goes while the core,
    // application and foundation it was built on still exist.
    ~StoreRun() { store.reset(); }

    std::string Bundle() const { return dir / "bundle"; }
    std::string Docs() const { return dir / "docs"; }
    QZ::Store::MTXStoreScreens& Screens() { return store->StoreScreens(); }
    QZ::Store::MTXStoreController* Controller() { return Screens().Controller(); }
    // Dereferences the controller unchecked, so Open must have run first.
    QZ::Store::MTXStoreViewController& Screen() { return *Controller()->storeView; }
    MTXStoreInfo& Info() { return *Screens().StoreInfo(); }
    // Opens the store as its opener would; `items` become the first answer's list when given.
    void Open(const std::string& language = "en") {
        // The language is set before the controller is created and entered, so it is in place when
        // the screen starts.
        Screens().CreateStoreInfo().m_LangCode = language;
        Screens().CreateController().Enter();
    }
    std::shared_ptr<MTXProduct> Item(int32_t sellId, bool granted = false) {
        auto item = std::make_shared<MTXProduct>();
        item->m_iSellId = sellId;
        item->m_Title = "Item " + std::to_string(sellId);
        item->m_Desc = "The description of item " + std::to_string(sellId) + ", long enough to wrap over lines.";
        item->m_Version = "1.0";
        item->m_ProdIdentifier = "com.qz.mtx." + std::to_string(sellId);
        item->m_dItemPrice = 0.99;
        item->m_CurrencySymbol = "$";
        item->m_bGranted = granted;
        item->m_bDownlodable = true;
        item->m_BinPack = pack;
        // Keyed by the decimal sell id, so a second Item with the same id replaces the first here.
        core.mCatalogue[std::to_string(sellId)] = item;
        return item;
    }
    // The core's answer to the last list request: event 7 with `count` items from 1001 on.
    void AnswerList(int count) {
        // A count of 3 gives 1001, 1002 and 1003; 0 answers with an empty list.
        Fdn::Array list;
        for (int i = 0; i < count; ++i) list.push_back(Fdn::Value(std::shared_ptr<Fdn::Object>(Item(1001 + i))));
        core.Answer(SocialEvent::kStoreItemList, core.mLastRequestId, Fdn::Value(std::move(list)));
    }
    std::string Message() { return Screen().msgView ? Screen().msgView->Message() : "(none)"; }
    std::string Button() {
        // An empty string means either no message view or one without buttons.
        return Screen().msgView && Screen().msgView->NumberOfButtons() ? Screen().msgView->ButtonTitleAtIndex(0) : "";
    }

    // Members are destroyed in reverse order, so the folder and the loop outlast what is built on
    // them.
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<UI::Application> app;
    QZTest::FakeSocialCore core;
    std::unique_ptr<QZ::Store::StoreContext> store;
    Fdn::Bytes pack;
};

}  // namespace QZTest
