#pragma once
// One run of the catalogue for a test: a bundle with the store's installed resources (and, when
// given, the catalogue base and a trusted authority), empty Documents and Caches, a run loop on a
// virtual clock, the view layer's application, the social core's double and the store context
// with its hooks installed on it, on a 320 x 480 phone or tablet screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "store/catalogue/DMGCatalogue.h"
#include "store/catalogue/DMGController.h"
#include "store/context/StoreContext.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"

namespace QZTest::Catalogue {

namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZ::Platform::RunLoop;

inline bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Python's upper-case MD5 of a text.
inline std::string PythonMd5(const std::string& text) {
    const auto result = RunCommand(
        {Python(), "-c", "import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest().upper())", text});
    return result.mOutput.substr(0, result.mOutput.find('\n'));
}

enum class Network { kWifi, kCellular, kNone };

struct CatalogueRun {
    // `base`: "MGServerAddr" ("" leaves it out); `caFile`: the bundle's "cert.pem".
    explicit CatalogueRun(int idiom = 0, const std::string& base = "", const std::string& caFile = "") : mIdiom(idiom) {
        QZ::Platform::SetMainScreenBounds(320, 480);
        QZ::Platform::SetStatusBarOrientation(1);
        mkdir(Bundle().c_str(), 0700);
        mkdir(Docs().c_str(), 0700);
        mkdir(Caches().c_str(), 0700);
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(QZ_STORE_BUNDLE_DIR))
            if (entry.is_regular_file() && entry.path().filename() != "Info.plist")
                fs::copy_file(entry.path(), fs::path(Bundle()) / entry.path().filename());
        std::string info = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
        if (!base.empty()) info += "<key>MGServerAddr</key><string>" + base + "</string>";
        WriteFileText(Bundle() + "/Info.plist", info + "</dict></plist>");
        if (!caFile.empty()) fs::copy_file(caFile, Bundle() + "/cert.pem");
        mLoop.UseVirtualClock(1767000000);
        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{Bundle(), Docs(), Caches()});
        mApp = std::make_unique<UI::Application>(*mFoundation);
        mCore.mDocumentsPath = Docs();
        mCore.mCachesPath = Caches();
        Relaunch();
    }
    ~CatalogueRun() {
        mStore.reset();
        mFoundation->Operations().WaitUntilAllOperationsAreFinished();
    }
    // A new start of the store module over the same folders.
    void Relaunch() {
        mStore.reset();
        mStore = std::make_unique<QZ::Store::StoreContext>(mCore, *mFoundation, *mApp, mIdiom);
        mStore->SetCountryCode("GB");
        mStore->InstallHooks();
        SetNetwork(Network::kWifi);
    }
    void SetNetwork(Network network) {
        using Interface = Fdn::Reachability::Interface;
        std::vector<Interface> interfaces;
        if (network == Network::kWifi) interfaces.push_back({"wlan0", true, false, true});
        if (network == Network::kCellular) interfaces.push_back({"wwan0", true, false, true});
        mStore->GetReachability().InjectInterfaces(interfaces);
    }
    // The core's StartDMG hook, as its ShowMoreGames calls it.
    int Start(const std::string& language = "en", const std::string& context = "Main Screen") {
        mCore.mCatalogueHooks.SetDMGEventCallback(
            [this](QZ::Social::SocialEvent event, int32_t id, const Fdn::Value&) {
                mGameEvents.push_back(std::to_string(int(event)) + " " + std::to_string(id));
            });
        return mCore.mCatalogueHooks.StartDMG(42, 7, 5, 1001, language, "1.0", 12, context);
    }

    std::string Bundle() const { return mDir / "bundle"; }
    std::string Docs() const { return mDir / "docs"; }
    std::string Caches() const { return mDir / "caches"; }
    QZ::Store::DMGCatalogue& Dmg() { return mStore->Catalogue(); }
    QZ::Store::DMGController* Controller() { return Dmg().Controller(); }
    QZ::Store::DMGViewController* Screen() { return Controller() ? Controller()->dmgView.get() : nullptr; }
    UI::WebView* Web() { return Screen() ? Screen()->mWebView.get() : nullptr; }
    // The run loop's next turn, which drops what the catalogue retired.
    void Turn() { mLoop.Advance(0); }

    int mIdiom;
    TempDir mDir;
    RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<UI::Application> mApp;
    FakeSocialCore mCore;
    std::unique_ptr<QZ::Store::StoreContext> mStore;
    std::vector<std::string> mGameEvents;
};

}  // namespace QZTest::Catalogue
