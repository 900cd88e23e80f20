/*
 * Builds the setting in which tests drive the glue and then compare what it called, line by line,
 * with an expected list. ServicesRun owns the pieces and plugs them into the glue. The root and
 * the core hold references to the string list inside the fakes, so calls from different layers
 * land in one list in the order they happened. Prefixes such as "root." and "core." tell the
 * callers apart. The list must outlive everything that writes to it.
 */
#pragma once
// A glue run with the view layer, the services' fakes, a recording root of the social interface
// and a scripted core, all writing one log of calls.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/Services.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "tests/glue/GlueFixture.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/platform/FakeServices.h"

namespace QZTest {

using Lines = std::vector<std::string>;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

// Adjacent literals join into one run of key and string pairs, which tests hand to MakeBundle. The
// values reappear in expected log lines: PUB gives "ads.Start PUB", and the iTunesLink text is the
// link opened when the game is rated.
inline constexpr const char* kServiceInfo =
    "<key>tapID</key><string>T-ID</string><key>tapSec</key><string>T-SECRET</string>"
    "<key>AdPublisherId</key><string>PUB</string><key>AdZoneId</key><string>ZONE</string>"
    "<key>iTunesLink</key><string>https://apps.example/zorb</string>";

// The social interface's root, writing each call into the shared log.
class RecordingRoot final : public QZ::Social::IKAPPAUIMainViewController {
public:
    explicit RecordingRoot(Lines& log) : mLog(log) {}
    // Keeps only the raw address, so the root does not prolong the window's life. A null window
    // logs "root.setGameWindow none".
    void setGameWindow(std::shared_ptr<QZ::Platform::UI::Window> window) override {
        Log(std::string("setGameWindow") + (window ? "" : " none"));
        mGameWindow = window.get();
    }
    void setKAPPAUIMode(int32_t mode) override { Log("setKAPPAUIMode " + std::to_string(mode)); }
    void setLogoExpandedPosition(int32_t position) override { Log("setLogoExpandedPosition " + std::to_string(position)); }
    // With orientation 3 the line is "root.changeLogoOrientation 3", followed by " logo" when only
    // is true.
    void changeLogoOrientation(int32_t orientation, bool only) override {
        Log("changeLogoOrientation " + std::to_string(orientation) + (only ? " logo" : ""));
    }
    void setCustomTextColor(const QZ::Platform::UI::Color&) override { Log("setCustomTextColor"); }
    void setShowNimbusUIFirstTimeOrientation(int32_t orientation) override {
        Log("setShowNimbusUIFirstTimeOrientation " + std::to_string(orientation));
    }
    void setShowUIFullExpand(bool full) override { Log(std::string("setShowUIFullExpand ") + (full ? "1" : "0")); }
    void showLogoButton(int32_t position) override { Log("showLogoButton " + std::to_string(position)); }
    // The arguments are left out of the line, so a test sees that the call came but not its
    // values.
    void setLogoOffset(int32_t, float, float) override { Log("setLogoOffset"); }
    void setLogoPosition(int32_t position) override { Log("setLogoPosition " + std::to_string(position)); }
    void hideKappaLogo() override { Log("hideKappaLogo"); }
    // Queries write no line, so polling cannot disturb an expected sequence. The answer is
    // whatever the test put in mbLogo; showing or hiding the logo does not change it.
    bool isLogoButtonShowing() override { return mbLogo; }
    void kappaLogoPressed() override { Log("kappaLogoPressed"); }
    bool isKAPPAUIShowing() override { return false; }
    void landOnKAPPAScreen(const std::string& link) override { Log("landOnKAPPAScreen " + link); }
    void exitAndGoToGamePlay() override { Log("exitAndGoToGamePlay"); }
    void showRegistrationUI() override { Log("showRegistrationUI"); }
    bool isLogoMessageShowing() override { return mbMessage; }
    void closeLogoMessage() override { Log("closeLogoMessage"); }
    void triggerGlobalLogoMessage() override { Log("triggerGlobalLogoMessage"); }
    // Without values the line ends at the name; an empty dictionary still adds a space and its
    // description.
    void triggerLogoMessage(const std::string& name, const std::optional<Dictionary>& values) override {
        Log("triggerLogoMessage " + name + (values ? " " + Value(*values).Describe() : ""));
    }
    void fetchInvites() override { Log("fetchInvites"); }
    void resume() override { Log("resume"); }
    void pause() override { Log("pause"); }

    bool mbLogo = false;
    bool mbMessage = false;
    QZ::Platform::UI::Window* mGameWindow = nullptr;

private:
    void Log(const std::string& line) { mLog.push_back("root." + line); }
    Lines& mLog;
};

// The social core's requests of the glue, into the same log.
class LoggingCore final : public FakeSocialCore {
public:
    explicit LoggingCore(Lines& log) : mSequence(log) {}
    // Logs first, then lets the base answer, so its scripted result still counts. The other
    // overrides here stop at the log and never reach the base.
    int32_t VELD_GetBanners(int32_t type, int32_t listener) override {
        mSequence.push_back("core.GetBanners " + std::to_string(type) + " for " + std::to_string(listener));
        return FakeSocialCore::VELD_GetBanners(type, listener);
    }
    void HideNimbusUI() override { mSequence.push_back("core.HideNimbusUI"); }
    int32_t VELD_ShowMoreGames(const std::string& source, int32_t listener) override {
        mSequence.push_back("core.ShowMoreGames " + source + " for " + std::to_string(listener));
        return 1;
    }
    int32_t OpenActionLink(const std::string& link) override {
        mSequence.push_back("core.OpenActionLink " + link);
        return 1;
    }

private:
    Lines& mSequence;
};

// A run with the view layer, the services' fakes, a recording root and the logging core.
struct ServicesRun : AppRun {
    ServicesRun(TempDir& dir, const std::string& bundle)
        : AppRun(dir, bundle), application(*foundation), services(*foundation), fakes(*foundation, services),
          core(fakes.mLog.mLines), window(std::make_shared<QZ::Platform::UI::Window>()),
          controller(std::make_shared<QZ::Platform::UI::ViewController>(application)) {
        application.MakeKeyAndVisible(window);
        // The factory captures this and runs only when the social side asks for a root. That side
        // owns the result, so root is a borrowed pointer that is null until then.
        social->SetKappaUIRootFactory([this](QZ::Social::SocialContext&) {
            auto made = std::make_unique<RecordingRoot>(fakes.mLog.mLines);
            root = made.get();
            return made;
        });
        glue->SetApplication(&application);
        glue->SetServices(&services);
        glue->SetSocialCore(&core);
    }
    // The glue belongs to the base, which is destroyed after this struct's members. Resetting it
    // here ends it while the application, services and core it points to still exist.
    ~ServicesRun() { glue.reset(); }
    Lines& Log() { return fakes.mLog.mLines; }

    QZ::Platform::UI::Application application;
    QZ::Platform::Services::PlatformServices services;
    // Must stay declared before core, whose constructor binds a reference to the list held in
    // here.
    FakeServices fakes;
    LoggingCore core;
    std::shared_ptr<QZ::Platform::UI::Window> window;
    std::shared_ptr<QZ::Platform::UI::ViewController> controller;
    RecordingRoot* root = nullptr;
};

}  // namespace QZTest
