#pragma once
// A social interface root over the test services: the game's window, the core's answer to
// HideNimbusUI, the screen facts put back afterwards, and helpers that post the broker's
// notifications and read what the game was told.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shell/Screen.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaUiServices.h"

namespace QZTest {

namespace KappaRootTypes {
using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Root = KAPPAUIMainViewController;
}  // namespace KappaRootTypes

using namespace KappaRootTypes;

// A listener's data: one key and its value.
inline Fdn::Value Data(const std::string& key, Fdn::Value value) {
    Fdn::Dictionary data;
    data.Set(key, std::move(value));
    return Fdn::Value(std::move(data));
}

struct KappaRootFixture : KappaUiServices {
    explicit KappaRootFixture(int32_t mode = Root::kPhonePortrait, const std::string& language = "en")
        : KappaUiServices(language) {
        loop.UseVirtualClock(1.7e9);
        core.mpTexts = social.sharedStringManager();
        gameWindow->SetBackgroundColor(UI::Color{0.2, 0.6, 0.2, 1});
        application.MakeKeyAndVisible(gameWindow);
        root = std::make_unique<Root>(social, core, broker, application, services);
        root->setGameWindow(gameWindow);
        root->setKAPPAUIMode(mode);
        core.mHideNimbusUI = [this]() {
            root->exitAndGoToGamePlay();
            root->hideKappaLogo();
        };
    }
    ~KappaRootFixture() {
        root.reset();
        QZ::Platform::SetStatusBarOrientation(1);
        QZ::Platform::SetDeviceOrientation(0);
        QZ::Platform::SetMainScreenBounds(320, 480);
    }
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    void Post(int32_t notification, Fdn::Dictionary userInfo) {
        foundation.Notifications().Post(KAPPA_DataManager::getNotificationTypeAsString(notification), &broker,
                                        Fdn::Value(std::move(userInfo)));
    }
    void AutoLogin(const char* result) {
        Fdn::Dictionary info;
        info.Set("notifyAutoLoginDone", Fdn::Value(result));
        Post(KAPPA_DataManager::kAutoLogin, std::move(info));
    }
    std::vector<std::string> GameEvents() {
        std::vector<std::string> out;
        for (const std::string& line : core.TakeEvents())
            if (line.rfind("game ", 0) == 0 || line == "HideNimbusUI") out.push_back(line);
        return out;
    }
    KAPPA_PopupResultsLoadingViewController* Loading() { return root->PopupManager().mPopupMessageViewController(); }
    bool Selected(const std::shared_ptr<UI::Button>& button) { return button && button->IsSelected(); }
    // The interface shown with its logo (and bars) on side `logo`, at the sign-in page for
    // ann@example.com, where the password reminder points at the logo; none when it did not open.
    SignInViewController* ShowSignInPage(int32_t logo) {
        root->showLogoButton(logo);
        root->setLogoPosition(logo);
        root->showKAPPAUI();
        if (!root->mRegViewController) return nullptr;
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("ann@example.com"));
        root->mRegViewController->gotoScreen(kRegSignIn, parameters);
        return dynamic_cast<SignInViewController*>(root->mRegViewController->getSubState());
    }
    // The category bar's buttons take touches.
    bool CatBarEnabled() {
        return root->mCatBar->GetView()->IsUserInteractionEnabled() &&
               root->mCatBar->mNewsBtnView->IsUserInteractionEnabled();
    }

    std::shared_ptr<UI::Window> gameWindow = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    std::unique_ptr<Root> root;
};

}  // namespace QZTest
